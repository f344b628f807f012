#pragma once
// What the treatment screen and the interaction screens ask the
// drug-information service beyond blisterability: the interactions among a
// set of medicines and the monograph of one interaction, with the service's
// connection state. The client lives with the external interfaces; tests
// give fakes.
#include "rules/RulesLookups.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qorv {

struct Interaccion {
    QString signif; // SIGNIF: the significance before the first "/"
    QString valorSignif; // VALORSIGNIF: after it
    QString codMedi1, nomMedi1, codPriAct1, nomPriAct1;
    QString codMedi2, nomMedi2, codPriAct2, nomPriAct2;
    int semaforo = 0; // the smaller, the stronger
};

struct InteraccionInfo {
    QString titulo, medidas, naturaleza, sentido, significacion;
    // HTML fragments, one per section of the monograph.
    QString efecto, importancia, mecanismo, evidencias, referencias;
};

class DrugInteractionService : public DrugInfoService {
public:
    // BotPlus_IsActive: the last call reached the service (or none failed).
    virtual bool disponible() const = 0;
    // INTERACCIONES among 6-digit national codes.
    virtual QList<Interaccion> interacciones(const QStringList& codigos) = 0;
    // INTERACCIONESINFO of the active ingredients (empty codes left out).
    virtual QList<InteraccionInfo> interaccionInfo(const QStringList& principiosActivos) = 0;
    // The service's settings were stored: a corrected setting is tried at
    // the next call instead of waiting for the retry bound.
    virtual void ajustesGuardados() {}
};

// The program's client, set by the start-up; null when none was made.
DrugInteractionService* programDrugInfo();
void setProgramDrugInfo(DrugInteractionService* service);

} // namespace qorv

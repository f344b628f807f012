#pragma once
// What the treatment screen asks the drug-information service: the codes
// of the medicines the patient (and the patients related to him) takes now,
// one per active line, and the colour the most serious interaction gives
// the bar over the treatment list.
#include "patients/TreatmentStore.h"
#include "rules/DrugInformation.h"

#include <QDate>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace qorv {

class TDM;

// CDSTrataInteraccion: the lines of the view for the patient and his
// related patients.
std::vector<QVariantMap> FilasAnalisisTratamiento(TDM& dm, int idPaciente, TreatmentView view,
                                                  const QDate& today = QDate::currentDate());

// CodigosInteraccion: for each line active on the reference date (the later
// of today and the next load), the six first digits of the first
// seven-digit dispensed code of its stock not listed yet.
QStringList CodigosInteraccion(TDM& dm, int idPaciente, const std::vector<QVariantMap>& filas,
                               const QDate& today = QDate::currentDate());

// The bar's colour (0xRRGGBB) for these interactions: 1 red, 2 orange,
// 3 yellow; none when there is none or the strongest is weaker than 3.
std::optional<quint32> ColorInteracciones(const QList<Interaccion>& interacciones);

// The interactions strongest first (equal ones keep their order).
QList<Interaccion> OrdenarInteracciones(QList<Interaccion> interacciones);

} // namespace qorv

#pragma once
// The review of the stored care-home interface: residents linked or not,
// each resident's detail rows, the actions a row allows and their effect on
// the treatment lines, the care-home identifiers of the pharmacy's patients
// and the printed interface. Every action is refused before any write to a
// user who is not an administrator.
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace qorv {

class TDM;

struct CareHomeHooks {
    std::function<void(const QString&)> warning; // translated warning dialog
    std::function<void(const QString&)> plain; // plain message box
    // The medication editor on a catalogue product not yet complete; true
    // when it was accepted.
    std::function<bool(int idMedicamento)> completeMedication;
    // The treatment editor on a line of the resident's patient
    // (AbrirTratamiento); not the patient the workspace holds.
    std::function<void(int idSPD, int idPaciente)> openTreatment;
};

// The buttons a detail row enables.
enum CareHomeButton { BtnNone = 0, BtnNuevo = 1, BtnModificar = 2, BtnBorrar = 4 };
int BotonesAccion(const QString& accion);
// "CH" and "MH" ask what to do with the other product of the group.
bool EleccionAccion(const QString& accion);

// LAccion's entries.
enum class CareHomeChoice { None, Keep, Replace, NewFromOld };

enum class CareHomeApplied { Done, Refused, Stopped };

class CareHomeReview {
public:
    CareHomeReview(TDM& dm, CareHomeHooks hooks);

    bool onlyChanges = true; // CBCambios: rows already "MM" are hidden

    // SQLPacientesInterface: kind 1 linked residents, 2 not linked.
    std::vector<QVariantMap> residents(int kind) const;
    // CargarMovimientosPaciente.
    std::vector<QVariantMap> details(int idIntResiPaci) const;
    QVariantMap detail(int idIntResiPaciDet) const;

    // "Nuevo" of an "NM" row with the product code typed in IDMedicamento.
    CareHomeApplied nuevo(int idIntResiPaciDet, const QString& codigo, bool emblistable);
    // "Modificar" of a "CM", "CH" or "MH" row.
    CareHomeApplied modificar(int idIntResiPaciDet, bool emblistable, CareHomeChoice choice);
    // "Borrar" of a "TB" row.
    CareHomeApplied borrar(int idIntResiPaciDet);

    // The id of the last stored interface; 0 when none.
    int lastInterface() const;

private:
    bool allowed() const;
    void markApplied(int idIntResiPaciDet);

    TDM& m_dm;
    CareHomeHooks m_hooks;
};

// The identifier dialog's patients: category (-1 every one, 0 without
// category) and the four texts matched anywhere, taken literally.
struct CareHomePatientFilter {
    int codCategoria = -1;
    QString refPaciente, dni, nombre, idPaResi;
};
std::vector<QVariantMap> PacientesResidencia(TDM& dm, const CareHomePatientFilter& filter);
// Stores a care-home identifier on a patient; false (and the data module's
// error) when another patient of the category has it already.
bool GuardarIdResidencia(TDM& dm, int idPaciente, const QString& idPaResi);

// The printed interface (ImprimirInterResidencias).
labels::Document ImprimirInterResidencias(TDM& dm, int idInterface, const QString& categoria, bool soloCambios,
                                          const labels::LabelSettings& settings,
                                          const QDate& printDate = QDate::currentDate());

} // namespace qorv

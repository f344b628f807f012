#pragma once
// The printed treatment: one block per active line, the patient at the top
// of every page (a new page for each patient), the doctor's and the
// pharmacist's signature boxes closing each patient, the pharmacy and the
// page counter "n  / N" at the bottom.
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qorv {

class TDM;

// The captions of a stored version; all empty for the current treatment
// (the header then shows no version captions).
struct TreatmentPrintVersion {
    QString version, fecha, responsable, usadoEnCargas;
};

// `lines`: treatment list rows (Idpaciente, IdMedicamento, Medicamento,
// Medico, Dosis, DosisS2, Inicio, Fin, Notas, Qorv, IactTrat, Toma5). A
// line with IactTrat 0 is left out. `firmaMedico` false empties the
// doctor's box (IprintFirmaMediTra 0).
labels::Document ImprimirTratamiento(TDM& dm, const QString& title, const std::vector<QVariantMap>& lines,
                                     const TreatmentPrintVersion& version, const labels::LabelSettings& settings,
                                     bool firmaMedico, const QDate& printDate = QDate::currentDate());

} // namespace qorv

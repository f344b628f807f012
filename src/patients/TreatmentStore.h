#pragma once
// The queries of a patient's treatment: the list rows of the treatment
// screen and dialog (current lines or one stored version), the "Proxima
// Carga" window, the colour of a row, related patients and the deletion of
// a line with its access-log row. Every value is a bound parameter.
#include <QDate>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qorv {

class TDM;

enum class TreatmentView { Todos = 0, ProximaCarga = 1 };

// The rows of a patient's lines, by medication: the SPD (or SPDHIST)
// columns as stored, plus Medicamento (the medication's text), MedSPD (its
// SPD flag), Qorv (the line is blistered), DosisVer (the label posology,
// else the posology), DosisS1Real (the stored DosisS1), IDAgruAgru and
// DescAgruAgru (the grouping by `iGrupoHomogeneo`). With ProximaCarga only
// the lines of the week of `nextLoad`. `version` > 0 reads that version
// of SPDHIST instead of the current lines.
struct TreatmentQuery {
    int idPaciente = 0;
    TreatmentView view = TreatmentView::Todos;
    QDate nextLoad; // for ProximaCarga
    int iGrupoHomogeneo = 0;
    int version = 0;
};
std::vector<QVariantMap> TreatmentRows(TDM& dm, const TreatmentQuery& q);
// Every current line of the patient.
std::vector<QVariantMap> TreatmentRows(TDM& dm, int idPaciente);

// Whether an active line overlaps the seven days that start on `nextLoad`
// (an open-ended line ends 15000 days later).
bool InNextLoadWeek(const QVariantMap& row, const QDate& nextLoad);

// The text colour of a row, as 0xRRGGBB: blistered blue, others green;
// extra take purple; always manual 8B68BB; inactive grey 909090; ended
// before `today` C10937 (the later rule wins).
quint32 TreatmentRowColour(const QVariantMap& row, const QDate& today);

// Other patients that share the patient's relation code (RefPaciente,
// Nombre, idPaciente); none when the patient has no code.
std::vector<QVariantMap> RelatedPatients(TDM& dm, int idPaciente);

// Deletes the line `id` with its access-log row (" BORR. TRATAMIENTO",
// removal) in one transaction. False when the line is no longer there:
// nothing is written then. Database errors throw.
bool DeleteTreatmentLine(TDM& dm, int id);

} // namespace qorv

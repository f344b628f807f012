#pragma once
// A medication taking over from another one the patient is treated with
// (a generic of the same homogeneous group, a dispensed pack): the current
// lines of the old medication that may be copied, the figures the new
// treatment's start is proposed from (next load, pills held, until when
// they last), and the copy of a line onto the new medication together with
// what happens to the old line, in one transaction. Values are bound.
#include <QDate>
#include <QString>
#include <QVariant>

#include <vector>

namespace qorv {

class TDM;

// A current line offered for the copy (CDSModTrata).
struct ModTrataRow {
    int id = 0;
    int idMedicamento = 0;
    QString descMedi;
    QDate fecini;
    QDate fecfin; // 31/12/2500 when the line has no end
    QVariant fecfinver; // the end as stored (Null: none)
};

// The patient's lines of `idMedicamentoTra` that have not ended before
// `nextLoad`, by id.
std::vector<ModTrataRow> LineasTratamientoActuales(TDM& dm, int idPaciente, int idMedicamentoTra,
                                                   const QString& descMedicamentoTra, const QDate& nextLoad);

// What the new-treatment dialog shows when it opens.
struct NewTreatmentFigures {
    QDate nextLoad; // EdtNextLoad
    double pills = 0; // EdtNumMedi
    QDate coveredUntil; // H, the last day the pills cover
    QDate shownUntil; // EdtMedHasta: H, or the next load when H is before it
    QDate proposedStart; // edtFecha: H + 1 with pills, H without
};
// `currentRow` is the dialog's current row (its start may put the next
// load later); the pills are those of the first row's medication.
NewTreatmentFigures FigurasNuevoTratamiento(TDM& dm, int idPaciente, const std::vector<ModTrataRow>& rows,
                                            int currentRow = 0, const QDate& hoy = QDate::currentDate());

enum class OldLineOperation { Deactivate = 1, CloseDayBefore = 2, Keep = 3 };

// The first inactive line of the patient with `idMedicamentoNuevo`; 0 when
// none (CopiarLineaTratamiento asks whether to reuse it).
int LineaInactivaMedicamento(TDM& dm, int idPaciente, int idMedicamentoNuevo);

// CopiarLineaTratamiento: a copy of line `oldId` for `idMedicamentoNuevo`
// starting on `fecha` (its posology, doctor, notes, warnings, blistering
// and end copied; quantity, lot, expiry and manual load not), written over
// `reuseId` when given (an inactive line of the new medication), else as a
// new line; in the same transaction the old line is deactivated, ended the
// day before `fecha`, or kept. Returns the written line's id, -1 when the
// old line does not exist or its patient is deleted or pseudonymised (read
// inside the write; nothing written). Database errors throw and
// leave both lines as they were.
int CopiarLineaTratamiento(TDM& dm, int oldId, int idPaciente, const QDate& fecha, int idMedicamentoNuevo,
                           OldLineOperation operation, int reuseId = 0);

// The rows of `rows` running on `fecha` (started on or before it, not
// ended before it).
std::vector<ModTrataRow> LineasEnFecha(const std::vector<ModTrataRow>& rows, const QDate& fecha);

} // namespace qorv

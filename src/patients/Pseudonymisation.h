#pragma once
// A patient who has loads or treatment lines is never deleted: the loads,
// the treatment history and the stock movements stay for traceability.
// Instead every personal field is overwritten with fixed filler values and
// the patient's folder goes to the trash; keys and links stay.
#include <QString>

namespace qorv {

class TDM;

// Pseudonymises the patient in one transaction (the patient row, its
// interface lines, loads, treatment lines and their history, and with a
// non-empty `accionLopd` the access-log row of the deletion), then moves
// its files folder to the trash. False when the patient is not there.
bool SeudonimizarPaciente(TDM& dm, int idPaciente, const QString& accionLopd = QString());

// The patient list's delete: a patient with loads or treatment lines is
// pseudonymised, any other is deleted (history, stock, row); either way one
// access-log row of kind eBaja with `accionLopd`, in the same transaction,
// and then the folder goes to the trash.
enum class DeleteOutcome { Deleted, Pseudonymised, NotFound };
DeleteOutcome BorrarPaciente(TDM& dm, int idPaciente, const QString& accionLopd);

} // namespace qorv

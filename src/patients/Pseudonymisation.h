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
// non-empty `accionLopd` the access-log row of the deletion), remembering
// its reference and identity number as fingerprints, then moves its files
// folder to the trash. False when the patient is not there, or when a week
// of it is in course at a desk, a run or a console (nothing changed;
// `refusal` gets the message naming where).
bool SeudonimizarPaciente(TDM& dm, int idPaciente, const QString& accionLopd = QString(), QString* refusal = nullptr);

// The patient list's delete: a patient with loads or treatment lines is
// pseudonymised, any other is deleted (history, stock, row); either way one
// access-log row of kind eBaja with `accionLopd`, in the same transaction,
// and then the folder goes to the trash. While a week of the patient is in
// course nothing is changed: WeekInCourse, and `refusal` gets the message
// naming where.
enum class DeleteOutcome { Deleted, Pseudonymised, NotFound, WeekInCourse };
DeleteOutcome BorrarPaciente(TDM& dm, int idPaciente, const QString& accionLopd, QString* refusal = nullptr);

} // namespace qorv

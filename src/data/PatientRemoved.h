#pragma once
// A patient deleted at one workstation while another still shows one of its
// loads or screens: the row is gone, or kept without a person
// (pseudonymised, Iactivo 2) for the loads' traceability. Either way nothing
// more is written for that patient.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace qorv {

// Iactivo of a pseudonymised patient.
inline constexpr int kIactivoSeudonimizado = 2;

// Whether a patient's Iactivo is the pseudonymised one.
bool PacienteSeudonimizado(const QVariant& iactivo);

// Read inside the caller's write transaction: true when the patient's row is
// gone or pseudonymised.
bool PacienteEliminado(QSqlDatabase db, int idPaciente);

// The refusal a write for such a patient gets.
QString TextoPacienteEliminado(int idPaciente);

// For a store whose routine answers with a value: throws RowEditRefused
// (Deleted, TextoPacienteEliminado) when PacienteEliminado. Read inside the
// caller's write transaction.
void RechazarSiPacienteEliminado(QSqlDatabase db, int idPaciente);

// A deleted patient's reference (or identity number), remembered only as a
// fingerprint: a load file that names it later never makes the person
// again. Call inside the deleting transaction. Throws DatabaseError.
void AnotarReferenciaEliminada(QSqlDatabase db, const QString& referencia);
// Whether `referencia` was a deleted patient's. Throws DatabaseError.
bool ReferenciaEliminada(QSqlDatabase db, const QString& referencia);

} // namespace qorv

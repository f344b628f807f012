#pragma once
// The cloud outbox: table RecargaSync holds snapshots of the loads of the
// patients followed through the cloud. Rows are appended; the newest row of
// a load that is not yet Sincronizado is what the background posting sends.
// Posting itself belongs to the cloud client; here only the rows.
#include <QDate>
#include <QSqlDatabase>

#include <functional>

namespace qorv {

class TDM;
class TRecarga;

// After a snapshot is committed, `pendingNotice` (when given) tells the
// background posting, its owner, to post at its next pass. Without one the
// notice installed here is called: the data module installs its
// ActivarFlag, so every writer of a snapshot nudges the scheduler.
void setAvisoCargasPendientes(std::function<void()> aviso);
// Calls the installed notice (nothing when none is installed).
void avisarCargasPendientes();

// Appends a snapshot of load vIDRecarga of patient idPaciente to RecargaSync
// on `db` (inside the caller's transaction when there is one).
// With a load object: a new load's snapshot (the load's own header values,
// its numbering and its cell-use list). Without: a refresh that copies the
// stored load row. Returns the snapshot's id, 0 when the load row is not
// found (nothing written). Does not notify: the caller does, after commit.
int RecargaSyncSaveRow(QSqlDatabase db, const TRecarga* aRecarga, const QDate& aDate, const QDate& aDatef,
                       int vIDRecarga, int idUsuario);

// The data module's operation: its own transaction, then the notice. Returns 1.
int RecargaSyncSave(TDM& dm, const TRecarga* aRecarga, const QDate& aDate, const QDate& aDatef, int vIDRecarga,
                    const std::function<void()>& pendingNotice = {});

// A refresh snapshot of the patient's latest load that has a cloud token
// (latest FechaFin); nothing when there is none. Returns 0.
int RecargaSyncUpd(TDM& dm, int idPaciente, const std::function<void()>& pendingNotice = {});

// Deletes the snapshots of a load that were never accepted by the cloud.
int BorrarSyncPendientes(QSqlDatabase db, int idRecarga);

} // namespace qorv

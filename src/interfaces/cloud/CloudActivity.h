#pragma once
// The access log to the cloud ("log/activity", batches of at most 50 rows)
// and the patient app's subscriptions ("user/invite", "user/paciente").
#include <QDateTime>
#include <QList>
#include <QString>

namespace qorv {

// The result of one batch, for the background worker.
struct LoteAuditoria {
    int filas = 0; // rows in the batch (0: nothing waiting, or not configured)
    bool enviado = false; // the service took it and its rows are marked
};
LoteAuditoria SyncLogActividadLote();
// True when a full batch of 50 rows went out (more may be waiting).
bool SyncLogActividad();

// A local date and time as the service reads it: UTC, "yyyy-MM-ddTHH:mm:ssZ".
QString fechaNubeUtc(const QDateTime& local);

// Marks the rows listed in "activityList" of a JSON object text (the body
// sent or the reply) that belong to `lote` (every one when `lote` is empty),
// in one transaction. False, nothing marked, for a text without the list or
// an element without "idAudit".
bool MarcarAuditoriaEnviada(const QString& json, const QList<qint64>& lote = {});
// Marks one row; the id in its JSON text form (quotation marks allowed).
void MarcarAuditoria(const QString& idAudit);

// 0 the patient has no load known to the cloud, 1 sent, 2 not configured or failed.
int InvitarUsuarioWeb(int idPaciente, const QString& telefono);

struct SeguimientoPaciente {
    bool activo = false;
    QString alias;
    bool esPaciente = false;
    QString numeroTelefono;
    bool seguimientoInforme = false;
    bool seguimientoToma = false;
};
// The numbers subscribed in the cloud, then the patient's own numbers
// (";"-separated) that the cloud does not know, with their number only.
QList<SeguimientoPaciente> LeerSeguimientosPaciente(int idPaciente, const QString& telefonos, bool mostrarError);
// Tells the user (a plain box); nothing is sent. The empty text.
QString AvisoBajaTelefonoWeb(const QString& telefono, int idPaciente);

} // namespace qorv

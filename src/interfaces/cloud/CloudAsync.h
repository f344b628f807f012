#pragma once
// Cloud calls for the screens: the request runs on a thread of its own (the
// user-interface thread never waits on the network) and the answer comes
// back to `context`'s thread through a queued call; when `context` is gone
// by then, the answer is dropped. The work uses its thread's own database
// connection, closed when it ends. When the program quits, calls still
// running are asked to stop and waited for a bounded time.
#include "interfaces/cloud/CloudActivity.h"
#include "interfaces/cloud/TableService.h"

#include <QObject>

#include <functional>
#include <memory>

namespace qorv {

// The screens' calls (see the synchronous routines for the results).
void AutenticarSyncAsync(QObject* context, const QString& nif, const QString& code,
                         std::function<void(QString token, QString error)> done);
void InvitarUsuarioWebAsync(QObject* context, int idPaciente, const QString& telefono,
                            std::function<void(int result, QString error)> done);
void LeerSeguimientosPacienteAsync(QObject* context, int idPaciente, const QString& telefonos, bool mostrarError,
                                   std::function<void(QList<SeguimientoPaciente>, QString error)> done);
void SyncCargasPacienteAsync(QObject* context, int idPaciente, const QString& horas, const QString& alarma,
                             const QString& serial, std::function<void(int result, QString error)> done);
void SyncCargaRecargaAsync(QObject* context, int idPaciente, const QString& horas, const QString& alarma,
                           const QString& serial, std::function<void(int result, QString error)> done);
void SyncCargasPendientesAsync(QObject* context, int idPaciente, std::function<void(bool stored, QString error)> done);
void LeerCategoriaAirtableAsync(QObject* context, int idCategoria, int idPaciente,
                                std::function<void(QList<PacientesCategoria>, QString error)> done);
void ActualizarCategoriaAirtableAsync(QObject* context, int idPaciente, int idCategoria, const QString& texto,
                                      std::function<void(int result, QString error)> done);

// Calls still running (tests wait for none).
int cloudCallsRunning();

} // namespace qorv

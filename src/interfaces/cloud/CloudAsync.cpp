/*
 * Lets screens start the blocking cloud routines without waiting for them. Each wrapper packs its
 * arguments and one synchronous routine into a function without parameters and hands it to enNube,
 * which passes it to inBackground together with the screen's callback. The calls share one group
 * name, and cloudCallsRunning counts by it.
 */
#include "interfaces/cloud/CloudAsync.h"

#include "base/net/BackgroundCall.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudLoads.h"

namespace qorv {

namespace {
// Starting and counting must use this same name, or the count would miss running calls.
const QString kCloudCalls = QStringLiteral("cloud-call");

template <typename R>
void enNube(QObject* context, std::function<R()> work, std::function<void(R result, QString error)> done)
{
    // R is written out at each call because a lambda does not let the compiler deduce the R of
    // std::function<R()>.
    inBackground<R>(kCloudCalls, context, std::move(work), std::move(done));
}
} // namespace

int cloudCallsRunning()
{
    return backgroundCallsRunning(kCloudCalls);
}

void AutenticarSyncAsync(QObject* context, const QString& nif, const QString& code,
                         std::function<void(QString, QString)> done)
{
    // The arguments are captured as copies: the caller's strings may be gone by the time the work
    // runs.
    enNube<QString>(
        context, [nif, code] { return AutenticarSync(nif, code); }, std::move(done));
}

void InvitarUsuarioWebAsync(QObject* context, int idPaciente, const QString& telefono,
                            std::function<void(int, QString)> done)
{
    enNube<int>(
        context, [idPaciente, telefono] { return InvitarUsuarioWeb(idPaciente, telefono); }, std::move(done));
}

void LeerSeguimientosPacienteAsync(QObject* context, int idPaciente, const QString& telefonos, bool mostrarError,
                                   std::function<void(QList<SeguimientoPaciente>, QString)> done)
{
    // [=] copies the parameters taken by reference too. Only names used in the body are captured,
    // so context stays out of the work.
    enNube<QList<SeguimientoPaciente>>(
        context, [=] { return LeerSeguimientosPaciente(idPaciente, telefonos, mostrarError); }, std::move(done));
}

void SyncCargasPacienteAsync(QObject* context, int idPaciente, const QString& horas, const QString& alarma,
                             const QString& serial, std::function<void(int, QString)> done)
{
    enNube<int>(
        context, [=] { return SyncCargasPaciente(idPaciente, horas, alarma, serial); }, std::move(done));
}

void SyncCargaRecargaAsync(QObject* context, int idPaciente, const QString& horas, const QString& alarma,
                           const QString& serial, std::function<void(int, QString)> done)
{
    enNube<int>(
        context, [=] { return SyncCargaRecarga(idPaciente, horas, alarma, serial); }, std::move(done));
}

void SyncCargasPendientesAsync(QObject* context, int idPaciente, std::function<void(bool, QString)> done)
{
    // The result type given here must match the first parameter of done, here bool where the other
    // load calls use int.
    enNube<bool>(
        context, [=] { return SyncCargasPendientes(idPaciente); }, std::move(done));
}

void LeerCategoriaAirtableAsync(QObject* context, int idCategoria, int idPaciente,
                                std::function<void(QList<PacientesCategoria>, QString)> done)
{
    enNube<QList<PacientesCategoria>>(
        context, [=] { return LeerCategoriaAirtable(idCategoria, idPaciente); }, std::move(done));
}

void ActualizarCategoriaAirtableAsync(QObject* context, int idPaciente, int idCategoria, const QString& texto,
                                      std::function<void(int, QString)> done)
{
    enNube<int>(
        context, [=] { return ActualizarCategoriaAirtable(idPaciente, idCategoria, texto); }, std::move(done));
}

} // namespace qorv

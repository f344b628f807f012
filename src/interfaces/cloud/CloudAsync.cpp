#include "interfaces/cloud/CloudAsync.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudLoads.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <set>

namespace qorv {

namespace {

std::mutex g_mutex;
std::set<QThread*> g_running;

// At quit: ask every call to stop (its request ends within a tenth of a
// second) and wait a bounded time.
void stopCalls()
{
    std::set<QThread*> running;
    {
        std::lock_guard lock(g_mutex);
        running = g_running;
    }
    for (QThread* t : running)
        t->requestInterruption();
    for (QThread* t : running)
        if (!t->wait(QDeadlineTimer(5000)))
            LogWrite(QStringLiteral(": NUBE: a cloud call did not stop at exit"));
}

} // namespace

void runCloudCall(QObject* context, std::function<void()> work)
{
    Q_UNUSED(context);
    static std::once_flag quitHook;
    if (QCoreApplication* app = QCoreApplication::instance())
        std::call_once(quitHook, [app] { QObject::connect(app, &QCoreApplication::aboutToQuit, app, stopCalls); });
    QThread* thread = QThread::create([work = std::move(work)] {
        try {
            work();
        } catch (...) {
        }
        closeThreadDatabases();
    });
    thread->setObjectName(QStringLiteral("qorv-cloud-call"));
    {
        std::lock_guard lock(g_mutex);
        g_running.insert(thread);
    }
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        {
            std::lock_guard lock(g_mutex);
            g_running.erase(thread);
        }
        thread->deleteLater();
    });
    thread->start();
}

int cloudCallsRunning()
{
    std::lock_guard lock(g_mutex);
    return int(g_running.size());
}

void AutenticarSyncAsync(QObject* context, const QString& nif, const QString& code,
                         std::function<void(QString, QString)> done)
{
    enNube<QString>(context, [nif, code] { return AutenticarSync(nif, code); }, std::move(done));
}

void InvitarUsuarioWebAsync(QObject* context, int idPaciente, const QString& telefono,
                            std::function<void(int, QString)> done)
{
    enNube<int>(context, [idPaciente, telefono] { return InvitarUsuarioWeb(idPaciente, telefono); }, std::move(done));
}

void LeerSeguimientosPacienteAsync(QObject* context, int idPaciente, const QString& telefonos, bool mostrarError,
                                   std::function<void(QList<SeguimientoPaciente>, QString)> done)
{
    enNube<QList<SeguimientoPaciente>>(
        context, [=] { return LeerSeguimientosPaciente(idPaciente, telefonos, mostrarError); }, std::move(done));
}

void SyncCargasPacienteAsync(QObject* context, int idPaciente, const QString& horas, const QString& alarma,
                             const QString& serial, std::function<void(int, QString)> done)
{
    enNube<int>(context, [=] { return SyncCargasPaciente(idPaciente, horas, alarma, serial); }, std::move(done));
}

void SyncCargaRecargaAsync(QObject* context, int idPaciente, const QString& horas, const QString& alarma,
                           const QString& serial, std::function<void(int, QString)> done)
{
    enNube<int>(context, [=] { return SyncCargaRecarga(idPaciente, horas, alarma, serial); }, std::move(done));
}

void SyncCargasPendientesAsync(QObject* context, int idPaciente, std::function<void(bool, QString)> done)
{
    enNube<bool>(context, [=] { return SyncCargasPendientes(idPaciente); }, std::move(done));
}

void LeerCategoriaAirtableAsync(QObject* context, int idCategoria, int idPaciente,
                                std::function<void(QList<PacientesCategoria>, QString)> done)
{
    enNube<QList<PacientesCategoria>>(context, [=] { return LeerCategoriaAirtable(idCategoria, idPaciente); },
                                      std::move(done));
}

void ActualizarCategoriaAirtableAsync(QObject* context, int idPaciente, int idCategoria, const QString& texto,
                                      std::function<void(int, QString)> done)
{
    enNube<int>(context, [=] { return ActualizarCategoriaAirtable(idPaciente, idCategoria, texto); },
                std::move(done));
}

} // namespace qorv

/*
 * Runs device work on one thread of its own and brings calls back to the screen's thread. Work is
 * queued to an object that lives on the device thread, while the caller either spins an event loop
 * (run) or blocks (runBlocking). The wrapper classes pass messages, loads and stored readings
 * through onScreen, which holds the device thread until the screen has answered. Work that uses
 * them must therefore come through run: under runBlocking the two threads would wait for each
 * other.
 */
#include "machine/DeviceThread.h"

#include <QEventLoop>
#include <QPointer>

#include <exception>

namespace qorv {

DeviceThread::DeviceThread()
    : m_worker(std::make_unique<QObject>())
    , m_screen(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("qorv-device"));
    // m_screen is not moved, so it stays with the constructing thread and marks which thread
    // onScreen and post aim at.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

DeviceThread::~DeviceThread()
{
    // The event loop ends only after the call in progress returns; a QThread destroyed while still
    // running would abort the program.
    m_thread.quit();
    m_thread.wait();
    // The worker object belonged to the thread that just ended; nothing of
    // it runs any more.
    m_worker.reset();
}

void DeviceThread::run(const std::function<void()>& work)
{
    // Work that calls run again from the device thread runs in place, and its exceptions pass
    // straight through.
    if (QThread::currentThread() == &m_thread) {
        work();
        return;
    }
    std::exception_ptr fallo;
    QEventLoop loop;
    QPointer<QEventLoop> espera(&loop);
    m_busy = true;
    QMetaObject::invokeMethod(
        m_worker.get(),
        [&work, &fallo, espera] {
            try {
                work();
            } catch (...) {
                // An exception must not escape into Qt's event loop, so it is carried over and
                // thrown again in the caller's thread.
                fallo = std::current_exception();
            }
            // Queued after everything the work posted to the screen, so the
            // screen is up to date when run() returns.
            QMetaObject::invokeMethod(espera.data(), &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
    m_busy = false;
    if (fallo)
        std::rethrow_exception(fallo);
}

void DeviceThread::runBlocking(const std::function<void()>& work)
{
    // A blocking call queued to the very thread that makes it would deadlock.
    if (QThread::currentThread() == &m_thread)
        work();
    else
        QMetaObject::invokeMethod(m_worker.get(), work, Qt::BlockingQueuedConnection);
}

void DeviceThread::onScreen(const std::function<void()>& fn)
{
    if (QThread::currentThread() == m_screen->thread())
        fn();
    else
        QMetaObject::invokeMethod(m_screen.get(), fn, Qt::BlockingQueuedConnection);
}

void DeviceThread::post(const std::function<void()>& fn)
{
    // From another thread fn runs after post has returned, so it must not refer to the caller's
    // locals.
    if (QThread::currentThread() == m_screen->thread())
        fn();
    else
        QMetaObject::invokeMethod(m_screen.get(), fn, Qt::QueuedConnection);
}

void DeviceMessagesOnScreen::error(const QString& texto)
{
    m_thread.onScreen([&] { m_inner.error(texto); });
}

void DeviceMessagesOnScreen::aviso(const QString& texto)
{
    m_thread.onScreen([&] { m_inner.aviso(texto); });
}

bool DeviceMessagesOnScreen::confirmar(const QString& texto)
{
    bool si = false;
    // Writing to a local by reference works because onScreen returns only after the call has run.
    m_thread.onScreen([&] { si = m_inner.confirmar(texto); });
    return si;
}

QString KaveltoStoreOnScreen::nombrePaciente(int idPaciente)
{
    QString r;
    m_thread.onScreen([&] { r = m_inner.nombrePaciente(idPaciente); });
    return r;
}

AdherenciaGuardada KaveltoStoreOnScreen::guardarLectura(int idPaciente, int refRecarga, const QString& lista)
{
    // Starts as a failure, so only an answer from the inner store can report a reading as stored.
    AdherenciaGuardada r = AdherenciaGuardada::Fallo;
    m_thread.onScreen([&] { r = m_inner.guardarLectura(idPaciente, refRecarga, lista); });
    return r;
}

std::optional<DeviceLoadView> DeviceLoadSourceOnScreen::carga(int idPaciente, int refRecarga)
{
    std::optional<DeviceLoadView> r;
    m_thread.onScreen([&] { r = m_inner.carga(idPaciente, refRecarga); });
    return r;
}

QString DeviceLoadSourceOnScreen::paciente(int idPaciente)
{
    QString r;
    m_thread.onScreen([&] { r = m_inner.paciente(idPaciente); });
    return r;
}

AdherenciaGuardada DeviceLoadSourceOnScreen::guardar(const DeviceAdherence& adherencia)
{
    AdherenciaGuardada r = AdherenciaGuardada::Fallo;
    m_thread.onScreen([&] { r = m_inner.guardar(adherencia); });
    return r;
}

QString DeviceLoadSourceOnScreen::rechazoPaciente(int idPaciente)
{
    QString r;
    m_thread.onScreen([&] { r = m_inner.rechazoPaciente(idPaciente); });
    return r;
}

} // namespace qorv

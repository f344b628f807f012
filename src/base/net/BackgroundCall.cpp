/*
 * Runs each piece of work on a QThread of its own and keeps that thread in a mutex-guarded map
 * from before its start until its finished signal is handled. The map feeds both the count per
 * kind and the quit hook, which the first call made while an application object exists installs.
 */
#include "base/net/BackgroundCall.h"

#include "base/Log.h"
#include "base/db/Database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <map>
#include <mutex>

namespace qorv {

namespace {

std::mutex g_backgroundMutex;
std::map<QThread*, QString> g_backgroundRunning;

// At quit: ask every call to stop (its request ends within a tenth of a
// second) and wait a bounded time.
void stopBackgroundCalls()
{
    std::map<QThread*, QString> running;
    {
        // Copied so that the waits below do not hold the mutex, which the finished handler and new
        // calls also take.
        std::lock_guard lock(g_backgroundMutex);
        running = g_backgroundRunning;
    }
    for (const auto& [t, kind] : running)
        t->requestInterruption();
    for (const auto& [t, kind] : running)
        if (!t->wait(QDeadlineTimer(5000)))
            LogWrite(QStringLiteral(": %1: a call did not stop at exit").arg(kind));
}

} // namespace

void runBackgroundCall(const QString& kind, std::function<void()> work)
{
    static std::once_flag quitHook;
    if (QCoreApplication* app = QCoreApplication::instance())
        std::call_once(quitHook,
                       [app] { QObject::connect(app, &QCoreApplication::aboutToQuit, app, stopBackgroundCalls); });
    QThread* thread = QThread::create([work = std::move(work)] {
        // An exception leaving the thread function would end the program; caught here, it also
        // lets the databases be closed.
        try {
            work();
        } catch (...) {
        }
        closeThreadDatabases();
    });
    thread->setObjectName(QStringLiteral("qorv-") + kind);
    {
        std::lock_guard lock(g_backgroundMutex);
        g_backgroundRunning.emplace(thread, kind);
    }
    // The thread object belongs to the calling thread, so this handler is queued there and the
    // count falls only once that thread's event loop runs.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        {
            std::lock_guard lock(g_backgroundMutex);
            g_backgroundRunning.erase(thread);
        }
        thread->deleteLater();
    });
    thread->start();
}

int backgroundCallsRunning(const QString& kind)
{
    std::lock_guard lock(g_backgroundMutex);
    int n = 0;
    for (const auto& [t, k] : g_backgroundRunning)
        n += k == kind ? 1 : 0;
    return n;
}

} // namespace qorv

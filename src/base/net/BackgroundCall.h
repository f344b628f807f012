#pragma once
// Network calls for the screens: the work runs on a thread of its own (the
// user-interface thread never waits on the network) and its answer comes
// back to `context`'s thread through a queued call; when `context` is gone
// by then, the answer is dropped. The work uses its thread's own database
// connection, closed when it ends. When the program quits, calls still
// running are asked to stop and waited for a bounded time.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

namespace qorv {

// Runs `work` off the calling thread; `kind` names the thread and counts it.
void runBackgroundCall(const QString& kind, std::function<void()> work);
// Calls of that kind still running (tests wait for none).
int backgroundCallsRunning(const QString& kind);

// `done` receives the work's result, or the text of the error it threw
// (`error` non-empty, `result` default).
template <typename R>
void inBackground(const QString& kind, QObject* context, std::function<R()> work,
                  std::function<void(R result, QString error)> done)
{
    QPointer<QObject> guard(context);
    runBackgroundCall(kind, [guard, work = std::move(work), done = std::move(done)] {
        R result{};
        QString error;
        try {
            result = work();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, done, result = std::move(result), error] {
                if (guard && done)
                    done(result, error);
            },
            Qt::QueuedConnection);
    });
}

} // namespace qorv

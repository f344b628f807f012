#pragma once
// Waiting for what a test needs, on a machine that may be slow and busy:
// never a fixed time, and a limit that only a fault reaches.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace qorv::test {

// How long a test waits for a window, a listing or any step before it calls
// it a fault: far beyond what a step takes on a loaded machine (a CI host of
// two cores running twice as many jobs), well inside ctest's limit for a
// suite. QORV_TEST_WAIT_SCALE multiplies it for a machine slower still.
inline int faultLimitMs(int baseMs = 60000)
{
    bool ok = false;
    const double scale = qEnvironmentVariable("QORV_TEST_WAIT_SCALE").toDouble(&ok);
    return ok && scale > 0 ? int(baseMs * scale) : baseMs;
}

// Lets the event loop run until `done` holds, at most `limitMs`; tells
// whether it held. For a condition the test needs, never a fixed time.
inline bool waitFor(const std::function<bool()>& done, int limitMs = faultLimitMs())
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs what is already queued (posted events, deferred deletes, due timers)
// and returns without waiting: for a step that has only queued its work.
// Where the work runs on a thread, a timer or another program, wait for
// what it does with waitFor instead.
inline void flushEvents()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace qorv::test

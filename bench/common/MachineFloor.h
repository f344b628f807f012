#pragma once
// What the machine-run benchmarks share: this process's CPU time (the
// simulated machine runs in it too), and the end of one blister as the
// program hears it in the floor that makes only the machine calls.
#include "machine/DispenserTcp.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace qorv::bench {

inline double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Sleeps until the next event while `done()` is false, as the program's
// own run waits for the machine; a timer wakes it at the deadline. A poll in
// fixed steps would wake the floor for nothing and count that against it.
template <typename Done>
inline bool sleepUntil(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline bool sleepUntil(const bool& done, int timeoutMs)
{
    return sleepUntil([&done] { return done; }, timeoutMs);
}

// Sends INIT for the charges given, waits until the machine has closed the
// blister (`closedHere`, set by the caller's OnClose), closes it and waits
// until the machine is ready again: asked for its status, or (`askStatus`
// false, as a run that reads the status the machine sends by itself) from
// what it sent. False, with a line on stderr, when the machine never closes.
inline bool fillAndClose(TDispenserTCP& tcp, const bool& closedHere, int blister, bool askStatus = true)
{
    tcp.SendINIT(QString::number(tcp.NumMedicar));
    if (!sleepUntil(closedHere, 10000)) {
        std::fprintf(stderr, "the machine did not close blister %d\n", blister);
        return false;
    }
    tcp.Close();
    if (!askStatus) {
        // Asleep until the machine's own status says it is idle.
        sleepUntil([&tcp] { return tcp.Mode() == dm_init; }, 1000);
        return true;
    }
    test::waitUntil(
        [&] {
            enum_DispenserMode now = dm_init;
            return tcp.Getstatus(now) && now == dm_init;
        },
        1000);
    return true;
}

} // namespace qorv::bench

#pragma once
// Sync points on the link between the program and the simulated machine,
// for tests that check what does not happen after a step: each waits for a
// marker that travels behind everything already sent, never for a time.
#include "machine/DispenserTcp.h"
#include "support/WaitFor.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace qorv::test {

// The machine connects and the link is up: the comm-mode exchange of this
// connection is done (a link dropped a moment ago may still count as up
// until its end is seen, so its order of this connection is what counts).
inline bool linkUp(SimulatedDispenser& sim, TDispenserTCP& tcp)
{
    const qsizetype orders = sim.receivedNamed(QStringLiteral("REQUESTCOMMODE")).size();
    sim.connectTo(tcp.serverPort());
    return sim.waitConnected() && waitUntil([&] {
               return sim.receivedNamed(QStringLiteral("REQUESTCOMMODE")).size() > orders && tcp.HasClients()
                   && tcp.IsConnected;
           });
}

// Everything the program has sent so far has reached the machine: a probe
// sent now (one the machine ignores) arrives after it on the same link.
inline void machineHeardAll(SimulatedDispenser& sim, TDispenserTCP& tcp)
{
    const qsizetype probes = sim.receivedNamed(QStringLiteral("PROBE")).size();
    tcp.SendMessage(QStringLiteral("PROBE;|"));
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("PROBE"), int(probes) + 1)) << "the machine never got the probe";
}

// The machine says it is waiting again, and the program has heard it. What
// the program sent before (the cancel a run sends as it ends, a status
// request) reaches the machine first: an answer to it would follow the
// machine's word and set the program's mode back to what it answers, and a
// wait for the word would then pass it unseen. The machine says it last, so
// the mode it sets stays until the program sends another order.
inline void machineBackToWaiting(SimulatedDispenser& sim, TDispenserTCP& tcp)
{
    ASSERT_NO_FATAL_FAILURE(machineHeardAll(sim, tcp));
    ASSERT_FALSE(sim.filling()) << "the machine is still placing pills: it is not waiting";
    sim.statusCode = QStringLiteral("0");
    sim.sendMessage(sim.statusMessage(QStringLiteral("0"), QString(), {}));
    ASSERT_TRUE(waitUntil([&] { return tcp.Mode() == dm_init; })) << "the program never saw the machine waiting";
}

// Everything the machine has sent so far has been handled: a climate
// answer that nobody waits for, sent now with the machine's own values, is
// handled after it on the same link and changes nothing else.
inline void programHeardAll(SimulatedDispenser& sim, TDispenserTCP& tcp)
{
    tcp.aht_h = -1;
    sim.sendMessage(QStringLiteral("answerht;%1;%2|").arg(sim.humidity).arg(sim.temperature));
    ASSERT_TRUE(waitUntil([&] { return tcp.aht_h == sim.humidity; })) << "the program never got the marker";
}

// Both ways heard, in the order a machine answers (what the program sent,
// then what the machine said back to it), and what that queued has run.
inline void exchangeSettled(SimulatedDispenser& sim, TDispenserTCP& tcp)
{
    ASSERT_NO_FATAL_FAILURE(machineHeardAll(sim, tcp));
    ASSERT_NO_FATAL_FAILURE(programHeardAll(sim, tcp));
    flushEvents();
}

// A timer of `ms`, started now, has fired: any timer of that length started
// before it has fired first (one of the coarse kind may fire up to a
// twentieth late, so this one waits that much longer).
inline void timerOfLengthPassed(int ms)
{
    bool fired = false;
    QTimer::singleShot(ms + ms / 20 + 1, Qt::PreciseTimer, [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }));
    flushEvents();
}

} // namespace qorv::test

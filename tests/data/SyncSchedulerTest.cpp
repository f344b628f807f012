// The background posting's scheduler: when its passes start the load and
// audit workers (on a counted clock), and how the threaded scheduler runs
// them: one of each kind at a time, pause and resume, the exit's bounded
// wait.
#include "data/CloudOutbox.h"
#include "data/SyncScheduler.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace qorv {
namespace {

// A pass that started at least one worker. The number counts from 1 within one call of run, not
// from the ticker's creation.
struct Pass {
    int number;
    bool cargas;
    bool auditoria;
};

// Runs `passes` idle passes and returns those that started something.
std::vector<Pass> run(SyncTicker& t, int passes)
{
    std::vector<Pass> out;
    for (int i = 1; i <= passes; ++i) {
        // The two arguments say whether a load worker and an audit worker are still running; with
        // both false, whatever is due starts at once.
        const SyncTicker::Starts s = t.pass(false, false);
        if (s.cargas || s.auditoria)
            out.push_back({i, s.cargas, s.auditoria});
    }
    return out;
}

TEST(SyncTicker, PeriodsOfLoadsAndAuditOnIdlePasses)
{
    SyncTicker t;
    // 27000 is the first common multiple of 1000 and 5400, so one run covers 27 load starts and 5
    // audit starts, and the shared last pass is listed once.
    const std::vector<Pass> started = run(t, 27000);
    // Loads every 1000 passes, audit every 5400; both in pass 27000.
    ASSERT_EQ(started.size(), 27u + 5u - 1u);
    EXPECT_EQ(started.front().number, 1000);
    EXPECT_TRUE(started.front().cargas);
    EXPECT_FALSE(started.front().auditoria);
    int audits = 0;
    for (const Pass& p : started) {
        if (p.auditoria) {
            ++audits;
            EXPECT_EQ(p.number % 5400, 0) << p.number;
        }
        if (p.cargas)
            EXPECT_EQ(p.number % 1000, 0) << p.number;
    }
    EXPECT_EQ(audits, 5);
    EXPECT_EQ(started.back().number, 27000);
    EXPECT_TRUE(started.back().cargas);
    EXPECT_TRUE(started.back().auditoria);
}

TEST(SyncTicker, ARequestPostsAtTheNextPassAndRestartsTheCount)
{
    SyncTicker t;
    run(t, 400);
    // The request comes after 400 idle passes, so pass 401 posts instead of pass 1000, and the
    // count of the loads starts again from there.
    t.ActivarFlag();
    SyncTicker::Starts s = t.pass(false, false);
    EXPECT_TRUE(s.cargas);
    EXPECT_FALSE(t.flag());
    // The next periodic post is 1000 passes after the requested one.
    const std::vector<Pass> started = run(t, 1000);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].number, 1000);
    // The audit count is not touched by requests.
    EXPECT_EQ(t.counterAuditoria(), 1401);
}

TEST(SyncTicker, WhatIsDueWaitsWhileAWorkerOfItsKindRuns)
{
    SyncTicker t;
    t.ActivarFlag();
    // A pass that finds the load worker busy leaves the flag set, so the request is held rather
    // than lost and goes out at the first pass with the worker idle.
    EXPECT_FALSE(t.pass(true, false).cargas);
    EXPECT_FALSE(t.pass(true, false).cargas);
    EXPECT_TRUE(t.flag());
    EXPECT_TRUE(t.pass(false, false).cargas);
    // Together with the idle pass above, these passes bring the audit to its period while its
    // worker is reported busy. The audit is then due but held, and the first pass that finds the
    // worker idle starts it.
    for (int i = 1; i < SyncTicker::FCountToAuditoria; ++i)
        t.pass(false, true);
    EXPECT_FALSE(t.pass(false, true).auditoria) << "the audit worker still runs";
    EXPECT_TRUE(t.pass(false, false).auditoria);
}

TEST(SyncTicker, FailedPostsMakeRequestsWaitLongerUpToThePeriod)
{
    // Passes a request waits after each failure in a row: 30, 60, ...,
    // never more than the period; a post that went through ends it.
    struct Case {
        int failures;
        int wait;
    };
    // The wait doubles from 30 with each failure: the fifth gives 30 * 16 = 480 and the sixth 960.
    // The seventh would give 1920 and is cut to the period of 1000, where it stays.
    const Case cases[] = {{0, 0}, {1, 30}, {2, 60}, {3, 120}, {5, 480}, {6, 960}, {7, 1000}, {12, 1000}};
    for (const Case& c : cases) {
        // A new ticker for each case, so the failures in a row start from none.
        SyncTicker t;
        for (int i = 0; i < c.failures; ++i)
            t.loadFinished(SyncOutcome::Failed);
        EXPECT_EQ(t.backoff(), c.wait) << c.failures;
        t.ActivarFlag();
        // Starts at 1 because the pass that ends the loop does not run its body. After one failure
        // the load starts at the 30th pass; with no failure it starts at the first, hence the
        // minimum of 1 in the check.
        int waited = 1;
        while (!t.pass(false, false).cargas)
            ++waited;
        EXPECT_EQ(waited, std::max(c.wait, 1)) << c.failures;
    }
    // Only a post that went through clears the wait. Nothing leaves it at 30, neither doubled nor
    // ended.
    SyncTicker t;
    t.loadFinished(SyncOutcome::Failed);
    t.loadFinished(SyncOutcome::Nothing);
    EXPECT_EQ(t.backoff(), 30) << "nothing to post says nothing of the service";
    t.loadFinished(SyncOutcome::Posted);
    EXPECT_EQ(t.backoff(), 0);
}

// --- The threaded scheduler -----------------------------------------------------

TEST(SyncScheduler, ARequestStartsALoadWorkerWithinAPass)
{
    // Atomic because the job runs on a worker's thread while the test reads it here. It is
    // declared before the scheduler, so it outlives the scheduler whose job refers to it.
    std::atomic<int> cargas{0};
    SyncScheduler s({[&] {
                         ++cargas;
                         return SyncOutcome::Posted;
                     },
                     {},
                     {}},
                    2ms);
    s.ActivarFlag(); // before the first start: left behind
    // The first call starts the passes. Twenty of them are far fewer than the load period, so a
    // run seen here could only come from the request made too early.
    s.PostRecargasSync();
    ASSERT_TRUE(test::waitFor([&] { return s.passes() >= 20; }));
    EXPECT_EQ(cargas.load(), 0);
    s.ActivarFlag();
    ASSERT_TRUE(test::waitFor([&] { return cargas.load() == 1; }));
    s.shutdown(1s);
}

TEST(SyncScheduler, PausedPassesDoNotCountAndARequestMadeMeanwhileGoesAtResume)
{
    std::atomic<int> cargas{0};
    SyncScheduler s({[&] {
                         ++cargas;
                         return SyncOutcome::Posted;
                     },
                     {},
                     {}},
                    2ms);
    s.PostRecargasSync();
    ASSERT_TRUE(test::waitFor([&] { return s.passes() >= 5; }));
    s.StopThread();
    const long held = s.passes();
    // Unlike a request made before the first start, one made during a pause is kept and served
    // after the resume.
    s.ActivarFlag(); // a load saved while paused
    // A paused scheduler does nothing one could wait for: twenty passes'
    // time of watching, on the steady clock, is the window where a pass or
    // a start would show.
    QThread::msleep(40);
    // One more pass is allowed, since one may have been under way when the pause was asked for.
    EXPECT_LE(s.passes(), held + 1);
    EXPECT_TRUE(s.paused());
    EXPECT_EQ(s.loadRuns(), 0);
    EXPECT_EQ(cargas.load(), 0);
    // The same call that starts the scheduler also resumes it; no second ActivarFlag is needed for
    // the held request.
    s.PostRecargasSync();
    ASSERT_TRUE(test::waitFor([&] { return cargas.load() == 1; }));
    EXPECT_FALSE(s.paused());
    s.shutdown(1s);
}

TEST(SyncScheduler, OneLoadWorkerAtATimeARequestDuringARunWaitsForItsEnd)
{
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    SyncScheduler s({[&] {
                         const int now = ++running;
                         most = std::max(most.load(), now);
                         // Raised after the highest count is stored, so when the test sees the
                         // second run, that run is already counted in most.
                         ++runs;
                         // The worker stays until the test releases it, or until it is asked to
                         // stop, so a shutdown can end it without the release.
                         while (!release.load() && !syncStopRequested())
                             QThread::msleep(1);
                         --running;
                         return SyncOutcome::Posted;
                     },
                     {},
                     {}},
                    1ms);
    s.PostRecargasSync();
    s.ActivarFlag();
    ASSERT_TRUE(test::waitFor([&] { return runs.load() == 1; }));
    s.ActivarFlag();
    // Two passes after the request: the first of them saw it while the
    // worker ran.
    const long asked = s.passes();
    ASSERT_TRUE(test::waitFor([&] { return s.passes() >= asked + 2; }));
    EXPECT_EQ(s.loadRuns(), 1) << "a second worker started while the first posted";
    EXPECT_EQ(runs.load(), 1) << "a second worker started while the first posted";
    // The end of the first worker is enough to let the waiting request through: the second run
    // comes with no further ActivarFlag.
    release = true;
    ASSERT_TRUE(test::waitFor([&] { return runs.load() == 2; }));
    EXPECT_EQ(most.load(), 1);
    s.shutdown(1s);
}

TEST(SyncScheduler, AuditOnRequestOneAtATime)
{
    std::atomic<int> audits{0};
    std::atomic<bool> release{false};
    SyncScheduler s({{},
                     [&] {
                         ++audits;
                         while (!release.load())
                             QThread::msleep(1);
                         return SyncOutcome::Posted;
                     },
                     {}},
                    1ms);
    // Audits start straight from this call, without PostRecargasSync. The second call finds the
    // first worker busy and adds none.
    s.PostAuditoria();
    s.PostAuditoria();
    ASSERT_TRUE(test::waitFor([&] { return audits.load() == 1; }));
    s.PostAuditoria(); // starts a worker, if any, before it returns
    EXPECT_EQ(s.auditRuns(), 1);
    EXPECT_EQ(audits.load(), 1);
    release = true;
    // Setting release does not end the worker at once. A request made before it is no longer busy
    // would start nothing, and the wait for the second audit would fail.
    ASSERT_TRUE(test::waitFor([&] { return !s.auditBusy(); }));
    s.PostAuditoria();
    ASSERT_TRUE(test::waitFor([&] { return audits.load() == 2; }));
    s.shutdown(1s);
}

TEST(SyncScheduler, AtExitARunningWorkerGetsItsGraceThenIsAskedToStop)
{
    std::atomic<bool> sawStop{false};
    std::atomic<bool> started{false};
    SyncScheduler s({[&] {
                         started = true;
                         // A worker stuck on a slow service.
                         while (!syncStopRequested())
                             QThread::msleep(1);
                         sawStop = true;
                         return SyncOutcome::Failed;
                     },
                     {},
                     {}},
                    1ms);
    s.PostRecargasSync();
    s.ActivarFlag();
    ASSERT_TRUE(test::waitFor([&] { return started.load(); }));
    QElapsedTimer timer;
    timer.start();
    // The worker ends only when asked to stop, so it outlasts the 50 ms. That sawStop is set on
    // return shows that shutdown asks and then waits for the worker to leave its loop.
    s.shutdown(50ms);
    EXPECT_TRUE(sawStop.load());
    EXPECT_LT(timer.elapsed(), 3000);
    // Nothing starts once it has ended.
    s.PostRecargasSync();
    s.PostAuditoria();
    EXPECT_FALSE(s.started());
}

TEST(SyncScheduler, AWorkerThatEndsWithinTheGraceIsNotAborted)
{
    std::atomic<bool> sawStop{false};
    std::atomic<bool> started{false};
    SyncScheduler s({[&] {
                         started = true;
                         // Ends by itself after 30 short sleeps, well within the grace of 5 s, and
                         // checks for a stop request at each step, so one made too early would be
                         // recorded.
                         for (int i = 0; i < 30; ++i) {
                             if (syncStopRequested())
                                 sawStop = true;
                             QThread::msleep(1);
                         }
                         return SyncOutcome::Posted;
                     },
                     {},
                     {}},
                    1ms);
    s.PostRecargasSync();
    s.ActivarFlag();
    ASSERT_TRUE(test::waitFor([&] { return started.load(); }));
    s.shutdown(5s);
    EXPECT_FALSE(sawStop.load());
    // Shutdown returned only after the worker had finished, not merely without asking it to stop.
    EXPECT_FALSE(s.loadBusy());
}

TEST(SyncScheduler, TheInstalledNoticeNudgesTheScheduler)
{
    std::atomic<int> cargas{0};
    SyncScheduler s({[&] {
                         ++cargas;
                         return SyncOutcome::Posted;
                     },
                     {},
                     {}},
                    2ms);
    setAvisoCargasPendientes([&] { s.ActivarFlag(); });
    // The scheduler must be started before the notice is given, as a request made before the first
    // start is left behind.
    s.PostRecargasSync();
    avisarCargasPendientes();
    // EXPECT rather than ASSERT, so a failure still reaches the next line. The notice holds a
    // reference to the local scheduler and must be cleared before that goes away.
    EXPECT_TRUE(test::waitFor([&] { return cargas.load() == 1; }));
    setAvisoCargasPendientes({});
    s.shutdown(1s);
}

// --- The data module's operations -------------------------------------------------

class DataModuleSync : public test::DataModuleTest {
protected:
    void TearDown() override
    {
        // The scheduler is stopped before its jobs are cleared, and the base TearDown comes last
        // because stopSync needs the data module. Clearing the jobs keeps them from reaching the
        // next test.
        dm->stopSync();
        setSyncJobs({});
        test::DataModuleTest::TearDown();
    }
};

TEST_F(DataModuleSync, StartsAtStartUpOnlyWhenConnectedAndASavedSnapshotAsksForAPost)
{
    bool connected = false;
    std::atomic<int> cargas{0};
    setSyncJobs({[&] {
                     ++cargas;
                     return SyncOutcome::Posted;
                 },
                 {},
                 [&] { return connected; }});
    dm->ActivarFlag(); // nothing to ask yet
    // Without a connection no scheduler is even created, which the null pointer below shows; the
    // same call succeeds once the connection check returns true.
    EXPECT_FALSE(dm->IniciarSyncSiConectada());
    EXPECT_EQ(dm->syncScheduler(), nullptr);
    connected = true;
    ASSERT_TRUE(dm->IniciarSyncSiConectada());
    ASSERT_NE(dm->syncScheduler(), nullptr);
    EXPECT_TRUE(dm->syncScheduler()->started());

    const int p = addPatient(QStringLiteral("WEB"), {{QStringLiteral("PacienteWEB"), true}});
    const int l = addLoad(p);
    RecargaSyncSave(*dm, nullptr, QDate::currentDate(), QDate::currentDate(), l); // no notice of its own
    EXPECT_TRUE(test::waitFor([&] { return cargas.load() == 1; })) << "the installed notice is the data module's";

    // Pause and resume through the data module act on the same scheduler.
    dm->StopThread();
    EXPECT_TRUE(dm->syncScheduler()->paused());
    dm->PostRecargasSync();
    EXPECT_FALSE(dm->syncScheduler()->paused());
}

} // namespace
} // namespace qorv

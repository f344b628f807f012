#pragma once
// The background posting of the cloud outbox and of the access log. One
// scheduler thread makes a pass every second; every 1000 passes (or at the
// next pass after a request) it starts a one-shot worker that posts the
// pending loads, and every 5400 passes one that posts the access-log rows.
// The data module does not talk to the cloud itself: the two jobs are
// installed by the program (src/main) from the cloud client.
//
// Unlike a thread per request, at most one load worker and one audit worker
// run at a time: a request made while a load worker posts waits for its end
// (two workers would post the same rows twice). After a failed load post a
// requested post waits 30 passes, then 60, doubling up to the period; a
// post that went through ends the back-off.
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace qorv {

// What one worker run achieved.
enum class SyncOutcome {
    Nothing, // nothing to post, or not connected
    Posted, // the service took what was sent
    Failed, // the post failed: the rows stay pending
};

struct SyncJobs {
    std::function<SyncOutcome()> cargas; // posts the pending loads once
    std::function<SyncOutcome()> auditoria; // posts the waiting access-log rows
    // The cloud is on and the pharmacy connected: the start-up then starts
    // the scheduler, so rows written before a restart do not wait for a
    // reconnection.
    std::function<bool()> conectada;
};

// The jobs every scheduler made from now on runs (the program installs the
// cloud client's; none: the workers do nothing).
void setSyncJobs(SyncJobs jobs);
SyncJobs syncJobs();

// True inside a worker whose program is ending: a job that loops stops.
bool syncStopRequested();

// The counting of passes, without threads or clocks: the scheduler calls
// pass() once a second, tests call it as often as they like.
class SyncTicker {
public:
    static constexpr int FCountToCargas = 1000;
    static constexpr int FCountToAuditoria = 5400;
    static constexpr int kFirstBackoff = 30;

    struct Starts {
        bool cargas = false;
        bool auditoria = false; // when both, the load worker starts first
    };

    // A request to post loads at the next pass.
    void ActivarFlag() { m_flag = true; }
    // One pass. `loadBusy` / `auditBusy`: a worker of that kind is still
    // running, so what is due waits for a later pass.
    Starts pass(bool loadBusy, bool auditBusy);
    // A load worker ended with this outcome.
    void loadFinished(SyncOutcome outcome);

    int counterCargas() const { return m_counterCargas; }
    int counterAuditoria() const { return m_counterAuditoria; }
    bool flag() const { return m_flag; }
    int backoff() const { return m_backoff; } // passes a request waits; 0: none

private:
    int m_counterCargas = 0;
    int m_counterAuditoria = 0;
    bool m_flag = false;
    bool m_dueCargas = false;
    bool m_dueAuditoria = false;
    int m_backoff = 0;
};

class SyncScheduler {
public:
    // `pass`: the length of one pass (tests shorten it).
    explicit SyncScheduler(SyncJobs jobs, std::chrono::milliseconds pass = std::chrono::milliseconds(1000));
    // Ends the scheduler as shutdown() with the exit grace.
    ~SyncScheduler();
    SyncScheduler(const SyncScheduler&) = delete;
    SyncScheduler& operator=(const SyncScheduler&) = delete;

    // Seconds a running worker gets when the program ends before it is
    // aborted (its request cancelled; what it had not stored stays pending).
    static constexpr std::chrono::milliseconds kExitGrace{3000};

    // Starts the passes, or resumes them where a pause left the counters.
    void PostRecargasSync();
    // Pauses between passes; the counters keep their values.
    void StopThread();
    // Asks for a load post at the next pass.
    void ActivarFlag();
    // Starts an audit worker now, unless one is running.
    void PostAuditoria();

    // Stops the passes; a running worker gets `grace`, then is asked to stop
    // and waited for a bounded time. Nothing runs afterwards.
    void shutdown(std::chrono::milliseconds grace);

    bool started() const;
    bool paused() const;
    // For tests and the log: passes made, workers started and running.
    long passes() const;
    int loadRuns() const { return m_loadRuns.load(); }
    int auditRuns() const { return m_auditRuns.load(); }
    bool loadBusy() const { return m_loadBusy.load(); }
    bool auditBusy() const { return m_auditBusy.load(); }
    SyncTicker ticker() const;

private:
    void loop();
    void startLoadWorker(); // with m_mutex held
    void startAuditWorker(); // with m_mutex held
    bool finishWorker(std::unique_ptr<QThread>& worker, const std::atomic<bool>& busy, std::chrono::milliseconds grace,
                      const char* what);

    SyncJobs m_jobs;
    std::chrono::milliseconds m_pass;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    SyncTicker m_ticker;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QThread> m_loadWorker;
    std::unique_ptr<QThread> m_auditWorker;
    bool m_paused = false;
    bool m_stopping = false;
    long m_passes = 0;
    std::atomic<bool> m_loadBusy{false};
    std::atomic<bool> m_auditBusy{false};
    std::atomic<int> m_loadRuns{0};
    std::atomic<int> m_auditRuns{0};
};

} // namespace qorv

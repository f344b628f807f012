#include "data/SyncScheduler.h"

#include "base/Log.h"
#include "base/db/Database.h"

#include <QThread>

#include <algorithm>

namespace qorv {

namespace {

std::mutex& jobsMutex()
{
    static std::mutex m;
    return m;
}

SyncJobs& installedJobs()
{
    static SyncJobs jobs;
    return jobs;
}

// How long an asked-to-stop worker is waited for: its request ends within a
// tenth of a second, a database write within the busy time-out.
constexpr std::chrono::milliseconds kAbortWait{15000};

} // namespace

void setSyncJobs(SyncJobs jobs)
{
    std::lock_guard lock(jobsMutex());
    installedJobs() = std::move(jobs);
}

SyncJobs syncJobs()
{
    std::lock_guard lock(jobsMutex());
    return installedJobs();
}

bool syncStopRequested()
{
    QThread* t = QThread::currentThread();
    return t && t->isInterruptionRequested();
}

// --- SyncTicker ---------------------------------------------------------------

SyncTicker::Starts SyncTicker::pass(bool loadBusy, bool auditBusy)
{
    Starts s;
    ++m_counterAuditoria;
    ++m_counterCargas;
    if (m_counterCargas >= FCountToCargas)
        m_dueCargas = true;
    // After a failure a request waits out the back-off; the period does not.
    const bool requested = m_flag && m_counterCargas >= m_backoff;
    if ((m_dueCargas || requested) && !loadBusy) {
        s.cargas = true;
        m_counterCargas = 0;
        m_flag = false;
        m_dueCargas = false;
    }
    if (m_counterAuditoria >= FCountToAuditoria)
        m_dueAuditoria = true;
    if (m_dueAuditoria && !auditBusy) {
        s.auditoria = true;
        m_counterAuditoria = 0;
        m_dueAuditoria = false;
    }
    return s;
}

void SyncTicker::loadFinished(SyncOutcome outcome)
{
    if (outcome == SyncOutcome::Failed)
        m_backoff = std::min(m_backoff == 0 ? kFirstBackoff : m_backoff * 2, FCountToCargas);
    else if (outcome == SyncOutcome::Posted)
        m_backoff = 0;
}

// --- SyncScheduler ------------------------------------------------------------

SyncScheduler::SyncScheduler(SyncJobs jobs, std::chrono::milliseconds pass)
    : m_jobs(std::move(jobs))
    , m_pass(pass)
{
}

SyncScheduler::~SyncScheduler()
{
    shutdown(kExitGrace);
}

void SyncScheduler::PostRecargasSync()
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    if (!m_thread) {
        // A request made before the first start leaves nothing behind.
        m_ticker = SyncTicker();
        m_paused = false;
        m_thread.reset(QThread::create([this] { loop(); }));
        m_thread->setObjectName(QStringLiteral("qorv-sync"));
        m_thread->start();
        LogWrite(QStringLiteral(": NUBE: posting in the background started"));
        return;
    }
    if (m_paused) {
        m_paused = false;
        m_wake.notify_all();
        LogWrite(QStringLiteral(": NUBE: posting in the background resumed"));
    }
}

void SyncScheduler::StopThread()
{
    std::lock_guard lock(m_mutex);
    if (m_thread && !m_paused) {
        m_paused = true;
        LogWrite(QStringLiteral(": NUBE: posting in the background paused"));
    }
}

void SyncScheduler::ActivarFlag()
{
    std::lock_guard lock(m_mutex);
    if (m_thread)
        m_ticker.ActivarFlag();
}

void SyncScheduler::PostAuditoria()
{
    std::lock_guard lock(m_mutex);
    if (!m_stopping && !m_auditBusy.load())
        startAuditWorker();
}

bool SyncScheduler::started() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_thread);
}

bool SyncScheduler::paused() const
{
    std::lock_guard lock(m_mutex);
    return m_paused;
}

long SyncScheduler::passes() const
{
    std::lock_guard lock(m_mutex);
    return m_passes;
}

SyncTicker SyncScheduler::ticker() const
{
    std::lock_guard lock(m_mutex);
    return m_ticker;
}

void SyncScheduler::loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // One pass every m_pass; a pause holds the loop between passes.
        m_wake.wait_for(lock, m_pass, [this] { return m_stopping; });
        while (m_paused && !m_stopping)
            m_wake.wait(lock);
        if (m_stopping)
            break;
        ++m_passes;
        const SyncTicker::Starts s = m_ticker.pass(m_loadBusy.load(), m_auditBusy.load());
        if (s.cargas)
            startLoadWorker();
        if (s.auditoria)
            startAuditWorker();
    }
}

void SyncScheduler::startLoadWorker()
{
    if (m_loadWorker) {
        m_loadWorker->wait(); // ended already: it cleared m_loadBusy last
        m_loadWorker.reset();
    }
    m_loadBusy = true;
    ++m_loadRuns;
    auto job = m_jobs.cargas;
    m_loadWorker.reset(QThread::create([this, job] {
        SyncOutcome outcome = SyncOutcome::Nothing;
        try {
            if (job)
                outcome = job();
        } catch (const std::exception& e) {
            outcome = SyncOutcome::Failed;
            LogWrite(QStringLiteral(": NUBE: ERROR: loads: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            outcome = SyncOutcome::Failed;
        }
        closeThreadDatabases();
        std::lock_guard lock(m_mutex);
        m_ticker.loadFinished(outcome);
        m_loadBusy = false;
        m_wake.notify_all();
    }));
    m_loadWorker->setObjectName(QStringLiteral("qorv-sync-loads"));
    m_loadWorker->start();
}

void SyncScheduler::startAuditWorker()
{
    if (m_auditWorker) {
        m_auditWorker->wait();
        m_auditWorker.reset();
    }
    m_auditBusy = true;
    ++m_auditRuns;
    auto job = m_jobs.auditoria;
    m_auditWorker.reset(QThread::create([this, job] {
        try {
            if (job)
                job();
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral(": NUBE: ERROR: access log: ") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
        closeThreadDatabases();
        std::lock_guard lock(m_mutex);
        m_auditBusy = false;
        m_wake.notify_all();
    }));
    m_auditWorker->setObjectName(QStringLiteral("qorv-sync-audit"));
    m_auditWorker->start();
}

bool SyncScheduler::finishWorker(std::unique_ptr<QThread>& worker, const std::atomic<bool>& busy,
                                 std::chrono::milliseconds grace, const char* what)
{
    if (!worker)
        return true;
    // The worker says it has ended (its flag cleared last, under the lock)
    // through the scheduler's own condition, timed on the steady clock; the
    // thread's own bounded wait is not used, as it gave up at once where
    // the clock was set apart (a worker in its grace was aborted).
    const auto ended = [this, &busy](std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, limit, [&busy] { return !busy.load(); });
    };
    if (!ended(grace)) {
        LogWrite(QStringLiteral(": NUBE: %1 worker still posting at exit: aborted").arg(QLatin1String(what)));
        worker->requestInterruption();
        if (!ended(kAbortWait)) {
            // Destroying a running thread would end the program: leave it.
            LogWrite(QStringLiteral(": NUBE: ERROR: %1 worker did not stop").arg(QLatin1String(what)));
            (void)worker.release();
            return false;
        }
    }
    // Past its last statement: the thread ends at once.
    worker->wait();
    worker.reset();
    return true;
}

void SyncScheduler::shutdown(std::chrono::milliseconds grace)
{
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QThread> load;
    std::unique_ptr<QThread> audit;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        thread = std::move(m_thread);
    }
    // The loop starts no worker once it sees m_stopping.
    if (thread)
        thread->wait();
    {
        std::lock_guard lock(m_mutex);
        load = std::move(m_loadWorker);
        audit = std::move(m_auditWorker);
    }
    const auto start = std::chrono::steady_clock::now();
    finishWorker(load, m_loadBusy, grace, "load");
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    finishWorker(audit, m_auditBusy, std::max(std::chrono::milliseconds(0), grace - used), "access-log");
}

} // namespace qorv

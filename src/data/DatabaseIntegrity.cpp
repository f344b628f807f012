/*
 * Runs the page check of a list of database files on one low-priority worker thread and reports
 * the outcome on the object's own thread. The worker fills one result slot per file, and the
 * handler of the thread's finished signal reads them afterwards, so the two never use the slots at
 * once.
 */
#include "data/DatabaseIntegrity.h"

#include "base/Log.h"
#include "base/db/Database.h"

#include <QThread>

namespace qorv {

BackgroundIntegrityCheck::BackgroundIntegrityCheck(
    std::vector<IntegrityCheckFile> files, std::function<void(const IntegrityCheckFile&, const QString&)> onDamaged)
    : m_files(std::move(files))
    , m_onDamaged(std::move(onDamaged))
    , m_results(m_files.size())
{
}

// The worker writes into this object, so it must have ended before the members go.
BackgroundIntegrityCheck::~BackgroundIntegrityCheck()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool BackgroundIntegrityCheck::running() const
{
    return m_thread && !m_done;
}

// Works once per object, as m_thread is never cleared.
void BackgroundIntegrityCheck::start()
{
    if (m_thread)
        return;
    std::vector<QString> paths;
    for (const IntegrityCheckFile& f : m_files)
        paths.push_back(f.path);
    m_thread = QThread::create([this, paths] {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const OpenOutcome r = checkDatabaseIntegrity(paths[i]);
            // Only damage counts: a file the check cannot open read-only
            // (another program holding it) is left for the next start.
            if (r.failure == OpenFailure::Corrupt)
                m_results[i] = r.detail.isEmpty() ? QStringLiteral("damaged") : r.detail;
            else if (!r.ok())
                LogWrite(QStringLiteral(": BOOT: comprobacion no realizada: ") + paths[i] + u' ' + r.detail);
        }
    });
    // Passing this as context makes the handler run in the object's thread. Only the first damaged
    // file is reported.
    connect(m_thread, &QThread::finished, this, [this] {
        m_done = true;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            if (m_results[i].isEmpty())
                continue;
            LogWrite(QStringLiteral(": ERROR: %1: %2").arg(m_files[i].path, m_results[i]));
            if (m_onDamaged)
                m_onDamaged(m_files[i], m_results[i]);
            return;
        }
        LogWrite(QStringLiteral(": BOOT: Bases de datos comprobadas"));
    });
    m_thread->start(QThread::LowPriority);
}

} // namespace qorv

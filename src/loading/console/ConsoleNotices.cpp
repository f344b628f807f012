/*
 * Queues notices for the operator and shows them one at a time. The front of m_notices is the one
 * on show while m_noticeShown is set, and each entry keeps a FileHold until it is answered.
 * answer() deals with the mark file behind the notice, releases the hold and starts the next one.
 * With no showNotice callback, queue() reports through showError and answers Later itself.
 */
#include "loading/console/ConsoleNotices.h"

#include "base/Log.h"
#include "loading/shared/LoadFileAside.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace qorv {

ConsoleNotices::ConsoleNotices(QObject* context, const std::function<void(const ConsoleNotice&)>& showNotice,
                               const std::function<void(const QString&)>& showError)
    : m_context(context)
    , m_showNotice(showNotice)
    , m_showError(showError)
{
}

// A key stays told until forgetTold() drops it, so a condition met on every tick is reported once.
// The id 0 is a placeholder that queue() replaces.
void ConsoleNotices::tellOnce(const QString& key, const QString& text)
{
    if (m_toldOnce.contains(key))
        return;
    m_toldOnce.insert(key);
    // From a service tick too: queued, never a dialog that stops the service.
    queue(ConsoleNotice{0, text, false, QString()}, FileHold());
}

void ConsoleNotices::forgetTold(const QString& key)
{
    m_toldOnce.remove(key);
}

quint64 ConsoleNotices::queue(ConsoleNotice notice, FileHold hold)
{
    notice.id = ++m_lastNotice;
    LogWrite(QStringLiteral(": LOAD FILE: told: ") + notice.text);
    if (!m_showNotice) {
        // Nobody to answer later: said now, and seen.
        if (m_showError)
            m_showError(notice.text);
        if (notice.markPath.isEmpty())
            return notice.id;
        // answer() accepts only the front notice while one is shown, so the entry is queued and
        // flagged first. m_autoSeen tells it that no person replied, which keeps the later
        // reminder from being armed.
        m_notices.append(QueuedNotice{notice, std::make_shared<FileHold>(std::move(hold))});
        m_noticeShown = true;
        m_autoSeen = true;
        answer(notice.id, NoticeAnswer::Later);
        m_autoSeen = false;
        return notice.id;
    }
    // Behind a shared pointer the hold can be released even through a const entry, as answer()
    // does.
    m_notices.append(QueuedNotice{notice, std::make_shared<FileHold>(std::move(hold))});
    showNext();
    return notice.id;
}

void ConsoleNotices::showNext()
{
    if (m_noticeShown || m_notices.isEmpty() || !m_showNotice)
        return;
    m_noticeShown = true;
    // Shown from the event loop: the scan that found it goes on meanwhile.
    const ConsoleNotice notice = m_notices.first().notice;
    QTimer::singleShot(0, m_context, [this, notice] {
        // The notice may have been withdrawn or answered before the event loop got here, so its id
        // must still be at the front.
        if (!m_notices.isEmpty() && m_notices.first().notice.id == notice.id && m_showNotice)
            m_showNotice(notice);
    });
}

void ConsoleNotices::withdraw(quint64 id)
{
    for (qsizetype i = 0; i < m_notices.size(); ++i) {
        if (m_notices.at(i).notice.id != id)
            continue;
        // The callback is only for a notice on show; one still waiting further back leaves
        // silently.
        const bool shown = i == 0 && m_noticeShown;
        m_notices.removeAt(i);
        if (shown) {
            m_noticeShown = false;
            if (withdrawn)
                withdrawn(id);
        }
        return;
    }
}

void ConsoleNotices::withdrawFor(const QString& markPath)
{
    for (const QueuedNotice& q : std::as_const(m_notices)) {
        if (q.notice.markPath == markPath) {
            withdraw(q.notice.id);
            // Needed because withdraw() has just removed an element from the list being walked.
            break;
        }
    }
}

bool ConsoleNotices::queuedFor(const QString& markPath) const
{
    return std::any_of(m_notices.begin(), m_notices.end(),
                       [&](const QueuedNotice& q) { return q.notice.markPath == markPath; });
}

// The flag is set when showing is scheduled, so this can name a notice whose callback has not run
// yet.
std::optional<ConsoleNotice> ConsoleNotices::shown() const
{
    if (!m_noticeShown || m_notices.isEmpty())
        return std::nullopt;
    return m_notices.first().notice;
}

void ConsoleNotices::answer(quint64 id, NoticeAnswer answer)
{
    // A repeated or late answer carries an id that is no longer in front and is ignored.
    if (!m_noticeShown || m_notices.isEmpty() || m_notices.first().notice.id != id)
        return;
    const QueuedNotice q = m_notices.takeFirst();
    // Cleared before settling, so a notice queued from within settle() can start at once.
    m_noticeShown = false;
    const ConsoleNotice& n = q.notice;
    if (!n.markPath.isEmpty()) {
        if (LoadFileAside::isBlisterMark(QFileInfo(n.markPath).fileName())) {
            const std::optional<LoadFileAside::Doubt> d = LoadFileAside::readDoubt(n.markPath);
            if (d && !n.doubt) {
                // Its file is gone: told, and nothing is left to settle.
                LoadFileAside::remove(n.markPath);
            } else if (d && answer == NoticeAnswer::Later) {
                LoadFileAside::toldDoubt(*d, !m_autoSeen);
                if (!m_autoSeen) {
                    m_laterWaiting = true;
                    m_busySinceLater = false;
                }
            } else if (d) {
                // Settled under its own hold: this one lets go first.
                q.hold->release();
                // Filled passes true, any answer other than Later passes false. A missing or
                // failing settle() is only logged.
                if (!settle || !settle(n.markPath, answer == NoticeAnswer::Filled))
                    LogWrite(QStringLiteral(": LOAD FILE: the doubtful blister of %1 stays doubtful").arg(d->patient));
            }
        } else if (const std::optional<LoadFileAside::Mark> m = LoadFileAside::findAt(n.markPath)) {
            LoadFileAside::told(*m);
        }
    }
    // Also reached after the release made before settle(), so release() has to bear a second call.
    q.hold->release();
    showNext();
}

// True once for each Later that was followed by busy time; reading it clears both flags.
bool ConsoleNotices::laterDueAgain()
{
    if (!(m_laterWaiting && m_busySinceLater))
        return false;
    m_laterWaiting = m_busySinceLater = false;
    return true;
}

} // namespace qorv

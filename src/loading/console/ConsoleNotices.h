#pragma once
// What the load-file console tells the operator without stopping its
// service (a doubtful blister, a file kept back, a label not printed, a
// link lost): queued, shown one at a time from the event loop, answered
// whenever. A notice of a mark in the load folder holds that mark while it
// waits, so that no other console shows it meanwhile; its answer is noted
// in the mark. What keeps a file back and is said by this console alone is
// said once under a key, however many ticks find it.
#include "base/FileHold.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace qorv {

// What the console tells the operator without stopping the service: shown
// one at a time, answered whenever.
struct ConsoleNotice {
    quint64 id = 0;
    QString text;
    // A doubtful blister: the answer may settle it.
    bool doubt = false;
    QString markPath;
};

enum class NoticeAnswer {
    Later, // seen; a doubtful blister stays doubtful
    Filled, // the machine filled it
    NotFilled, // it did not
};

class ConsoleNotices {
public:
    // `context` shows each notice from its event loop. `showNotice` and
    // `showError` are the console's hooks, read at each use: unset
    // `showNotice`, nobody can answer later, and a notice is said through
    // `showError` and counts as seen.
    ConsoleNotices(QObject* context, const std::function<void(const ConsoleNotice&)>& showNotice,
                   const std::function<void(const QString&)>& showError);

    // An answer "filled" or "not filled" to a doubtful blister's notice
    // settles it (false: it stays doubtful), once the notice let its mark go.
    std::function<bool(const QString& markPath, bool filled)> settle;
    // The notice shown is no longer waiting for an answer: its window goes.
    std::function<void(quint64 id)> withdrawn;

    // Queues `notice` (its mark held by `hold`) and gives its id.
    quint64 queue(ConsoleNotice notice, FileHold hold);
    // `text` queued under `key` once, however often it is said, until the
    // key is forgotten (the fault has gone).
    void tellOnce(const QString& key, const QString& text);
    void forgetTold(const QString& key);
    // Shows the first notice waiting, unless one is shown.
    void showNext();
    // Takes a queued notice away, closing it where it is shown.
    void withdraw(quint64 id);
    // The same, for the notice of the mark at `markPath`.
    void withdrawFor(const QString& markPath);
    // A notice of the mark at `markPath` waits (holding the mark).
    bool queuedFor(const QString& markPath) const;
    // The notice shown now, if any; the operator's answer to it.
    std::optional<ConsoleNotice> shown() const;
    void answer(quint64 id, NoticeAnswer answer);

    // A doubtful blister was left for later: shown again once the service,
    // having filled something since, has nothing to fill. The service took
    // a file to fill...
    void serviceBusy() { m_busySinceLater = m_laterWaiting; }
    // ...and has nothing to fill now: true, once, when what was left for
    // later is to be shown again.
    bool laterDueAgain();

private:
    QObject* m_context;
    const std::function<void(const ConsoleNotice&)>& m_showNotice;
    const std::function<void(const QString&)>& m_showError;
    // What waits to be shown to the operator, the first shown now; each
    // holds its mark so that no other console shows it meanwhile.
    struct QueuedNotice {
        ConsoleNotice notice;
        std::shared_ptr<FileHold> hold;
    };
    QList<QueuedNotice> m_notices;
    bool m_noticeShown = false;
    quint64 m_lastNotice = 0;
    bool m_autoSeen = false; // nobody can answer: a notice counts as seen
    bool m_laterWaiting = false;
    bool m_busySinceLater = false;
    QSet<QString> m_toldOnce;
};

} // namespace qorv

#pragma once
// The gate beside a database file that a restore closes while it replaces
// the file. Every program passes it, on its way in, while it leaves its
// in-use mark, so that between the restore's last check and its rename no
// program opens the old file: a program either left its mark before the
// gate closed (and the restore, which looks for marks only once the gate is
// closed, is refused naming it) or waits at the gate and opens the restored
// file. The gate is a lock on a small hidden file (".<file>.gate"), which
// ends with the process that holds it, even when it dies.
#include <QString>

#include <functional>

namespace qorv {

class DatabaseGate {
public:
    DatabaseGate() = default;
    ~DatabaseGate();
    DatabaseGate(DatabaseGate&& other) noexcept;
    DatabaseGate& operator=(DatabaseGate&& other) noexcept;
    DatabaseGate(const DatabaseGate&) = delete;
    DatabaseGate& operator=(const DatabaseGate&) = delete;

    // The restore's side: the gate of `databasePath` closed for every
    // other program, waiting at most `waitMs` for those passing it now.
    // Not held (with `error` saying why) when it cannot be closed;
    // `heldByOther` then tells a program passing it from a gate that is
    // not a plain file or cannot be made (the error names it).
    static DatabaseGate close(const QString& databasePath, int waitMs, QString* error = nullptr,
                              bool* heldByOther = nullptr);
    // A program's way in: held (shared with others coming in) once no
    // restore holds the gate, waiting at most `waitMs` for one to end;
    // `betweenTries` runs before each pause of that wait with the time
    // waited so far.
    static DatabaseGate pass(const QString& databasePath, int waitMs, QString* error = nullptr,
                             const std::function<void(int elapsedMs)>& betweenTries = {});
    // True while another program holds the gate closed (a restore is
    // replacing the file). Takes nothing.
    static bool closedByOther(const QString& databasePath);

    bool held() const { return m_fd >= 0; }
    void release();

private:
    static DatabaseGate take(const QString& databasePath, bool exclusive, int waitMs, QString* error,
                             bool* heldByOther = nullptr, const std::function<void(int elapsedMs)>& betweenTries = {});
    int m_fd = -1;
};

// Who shows a program's wait at a gate a restore holds closed: the user is
// told a restore is under way, never left before a blank screen. Called on
// the thread that waits: waitBegins once the gate is found closed, then
// stillWaiting between tries (about every 20 ms, from the first; the place
// to show the time waited and keep the screen painted), and waitEnds when the gate opens or
// the limit is reached.
class GateWaitView {
public:
    virtual ~GateWaitView() = default;
    virtual void waitBegins(int limitMs) = 0;
    virtual void stillWaiting(int elapsedMs) = 0;
    virtual void waitEnds() = 0;
};
// The program's view of such waits (null: none, the wait is only logged).
void setGateWaitView(GateWaitView* view);

// How long a program waits at the gate for a restore to end before it
// gives up: 60 s unless set otherwise.
int gateWaitLimit();
void setGateWaitLimit(int ms);

// What the user is told when a restore kept the gate closed past the limit:
// that a restore is under way (the file is sound), in the user's language.
QString restoreUnderWayText();

// What a program does before it opens the main database `path`: passes the
// gate and leaves its in-use mark (markDatabaseUse) while holding it. False,
// with `why` (restoreUnderWayText()), when a restore kept the gate closed
// for all of `waitMs` (gateWaitLimit() when negative): the file is then not
// to be opened. The wait is shown through the GateWaitView.
bool enterDatabase(const QString& path, QString* why, int waitMs = -1);

} // namespace qorv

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
    // restore holds the gate, waiting at most `waitMs` for one to end.
    static DatabaseGate pass(const QString& databasePath, int waitMs, QString* error = nullptr);
    // True while another program holds the gate closed (a restore is
    // replacing the file). Takes nothing.
    static bool closedByOther(const QString& databasePath);

    bool held() const { return m_fd >= 0; }
    void release();

private:
    static DatabaseGate take(const QString& databasePath, bool exclusive, int waitMs, QString* error,
                             bool* heldByOther = nullptr);
    int m_fd = -1;
};

// What a program does before it opens the main database `path`: passes the
// gate and leaves its in-use mark (markDatabaseUse) while holding it. False,
// with `why`, when a restore kept the gate closed for all of `waitMs`: the
// file is then not to be opened.
bool enterDatabase(const QString& path, QString* why, int waitMs = 60000);

} // namespace qorv

#pragma once
// Restoring a backup copy over the main database, and moving the database
// to a network folder: the widget-free steps of the database dialogs.
#include <QString>
#include <QStringList>

#include <functional>

class QSqlDatabase;

namespace qorv {

// The backup copies in `folder` (files only), newest first: by the time in
// the copy's name (the file's time for a name without one), a later copy
// of the same second first. Hidden files (a copy still being written) and
// SQLite's own companion files (-journal, -wal, -shm) are no copies and are
// not offered.
QStringList listarCopias(const QString& folder);

struct RestoreOutcome {
    bool ok = false;
    QString safetyCopy; // the copy of the database as it was before
    QString message; // what the user is told
    QString detail; // why it failed, for the log
};

// Restores `backupFile` over the open main database `db`:
// 1. no other program (either edition, on this workstation or another)
//    may hold the database: the restore is refused, naming them;
// 2. the backup must be a sound database of this program (it opens, passes
//    SQLite's page check and holds the main database's tables); a copy of
//    it is checked, never the backup itself;
// 3. a safety copy of the current database is taken into the backup folder,
//    named as such (BackupKind::BeforeRestore);
// 4. `closeConnections` closes every connection to the database; the
//    database's gate is closed (no program comes in until the rename), 1 is
//    checked again, and SQLite brings the write-ahead log into the file and
//    ends it, which it does only when no connection anywhere holds it; no
//    log of the old file is left beside it;
// 5. one rename puts the checked copy in the database's place, so a restore
//    stopped at any moment leaves the old database or the new one; the
//    schema version the updater records for the database (BD) becomes the
//    copy's, so that a copy from before an upgrade gets the upgrade again
//    at the next update (the message says so).
// Nothing is replaced when a step before 5 fails.
RestoreOutcome RestaurarCopia(const QSqlDatabase& db, const QString& backupFile,
                              const std::function<void()>& closeConnections);

// The points a restore passes, in order; a test may stop the program at
// each to see what the next start finds.
enum class RestoreStep { Checked, SafetyCopyTaken, ConnectionsClosed, LogEnded, Replaced };
void setRestoreStepHook(std::function<void(RestoreStep)> hook);

// The network location of a new installation in `folder`.
struct NetworkTarget {
    QString folder;
    QString database; // folder/data.dat
    QString history; // folder/dataH.dat
    bool databaseExists = false;
};
NetworkTarget destinoRed(const QString& folder);

// Copies what a new network installation needs into `target` from the
// `source` folder: the databases and Qorv.ini when they are missing (the
// databases through SQLite, with what their write-ahead logs hold, each
// copy checked to open as this program's database before it takes its
// name), and
// the `files` and `Blister_Captures` folders. The folders are merged
// (nothing already in the target is deleted or overwritten): a target that
// already holds a database keeps its patients' files. False with `error`
// when the folder cannot be written or a database cannot be copied (no
// half copy is left).
bool PrepararInstalacionRed(const QString& source, const NetworkTarget& target, QString* error);

} // namespace qorv

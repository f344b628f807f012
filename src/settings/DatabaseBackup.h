#pragma once
// Backup copies of the main database into the subfolder "backup" beside it.
// The copy is taken from the open database itself (SQLite's VACUUM INTO),
// so it is consistent even while the journal holds pages not yet written
// back, and it is checked: the copy must open and hold every table of the
// original before the backup counts as done.
#include <QString>

class QSqlDatabase;

namespace qorv {

// The three occasions of a backup; they differ in the copy's name and in
// whether the user is told.
enum class BackupKind {
    Scheduled = 1, // backup\Data_yyyy_mm_dd_hh_nn_ss_backup.dat, log only
    User = 2, // backup\Data_yyyymmdd_hhmmss.dat, shown to the user
    BeforeUpgrade = 3, // backup\Data_ActBD_yyyymmdd_hhmmss.dat, log only
    // The database as it was before a restore replaced it:
    // backup\Data_AntesDeRestaurar_yyyymmdd_hhmmss.dat; the restore names it.
    BeforeRestore = 4
};

struct BackupResult {
    bool ok = false;
    QString target; // the copy's path
    QString message; // "BACKUP REALIZADA CORRECTAMENTE" or "BACKUP NO SE HA PODIDO REALIZAR" (translated)
    // Whether the caller shows `message` to the user (kind 2).
    bool showToUser = false;
};

// The folder the backups of `db` go to: "backup" beside its file, or beside
// the executable when the file's path is relative.
QString carpetaBackup(const QSqlDatabase& db);
// The same for the database file `databasePath`.
QString carpetaBackupDe(const QString& databasePath);

// Removes from the backup `folder` the half-written copies of backups that
// were stopped dead (killed, a power cut); those still being written by a
// live program, here or on another workstation, stay. Gives how many.
int clearDeadBackupParts(const QString& folder);

// Copies the open database `db` (the main database unless `namePrefix`
// names another: "DataH" for the history database gives
// backup\DataH_ActBD_yyyymmdd_hhmmss.dat). Writes ": BACKUP: <message>
// (<kind>)" to the log. `ok` is false when the copy failed or does not
// check out. A copy never replaces another: when its name is taken (a copy
// of the same second) it is given the next free one ("_2" ...).
BackupResult CopiaSeguridadBD(const QSqlDatabase& db, BackupKind kind,
                              const QString& namePrefix = QStringLiteral("Data"));

} // namespace qorv

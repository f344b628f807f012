#pragma once
// Which programs hold a database file. The full edition and the console
// edition may run on one program folder, and workstations may share a
// database over the network: each program that opens the main database
// leaves a mark beside it (".<file>.<workstation>.<process>.inuse", naming
// the program), held while it runs. A mark that nobody holds was left by a
// program that ended without removing it, and is removed by whoever finds it.
#include <QList>
#include <QString>

namespace qorv {

struct DatabaseUser {
    QString program; // the executable's name, e.g. Qorv_Dosarion
    QString host; // the workstation it runs on
    qint64 pid = 0;
    // "Qorv_Dosarion (PC-FARMACIA)"
    QString describe() const;
};

// Leaves this program's mark beside the database file `path`, kept until
// the program ends or `forgetDatabaseUse` is called. Once per path. False
// when the mark cannot be written (a folder that cannot be written): the
// program works on, but others cannot see it holds the file.
bool markDatabaseUse(const QString& path);
void forgetDatabaseUse(const QString& path);
// True while this program's mark beside `path` is kept: one who leaves it
// only for a while (the updater's run) knows whether to remove it after.
bool holdsDatabaseUse(const QString& path);

// The other programs, on this workstation or others, whose marks beside
// `path` are held. Marks nobody holds are removed.
QList<DatabaseUser> otherDatabaseUsers(const QString& path);

// This program's name among the marks ("<workstation>.<process>"): what a
// record of work it has in hand names it by, so that others can tell
// whether it still runs.
QString databaseUseName();
// Whether the program named `name` (databaseUseName) still holds its mark
// beside `path`. This program always does; a name that is no mark's (its
// program ended, or never left one) does not.
bool databaseUseHeldBy(const QString& path, const QString& name);

} // namespace qorv

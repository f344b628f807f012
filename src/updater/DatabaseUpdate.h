#pragma once
// The schema upgrade of a BD package: the history database (when the
// package has a part for it) and the main database are brought to the
// package's schema. Both files are backed up first (the history one even
// when the package leaves it alone). Each database to upgrade is held in
// one exclusive transaction, dumped, compared with the package and changed
// by the resulting commands, and records the version reached in its own
// file (SQLite's user_version) in that same transaction. Nothing is
// committed unless every database was upgraded; then the main database
// commits first. A database that records the version already is left as
// it is, so a run stopped between the two commits finishes the other one
// at the next run without running anything twice. Only when both hold the
// version is the package deleted and BD recorded. A missing main database
// is created and built from the package.
//
// Files beside the updater: temp/DBschema.txt (the schema text of the
// database dumped last), temp/Comandos.txt (its command list) and
// temp/log.txt (every statement run and every error, growing from run to
// run).
#include <QString>

namespace qorv {

class TDMU;

struct DatabaseUpdateOptions {
    // How long to wait for a database another program is writing.
    int busyTimeoutMs = 5000;
};

// Upgrades the databases to `version` of the package. True when done (and
// at once in host mode 2, which keeps no databases to upgrade). False with
// `message` (naming the statement and the error, or the step that failed)
// when nothing was changed: the package stays and nothing is recorded. The
// data module, when given, is closed meanwhile and opened again after.
bool ApplyDatabaseUpdate(int version, const QString& package, const QString& iniPath, TDMU* dmu = nullptr,
                         QString* message = nullptr, const DatabaseUpdateOptions& options = {});

// The schema text file of a dump: lines of other versions (and the `S`
// lines) already in `file` are kept, those of `version` replaced by `text`.
bool GenSchema(const QString& file, int version, const QString& text);

} // namespace qorv

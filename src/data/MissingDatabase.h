#pragma once
// What the full edition asks when a database it was told to use is not
// there: a BDfile or link file that names a network share not mounted at
// start, a folder moved away. Working on a new empty database instead would
// look like a pharmacy without patients; so the user decides. The start-up
// supplies the dialog; tests supply a fake.
#include <QString>
#include <QStringList>

namespace qorv {

enum class MissingDatabaseChoice {
    Create, // create new empty databases where the files are missing
    ChooseOther, // name another main database file
    End, // end the program
};

class MissingDatabasePrompter {
public:
    virtual ~MissingDatabasePrompter() = default;
    // `missingFiles`: the full paths of the database files that are not there.
    virtual MissingDatabaseChoice askMissingDatabase(const QStringList& missingFiles) = 0;
    // Another main database file (data.dat) to use; empty when the user chose
    // none. `startFolder` is where the missing file was looked for.
    virtual QString chooseDatabaseFile(const QString& startFolder) = 0;
};

// The text that names the missing files, for the dialog and for the log.
QString missingDatabaseText(const QStringList& missingFiles);

} // namespace qorv

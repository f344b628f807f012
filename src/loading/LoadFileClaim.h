#pragma once
// Load files taken by one console at a time. Both editions, and consoles on
// other workstations, may serve one load folder: before a console works on a
// file it moves it, in one rename, into a hidden folder of its own beside it
// (".qorv-claim.<workstation>.<process>"), so that the file is loaded once.
// The console holds that folder (a lock the system ends with the process)
// from before the first file goes in; a folder whose console has died is
// found unheld by any console and its files given back to the load folder
// under their own names.
#include "base/FileHold.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qorv {

class LoadFileClaims {
public:
    explicit LoadFileClaims(const QString& loadFolder);
    ~LoadFileClaims(); // gives every file back

    LoadFileClaims(const LoadFileClaims&) = delete;
    LoadFileClaims& operator=(const LoadFileClaims&) = delete;

    QString loadFolder() const { return m_loadFolder; }

    // Moves the load file `name` of the load folder into this console's
    // claim folder: its path there, or nothing when another console took it
    // first or it is gone (`error` then empty), or when the folder does not
    // let it be taken (`error` says why: it cannot be written, the claim
    // folder cannot be made or is not a real folder of this user).
    std::optional<QString> take(const QString& name, QString* error = nullptr);
    // The claimed file's path, when `name` is claimed by this console.
    std::optional<QString> claimedPath(const QString& name) const;
    // Puts the claimed file back into the load folder under its own name
    // (when it is still there: a loaded file may have been deleted).
    void giveBack(const QString& name);
    void giveBackAll();

    // Gives back the files of every claim folder in `loadFolder` whose
    // console has ended; the names given back.
    static QStringList takeBackAbandoned(const QString& loadFolder);

private:
    bool ready(QString* error);

    QString m_loadFolder;
    QString m_claimFolder;
    FileHold m_hold;
    QStringList m_claimed;
};

} // namespace qorv

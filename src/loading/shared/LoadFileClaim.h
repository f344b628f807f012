#pragma once
// Load files taken by one console at a time. Both editions, and consoles on
// other workstations, may serve one load folder: before a console works on a
// file it moves it, in one rename, into a hidden folder of its own beside it
// (".qorv-claim.<workstation>.<process>.<random>"), so that the file is loaded once.
// The console holds that folder (a lock the system ends with the process)
// from before the first file goes in; a folder whose console has died is
// found unheld by any console and its files given back to the load folder
// under their own names.
#include "base/FileHold.h"
#include "base/SharedFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorv {

class LoadFileClaims {
public:
    // Settles the results journal (ResultsJournal) a console left beside a
    // claimed file into the file, before the file goes back to the load
    // folder; false when it cannot, and the file then stays where it is.
    using Settle = std::function<bool(const QString& loadFile)>;

    explicit LoadFileClaims(const QString& loadFolder, Settle settle = {});
    ~LoadFileClaims(); // gives every file back

    LoadFileClaims(const LoadFileClaims&) = delete;
    LoadFileClaims& operator=(const LoadFileClaims&) = delete;

    QString loadFolder() const { return m_loadFolder; }
    // The name of this program's claim folder in any load folder.
    static QString claimFolderName();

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
    // Every file taken but those `keep` names.
    void giveBackAll(const QStringList& keep = {});
    // Leaves the claimed file `name` where it is, no longer this console's:
    // when this console ends, whoever takes back its claim folder finds it
    // there with its journal.
    void leave(const QString& name);

    // Gives back the files of every claim folder in `loadFolder` whose
    // console has ended, each settled first; the names given back. A file
    // with a journal is never given back unsettled. With a `sweep`, the
    // temporary files a stop left in the load folder that it has seen
    // unchanged and unheld for `temporaryLeftMs` go too.
    //
    // A claim folder of another user's whose console has ended is none of
    // this console's to move: its files stay hidden there. Each is put in
    // `foreign`, when given (the load file, the folder and its owner); a
    // folder this console cannot read is put there once, without a name. A
    // file of this user's that cannot go back is put there too, with why.
    struct Foreign {
        QString name; // the load file; empty: the folder cannot be read
        QString folder; // the claim folder
        QString owner; // its user
        // Not empty: a file of this console's user that cannot go back to
        // the load folder, and why (the system's words).
        QString why;
    };
    static QStringList takeBackAbandoned(const QString& loadFolder, const Settle& settle = {},
                                         SharedTemporarySweep* sweep = nullptr, qint64 temporaryLeftMs = 0,
                                         QList<Foreign>* foreign = nullptr);
    // The folder a file goes back to: the load folder of the claim folder
    // it lies in, else its own folder.
    static QString homeFolderOf(const QString& filePath);

private:
    bool ready(QString* error);

    QString m_loadFolder;
    Settle m_settle;
    QString m_claimFolder;
    FileHold m_hold;
    QStringList m_claimed;
};

} // namespace qorv

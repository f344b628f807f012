#pragma once
// A load file set aside for every console of its load folder, whatever
// workstation it runs on: a mark beside it in the load folder
// ("<file>.aside") holds the hash of the file's bytes (the mark holds while
// the file is as it was, as the console's own memory of files does) and
// what the operator is to be told. A file in a console's claim folder is
// marked in the load folder it goes back to.
//
// Until an operator has been shown it the mark says so. The console that
// shows it holds the mark meanwhile, so two consoles never show it at once;
// one stopped with it open leaves it to be shown again by the next.
#include "base/FileHold.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qorv {

class LoadFileAside {
public:
    struct Mark {
        QString path;     // the mark
        QString name;     // the load file's name
        QByteArray hash;  // of the file's bytes when it was set aside
        QString reason;
        bool told = false; // an operator has been shown it
        // It stands there and cannot be read (another user's mode, a link,
        // a FIFO, what is no mark): it holds its file back whatever its
        // bytes, and `reason` says why.
        bool unreadable = false;
    };

    // The mark of `loadFile` (beside it, or in the load folder of the claim
    // folder it lies in).
    static QString markPath(const QString& loadFile);
    static bool isMark(const QString& fileName);

    // Sets the file aside as its bytes hash now (`hash`), synced; `told`
    // when the caller shows it itself. A mark of the same hash that says it
    // already is left as it is (told or not); another reason is added to
    // what it says. False when the mark cannot be written (logged).
    static bool set(const QString& loadFile, const QByteArray& hash, const QString& reason, bool told = false,
                    QString* error = nullptr);
    // The mark that sets the file aside as its bytes hash now, or one that
    // cannot be read; nothing when there is none or it was set for other
    // bytes.
    static std::optional<Mark> find(const QString& loadFile, const QByteArray& hash);
    // The marks of `folder` no operator has been shown yet (and those that
    // cannot be read, which cannot say so).
    static QList<Mark> untold(const QString& folder);
    // Held while it is shown; not held when another console shows it
    // (`error` then empty) or it cannot be held (`error` says why).
    static FileHold holdToTell(const Mark& mark, QString* error = nullptr);
    // The operator has been shown it (said once it is answered).
    static void told(const Mark& mark);

private:
    static std::optional<Mark> read(const QString& markPath);
};

} // namespace qorv

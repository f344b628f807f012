#pragma once
// A load file's treatment log: its results, in the log folder under the
// file's name with ".log", after the records of earlier files of that name.
// Written the same way whoever finishes the file: the console that filled
// it, or the answer that settles its last doubtful blister.
#include "loading/console/ConsoleContent.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qorv {

class TreatmentLog {
public:
    // Where a file's record starts in its log, and the log as last written
    // for it: kept by the writer while the file lives, so that a file read
    // again after another is recorded once.
    struct Start {
        QString logPath;
        // Where the file's record starts in the log: after `at` bytes of
        // earlier records, and `head` (a line end the earlier ones lacked).
        qint64 at = 0;
        QByteArray head;
        // The log as last written: its pieces (shared with the content's
        // build, so a load not built again is the same bytes) and the
        // file's stamp once written (empty: not written yet).
        QList<QByteArray> pieces;
        QByteArray written;
    };

    struct Outcome {
        enum class Kind { Nothing, Unchanged, Written, Failed };
        Kind kind = Kind::Nothing;
        QString logPath;
        QString failure; // as the operator is told, when Failed
    };

    // The log of the load file `loadFile` (a name or a path) in `logFolder`.
    static QString pathFor(const QString& logFolder, const QString& loadFile);

    // Writes the results of `content` (the load file at `filePath`) as the
    // file's record in its log in `logFolder`. Nothing when the content has
    // no lines; the log is left as it is when nothing changed since `start`
    // was written.
    static Outcome write(ConsoleContent& content, const QString& filePath, const QString& logFolder,
                         const LoadFileSettings& settings, LoadFileLineCipher& cipher, Start& start);

    // The file is gone: a later file of its name starts a record of its own.
    static void forget(const QString& logFolder, const QString& loadFile);
};

} // namespace qorv

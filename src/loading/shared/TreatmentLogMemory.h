#pragma once
// Where each treatment log's own record of its load file begins, across
// restarts: a log written for a load file holds what it held before that
// file (the record of an earlier file of the same name), then the file's
// results. A console that takes the file again, even after a restart, puts
// the file's results back in the same place instead of after themselves,
// as long as the log is exactly what it last wrote for that same file.
#include <QByteArray>
#include <QString>

#include <optional>

namespace qorv {

class TreatmentLogMemory {
public:
    struct Record {
        QByteArray file; // what identifies the load file (its loads and lines)
        qint64 before = 0; // bytes of the log ahead of the file's record
        QByteArray written; // the log's stamp as last written (stampOf)
    };

    // What tells the log at `logPath` as it is now from any other state of
    // it: its file, size and time of change to the nanosecond (empty when
    // it cannot be read). A log rewritten, grown or edited since has
    // another stamp; no read of the log is needed, however long it grows.
    static QByteArray stampOf(const QString& logPath);
    // The log at `logPath`, whose bytes are `bytes`, is what `written`
    // says was last written. A stamp is compared with the file's; a record
    // of an earlier version holds the SHA-256 (hex) of the whole log.
    static bool unchangedSince(const QByteArray& written, const QString& logPath, const QByteArray& bytes);

    // Kept beside the program (the program folder).
    TreatmentLogMemory();
    explicit TreatmentLogMemory(QString path);

    std::optional<Record> find(const QString& logPath) const;
    void remember(const QString& logPath, const Record& record);
    void forget(const QString& logPath);
    // Writes the memory whole again, each log's last record only (done
    // by itself once it has grown enough). Any program on the program
    // folder may do so at any moment: no record another one adds
    // meanwhile is lost.
    void compact();

private:
    QString m_path;
};

} // namespace qorv

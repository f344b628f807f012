#include "loading/shared/TreatmentLog.h"

#include "base/Log.h"
#include "base/SharedFile.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/shared/TreatmentLogMemory.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qorv {

namespace {

// Where a log's record of a load file starts, from what the log holds now
// (`log`, open; `size` bytes). A log last written for this same file, and
// untouched since, has the file's record replaced; any other keeps all it
// holds, and the record follows it. Nothing when the log cannot be read.
bool findLogStart(SharedFile& log, qint64 size, const QString& path, const QByteArray& identity, qint64* at,
                  QByteArray* head, QString* why)
{
    *at = size;
    head->clear();
    if (const std::optional<TreatmentLogMemory::Record> known = TreatmentLogMemory().find(path);
        known && known->file == identity && known->before <= size) {
        bool same = false;
        if (known->written.startsWith("stat:")) {
            same = TreatmentLogMemory::stampOf(path) == known->written;
        } else if (const std::optional<QByteArray> bytes = log.readAll(why)) {
            same = TreatmentLogMemory::unchangedSince(known->written, path, *bytes);
        } else {
            return false;
        }
        if (same) {
            *at = known->before;
            return true;
        }
    }
    // Only the last byte of what is there is read: the earlier records may
    // be a year of weekly files.
    char last = '\n';
    if (size > 0 && ::pread(log.descriptor(), &last, 1, off_t(size - 1)) != 1) {
        if (why)
            *why = QStringLiteral("%1: cannot be read").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (last != '\n')
        *head = "\r\n";
    return true;
}

// Writes `head` and `pieces` at `at` in the open log and cuts it there.
bool writeLogRecord(int fd, qint64 at, const QByteArray& head, const QList<QByteArray>& pieces)
{
    std::vector<iovec> parts;
    parts.reserve(pieces.size() + 1);
    qint64 end = at;
    const auto add = [&](const QByteArray& bytes) {
        if (!bytes.isEmpty()) {
            parts.push_back(iovec{const_cast<char*>(bytes.constData()), size_t(bytes.size())});
            end += bytes.size();
        }
    };
    add(head);
    for (const QByteArray& piece : pieces)
        add(piece);
    off_t offset = off_t(at);
    size_t first = 0;
    while (first < parts.size()) {
        const int count = int(std::min<size_t>(parts.size() - first, IOV_MAX));
        const ssize_t n = ::pwritev(fd, parts.data() + first, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += n;
        size_t left = size_t(n);
        while (left > 0) {
            iovec& part = parts[first];
            if (left < part.iov_len) {
                part.iov_base = static_cast<char*>(part.iov_base) + left;
                part.iov_len -= left;
                break;
            }
            left -= part.iov_len;
            ++first;
        }
    }
    return ::ftruncate(fd, off_t(end)) == 0;
}

} // namespace

QString TreatmentLog::pathFor(const QString& logFolder, const QString& loadFile)
{
    return QDir(logFolder).filePath(QFileInfo(loadFile).completeBaseName() + QStringLiteral(".log"));
}

void TreatmentLog::forget(const QString& logFolder, const QString& loadFile)
{
    TreatmentLogMemory().forget(pathFor(logFolder, loadFile));
}

TreatmentLog::Outcome TreatmentLog::write(ConsoleContent& content, const QString& filePath, const QString& logFolder,
                                          const LoadFileSettings& settings, LoadFileLineCipher& cipher, Start& start)
{
    Outcome outcome;
    if (content.lines().isEmpty())
        return outcome;
    const QString& fileName = content.get().fileName;
    QDir().mkpath(logFolder);
    const QString path = pathFor(logFolder, fileName.isEmpty() ? filePath : fileName);
    outcome.logPath = path;
    // What tells this load file from a later one of the same name: its
    // loads and lines as sent, not what the console marks on them.
    const QByteArray identity = content.sentIdentity();
    // The load file itself is the safe copy; the log is its record, after
    // the records already there.
    std::optional<QList<QByteArray>> built;
    for (int attempt = 0; attempt < 2 && !built; ++attempt) {
        try {
            built = content.resultsPieces(settings, cipher);
        } catch (const LoadFileError& e) {
            LogWrite(QStringLiteral(": LOAD FILE: treatment log: ") + e.text());
        }
    }
    if (!built)
        return outcome;
    const QList<QByteArray>& pieces = *built;
    // Nothing of the file changed since the log was written, and the log is
    // as written then: left as it is. The log is not read or hashed whole
    // again after every blister: a piece not built again since is the very
    // bytes written then, and the file's stamp says whether anyone changed
    // it since.
    const auto samePieces = [](const QList<QByteArray>& a, const QList<QByteArray>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!(a.at(i).size() == b.at(i).size() && a.at(i).constData() == b.at(i).constData()) && a.at(i) != b.at(i))
                return false;
        return true;
    };
    const QByteArray stamp = TreatmentLogMemory::stampOf(path);
    if (path == start.logPath && !start.written.isEmpty() && stamp == start.written && samePieces(pieces, start.pieces))
        return {Outcome::Kind::Unchanged, path, {}};
    // A plain file only, never through a link nor into a FIFO; a new log,
    // which names patients, is its owner's only, as it always was.
    QString why;
    const auto notWritten = [&](const QString& what) {
        return Outcome{Outcome::Kind::Failed, path,
                       consoleText("ERR_LOG_TRATAMIENTO",
                                   "NO SE PUEDE ESCRIBIR EL REGISTRO DE TRATAMIENTO %1 DEL FICHERO DE CARGAS %2: %3")
                           .arg(QDir::toNativeSeparators(path),
                                QFileInfo(fileName.isEmpty() ? filePath : fileName).fileName(), what)};
    };
    SharedFile log = SharedFile::open(path, O_RDWR | O_CREAT, &why, 0600);
    struct stat st {};
    if (!log.isOpen() || ::fstat(log.descriptor(), &st) != 0) {
        LogWrite(QStringLiteral(": LOAD FILE: treatment log not written: ") + why);
        return notWritten(why);
    }
    // Only this file's record is written: the records of earlier files of
    // the same name stay where they are, never written again. Where the
    // record starts is found once; again only when someone else changed
    // the log since (what they wrote is kept, and the record follows it).
    if (path != start.logPath || start.written.isEmpty() || stamp != start.written) {
        Start fresh;
        fresh.logPath = path;
        if (!findLogStart(log, qint64(st.st_size), path, identity, &fresh.at, &fresh.head, &why)) {
            LogWrite(QStringLiteral(": LOAD FILE: treatment log not written: ") + why);
            return notWritten(why);
        }
        start = fresh;
    }
    if (!writeLogRecord(log.descriptor(), start.at, start.head, pieces)) {
        const QString failure = QString::fromLocal8Bit(std::strerror(errno));
        LogWrite(QStringLiteral(": LOAD FILE: treatment log: %1: %2").arg(QDir::toNativeSeparators(path), failure));
        start.written.clear();
        return notWritten(failure);
    }
    log.close();
    start.pieces = pieces;
    start.written = TreatmentLogMemory::stampOf(path);
    TreatmentLogMemory().remember(path, {identity, start.at + start.head.size(), start.written});
    return {Outcome::Kind::Written, path, {}};
}

} // namespace qorv

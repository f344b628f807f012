#include "loading/shared/TreatmentLogMemory.h"

#include "base/FileHold.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"

#include "loading/format/LoadFileWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv {

namespace {

using Records = std::map<QString, TreatmentLogMemory::Record>;

QString logKey(const QString& logPath)
{
    return QFileInfo(logPath).absoluteFilePath();
}

// One record per line, fields split by tabs; a path never holds a tab or
// a line break that would split a record (such a log is not remembered).
// A log's last line is its record: each change is one line added, for the
// console remembers its log after every blister. The file is written whole
// again, its last record of each log only, once it has grown past
// kCompactAt and past twice what it held when it was last written whole:
// however many logs are known, a blister costs the bytes of its record,
// and writing the file whole at most as much again.
constexpr qint64 kForgotten = -1; // in place of `before`: the log is forgotten
constexpr qint64 kCompactAt = 64 * 1024;
// The first line of a file written whole: the bytes of the records it was
// written with. Not a record (two fields): every reader passes over it.
constexpr QByteArrayView kWholeTag = "#whole";

QByteArray lineOf(const QString& log, const TreatmentLogMemory::Record& r)
{
    return log.toUtf8() + '\t' + r.file + '\t' + QByteArray::number(r.before) + '\t' + r.written + '\n';
}

Records readRecords(const QString& path)
{
    Records out;
    const std::optional<QByteArray> bytes = readSharedFile(path);
    if (!bytes)
        return out;
    for (const QByteArray& line : bytes->split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() != 4)
            continue;
        bool ok = false;
        const qint64 before = parts.at(2).toLongLong(&ok);
        if (ok && before == kForgotten)
            out.erase(QString::fromUtf8(parts.at(0)));
        if (!ok || before < 0)
            continue;
        out[QString::fromUtf8(parts.at(0))] = TreatmentLogMemory::Record{parts.at(1), before, parts.at(3).trimmed()};
    }
    return out;
}

void writeRecords(const QString& path, const Records& records)
{
    QByteArray body;
    for (const auto& [log, r] : records)
        body += lineOf(log, r);
    const QByteArray bytes = kWholeTag.toByteArray() + '\t' + QByteArray::number(body.size()) + '\n' + body;
    // Never written through a link to some other file.
    if (QFileInfo(path).isSymLink()) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 is a link; not written").arg(path));
        return;
    }
    // The logs it describes are not waited for on the disk either: after a
    // crash either may be older, and a record that does not match its log
    // is only a record written again after the old one.
    try {
        LoadFileWriter::saveBytes(path, bytes, LoadFileWriter::Durability::Unsynced);
    } catch (const LoadFileError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
    }
}

bool storable(const QString& key)
{
    return !key.contains(QLatin1Char('\t')) && !key.contains(QLatin1Char('\n')) && !key.contains(QLatin1Char('\r'));
}

// The bytes of records the file held when it was last written whole, from
// its first line (0 when it says nothing of it).
qint64 sizeWhenWhole(const QString& path)
{
    SharedFile file = SharedFile::open(path, O_RDONLY);
    if (!file.isOpen())
        return 0;
    char head[40];
    const ssize_t n = ::pread(file.descriptor(), head, sizeof head, 0);
    if (n <= 0)
        return 0;
    const QList<QByteArray> parts = QByteArray(head, qsizetype(n)).split('\n').constFirst().split('\t');
    if (parts.size() != 2 || parts.at(0) != kWholeTag)
        return 0;
    bool ok = false;
    const qint64 size = parts.at(1).toLongLong(&ok);
    return ok && size > 0 ? size : 0;
}

// Every change of the file is made under one hold of a file beside it,
// whichever program makes it (the other edition, another console on the
// program folder): a record added between another program's read of the
// file and its rename of the file written whole would go into the file
// that rename replaces, and be lost. The hold is kept for one change only,
// a few writes of a small file: waited for a little, never for ever (a
// program stopped while holding it holds no console). Without it a record
// is still added (it is lost only if a rewrite crosses it); the file is
// not written whole.
constexpr int kHoldWaitMs = 2000;

FileHold holdMemory(const QString& path)
{
    const QString holdPath = path + QStringLiteral(".hold");
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QString why;
        FileHold hold = FileHold::tryHold(holdPath, true, &why);
        if (hold.held())
            return hold;
        if (!why.isEmpty() || waited.elapsed() >= kHoldWaitMs) {
            LogWrite(QStringLiteral(": LOAD FILE: %1 not held: %2")
                         .arg(holdPath, why.isEmpty() ? QStringLiteral("held by another program") : why));
            return hold;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void compactHeld(const QString& path)
{
    writeRecords(path, readRecords(path));
}

void addLine(const QString& path, const QByteArray& line)
{
    const FileHold hold = holdMemory(path);
    QString why;
    const qint64 before = appendSharedFile(path, line, false, &why);
    if (before < 0) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 not written: %2").arg(path, why));
        return;
    }
    const qint64 now = before + line.size();
    if (hold.held() && now > kCompactAt && now > 2 * sizeWhenWhole(path))
        compactHeld(path);
}

} // namespace

QByteArray TreatmentLogMemory::stampOf(const QString& logPath)
{
    struct stat st {};
    if (::stat(QFile::encodeName(logPath).constData(), &st) != 0)
        return {};
    return QByteArrayLiteral("stat:") + QByteArray::number(quint64(st.st_dev)) + ':'
        + QByteArray::number(quint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_size)) + ':'
        + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

bool TreatmentLogMemory::unchangedSince(const QByteArray& written, const QString& logPath, const QByteArray& bytes)
{
    if (written.isEmpty())
        return false;
    if (written.startsWith("stat:"))
        return stampOf(logPath) == written;
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() == written;
}

TreatmentLogMemory::TreatmentLogMemory()
    : m_path(QDir(programFolder()).filePath(QStringLiteral("QorvConsoleLogs.mem")))
{
}

TreatmentLogMemory::TreatmentLogMemory(QString path)
    : m_path(std::move(path))
{
}

std::optional<TreatmentLogMemory::Record> TreatmentLogMemory::find(const QString& logPath) const
{
    const Records records = readRecords(m_path);
    const auto it = records.find(logKey(logPath));
    if (it == records.end())
        return std::nullopt;
    return it->second;
}

void TreatmentLogMemory::remember(const QString& logPath, const Record& record)
{
    const QString key = logKey(logPath);
    if (!storable(key))
        return;
    addLine(m_path, lineOf(key, record));
}

void TreatmentLogMemory::compact()
{
    const FileHold hold = holdMemory(m_path);
    if (hold.held())
        compactHeld(m_path);
}

void TreatmentLogMemory::forget(const QString& logPath)
{
    const QString key = logKey(logPath);
    if (storable(key) && readRecords(m_path).count(key) > 0)
        addLine(m_path, lineOf(key, Record{QByteArray(), kForgotten, QByteArray()}));
}

} // namespace qorv

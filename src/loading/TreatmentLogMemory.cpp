#include "loading/TreatmentLogMemory.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"

#include "loading/LoadFileWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

#include <sys/stat.h>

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
// console remembers its log after every blister, and the file is written
// whole again only once it has grown past kCompactAt.
constexpr qint64 kForgotten = -1; // in place of `before`: the log is forgotten
constexpr qint64 kCompactAt = 64 * 1024;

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
    QByteArray bytes;
    for (const auto& [log, r] : records)
        bytes += lineOf(log, r);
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

void addLine(const QString& path, const QByteArray& line)
{
    QString why;
    const qint64 before = appendSharedFile(path, line, false, &why);
    if (before < 0) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 not written: %2").arg(path, why));
        return;
    }
    if (before + line.size() > kCompactAt)
        writeRecords(path, readRecords(path));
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

void TreatmentLogMemory::forget(const QString& logPath)
{
    const QString key = logKey(logPath);
    if (storable(key) && readRecords(m_path).count(key) > 0)
        addLine(m_path, lineOf(key, Record{QByteArray(), kForgotten, QByteArray()}));
}

} // namespace qorv

/*
 * Keeps and looks up records in a tab-separated text file, keyed by kind and by the SHA-256 of a
 * file's content. remember() adds the entry to the session list and then appends it to the file;
 * find() asks the session list first and otherwise reads the whole file anew, so a record appended
 * by another process can be seen at the next lookup. An empty hash means the content could not be
 * read, and is neither stored nor found.
 */
#include "loading/console/ConsoleFileMemory.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"

#include <QCryptographicHash>
#include <QDir>

#include <fcntl.h>

namespace qorv {

namespace {

// The tag is the first field of a stored record, so changing one leaves the records already
// written unmatched.
const char* kindTag(ConsoleFileMemory::Kind k)
{
    return k == ConsoleFileMemory::Kind::Converted ? "converted" : "setaside";
}

// One record per line, fields split by tabs: nothing a name holds may
// break a record.
QString memoryField(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

ConsoleFileMemory::ConsoleFileMemory()
    : m_path(QDir(programFolder()).filePath(QStringLiteral("QorvConsole.mem")))
{
}

ConsoleFileMemory::ConsoleFileMemory(QString path)
    : m_path(std::move(path))
{
}

QByteArray ConsoleFileMemory::contentHash(const QString& filePath)
{
    // A file of the load folder: a plain file only, never waited on.
    const std::optional<QByteArray> bytes = readSharedFile(filePath);
    if (!bytes)
        return {};
    return contentHashOf(*bytes);
}

std::optional<ConsoleFileMemory::Entry> ConsoleFileMemory::find(Kind kind, const QByteArray& hash) const
{
    // Without this, all files that cannot be read would share one key.
    if (hash.isEmpty())
        return std::nullopt;
    // Entries whose write to the file failed are found here alone, and the name and detail come
    // back without memoryField()'s replacements.
    for (const Session& s : m_session)
        if (s.kind == kind && s.hash == hash)
            return s.entry;
    // Read as the shared folders' files are: never through a link, never
    // waiting on a FIFO planted under its name.
    const std::optional<QByteArray> bytes = readSharedFile(m_path);
    if (!bytes)
        return std::nullopt;
    const QByteArray tag(kindTag(kind));
    for (const QByteArray& line : bytes->split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        // With several records of one kind and hash, the earliest written wins.
        if (parts.size() >= 4 && parts.at(0) == tag && parts.at(1) == hash)
            return Entry{QString::fromUtf8(parts.at(2)), QString::fromUtf8(parts.at(3))};
    }
    return std::nullopt;
}

QString ConsoleFileMemory::unreadable() const
{
    QString why;
    const SharedFile file = SharedFile::open(m_path, O_RDONLY, &why);
    if (file.isOpen() || file.missing())
        return {};
    // An empty answer means there is no trouble, so the path stands in when the open gave no
    // reason.
    return why.isEmpty() ? QDir::toNativeSeparators(m_path) : why;
}

QByteArray ConsoleFileMemory::contentHashOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray ConsoleFileMemory::contentHashOf(const QList<QByteArray>& pieces)
{
    // Pieces are hashed with nothing between them: "ab" and "c" give the digest of "abc", so it
    // can be compared with contentHash() of the file written from them.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray& piece : pieces)
        hash.addData(piece);
    return hash.result().toHex();
}

std::optional<QString> ConsoleFileMemory::setAsideReason(const QString& filePath) const
{
    // Nothing comes back for a file that cannot be read, just as for one not set aside.
    if (const auto e = find(Kind::SetAside, contentHash(filePath)))
        return e->detail;
    return std::nullopt;
}

std::optional<QString> ConsoleFileMemory::setAsideReasonOf(QByteArrayView bytes) const
{
    if (const auto e = find(Kind::SetAside, contentHashOf(bytes)))
        return e->detail;
    return std::nullopt;
}

bool ConsoleFileMemory::remember(Kind kind, const QByteArray& hash, const QString& name, const QString& detail)
{
    if (hash.isEmpty())
        return false;
    // Added before the write, so that a failed append still leaves the entry to find().
    m_session.append(Session{kind, hash, Entry{name, detail}});
    const QByteArray line = QByteArray(kindTag(kind)) + '\t' + hash + '\t' + memoryField(name).toUtf8() + '\t'
        + memoryField(detail).toUtf8() + '\n';
    QString why;
    if (appendSharedFile(m_path, line, false, &why) < 0) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot write %1: %2").arg(m_path, why));
        return false;
    }
    return true;
}

} // namespace qorv

#include "loading/LoadFileAside.h"

#include "base/Log.h"
#include "loading/LoadFileClaim.h"
#include "loading/LoadFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv {

namespace {

const QString MarkSuffix = QStringLiteral(".aside");

// One value a line: a line break inside a value would start another key.
QByteArray line(const char* key, const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArray(key) + '=' + v.toUtf8() + '\n';
}

// A mark is a small plain file of the shared folder: never read through a
// link, nor waited on (a FIFO planted under its name).
std::optional<QByteArray> readPlain(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        QByteArray bytes;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                bytes.clear();
                break;
            }
            if (n == 0) {
                out = bytes;
                break;
            }
            bytes.append(buffer, n);
        }
    } else {
        LogWrite(QStringLiteral(": LOAD FILE: %1 is not a plain file; not read").arg(path));
    }
    ::close(fd);
    return out;
}

} // namespace

QString LoadFileAside::markPath(const QString& loadFile)
{
    return QDir(LoadFileClaims::homeFolderOf(loadFile)).filePath(QFileInfo(loadFile).fileName() + MarkSuffix);
}

bool LoadFileAside::isMark(const QString& fileName)
{
    return fileName.endsWith(MarkSuffix, Qt::CaseInsensitive);
}

std::optional<LoadFileAside::Mark> LoadFileAside::read(const QString& path)
{
    const std::optional<QByteArray> bytes = readPlain(path);
    if (!bytes)
        return std::nullopt;
    Mark m;
    m.path = path;
    for (const QByteArray& raw : bytes->split('\n')) {
        if (raw == "told") {
            m.told = true;
            continue;
        }
        const qsizetype eq = raw.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = raw.left(eq);
        const QString value = QString::fromUtf8(raw.mid(eq + 1));
        if (key == "file")
            m.name = value;
        else if (key == "hash")
            m.hash = value.toLatin1();
        else if (key == "reason")
            m.reason = value;
    }
    if (m.name.isEmpty() || m.hash.isEmpty())
        return std::nullopt;
    return m;
}

bool LoadFileAside::set(const QString& loadFile, const QByteArray& hash, const QString& reason, bool told)
{
    if (hash.isEmpty())
        return false;
    const QString path = markPath(loadFile);
    const QString name = QFileInfo(loadFile).fileName();
    QString flat = reason;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Set aside again for the same bytes: what was said before stays.
    if (const std::optional<Mark> now = read(path); now && now->hash == hash) {
        if (now->reason.contains(flat))
            return true;
        flat = now->reason + QLatin1Char(' ') + flat;
    }
    try {
        LoadFileWriter::saveBytes(path, line("file", name) + line("hash", QString::fromLatin1(hash)) + line("reason", flat)
                                        + (told ? QByteArray("told\n") : QByteArray()));
    } catch (const LoadFileError& e) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: %1 cannot be set aside for the other consoles: %2")
                     .arg(name, e.text()));
        return false;
    }
    return true;
}

std::optional<LoadFileAside::Mark> LoadFileAside::find(const QString& loadFile, const QByteArray& hash)
{
    if (hash.isEmpty())
        return std::nullopt;
    std::optional<Mark> m = read(markPath(loadFile));
    if (!m || m->hash != hash || m->name != QFileInfo(loadFile).fileName())
        return std::nullopt;
    return m;
}

QList<LoadFileAside::Mark> LoadFileAside::untold(const QString& folder)
{
    QList<Mark> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QLatin1Char('*') + MarkSuffix}, QDir::Files | QDir::Hidden, QDir::Name)) {
        std::optional<Mark> m = read(dir.filePath(name));
        if (m && !m->told)
            out << *m;
    }
    return out;
}

FileHold LoadFileAside::holdToTell(const Mark& mark)
{
    return FileHold::tryHold(mark.path);
}

void LoadFileAside::told(const Mark& mark)
{
    try {
        LoadFileWriter::appendBytes(mark.path, "told\n");
    } catch (const LoadFileError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: %1: %2").arg(mark.path, e.text()));
    }
}

} // namespace qorv

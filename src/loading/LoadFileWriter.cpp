#include "loading/LoadFileWriter.h"

#include "base/Cp1252.h"
#include "loading/LoadFileSettings.h"

#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include <climits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qorv {

LoadFileWriter::LoadFileWriter(LoadFileLineCipher& cipher, QString key)
    : m_cipher(&cipher), m_key(std::move(key))
{
}

namespace {

// Appends tag, ";" and each field followed by ";" to `out`, a line break
// inside a field written as "@"; on a field holding ";" it throws with
// `out` as it was.
template <typename Fields>
void appendRecord(QString& out, QStringView tag, const Fields& fields)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const qsizetype before = out.size();
    qsizetype size = tag.size() + 1;
    for (const auto& field : fields)
        size += field.size() + 1;
    if (out.capacity() - before < size + 2)
        out.reserve(std::max(before + size + 2, 2 * out.capacity()));
    // Copied character by character into room made at once, each looked
    // at for ";" and the line breaks on the way.
    out.resize(before + size);
    QChar* to = out.data() + before;
    for (const QChar c : tag)
        *to++ = c;
    *to++ = QLatin1Char(';');
    constexpr std::uint64_t kSpecial = (std::uint64_t(1) << ';') | (std::uint64_t(1) << '\n') | (std::uint64_t(1) << '\r');
    bool breaks = false;
    qsizetype position = 0;
    for (const auto& field : fields) {
        ++position;
        for (const QChar c : field) {
            if (c.unicode() < 64 && ((kSpecial >> c.unicode()) & 1)) {
                if (c == QLatin1Char(';')) {
                    out.truncate(before);
                    throw LoadFileError(QStringLiteral("%1 field %2 holds ';': %3").arg(tag).arg(position).arg(field));
                }
                breaks = true;
            }
            *to++ = c;
        }
        *to++ = QLatin1Char(';');
    }
    if (!breaks)
        return;
    // Rare: the record again with its line breaks made "@".
    out.truncate(before);
    out += tag;
    out += QLatin1Char(';');
    for (const auto& field : fields) {
        out += QStringView(field).toString().replace(lineBreak, QStringLiteral("@"));
        out += QLatin1Char(';');
    }
}

} // namespace

template <typename Fields>
void LoadFileWriter::add(QStringView tag, const Fields& fields)
{
    // Plain lines go straight into the file's text; an enciphered one is
    // made whole first.
    if (m_cipher) {
        QString line;
        appendRecord(line, tag, fields);
        m_text += EncriptarLineaCarga(line, *m_cipher, m_key);
    } else {
        appendRecord(m_text, tag, fields);
    }
    m_text += QLatin1String("\r\n");
}

void LoadFileWriter::addRecord(const QString& tag, const QStringList& fields)
{
    add(tag, fields);
}

void LoadFileWriter::addRecordViews(QStringView tag, std::initializer_list<QStringView> fields)
{
    add(tag, fields);
}

QStringList LoadFileWriter::lines() const
{
    QStringList out = m_text.split(QLatin1String("\r\n"));
    out.removeLast(); // after the last line end
    return out;
}

QByteArray LoadFileWriter::bytes() const
{
    return toCp1252(m_text);
}

void LoadFileWriter::save(const QString& path) const
{
    saveBytes(path, bytes());
}

void LoadFileWriter::saveBytes(const QString& path, const QByteArray& bytes, Durability durability)
{
    saveBytes(path, QList<QByteArray>{bytes}, durability);
}

namespace {

// Writes the pieces to `fd` in order, straight from where they stand: a
// file of a few hundred kilobytes is not copied whole into one buffer first
// (a fresh buffer that size is mapped, faulted in and unmapped each time).
// False when the system refuses a write; `errno` then says why.
bool writePieces(int fd, const QList<QByteArray>& pieces)
{
    std::vector<iovec> parts;
    parts.reserve(pieces.size());
    for (const QByteArray& piece : pieces)
        if (!piece.isEmpty())
            parts.push_back(iovec{const_cast<char*>(piece.constData()), size_t(piece.size())});
    size_t at = 0;
    while (at < parts.size()) {
        const int count = int(std::min<size_t>(parts.size() - at, IOV_MAX));
        const ssize_t written = ::writev(fd, parts.data() + at, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        // A short write goes on where it stopped.
        size_t left = size_t(written);
        while (left > 0) {
            iovec& part = parts[at];
            if (left < part.iov_len) {
                part.iov_base = static_cast<char*>(part.iov_base) + left;
                part.iov_len -= left;
                break;
            }
            left -= part.iov_len;
            ++at;
        }
    }
    return true;
}

} // namespace

void LoadFileWriter::saveBytes(const QString& path, const QList<QByteArray>& pieces, Durability durability)
{
    const auto failed = [&path](const QString& why) {
        return LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, why));
    };
    // Written through the descriptor: nothing goes through the device's
    // own buffer, so what is written is on its way to the disk once the
    // pieces are.
    if (durability == Durability::Unsynced) {
        // A plain file of a unique name beside the target, renamed over it:
        // no file made unnamed first and linked after (as a temporary file
        // of Qt's may be), which costs more than the write of a small log.
        const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        QByteArray temp = target + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            throw failed(qt_error_string(errno));
        const bool written = writePieces(fd, pieces);
        const int writeError = errno;
        if (::close(fd) != 0 || !written || ::rename(temp.constData(), target.constData()) != 0) {
            const int error = written ? errno : writeError;
            ::unlink(temp.constData());
            throw failed(qt_error_string(error));
        }
        return;
    }
    // A saved file follows a link to its target: a load file that is a link
    // would have its results written wherever the link points.
    if (QFileInfo(path).isSymLink())
        throw failed(QStringLiteral("the file is a link"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    if (!writePieces(file.handle(), pieces))
        throw failed(qt_error_string(errno)); // the old file stays as it was
    // Synced, then renamed over the old file.
    if (!file.commit())
        throw failed(file.errorString());
}

namespace {

// Waits until what was written to `fd` is on the disk.
bool loadFileSynced(int fd)
{
    return ::fsync(fd) == 0;
}

// A file just created is only there after a crash once its folder is synced.
void loadFileSyncFolder(const QString& path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        loadFileSynced(dir);
        ::close(dir);
    }
}

} // namespace

qint64 LoadFileWriter::appendBytes(const QString& path, const QByteArray& bytes, Durability durability)
{
    const bool synced = durability == Durability::Synced;
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&path](int error) {
        return LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(error)));
    };
    // Straight through the system: a record a blister, and nothing of a
    // device's own buffering or of a look at the file first.
    bool created = false;
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) // made meanwhile
            fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        throw failed(errno);
    struct stat st {};
    const qint64 before = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
    bool written = before >= 0;
    for (qsizetype at = 0; written && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            written = false;
            break;
        }
        at += n;
    }
    if (written && synced)
        written = loadFileSynced(fd);
    if (!written) {
        const int error = errno;
        if (before >= 0 && ::ftruncate(fd, before) == 0)
            loadFileSynced(fd);
        ::close(fd);
        if (created)
            ::unlink(name.constData());
        throw failed(error);
    }
    ::close(fd);
    if (created && synced)
        loadFileSyncFolder(path);
    return before;
}

void LoadFileWriter::cutBack(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(size) || !loadFileSynced(file.handle()))
        throw LoadFileError(QStringLiteral("cannot cut %1 back: %2").arg(path, file.errorString()));
}

QString EncriptarLineaCarga(const QString& line, LoadFileLineCipher& cipher, const QString& key)
{
    QString out = cipher.encrypt(line, key);
    if (out.isEmpty())
        out = cipher.encrypt(line, key);
    if (out.isEmpty())
        throw LoadFileError(QStringLiteral("a load-file line could not be enciphered"));
    return out;
}

} // namespace qorv

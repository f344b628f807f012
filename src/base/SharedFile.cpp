#include "base/SharedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qorv {

namespace {

const QString TemporaryMark = QStringLiteral(".qorv-tmp.");

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What stands under a name that is not a plain file, as the operator reads it.
QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a file");
}

QString notPlain(const QString& path, mode_t mode)
{
    return QStringLiteral("%1 is %2, not a plain file").arg(QDir::toNativeSeparators(path), kindOf(mode));
}

bool syncFolderOf(const QString& path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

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

SharedFile::~SharedFile()
{
    close();
}

SharedFile::SharedFile(SharedFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_missing(other.m_missing)
{
}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_missing = other.m_missing;
    }
    return *this;
}

QString SharedFile::failure(int error) const
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), systemText(error));
}

SharedFile SharedFile::open(const QString& path, int flags, QString* error, mode_t mode)
{
    SharedFile file;
    file.m_path = path;
    const QByteArray name = QFile::encodeName(path);
    // Not truncated before it is known to be a plain file; never waiting
    // for a writer (a FIFO) or a device.
    const int fd = ::open(name.constData(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int why = errno;
        file.m_missing = why == ENOENT;
        struct stat st {};
        if (error) {
            if (why != ENOENT && ::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
                *error = notPlain(path, st.st_mode);
            else
                *error = file.failure(why);
        }
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int why = errno;
        ::close(fd);
        if (error)
            *error = st.st_mode != 0 ? notPlain(path, st.st_mode) : file.failure(why);
        return file;
    }
    // Written only under its one name: a second name (a hard link planted
    // here) may be a database or any other file of this user.
    if ((flags & O_ACCMODE) != O_RDONLY && st.st_nlink != 1) {
        ::close(fd);
        if (error)
            *error =
                QStringLiteral("%1 has another name, not a plain file of its own").arg(QDir::toNativeSeparators(path));
        return file;
    }
    // A plain file: reads and writes wait for the disk as usual.
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1
        || ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY && ::ftruncate(fd, 0) != 0)) {
        const int why = errno;
        ::close(fd);
        if (error)
            *error = file.failure(why);
        return file;
    }
    file.m_fd = fd;
    return file;
}

int SharedFile::take()
{
    return std::exchange(m_fd, -1);
}

void SharedFile::close()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

std::optional<QByteArray> SharedFile::readAll(QString* error)
{
    QByteArray out;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && st.st_size > 0)
        out.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = failure(errno);
            return std::nullopt;
        }
        if (n == 0)
            return out;
        out.append(buffer, n);
    }
}

bool SharedFile::writeAll(const char* data, qsizetype size, QString* error)
{
    for (qsizetype at = 0; at < size;) {
        const ssize_t n = ::write(m_fd, data + at, size_t(size - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = failure(n == 0 ? EIO : errno);
            return false;
        }
        at += n;
    }
    return true;
}

bool SharedFile::sync(QString* error)
{
    if (::fsync(m_fd) == 0)
        return true;
    if (error)
        *error = failure(errno);
    return false;
}

std::optional<QByteArray> readSharedFile(const QString& path, QString* error, bool* missing)
{
    SharedFile file = SharedFile::open(path, O_RDONLY, error);
    if (missing)
        *missing = file.missing();
    if (!file.isOpen())
        return std::nullopt;
    return file.readAll(error);
}

qint64 appendSharedFile(const QString& path, const QByteArray& bytes, bool synced, QString* error, mode_t mode)
{
    bool created = false;
    SharedFile file = SharedFile::open(path, O_WRONLY | O_APPEND, error);
    if (file.missing()) {
        file = SharedFile::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, error, 0666);
        created = file.isOpen();
        if (created && mode != 0)
            ::fchmod(file.descriptor(), mode);
        if (!created && ::access(QFile::encodeName(path).constData(), F_OK) == 0) // made meanwhile
            file = SharedFile::open(path, O_WRONLY | O_APPEND, error);
    }
    if (!file.isOpen())
        return -1;
    struct stat st {};
    if (::fstat(file.descriptor(), &st) != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemText(errno));
        return -1;
    }
    const qint64 before = st.st_size;
    if (!file.writeAll(bytes, error) || (synced && !file.sync(error))) {
        // Cut back to what it held: a reader never finds half a record
        // that was refused.
        if (::ftruncate(file.descriptor(), before) == 0)
            ::fsync(file.descriptor());
        file.close();
        if (created)
            ::unlink(QFile::encodeName(path).constData());
        return -1;
    }
    file.close();
    if (created && synced)
        syncFolderOf(path);
    return before;
}

bool cutBackSharedFile(const QString& path, qint64 size, QString* error)
{
    SharedFile file = SharedFile::open(path, O_WRONLY, error);
    if (!file.isOpen())
        return false;
    if (::ftruncate(file.descriptor(), size) != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemText(errno));
        return false;
    }
    return file.sync(error);
}

bool replaceSharedFile(const QString& path, const QList<QByteArray>& pieces, bool synced, QString* error, mode_t mode)
{
    const QFileInfo target(path);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    struct stat old {};
    const bool exists = ::lstat(targetName.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return failed(notPlain(path, old.st_mode));
    // A name of its own beside the target, made new: never a file someone
    // put there, never through a link. Hidden and marked, so no listing of
    // the folder takes it for a file of its own.
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        QByteArray tail(6, 'x');
        for (char& c : tail)
            c = Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
        temp = QFile::encodeName(target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + TemporaryMark))
            + tail;
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemText(errno)));
    }
    if (fd < 0)
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemText(EEXIST)));
    // Held while it is written: a sweep of what stops left behind takes
    // only a file nobody holds.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
    // The file keeps who may read it.
    if (mode != 0)
        ::fchmod(fd, mode);
    else if (exists)
        ::fchmod(fd, old.st_mode & 07777);
    bool ok = writePieces(fd, pieces) && (!synced || ::fsync(fd) == 0);
    int why = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && ::rename(temp.constData(), targetName.constData()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), systemText(why)));
    }
    if (synced)
        syncFolderOf(path);
    return true;
}

mode_t sharedModeOf(const QString& like)
{
    struct stat st {};
    if (::stat(QFile::encodeName(like).constData(), &st) != 0)
        return 0;
    // A folder's search bit is no file's to have.
    return st.st_mode & 0666;
}

bool makeSharedFolder(const QString& path, const QString& like)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(like).constData(), &st) != 0)
        return true;
    // The folder just made, never a link someone put in its place since.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, st.st_mode & 0777);
        ::close(fd);
    }
    return true;
}

bool sharedFolderReady(const QString& path, const QString& like, QString* why)
{
    struct stat st {};
    if ((makeSharedFolder(path, like) || errno == EEXIST) && ::lstat(QFile::encodeName(path).constData(), &st) == 0
        && S_ISDIR(st.st_mode))
        return true;
    // Missing, or a link to some other folder.
    if (why)
        *why = st.st_mode != 0 && !S_ISDIR(st.st_mode)
            ? QStringLiteral("%1 is not a folder of its own").arg(QDir::toNativeSeparators(path))
            : QStringLiteral("cannot make %1").arg(QDir::toNativeSeparators(path));
    return false;
}

OpenWriters openWritersOf(int fd)
{
    // A read lease is granted only while no descriptor anywhere has the
    // file open for writing, and is given up at once.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return OpenWriters::None;
    }
    return errno == EAGAIN || errno == EBUSY ? OpenWriters::Some : OpenWriters::Unknown;
}

OpenWriters openWriters(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return OpenWriters::Unknown;
    struct stat st {};
    const OpenWriters out = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? openWritersOf(fd) : OpenWriters::Unknown;
    ::close(fd);
    return out;
}

QStringList SharedTemporarySweep::sweep(const QString& folder, qint64 leftForMs)
{
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    QStringList removed;
    const QDir dir(folder);
    const QString prefix = dir.absolutePath() + QLatin1Char('/');
    QSet<QString> present;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isSharedTemporaryName(name))
            continue;
        const QString key = prefix + name;
        const QByteArray path = QFile::encodeName(key);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        present.insert(key);
        const Sighting stamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                             qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, now};
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        // Held while the sweep looks: its writer, if any, is not alive. A
        // file a writer holds is timed anew once it lets go.
        // Nor is one another program still has open for writing, holding
        // no lock, however long it has been idle.
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 || openWritersOf(fd) == OpenWriters::Some) {
            m_seen.remove(key);
            ::close(fd);
            continue;
        }
        const auto seen = m_seen.constFind(key);
        if (seen == m_seen.constEnd() || !(*seen == stamp)) {
            m_seen.insert(key, stamp);
        } else if (now - seen->since >= leftForMs && ::unlink(path.constData()) == 0) {
            removed << name;
            m_seen.remove(key);
        }
        ::close(fd);
    }
    // A file gone is forgotten; one of its name later is timed anew.
    for (auto it = m_seen.begin(); it != m_seen.end();)
        it = it.key().startsWith(prefix) && !present.contains(it.key())
                && !it.key().mid(prefix.size()).contains(QLatin1Char('/'))
            ? m_seen.erase(it)
            : std::next(it);
    return removed;
}

bool isSharedTemporaryName(const QString& fileName)
{
    // Six random letters and digits after a load file's name; a results
    // journal (".loaded") has six letters too and is no temporary file.
    static const QRegularExpression older(QStringLiteral("^.+\\.qorv\\.(?!loaded$)[A-Za-z0-9]{6}$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return (fileName.startsWith(QLatin1Char('.')) && fileName.contains(TemporaryMark))
        || older.match(fileName).hasMatch();
}

} // namespace qorv

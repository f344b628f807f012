#include "base/FileHold.h"

#include "base/SharedFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv {

bool syncToDisk(const QString& path, bool folder)
{
    // A file is never opened through a link nor waited on (a FIFO).
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_DIRECTORY : O_NOFOLLOW | O_NONBLOCK) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool moveNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (::link(a.constData(), b.constData()) != 0)
        return false;
    ::unlink(a.constData());
    return true;
}

QString hostNameForFileNames()
{
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("_"));
    return host.isEmpty() ? QStringLiteral("host") : host;
}

FileHold::~FileHold()
{
    release();
}

FileHold::FileHold(FileHold&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

FileHold& FileHold::operator=(FileHold&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileHold FileHold::tryHold(const QString& path, bool create, QString* error)
{
    FileHold hold;
    // A plain file only, never through a link: a name planted in a shared
    // folder must not make the program open (and write or lock) a file
    // elsewhere, nor wait on a FIFO.
    SharedFile file = SharedFile::open(path, O_RDWR | (create ? O_CREAT : 0), error);
    if (!file.isOpen())
        return hold;
    // Only a plain file of one name: a second name (a hard link) may be a
    // database or any other file of this user.
    struct stat st {};
    if (::fstat(file.descriptor(), &st) != 0 || st.st_nlink != 1) {
        if (error)
            *error = QStringLiteral("%1 is not a plain file of its own").arg(path);
        return hold;
    }
    const int fd = file.descriptor();
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int why = errno;
        if (error && why != EAGAIN && why != EACCES)
            *error = QString::fromLocal8Bit(std::strerror(why));
        return hold;
    }
    hold.m_fd = file.take();
    return hold;
}

void FileHold::release()
{
    if (m_fd >= 0) {
        // The lock ends with the last descriptor of its open file.
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace qorv

#include "base/db/DatabaseGate.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedFile.h"
#include "base/db/DatabaseUsers.h"

#include <QAtomicInteger>
#include <QAtomicPointer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qorv {

namespace {

QString gateFile(const QString& databasePath)
{
    const QFileInfo fi(databasePath);
    return fi.absoluteDir().filePath(QLatin1Char('.') + fi.fileName() + QStringLiteral(".gate"));
}

// One try at the lock of the open file `fd`; errno tells why not.
bool lockOnce(int fd, bool exclusive)
{
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

DatabaseGate::~DatabaseGate()
{
    release();
}

DatabaseGate::DatabaseGate(DatabaseGate&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

DatabaseGate& DatabaseGate::operator=(DatabaseGate&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void DatabaseGate::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

DatabaseGate DatabaseGate::take(const QString& databasePath, bool exclusive, int waitMs, QString* error,
                                bool* heldByOther, const std::function<void(int elapsedMs)>& betweenTries)
{
    DatabaseGate gate;
    if (heldByOther)
        *heldByOther = false;
    // A plain file only, never through a link planted under the gate's name
    // nor waiting on a FIFO there; created readable by all, so that every
    // program on the share may wait at it.
    SharedFile file = SharedFile::open(gateFile(databasePath), (exclusive ? O_RDWR : O_RDONLY) | O_CREAT, error, 0644);
    if (!file.isOpen())
        return gate;
    const int fd = file.descriptor();
    const QDeadlineTimer deadline(waitMs);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (lockOnce(fd, exclusive)) {
            gate.m_fd = file.take();
            return gate;
        }
        const int why = errno;
        if ((why != EAGAIN && why != EACCES) || deadline.hasExpired()) {
            const bool busy = why == EAGAIN || why == EACCES;
            if (heldByOther)
                *heldByOther = busy;
            if (error)
                *error = busy
                    ? QStringLiteral("the database is being restored by another program")
                    : gateFile(databasePath) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(why));
            return gate;
        }
        // Before the pause: a wait is shown from its first moment.
        if (betweenTries)
            betweenTries(int(waited.elapsed()));
        QThread::msleep(20);
    }
}

DatabaseGate DatabaseGate::close(const QString& databasePath, int waitMs, QString* error, bool* heldByOther)
{
    return take(databasePath, true, waitMs, error, heldByOther);
}

DatabaseGate DatabaseGate::pass(const QString& databasePath, int waitMs, QString* error,
                                const std::function<void(int elapsedMs)>& betweenTries)
{
    return take(databasePath, false, waitMs, error, nullptr, betweenTries);
}

bool DatabaseGate::closedByOther(const QString& databasePath)
{
    const SharedFile file = SharedFile::open(gateFile(databasePath), O_RDONLY);
    if (!file.isOpen())
        return false;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(file.descriptor(), F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
}

namespace {
QAtomicPointer<GateWaitView> waitView;
QAtomicInteger<int> waitLimit = 60000;
} // namespace

void setGateWaitView(GateWaitView* view)
{
    waitView.storeRelease(view);
}

int gateWaitLimit()
{
    return waitLimit.loadRelaxed();
}

void setGateWaitLimit(int ms)
{
    waitLimit.storeRelaxed(ms);
}

QString restoreUnderWayText()
{
    return Lng(QStringLiteral("ERR_RESTAURACION_EN_CURSO"),
               QStringLiteral("OTRO PROGRAMA ESTA RESTAURANDO UNA COPIA DE LA BASE DE DATOS: VUELVA A INTENTARLO "
                              "CUANDO TERMINE LA RESTAURACION."));
}

bool enterDatabase(const QString& path, QString* why, int waitMs)
{
    if (waitMs < 0)
        waitMs = gateWaitLimit();
    GateWaitView* const view = waitView.loadAcquire();
    bool waited = false;
    QString error;
    const DatabaseGate gate = DatabaseGate::pass(path, waitMs, &error, [&](int elapsedMs) {
        if (!waited) {
            // Only now, once the gate was found closed: a program that
            // passes at once shows nothing.
            LogWrite(QStringLiteral(": BOOT: a restore holds the gate of ") + path + QStringLiteral(", waiting"));
            if (view)
                view->waitBegins(waitMs);
            waited = true;
        }
        if (view)
            view->stillWaiting(elapsedMs);
    });
    if (waited && view)
        view->waitEnds();
    if (!gate.held() && DatabaseGate::closedByOther(path)) {
        LogWrite(QStringLiteral(": ERROR: ") + path + QStringLiteral(": ") + error);
        if (why)
            *why = restoreUnderWayText();
        return false;
    }
    // A gate that cannot be made (a folder this user cannot write) is no
    // restore at work: the program goes in, as it does without a mark.
    if (!gate.held())
        LogWrite(QStringLiteral(": ERROR: ") + error);
    markDatabaseUse(path);
    return true;
}

} // namespace qorv

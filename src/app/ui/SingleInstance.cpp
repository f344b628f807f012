#include "app/ui/SingleInstance.h"

#include "base/ProgramFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace qorv {
namespace {
const QByteArray kRaise = QByteArrayLiteral("RAISE\n");
constexpr int kHandOverMs = 2000;

// What makes two starts "the same program": the program folder and the
// executable's name (letter case as on disk).
QString instanceIdentity()
{
    return QFileInfo(programFolder()).absoluteFilePath() + QLatin1Char('/') + executableBaseName();
}
} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
    , m_lockPath(
          QDir(programFolder()).filePath(QLatin1Char('.') + executableBaseName() + QStringLiteral(".instance.lock")))
{
    // Socket names have a short length limit; a digest of the identity is
    // unique per folder and executable.
    const QByteArray digest =
        QCryptographicHash::hash(instanceIdentity().toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    m_serverName = QStringLiteral("qorv-") + QString::fromLatin1(digest);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

bool SingleInstance::CheckPreviousInstance()
{
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose process is gone is stale: a long-running first
    // instance never loses its lock to age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (error == QLockFile::LockFailedError) {
            askFirstToRaise();
            return true;
        }
        // The folder cannot hold a lock file (read-only, for one): run
        // without the guard rather than not at all.
        m_first = true;
        return false;
    }
    m_first = true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket left behind by a crashed run is ours to
    // remove.
    QLocalServer::removeServer(serverName());
    if (m_server->listen(serverName()))
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return false;
}

bool SingleInstance::askFirstToRaise() const
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(kHandOverMs))
        return false;
    socket.write(kRaise);
    const bool written = socket.waitForBytesWritten(kHandOverMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kHandOverMs);
    return written;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            if (socket->bytesAvailable() < kRaise.size())
                return;
            // Only the one known request is honoured; anything else is
            // dropped with the connection.
            const QByteArray data = socket->read(kRaise.size());
            if (data == kRaise)
                Q_EMIT raiseRequested();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace qorv

#include "moc_SingleInstance.cpp"

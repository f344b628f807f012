#include "machine/DispenserTcp.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "base/LoopbackGuard.h"
#include "machine/DispenserOrders.h"
#include "machine/MachineCipher.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>

#include <sys/socket.h>

namespace qorv {
namespace {
std::unique_ptr<TDispenserTCP> g_dispenser;
} // namespace

TDispenserTCP* DispenserTCP()
{
    return g_dispenser.get();
}

TDispenserTCP* CreateDispenserTCP(const DispenserConfig& config)
{
    g_dispenser = std::make_unique<TDispenserTCP>(config);
    return g_dispenser.get();
}

void DestroyDispenserTCP()
{
    g_dispenser.reset();
}

TDispenserTCP::TDispenserTCP(const DispenserConfig& config, std::shared_ptr<MachineCipher> cipher, QObject* parent)
    : TDispenser(parent)
    , m_config(config)
    , m_cipher(cipher ? std::move(cipher) : std::make_shared<Aes128MachineCipher>())
{
    AnswerTimeoutMs = m_config.answerTimeoutMs;
    LoadByLot = m_config.loadByLot;
    OnSendMessage = [this](const QString& msg) { SendMessage(msg); };

    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &TDispenserTCP::onNewConnection);
    QHostAddress bindAddress(QHostAddress::Any);
    if (!m_config.listenAddress.trimmed().isEmpty() && !bindAddress.setAddress(m_config.listenAddress.trimmed()))
        m_listenError = QStringLiteral("Invalid listen address: ") + m_config.listenAddress;
    if (m_listenError.isEmpty() && !m_server->listen(bindAddress, m_config.port))
        m_listenError = m_server->errorString();
    if (!m_listenError.isEmpty())
        LogWrite(QStringLiteral(": OUT -->: machine link not listening: ") + m_listenError);

    TestTCP = false;
    IsBlisterCharged = false;
    CurrentIEncripComu = false;
    ParamEncript = m_config.encipher;
    CurrentPkey = m_config.machineKey;
    if (ParamEncript)
        CurrentComKey = m_cipher->generateKey();

    m_udp = new QUdpSocket(this);
    m_discoveryTimer = new QTimer(this);
    m_discoveryTimer->setInterval(m_config.discoveryIntervalMs);
    connect(m_discoveryTimer, &QTimer::timeout, this, [this] {
        if (!IsConnected)
            EnviarDescubrimientoUDP();
    });
    m_discoveryTimer->start();
}

void TDispenserTCP::setMaintenanceLogin(const QString& user, const QString& password)
{
    m_config.ftpUser = user;
    m_config.ftpPassword = password;
}

TDispenserTCP::~TDispenserTCP()
{
    m_discoveryTimer->stop();
    OnClientConnect = nullptr;
    OnClientDisconnect = nullptr;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_server->close();
    failPendingAnswers();
}

bool TDispenserTCP::isListening() const
{
    return m_server->isListening();
}

quint16 TDispenserTCP::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : m_config.port;
}

// --- sending -------------------------------------------------------------------

QString TDispenserTCP::Qorv_Encript(const QString& x)
{
    return CurrentIEncripComu ? m_cipher->encrypt(x, CurrentComKey) : x;
}

std::optional<QString> TDispenserTCP::Qorv_DesEncript(const QString& x)
{
    if (x.isEmpty())
        return x;
    return m_cipher->decrypt(x, CurrentComKey, CurrentPkey);
}

void TDispenserTCP::writeWire(const QString& wire)
{
    if (!m_socket)
        return;
    const QByteArray bytes = toCp1252(wire);
    // Qt's buffered write switches the socket's write notifier on and off
    // around every order, and each switch wakes the event loop: that cost
    // more than the write itself. With nothing of ours waiting in Qt's buffer
    // the order goes to the socket at once; what the kernel does not take
    // (a full send buffer) follows through Qt's buffer behind it, and on any
    // error the whole order goes Qt's way, which reports the error as always.
    const qsizetype sent = m_socket->bytesToWrite() == 0 ? sendDirect(bytes) : 0;
    if (sent < bytes.size()) {
        m_socket->write(bytes.constData() + sent, bytes.size() - sent);
        m_socket->flush();
    }
}

qsizetype TDispenserTCP::sendDirect(const QByteArray& bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return 0;
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return 0;
    ssize_t n = 0;
    do {
        n = ::send(int(fd), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        takeLastWords(int(fd));
    return n > 0 ? qsizetype(n) : 0;
}

void TDispenserTCP::SendMessage(const QString& msg)
{
    if (isTest) {
        SendStr = msg;
        return;
    }
    if (!m_socket)
        return;
    if (!m_linkReady) {
        // The comm-mode order must be the first frame a machine gets; until
        // it has gone out the link takes no orders.
        LogWrite(QStringLiteral(": OUT: not sent, the machine link is not set up yet: ")
                 + msg.section(QLatin1Char(';'), 0, 0).left(40));
        return;
    }
    const bool enciphered = CurrentIEncripComu;
    // A cipher text carries no terminator of its own; the frame gets one.
    writeWire(enciphered ? Qorv_Encript(msg) + QLatin1Char('|') : msg);
    // The log line decodes every field of a Unicode order: only made when
    // the log is on.
    if (LogEnabled())
        LogWrite((enciphered ? QStringLiteral(": OUTe: ") : QStringLiteral(": OUT: "))
                 + (dispenserUsesUnicode(SoftVersion()) ? dispenserDecodedForLog(msg) : msg));
}

bool TDispenserTCP::sendCommModeOrder(bool encipher, const QString& key, const QString& machineKey)
{
    if (!m_socket)
        return false;
    // The order carries the connection key: only its masked form is logged.
    LogWrite(QStringLiteral(": OUT -->: ") + orderCommModeForLog(encipher));
    const PendingPtr p = expectAnswer(QStringLiteral("answercommode"), true);
    writeWire(m_cipher->encryptMachine(orderCommMode(encipher, key), machineKey) + QLatin1Char('|'));
    m_linkReady = true;
    const bool answered = awaitAnswer(p, m_config.exchangeWaitMs);
    LogWrite(QStringLiteral(": IN -->: ") + (answered ? QStringLiteral("answercommode") : QStringLiteral("no answer")));
    return answered;
}

void TDispenserTCP::SendCommMode()
{
    sendCommModeOrder(CurrentIEncripComu, CurrentComKey, CurrentPkey);
}

bool TDispenserTCP::ChangeComMode(bool Iencript, const QString& vKey, const QString& pkey)
{
    if (!m_socket)
        return false;
    // A machine that refuses keeps the key it had: so does the link.
    const QString previousPkey = CurrentPkey;
    CurrentPkey = pkey;
    if (!sendCommModeOrder(Iencript, Iencript ? vKey : QString(), pkey)) {
        CurrentPkey = previousPkey;
        return false;
    }
    LogWrite(QStringLiteral(": COM -->: CAMBIO DE MODO DE COMUNICACIONES"));
    CurrentComKey = vKey;
    CurrentIEncripComu = Iencript;
    return true;
}

bool TDispenserTCP::IsAlive()
{
    // A machine whose connection has not had its comm-mode order yet is not
    // there for requests.
    if (!m_socket || !m_linkReady)
        return false;
    const PendingPtr p = expectAnswer(QStringLiteral("answerht"));
    p->anyMessageCounts = true;
    SendMessage(requestHT());
    const QPointer<TDispenserTCP> self(this);
    const bool answered = awaitAnswer(p, m_config.exchangeWaitMs);
    if (!self)
        return false; // the link ended during the wait
    const bool alive = answered || p->anyMessage;
    if (m_socket)
        IsConnected = alive;
    return alive;
}

bool TDispenserTCP::HasClients() const
{
    return !m_socket.isNull();
}

QString TDispenserTCP::DispenserIpAdress() const
{
    return m_socket ? m_socket->peerAddress().toString() : QString();
}

// --- connections ----------------------------------------------------------------

void TDispenserTCP::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QTcpSocket* s = m_server->nextPendingConnection();
        if (!s)
            break;
        const QHostAddress peer = s->peerAddress();
        if (!m_config.machineAddress.trimmed().isEmpty()) {
            const QHostAddress allowed(m_config.machineAddress.trimmed());
            if (!peer.isEqual(allowed, QHostAddress::TolerantConversion)) {
                LogWrite(QStringLiteral(": IN -->: connection refused, not the machine's address: ") + peer.toString());
                s->abort();
                s->deleteLater();
                continue;
            }
        }
        if (m_socket) {
            LogWrite(QStringLiteral(": IN -->: a new machine connection replaces the one from ")
                     + m_socket->peerAddress().toString());
            // The old link is gone as surely as by a disconnect: what it
            // still carried is handled and whoever drives the machine hears so.
            endLink(m_socket);
        }
        m_socket = s;
        m_linkReady = false;
        // Orders are small and each waits for the machine: no Nagle delay.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const quint64 generation = ++m_generation;
        connect(s, &QTcpSocket::readyRead, this, &TDispenserTCP::onReadyRead);
        connect(s, &QTcpSocket::disconnected, this, [this, s] { onSocketGone(s); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
            LogWrite(QStringLiteral(": IN -->: machine connection error: ") + s->errorString());
            if (s->state() == QAbstractSocket::UnconnectedState)
                onSocketGone(s);
        });
        LogWrite(QStringLiteral(": OUT -->: Dosarion Connection"));
        QTimer::singleShot(m_config.connectDelayMs, this, [this, generation] { finishConnect(generation); });
    }
}

void TDispenserTCP::finishConnect(quint64 generation)
{
    if (generation != m_generation || !m_socket)
        return;
    CurrentIEncripComu = ParamEncript;
    CurrentComKey = m_cipher->generateKey();
    SendCommMode();
    if (generation != m_generation || !m_socket)
        return; // the machine went away while the comm mode was sent
    IsConnected = true;
    if (OnClientConnect)
        OnClientConnect(m_socket.data());
}

void TDispenserTCP::resetConnectionState()
{
    m_buffer.clear();
    m_frames.clear();
    m_linkReady = false;
    IsConnected = false;
    CurrentIEncripComu = false;
    CurrentComKey.clear();
    failPendingAnswers();
}

void TDispenserTCP::takeLastWords(int fd)
{
    // A machine that resets the link may have written its last reports (a
    // blister's close) just before. Qt, meeting the reset with an order of
    // ours, closes the socket with whatever it had not read yet: what
    // arrived is taken first, while the socket is still open, and handled
    // when the link is found gone.
    // What Qt has read already came before what the kernel still holds.
    QByteArray bytes = m_socket ? m_socket->readAll() : QByteArray();
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            bytes.append(chunk, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    takeFrames(bytes);
}

void TDispenserTCP::onSocketGone(QTcpSocket* socket)
{
    if (socket != m_socket.data())
        return;
    LogWrite(QStringLiteral(": IN -->: machine disconnected"));
    endLink(socket);
}

void TDispenserTCP::endLink(QTcpSocket* socket)
{
    m_socket = nullptr;
    socket->disconnect(this);
    // What the machine wrote before the link went is still its word, read
    // by Qt or not: it is handled (nothing can be sent back now) before the
    // link's state, and the keys that decipher it, are cleared.
    takeFrames(socket->readAll());
    socket->abort();
    socket->deleteLater();
    drainFrames();
    ++m_generation;
    resetConnectionState();
    if (OnClientDisconnect)
        OnClientDisconnect(nullptr);
}

// --- receiving ----------------------------------------------------------------------

void TDispenserTCP::onReadyRead()
{
    auto* s = qobject_cast<QTcpSocket*>(sender());
    if (!s || s != m_socket.data())
        return;
    takeFrames(s->readAll());
    drainFrames();
}

void TDispenserTCP::takeFrames(const QByteArray& bytes)
{
    const QList<QByteArray> frames = m_buffer.feed(bytes);
    if (m_buffer.takeOverflow())
        LogWrite(QStringLiteral(": INP: received text without terminator dropped (too long)"));
    for (const QByteArray& f : frames)
        m_frames.push_back(f);
}

void TDispenserTCP::drainFrames()
{
    // A handler may wait for an answer and so run this again from inside;
    // every run takes frames from the front, so they stay in arrival order.
    while (!m_frames.empty()) {
        const QByteArray frame = m_frames.front();
        m_frames.pop_front();
        processFrame(frame);
    }
}

void TDispenserTCP::processFrame(const QByteArray& frame)
{
    const QString text = fromCp1252(frame);
    if (!isEncipheredText(text)) {
        // On an enciphered link (or one that is to be enciphered and has not
        // had its comm-mode order yet) a plain frame is not the machine's:
        // anyone on the network could have written it.
        if (CurrentIEncripComu || (ParamEncript && !m_linkReady)) {
            LogWrite(QStringLiteral(": INP: plain message on an enciphered link dropped (")
                     + QString::number(frame.size()) + QStringLiteral(" bytes)"));
            return;
        }
        GetMessage(text);
        return;
    }
    QString body = text;
    if (body.endsWith(QLatin1Char('|')))
        body.chop(1);
    const std::optional<QString> plain = Qorv_DesEncript(body);
    if (!plain) {
        LogWrite(QStringLiteral(": INP: enciphered message that cannot be deciphered ignored (")
                 + QString::number(frame.size()) + QStringLiteral(" bytes)"));
        return;
    }
    GetMessage(*plain);
}

// --- discovery ------------------------------------------------------------------------

bool TDispenserTCP::Broadcast() const
{
    return m_discoveryTimer->isActive();
}

void TDispenserTCP::SetBroadcast(bool on)
{
    if (on)
        m_discoveryTimer->start();
    else
        m_discoveryTimer->stop();
}

QString TDispenserTCP::localAddressText() const
{
    const QHostAddress bound = m_server->isListening() ? m_server->serverAddress() : QHostAddress();
    if (!bound.isNull() && bound != QHostAddress::Any && bound != QHostAddress::AnyIPv4
        && bound != QHostAddress::AnyIPv6)
        return bound.toString();
    const auto all = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : all) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    }
    return QStringLiteral("127.0.0.1");
}

QString TDispenserTCP::discoveryMessage() const
{
    return QStringLiteral("M-SEARCH;Host:") + localAddressText() + QLatin1Char(':') + QString::number(serverPort())
        + QLatin1Char(';');
}

void TDispenserTCP::EnviarDescubrimientoUDP()
{
    QHostAddress target;
    if (!target.setAddress(m_config.discoveryTarget.trimmed())) {
        if (!m_discoveryErrorLogged)
            LogWrite(QStringLiteral(": OUT -->: discovery target is not an address: ") + m_config.discoveryTarget);
        m_discoveryErrorLogged = true;
        return;
    }
    if (!destinationAllowed(target))
        return;
    const qint64 sent = m_udp->writeDatagram(toCp1252(discoveryMessage()), target, m_config.discoveryPort);
    if (sent < 0) {
        if (!m_discoveryErrorLogged)
            LogWrite(QStringLiteral(": OUT -->: discovery not sent: ") + m_udp->errorString());
        m_discoveryErrorLogged = true;
    } else {
        m_discoveryErrorLogged = false;
    }
}

} // namespace qorv

#include "moc_DispenserTcp.cpp"

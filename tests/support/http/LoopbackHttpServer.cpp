#include "support/http/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace qorv::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

namespace {

// A server whose connections are handed over once their TLS handshake is
// done, so the request is read in plain text like any other.
class TlsServer : public QTcpServer {
public:
    TlsServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
        : QTcpServer(parent)
    {
        m_config = QSslConfiguration::defaultConfiguration();
        m_config.setLocalCertificate(certificate);
        m_config.setPrivateKey(key);
        m_config.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_config);
        connect(socket, &QSslSocket::encrypted, this, [this, socket] {
            addPendingConnection(socket);
            Q_EMIT newConnection();
        });
        // A client that refuses the certificate ends the handshake.
        connect(socket, &QSslSocket::errorOccurred, socket, [socket] {
            if (!socket->isEncrypted())
                socket->deleteLater();
        });
        socket->startServerEncryption();
    }

private:
    QSslConfiguration m_config;
};

// The marker of a path that gets no answer.
const QByteArray kNoAnswer = QByteArrayLiteral("\0no answer\0");
} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    start();
}

LoopbackHttpServer::LoopbackHttpServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QObject(parent)
    , m_tls(true)
{
    m_server = new TlsServer(certificate, key, this);
    start();
}

void LoopbackHttpServer::start()
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::listening() const { return m_server->isListening(); }
quint16 LoopbackHttpServer::port() const { return m_server->serverPort(); }

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port()).arg(path);
}

QByteArray LoopbackHttpServer::response(int status, const QByteArray& body, const QByteArray& contentType)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

void LoopbackHttpServer::serve(const QString& path, const QByteArray& body, const QByteArray& contentType)
{
    m_answers.insert(path, response(200, body, contentType));
}

void LoopbackHttpServer::serveStatus(const QString& path, int status, const QByteArray& body)
{
    m_answers.insert(path, response(status, body.isNull() ? reasonPhrase(status) : body));
}

void LoopbackHttpServer::serveRaw(const QString& path, const QByteArray& rawResponse)
{
    m_answers.insert(path, rawResponse);
}

void LoopbackHttpServer::serveRedirect(const QString& path, const QString& location)
{
    QByteArray r = "HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8()
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    m_answers.insert(path, r);
}

void LoopbackHttpServer::serveNothing(const QString& path)
{
    m_answers.insert(path, kNoAnswer);
}

void LoopbackHttpServer::remove(const QString& path) { m_answers.remove(path); }

QStringList LoopbackHttpServer::requestedPaths() const
{
    QStringList paths;
    for (const Request& r : m_requests)
        paths << r.path;
    return paths;
}

int LoopbackHttpServer::requestCount(const QString& path) const
{
    int n = 0;
    for (const Request& r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // An encrypted connection may hand over with the request already read.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return; // the head is not complete yet
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();

    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QUrl target(QString::fromUtf8(first.value(1)));
    request.path = target.path();
    request.query = target.query(QUrl::FullyEncoded);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    m_requests.append(request);

    auto it = m_answers.constEnd();
    if (!request.query.isEmpty())
        it = m_answers.constFind(request.path + u'?' + request.query);
    if (it == m_answers.constEnd())
        it = m_answers.constFind(request.path);
    const QByteArray answer = it != m_answers.constEnd()
        ? *it
        : response(m_defaultStatus, reasonPhrase(m_defaultStatus));
    if (answer == kNoAnswer) {
        m_held.append(socket);
        return;
    }
    socket->write(answer);
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace qorv::test

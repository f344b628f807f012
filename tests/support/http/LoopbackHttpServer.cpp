#include "support/http/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

namespace qorv::test {

namespace {

// Also serves as the body where none was given, so a status missing here yields the text "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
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
    // Replaces the base behaviour, which would queue a plain socket at once: here the socket joins
    // the queue only when "encrypted" arrives.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_config);
        connect(socket, &QSslSocket::encrypted, this, [this, socket] {
            // Queued by hand, so newConnection has to be emitted by hand too; otherwise nobody
            // would fetch the socket.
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
    // Port 0 lets the system pick a free port, so port() and url() mean something only from here
    // on; listening() tells whether it worked.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::listening() const
{
    return m_server->isListening();
}
quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

// The path follows the port directly, so it has to start with "/". It is filled in last, so that
// an escape such as "%20" in it is not taken for a place marker.
QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(path);
}

// Content-Length counts the bytes of the body, not characters: a 404 with the body "Not Found"
// says 9.
QByteArray LoopbackHttpServer::response(int status, const QByteArray& body, const QByteArray& contentType)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

// The key holds no method, so this answers any method unless a more specific entry exists;
// registering the path again replaces the answer.
void LoopbackHttpServer::serve(const QString& path, const QByteArray& body, const QByteArray& contentType)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(path, response(200, body, contentType));
}

void LoopbackHttpServer::serveStatus(const QString& path, int status, const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    // A null body gets the reason phrase, while an empty but non-null one stays empty.
    m_answers.insert(path, response(status, body.isNull() ? reasonPhrase(status) : body));
}

// The bytes go out unchanged, so status line and headers are the caller's task; empty bytes make
// the server drop the connection.
void LoopbackHttpServer::serveRaw(const QString& path, const QByteArray& rawResponse)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(path, rawResponse);
}

void LoopbackHttpServer::answer(const QByteArray& method, const QString& path, int status, const QByteArray& body,
                                const QByteArray& contentType)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(QString::fromLatin1(method) + u' ' + path, response(status, body, contentType));
}

// Each request uses up one reply, but the last stays: with A and B registered, three requests get
// A, B, B. An empty list counts as no sequence.
void LoopbackHttpServer::answerSequence(const QByteArray& method, const QString& path,
                                        const QList<QByteArray>& rawResponses)
{
    std::lock_guard lock(m_mutex);
    m_sequences.insert(QString::fromLatin1(method) + u' ' + path, rawResponses);
}

// The responder runs in the server's thread while m_mutex is held, so calls from other threads
// wait until it returns. It wins over sequences and fixed answers.
void LoopbackHttpServer::answerWith(const QByteArray& method, const QString& path, Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_responders.insert(QString::fromLatin1(method) + u' ' + path, std::move(responder));
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::recorded() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void LoopbackHttpServer::serveRedirect(const QString& path, const QString& location)
{
    std::lock_guard lock(m_mutex);
    QByteArray r = "HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8()
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    m_answers.insert(path, r);
}

void LoopbackHttpServer::serveNothing(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(path, kNoAnswer);
}

// Takes away only the fixed answer under exactly this key; a responder or sequence for the same
// path stays.
void LoopbackHttpServer::remove(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_answers.remove(path);
}

QStringList LoopbackHttpServer::requestedPaths() const
{
    std::lock_guard lock(m_mutex);
    QStringList paths;
    for (const Request& r : m_requests)
        paths << r.path;
    return paths;
}

int LoopbackHttpServer::requestCount(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const Request& r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

void LoopbackHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, or for none yet when a TLS handshake
    // is still running, so the loop runs until the queue is empty.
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

// Runs again for each piece that arrives and parses from the start of the gathered bytes, going on
// only when the request is whole.
void LoopbackHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return; // the head is not complete yet
    const QList<QByteArray> lines = buffer.left(end).split('\n');

    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QUrl target(QString::fromUtf8(first.value(1)));
    // The path is decoded but the query stays encoded, so "/a%20b?x=%20" is looked up as "/a
    // b?x=%20".
    request.path = target.path();
    request.query = target.query(QUrl::FullyEncoded);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Without this header the length is 0, and the request counts as complete right after its
    // head.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() - (end + 4) < length)
        return; // the body is not complete yet
    request.body = buffer.mid(end + 4, length);
    // Done before replying, because closing the socket can remove this entry from m_pending and
    // leave the reference dangling.
    buffer.clear();

    QByteArray answer;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the reply is chosen, so a client that has its answer finds the request
        // in recorded(), and held or dropped ones count too.
        m_requests.append(request);
        const QString verb = QString::fromLatin1(request.method) + u' ';
        auto responder = m_responders.constFind(verb + request.path);
        if (responder != m_responders.constEnd()) {
            answer = (*responder)(request);
            found = true;
        }
        auto seq = m_sequences.find(verb + request.path);
        if (!found && seq != m_sequences.end() && !seq->isEmpty()) {
            answer = seq->size() > 1 ? seq->takeFirst() : seq->first();
            found = true;
        }
        // From most to least specific, the method weighing more than the query: GET /a?x=1 tries
        // "GET /a?x=1", "GET /a", "/a?x=1", then "/a".
        QStringList keys;
        if (!request.query.isEmpty())
            keys << verb + request.path + u'?' + request.query;
        keys << verb + request.path;
        if (!request.query.isEmpty())
            keys << request.path + u'?' + request.query;
        keys << request.path;
        for (const QString& k : std::as_const(keys)) {
            if (found)
                break;
            auto it = m_answers.constFind(k);
            if (it != m_answers.constEnd()) {
                answer = *it;
                found = true;
            }
        }
        if (!found)
            answer = response(m_defaultStatus, reasonPhrase(m_defaultStatus));
    }
    if (answer == kNoAnswer) {
        // The socket stays open without a reply, so the client waits until it gives up itself.
        m_held.append(socket);
        return;
    }
    if (!answer.isEmpty()) {
        socket->write(answer);
        socket->flush();
        // Closes only after the written bytes have gone out, unlike abort(), which discards them.
        socket->disconnectFromHost();
    } else {
        socket->abort(); // dropped without a word
    }
}

HttpServerThread::HttpServerThread()
    : HttpServerThread(QSslCertificate(), QSslKey())
{
}

// A null certificate gives a plain HTTP server. m_context lives in the new thread, so calls
// invoked on it run there.
HttpServerThread::HttpServerThread(const QSslCertificate& certificate, const QSslKey& key)
    : m_thread(new QThread)
    , m_context(new QObject)
{
    m_context->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_context,
        [this, certificate, key] {
            // Created in the thread that will serve it, as sockets and their notifiers belong to
            // the thread they are made in. The blocking call means m_server is set when the
            // constructor returns.
            m_server = certificate.isNull() ? new LoopbackHttpServer : new LoopbackHttpServer(certificate, key);
        },
        Qt::BlockingQueuedConnection);
}

HttpServerThread::~HttpServerThread()
{
    // The server is deleted in its own thread while that event loop still runs, hence before
    // quit(). Destroying this object from that same thread would deadlock on the blocking call.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_server;
            m_server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_context; // its thread has ended
    delete m_thread;
}

} // namespace qorv::test

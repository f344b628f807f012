#pragma once
// An HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests: serves the
// bodies and status codes a test sets per path, can send a raw answer (a
// truncated body, a broken header) and records every request it saw. It
// runs in the test's thread: a client that waits in an event loop lets it
// answer. Every answer closes the connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace qorv::test {

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path; // without the query
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    bool listening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" + path (path starts with "/").
    QString url(const QString& path = QStringLiteral("/")) const;

    // 200 with this body for GET of `path`.
    void serve(const QString& path, const QByteArray& body,
               const QByteArray& contentType = "application/octet-stream");
    // This status with a short text body.
    void serveStatus(const QString& path, int status, const QByteArray& body = QByteArray());
    // The bytes are written as they are, then the connection closes.
    void serveRaw(const QString& path, const QByteArray& rawResponse);
    // A 302 to `location`.
    void serveRedirect(const QString& path, const QString& location);
    void remove(const QString& path);
    // Every path not set answers this status (404 at first).
    void setDefaultStatus(int status) { m_defaultStatus = status; }

    const QList<Request>& requests() const { return m_requests; }
    QStringList requestedPaths() const;
    int requestCount(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    static QByteArray response(int status, const QByteArray& body,
                               const QByteArray& contentType = "text/plain");

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    QTcpServer* m_server;
    QHash<QString, QByteArray> m_answers; // path -> full raw response
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
    int m_defaultStatus = 404;
};

} // namespace qorv::test

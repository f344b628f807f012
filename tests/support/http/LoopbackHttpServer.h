#pragma once
// An HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests: serves the
// bodies and status codes a test sets per path (or per path and query),
// can send a raw answer (a truncated body, a broken header) or none at all,
// and records every request it saw. Made with a certificate and key it
// speaks HTTPS. It runs in the test's thread: a client that waits in an
// event loop lets it answer. Every answer closes the connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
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
        QString path;  // without the query
        QString query; // after "?", empty when none
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    // HTTPS with this certificate and key (see ThrowawayCertificate.h).
    LoopbackHttpServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    bool listening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" (or "https://...") + path (path starts with "/").
    QString url(const QString& path = QStringLiteral("/")) const;
    bool tls() const { return m_tls; }

    // 200 with this body for GET of `path`. A `path` with "?" answers only
    // that query; one without answers every query the path is asked with
    // that has no answer of its own.
    void serve(const QString& path, const QByteArray& body,
               const QByteArray& contentType = "application/octet-stream");
    // This status with a short text body.
    void serveStatus(const QString& path, int status, const QByteArray& body = QByteArray());
    // The bytes are written as they are, then the connection closes.
    void serveRaw(const QString& path, const QByteArray& rawResponse);
    // A 302 to `location`.
    void serveRedirect(const QString& path, const QString& location);
    // Reads the request and never answers (the client's time-out).
    void serveNothing(const QString& path);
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
    void start();

    QTcpServer* m_server;
    bool m_tls = false;
    QList<QTcpSocket*> m_held; // connections left unanswered
    QHash<QString, QByteArray> m_answers; // path -> full raw response
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
    int m_defaultStatus = 404;
};

} // namespace qorv::test

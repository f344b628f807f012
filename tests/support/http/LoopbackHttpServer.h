#pragma once
// An HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests: serves the
// bodies and status codes a test sets per path (or per path and query),
// can send a raw answer (a truncated body, a broken header) or none at all,
// and records every request it saw, body included. Answers may be set per
// verb, and a path may answer a scripted sequence (one answer per request,
// the last one repeated). Made with a certificate and key it speaks HTTPS.
// It runs in the thread that made it: a client that waits in an event loop
// there lets it answer; HttpServerThread runs one on a thread of its own,
// for clients on other threads. Its settings and records may be used from
// any thread. Every answer closes the connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

class QTcpServer;
class QThread;
class QTcpSocket;

namespace qorv::test {

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path; // without the query
        QString query; // after "?", empty when none
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body; // as many bytes as Content-Length said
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
    void serve(const QString& path, const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
    // This status with a short text body.
    void serveStatus(const QString& path, int status, const QByteArray& body = QByteArray());
    // The bytes are written as they are, then the connection closes.
    void serveRaw(const QString& path, const QByteArray& rawResponse);
    // A 302 to `location`.
    void serveRedirect(const QString& path, const QString& location);
    // Reads the request and never answers (the client's time-out).
    void serveNothing(const QString& path);
    void remove(const QString& path);
    // This status and body for `method` (GET, POST, PATCH...) of `path`
    // only; it wins over an answer set for the path alone.
    void answer(const QByteArray& method, const QString& path, int status, const QByteArray& body,
                const QByteArray& contentType = "application/json");
    // One raw answer per request of `method` to `path`, in order; the last
    // one answers every request after it. An empty answer drops the
    // connection without a word.
    void answerSequence(const QByteArray& method, const QString& path, const QList<QByteArray>& rawResponses);
    // The raw answer to each request of `method` to `path` made from the
    // request itself (a peer that answers what it was sent). Runs on the
    // server's thread; wins over every other answer of that path.
    using Responder = std::function<QByteArray(const Request&)>;
    void answerWith(const QByteArray& method, const QString& path, Responder responder);
    // Every path not set answers this status (404 at first).
    void setDefaultStatus(int status) { m_defaultStatus = status; }

    // For the thread that runs the server (see recorded()).
    const QList<Request>& requests() const { return m_requests; }
    // A copy, safe from any thread.
    QList<Request> recorded() const;
    QStringList requestedPaths() const;
    int requestCount(const QString& path) const;
    void clearRequests();

    static QByteArray response(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void start();

    QTcpServer* m_server;
    bool m_tls = false;
    QList<QTcpSocket*> m_held; // connections left unanswered
    mutable std::recursive_mutex m_mutex; // answers and records
    QHash<QString, QByteArray> m_answers; // [METHOD ]path -> full raw response
    QHash<QString, QList<QByteArray>> m_sequences; // METHOD path -> answers left
    QHash<QString, Responder> m_responders; // METHOD path -> maker of the answer
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
    int m_defaultStatus = 404;
};

// A LoopbackHttpServer made, run and destroyed on a thread of its own.
class HttpServerThread {
public:
    HttpServerThread();
    // HTTPS with this certificate and key.
    HttpServerThread(const QSslCertificate& certificate, const QSslKey& key);
    ~HttpServerThread();
    HttpServerThread(const HttpServerThread&) = delete;
    HttpServerThread& operator=(const HttpServerThread&) = delete;

    LoopbackHttpServer& server() { return *m_server; }
    LoopbackHttpServer* operator->() { return m_server; }

private:
    QThread* m_thread;
    QObject* m_context; // lives on m_thread: what runs there is called through it
    LoopbackHttpServer* m_server = nullptr;
};

} // namespace qorv::test

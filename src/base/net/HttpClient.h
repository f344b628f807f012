#pragma once
// The program's one HTTP client: every caller that talks HTTP (update
// check, updater, cloud, agency lookup, drug information, wholesalers) goes
// through it, so that each gets the same guards:
// - only http and https, and only destinations the loopback guard allows,
//   redirects included;
// - TLS 1.2 or later with the server's certificate checked; a redirect from
//   https to http is refused;
// - a stall time-out (no data for a while) and a total time-out, so no wait
//   is unbounded;
// - a failure for any status outside 2xx and for a body shorter than the
//   Content-Length the server announced;
// - a request made on a thread whose interruption was requested
//   (QThread::requestInterruption) is aborted within a tenth of a second,
//   so a program that ends need not wait for a slow server; so is one whose
//   caller's cancel check says the user asked to stop.
// Requests run on the calling thread in a local event loop; the client
// needs no widgets. Failures come back as a text for the log: addresses in
// it never carry a user or password.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QIODevice;

namespace qorv {

struct HttpLimits {
    int stallTimeoutMs = 20000; // no data for this long ends the transfer
    int totalTimeoutMs = 15 * 60 * 1000; // the whole transfer
    int maxRedirects = 5;
};

struct HttpRequest {
    QString url;
    QByteArray method = "GET";
    QByteArray body; // sent with POST and PUT
    QList<QPair<QByteArray, QByteArray>> headers; // extra request headers
    bool fresh = false; // a fresh copy, past every cache
    bool refuseEmpty = false; // an empty body is a failure
    // Asked every tenth of a second while the request runs (the client's
    // event loop runs whatever sets it); true ends the request as Cancelled.
    std::function<bool()> cancelled;
};

struct HttpResult {
    // What went wrong, for callers that tell the user in their own words.
    enum class Failure {
        None,
        Address, // not an http or https address
        Refused, // the loopback guard refused the destination or a redirect
        Timeout, // stalled or over the total time
        Tls, // the secure connection failed (certificate, protocol)
        Status, // an HTTP status outside 2xx
        Network, // any other transport failure
        Local, // the answer could not be kept (write, size bound)
        Truncated, // shorter than announced
        Empty, // empty where a body was required
        Cancelled, // the calling thread was asked to stop, or the caller's cancel check said so
    };
    bool ok = false;
    Failure failure = Failure::None;
    int status = 0; // the HTTP status; 0 when no answer came
    QString error; // why it failed; empty on success
    qint64 bytes = 0; // body bytes received
    QByteArray contentType;
    QByteArray body; // fetch() only
};

class HttpClient {
public:
    explicit HttpClient(HttpLimits limits = {});
    const HttpLimits& limits() const { return m_limits; }
    void setLimits(const HttpLimits& limits) { m_limits = limits; }

    // Sends the request and writes the answer's body to `sink` as it
    // arrives; what reached the sink of a failed request is the caller's to
    // throw away.
    HttpResult send(const HttpRequest& request, QIODevice& sink) const;
    // The answer's body in memory; a body above `maxBytes` is a failure.
    HttpResult fetch(const HttpRequest& request, qint64 maxBytes = 16 * 1024 * 1024) const;
    // The answer's body into `localFile`, which is replaced only when the
    // request succeeded; otherwise it is left as it was.
    HttpResult download(const HttpRequest& request, const QString& localFile) const;

private:
    HttpLimits m_limits;
};

// An address as the log may show it: without user and password.
QString loggableUrl(const QString& url);

} // namespace qorv

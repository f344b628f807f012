/*
 * Sends one HTTP request at a time and turns whatever happens into an HttpResult. send() does the
 * work: it checks the address, starts the reply, and spins a local event loop in which timers,
 * redirect checks and arriving data act through lambdas that share flags on its stack. Once the
 * loop ends, those flags are read in a fixed order to pick a single failure. fetch() and
 * download() only choose the sink, a bounded buffer or a QSaveFile, and reword the write failure
 * that send() reports.
 */
#include "base/net/HttpClient.h"

#include "base/LoopbackGuard.h"
#include "base/ProgramFolder.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace qorv {
namespace {

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

HttpResult failure(HttpResult::Failure kind, const QString& why)
{
    HttpResult r;
    r.failure = kind;
    r.error = why;
    return r;
}

// A sink that refuses to grow past a bound.
class BoundedBuffer final : public QBuffer {
public:
    explicit BoundedBuffer(qint64 max)
        : m_max(max)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        // A chunk is taken whole or not at all, and reaching the bound exactly is allowed. With a
        // bound of 10 and 8 bytes held, 2 more fit but 3 give 11 and are refused; the -1 makes
        // send() stop the transfer.
        if (buffer().size() + len > m_max)
            return -1;
        return QBuffer::writeData(data, len);
    }

private:
    qint64 m_max;
};

} // namespace

QString loggableUrl(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveUserInfo);
}

HttpClient::HttpClient(HttpLimits limits)
    : m_limits(limits)
{
}

HttpResult HttpClient::send(const HttpRequest& req, QIODevice& sink) const
{
    const QUrl u(req.url);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return failure(HttpResult::Failure::Address, QStringLiteral("not an http or https address"));
    if (!urlAllowed(req.url))
        return failure(HttpResult::Failure::Refused, QStringLiteral("destination refused"));

    QNetworkAccessManager nam;
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, which gives the
    // handler below the chance to refuse it.
    nam.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkRequest request(u);
    request.setHeader(QNetworkRequest::UserAgentHeader, executableName());
    request.setTransferTimeout(m_limits.stallTimeoutMs);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    if (req.fresh) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setRawHeader("Cache-Control", "no-cache");
        request.setRawHeader("Pragma", "no-cache");
    }
    for (const auto& [name, value] : req.headers)
        request.setRawHeader(name, value);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    // A GET that carries a body cannot go through get(), so it takes the custom request path like
    // the other methods.
    QNetworkReply* reply = req.method == "GET" && req.body.isEmpty()
        ? nam.get(request)
        : nam.sendCustomRequest(request, req.method, req.body);
    bool writeFailed = false;
    qint64 written = 0;
    QString refusedRedirect;
    QEventLoop loop;
    QTimer total;
    total.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&total, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    // A thread that is asked to stop, or a user who cancelled, does not
    // wait for the server.
    QTimer interruption;
    bool interrupted = false;
    bool cancelled = false;
    QObject::connect(&interruption, &QTimer::timeout, reply, [&] {
        if (QThread::currentThread()->isInterruptionRequested()) {
            interrupted = true;
            reply->abort();
        } else if (req.cancelled && req.cancelled()) {
            cancelled = true;
            reply->abort();
        }
    });
    interruption.start(100);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& to) {
        // A relative Location is resolved against the address reached so far, while the downgrade
        // test looks at the original address: once started on https, no hop may leave it.
        const QUrl target = reply->url().resolved(to);
        const bool downgrade = isHttps(u) && !isHttps(target);
        if (downgrade || !urlAllowed(target.toString())) {
            refusedRedirect = target.toString(QUrl::RemoveUserInfo);
            reply->abort();
            return;
        }
        Q_EMIT reply->redirectAllowed();
    });
    // After a failed write nothing more is taken, since abort() itself can lead to further signals
    // and the last read below still calls this. Only bytes the sink accepted are counted.
    auto take = [&](const QByteArray& chunk) {
        if (writeFailed || chunk.isEmpty())
            return;
        if (sink.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        written += chunk.size();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { take(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    total.start(m_limits.totalTimeoutMs);
    // The timer would first ask after a tenth of a second; this check ends a request that was
    // already cancelled before it started.
    if (QThread::currentThread()->isInterruptionRequested()) {
        interrupted = true;
        reply->abort();
    } else if (req.cancelled && req.cancelled()) {
        cancelled = true;
        reply->abort();
    }
    // abort() above finishes the reply at once, before the loop runs, and that quit would be lost;
    // exec() would then wait for a signal already sent.
    if (!reply->isFinished())
        loop.exec();
    total.stop();
    interruption.stop();
    // Picks up bytes that arrived with the end of the reply and were not read by a readyRead call.
    take(reply->readAll());

    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.bytes = written;
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    reply->deleteLater();

    using F = HttpResult::Failure;
    const auto fail = [&](F kind, const QString& why) {
        result.failure = kind;
        result.error = why;
    };
    // The order matters: each abort() made here leaves the reply with a cancelled error, which the
    // transport branch further down would report as a time-out. The flags therefore come first and
    // tell the real cause. A 404 also sets a reply error, but its status is not 0, so it falls
    // through to the status branch.
    if (interrupted)
        fail(F::Cancelled, QStringLiteral("cancelled: the program is ending"));
    else if (cancelled)
        fail(F::Cancelled, QStringLiteral("cancelled by the user"));
    else if (!refusedRedirect.isEmpty())
        fail(F::Refused, QStringLiteral("redirect refused: ") + refusedRedirect);
    else if (timedOut)
        fail(F::Timeout, QStringLiteral("time-out"));
    else if (writeFailed)
        fail(F::Local, QStringLiteral("cannot write the answer"));
    else if (error != QNetworkReply::NoError && result.status == 0)
        fail(error == QNetworkReply::SslHandshakeFailedError ? F::Tls
                 : error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError
                 ? F::Timeout // the stall time-out cancels the transfer
                 : F::Network,
             errorText);
    else if (result.status < 200 || result.status > 299)
        fail(F::Status, QStringLiteral("HTTP status %1").arg(result.status));
    else if (error != QNetworkReply::NoError)
        fail(F::Network, errorText);
    else if (announced.isValid() && announced.toLongLong() != written)
        fail(F::Truncated, QStringLiteral("truncated: %1 of %2 bytes").arg(written).arg(announced.toLongLong()));
    else if (written == 0 && req.refuseEmpty)
        fail(F::Empty, QStringLiteral("empty answer"));
    // Success is read from the error text alone, so a failure given to fail() must carry a
    // non-empty text.
    result.ok = result.error.isEmpty();
    return result;
}

HttpResult HttpClient::fetch(const HttpRequest& request, qint64 maxBytes) const
{
    BoundedBuffer buffer(maxBytes);
    buffer.open(QIODevice::WriteOnly);
    HttpResult result = send(request, buffer);
    // With this sink a refused write means the bound was passed. The comparison relies on the
    // exact text set in send(), as the one in download() does; change them together.
    if (!result.ok && result.error == QLatin1String("cannot write the answer"))
        result.error = QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
    if (result.ok)
        result.body = buffer.data();
    return result;
}

HttpResult HttpClient::download(const HttpRequest& request, const QString& localFile) const
{
    const QUrl u(request.url);
    // The address checks come before the file is touched.
    {
        const QString scheme = u.scheme().toLower();
        if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return failure(HttpResult::Failure::Address, QStringLiteral("not an http or https address"));
        if (!urlAllowed(request.url))
            return failure(HttpResult::Failure::Refused, QStringLiteral("destination refused"));
    }
    // QSaveFile writes to a temporary file and puts it in place of `localFile` on commit(), so a
    // transfer that breaks off midway leaves the old content alone.
    QSaveFile out(localFile);
    if (!out.open(QIODevice::WriteOnly))
        return failure(HttpResult::Failure::Local, QStringLiteral("cannot write ") + localFile);
    HttpResult result = send(request, out);
    if (!result.ok) {
        if (result.error == QLatin1String("cannot write the answer"))
            result.error = QStringLiteral("cannot write ") + localFile;
        out.cancelWriting();
        return result;
    }
    // The transfer itself went well here, so the result still says ok and must be turned into a
    // failure by hand.
    if (!out.commit()) {
        result.ok = false;
        result.failure = HttpResult::Failure::Local;
        result.error = QStringLiteral("cannot write ") + localFile;
    }
    return result;
}

} // namespace qorv

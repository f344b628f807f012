#include "catalogue/CimaHttp.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/LoopbackGuard.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace qorv {

namespace {

bool isHttps(const QUrl& u)
{
    return u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

HttpsGetResult failed(HttpsGetResult::Failure f, const QString& text, const QUrl& url)
{
    HttpsGetResult r;
    r.failure = f;
    r.error = text;
    LogWrite(QStringLiteral(": CIMA: ") + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) + QStringLiteral(": ")
             + text);
    return r;
}

} // namespace

HttpsGetResult HttpsGet(const QUrl& url, const HttpsGetOptions& options)
{
    if (!url.isValid() || !isHttps(url))
        return failed(HttpsGetResult::Failure::Refused,
                      Lng(QStringLiteral("ERR_HTTPS_DIRECCION"), QStringLiteral("LA DIRECCION DEL SERVICIO NO ES HTTPS")), url);
    if (!urlAllowed(url.toString()))
        return failed(HttpsGetResult::Failure::Refused,
                      Lng(QStringLiteral("ERR_HTTPS_DESTINO"), QStringLiteral("DESTINO NO PERMITIDO")), url);

    QNetworkAccessManager nam;
    nam.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(5);
    request.setRawHeader("Accept", "application/json");
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.extraCaCertificates.isEmpty()) {
        QList<QSslCertificate> cas = ssl.caCertificates();
        cas += options.extraCaCertificates;
        ssl.setCaCertificates(cas);
    }
    request.setSslConfiguration(ssl);

    QNetworkReply* reply = nam.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QString refusedRedirect;
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& to) {
        const QUrl target = reply->url().resolved(to);
        if (!isHttps(target) || !urlAllowed(target.toString())) {
            refusedRedirect = target.toString(QUrl::RemoveUserInfo);
            reply->abort();
            return;
        }
        Q_EMIT reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(options.timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    if (timedOut)
        return failed(HttpsGetResult::Failure::Timeout,
                      Lng(QStringLiteral("ERR_HTTPS_TIEMPO"), QStringLiteral("EL SERVICIO NO RESPONDE (TIEMPO AGOTADO)")), url);
    if (!refusedRedirect.isEmpty())
        return failed(HttpsGetResult::Failure::Refused,
                      Lng(QStringLiteral("ERR_HTTPS_REDIRECCION"), QStringLiteral("REDIRECCION NO PERMITIDA")) + QStringLiteral(": ")
                          + refusedRedirect,
                      url);
    if (error == QNetworkReply::SslHandshakeFailedError)
        return failed(HttpsGetResult::Failure::Tls,
                      Lng(QStringLiteral("ERR_HTTPS_CERTIFICADO"), QStringLiteral("CONEXION SEGURA RECHAZADA")) + QStringLiteral(": ")
                          + errorText,
                      url);
    if (status != 0 && (status < 200 || status > 299)) {
        HttpsGetResult r = failed(HttpsGetResult::Failure::Status,
                                  Lng(QStringLiteral("ERR_HTTPS_ESTADO"), QStringLiteral("EL SERVICIO RESPONDIO CON EL ESTADO"))
                                      + u' ' + QString::number(status),
                                  url);
        r.status = status;
        return r;
    }
    if (error != QNetworkReply::NoError)
        return failed(HttpsGetResult::Failure::Network, errorText, url);
    HttpsGetResult r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace qorv

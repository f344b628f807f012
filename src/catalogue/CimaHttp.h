#pragma once
// The one HTTPS GET the medicines agency lookup makes: TLS 1.2 or later
// with the server's certificate checked, redirects followed only to https
// addresses the loopback guard allows, the HTTP status checked, and a bound
// on the whole request. Kept in one place so that moving to the program's
// shared HTTP client is a change here only.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace qorv {

struct HttpsGetOptions {
    int timeoutMs = 20000;
    // Certificates trusted besides the system's (a test's own certificate).
    QList<QSslCertificate> extraCaCertificates;
};

struct HttpsGetResult {
    enum class Failure { None, Refused, Timeout, Tls, Status, Network };
    Failure failure = Failure::None;
    int status = 0;
    QByteArray body;
    QString error; // translated, for the user
    bool ok() const { return failure == Failure::None; }
};

HttpsGetResult HttpsGet(const QUrl& url, const HttpsGetOptions& options);

} // namespace qorv

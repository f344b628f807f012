#pragma once
// The medicines agency's requests on the program's HTTP client: https
// only, and each failure (refused, time-out, certificate, status, network)
// turned into the text the user sees after "Error:".
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace qorv {

struct HttpsGetResult {
    bool ok = false;
    int status = 0;
    QByteArray body;
    QString error; // translated, for the user
};

HttpsGetResult HttpsGet(const QUrl& url, int timeoutMs);

} // namespace qorv

/*
 * Makes a single HTTPS GET asking for JSON and hands back the status, the body and an error text
 * for the user. An address that is invalid or not https ends the call before a request is built. A
 * failed fetch goes through message() for the user's text, while the log gets the client's own
 * wording.
 */
#include "catalogue/CimaHttp.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/net/HttpClient.h"

namespace qorv {

namespace {

QString message(const HttpResult& r)
{
    using F = HttpResult::Failure;
    switch (r.failure) {
    case F::Address:
        return Lng(QStringLiteral("ERR_HTTPS_DIRECCION"), QStringLiteral("LA DIRECCION DEL SERVICIO NO ES HTTPS"));
    case F::Refused:
        // Refused covers two cases, told apart only by the error text beginning with "redirect" in
        // lower case; rewording that text changes which message the user sees.
        return r.error.startsWith(QLatin1String("redirect"))
            ? Lng(QStringLiteral("ERR_HTTPS_REDIRECCION"), QStringLiteral("REDIRECCION NO PERMITIDA"))
            : Lng(QStringLiteral("ERR_HTTPS_DESTINO"), QStringLiteral("DESTINO NO PERMITIDO"));
    case F::Timeout:
        return Lng(QStringLiteral("ERR_HTTPS_TIEMPO"), QStringLiteral("EL SERVICIO NO RESPONDE (TIEMPO AGOTADO)"));
    case F::Tls:
        return Lng(QStringLiteral("ERR_HTTPS_CERTIFICADO"), QStringLiteral("CONEXION SEGURA RECHAZADA"))
            + QStringLiteral(": ") + r.error;
    case F::Status:
        return Lng(QStringLiteral("ERR_HTTPS_ESTADO"), QStringLiteral("EL SERVICIO RESPONDIO CON EL ESTADO")) + u' '
            + QString::number(r.status);
    // Other failures show the client's text untranslated.
    default:
        return r.error;
    }
}

} // namespace

HttpsGetResult HttpsGet(const QUrl& url, int timeoutMs)
{
    HttpsGetResult out;
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        out.error = Lng(QStringLiteral("ERR_HTTPS_DIRECCION"), QStringLiteral("LA DIRECCION DEL SERVICIO NO ES HTTPS"));
        LogWrite(QStringLiteral(": CIMA: not an https address: ") + loggableUrl(url.toString()));
        return out;
    }
    HttpLimits limits;
    // One value fills both limits, so 20000 caps the entire request at 20 seconds, not just a
    // silent gap.
    limits.stallTimeoutMs = timeoutMs;
    limits.totalTimeoutMs = timeoutMs;
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    const HttpResult r = HttpClient(limits).fetch(request);
    // Copied before the check so that a failed call still carries its status; the body stays empty
    // then.
    out.status = r.status;
    if (!r.ok) {
        out.error = message(r);
        LogWrite(QStringLiteral(": CIMA: ") + loggableUrl(url.toString(QUrl::RemoveQuery)) + QStringLiteral(": ")
                 + r.error);
        return out;
    }
    out.ok = true;
    out.body = r.body;
    return out;
}

} // namespace qorv

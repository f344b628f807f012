/*
 * Sends JSON requests over HTTP and turns each outcome into one reply text. PostJSON, GetJSON and
 * PatchJSON hand over to cloudRequest, which checks the address, the tax id and the token before
 * sending and returns a CloudResponse; AutenticarSync goes through PostJSON and takes the token
 * out of the reply. The identity source, the message sink and the set of shown failures share one
 * mutex. Callbacks are copied under that mutex and called after its release, because it is not
 * recursive and a callback may call back into these functions.
 */
#include "interfaces/cloud/CloudClient.h"

#include "base/Log.h"
#include "base/net/HttpClient.h"
#include "interfaces/cloud/CloudJson.h"
#include "interfaces/cloud/CloudSettings.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace qorv {

namespace {

std::mutex& stateMutex()
{
    static std::mutex m;
    return m;
}

std::function<CloudIdentity()>& identitySource()
{
    static std::function<CloudIdentity()> source;
    return source;
}

std::function<void(const QString&)>& messageSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

// The failure messages shown in the current run of failures (guarded by
// stateMutex): each distinct one is shown once, until a request succeeds.
QSet<QString>& failuresShown()
{
    static QSet<QString> shown;
    return shown;
}
// No reply of the service comes near this: a bigger one is refused unread.
constexpr qint64 kMaxCloudReply = 4 * 1024 * 1024;
// Atomic, since it may be set while workers read it; a request already running keeps the limits it
// was started with.
std::atomic<int> g_timeoutMs{50000};

QString routeOf(const QString& url)
{
    return QUrl(url).path();
}

} // namespace

void setCloudIdentitySource(std::function<CloudIdentity()> source)
{
    std::lock_guard lock(stateMutex());
    identitySource() = std::move(source);
}

CloudIdentity identidadNube()
{
    std::function<CloudIdentity()> source;
    {
        std::lock_guard lock(stateMutex());
        source = identitySource();
    }
    // An empty std::function tests false, so without an installed source the preferences answer,
    // and without preferences a default identity does.
    if (source)
        return source();
    return Preferences ? Preferences->cloudIdentity() : CloudIdentity{};
}

// The bound is on length alone: "404" and "-1" are failures, and so is a successful body of five
// characters or fewer, such as "[]".
CloudReplyKind claseRespuesta(const QString& reply)
{
    if (reply.isEmpty())
        return CloudReplyKind::Empty;
    return reply.size() > 5 ? CloudReplyKind::Reply : CloudReplyKind::Failure;
}

// The order of the tests matters, as a request that was never sent also has ok false. A 404 gives
// "404", a lost connection "-1", and a successful empty body the empty text.
QString CloudResponse::text() const
{
    if (!sent)
        return QStringLiteral("0");
    if (!ok)
        return QString::number(status > 0 ? status : -1);
    return body;
}

void setCloudRequestTimeout(int ms)
{
    g_timeoutMs = ms;
}

// --- Messages ------------------------------------------------------------

void setCloudMessageSink(std::function<void(const QString&)> show)
{
    std::lock_guard lock(stateMutex());
    messageSink() = std::move(show);
    // A new viewer has seen no box yet: the next failure shows one.
    failuresShown().clear();
}

namespace {
// With no sink installed the text is dropped here; cloudFailure has logged its own before coming
// this far.
void deliver(const QString& text)
{
    std::function<void(const QString&)> sink;
    {
        std::lock_guard lock(stateMutex());
        sink = messageSink();
    }
    if (sink)
        sink(text);
}
} // namespace

// The queued call holds its own copy of the text, because it runs after this function has
// returned. Without an application object there is no event loop to queue on, so the sink runs on
// the calling thread.
void cloudNotice(const QString& text)
{
    // Workers never open a box: the user-interface thread does, with the
    // sink installed when the message arrives there.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [text] { deliver(text); }, Qt::QueuedConnection);
    else
        deliver(text);
}

void cloudFailure(const QString& text)
{
    LogWrite(QStringLiteral(": NUBE: ") + maskSecrets(text));
    // The same failure repeated by every background post is shown once; a
    // different one (the missing tax id after a refused connection) is
    // shown too.
    bool nueva = false;
    {
        // Test and insertion share one lock, so two workers failing with the same text at the same
        // moment cannot both find it new.
        std::lock_guard lock(stateMutex());
        nueva = !failuresShown().contains(text);
        if (nueva)
            failuresShown().insert(text);
    }
    // Called with the lock released: without an application object cloudNotice goes straight to
    // deliver, which takes the same mutex.
    if (nueva)
        cloudNotice(text);
}

QString maskSecrets(const QString& text)
{
    // Group 1 keeps the key, the colon and the opening quote, so "token": "abc" becomes "token":
    // "***". The value pattern steps over backslash escapes; otherwise an escaped quote would end
    // the match early and leave the rest of the value readable.
    static const QRegularExpression secret(
        QStringLiteral("(\"(?:activationCode|jwtToken|token|blisterToken)\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)\""));
    QString out = text;
    out.replace(secret, QStringLiteral("\\1***\""));
    return out;
}

bool MensajeDepuracion(const QString& text)
{
    if (EsModoTodo())
        cloudNotice(maskSecrets(text));
    return true;
}

// --- Requests ------------------------------------------------------------

CloudResponse cloudRequest(const QByteArray& method, const QString& route, const QString& url, const QString& body,
                           bool withAuthorization, bool showError)
{
    // Starts as not sent, and each early return below hands it back like that: text() makes "0" of
    // it and GetJSON the empty list.
    CloudResponse r;
    const QString refused = direccionNubeRechazada(route, url);
    if (!refused.isEmpty()) {
        cloudFailure(QStringLiteral("No se ha enviado nada a la nube: ") + refused);
        return r;
    }
    const CloudIdentity id = identidadNube();
    // Nothing leaves the program without the pharmacy's tax id: the
    // authentication carries the one typed in its body, every other
    // request the stored one.
    if (withAuthorization && id.oNIF.trimmed().isEmpty()) {
        cloudFailure(QStringLiteral("Hay que introducir el NIF de la farmacia en Preferencias"));
        return r;
    }
    HttpRequest req;
    req.url = url;
    req.method = method;
    req.body = body.toUtf8();
    req.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    req.headers.emplaceBack("Accept", "application/json");
    if (withAuthorization) {
        // The table route swaps the token and omits X-PHARMACY-ID, but the tax id test above
        // applies to it as well.
        if (route == kRutaTablas) {
            // A stored token that cannot be deciphered is told, never sent
            // as an empty one.
            const QString token = TokenTablas();
            if (token.isEmpty()) {
                cloudFailure(QStringLiteral(
                    "No se ha enviado nada a la nube: no se puede leer el token del servicio de tablas"));
                return r;
            }
            req.headers.emplaceBack("Authorization", "Bearer " + token.toUtf8());
        } else {
            req.headers.emplaceBack("Authorization", "Bearer " + id.oTokenFarmacia.toUtf8());
            req.headers.emplaceBack("X-PHARMACY-ID", id.oNIF.toUtf8());
        }
    }
    HttpLimits limits;
    limits.stallTimeoutMs = g_timeoutMs;
    limits.totalTimeoutMs = g_timeoutMs;
    limits.maxRedirects = 0; // the service answers itself: a redirect is refused
    const HttpResult res = HttpClient(limits).fetch(req, kMaxCloudReply);
    // Means that the checks were passed, not that the service was reached: a refused connection
    // also has sent true.
    r.sent = true;
    r.ok = res.ok;
    // Only a failure caused by the HTTP status keeps its number, such as 503; the other failures
    // leave 0, which text() writes as "-1".
    r.status = res.failure == HttpResult::Failure::Status ? res.status : 0;
    r.body = QString::fromUtf8(res.body);
    // A success on any route ends the run of failures for all of them, so a failure shown earlier
    // can be shown again.
    if (res.ok) {
        {
            std::lock_guard lock(stateMutex());
            failuresShown().clear();
        }
        return r;
    }
    const QString what = QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(method), routeOf(url), res.error);
    if (showError)
        cloudFailure(what);
    else
        LogWrite(QStringLiteral(": NUBE: ") + what);
    return r;
}

QString PostJSON(const QString& body, const QString& address, bool withAuthorization)
{
    MensajeDepuracion(body);
    // The empty route never equals kRutaTablas, so an authorised post carries the pharmacy's token
    // and header, and the address is used unchanged.
    const CloudResponse r = cloudRequest("POST", QString(), address, body, withAuthorization, true);
    if (r.sent && r.ok) {
        MensajeDepuracion(r.body);
        MensajeDepuracion(QStringLiteral("OK"));
    }
    return r.text();
}

namespace {
QString getAddress(const QString& route, const QString& address)
{
    return route == kRutaTablas ? address : address + u'/' + route;
}
} // namespace

QString GetJSON(const QString& route, const QString& address, bool withAuthorization, bool showError)
{
    const CloudResponse r = cloudRequest("GET", route, getAddress(route, address), QString(), withAuthorization,
                                         showError);
    // Any refusal before sending gives the empty list, which esRespuesta accepts as a reply; a
    // failed request gives the empty text, the same as an empty body.
    if (!r.sent)
        return kListaVacia;
    return r.ok ? r.body : QString();
}

QString PatchJSON(const QString& route, const QString& body, const QString& address, bool withAuthorization)
{
    MensajeDepuracion(body);
    const CloudResponse r = cloudRequest("PATCH", route, getAddress(route, address), body, withAuthorization, true);
    if (r.sent && r.ok)
        MensajeDepuracion(QStringLiteral("OK"));
    return r.text();
}

QString AutenticarSync(const QString& nif, const QString& activationCode)
{
    const QString base = UrlBaseNube();
    if (base.isEmpty())
        return QString();
    // cloudRequest makes this check too, but there a refusal would come back as "0"; here the
    // caller gets the reason in the exception.
    const QString refused = direccionNubeRechazada(QString(), base);
    if (!refused.isEmpty()) {
        LogWrite(QStringLiteral(": NUBE: POST sync/auth: ") + refused);
        throw CloudReplyError(refused);
    }
    // Tested here because the post goes out without authorization, and cloudRequest then skips its
    // own tax id test.
    if (nif.trimmed().isEmpty()) {
        LogWrite(QStringLiteral(": NUBE: POST sync/auth: no tax id"));
        throw CloudReplyError(QStringLiteral("Hay que introducir el NIF de la farmacia"));
    }
    cloudjson::Json o = cloudjson::Json::object();
    o["activationCode"] = cloudjson::u8(activationCode);
    o["nif"] = cloudjson::u8(nif);
    const QString body = cloudjson::dump(o);
    const QString reply = PostJSON(body, base + QStringLiteral("sync/auth"), false);
    if (reply.size() < 6) {
        // A failure code; a short body that is not one would be taken for
        // a token by the caller.
        bool code = false;
        // "404" and "-1" parse as numbers and are returned as they are; "[]" or an empty reply
        // does not parse and throws.
        reply.toInt(&code);
        if (code)
            return reply;
        LogWrite(QStringLiteral(": NUBE: POST sync/auth: the reply holds no token"));
        throw CloudReplyError(QStringLiteral("respuesta no válida"));
    }
    // Text that is not JSON gives a null document, whose object is empty, so the test below
    // catches it without looking at a parse error.
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8());
    const QJsonValue token = doc.object().value(QStringLiteral("jwtToken"));
    if (!doc.isObject() || !token.isString()) {
        LogWrite(QStringLiteral(": NUBE: POST sync/auth: the reply holds no token"));
        throw CloudReplyError(QStringLiteral("respuesta no válida"));
    }
    return u'"' + token.toString() + u'"';
}

} // namespace qorv

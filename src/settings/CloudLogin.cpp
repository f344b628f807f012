/*
 * Turns the text of a login reply into a kind and a token, and keeps the two process-wide hooks
 * for the login and the background posting. Each hook is empty until its setter runs, so callers
 * test it before calling.
 */
#include "settings/CloudLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace qorv {

CloudLoginAnswer LeerRespuestaLoginNube(const QString& answer)
{
    CloudLoginAnswer a;
    const QString t = answer.trimmed();
    if (t == QLatin1String("404")) {
        a.kind = CloudLoginAnswer::Kind::NotAuthorised;
        return a;
    }
    if (t == QLatin1String("-1")) {
        a.kind = CloudLoginAnswer::Kind::Unreachable;
        return a;
    }
    // A JSON string, and nothing else: wrapped in an array to parse it alone.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + t.toUtf8() + QByteArray("]"));
    // The size test refuses a reply such as "a","b", which becomes a valid array of two once
    // bracketed. A reply failing here stays Invalid, the initial kind.
    if (t.startsWith(QLatin1Char('"')) && doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isString()) {
        const QString token = doc.array().at(0).toString();
        if (!token.trimmed().isEmpty()) {
            a.kind = CloudLoginAnswer::Kind::Connected;
            a.token = token;
        }
    }
    return a;
}

namespace {
CloudLogin& loginHook()
{
    // Built on first use, so a setter may run even during static initialisation.
    static CloudLogin hook;
    return hook;
}
CloudScheduler& schedulerHook()
{
    static CloudScheduler hook;
    return hook;
}
} // namespace

void setCloudLogin(CloudLogin login)
{
    loginHook() = std::move(login);
}

const CloudLogin& cloudLogin()
{
    return loginHook();
}

void setCloudScheduler(CloudScheduler scheduler)
{
    schedulerHook() = std::move(scheduler);
}

const CloudScheduler& cloudScheduler()
{
    return schedulerHook();
}

} // namespace qorv

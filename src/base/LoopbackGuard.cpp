#include "base/LoopbackGuard.h"

#include "base/Log.h"

#include <QUrl>

namespace qorv {

bool loopbackOnly()
{
    return qgetenv("QORV_LOOPBACK_ONLY") == "1";
}

bool destinationAllowed(const QHostAddress& address)
{
    if (!loopbackOnly())
        return true;
    QHostAddress a = address;
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok && (v4 >> 24) == 127)
        return true;
    if (a.isLoopback())
        return true;
    LogWrite(QStringLiteral(": NET: destination refused (loopback only): ") + address.toString());
    return false;
}

bool destinationAllowed(const QString& host)
{
    if (!loopbackOnly())
        return true;
    const QString h = host.trimmed();
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress a;
    if (a.setAddress(h))
        return destinationAllowed(a);
    LogWrite(QStringLiteral(": NET: destination refused (loopback only): ") + h);
    return false;
}

bool urlAllowed(const QString& url)
{
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) {
        if (loopbackOnly()) {
            LogWrite(QStringLiteral(": NET: destination refused (loopback only): ") + url);
            return false;
        }
        return true;
    }
    return destinationAllowed(u.host());
}

} // namespace qorv

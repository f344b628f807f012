/*
 * Decides whether a destination may be contacted, reading loopback-only mode from the environment
 * at each query. A URL is reduced to its host, a host that parses as an address goes to the
 * address overload, and other names pass only as "localhost". Refusals are logged through a table
 * of last-logged times, which shares one mutex with the replaceable clock.
 */
#include "base/LoopbackGuard.h"

#include "base/Log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QUrl>

namespace qorv {
namespace {

QMutex g_refusalMutex;
std::function<qint64()> g_clock;
// When each refused destination was last logged.
QHash<QString, qint64> g_lastLogged;

// Called with g_refusalMutex held, as g_clock changes under it; a replacement clock that got a
// refusal logged would deadlock.
qint64 nowMs()
{
    if (g_clock)
        return g_clock();
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

void logRefusal(const QString& destination)
{
    {
        QMutexLocker lock(&g_refusalMutex);
        const qint64 now = nowMs();
        const auto it = g_lastLogged.constFind(destination);
        // A suppressed call leaves the stored time alone: logged at 0, a destination is silent at
        // 3599999 ms and logged again at 3600000.
        if (it != g_lastLogged.cend() && now - *it < kRefusalLogIntervalMs)
            return;
        // A program asks for a handful of destinations; a flood of different
        // ones must not grow the table without end.
        if (g_lastLogged.size() >= 256)
            g_lastLogged.clear();
        g_lastLogged.insert(destination, now);
    }
    LogWrite(QStringLiteral(": NET: destination refused (loopback only): ") + peerTextForLog(destination));
}

} // namespace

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
    logRefusal(address.toString());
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
    logRefusal(h);
    return false;
}

bool urlAllowed(const QString& url)
{
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) {
        if (loopbackOnly()) {
            logRefusal(url);
            return false;
        }
        return true;
    }
    return destinationAllowed(u.host());
}

void setRefusalLogClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&g_refusalMutex);
    g_clock = std::move(clock);
    g_lastLogged.clear();
}

} // namespace qorv

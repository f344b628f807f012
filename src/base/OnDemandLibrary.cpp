/*
 * Opens shared libraries with dlopen, finds their functions with dlsym, and keeps the reason when
 * either fails. Reasons go to the log and into a table keyed by soname under one mutex, from which
 * onDemandFailure() answers; a later failure of the same soname replaces the earlier one.
 */
#include "base/OnDemandLibrary.h"

#include "base/Log.h"

#include <QHash>
#include <QMutex>

#include <dlfcn.h>

namespace qorv {

namespace {

QMutex g_failuresLock;
QHash<QByteArray, QString>& failures()
{
    static QHash<QByteArray, QString> f;
    return f;
}

void fail(const char* soname, const QString& why)
{
    LogWrite(QStringLiteral(": LIB: ") + why);
    QMutexLocker lock(&g_failuresLock);
    failures().insert(QByteArray(soname), why);
}

} // namespace

void* LibraryBinder::symbol(const char* name)
{
    void* at = dlsym(m_library, name);
    if (!at) {
        // Only the first missing name is reported, since m_complete turns false below; later names
        // are still looked up.
        if (m_complete)
            fail(m_soname,
                 QStringLiteral("%1 could not be loaded: %2 is missing")
                     .arg(QLatin1String(m_soname), QLatin1String(name)));
        m_complete = false;
    }
    return at;
}

void* openLibraryOnDemand(const char* soname)
{
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        fail(soname,
             QStringLiteral("%1 could not be loaded: %2")
                 .arg(QLatin1String(soname), why ? QString::fromLocal8Bit(why) : QStringLiteral("not found")));
    }
    return library;
}

QString onDemandFailure(const char* soname)
{
    QMutexLocker lock(&g_failuresLock);
    return failures().value(QByteArray(soname));
}

} // namespace qorv

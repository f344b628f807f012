#include "base/HeldFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace qorv {

namespace {

// The file a name leads to, found without opening it.
bool identify(const QByteArray& name, QPair<quint64, quint64>* id)
{
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

} // namespace

HeldFiles HeldFiles::now()
{
    HeldFiles held;
    // Each entry is a link to what the descriptor has open; stat follows it
    // to that very file (even one renamed or removed since), opening nothing.
    const QString fds = QStringLiteral("/proc/self/fd");
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        QPair<quint64, quint64> id;
        if (identify(QFile::encodeName(fds + QLatin1Char('/') + fd), &id))
            held.m_files.insert(id);
    }
    return held;
}

bool HeldFiles::covers(const QString& path) const
{
    QPair<quint64, quint64> id;
    if (identify(QFile::encodeName(path), &id) && m_files.contains(id))
        return true;
    // A log or journal SQLite has not opened yet (or has just closed) is
    // still its own to open and remove.
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")}) {
        if (path.endsWith(suffix) && identify(QFile::encodeName(path.chopped(suffix.size())), &id)
            && m_files.contains(id))
            return true;
    }
    return false;
}

} // namespace qorv

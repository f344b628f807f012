#include "base/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace qorv {
namespace {
QMutex g_mutex;
QString g_exeOverride;
QString g_exeFolderOverride;

QString runningExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
} // namespace

QString programFolder()
{
    const QByteArray home = qgetenv("QORV_HOME");
    if (!home.isEmpty()) {
        // Every settings lookup asks: the folder is made clean once for each
        // value the variable has.
        thread_local QByteArray cleanedHome;
        thread_local QString cleaned;
        if (home != cleanedHome) {
            cleaned = QDir::cleanPath(QString::fromLocal8Bit(home));
            cleanedHome = home;
        }
        return cleaned;
    }
    const QString exe = runningExecutablePath();
    return QFileInfo(exe).absolutePath();
}

namespace {

// A folder's names as last listed. A name missing in its exact case (a
// settings file not yet written, read for every setting) is looked for in
// the listing again only when the folder changed since: its times or
// identity differ, or it was listed so soon after its last change that a
// change within the same clock tick (two seconds on FAT and shares) cannot
// be ruled out.
struct FolderListing {
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 listedAtNs = 0;
    QStringList entries;
};
constexpr qint64 kListingTickNs = 2000000000;
QMutex g_listingMutex;
QHash<QString, FolderListing> g_listings;

QStringList folderEntries(const QString& folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const qint64 ctime = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    {
        QMutexLocker lock(&g_listingMutex);
        const auto it = g_listings.constFind(folder);
        if (it != g_listings.constEnd() && it->mtimeNs == mtime && it->ctimeNs == ctime && it->inode == st.st_ino
            && it->device == st.st_dev && it->listedAtNs - std::max(mtime, ctime) >= kListingTickNs)
            return it->entries;
    }
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    FolderListing listing;
    listing.mtimeNs = mtime;
    listing.ctimeNs = ctime;
    listing.inode = st.st_ino;
    listing.device = st.st_dev;
    listing.listedAtNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    listing.entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QMutexLocker lock(&g_listingMutex);
    // A run looks in a handful of folders; many more would be a fault.
    if (g_listings.size() >= 64 && !g_listings.contains(folder))
        g_listings.clear();
    g_listings.insert(folder, listing);
    return listing.entries;
}

} // namespace

namespace {

QString resolveNoCase(const QString& folder, const QString& name)
{
    const QString exact = QDir(folder).filePath(name);
    if (QFileInfo::exists(exact))
        return exact;
    const QDir dir(folder);
    const QStringList entries = folderEntries(folder);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    }
    return exact;
}

// A name's path as last resolved in a folder. No entry of a folder is made,
// renamed or removed without its times changing, so while they stay as they
// were (and the resolution was not made within a clock tick of the last
// change) the same name resolves to the same path: every settings lookup
// asks for its INI file's path, and is then answered with one look at the
// folder instead of two or three.
struct Resolved {
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 resolvedAtNs = 0;
    QString path;
};
QHash<QString, Resolved> g_resolved; // under g_listingMutex

} // namespace

QString findFileNoCase(const QString& folder, const QString& name)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return resolveNoCase(folder, name);
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const qint64 ctime = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    QString key = folder;
    key += QChar(u'\0');
    key += name;
    {
        QMutexLocker lock(&g_listingMutex);
        const auto it = g_resolved.constFind(key);
        if (it != g_resolved.constEnd() && it->mtimeNs == mtime && it->ctimeNs == ctime && it->inode == st.st_ino
            && it->device == st.st_dev && it->resolvedAtNs - std::max(mtime, ctime) >= kListingTickNs)
            return it->path;
    }
    // The time before the folder is looked at: a change made while it is
    // cannot pass for an older one.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    Resolved r;
    r.mtimeNs = mtime;
    r.ctimeNs = ctime;
    r.inode = st.st_ino;
    r.device = st.st_dev;
    r.resolvedAtNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    r.path = resolveNoCase(folder, name);
    QMutexLocker lock(&g_listingMutex);
    // A run asks for a few dozen names; many more would be a fault.
    if (g_resolved.size() >= 256 && !g_resolved.contains(key))
        g_resolved.clear();
    g_resolved.insert(key, r);
    return r.path;
}

QString programFile(const QString& name)
{
    return findFileNoCase(programFolder(), name);
}

QString executableName()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_exeOverride.isEmpty())
            return g_exeOverride;
    }
    return QFileInfo(runningExecutablePath()).fileName();
}

void setExecutableNameOverride(const QString& name)
{
    QMutexLocker lock(&g_mutex);
    g_exeOverride = name;
}

QString executableBaseName()
{
    const QString name = executableName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString executableSibling(const QString& suffix)
{
    return findFileNoCase(programFolder(), executableBaseName() + suffix);
}

QString executableFolder()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_exeFolderOverride.isEmpty())
            return g_exeFolderOverride;
    }
    return QFileInfo(runningExecutablePath()).absolutePath();
}

void setExecutableFolderOverride(const QString& folder)
{
    QMutexLocker lock(&g_mutex);
    g_exeFolderOverride = folder;
}

QString platformProgramName(const QString& windowsName)
{
    static const struct {
        const char* windows;
        const char* linux;
    } known[] = {
        {"update.exe", "Update"},
        {"Qorv.exe", "Qorv"},
        {"Qorv_Dosarion.exe", "Qorv_Dosarion"},
        {"Setup.exe", "Setup"},
    };
    for (const auto& k : known) {
        if (windowsName.compare(QLatin1String(k.windows), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(k.linux);
    }
    if (windowsName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && windowsName.size() > 4)
        return windowsName.chopped(4);
    return windowsName;
}

QString siblingProgram(const QString& windowsName)
{
    return QDir(executableFolder()).filePath(platformProgramName(windowsName));
}

} // namespace qorv

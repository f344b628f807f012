#include "base/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <optional>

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

// What tells whether a folder changed: its times and identity as stat
// gives them, and when they were taken. No entry is made, renamed or
// removed without the folder's times changing; an answer is trusted only
// when it was taken a clock tick (two seconds on FAT and shares) after the
// last change, so a change within the same tick cannot be missed.
struct FolderStamp {
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 takenAtNs = 0;

    static std::optional<FolderStamp> of(const QString& folder)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
            return std::nullopt;
        // The time before the folder is looked at: a change made while it
        // is cannot pass for an older one.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        FolderStamp f;
        f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        f.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        f.inode = st.st_ino;
        f.device = st.st_dev;
        f.takenAtNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        return f;
    }
    // Whether what was found under `earlier` still holds now.
    bool stillAnswers(const FolderStamp& earlier) const
    {
        constexpr qint64 kTickNs = 2000000000;
        return earlier.mtimeNs == mtimeNs && earlier.ctimeNs == ctimeNs && earlier.inode == inode
            && earlier.device == device && earlier.takenAtNs - std::max(mtimeNs, ctimeNs) >= kTickNs;
    }
};

// A folder's names as last listed: a name missing in its exact case (a
// settings file not yet written, read for every setting) is looked for in
// the listing again only when the folder changed since.
struct FolderListing {
    FolderStamp stamp;
    QStringList entries;
};
QMutex g_listingMutex;
QHash<QString, FolderListing> g_listings;

QStringList folderEntries(const QString& folder)
{
    const std::optional<FolderStamp> stamp = FolderStamp::of(folder);
    if (!stamp)
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    {
        QMutexLocker lock(&g_listingMutex);
        const auto it = g_listings.constFind(folder);
        if (it != g_listings.constEnd() && stamp->stillAnswers(it->stamp))
            return it->entries;
    }
    FolderListing listing{*stamp, QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)};
    QMutexLocker lock(&g_listingMutex);
    // A run looks in a handful of folders; many more would be a fault.
    if (g_listings.size() >= 64 && !g_listings.contains(folder))
        g_listings.clear();
    g_listings.insert(folder, listing);
    return listing.entries;
}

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

// A name's path as last resolved in a folder: while the folder has not
// changed the same name resolves to the same path, so every settings lookup
// asks for its INI file's path and is answered with one look at the folder
// instead of two or three.
struct Resolved {
    FolderStamp stamp;
    QString path;
};
QHash<QString, Resolved> g_resolved; // under g_listingMutex

} // namespace

QString findFileNoCase(const QString& folder, const QString& name)
{
    const std::optional<FolderStamp> stamp = FolderStamp::of(folder);
    if (!stamp)
        return resolveNoCase(folder, name);
    QString key = folder;
    key += QChar(u'\0');
    key += name;
    {
        QMutexLocker lock(&g_listingMutex);
        const auto it = g_resolved.constFind(key);
        if (it != g_resolved.constEnd() && stamp->stillAnswers(it->stamp))
            return it->path;
    }
    Resolved r{*stamp, resolveNoCase(folder, name)};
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

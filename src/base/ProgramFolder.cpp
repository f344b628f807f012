#include "base/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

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
    if (!home.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(home));
    const QString exe = runningExecutablePath();
    return QFileInfo(exe).absolutePath();
}

QString findFileNoCase(const QString& folder, const QString& name)
{
    const QString exact = QDir(folder).filePath(name);
    if (QFileInfo::exists(exact))
        return exact;
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    }
    return exact;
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

/*
 * Fetches modules from the server that the run state names and keeps those that pass the checks.
 * Both download runs start with a DownloadRun, which brings a fresh version list and empties the
 * update folder. Each module key then goes through DownloadModuleIfNewer, which compares versions
 * and builds the package name, and on to downloadCheckedPackage. Base URL and extension come from
 * updaterRunState(), so FindUpdateServer must have set them first: DownloadAllModules calls it
 * itself, DownloadSelectedModules relies on an earlier call.
 */
#include "updater/UpdateDownload.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "data/MemTable.h"
#include "settings/UpdateCheck.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterState.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace qorv::upd {

namespace {
const QString kVersion = QStringLiteral("VERSION");

// Both kinds of slash are rejected on every platform. A listed version "1/../x" for MAQ would give
// "MAQ_1/../x.upd", which fails here on its first slash.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// Answers false in every case, so a caller can log, report and fail in one return. The name is
// written as given: a caller holding one that failed the name test passes it through
// peerTextForLog first.
bool refuse(const QString& name, const QString& why, QStringList* refused)
{
    LogWrite(QStringLiteral(": UPD: package ") + name + QStringLiteral(" refused: ") + why);
    if (refused)
        refused->append(name + QStringLiteral(": ") + why);
    return false;
}

} // namespace

bool DownloadUrlToFile(const QString& url, const QString& localPath)
{
    if (updaterDevelopmentMode())
        LogWrite(QStringLiteral(" UPDATE UPD : ") + loggableUrl(url) + QLatin1Char(' ') + localPath + QLatin1Char(' ')
                 + QString::number(QDateTime::currentMSecsSinceEpoch()));
    return DescargarURL(url, localPath);
}

// The checks run from the cheapest on: the name, then the origin, then the checksum. A package
// refused by either of the first two is not requested from the server.
bool downloadCheckedPackage(const QString& serverIni, const QString& name, QStringList* refused)
{
    // The version part comes from the server's list: it may only name a
    // file inside the update folder.
    if (!isPlainFileName(name))
        return refuse(peerTextForLog(name), QStringLiteral("nombre de fichero no válido"), refused);
    const QString url = updaterRunState().baseUrl + name;
    // update.ini came from the same server: its checksum proves a package
    // only when the list itself came over https with the certificate
    // checked. From a plain-http server nothing that runs is installed.
    if (!packageInstallableFrom(name, url))
        return refuse(name,
                      QStringLiteral("el servidor de actualizaciones no usa https: un programa no se instala "
                                     "sin verificar su origen"),
                      refused);
    // An empty answer means the package is in place; any other text is the reason it was not kept.
    const QString why = downloadVerified(url, listedSha256(serverIni, name), updateFolderFile(name));
    if (!why.isEmpty())
        return refuse(name, why, refused);
    LogWrite(QStringLiteral(": UPD: package downloaded ") + name);
    return true;
}

// FillUpdateGrid writes these fields and ModuleSelected reads two of them, each by name, so a
// renamed field has to change in all three places.
void createUpdateGridTable(MemTable& table)
{
    table.clearFields();
    table.addField(QStringLiteral("Modulo"), FieldType::Text, 20);
    table.addField(QStringLiteral("Disponible"), FieldType::Boolean);
    table.addField(QStringLiteral("Texto"), FieldType::WideText, 100);
    table.addField(QStringLiteral("Install"), FieldType::Boolean);
    table.addField(QStringLiteral("LitDispo"), FieldType::WideText, 10);
    table.createDataSet();
}

// The key is compared letter case included, and the first matching row decides. A module that was
// not offered has no row and so counts as not ticked.
bool ModuleSelected(const QString& key, const MemTable& grid)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.value(row, QStringLiteral("Modulo")).toString() == key)
            return grid.value(row, QStringLiteral("Install")).toBool();
    }
    return false;
}

bool DownloadModuleIfNewer(const QString& localIni, const QString& serverIni, const QString& key, QStringList* refused)
{
    QString version;
    if (!ServerVersionIfNewer(localIni, serverIni, kVersion, key, &version))
        return false;
    // The version arrives already trimmed. Key "MAQ", version "35" and extension ".upd" give
    // "MAQ_35.upd"; the extension differs by server, so it is taken from the run state.
    return downloadCheckedPackage(serverIni, key + QLatin1Char('_') + version + updaterRunState().extension, refused);
}

bool DownloadModulePackage(const QString& localIni, const QString& serverIni, const QString& key, bool selected,
                           QStringList* refused)
{
    if (!selected)
        return false;
    // These three keys are subject to the rollout flags, and only in host mode 2. The flags are
    // asked before the versions are compared, so a module held back there is skipped without an
    // entry in `refused`.
    const bool flagged = key == QLatin1String("UPDATE") || key == QLatin1String("MAQ")
        || key == QLatin1String("QorvMAQ");
    if (updaterRunState().hostMode == 2 && flagged && !UpdConfAllows(key))
        return false;
    return DownloadModuleIfNewer(localIni, serverIni, key, refused);
}

namespace {
// Steps shared by both download runs: the fresh version list, the two INI
// files, and an update folder cleared of earlier packages and programs.
struct DownloadRun {
    // Stays empty when the fetch fails, which tells the destructor that there is no list to
    // remove.
    QString serverIni;
    QString versionsIni;
    bool ready = false;

    explicit DownloadRun(const QString& hostIni)
    {
        // The list has to arrive before anything is deleted: when the server does not answer, the
        // packages of an earlier run stay where they are.
        if (!fetchServerVersionList(&serverIni))
            return;
        versionsIni = installedVersionsIni(hostIni);
        DeleteUpdateFiles(QStringLiteral("*.UPD"));
        DeleteUpdateFiles(QStringLiteral("*.exe"));
        ready = true;
    }
    // The list is needed for every version comparison and checksum of the run, so it goes only
    // when the run object does, on whichever path the caller returns.
    ~DownloadRun()
    {
        if (!serverIni.isEmpty())
            QFile::remove(serverIni);
    }
};
} // namespace

bool DownloadSelectedModules(const QString& hostIni, const MemTable& grid, QStringList* refused)
{
    DownloadRun run(hostIni);
    if (!run.ready)
        return refuse(QStringLiteral("update.ini"), QStringLiteral("el servidor no ha dado la lista de versiones"),
                      refused);
    const bool mode1 = updaterRunState().hostMode == 1;
    bool any = false;
    // `row` is the grid row whose tick decides, which need not be the module's own key: GTIN
    // follows the tick of MED, and BD that of Qorv. The |= makes the call each time; a || would
    // stop downloading after the first success.
    auto fetch = [&](const QString& local, const QString& key, const char* row) {
        any |= DownloadModulePackage(local, run.serverIni, key, ModuleSelected(QString::fromLatin1(row), grid),
                                     refused);
    };
    if (mode1) {
        // MED, GTIN and BD are compared with the INI file that records the installed data
        // versions, the other modules with the host INI file. The key may vary by country, but the
        // grid row is "MED" throughout.
        fetch(run.versionsIni, versionKeyForCountry(QStringLiteral("MED")), "MED");
        fetch(run.versionsIni, versionKeyForCountry(QStringLiteral("GTIN")), "MED");
        fetch(hostIni, QStringLiteral("OTROS"), "OTROS");
        fetch(hostIni, QStringLiteral("Qorv"), "Qorv");
        fetch(run.versionsIni, QStringLiteral("BD"), "Qorv");
    }
    fetch(hostIni, QStringLiteral("UPDATE"), "UPDATE");
    fetch(hostIni, QStringLiteral("MAQ"), "MAQ");
    if (!mode1)
        fetch(hostIni, QStringLiteral("QorvMAQ"), "QorvMAQ");
    return any;
}

bool DownloadAllModules(const QString& hostIni, QStringList* refused)
{
    // The answer is not looked at: when no server was found, the run state holds the last attempt,
    // DownloadRun tries that one again, and its failure is reported below.
    FindUpdateServer();
    DownloadRun run(hostIni);
    if (!run.ready)
        return refuse(QStringLiteral("update.ini"), QStringLiteral("el servidor no ha dado la lista de versiones"),
                      refused);
    const bool mode1 = updaterRunState().hostMode == 1;
    bool any = false;
    auto fetch = [&](const QString& local, const QString& key) {
        any |= DownloadModuleIfNewer(local, run.serverIni, key, refused);
    };
    if (mode1) {
        fetch(run.versionsIni, versionKeyForCountry(QStringLiteral("MED")));
        fetch(run.versionsIni, versionKeyForCountry(QStringLiteral("GTIN")));
        fetch(hostIni, QStringLiteral("OTROS"));
        fetch(hostIni, QStringLiteral("Qorv"));
    }
    // The module grid has no row for these three, so this is the run that downloads them, in both
    // host modes.
    for (const char* key : {"MLINUX", "MPC", "MPIC"})
        fetch(hostIni, QString::fromLatin1(key));
    if (mode1)
        fetch(run.versionsIni, QStringLiteral("BD"));
    fetch(hostIni, QStringLiteral("UPDATE"));
    fetch(hostIni, QStringLiteral("MAQ"));
    if (!mode1)
        fetch(hostIni, QStringLiteral("QorvMAQ"));
    return any;
}

void DeleteUpdateFiles(const QString& mask)
{
    // The path is put together here because updateFolder() would create a missing folder, and
    // without one there is nothing to delete.
    const QDir folder(QDir(programFolder()).filePath(QStringLiteral("UPDATE")));
    if (!folder.exists())
        return;
    const QStringList names = folder.entryList({mask}, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        QFile::remove(folder.filePath(name));
}

QString changeLogFileName(int language)
{
    switch (language) {
    case 0:
        return QStringLiteral("Version_Xolt.log");
    case 1:
        return QStringLiteral("Version_Xolt_PT.log");
    case 2:
        return QStringLiteral("Version_Xolt_FR.log");
    // Any other index, a negative one included, gets the English log.
    default:
        return QStringLiteral("Version_Xolt_EN.log");
    }
}

bool DownloadChangeLog(int language)
{
    const QString name = changeLogFileName(language);
    // A change log that cannot be fetched leaves the older copy in use.
    DownloadUrlToFile(updaterRunState().baseUrl + name, updateFolderFile(name));
    return true;
}

QStringList LoadChangeLog(const QString& installedBuild, const QString& path)
{
    return CargarListaMarcadaFiltro(installedBuild, path);
}

bool VersionReached(const QString& version, const QString& installedBuild)
{
    return VersionNoPosterior(version, installedBuild);
}

} // namespace qorv::upd

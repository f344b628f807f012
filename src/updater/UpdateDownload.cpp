#include "updater/UpdateDownload.h"

#include "app/UpdateCheck.h"
#include "base/IniFile.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "data/MemTable.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterState.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace qorv::upd {

namespace {
const QString kVersion = QStringLiteral("VERSION");

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

QByteArray fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return hash.result().toHex();
}

bool refuse(const QString& name, const QString& why)
{
    LogWrite(QStringLiteral(": UPD: package ") + name + QStringLiteral(" refused: ") + why);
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

bool downloadCheckedPackage(const QString& serverIni, const QString& name)
{
    // The version part comes from the server's list: it may only name a
    // file inside the update folder.
    if (!isPlainFileName(name))
        return refuse(peerTextForLog(name), QStringLiteral("not a plain file name"));
    const QString url = updaterRunState().baseUrl + name;
    const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
    const QString expected = IniFile(serverIni).readString(QStringLiteral("SHA256"), stem).trimmed().toLower();
    const bool https = QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (expected.isEmpty() && !https)
        return refuse(name, QStringLiteral("no checksum given and not fetched over https"));

    const QString target = updateFolderFile(name);
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (!DownloadUrlToFile(url, partial)) {
        QFile::remove(partial);
        return refuse(name, QStringLiteral("download failed: ") + lastDownloadError());
    }
    if (expected.isEmpty()) {
        LogWrite(QStringLiteral(": UPD: package ") + name
                 + QStringLiteral(": no checksum given, taken over https with the certificate checked"));
    } else if (QString::fromLatin1(fileSha256(partial)) != expected) {
        QFile::remove(partial);
        return refuse(name, QStringLiteral("checksum does not match"));
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        return refuse(name, QStringLiteral("cannot be put in the update folder"));
    }
    LogWrite(QStringLiteral(": UPD: package downloaded ") + name);
    return true;
}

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

bool ModuleSelected(const QString& key, const MemTable& grid)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.value(row, QStringLiteral("Modulo")).toString() == key)
            return grid.value(row, QStringLiteral("Install")).toBool();
    }
    return false;
}

bool DownloadModuleIfNewer(const QString& localIni, const QString& serverIni, const QString& key)
{
    QString version;
    if (!ServerVersionIfNewer(localIni, serverIni, kVersion, key, &version))
        return false;
    return downloadCheckedPackage(serverIni, key + QLatin1Char('_') + version + updaterRunState().extension);
}

bool DownloadModulePackage(const QString& localIni, const QString& serverIni, const QString& key, bool selected)
{
    if (!selected)
        return false;
    const bool flagged = key == QLatin1String("UPDATE") || key == QLatin1String("MAQ") || key == QLatin1String("QorvMAQ");
    if (updaterRunState().hostMode == 2 && flagged && !UpdConfAllows(key))
        return false;
    return DownloadModuleIfNewer(localIni, serverIni, key);
}

namespace {
// Steps shared by both download runs: the fresh version list, the two INI
// files, and an update folder cleared of earlier packages and programs.
struct DownloadRun {
    QString serverIni;
    QString versionsIni;
    bool ready = false;

    explicit DownloadRun(const QString& hostIni)
    {
        if (!fetchServerVersionList(&serverIni))
            return;
        versionsIni = installedVersionsIni(hostIni);
        DeleteUpdateFiles(QStringLiteral("*.UPD"));
        DeleteUpdateFiles(QStringLiteral("*.exe"));
        ready = true;
    }
    ~DownloadRun()
    {
        if (!serverIni.isEmpty())
            QFile::remove(serverIni);
    }
};
} // namespace

bool DownloadSelectedModules(const QString& hostIni, const MemTable& grid)
{
    DownloadRun run(hostIni);
    if (!run.ready)
        return false;
    const bool mode1 = updaterRunState().hostMode == 1;
    bool any = false;
    auto fetch = [&](const QString& local, const QString& key, const char* row) {
        any |= DownloadModulePackage(local, run.serverIni, key, ModuleSelected(QString::fromLatin1(row), grid));
    };
    if (mode1) {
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

bool DownloadAllModules(const QString& hostIni)
{
    FindUpdateServer();
    DownloadRun run(hostIni);
    if (!run.ready)
        return false;
    const bool mode1 = updaterRunState().hostMode == 1;
    bool any = false;
    auto fetch = [&](const QString& local, const QString& key) {
        any |= DownloadModuleIfNewer(local, run.serverIni, key);
    };
    if (mode1) {
        fetch(run.versionsIni, versionKeyForCountry(QStringLiteral("MED")));
        fetch(run.versionsIni, versionKeyForCountry(QStringLiteral("GTIN")));
        fetch(hostIni, QStringLiteral("OTROS"));
        fetch(hostIni, QStringLiteral("Qorv"));
    }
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
    case 0: return QStringLiteral("Version_Xolt.log");
    case 1: return QStringLiteral("Version_Xolt_PT.log");
    case 2: return QStringLiteral("Version_Xolt_FR.log");
    default: return QStringLiteral("Version_Xolt_EN.log");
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

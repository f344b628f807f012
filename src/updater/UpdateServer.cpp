/*
 * Finds a server with a valid version list and tells which modules are newer there than installed.
 * FindUpdateServer stores the base URL and extension in the run state, and the later downloads
 * build on them, so it has to run before UpdatesAvailable, fetchServerVersionList or
 * UpdConfAllows. The fetched files have fixed names in the update folder, so a new fetch replaces
 * the earlier copy, and whoever fetched a version list removes it after its last comparison.
 */
#include "updater/UpdateServer.h"

#include "base/IniFile.h"
#include "base/IniKey.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "updater/UpdateDownload.h"
#include "updater/UpdaterData.h"
#include "updater/UpdaterState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qorv::upd {

namespace {
const QString kVersion = QStringLiteral("VERSION");
const QString kUpdateIni = QStringLiteral("update.ini");
const QString kUpdConf = QStringLiteral("UPDCONF.txt");

// " host/dir " becomes "host/dir/". A blank text stays empty instead of turning into a lone "/".
QString withSlash(QString s)
{
    s = s.trimmed();
    if (!s.isEmpty() && !s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}
} // namespace

QString hostIniPath()
{
    return programFile(updaterRunState().hostMode == 2 ? QStringLiteral("Qorv_Dosarion.ini")
                                                       : QStringLiteral("Qorv.ini"));
}

QString updateFolder()
{
    const QString folder = QDir(programFolder()).filePath(QStringLiteral("UPDATE"));
    QDir().mkpath(folder);
    return folder;
}

QString updateFolderFile(const QString& name)
{
    return QDir(updateFolder()).filePath(name);
}

bool IsBetaChannel()
{
    const QString& sw = updaterRunState().switchArg;
    return sw == QLatin1String("-DEV") || sw == QLatin1String("-TODO");
}

bool IsBetaIni()
{
    bool ok = false;
    // A missing key reads as "0". " 1 " counts once trimmed, while "2" or "yes" leaves the beta
    // list off.
    const int beta =
        IniFile(hostIniPath()).readString(kVersion, QStringLiteral("BETA"), QStringLiteral("0")).trimmed().toInt(&ok);
    return ok && beta == 1;
}

QList<UpdateAttempt> updateAttempts(int updServer, const QString& overrideUrl, bool beta, const QStringList& hosts)
{
    QList<UpdateAttempt> attempts;
    // Servers count from 1 and the list of hosts from 0. With updServer 2 the order 2, 1, 3 takes
    // hosts 1, 0 and 2, and the last attempt gets ".UPD".
    for (int server : updateEndpointOrder(updServer))
        attempts.append({withSlash(hosts.value(server - 1)) + updateChannelFolder(beta),
                         server == 3 ? QStringLiteral(".UPD") : QStringLiteral(".upd")});
    // The override takes the place of the first attempt, so the preferred server itself is not
    // tried. It is used without the channel folder, which means the beta setting does not alter
    // it.
    if (!overrideUrl.trimmed().isEmpty())
        attempts[0] = {withSlash(overrideUrl), QStringLiteral(".upd")};
    return attempts;
}

bool FindUpdateServer()
{
    const int updServer = inikeys::UpdServer.readInt();
    const QString overrideUrl = inikeys::UpdServerUrl.read();
    const bool beta = IsBetaChannel() || IsBetaIni();
    const QStringList hosts{updateEndpointHost(1), updateEndpointHost(2), updateEndpointHost(3)};
    const QList<UpdateAttempt> attempts = updateAttempts(updServer, overrideUrl, beta, hosts);
    UpdaterRunState& state = updaterRunState();
    const QString local = updateFolderFile(kUpdateIni);
    for (int i = 0; i < attempts.size(); ++i) {
        // The run state is set before the attempt is known to work, which is why it still names
        // the last server after all have failed.
        state.baseUrl = attempts[i].baseUrl;
        state.extension = attempts[i].extension;
        const bool fetched = DownloadUrlToFile(state.baseUrl + kUpdateIni, local);
        // A failed download leaves an older local file as it was, so the file is validated only
        // after a successful fetch; otherwise a leftover list could make a silent server look
        // valid.
        const bool valid = fetched && updateIniValid(local);
        // The search only tests the server. Even a valid list is removed, and
        // fetchServerVersionList gets its own copy when the versions are compared.
        QFile::remove(local);
        if (valid) {
            LogWrite(QStringLiteral(": UPD: update server ") + loggableUrl(state.baseUrl));
            return true;
        }
        const QString number = QString::number(i + 1);
        LogWrite(QStringLiteral(": UPD: update server ") + number + QLatin1Char(' ') + loggableUrl(state.baseUrl)
                 + (fetched ? QStringLiteral(" sent no version list") : QStringLiteral(" did not answer")));
        // Outside development mode a failed attempt shows only in the log; here the user is told
        // of each one as well.
        if (updaterDevelopmentMode()) {
            updaterPrompter().message(fetched ? QStringLiteral("Fichero ini en servidor ") + number + QLatin1Char(' ')
                                              + loggableUrl(state.baseUrl) + QStringLiteral(" no valido")
                                              : QStringLiteral("No entro  a Servidor ") + number + QLatin1Char(' ')
                                              + loggableUrl(state.baseUrl));
        }
    }
    return false;
}

bool UpdConfAllows(const QString& module)
{
    if (!updaterDevelopmentMode())
        return true;
    const QString local = updateFolderFile(kUpdConf);
    // The file is fetched again for each module asked about, and a failed fetch counts as a
    // refusal.
    if (!DownloadUrlToFile(updaterRunState().baseUrl + kUpdConf, local))
        return false;
    QFile f(local);
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    f.close();
    if (rolloutAllows(text, updaterRunState().country, module))
        return true;
    QFile::remove(local);
    return false;
}

QString LocalVersionIni()
{
    if (updaterRunState().hostMode == 2)
        return hostIniPath();
    return databaseVersionsIniPath(updaterDatabasePath(DatabaseKind::Main));
}

QString installedVersionsIni(const QString& hostIni)
{
    const QString versions = LocalVersionIni();
    // The versions file may not exist yet beside the database; the host INI file then supplies the
    // installed versions.
    return QFileInfo::exists(versions) ? versions : hostIni;
}

bool ServerVersionIfNewer(const QString& localIni, const QString& serverIni, const QString& section, const QString& key,
                          QString* serverVersion)
{
    // Cleared at the start so that the caller finds a version there only when the answer is true.
    if (serverVersion)
        serverVersion->clear();
    QString server;
    bool upToDate = true;
    try {
        // The comparison answers true when there is nothing newer, hence the reversed test below.
        // Only a value that cannot be converted is caught here, so one bad entry does not stop the
        // checks of the other modules.
        upToDate = CompararVersionIni(localIni, serverIni, section, key, &server);
    } catch (const ConversionError& e) {
        LogWrite(QStringLiteral(": UPD: version of ") + key + QStringLiteral(" is not a number: ")
                 + peerTextForLog(e.text()));
        return false;
    }
    if (upToDate)
        return false;
    // The text becomes part of the package's file name, so blanks around it must go.
    if (serverVersion)
        *serverVersion = server.trimmed();
    return true;
}

bool fetchServerVersionList(QString* path)
{
    const QString local = updateFolderFile(kUpdateIni);
    // Only the server in the run state is asked; moving on to another one is FindUpdateServer's
    // task. A download that succeeds may still not be a version list, so the content is checked
    // too.
    if (!DownloadUrlToFile(updaterRunState().baseUrl + kUpdateIni, local) || !updateIniValid(local)) {
        QFile::remove(local);
        return false;
    }
    // `path` is left alone on failure, and DownloadRun's destructor counts on that.
    if (path)
        *path = local;
    return true;
}

bool UpdatesAvailable(const QString& hostIni)
{
    QString serverIni;
    if (!fetchServerVersionList(&serverIni))
        return false;
    const QString versions = installedVersionsIni(hostIni);
    const bool mode2 = updaterRunState().hostMode == 2;
    bool available = false;
    auto newer = [&](const QString& local, const QString& key) {
        return ServerVersionIfNewer(local, serverIni, kVersion, key);
    };
    if (!mode2) {
        available |= newer(versions, versionKeyForCountry(QStringLiteral("MED")));
        available |= newer(versions, QStringLiteral("BD"));
        available |= newer(hostIni, QStringLiteral("Qorv"));
    }
    for (const char* key : {"MLINUX", "MPC", "MPIC"})
        available |= newer(hostIni, QString::fromLatin1(key));
    QStringList flagged{QStringLiteral("UPDATE"), QStringLiteral("MAQ")};
    if (mode2)
        flagged << QStringLiteral("QorvMAQ");
    for (const QString& key : flagged) {
        // The rollout flags are asked only for a newer module and only in host mode 2, which
        // spares a possible download.
        if (newer(hostIni, key) && (!mode2 || UpdConfAllows(key)))
            available = true;
    }
    // Each comparison above reads the list from disk, so it can go only now.
    QFile::remove(serverIni);
    return available;
}

} // namespace qorv::upd

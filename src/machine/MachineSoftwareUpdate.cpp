/*
 * Copies software packages onto the machine and orders their installation.
 * ActualizarSoftwareMaquina checks a package against the machine's version, build and mode, then
 * calls UpdateSystem, which picks SSH or FTP by the machine's security level and lets
 * copyWithFirstLogin find an accepted login and copy the file. The install order follows a
 * complete copy and a last look at the cancel check. The readers ask the machine through m_link,
 * and some leave what they learned in the connection. The uploaders and m_messages are shared
 * between calls, so the cancel check and the prompter are set for one upload and cleared after it.
 */
#include "machine/MachineSoftwareUpdate.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qorv {

namespace {

const QString kPackagePrefix = QStringLiteral("Qorv_Version_");
const QString kPackageSuffix = QStringLiteral(".tar.gz");
// Stands for an unknown build. It compares as newer than any lower build number, so code that
// compares builds must test for it separately, as ActualizarSoftwareMaquina does before it deletes
// a package.
constexpr int kNoVersion = 999999;

// ver_uPc with "." as the decimal separator, whatever the workstation's
// settings; not a number gives 0 (logged) instead of ending the program.
double parseMachineVersion(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) {
        if (!text.trimmed().isEmpty())
            LogWrite(QStringLiteral(": MAQ: machine software version not a number: ") + peerTextForLog(text));
        return 0;
    }
    return v;
}

// Lines about the copy may carry a user name or a remote folder that is also
// one of the machine's passwords (the first SSH user is the maintenance word,
// the FTP user one of the FTP passwords), so every password the copy knows
// is masked before a line reaches the log.
QString withoutSecrets(QString text, const MachineLogins& l, const QStringList& more)
{
    QStringList secrets{l.ssh1.password, l.ssh2.password, l.fileTransfer.password, l.maintenancePassword};
    secrets += l.ftpPasswords;
    secrets += more;
    // The longest first, so that a password holding another is masked whole.
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& s : secrets) {
        // An empty password would match between the characters and fill the line with masks.
        if (!s.isEmpty())
            text.replace(s, QStringLiteral("********"));
    }
    return text;
}

QString packageMessageLines(const QString& firstKey, const QString& first, const QString& secondKey,
                            const QString& second)
{
    return Lng(firstKey, first) + QStringLiteral("\n\r") + Lng(secondKey, second);
}

} // namespace

bool isMachinePackageName(const QString& fileName)
{
    // "Qorv_Version_.tar.gz" has the prefix and the suffix but nothing between them; its 20
    // characters fail the length test.
    return fileName.startsWith(kPackagePrefix, Qt::CaseInsensitive)
        && fileName.endsWith(kPackageSuffix, Qt::CaseInsensitive)
        && fileName.size() > kPackagePrefix.size() + kPackageSuffix.size();
}

int machinePackageVersion(const QString& fileName)
{
    if (!isMachinePackageName(fileName))
        return -1;
    // "Qorv_Version_25-3.tar.gz" leaves "25-3.tar.gz" after the second underscore and "25-3"
    // before the first dot; read as 25.3, it gives 25. The part after the hyphen is thus checked
    // for form but plays no role in comparisons.
    const QString afterSecond = fileName.section(QLatin1Char('_'), 2);
    const QString number = afterSecond.section(QLatin1Char('.'), 0, 0);
    if (number.isEmpty() || number.count(QLatin1Char('-')) > 1)
        return -1;
    for (const QChar c : number) {
        if (!c.isDigit() && c != QLatin1Char('-'))
            return -1;
    }
    bool ok = false;
    QString decimal = number;
    decimal.replace(QLatin1Char('-'), QLatin1Char('.'));
    // Refuses a hyphen with no digit on one side: "-5" and "25-" have become ".5" and "25." by
    // now.
    if (decimal.startsWith(QLatin1Char('.')) || decimal.endsWith(QLatin1Char('.')))
        return -1;
    const double v = QLocale::c().toDouble(decimal, &ok);
    if (!ok || v < 0 || v > 2147483647.0)
        return -1;
    return static_cast<int>(std::trunc(v));
}

MachineSoftwareUpdater::MachineSoftwareUpdater(MachineLink& link, Uploader& ssh, Uploader& ftp, MachineLogins logins)
    : m_link(link)
    , m_ssh(ssh)
    , m_ftp(ftp)
    , m_logins(std::move(logins))
{
}

bool MachineSoftwareUpdater::readInfo(TDispenser::MachineInfo& info)
{
    return m_link.hasMachine() && m_link.requestInfo(info);
}

// Asks once and then up to infoRetries more times until the record carries idDigi, pausing after
// each retry so the connection can receive. An incomplete answer or a NivSeg that is not a number
// gives 0, and the result is stored in the connection even then.
int MachineSoftwareUpdater::EsperarInfoMaquina()
{
    TDispenser::MachineInfo info;
    bool answered = readInfo(info);
    for (int i = 0; i < infoRetries && info.idDigi.isEmpty(); ++i) {
        answered = readInfo(info);
        m_link.pauseMs(infoRetryPauseMs);
    }
    bool ok = false;
    int level = info.NivSeg.trimmed().toInt(&ok);
    if (!answered || info.idDigi.isEmpty() || !ok)
        level = 0;
    m_link.storeSecurityLevel(level);
    return level;
}

double MachineSoftwareUpdater::VersionSoftMaquina()
{
    TDispenser::MachineInfo info;
    // Returns before storing, so a failed read leaves the connection's SoftVersion as it was;
    // LeerVersionMaquina, by contrast, stores its 0.
    if (!readInfo(info) || info.idDigi.isEmpty())
        return 0;
    const double v = parseMachineVersion(info.ver_uPc);
    m_link.storeSoftVersion(v);
    return v;
}

double MachineSoftwareUpdater::LeerVersionMaquina()
{
    TDispenser::MachineInfo info;
    // idDigi is not required here, and a failed read still puts 0 into vuPC and reports it to
    // onVuPC, so an old version does not linger there.
    const double v = readInfo(info) ? parseMachineVersion(info.ver_uPc) : 0;
    m_link.storeVuPC(v);
    if (onVuPC)
        onVuPC(v);
    return v;
}

QString MachineSoftwareUpdater::LeerInfoMaquina()
{
    TDispenser::MachineInfo info;
    return readInfo(info) ? info.verPic : QStringLiteral("0");
}

bool MachineSoftwareUpdater::HayInfoMaquina()
{
    return !LeerInfoMaquina().isEmpty();
}

int MachineSoftwareUpdater::machineBuild()
{
    QString text;
    if (!m_link.hasMachine() || !m_link.requestVersion(text) || text.trimmed().isEmpty())
        return kNoVersion;
    // A text without a number must not end an upload, so the exception stops here and the build
    // counts as unknown.
    try {
        return NumeroCompilacion(text.trimmed());
    } catch (const ConversionError&) {
        LogWrite(QStringLiteral(": MAQ: machine version text without a build number: ") + peerTextForLog(text));
        return kNoVersion;
    }
}

enum_DispenserMode MachineSoftwareUpdater::machineState(double version)
{
    enum_DispenserMode mode = dm_init;
    // From 2.2 on the machine is asked; below that, or when no answer comes, the mode from its
    // last message is used. Version 0, meaning unknown, takes the second way.
    if (version >= 2.2 && m_link.requestStatus(mode))
        return mode;
    return m_link.heldMode();
}

bool MachineSoftwareUpdater::machineWaiting()
{
    if (!m_link.hasMachine())
        return false;
    return machineState(VersionSoftMaquina()) == dm_init;
}

// Tries the logins in order and copies with the first one accepted. A refused login leads to the
// next, while a failed copy is not repeated with another login.
UpdateSystemResult MachineSoftwareUpdater::copyWithFirstLogin(Uploader& uploader, const QString& kind,
                                                              const QString& host, const QList<MachineLogin>& tries,
                                                              const std::function<QString()>& remotePath,
                                                              const QString& packagePath)
{
    using O = UpdateSystemResult::Outcome;
    const MachineLogin* chosen = nullptr;
    for (const MachineLogin& login : tries) {
        if (!login.usable())
            continue;
        const UploadResult r = uploader.login(host, login.user, login.password);
        // cancelRequested() is asked as well, so a cancel pressed during a login that succeeded
        // still stops before the copy.
        if (r.status == UploadResult::Status::Cancelled || uploader.cancelRequested())
            return {O::Cancelled, kind + QStringLiteral(" login cancelled by the user")};
        if (r.ok()) {
            chosen = &login;
            break;
        }
        // The password given to UpdateSystem can be among tries without being in m_logins, so the
        // tried passwords are handed to the mask too.
        QStringList tried;
        for (const MachineLogin& t : tries)
            tried << t.password;
        LogWrite(withoutSecrets(QStringLiteral(": MAQ: ") + kind + QStringLiteral(" login as ") + login.user
                                    + QStringLiteral(": ") + uploadStatusName(r.status) + QLatin1Char(' ') + r.detail,
                                m_logins, tried));
        // An untrusted or unreachable machine gets no further passwords.
        if (r.status != UploadResult::Status::LoginRefused)
            return {r.status == UploadResult::Status::HostKeyMismatch ? O::HostKeyRejected : O::CopyFailed, r.detail};
    }
    if (!chosen) {
        messages().message(QStringLiteral("Problemas conexion al dispositivo, Usuario / Password Incorrecto"));
        return {O::LoginRefused, QStringLiteral("every ") + kind + QStringLiteral(" login refused")};
    }
    // Worked out after a login is accepted, because the FTP path asks the machine for its version.
    const QString remote = remotePath();
    const UploadResult r = uploader.upload(host, chosen->user, chosen->password, remote, packagePath);
    if (r.status == UploadResult::Status::Cancelled)
        return {O::Cancelled, r.detail};
    if (!r.ok())
        return {O::CopyFailed, r.detail};
    return {O::Installing, remote};
}

UpdateSystemResult MachineSoftwareUpdater::uploadSsh(const QString& host, const QString& packagePath)
{
    // usable() skips a login with an empty user, so with ssh2 left empty the order is ssh1, ssh1
    // again, then fileTransfer.
    QList<MachineLogin> tries{m_logins.ssh1, m_logins.ssh2, m_logins.ssh1, m_logins.fileTransfer};
    // Whichever login is accepted, the package goes to the first login's home.
    const QString remote = QStringLiteral("/home/") + m_logins.ssh1.user + QLatin1Char('/')
        + QFileInfo(packagePath).fileName();
    return copyWithFirstLogin(
        m_ssh, QStringLiteral("SSH"), host, tries, [remote]() -> QString { return remote; }, packagePath);
}

UpdateSystemResult MachineSoftwareUpdater::uploadFtp(const QString& host, const QString& packagePath,
                                                     const QString& password)
{
    // With two passwords in the settings there are four tries: those two, the caller's password,
    // then the file-transfer login with its own user.
    QList<MachineLogin> tries;
    for (const QString& p : m_logins.ftpPasswords)
        tries << MachineLogin{m_logins.ftpUser, p};
    tries << MachineLogin{m_logins.ftpUser, password} << m_logins.fileTransfer;
    return copyWithFirstLogin(
        m_ftp, QStringLiteral("FTP"), host, tries,
        [this, packagePath]() -> QString {
            // An unknown version reads as 0 and so selects /tmp.
            const QString folder = VersionSoftMaquina() >= 3 ? QStringLiteral("/home/default") : QStringLiteral("/tmp");
            return folder + QLatin1Char('/') + QFileInfo(packagePath).fileName();
        },
        packagePath);
}

UpdateSystemResult MachineSoftwareUpdater::UpdateSystem(const QString& packagePath, const QString& password,
                                                        const std::function<bool()>& cancelled)
{
    using O = UpdateSystemResult::Outcome;
    const auto stopped = [&cancelled] { return cancelled && cancelled(); };
    if (!m_link.hasMachine())
        return {O::NoMachine, QStringLiteral("no machine connected")};
    if (stopped())
        return {O::Cancelled, QStringLiteral("cancelled before the copy")};
    const QString host = m_link.machineAddress();
    const int level = EsperarInfoMaquina();
    UpdateSystemResult result;
    {
        // The check belongs to the caller, so both uploaders get it before the copy and drop it
        // afterwards; one left behind could be called once the caller's objects are gone.
        m_ssh.setCancelCheck(cancelled);
        m_ftp.setCancelCheck(cancelled);
        // Levels 0 and 1 each have a way to copy; another number, say 2, ends as
        // UnknownSecurityLevel with nothing sent.
        if (level == 1)
            result = uploadSsh(host, packagePath);
        else if (level == 0)
            result = uploadFtp(host, packagePath, password);
        else
            result = {O::UnknownSecurityLevel, QStringLiteral("security level %1").arg(level)};
        m_ssh.setCancelCheck(nullptr);
        m_ftp.setCancelCheck(nullptr);
    }
    // A cancel pressed while the copy ran is seen here, before the order
    // that makes the machine install what it got.
    if (result.outcome == O::Cancelled || (result.ok() && stopped())) {
        LogWrite(QStringLiteral(": MAQ: machine software copy cancelled by the user, nothing installed (")
                 + QFileInfo(packagePath).fileName() + QStringLiteral(")"));
        return {O::Cancelled, QStringLiteral("cancelled by the user")};
    }

    if (result.ok()) {
        m_link.sendUpdateSystem();
        LogWrite(withoutSecrets(QStringLiteral(": MAQ: package copied to ") + result.detail
                                    + QStringLiteral(", installation ordered"),
                                m_logins, {password}));
        return result;
    }
    LogWrite(withoutSecrets(QStringLiteral(": F_ERROR: machine software not installed (")
                                + QFileInfo(packagePath).fileName() + QStringLiteral("): ") + result.detail,
                            m_logins, {password}));
    // A refused login shows nothing here, because copyWithFirstLogin has already told the user.
    if (result.outcome == O::HostKeyRejected)
        messages().error(
            Lng(QStringLiteral("ERR_MAQUINA_CLAVE_SSH"),
                QStringLiteral("LA IDENTIDAD DE LA MAQUINA NO COINCIDE CON LA GUARDADA. NO SE HA ENVIADO NADA.")));
    else if (result.outcome == O::CopyFailed || result.outcome == O::UnknownSecurityLevel)
        messages().error(
            Lng(QStringLiteral("ERR_ACT_MAQUINA_COPIA"),
                QStringLiteral("NO SE HA PODIDO COPIAR EL SOFTWARE A LA MAQUINA. NO SE HA INSTALADO NADA."))
            + QLatin1Char(' ') + QFileInfo(packagePath).fileName());
    return result;
}

UpdatePrompter& MachineSoftwareUpdater::messages()
{
    // The prompter of a running ActualizarSoftwareMaquina comes first, then the updater's own,
    // then the log-only one, so callers get a usable reference even when no prompter was set.
    if (m_messages)
        return *m_messages;
    return m_ownMessages ? *m_ownMessages : logOnlyUpdatePrompter();
}

bool MachineSoftwareUpdater::installPackage(const QString& packagePath, const QString& password,
                                            const std::function<bool()>& cancelled)
{
    return UpdateSystem(packagePath, password, cancelled).ok();
}

// Takes one package through its checks, the copy and the wait for the new build. The file is
// deleted when it was sent, when the machine already has that build, or when it is empty; the
// other results leave it in place, so a package in the program folder can be offered again by
// uploadWaitingPackages.
PackageUpload MachineSoftwareUpdater::ActualizarSoftwareMaquina(const QString& packagePath, const QString& password,
                                                                bool force, UpdatePrompter& ui)
{
    const QString name = QFileInfo(packagePath).fileName();
    const double v = VersionSoftMaquina();
    if (v == 0) {
        LogWrite(QStringLiteral(": MAQ: no machine answers, package kept: ") + name);
        return PackageUpload::Deferred;
    }
    const int p = machinePackageVersion(name);
    if (p < 0) {
        ui.error(Lng(QStringLiteral("ERR_ACT_MAQUINA_NOMBRE"),
                     QStringLiteral("NOMBRE DE PAQUETE DE SOFTWARE DE MAQUINA NO VALIDO"))
                 + QLatin1Char(' ') + name);
        return PackageUpload::BadName;
    }
    int m = machineBuild();
    if (v < 2.0) {
        LogWrite(QStringLiteral(": MAQ: machine software too old for packages, package kept: ") + name);
        return PackageUpload::Deferred;
    }
    if (!ui.confirm(packageMessageLines(QStringLiteral("MSG_PETICION_CAMBIO_VERSION_MAQUINA"),
                                        QStringLiteral("SE REQUIERE CAMBIO DE VERSION SOFTWARE DE MAQUINA."),
                                        QStringLiteral("QST_QUIERE_CONTINUAR"), QStringLiteral("¿QUIERE CONTINUAR?"))))
        return PackageUpload::Declined;

    enum_DispenserMode s = machineState(v);
    if (s != dm_init && HayInfoMaquina()) {
        ui.error(Lng(QStringLiteral("ERR_MAQUINA_ESPERA"),
                     QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")));
        int waited = 0;
        // The mode is asked again after each pause, without repeating the message above. The count
        // adds the nominal pauses and not the time the requests take, so the real wait can exceed
        // idleWaitLimitMs.
        while (s != dm_init && HayInfoMaquina()) {
            if (waited >= idleWaitLimitMs) {
                LogWrite(QStringLiteral(": MAQ: machine not idle in time, package kept: ") + name);
                return PackageUpload::Deferred;
            }
            if (!ui.pause(pollMs)) {
                LogWrite(QStringLiteral(": MAQ: wait for the machine cancelled, package kept: ") + name);
                return PackageUpload::Cancelled;
            }
            waited += pollMs;
            s = machineState(v);
        }
    }

    // With build 25 on the machine, package 24 or 25 is deleted and package 26 goes on. The
    // unknown build 999999 is excluded, since it would otherwise pass as newer and delete a
    // package that was not sent. force skips the whole test.
    if (!force && m >= p && m < kNoVersion) {
        LogWrite(QStringLiteral(": MAQ: machine already runs build %1, package deleted: ").arg(m) + name);
        QFile::remove(packagePath);
        return PackageUpload::AlreadyInstalled;
    }
    if (TamanoFichero(packagePath) <= 0) {
        ui.error(Lng(QStringLiteral("ERR_ACT_MAQUINA_FILESIZE_CERO"),
                     QStringLiteral("ACTUALIZACION IMPOSIBLE, PROBLEMAS DESCARGA DE FICHERO "))
                 + QLatin1Char(' ') + packagePath);
        QFile::remove(packagePath);
        return PackageUpload::EmptyPackage;
    }

    // The copy's own failures (logins refused, a changed host key) reach
    // the user through the same prompter as the rest of this upload.
    m_messages = &ui;
    const UpdateSystemResult sent = UpdateSystem(packagePath, password);
    // Cleared before the result is looked at, so that neither way out leaves a pointer to ui
    // behind.
    m_messages = nullptr;
    if (!sent.ok())
        return PackageUpload::Failed;
    QFile::remove(packagePath);

    const QString wait = packageMessageLines(
        QStringLiteral("MSG_SOFTWARE_MAQUINA_EN_CURSO"), QStringLiteral("ACTUALIZACION MAQUINA EN CURSO"),
        QStringLiteral("MSG_ESPERAR_ACABAR_ACTUALIZACION"), QStringLiteral("ESPERAR ACABAR ACTUALIZACION"));
    ui.notice(wait);
    if (m < 18 || m == kNoVersion) {
        // Older machines do not report their build while installing.
    } else {
        int waited = 0;
        // A cancel or the time limit ends just the wait, not the installation: the order has
        // already been sent, and the package is recorded as installed either way. With force and m
        // already at p or above, the loop does not run.
        while (m < p && waited < versionWaitLimitMs) {
            if (!ui.pause(pollMs))
                break;
            waited += pollMs;
            m = machineBuild();
        }
    }
    inikeys::MaqVersion.write(p);
    LogWrite(QStringLiteral(": MAQ: machine software package sent: ") + name);
    return PackageUpload::Installed;
}

void MachineSoftwareUpdater::uploadWaitingPackages(const QString& password, UpdatePrompter& ui)
{
    QDir folder(programFolder());
    // The list is taken before anything is uploaded, so deleting packages on the way does not
    // disturb it. Names sort as text, not by number: "Qorv_Version_10.tar.gz" comes before
    // "Qorv_Version_9.tar.gz".
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!isMachinePackageName(entry.fileName()))
            continue;
        if (TamanoFichero(entry.filePath()) > 0) {
            // The result is ignored, so a declined or deferred package does not stop the next one
            // from being tried.
            ActualizarSoftwareMaquina(entry.filePath(), password, false, ui);
            continue;
        }
        ui.error(Lng(QStringLiteral("ERR_ACT_MAQUINA_FILESIZE_CERO"),
                     QStringLiteral("ACTUALIZACION IMPOSIBLE, PROBLEMAS DESCARGA DE FICHERO "))
                 + QLatin1Char(' ') + entry.fileName());
        QFile::remove(entry.filePath());
        return;
    }
}

} // namespace qorv

#pragma once
// Machine software: reading the machine's information record (security
// level, micro-PC version), copying a package onto the machine by SSH/SCP
// (security level 1) or FTP (level 0) and ordering its installation, the
// upload of one package with its checks and waits, and the start-up upload
// of the packages the updater left in the program folder.
//
// The installation order "UPDATESYSTEM;|" is sent only after the copy
// succeeded; a failed upload leaves the package and the installed version
// MAQ as they were.
#include "machine/MachineSoftwareLink.h"
#include "machine/MachineSoftwareLogins.h"
#include "machine/Uploader.h"
#include "settings/UpdateCheckMachine.h"

#include <QList>
#include <QString>

#include <functional>

namespace qorv {

class UpdatePrompter;

// The version number of a package name "Qorv_Version_<n>-<m>.tar.gz": n
// (the part after the second "_" up to the first ".", "-" read as a decimal
// point, truncated); -1 when the name does not follow the rule.
int machinePackageVersion(const QString& fileName);
// True for names the start-up picks up: "Qorv_Version_*.tar.gz", letter
// case aside.
bool isMachinePackageName(const QString& fileName);

struct UpdateSystemResult {
    enum class Outcome {
        Installing, // copied, "UPDATESYSTEM;|" sent
        NoMachine,
        UnknownSecurityLevel,
        LoginRefused,
        HostKeyRejected, // the machine's SSH key is not the stored one
        CopyFailed,
        Cancelled // the user cancelled: no order sent, nothing shown
    };
    Outcome outcome = Outcome::NoMachine;
    QString detail;
    bool ok() const { return outcome == Outcome::Installing; }
};

enum class PackageUpload {
    Installed, // sent, MAQ written, package deleted
    Deferred, // no machine, machine too old, or not idle in time: package kept
    Declined, // the user said no: package kept
    Cancelled, // the user cancelled the wait: package kept
    AlreadyInstalled, // the machine runs this version or a newer one: package deleted
    EmptyPackage, // size 0 or missing: error shown, package deleted
    BadName, // the name does not follow the rule: error shown, package kept
    Failed // the copy failed: package and MAQ kept
};

class MachineSoftwareUpdater : public MachineSoftwareService {
public:
    MachineSoftwareUpdater(MachineLink& link, Uploader& ssh, Uploader& ftp,
                           MachineLogins logins = MachineLogins::fromSettings());

    // Bounds and pauses (tests shorten them).
    int infoRetries = 9; // extra information requests while the board id is empty
    int infoRetryPauseMs = 50;
    int pollMs = 1000; // the waits poll once a second
    int idleWaitLimitMs = 10 * 60 * 1000; // for the machine to become idle before an upload
    int versionWaitLimitMs = 60 * 1000; // for the new version after an upload
    // LeerVersionMaquina hands the version on (the preferences' vuPC).
    std::function<void(double)> onVuPC;
    // Where the copy's failures go outside a package upload (which reports
    // through its own prompter); null: logOnlyUpdatePrompter().
    void setMessages(UpdatePrompter* ui) { m_ownMessages = ui; }

    // Security level from the information record (vNivSeg): 1 SSH, 0 FTP.
    int EsperarInfoMaquina();
    // The micro-PC version (ver_uPc); 0 when the machine does not answer,
    // gives no board id or no decimal number. Also sets SoftVersion.
    double VersionSoftMaquina();
    // The same into vuPC (and onVuPC); 0 when the machine does not answer.
    double LeerVersionMaquina();
    // The machine's verPic, "0" when it does not answer.
    QString LeerInfoMaquina();
    bool HayInfoMaquina();

    // Copies the package by the machine's security level and orders its
    // installation once the copy succeeded. `cancelled` is asked before each
    // login, during the copy and before the order: once it says true,
    // nothing more goes to the machine.
    UpdateSystemResult UpdateSystem(const QString& packagePath, const QString& password,
                                    const std::function<bool()>& cancelled = {});

    // One package: checks the machine, asks the user, waits (bounded,
    // cancellable) for the machine to be idle, skips a version the machine
    // already runs, uploads, waits for the new version and writes MAQ.
    PackageUpload ActualizarSoftwareMaquina(const QString& packagePath, const QString& password, bool force,
                                            UpdatePrompter& ui);
    // The start-up: every Qorv_Version_*.tar.gz in the program folder, by
    // name; a package of size 0 is deleted with an error and ends the scan.
    void uploadWaitingPackages(const QString& password, UpdatePrompter& ui);

    // MachineSoftwareService
    double machineSoftwareVersion() override { return VersionSoftMaquina(); }
    bool machineWaiting() override;
    bool installPackage(const QString& packagePath, const QString& password,
                        const std::function<bool()>& cancelled) override;
    QString defaultMaintenancePassword() const override { return m_logins.maintenancePassword; }

private:
    bool readInfo(TDispenser::MachineInfo& info);
    // The build number of the machine's version text, 999999 when unknown.
    int machineBuild();
    enum_DispenserMode machineState(double version);
    // Tries the logins in order; the first accepted one copies the package.
    UpdateSystemResult copyWithFirstLogin(Uploader& uploader, const QString& kind, const QString& host,
                                          const QList<MachineLogin>& tries, const std::function<QString()>& remotePath,
                                          const QString& packagePath);
    UpdateSystemResult uploadSsh(const QString& host, const QString& packagePath);
    UpdateSystemResult uploadFtp(const QString& host, const QString& packagePath, const QString& password);

    // Where UpdateSystem reports: the prompter of the running package upload,
    // else the updater's own.
    UpdatePrompter& messages();

    MachineLink& m_link;
    UpdatePrompter* m_messages = nullptr;
    UpdatePrompter* m_ownMessages = nullptr;
    Uploader& m_ssh;
    Uploader& m_ftp;
    MachineLogins m_logins;
};

} // namespace qorv

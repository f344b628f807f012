#pragma once
// The machine software upload over the program's dispenser connection.
#include "machine/MachineSoftwareLink.h"

#include <QString>

#include <functional>
#include <memory>

namespace qorv {

class TDispenserTCP;
class MachineSoftwareService;
class MachineSoftwareUpdater;
class UpdatePrompter;

class MachineSoftwareDispenserLink final : public MachineLink {
public:
    explicit MachineSoftwareDispenserLink(TDispenserTCP& dispenser);

    bool hasMachine() const override;
    QString machineAddress() const override;
    bool requestInfo(TDispenser::MachineInfo& info) override;
    bool requestVersion(QString& version) override;
    bool requestStatus(enum_DispenserMode& mode) override;
    enum_DispenserMode heldMode() const override;
    void storeSoftVersion(double version) override;
    void storeVuPC(double version) override;
    void storeSecurityLevel(int level) override;
    void sendUpdateSystem() override;
    void pauseMs(int ms) override;

private:
    TDispenserTCP& m_dispenser;
};

// The machine software updater over the program's dispenser connection,
// assembled in this one place: the link, both uploaders (SSH and FTP) and
// the maintenance logins of the link's settings.
class DispenserSoftwareUpdate {
public:
    explicit DispenserSoftwareUpdate(TDispenserTCP& dispenser);
    ~DispenserSoftwareUpdate();
    DispenserSoftwareUpdate(const DispenserSoftwareUpdate&) = delete;
    DispenserSoftwareUpdate& operator=(const DispenserSoftwareUpdate&) = delete;

    MachineSoftwareUpdater& updater();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// Whether the pharmacist may upload a machine software package from the
// settings screen now. The machine's mode is its answer to a status request
// when its software answers them (`vuPC` 2 or later), else the connection's
// last known one; a machine that gave no information record is not asked to
// wait.
enum class FirmwareUploadReadiness { NoMachine, NotWaiting, Ready };
FirmwareUploadReadiness firmwareUploadReadiness(TDispenserTCP* machine, double vuPC);

// The package the pharmacist chose, copied onto the machine and its
// installation ordered with the maintenance password, through the
// program's machine software service when there is one, else through an
// updater over `machine` that reports to `ui`. False when nothing was sent.
bool uploadFirmwarePackage(MachineSoftwareService* service, TDispenserTCP* machine, const QString& file,
                           UpdatePrompter& ui);

// The machine steps of the start-up, in order: the machine's version into
// the connection (vuPC), the upload of the packages the updater left in the
// program folder (with the maintenance password), and the check for
// software below version 3, which calls `showVersionDialog` with the
// message after the user agreed.
void machineSoftwareStartUp(
    TDispenserTCP& dispenser, UpdatePrompter& ui,
    const std::function<void(MachineSoftwareService& service, const QString& message)>& showVersionDialog);

} // namespace qorv

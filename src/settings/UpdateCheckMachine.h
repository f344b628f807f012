#pragma once
// The start-up check of the machine's software version and the procedure
// that brings a machine below version 3 to 3.1: download the package from
// the update server, upload it, wait for the new version. The machine is
// reached through MachineSoftwareService, which the machine link provides;
// the dialog that runs the procedure lives with the screens.
#include <QString>

#include <functional>

namespace qorv {

class UpdatePrompter;

// What the version check needs of the machine.
class MachineSoftwareService {
public:
    virtual ~MachineSoftwareService() = default;
    // The micro-PC software version; 0 when no machine answers.
    virtual double machineSoftwareVersion() = 0;
    // True when the machine waits for a load (mode dm_init).
    virtual bool machineWaiting() = 0;
    // Copies the package onto the machine and orders its installation. True
    // only when the copy succeeded and the order was sent; the failure has
    // been shown and logged otherwise. `cancelled` (may be empty) is asked
    // before and during the copy and before the order: once it says true,
    // nothing more goes to the machine and nothing is shown.
    virtual bool installPackage(const QString& packagePath, const QString& password,
                                const std::function<bool()>& cancelled) = 0;
    // The machine's maintenance password (a setting).
    virtual QString defaultMaintenancePassword() const = 0;
};

// "2.5", "1.0" (a whole number gets ".0"), "3.1".
QString machineVersionText(double version);
// PASO of [TALLER] when it is not empty, else the maintenance password.
QString machineUploadPassword(const MachineSoftwareService& service);

// Target of the upgrade.
inline constexpr double kMachineVersionThreshold = 3.0;
QString machineUpgradePackageName(); // "Qorv_Version_1833.tar.gz"
QString machineUpgradeVersionShown(); // " 3.1"

// The start-up check: asks the machine's version; below 3 (and known) it
// asks the user and then shows the version dialog through `showDialog`
// with the message. True when the dialog was shown.
bool ComprobarVersionMaquinaInicio(MachineSoftwareService& service, UpdatePrompter& ui,
                                   const std::function<void(const QString& message)>& showDialog);

// The dialog's update procedure, without widgets.
class MachineVersionUpgrade {
public:
    enum class Result {
        Accepted, // the machine runs version 3 or later and waits: close with OK
        Cancelled, // the user cancelled: close with Cancel
        StayOpen // stopped (no machine, failed download or upload, time-out): the dialog stays
    };

    MachineVersionUpgrade(MachineSoftwareService& service, UpdatePrompter& ui);

    // Runs the procedure; the waits poll every second through ui.pause().
    // A cancel request made while it runs gives Cancelled on every path.
    Result run();
    // The cancel request: the waits see it at their next turn, a download
    // or copy in flight ends within a moment, and nothing is sent to the
    // machine after it.
    void cancel() { m_cancel = true; }

    // The progress text ("ACTUALIZANDO A LA VERSION : 3.1").
    std::function<void(const QString& text)> onProgress;
    // Fetches a file of the update server; DescargarDelServidor through
    // this procedure's prompter by default.
    std::function<bool(const QString& name, const QString& target)> download;
    // Upper bound of each wait for the machine (idle, new version).
    int waitLimitMs = 15 * 60 * 1000;
    int pollMs = 1000;

private:
    Result runSteps();
    // Polls until `done` or cancel or the bound; true when done.
    bool waitFor(const std::function<bool()>& done, Result* stop);

    MachineSoftwareService& m_service;
    UpdatePrompter& m_ui;
    bool m_cancel = false;
};

} // namespace qorv

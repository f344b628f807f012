/*
 * Connects the machine software updater to the live dispenser connection, and offers the entry
 * points for a readiness check, a chosen package and the start-up. MachineSoftwareDispenserLink
 * passes requests and stored values on to the TDispenserTCP it refers to, and Parts joins that
 * link with both uploaders and the logins. Where the free functions need an updater they build one
 * for the length of the call, so the logins are read afresh each time.
 */
#include "machine/MachineSoftwareDispenserLink.h"

#include "machine/DispenserTcp.h"
#include "machine/MachineSoftwareUpdate.h"
#include "machine/UploaderFtp.h"
#include "machine/UploaderSsh.h"

#include <QEventLoop>
#include <QTimer>

namespace qorv {

MachineSoftwareDispenserLink::MachineSoftwareDispenserLink(TDispenserTCP& dispenser)
    : m_dispenser(dispenser)
{
}

bool MachineSoftwareDispenserLink::hasMachine() const
{
    return m_dispenser.HasClients();
}
QString MachineSoftwareDispenserLink::machineAddress() const
{
    return m_dispenser.DispenserIpAdress();
}
bool MachineSoftwareDispenserLink::requestInfo(TDispenser::MachineInfo& info)
{
    return m_dispenser.GetINFO(info);
}
bool MachineSoftwareDispenserLink::requestVersion(QString& version)
{
    return m_dispenser.Getversion(version);
}
bool MachineSoftwareDispenserLink::requestStatus(enum_DispenserMode& mode)
{
    return m_dispenser.Getstatus(mode);
}
enum_DispenserMode MachineSoftwareDispenserLink::heldMode() const
{
    return m_dispenser.Mode();
}
void MachineSoftwareDispenserLink::storeSoftVersion(double version)
{
    m_dispenser.setSoftVersion(version);
}
void MachineSoftwareDispenserLink::storeVuPC(double version)
{
    m_dispenser.vuPC = version;
}
void MachineSoftwareDispenserLink::storeSecurityLevel(int level)
{
    m_dispenser.vNivSeg = level;
}
void MachineSoftwareDispenserLink::sendUpdateSystem()
{
    m_dispenser.SendMessage(QStringLiteral("UPDATESYSTEM;|"));
}

void MachineSoftwareDispenserLink::pauseMs(int ms)
{
    // The nested event loop keeps timers and socket events running while the caller waits, which a
    // plain sleep would block. Other handlers can therefore run before pauseMs returns, so callers
    // must expect the connection's state to have changed.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Member order matters: updater is given link, ssh and ftp when it is constructed, so they are
// declared before it and destroyed after it.
struct DispenserSoftwareUpdate::Parts {
    explicit Parts(TDispenserTCP& dispenser)
        : link(dispenser)
        , updater(link, ssh, ftp, MachineLogins::forLink(dispenser.config().ftpUser, dispenser.config().ftpPassword))
    {
    }
    MachineSoftwareDispenserLink link;
    UploaderSsh ssh;
    UploaderFtp ftp;
    MachineSoftwareUpdater updater;
};

DispenserSoftwareUpdate::DispenserSoftwareUpdate(TDispenserTCP& dispenser)
    : m_parts(std::make_unique<Parts>(dispenser))
{
}

// Defined here because unique_ptr needs the complete Parts to delete it, and the header just
// declares the name.
DispenserSoftwareUpdate::~DispenserSoftwareUpdate() = default;

MachineSoftwareUpdater& DispenserSoftwareUpdate::updater()
{
    return m_parts->updater;
}

FirmwareUploadReadiness firmwareUploadReadiness(TDispenserTCP* machine, double vuPC)
{
    if (!machine || !MachineSoftwareDispenserLink(*machine).hasMachine())
        return FirmwareUploadReadiness::NoMachine;
    enum_DispenserMode mode = machine->Mode();
    if (vuPC >= 2) {
        // The request writes to a copy, so the last known mode stays in use when no answer comes.
        enum_DispenserMode asked = mode;
        if (machine->Getstatus(asked))
            mode = asked;
    }
    DispenserSoftwareUpdate update(*machine);
    // The information request goes out just when the mode is not dm_init, since the second test is
    // skipped otherwise.
    if (mode != dm_init && update.updater().HayInfoMaquina())
        return FirmwareUploadReadiness::NotWaiting;
    return FirmwareUploadReadiness::Ready;
}

bool uploadFirmwarePackage(MachineSoftwareService* service, TDispenserTCP* machine, const QString& file,
                           UpdatePrompter& ui)
{
    // The copy's failures are shown by the upload itself. The maintenance
    // password is the machine link's setting, not a value built into the
    // program; the older controllers' word is among the logins tried.
    if (service)
        return service->installPackage(file, service->defaultMaintenancePassword(), {});
    if (!machine)
        return false;
    DispenserSoftwareUpdate update(*machine);
    MachineSoftwareUpdater& updater = update.updater();
    updater.setMessages(&ui);
    return updater.installPackage(file, updater.defaultMaintenancePassword(), {});
}

void machineSoftwareStartUp(
    TDispenserTCP& dispenser, UpdatePrompter& ui,
    const std::function<void(MachineSoftwareService& service, const QString& message)>& showVersionDialog)
{
    DispenserSoftwareUpdate update(dispenser);
    MachineSoftwareUpdater& updater = update.updater();
    updater.setMessages(&ui);
    // The version goes into the connection before any package is offered, and the version check
    // comes last, after the uploads have been tried.
    updater.LeerVersionMaquina();
    updater.uploadWaitingPackages(updater.defaultMaintenancePassword(), ui);
    ComprobarVersionMaquinaInicio(updater, ui, [&](const QString& message) {
        if (showVersionDialog)
            showVersionDialog(updater, message);
    });
}

} // namespace qorv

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

bool MachineSoftwareDispenserLink::hasMachine() const { return m_dispenser.HasClients(); }
QString MachineSoftwareDispenserLink::machineAddress() const { return m_dispenser.DispenserIpAdress(); }
bool MachineSoftwareDispenserLink::requestInfo(TDispenser::MachineInfo& info) { return m_dispenser.GetINFO(info); }
bool MachineSoftwareDispenserLink::requestVersion(QString& version) { return m_dispenser.Getversion(version); }
bool MachineSoftwareDispenserLink::requestStatus(enum_DispenserMode& mode) { return m_dispenser.Getstatus(mode); }
enum_DispenserMode MachineSoftwareDispenserLink::heldMode() const { return m_dispenser.Mode(); }
void MachineSoftwareDispenserLink::storeSoftVersion(double version) { m_dispenser.setSoftVersion(version); }
void MachineSoftwareDispenserLink::storeVuPC(double version) { m_dispenser.vuPC = version; }
void MachineSoftwareDispenserLink::storeSecurityLevel(int level) { m_dispenser.vNivSeg = level; }
void MachineSoftwareDispenserLink::sendUpdateSystem() { m_dispenser.SendMessage(QStringLiteral("UPDATESYSTEM;|")); }

void MachineSoftwareDispenserLink::pauseMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void machineSoftwareStartUp(TDispenserTCP& dispenser, UpdatePrompter& ui,
                            const std::function<void(MachineSoftwareService& service, const QString& message)>&
                                showVersionDialog)
{
    MachineSoftwareDispenserLink link(dispenser);
    UploaderSsh ssh;
    UploaderFtp ftp;
    MachineSoftwareUpdater updater(link, ssh, ftp,
                                   MachineLogins::forLink(dispenser.config().ftpUser, dispenser.config().ftpPassword));
    updater.setMessages(&ui);
    updater.LeerVersionMaquina();
    updater.uploadWaitingPackages(updater.defaultMaintenancePassword(), ui);
    ComprobarVersionMaquinaInicio(updater, ui, [&](const QString& message) {
        if (showVersionDialog)
            showVersionDialog(updater, message);
    });
}

} // namespace qorv

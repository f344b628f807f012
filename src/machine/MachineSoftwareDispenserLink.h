#pragma once
// The machine software upload over the program's dispenser connection.
#include "machine/MachineSoftwareLink.h"

#include <functional>

namespace qorv {

class TDispenserTCP;
class MachineSoftwareService;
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

// The machine steps of the start-up, in order: the machine's version into
// the connection (vuPC), the upload of the packages the updater left in the
// program folder (with the maintenance password), and the check for
// software below version 3, which calls `showVersionDialog` with the
// message after the user agreed.
void machineSoftwareStartUp(TDispenserTCP& dispenser, UpdatePrompter& ui,
                            const std::function<void(MachineSoftwareService& service, const QString& message)>&
                                showVersionDialog);

} // namespace qorv

#pragma once
// What the machine software upload needs of the machine connection. The
// dispenser connection satisfies it (MachineSoftwareDispenserLink); tests
// use a recording fake.
#include "machine/Dispenser.h"

#include <QString>

namespace qorv {

class MachineLink {
public:
    virtual ~MachineLink() = default;

    // A machine is connected.
    virtual bool hasMachine() const = 0;
    // Address of the connected machine (where the package goes).
    virtual QString machineAddress() const = 0;
    // The synchronous requests of the protocol; false when no answer came.
    virtual bool requestInfo(TDispenser::MachineInfo& info) = 0;
    virtual bool requestVersion(QString& version) = 0;
    virtual bool requestStatus(enum_DispenserMode& mode) = 0;
    // The mode the connection holds from the machine's last message.
    virtual enum_DispenserMode heldMode() const = 0;
    // What the readers store in the connection.
    virtual void storeSoftVersion(double version) = 0; // SoftVersion
    virtual void storeVuPC(double version) = 0; // vuPC
    virtual void storeSecurityLevel(int level) = 0; // vNivSeg
    // Orders the installation of the package copied last: "UPDATESYSTEM;|".
    virtual void sendUpdateSystem() = 0;
    // A short pause that lets the connection receive.
    virtual void pauseMs(int ms) = 0;
};

} // namespace qorv

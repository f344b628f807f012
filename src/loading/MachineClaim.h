#pragma once
// One machine, one run: the program-wide record of which run holds each
// machine link. Every run that drives the dispenser (a patient's, a
// category's, a ward's unit doses, the load-file console's) claims the link
// before its first order and lets it go when it stops; a run that finds it
// held by another does not start (a screen says why, the console's service
// waits for its next tick).
#include <QObject>

namespace qorv {

// False when another owner holds the machine; the owner again is true.
bool claimMachine(const void* machine, const void* owner);
// Only the owner lets it go.
void releaseMachine(const void* machine, const void* owner);
// Who holds it; null when nobody does.
const void* machineOwner(const void* machine);
// Held by somebody other than `owner`.
bool machineHeldByOther(const void* machine, const void* owner);

// Told whenever a machine is claimed by a new owner or let go, so that a
// screen waiting for the machine offers its start again once it is free.
// Connect with a queued connection: a claim is often let go from a
// destructor.
class MachineClaims : public QObject {
    Q_OBJECT
public:
    static MachineClaims& instance();
Q_SIGNALS:
    void changed();
};

} // namespace qorv

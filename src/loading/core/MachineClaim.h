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
// Whether `owner` answers what the machine asks (a pack it scanned): every
// screen and the console hear the machine, but only the run that holds it
// answers. While nobody holds it, only the standing answerer does (the
// load-file console, which refuses a pack that no run is filling for), so
// that the machine is never left without an answer nor given two.
bool answersMachine(const void* machine, const void* owner, bool standing = false);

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

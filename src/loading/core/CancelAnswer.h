#pragma once
// The machine's word on a cancel. A cancel the machine reports may have
// left it before our orders reached it (a cancel pressed on the machine as
// the blister went out): the machine then fills that blister and closes it
// all the same. A cancel report alone therefore ends nothing. The program
// orders the cancel itself and asks the machine whether it still holds the
// blister; the answer comes after whatever the machine reported before it
// read the order, so a close report among those has ended the blister as
// closed (and saved) by the time the answer is in.
//
// Every run that drives the dispenser asks this way: the load-file console,
// the patient and category load screens, the ward's unit-dose screen.
#include <functional>

namespace qorv {

class TDispenser;

struct CancelQuestion {
    // The machine while the link to it stands; null once it is gone.
    std::function<TDispenser*()> machine;
    // Still waiting for the word on this blister: false once it ended some
    // other way (its close report, the screen left).
    std::function<bool()> asking;
    // Runs the event loop for `ms` (the machine's reports come in meanwhile).
    std::function<void(int ms)> pause;
    int waitMs = 3000;
};

// Asks the machine its status until it says it is cancelled or empty (true)
// or the wait is over, the link gone or the blister ended otherwise (false).
// An answer of a machine still filling is asked again.
bool machineConfirmsCancel(const CancelQuestion& q);

} // namespace qorv

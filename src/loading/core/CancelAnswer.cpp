/*
 * Polls the machine's status until it reports cancelled or empty, or until there is no more reason
 * to wait.
 */
#include "loading/core/CancelAnswer.h"

#include "machine/Dispenser.h"

#include <QDeadlineTimer>

namespace qorv {

bool machineConfirmsCancel(const CancelQuestion& q)
{
    QDeadlineTimer deadline(q.waitMs);
    while (q.asking() && !deadline.hasExpired()) {
        // Fetched anew each round: the link may drop while pause() runs the event loop.
        TDispenser* m = q.machine ? q.machine() : nullptr;
        if (!m)
            break;
        enum_DispenserMode s = dm_init;
        const bool answered = m->Getstatus(s);
        // asking() is checked again because the blister may have ended during the status call.
        if (answered && q.asking() && (s == dm_cancel || s == dm_init))
            return true;
        if (q.asking() && !deadline.hasExpired() && q.pause)
            q.pause(20);
    }
    return false;
}

} // namespace qorv

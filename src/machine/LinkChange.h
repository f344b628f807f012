#pragma once
// A change of the machine link's encipherment or key, as the settings
// dialogs make it: the connected machine is asked to switch, and the new
// settings may be stored only when it accepted (or when nothing about the
// link changed). A refused change stored anyway would leave the program
// unable to talk to the machine at its next start.
#include <QString>

namespace qorv {

class MachineCipher;
class TDispenserTCP;

struct LinkSettings {
    bool encipher = false;  // IEncriptComm
    QString machineKey;     // Pkey, plain
};

enum class LinkChangeOutcome {
    Unchanged,  // encipherment and key as in force: nothing was sent
    Accepted,   // the machine switched: store the new settings
    Refused,    // the machine did not confirm: keep the settings in force
    NoMachine,  // no machine is connected: keep the settings in force
};

// Asks the machine to switch when `wanted` differs from `inForce`, with a
// new link key from `keys`.
LinkChangeOutcome CambiarEnlaceMaquina(TDispenserTCP* machine, const LinkSettings& inForce, const LinkSettings& wanted,
                                       MachineCipher& keys);

// The user's message for an outcome that kept the settings in force; empty
// for the others.
QString MensajeCambioEnlace(LinkChangeOutcome outcome);

} // namespace qorv

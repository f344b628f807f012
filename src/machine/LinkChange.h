#pragma once
// A change of the machine link's encipherment or key, the one rule for the
// settings screen, the preferences dialog and the console's settings: a
// change asks the connected machine to switch, and the machine is asked only
// with a key of 16 characters (its AES-128 key); the new settings may be
// stored only when it accepted (or when nothing about the link changed). A
// refused change stored anyway would leave the program unable to talk to the
// machine at its next start. A key in force of another length (a hand-edited
// INI file) is left alone while nothing about the link changes, so the other
// settings can still be saved.
#include <QString>

namespace qorv {

class MachineCipher;
class TDispenserTCP;

struct LinkSettings {
    bool encipher = false; // IEncriptComm
    QString machineKey; // Pkey, plain
};

enum class LinkChangeOutcome {
    Unchanged, // encipherment and key as in force: nothing was sent
    Accepted, // the machine switched: store the new settings
    Refused, // the machine did not confirm: keep the settings in force
    NoMachine, // no machine is connected: keep the settings in force
    BadKey, // the key asked for is not of 16 characters: nothing was sent
};

inline constexpr int kMachineKeyLength = 16;

// Whether `wanted` may be asked of the machine: unchanged, or with a key of
// kMachineKeyLength characters.
bool ClaveEnlaceAdmitida(const LinkSettings& inForce, const LinkSettings& wanted);

// Asks the machine to switch when `wanted` differs from `inForce` and is
// admitted (ClaveEnlaceAdmitida), with a new link key from `keys`.
LinkChangeOutcome CambiarEnlaceMaquina(TDispenserTCP* machine, const LinkSettings& inForce, const LinkSettings& wanted,
                                       MachineCipher& keys);

// Whether the settings asked for may be stored after `outcome`.
bool EnlaceAGuardar(LinkChangeOutcome outcome);

// The user's message for an outcome that kept the settings in force; empty
// for the others.
QString MensajeCambioEnlace(LinkChangeOutcome outcome);

} // namespace qorv

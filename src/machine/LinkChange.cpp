/*
 * Compares the machine link settings in force with those wanted, and asks the machine to switch
 * when they differ. CambiarEnlaceMaquina settles what it can locally before its one exchange with
 * the machine; its outcome then goes to EnlaceAGuardar for the storing decision and to
 * MensajeCambioEnlace for the user's text. No state is kept between calls, so the caller must pass
 * the settings really in force.
 */
#include "machine/LinkChange.h"

#include "base/Language.h"
#include "base/Log.h"
#include "machine/DispenserTcp.h"
#include "machine/MachineCipher.h"

namespace qorv {

namespace {

bool sameLink(const LinkSettings& a, const LinkSettings& b)
{
    // The key counts even when encipherment is off on both sides, so a new key alone is still a
    // change.
    return a.encipher == b.encipher && a.machineKey == b.machineKey;
}

} // namespace

bool ClaveEnlaceAdmitida(const LinkSettings& inForce, const LinkSettings& wanted)
{
    // With a 10-character key in force, saving it unchanged passes, but switching encipherment
    // while keeping that key fails on the length.
    return sameLink(inForce, wanted) || wanted.machineKey.size() == kMachineKeyLength;
}

LinkChangeOutcome CambiarEnlaceMaquina(TDispenserTCP* machine, const LinkSettings& inForce, const LinkSettings& wanted,
                                       MachineCipher& keys)
{
    if (sameLink(inForce, wanted))
        return LinkChangeOutcome::Unchanged;
    if (!ClaveEnlaceAdmitida(inForce, wanted))
        return LinkChangeOutcome::BadKey;
    if (!machine || !machine->HasClients()) {
        LogWrite(QStringLiteral(": COM: link change not made: no machine connected"));
        return LinkChangeOutcome::NoMachine;
    }
    // wanted.machineKey has 16 characters here: another length passes the check above just for an
    // unchanged link, which has already returned.
    if (!machine->ChangeComMode(wanted.encipher, keys.generateKey(), wanted.machineKey)) {
        LogWrite(QStringLiteral(": COM: link change refused by the machine"));
        return LinkChangeOutcome::Refused;
    }
    return LinkChangeOutcome::Accepted;
}

bool EnlaceAGuardar(LinkChangeOutcome outcome)
{
    return outcome == LinkChangeOutcome::Unchanged || outcome == LinkChangeOutcome::Accepted;
}

QString MensajeCambioEnlace(LinkChangeOutcome outcome)
{
    switch (outcome) {
    case LinkChangeOutcome::BadKey:
        return Lng(QStringLiteral("ERR_PKEY_LONG"), QStringLiteral("LA LONGITUD DE LA CLAVE HA DE SER 16 CARACTERES"));
    case LinkChangeOutcome::Refused:
        return Lng(QStringLiteral("ERR_CAMBIO_COMUNICACION_RECHAZADO"),
                   QStringLiteral(
                       "LA MAQUINA NO HA ACEPTADO EL CAMBIO DE COMUNICACIONES. SE MANTIENE LA CONFIGURACION ANTERIOR"));
    case LinkChangeOutcome::NoMachine:
        return Lng(QStringLiteral("ERR_CAMBIO_COMUNICACION_SIN_MAQUINA"),
                   QStringLiteral(
                       "LA MAQUINA NO ESTA CONECTADA. SE MANTIENE LA CONFIGURACION ANTERIOR DE LAS COMUNICACIONES"));
    default:
        return {};
    }
}

} // namespace qorv

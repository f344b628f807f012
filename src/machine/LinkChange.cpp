#include "machine/LinkChange.h"

#include "base/Language.h"
#include "base/Log.h"
#include "machine/DispenserTcp.h"
#include "machine/MachineCipher.h"

namespace qorv {

LinkChangeOutcome CambiarEnlaceMaquina(TDispenserTCP* machine, const LinkSettings& inForce, const LinkSettings& wanted,
                                       MachineCipher& keys)
{
    if (inForce.encipher == wanted.encipher && inForce.machineKey == wanted.machineKey)
        return LinkChangeOutcome::Unchanged;
    if (!machine || !machine->HasClients()) {
        LogWrite(QStringLiteral(": COM: link change not made: no machine connected"));
        return LinkChangeOutcome::NoMachine;
    }
    if (!machine->ChangeComMode(wanted.encipher, keys.generateKey(), wanted.machineKey)) {
        LogWrite(QStringLiteral(": COM: link change refused by the machine"));
        return LinkChangeOutcome::Refused;
    }
    return LinkChangeOutcome::Accepted;
}

QString MensajeCambioEnlace(LinkChangeOutcome outcome)
{
    switch (outcome) {
    case LinkChangeOutcome::Refused:
        return Lng(QStringLiteral("ERR_CAMBIO_COMUNICACION_RECHAZADO"),
                   QStringLiteral("LA MAQUINA NO HA ACEPTADO EL CAMBIO DE COMUNICACIONES. SE MANTIENE LA CONFIGURACION ANTERIOR"));
    case LinkChangeOutcome::NoMachine:
        return Lng(QStringLiteral("ERR_CAMBIO_COMUNICACION_SIN_MAQUINA"),
                   QStringLiteral("LA MAQUINA NO ESTA CONECTADA. SE MANTIENE LA CONFIGURACION ANTERIOR DE LAS COMUNICACIONES"));
    default:
        return {};
    }
}

} // namespace qorv

/*
 * Every message is added to mostrados before any box opens; sinCuadros silences errors and
 * warnings, while a question goes to responder or, without one, to ShowConfirm.
 */
#include "machine/ui/DeviceMessageBoxes.h"

#include "app/ui/MessageDialogs.h"

namespace qorv {

void DeviceMessageBoxes::error(const QString& texto)
{
    mostrados << texto;
    if (!sinCuadros)
        ShowError(texto);
}

void DeviceMessageBoxes::aviso(const QString& texto)
{
    mostrados << texto;
    if (!sinCuadros)
        ShowWarning(texto);
}

bool DeviceMessageBoxes::confirmar(const QString& texto)
{
    mostrados << texto;
    if (responder)
        return responder(texto);
    return ShowConfirm(texto) == kAnswerYes;
}

} // namespace qorv

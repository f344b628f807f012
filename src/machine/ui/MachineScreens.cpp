#include "machine/ui/MachineScreens.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "data/DeviceStore.h"
#include "machine/ui/DLGProgNfc.h"

namespace qorv {

void registerMachineScreens(ScreenOpeners& screens)
{
    screens.add(screenname::NfcProgramming, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        const int id = c.arguments.value(QStringLiteral("idRecarga")).toInt();
        const auto carga = CargaDispositivo(*c.dataModule, id);
        if (!carga)
            return nullptr;
        const DeviceText prog = ProgramacionDispositivo(*carga);
        if (!prog.ok) {
            ShowError(prog.motivo);
            return nullptr;
        }
        DeviceLoadStore fuente(*c.dataModule);
        TDLGProgNfc dlg(fuente, 0, prog.texto, DeviceFactories(), c.mainWindow);
        dlg.exec();
        return nullptr;
    });
    screens.add(screenname::NfcReading, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        DeviceLoadStore fuente(*c.dataModule);
        TDLGProgNfc dlg(fuente, 1, QString(), DeviceFactories(), c.mainWindow);
        dlg.exec();
        return nullptr;
    });
}

} // namespace qorv

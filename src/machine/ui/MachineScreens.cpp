/*
 * Registers the openers of the device screens. Each one builds its store and dialog on the stack,
 * runs the dialog modally and returns nullptr, because by then the window has closed and there is
 * no widget to hand back. Without a data module an opener does nothing.
 */
#include "machine/ui/MachineScreens.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "data/DeviceStore.h"
#include "machine/ui/DLGProgNfc.h"
#include "machine/ui/FKavelto.h"
#include "settings/Preferences.h"

namespace qorv {

namespace {

// Lets AbrirKaveltoRecarga put up the serial device's window without knowing its class. The store
// is held by reference and must outlive this object; mostrar returns when the window is closed.
class KaveltoDialogo final : public KaveltoScreen {
public:
    KaveltoDialogo(KaveltoStore& store, QWidget* parent)
        : m_store(store)
        , m_parent(parent)
    {
    }
    void mostrar(const KaveltoData& datos) override
    {
        TFKavelto dlg(
            datos, m_store, [] { return makeSerialLink(); }, m_parent);
        dlg.exec();
    }

private:
    KaveltoStore& m_store;
    QWidget* m_parent;
};

} // namespace

void registerMachineScreens(ScreenOpeners& screens)
{
    screens.add(screenname::NfcProgramming, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        // A missing or unreadable argument becomes 0, and a load that cannot be found ends the
        // opener without a message.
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
        // The second argument picks the mode: 0 programmes the text made above, 1, in the opener
        // below, reads and so gets an empty text.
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
    screens.add(screenname::ReminderDevice, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        KaveltoLoadStore fuente(*c.dataModule);
        KaveltoDialogo pantalla(fuente, c.mainWindow);
        // Without loaded preferences the minimum passed is 30. `fuente` and `pantalla` are locals,
        // so the call must be done with them when it returns.
        AbrirKaveltoRecarga(FilaKavelto(*c.dataModule, c.arguments.value(QStringLiteral("idRecarga")).toInt()),
                            Preferences ? Preferences->Min_Toma_permitida : 30, fuente, pantalla);
        return nullptr;
    });
}

} // namespace qorv

#include "app/ui/AppScreens.h"

#include "app/UpdateCheckMachine.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MachineDialogs.h"
#include "app/ui/MachineVersionDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/SettingsScreen.h"
#include "app/ui/TranslationEditor.h"
#include "app/ui/UsersScreen.h"
#include "base/Log.h"
#include "machine/DispenserTcp.h"

#include <QPointer>

namespace qorv {
namespace {

// What the main window asks of the machine link, each call checking that
// the link is still there.
void connectMachine(TFCargasFichero& window, TDispenserTCP* link)
{
    if (!link)
        return;
    QPointer<TDispenserTCP> guard(link);
    window.machine.isAlive = [guard] { return guard && guard->IsAlive(); };
    window.machine.firmwareVersion = [guard] {
        QString v;
        if (guard && guard->Getversion(v))
            return v;
        return QString();
    };
    window.machine.waiting = [guard] { return !guard || guard->Mode() < dm_Charging; };
    window.machine.sendLanguage = [guard](int language) {
        if (guard)
            guard->SetConfig(language, 0, 0, 0);
    };
    window.machine.setBroadcast = [guard](bool on) {
        if (guard)
            guard->SetBroadcast(on);
    };
    window.machine.dropBarcodeHook = [guard] {
        if (guard)
            guard->onGetBarcode = nullptr;
    };
}

QWidget* openMainWindow(const ScreenContext& context)
{
    auto* window = new TFCargasFichero(nullptr, context.screens);
    connectMachine(*window, context.dispenser);
    if (context.screens)
        context.screens->setMainWindow(window);
    window->show();
    return window;
}

QWidget* openMachineVersion(const ScreenContext& context)
{
    if (!context.machineSoftware) {
        LogWrite(QStringLiteral(": ERROR: machine version dialog without the machine software service"));
        return nullptr;
    }
    MostrarCambioVersionMaquina(context.arguments.value(QStringLiteral("message")).toString(), true,
                                *context.machineSoftware);
    return nullptr;
}

} // namespace

void registerAppScreens(ScreenOpeners& screens)
{
    screens.add(screenname::Main, openMainWindow);
    screens.add(screenname::Users, [](const ScreenContext& context) -> QWidget* {
        return ShowUsuarios(context);
    });
    screens.add(screenname::Login, [](const ScreenContext& context) -> QWidget* {
        ShowLogin(context.mainWindow);
        return nullptr;
    });
    screens.add(screenname::MachineVersion, openMachineVersion);
    screens.add(screenname::Preferencias, [](const ScreenContext& context) -> QWidget* {
        return ShowFormPreferencias(context);
    });
    // The service hot keys of every window: F2 (translation mode) and Ctrl+F3.
    setTranslationEditorOpener([](QWidget* target, int languagePlusOne) {
        ShowPantallaTraducciones(languagePlusOne, target);
    });
    ScreenOpeners* table = &screens;
    setMachineParametersOpener([table] { ShowDlgVerMaqParameters(table->context().dispenser); });
}

} // namespace qorv

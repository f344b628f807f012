#include "app/ui/AppScreens.h"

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
#include "settings/UpdateCheckMachine.h"

#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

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

// "CARGA DESDE FICHERO": a second load-file console, maximised and modal
// (the opener returns once it has closed), titled by the caller and freed
// when it closes; its console keeps its own
// run state and refuses to close while a blister is being filled or saved.
// When it is gone the main window's console takes the machine's events back.
QWidget* openSecondConsole(const ScreenContext& context)
{
    auto* window = new TFCargasFichero(nullptr, context.screens, true);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connectMachine(*window, context.dispenser);
    const QString title = context.arguments.value(QStringLiteral("title")).toString();
    if (!title.isEmpty()) {
        window->setWindowTitle(title);
        window->LTitulo->setText(title);
    }
    ScreenOpeners* screens = context.screens;
    QPointer<QWidget> main = context.mainWindow;
    QObject::connect(window, &QObject::destroyed, [screens, main] {
        // After the second console's own parts have let go of the machine.
        QTimer::singleShot(0, [screens, main] {
            if (!screens || !main || !screens->contains(screenname::MainWindowConsole))
                return;
            ScreenContext c = screens->context();
            c.mainWindow = main;
            c.arguments.insert(QStringLiteral("takeMachine"), true);
            screens->open(screenname::MainWindowConsole, c);
        });
    });
    window->setWindowModality(Qt::ApplicationModal);
    window->showMaximized();
    // Where the window is not maximised, its frame still fits the screen.
    formbehaviour::fitOnScreen(window);
    QEventLoop untilClosed;
    QObject::connect(window, &QObject::destroyed, &untilClosed, &QEventLoop::quit);
    untilClosed.exec();
    return nullptr;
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
    screens.add(screenname::LoadFileConsole, openSecondConsole);
    screens.add(screenname::Users, [](const ScreenContext& context) -> QWidget* { return ShowUsuarios(context); });
    screens.add(screenname::Login, [](const ScreenContext& context) -> QWidget* {
        ShowLogin(context.mainWindow);
        return nullptr;
    });
    screens.add(screenname::MachineVersion, openMachineVersion);
    screens.add(screenname::Preferencias,
                [](const ScreenContext& context) -> QWidget* { return ShowFormPreferencias(context); });
    // The service hot keys of every window: F2 (translation mode) and Ctrl+F3.
    setTranslationEditorOpener(
        [](QWidget* target, int languagePlusOne) { ShowPantallaTraducciones(languagePlusOne, target); });
    ScreenOpeners* table = &screens;
    setMachineParametersOpener([table] { ShowDlgVerMaqParameters(table->context().dispenser); });
}

} // namespace qorv

#include "loading/ui/LoadingScreens.h"

#include "app/ui/MainWindow.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Log.h"
#include "labels/LabelOutput.h"
#include "loading/LoadFileConsole.h"
#include "loading/PatientLoad.h"
#include "loading/ui/ConsoleView.h"
#include "loading/ui/DlgQorvCargaParameters.h"
#include "loading/ui/PatientLoadScreen.h"

namespace qorv {

void registerLoadingScreens(ScreenOpeners& screens, OrderFileConverter* converter, LabelPrinterFactory printers,
                            std::function<void(bool)> loadInProgress, SignatureRequest* signatures)
{
    screens.add(screenname::PatientLoad, [loadInProgress, signatures](const ScreenContext& context) -> QWidget* {
        QWidget* w = ShowFormPacienteCarga(context);
        if (auto* screen = qobject_cast<TFormPacienteCarga*>(w)) {
            screen->loadInProgress = loadInProgress;
            screen->controller()->firma = signatures;
        }
        return w;
    });
    screens.add(screenname::MainWindowConsole, [converter, printers](const ScreenContext& context) -> QWidget* {
        auto* window = qobject_cast<TFCargasFichero*>(context.mainWindow);
        if (!window) {
            LogWrite(QStringLiteral(": ERROR: the load-file console needs the main window"));
            return nullptr;
        }
        if (window->findChild<ConsoleView*>())
            return window;
        auto* view = new ConsoleView(window, context.dataModule, context.dispenser, converter,
                                     printers ? printers(window, true) : nullptr, context.screens);
        view->console()->show();
        return window;
    });
    screens.add(screenname::ConsoleParameters, [printers](const ScreenContext& context) -> QWidget* {
        const std::unique_ptr<labels::LabelOutput> printer = printers ? printers(context.mainWindow, false) : nullptr;
        ShowDlgQorvCargaParameters(context.dispenser, context.mainWindow, printer.get());
        return nullptr;
    });
}

} // namespace qorv

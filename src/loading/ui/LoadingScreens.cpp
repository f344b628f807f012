#include "loading/ui/LoadingScreens.h"

#include "app/ui/MainWindow.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Log.h"
#include "labels/ui/PrinterOutput.h"
#include "loading/LoadFileConsole.h"
#include "loading/ui/ConsoleView.h"
#include "loading/ui/DlgQorvCargaParameters.h"

namespace qorv {

void registerLoadingScreens(ScreenOpeners& screens, OrderFileConverter* converter)
{
    screens.add(screenname::LoadFileConsole, [converter](const ScreenContext& context) -> QWidget* {
        auto* window = qobject_cast<TFCargasFichero*>(context.mainWindow);
        if (!window) {
            LogWrite(QStringLiteral(": ERROR: the load-file console needs the main window"));
            return nullptr;
        }
        if (window->findChild<ConsoleView*>())
            return window;
        auto* view = new ConsoleView(window, context.dataModule, context.dispenser, converter,
                                     std::make_unique<labels::PrinterOutput>());
        view->console()->show();
        return window;
    });
    screens.add(screenname::ConsoleParameters, [](const ScreenContext& context) -> QWidget* {
        ShowDlgQorvCargaParameters(context.dispenser, context.mainWindow);
        return nullptr;
    });
}

} // namespace qorv

// The updater program: started by the main program when its daily check
// finds something newer (or by hand), it offers and installs what is newer
// and starts the main program again.
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "app/ui/MachineVersionDialog.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "updater/UpdaterRun.h"
#include "updater/UpdaterState.h"
#include "updater/ui/UpdateDialogs.h"

#include <QMessageBox>

int main(int argc, char** argv)
{
    using namespace qorv;
    QorvApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Update"));
    QApplication::setApplicationDisplayName(QStringLiteral("Update"));
    const QStringList arguments = QApplication::arguments().mid(1);
    setProgramArguments(arguments);

    LogInit();
    CreateLenguaje(programFile(QStringLiteral("Qorv.lng")));
    if (TLenguaje* list = Lenguaje())
        list->setFormStringsCapture(true);

    DialogUpdatePrompter prompter;
    updaterRunState().prompter = &prompter;

    upd::UpdaterRunHooks hooks;
    hooks.message = [](const QString& text) {
        QMessageBox::information(nullptr, QApplication::applicationDisplayName(), text);
    };
    hooks.showDialog = [](bool grid, TDMU* dmu) {
        if (grid)
            ShowUpdateGrid(true, dmu);
        else
            ShowUpdateList(true, dmu);
    };
    hooks.dataModuleReady = [](TDMU& dmu) {
        dmu.setExceptionHandler([](const QString& message) { MensajeError(message); });
    };
    upd::runUpdater(arguments, hooks);
    updaterRunState().prompter = nullptr;
    return 0;
}

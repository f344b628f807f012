/*
 * Runs the updater with its screens attached: it registers a dialog prompter in the shared run
 * state, gives runUpdater the hooks for messages, update windows and data module errors, and
 * returns its result. The prompter lives on the stack of this function, so the pointer has to be
 * null again before it returns.
 */
#include "updater/ui/UpdaterProgram.h"

#include "app/ui/MachineVersionDialog.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/RestoreWaitWindow.h"
#include "updater/UpdaterData.h"
#include "updater/UpdaterState.h"
#include "updater/ui/UpdateDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace qorv::upd {

UpdaterRunResult runUpdaterProgram(const QStringList& arguments)
{
    DialogUpdatePrompter prompter;
    updaterRunState().prompter = &prompter;
    const RestoreWaitWindow restoreWait;

    UpdaterRunHooks hooks;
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
    const UpdaterRunResult result = runUpdater(arguments, hooks);
    updaterRunState().prompter = nullptr;
    return result;
}

} // namespace qorv::upd

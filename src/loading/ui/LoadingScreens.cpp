/*
 * Enters the loading part's screens in the program's table of openers. Each name gets a lambda
 * that takes a ScreenContext and returns the widget, or null when there is nothing to show. The
 * lambdas capture by value, because they run long after registerLoadingScreens has returned.
 * Embedded forms go through ShowEmbeddedForm with their type and a factory, while a patient,
 * category or review screen asked for as "hosted" is built and handed back for its host to place.
 * The console differs: it is attached to the main window once and found there again at later
 * openings.
 */
#include "loading/ui/LoadingScreens.h"

#include "app/ui/MainWindow.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Log.h"
#include "labels/LabelOutput.h"
#include "loading/console/LoadFileConsole.h"
#include "loading/patient/PatientLoad.h"
#include "loading/ui/CareHomeReviewUi.h"
#include "loading/ui/CategoryMenuUi.h"
#include "loading/ui/CategoryScreens.h"
#include "loading/ui/ConsoleView.h"
#include "loading/ui/DlgQorvCargaParameters.h"
#include "loading/ui/PatientLoadScreen.h"

namespace qorv {

void registerLoadingScreens(ScreenOpeners& screens, OrderFileConverter* converter, LabelPrinterFactory printers,
                            std::function<void(bool)> loadInProgress, SignatureRequest* signatures)
{
    screens.add(screenname::PatientLoad, [loadInProgress, signatures](const ScreenContext& context) -> QWidget* {
        QWidget* w = ShowFormPacienteCarga(context);
        // The cast gives null both for no widget and for another type, so only a real patient
        // screen is wired. The switch and the signature capture arrive after the constructor has
        // run, which therefore cannot count on them.
        if (auto* screen = qobject_cast<TFormPacienteCarga*>(w)) {
            screen->loadInProgress = loadInProgress;
            screen->controller()->firma = signatures;
        }
        return w;
    });
    // A category's screens, on the data module's current category.
    // A resident's blister is saved with its preparation signature as a
    // patient's is.
    const auto categoryLoad = [loadInProgress, signatures](bool onePatient) {
        // One builder serves two screen names: onePatient is false for CategoryLoad and true for
        // CategoryLoadForPatient, and is fixed when the opener is made, not read from the context.
        return [loadInProgress, signatures, onePatient](const ScreenContext& context) -> QWidget* {
            if (!context.dataModule)
                return nullptr;
            // The category menu docks it: handed back unshown.
            if (context.arguments.value(QStringLiteral("hosted")).toBool()) {
                // This path does not pass through ShowEmbeddedForm, so it sets the load switch and
                // the signature itself. A setting added here belongs in the embedded path below
                // too.
                auto* screen = new TFormCategoriaCarga(context, onePatient);
                screen->loadInProgress = loadInProgress;
                screen->controller()->patientLoad().firma = signatures;
                return screen;
            }
            // A factory is passed and not a finished form, which leaves the building to
            // ShowEmbeddedForm. It holds its own copy of the context.
            QWidget* w = ShowEmbeddedForm(
                std::type_index(typeid(TFormCategoriaCarga)),
                [context, onePatient] { return new TFormCategoriaCarga(context, onePatient); }, context.mainWindow,
                context.tag);
            if (auto* screen = qobject_cast<TFormCategoriaCarga*>(w)) {
                screen->loadInProgress = loadInProgress;
                screen->controller()->patientLoad().firma = signatures;
            }
            return w;
        };
    };
    screens.add(screenname::CategoryLoad, categoryLoad(false));
    screens.add(screenname::CategoryLoadForPatient, categoryLoad(true));
    screens.add(screenname::Category, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        return ShowEmbeddedForm(
            std::type_index(typeid(TFormCategoriaInicio)), [context] { return new TFormCategoriaInicio(context); },
            context.mainWindow, context.tag);
    });
    screens.add(screenname::HospitalLoad, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        return ShowEmbeddedForm(
            std::type_index(typeid(TFormCategoriaCargaHospital)),
            [context] { return new TFormCategoriaCargaHospital(context); }, context.mainWindow, context.tag);
    });
    screens.add(screenname::CareHomeBlisters, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        return ShowEmbeddedForm(
            std::type_index(typeid(TFormCategoriaPacientes)),
            [context] { return new TFormCategoriaPacientes(context); }, context.mainWindow, context.tag);
    });
    screens.add(screenname::CategoryReview, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        // The host places the widget itself. Unlike the load screens, the review gets neither the
        // load switch nor the signature capture.
        if (context.arguments.value(QStringLiteral("hosted")).toBool())
            return new TFormCategoriaRevisar(context);
        return ShowEmbeddedForm(
            std::type_index(typeid(TFormCategoriaRevisar)), [context] { return new TFormCategoriaRevisar(context); },
            context.mainWindow, context.tag);
    });
    screens.add(screenname::CategoryMenu, [](const ScreenContext& context) { return ShowCategoriaMenu(context); });
    screens.add(screenname::CategoryList, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        return ShowEmbeddedForm(
            std::type_index(typeid(TFormCategorias)), [context] { return new TFormCategorias(context); },
            context.mainWindow, context.tag);
    });
    screens.add(screenname::MainWindowConsole, [converter, printers](const ScreenContext& context) -> QWidget* {
        // The console needs this very window class: another main window, or none, is logged and
        // refused with null.
        auto* window = qobject_cast<TFCargasFichero*>(context.mainWindow);
        if (!window) {
            LogWrite(QStringLiteral(": ERROR: the load-file console needs the main window"));
            return nullptr;
        }
        // A ConsoleView among the window's children means the console is attached already. It is
        // used again, so the window never gets a second one; an opening without "takeMachine" just
        // returns the window.
        if (auto* attached = window->findChild<ConsoleView*>()) {
            // A second console has closed: this one takes the machine's
            // events back.
            if (context.arguments.value(QStringLiteral("takeMachine")).toBool())
                attached->console()->takeMachineEvents();
            return window;
        }
        if (context.arguments.value(QStringLiteral("takeMachine")).toBool())
            return window; // no console of its own to hand the events to
        // With no printer factory the console gets null in the printer's place. The `true` asks
        // for the unattended printer, the one that must not wait for an answer.
        auto* view = new ConsoleView(window, context.dataModule, context.dispenser, converter,
                                     printers ? printers(window, true) : nullptr, context.screens);
        // Reached once for a window, since later openings find the view and leave above.
        view->firstShow();
        return window;
    });
    screens.add(screenname::ConsoleParameters, [printers](const ScreenContext& context) -> QWidget* {
        // The opener owns the printer and lends it as a plain pointer. That holds because the
        // dialog is modal: it has closed before the pointer's owner goes out of scope. `false`
        // allows this printer to ask questions.
        const std::unique_ptr<labels::LabelOutput> printer = printers ? printers(context.mainWindow, false) : nullptr;
        ShowDlgQorvCargaParameters(context.dispenser, context.mainWindow, printer.get(), context.dataModule);
        return nullptr;
    });
}

} // namespace qorv

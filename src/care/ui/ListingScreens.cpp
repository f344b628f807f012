/*
 * Fills the table of screen openers with a function for each listing, register and maintenance
 * screen name. When a name is opened, its function takes what it needs from the context's
 * arguments. The listings hand back the widget they show; the maintenance process, the category
 * editor and the category import do their work inside the call and return null, the last two
 * writing their outcome into a map the caller supplied.
 */
#include "care/ui/ListingScreens.h"

#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "care/ui/DlgBDUPD.h"
#include "care/ui/DlgTabMaestras.h"
#include "care/ui/FormCargas.h"
#include "care/ui/FormRegistros.h"
#include "care/ui/FormTrazabilidad.h"
#include "care/ui/ListingUi.h"

#include <QDialog>
#include <QVariantMap>

namespace qorv {

void registerListingScreens(ScreenOpeners& screens)
{
    // The lambdas capture this pointer by value, so the forms they open receive the registered
    // table itself; capturing the reference by value would copy the table.
    ScreenOpeners* table = &screens;
    screens.add(screenname::LoadsListing, [table](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        return ShowFormCargas(table, c.mainWindow);
    });
    // The workspace hosts one patient's loads in its panel.
    screens.add(screenname::PatientLoadsListing, [table](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        // An absent "hosted" argument reads as false, so a plain open shows the general loads
        // listing; a panel has to ask for the embedded form explicitly.
        if (!c.arguments.value(QStringLiteral("hosted")).toBool())
            return ShowFormCargas(table, c.mainWindow);
        auto* form = new TFormCargas(table);
        form->IDPaciCode = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
        form->embed(true);
        return form;
    });
    screens.add(screenname::Traceability, [table](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        return ShowFormTrazabilidad(table, c.mainWindow);
    });
    screens.add(screenname::QualityRegisters, [table](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        return ShowRegistros(table, c.mainWindow);
    });
    screens.add(screenname::MaintenanceProcess, [](const ScreenContext& c) -> QWidget* {
        if (c.dataModule)
            ShowDlgBDUPDProceso(c.arguments.value(QStringLiteral("proceso")).toInt(), c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::CategoryEditor, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        TDlgTabMaestras dlg(c.arguments.value(QStringLiteral("codtab")).toInt(),
                            c.arguments.value(QStringLiteral("codigo")).toInt(), c.mainWindow);
        if (c.arguments.value(QStringLiteral("soloLectura")).toBool())
            dlg.setSoloLectura();
        const bool accepted = dlg.exec() == QDialog::Accepted;
        // The caller passes the address of its own map under "result". Without one the value
        // converts to a null pointer and the outcome is dropped, though the dialog has run.
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("accepted"), accepted);
        return nullptr;
    });
    screens.add(screenname::CategoryImport, [](const ScreenContext& c) -> QWidget* {
        const bool imported = ImportarCategoriasCOFGU(c.mainWindow, updateServerFetch());
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("accepted"), imported);
        return nullptr;
    });
}

} // namespace qorv

/*
 * Registers the label-sheet position dialog as a screen opener, which builds it over the main
 * window, narrows it to the "pages" argument when that list is not empty, and returns it.
 */
#include "labels/ui/LabelsScreens.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "labels/ui/LabelPositionDialog.h"

namespace qorv {

void registerLabelsScreens(ScreenOpeners& screens)
{
    screens.add(screenname::LabelPositions, [](const ScreenContext& context) -> QWidget* {
        auto* dlg = new TDlgPrintEti(context.mainWindow);
        const QStringList pages = context.arguments.value(QStringLiteral("pages")).toStringList();
        if (!pages.isEmpty())
            dlg->soloPaginas(pages);
        return dlg;
    });
}

} // namespace qorv

#include "catalogue/ui/CatalogueScreens.h"

#include "app/UpdateCheck.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "catalogue/MedicationStore.h"
#include "catalogue/ui/CatalogueUi.h"
#include "catalogue/ui/FormMedicamentos.h"

namespace qorv {

void registerCatalogueScreens(ScreenOpeners& screens)
{
    registerCatalogueUi();
    screens.add(screenname::Medicamentos, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        return ShowFormMedicamentos(context.mainWindow);
    });
    screens.add(screenname::MedicamentoEditar, [](const ScreenContext& context) -> QWidget* {
        if (context.dataModule)
            ShowMedicamentoEditar(context.arguments.value(QStringLiteral("idMedicamento")).toInt(), true);
        return nullptr;
    });
    screens.add(screenname::MedicamentoNuevo, [](const ScreenContext& context) -> QWidget* {
        if (context.dataModule)
            ShowMedicamentoNuevo(true);
        return nullptr;
    });
    screens.add(screenname::MedicamentoGtin, [](const ScreenContext& context) -> QWidget* {
        if (context.dataModule)
            ShowMedicamentoGtin(context.arguments.value(QStringLiteral("idMedicamento")).toInt(),
                                context.arguments.value(QStringLiteral("descripcion")).toString());
        return nullptr;
    });
    screens.add(screenname::MedicamentoCima, [](const ScreenContext& context) -> QWidget* {
        ConsultarCIMA(context.arguments.value(QStringLiteral("codigo")).toString());
        return nullptr;
    });
    screens.add(screenname::MedicamentoCargar, [](const ScreenContext& context) -> QWidget* {
        if (context.dataModule)
            ShowDlgLOADMedicamentos(context.arguments.value(QStringLiteral("country")).toInt(),
                                    context.arguments.value(QStringLiteral("file")).toString());
        return nullptr;
    });

    BarcodeFileHooks hooks;
    hooks.barcodeTableEmpty = [](int country) {
        return MedicationStore::available() && MedicationStore().barcodeTableEmpty(country);
    };
    hooks.loadMedicationFile = [](int country, const QString& file) {
        return MedicationStore::available() && ShowDlgLOADMedicamentos(country, file).ok();
    };
    setBarcodeFileHooks(std::move(hooks));
}

} // namespace qorv

// The program's entry point: one executable, two editions by file name.
// Everything the program does at start-up happens in RunQorv, in its fixed
// order: single instance, log, translation list (with the language chosen
// on the first run), data module, machine link, main window.
//
// This is the one place where every subsystem's screens join the table of
// screen openers: a subsystem with screens adds its register…Screens call
// here, and its ui library to src/main/CMakeLists.txt.
#include "app/ui/AppScreens.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/StartUp.h"
#include "catalogue/ui/CatalogueScreens.h"
#include "interfaces/orders/ConsoleOrderConverter.h"
#include "base/Log.h"
#include "labels/ui/LabelScreens.h"
#include "labels/ui/PrinterOutput.h"
#include "loading/ui/LoadingScreens.h"
#include "patients/ui/PatientScreens.h"
#include "patients/ui/PatientUi.h"

#include <QPrinterInfo>

int main(int argc, char** argv)
{
    qorv::ScreenOpeners screens;
    qorv::registerAppScreens(screens);
    qorv::registerCatalogueScreens(screens);
    qorv::registerLabelScreens(screens);
    qorv::registerPatientScreens(screens);
    // The load-file console reaches the order converters through this one.
    qorv::ConsoleOrderConverter orderConverter;
    qorv::registerLoadingScreens(screens, &orderConverter, [](QWidget* parent, bool unattended) {
        auto printer = std::make_unique<qorv::labels::PrinterOutput>(parent);
        if (unattended) {
            // The console prints unattended: a label printer that is not set
            // or no longer installed gives way to the default printer (logged).
            printer->ask = [](const QString& reason, const QStringList&) -> std::optional<QString> {
                const QString fallback = QPrinterInfo::defaultPrinterName();
                qorv::LogWrite(QStringLiteral(": LOAD FILE: ") + reason + QStringLiteral(": default printer '")
                               + fallback + QLatin1Char('\''));
                if (fallback.isEmpty())
                    return std::nullopt;
                return fallback;
            };
        }
        return std::unique_ptr<qorv::labels::LabelOutput>(std::move(printer));
    }, [](bool inProgress) { qorv::HabilitarMenusCarga(inProgress); });
    return qorv::RunQorv(argc, argv, screens);
}

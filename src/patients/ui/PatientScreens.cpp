#include "patients/ui/PatientScreens.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/PatientUi.h"
#include "patients/ui/StartScreen.h"

namespace qorv {

void registerPatientScreens(ScreenOpeners& screens)
{
    screens.add(screenname::Start, [](const ScreenContext&) -> QWidget* { return MostrarInicio(); });
    screens.add(screenname::PatientMenu, [](const ScreenContext&) -> QWidget* { return AbrirMenuPacienteActual(); });
    screens.add(screenname::PatientRecord, [](const ScreenContext&) -> QWidget* { return MostrarFichaPaciente(); });
    screens.add(screenname::PatientList, [](const ScreenContext&) -> QWidget* { return MostrarPacientes(); });
    ScreenOpeners* table = &screens;
    PatientScreenLinks links;
    links.available = [table](const QString& name) { return table->contains(name); };
    links.open = [table](const QString& name) { table->open(name); };
    links.create = [table](const QString& name, const QString& idPaciCode) {
        ScreenContext context = table->context();
        context.arguments.insert(QStringLiteral("hosted"), true);
        context.arguments.insert(QStringLiteral("IDPaciCode"), idPaciCode);
        return table->open(name, context);
    };
    links.openWith = [table](const QString& name, const QVariantMap& arguments) {
        ScreenContext context = table->context();
        context.arguments = arguments;
        return table->open(name, context);
    };
    setPatientScreenLinks(std::move(links));
}

} // namespace qorv

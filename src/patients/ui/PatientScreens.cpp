#include "patients/ui/PatientScreens.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/StartScreen.h"

namespace qorv {

void registerPatientScreens(ScreenOpeners& screens)
{
    screens.add(screenname::Start, [](const ScreenContext&) -> QWidget* { return MostrarInicio(); });
    screens.add(screenname::PatientMenu, [](const ScreenContext&) -> QWidget* { return AbrirMenuPacienteActual(); });
    screens.add(screenname::PatientRecord, [](const ScreenContext&) -> QWidget* { return MostrarFichaPaciente(); });
    screens.add(screenname::PatientList, [](const ScreenContext&) -> QWidget* { return MostrarPacientes(); });
}

} // namespace qorv

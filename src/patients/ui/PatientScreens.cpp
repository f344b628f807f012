#include "patients/ui/PatientScreens.h"

#include "app/ui/MainWindow.h"
#include "patients/ui/StartScreen.h"

namespace qorv {

void registerPatientScreens()
{
    setStartScreenOpener([](QWidget*) { MostrarInicio(); });
}

} // namespace qorv

// The program's entry point: one executable, two editions by file name.
// Everything the program does at start-up happens in RunQorv, in its fixed
// order: single instance, log, translation list (with the language chosen
// on the first run), data module, machine link, main window.
#include "app/ui/StartUp.h"
#include "patients/ui/PatientScreens.h"

int main(int argc, char** argv)
{
    qorv::registerPatientScreens();
    return qorv::RunQorv(argc, argv);
}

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
#include "labels/ui/LabelScreens.h"
#include "patients/ui/PatientScreens.h"

int main(int argc, char** argv)
{
    qorv::ScreenOpeners screens;
    qorv::registerAppScreens(screens);
    qorv::registerLabelScreens(screens);
    qorv::registerPatientScreens(screens);
    return qorv::RunQorv(argc, argv, screens);
}

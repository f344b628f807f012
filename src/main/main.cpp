// The program's entry point: one executable, two editions by file name.
// Everything the program does at start-up happens in RunQorv, in its fixed
// order: single instance, log, translation list (with the language chosen
// on the first run), data module, machine link, main window.
//
// The screens of every subsystem join the table of screen openers in
// ProgramScreens, the one place that registers them.
#include "app/ui/StartUp.h"
#include "main/ProgramCloud.h"
#include "main/ProgramScreens.h"

int main(int argc, char** argv)
{
    qorv::ProgramScreens program;
    qorv::installCloudServices();
    return qorv::RunQorv(argc, argv, program.screens(), program.barcodeFileHooks());
}

#pragma once
// Registers the patient screens with the program: the start screen is the
// main window's first screen.
namespace qorv {

void registerPatientScreens();

} // namespace qorv

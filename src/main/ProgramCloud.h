#pragma once
// The program's cloud wiring: what the settings screens and the data module
// reach of the cloud client, installed once before the start-up (main() and
// the tests of the running program call it alike).
namespace qorv {

// Installs the background posting jobs, the box in which the cloud's
// messages show, the interface dialog's login (off the user-interface
// thread) and the start and pause of the data module's scheduler.
void installCloudServices();

} // namespace qorv

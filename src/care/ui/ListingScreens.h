#pragma once
// The listings, registers and maintenance screens of the care subsystem:
// - screenname::LoadsListing, screenname::PatientLoadsListing (hosted)
// - screenname::Traceability
// - screenname::QualityRegisters
// - screenname::MaintenanceProcess
// - screenname::CategoryEditor, screenname::CategoryImport
namespace qorv {

class ScreenOpeners;

void registerListingScreens(ScreenOpeners& screens);

} // namespace qorv

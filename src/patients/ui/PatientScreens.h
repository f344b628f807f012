#pragma once
// The patient screens in the table of screen openers:
// - screenname::Start: the start screen, the main window's first screen;
// - screenname::PatientMenu, screenname::PatientRecord: the per-patient menu
//   and the record of the data module's current patient;
// - screenname::PatientList: the patient list;
// - screenname::PatientTreatment: the treatment screen of the current
//   patient (hosted by the workspace with "hosted" and "IDPaciCode");
// - screenname::TreatmentLineEditor, screenname::PatientTreatmentDialog:
//   the treatment line editor and the patient treatment dialog, modal;
// - screenname::PackIntake, screenname::HomogeneousReplacement: a pack taken
//   into a patient's stock with its homogeneous substitution, and the
//   replacement dialog alone, modal.
// The start screen, the menu, the workspace and the list offer the screens
// of other parts (ScreenNames.h) once they are registered in the same table.
namespace qorv {

class ScreenOpeners;

void registerPatientScreens(ScreenOpeners& screens);

} // namespace qorv

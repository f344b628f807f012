#pragma once
// The validation screens in the table of screen openers.
// - screenname::ValidationLaunch: the cell-by-cell validation of a load
//   (LanzarValidacionCarga), modal; see ScreenNames.h for its arguments.
// - screenname::ValidationScreen: the validation screen of a load
//   (LanzarValidacionCargaV2), modal.
// - screenname::Validation: the patient menu's validation entry, the
//   validation screen of the current patient's load waiting for validation,
//   unless the delivery dialog's validation mode registered that name first.
// Every path refuses a user of profile 2 and a load of another patient.
namespace qorv {

class ScreenOpeners;
class SignatureRequest;

// `firma` is the signature capture the validation asks through (null: no
// signature is asked for); it must outlive the table.
void registerValidationScreens(ScreenOpeners& screens, SignatureRequest* firma);

} // namespace qorv

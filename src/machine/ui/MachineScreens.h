#pragma once
// The reminder-device screens in the table of screen openers:
// - screenname::NfcProgramming: the programming dialog for the load given as
//   argument "idRecarga" (refused with a message when its programme text
//   cannot be made);
// - screenname::NfcReading: the same dialog in reading mode;
// - screenname::ReminderDevice: the serial reminder device screen for the
//   load given as argument "idRecarga".
namespace qorv {

class ScreenOpeners;

void registerMachineScreens(ScreenOpeners& screens);

} // namespace qorv

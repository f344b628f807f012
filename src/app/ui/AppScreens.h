#pragma once
// The screens of the application frame in the table of screen openers.
//
// - screenname::Main: the main window; the table's main window from then
//   on. Shown, not modal.
// - screenname::Users: the users screen inside the main window.
// - screenname::Login: the login dialog, modal; returns null after it ran.
// - screenname::MachineVersion: the machine software version dialog, modal,
//   with arguments "message" (its text) and the context's machineSoftware
//   service; returns null after it ran.
// - screenname::Preferencias: the settings screen inside the main window.
// It also installs the service hot keys' windows: the translation editor
// (F2) and the machine parameter dialog (Ctrl+F3).
namespace qorv {

class ScreenOpeners;

void registerAppScreens(ScreenOpeners& screens);

} // namespace qorv

#pragma once
// The loading part's screens in the table of screen openers:
// - screenname::LoadFileConsole: attaches the load-file console to the main
//   window given in the context (its lists, menus and status panel) and
//   starts it; returns the window.
// - screenname::ConsoleParameters: the console settings dialog, modal;
//   returns null after it ran.
namespace qorv {

class OrderFileConverter;
class ScreenOpeners;

// `converter` (owned by the caller, living as long as the program) turns
// order files into load files; null: the console takes load files only.
void registerLoadingScreens(ScreenOpeners& screens, OrderFileConverter* converter);

} // namespace qorv

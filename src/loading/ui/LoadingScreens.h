#pragma once
// The loading part's screens in the table of screen openers:
// - screenname::MainWindowConsole: attaches the load-file console to the main
//   window given in the context (its lists, menus and status panel) and
//   starts it; returns the window. With "takeMachine" true it only hands
//   the machine's events back to the console already there (a second
//   console window has closed).
// - screenname::ConsoleParameters: the console settings dialog, modal;
//   returns null after it ran.
// - screenname::PatientLoad: the per-patient load screen of the current
//   patient, in the main window (with its access-log entry), or unshown for
//   the patient workspace with the arguments "hosted" and "IDPaciCode".
#include <functional>
#include <memory>

class QWidget;

namespace qorv {

class OrderFileConverter;
class ScreenOpeners;
class SignatureRequest;
namespace labels {
class LabelOutput;
}

// The label printer the console and its settings dialog print on (the
// labels part's printer output; src/main hands it in). `unattended`: the
// console's own prints, which must never wait for a question.
using LabelPrinterFactory = std::function<std::unique_ptr<labels::LabelOutput>(QWidget* parent, bool unattended)>;

// `converter` (owned by the caller, living as long as the program) turns
// order files into load files; null: the console takes load files only.
// Without `printers` labels are not printed (logged). `loadInProgress` is the
// main window's load switch (HabilitarMenusCarga) the load screens turn on
// while a blister runs. `signatures` (the program's signature capture,
// living as long as the table) gives the preparation signature when a
// patient's blister is saved, on the patient's or the category's load screen; null: none is asked for.
void registerLoadingScreens(ScreenOpeners& screens, OrderFileConverter* converter, LabelPrinterFactory printers,
                            std::function<void(bool)> loadInProgress = {}, SignatureRequest* signatures = nullptr);

} // namespace qorv

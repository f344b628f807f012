#pragma once
// The names under which screens are registered in the table of screen
// openers (ScreenOpeners.h). One line per screen, in alphabetical order of
// the constant; the name is what the log shows when a screen cannot open.
#include <QString>

namespace qorv::screenname {

// The console settings dialog, modal (loading).
inline const QString ConsoleParameters = QStringLiteral("consoleParameters");
// The load-file console's behaviour in the main window's lists and menus,
// attached when the main window is first shown (loading).
inline const QString LoadFileConsole = QStringLiteral("loadFileConsole");
inline const QString Login = QStringLiteral("login");                    // login dialog, modal (app)
inline const QString MachineVersion = QStringLiteral("machineVersion");  // machine software version dialog (app)
inline const QString Main = QStringLiteral("main");                      // the main window (app)
// The first screen of the full edition, opened inside the main window when
// it is first shown (the patients' start screen, when it exists).
inline const QString Start = QStringLiteral("start");
inline const QString Users = QStringLiteral("users");                    // users screen (app)

} // namespace qorv::screenname

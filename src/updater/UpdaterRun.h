#pragma once
// The updater's run, from its command line to the restart of the program
// that started it: the run state, the search for a server, the dialog when
// something is newer, LASTVIEW in Update.ini, and the host restarted with
// the switch the updater got.
#include "updater/UpdaterData.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv::upd {

struct UpdaterArguments {
    QString switchArg; // 1: passed on to the host
    int language = 0; // 2
    QString country = QStringLiteral("0"); // 3, as text
    int hostMode = 1; // 4
};

// The arguments after the program name. Throws ConversionError for an
// argument 2 or 4 that is not an integer.
UpdaterArguments parseUpdaterArguments(const QStringList& arguments);

// The text after the first "=" of the first line whose name (before the
// first "=") equals `name`, letter case aside; empty when none.
QString IniValueOfList(const QStringList& lines, const QString& name);

// The host program of a host mode, beside the updater: Qorv (mode 1),
// Qorv_Dosarion (mode 2); empty for any other mode.
QString hostProgram(int hostMode);

// What the run needs of the user interface and the system.
struct UpdaterRunHooks {
    // A plain message box.
    std::function<void(const QString&)> message;
    // Shows the module grid dialog (true) or the module list dialog
    // (false) modally; the dialog downloads and applies.
    std::function<void(bool grid, TDMU* dmu)> showDialog;
    // Starts the host; false when it cannot be started. By default
    // EjecutarProceso without waiting.
    std::function<bool(const QString& program, const QString& argument)> startHost;
    // Called with the data module once it is open (mode 1), to install the
    // window's exception handler.
    std::function<void(TDMU&)> dataModuleReady;
    QDate today; // invalid: the current date
};

enum class UpdaterRunResult {
    HostRestarted, // LASTVIEW written, host started
    HostNotStarted, // LASTVIEW written, the host could not be started (shown)
    DatabaseFailed, // mode 1 and the database did not open: nothing written, no restart
    BadArguments, // an argument that is not a number (shown)
};

// The whole run. The language list must exist (CreateLenguaje).
UpdaterRunResult runUpdater(const QStringList& arguments, const UpdaterRunHooks& hooks);

} // namespace qorv::upd

#pragma once
// The program's start-up, in its fixed order: single instance, log,
// translation list, data module, machine link settings and preferences,
// machine connection, first-run language and country dialog, updater swap,
// daily update check, machine checks, and last the main window.
#include "settings/UpdateCheck.h"

#include <QString>

#include <memory>
#include <optional>

namespace qorv {

class MissingDatabasePrompter;
class ScreenOpeners;
class SingleInstance;
class TDispenserTCP;
class TFCargasFichero;
class UpdatePrompter;

enum class StartupResult {
    MainWindowShown, // the message loop may run
    AnotherInstance, // the first instance was brought to the front
    ProgramFolderMissing, // the program folder does not exist and could not be made
    DatabaseFailed, // the data module could not open the databases
    MachineLinkFailed, // the machine connection could not be created
    UpdaterStarted, // the updater took over
    NoMainWindow, // no main window is registered in the table of screen openers
};

struct StartupOptions {
    // Tests let the system choose the machine port (0); the program takes
    // it from IPPORT.
    std::optional<quint16> dispenserPort;
    // Who shows the update check's and the machine software's messages and
    // waits; null: the common dialogs. Tests give one that answers by itself.
    UpdatePrompter* prompter = nullptr;
    // Who is asked when a database the installation was set up to use is
    // missing; null: the dialog.
    MissingDatabasePrompter* databasePrompter = nullptr;
    // The table of screen openers, filled by src/main. The start-up hands
    // it the data module, the machine link and the main window, and opens
    // the main window and the machine version dialog through it; without
    // one no window can open.
    ScreenOpeners* screens = nullptr;
    // The medication file check's loader and table test, handed in by
    // src/main from the catalogue; without a loader the check is skipped.
    BarcodeFileHooks barcodeFiles;
};

class QorvStartup {
public:
    explicit QorvStartup(StartupOptions options = {});
    ~QorvStartup();
    QorvStartup(const QorvStartup&) = delete;
    QorvStartup& operator=(const QorvStartup&) = delete;

    // Runs every step up to showing the main window.
    StartupResult run();
    // The message loop; returns the program's exit code.
    int exec();

    TFCargasFichero* mainWindow() const;
    TDispenserTCP* dispenser() const;
    SingleInstance* instance() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Whether a display is available to show windows on, and what the program
// tells the user when there is none (how to run it under Xvfb).
bool displayAvailable();
QString noDisplayAdvice(const QString& program);

// The whole program: checks the display, creates the application, runs the
// start-up and the message loop, opening screens through `screens`; the
// medication file check loads through `barcodeFiles`.
int RunQorv(int argc, char** argv, ScreenOpeners& screens, BarcodeFileHooks barcodeFiles = {});

} // namespace qorv

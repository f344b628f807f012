#pragma once
// The table of screen openers: every screen and dialog that another part of
// the program opens is opened here by name, so that one subsystem's screens
// reach another's without including its headers or linking its ui library.
// The main window, the menus, the patient menu and workspace and the hot
// keys all read the same table.
//
// A new screen:
//   1. Build it in src/<subsystem>/ui/ on the screen template (QorvScreen.h).
//   2. Give it a name in ScreenNames.h.
//   3. Add it in its subsystem's register<Subsystem>Screens(ScreenOpeners&)
//      (src/<subsystem>/ui/<Subsystem>Screens.h): the opener gets a
//      ScreenContext and returns the screen (null for a modal dialog that has
//      already run, or when it refuses to open).
//   4. src/main/ProgramScreens.cpp calls that register function; nothing
//      else does. tests/main/ProgramScreensTest.cpp opens every registered
//      name and needs a line for the new one.
// Callers then open it with `context.screens->open(screenname::X, context)`
// or, from the main window, `screens.open(screenname::X)`.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QPointer>
#include <QWidget>
#include <functional>

#include <map>

// Screens hand results back through a QVariantMap* in their arguments
// ("result"); declared once here for every screen that opens another.
Q_DECLARE_METATYPE(QVariantMap*)

namespace qorv {

class MachineSoftwareService;
class ScreenOpeners;
class TDispenserTCP;
class TDM;

// What an opener is handed. The services come from the table; the request
// (patient, tag, arguments) from the caller.
struct ScreenContext {
    ScreenOpeners* screens = nullptr; // the table, for screens that open others
    QWidget* mainWindow = nullptr; // embedded screens go into it; null before it exists
    TDM* dataModule = nullptr; // null when no database is open (console edition)
    TDispenserTCP* dispenser = nullptr; // null without a machine link
    int patientId = 0; // the current patient; 0 when none
    int profile = -1; // the current user's idPerfil; -1 when nobody is logged in (set by the table)
    int tag = 0; // the screen's Tag (callers pass 0, as AbrirFormulario's do)
    // What this screen in particular needs; each screen's register function
    // documents its keys.
    QVariantMap arguments;
    // The machine software service of a running version check (the machine
    // version dialog only).
    MachineSoftwareService* machineSoftware = nullptr;
};

using ScreenOpener = std::function<QWidget*(const ScreenContext& context)>;

class ScreenOpeners {
public:
    // The services every opener gets; set by the start-up as they come into
    // being (the main window last).
    void setDataModule(TDM* dm) { m_dataModule = dm; }
    void setDispenser(TDispenserTCP* dispenser) { m_dispenser = dispenser; }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* mainWindow() const { return m_mainWindow.data(); }

    // Registers `opener` under `name`. A name is registered once; a second
    // registration is a programming error, logged and ignored.
    void add(const QString& name, ScreenOpener opener);
    bool contains(const QString& name) const;
    // The registered names, sorted.
    QStringList names() const;

    // The context for a new request: the services, the current patient and
    // the current user's profile from the data module, tag 0.
    ScreenContext context() const;
    // Opens `name` with `context()`; with the caller's own context, the
    // services the caller left empty are filled in and the profile is always
    // the current user's. Null (and a log line) for a name nobody
    // registered; null with the not-authorised warning for a screen the
    // rights table (data/AccessRights.h) refuses to the current user.
    QWidget* open(const QString& name) const;
    QWidget* open(const QString& name, ScreenContext context) const;

private:
    std::map<QString, ScreenOpener> m_openers;
    TDM* m_dataModule = nullptr;
    TDispenserTCP* m_dispenser = nullptr;
    QPointer<QWidget> m_mainWindow;
};

// A screen's own exit: back to the screen it was opened from while that is
// still open, else to the start screen.
void leaveToOpener(QWidget* screen, ScreenOpeners* screens);

// True (with a beep) while a modal window other than the screen's own is
// open: the call that opened that window is still running on the screen,
// so an exit (which a screen reader can press where a mouse cannot) must
// not close the screen from under it.
bool windowOpenAbove(const QWidget* screen);

} // namespace qorv

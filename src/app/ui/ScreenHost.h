#pragma once
// Opening screens inside the main window. The program has one main window
// and at most one embedded screen at a time: opening a screen hides the one
// shown before, or brings back the open instance of the same screen class
// with its state, and hands it an integer tag.
#include <QWidget>

#include <functional>
#include <optional>
#include <typeindex>

namespace qorv {

// The widget a window offers for embedded screens: its child named
// "ScreenHost" when it has one, else the window itself.
QWidget* screenHostOf(QWidget* parent);

// The screen embedded in the main window now, null when none.
QWidget* currentScreen();

using ScreenFactory = std::function<QWidget*()>;

// Shows the open screen of exactly class `cls` again, or creates one with
// `make`, embedded borderless in `parent`, filling it. With no class the
// current screen is closed and null returned. When the current screen
// refuses to close (it keeps an edit it could not save), it stays and null
// is returned: nothing else opens.
QWidget* ShowEmbeddedForm(std::optional<std::type_index> cls, const ScreenFactory& make, QWidget* parent, int tag);

// Closes and frees the open screens of exactly class `cls` (a screen's own
// "back" action). When the current screen was one of them, the screen it
// was opened from, while it is still open, becomes the current screen again.
void CloseFormsOfClass(std::type_index cls);

template <class T>
T* AbrirFormulario(QWidget* parent, int tag = 0)
{
    return static_cast<T*>(ShowEmbeddedForm(
        std::type_index(typeid(T)), [] { return new T(); }, parent, tag));
}

template <class T>
void CerrarFormulario()
{
    CloseFormsOfClass(std::type_index(typeid(T)));
}

// The screens opened so far that still exist, oldest first.
QList<QWidget*> openScreens();

// A screen that must not be left behind while it works (a blister being
// filled) says so here: `refusal` gives the reason navigation away from it
// is refused now, empty when it may be left. The guard ends with the
// screen.
void guardNavigation(QWidget* screen, std::function<QString()> refusal);
// The first refusal of a live guard; empty when the main window may open
// another screen or close.
QString navigationRefusal();

// A screen that keeps work not yet stored (an edited record) asks before the
// program ends, as its own exit does: `mayEnd` asks the pharmacist (save,
// discard, or stay) and gives false to stay. The guard ends with the screen.
void guardProgramEnd(QWidget* screen, std::function<bool()> mayEnd);
// The program's exit through the screens: every guard is asked, oldest
// screen first, and then the screen shown is closed as leaving it for
// another screen closes it, so that what it stores on leaving is stored.
// False as soon as one keeps the program open (nothing more is asked).
bool screensAllowProgramEnd();

// A screen with work on the machine (a blister being filled) takes its own
// road out when the session ends (a logout, a shutdown), with nobody there
// to answer: `leave` starts it and gives true when the screen may go now;
// otherwise the screen stays in sight saying what it waits for, and calls
// `ready` once it may go (its end counts as ready too). The guard ends with
// the screen.
using SessionEndRoad = std::function<bool(const std::function<void()>& ready)>;
void guardSessionEnd(QWidget* screen, SessionEndRoad leave);
// Every guarded screen starts its road. True when all may go now; otherwise
// `allReady` runs once, as soon as the last screen that waited may go.
bool screensLeaveAtSessionEnd(std::function<void()> allReady);

} // namespace qorv

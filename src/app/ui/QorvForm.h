#pragma once
// The base screen and dialog classes. Every screen derives from TQorvForm
// and every dialog from TQorvDlgForm, and so gets: its texts translated when
// it is created (harvested first in translation mode), a log line when it is
// shown, the help file of the current language, the colour scheme, the
// product picture and the service hot keys.
//
// A derived window builds its children in its constructor and then calls
// formCreated(), as the design's creation handler ran after the components
// existed. A window that forgets it is translated at its first show.
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QShowEvent>
#include <QWidget>

#include "app/ui/FormStrings.h"

#include <functional>
#include <initializer_list>
#include <utility>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QLayout;
class QPushButton;

namespace qorv {

// The scheme's text colour (a blue-grey, RGB 78, 104, 154).
QColor schemeTextColor();
// The product picture: a weekly blister of 7 x 4 cells.
QPixmap productPicture(int size);
// The design font of the base forms.
QFont baseFormFont();

// A widget's design tag (the dynamic property "Tag"); 1 keeps a label's
// own colour in the colour pass.
int widgetTag(const QWidget* w);
void setWidgetTag(QWidget* w, int tag);

// A child widget under its design name, the name its translated texts are
// kept under: namedWidget<QLabel>(this, "lblClave", text). A label made
// without a caption (or with an empty one) shows what the screen puts in
// it: a data field, kept out of the language file.
template <class W, class... Args>
W* namedWidget(QWidget* parent, const char* name, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QLatin1String(name));
    if (w->inherits("QLabel") && w->property("text").toString().isEmpty())
        markDataField(w);
    return w;
}

// The buttons at the bottom right of a dialog.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);

// A read-only box shows its text from the first letter, whatever sets it:
// two long names that differ only at their start read apart.
void showTextFromStart(QLineEdit* box);
// A box typed into shows its text from the first letter again once the
// cursor leaves it: a long name or diagnosis reads from its start, as it
// does when the screen fills the box.
void showStartWhenLeft(QLineEdit* box);
void showStartWhenLeft(QComboBox* box); // an editable one

// The width a list box needs to show its longest choice whole beside its
// arrow, as the style draws the box.
int comboWidthShowingEveryChoice(const QComboBox* box);

// The application's handler of errors nobody caught: one log line ": ERROR:"
// with the message, then the standard error box. The program goes on.
void AppException(const QString& message);

// Qt's own texts (file dialogs, standard buttons) and the windows'
// calendars in the program's language `idioma`: the Qt translation of that
// language is installed and every window takes its locale. The program's
// application object does this at every change of language.
void applyProgramLanguage(int idioma);

// The application object of the program: errors thrown out of an event
// handler reach AppException instead of ending the program; Qt's own texts
// follow the program's language.
class QorvApplication : public QApplication {
public:
    QorvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The base window most recently activated, and its name (cleared when it is
// deactivated).
QWidget* activeBaseWindow();
QString activeBaseWindowName();

// Service windows that other parts of the program provide: the translation
// editor (window, language index + 1) and the machine parameter dialog.
// Until they are registered the hot keys log that they are not available.
using TranslationEditorOpener = std::function<void(QWidget* target, int languagePlusOne)>;
void setTranslationEditorOpener(TranslationEditorOpener opener);
void openTranslationEditor(QWidget* target, int languagePlusOne);
using MachineParametersOpener = std::function<void()>;
void setMachineParametersOpener(MachineParametersOpener opener);
void openMachineParameters();

// The common behaviour of both base classes (and of a window that cannot
// derive from them).
namespace formbehaviour {
// The title bar a window manager adds above a window, allowed for where the
// platform reports a smaller frame: before a window manager has framed a
// window its frame is where the window was placed, and the title bar comes
// on top of the height it was given.
inline constexpr int kTitleBarAllowance = 36;
// The frame `window` has on the screen once framed: its frame's place, the
// title bar allowed for.
QRect framedGeometry(const QWidget* window);
// Where a frame goes so that it lies inside `available`: as large as before
// where there is room, moved in only as far as needed.
QRect fittedFrame(const QRect& frame, const QRect& available);
// The room a window manager's title bar takes for the window's icon, its
// three buttons and the margins between them.
inline constexpr int kTitleBarButtons = 150;
// The width the title bar needs to show `window`'s title whole (the
// program's name after it, as window managers add it).
int titleBarWidth(const QWidget* window);
// Makes a dialog at least as wide as its title needs, within its screen's
// width (wider, not a larger minimum); done before every dialog of the
// program is shown, and again when a shown one gets a longer title.
void widenToTitle(QWidget* window);
// Makes a window that is not maximised fit the room its screen's desktop
// leaves (fittedFrame); run when a window is shown.
void fitOnScreen(QWidget* window);
// White background, design font, hot keys.
void prepare(QWidget* window, bool dialog);
void created(QWidget* window);
void shown(QWidget* window, bool dialog);
void colourPass(QWidget* window);
void dialogColourPass(QWidget* window);
void activationChanged(QWidget* window);
// Shows or hides a dialog through `setVisible` (its base class's) without
// the default button Qt picks by itself: shown with no default button, a
// dialog makes the first auto-default button after the focused control its
// default, and Enter typed in any field then presses it (a form's CAPTURAR).
// Only a button the dialog makes default answers Enter typed in a field; a
// button that has the focus still answers Enter itself.
void setDialogVisible(QDialog* dialog, bool visible, const std::function<void(bool)>& setVisible);
// Ctrl+Shift+F12 / Ctrl+Shift+F11 (harvest on / off) and F2 (translation
// editor) in translation mode; Ctrl+F3 (machine parameters) always. Only
// windows get them (dialogs at creation, screens when shown as a window):
// an embedded screen uses the main window's.
void installHotKeys(QWidget* window, bool dialog);
// A window with this property set opens the translation editor with F2 in
// every mode (the main window).
inline constexpr const char* kTranslationKeyAlways = "translationKeyAlways";
// A child with this property set is a help button ("?"): shown only while
// the help file of the current language exists.
inline constexpr const char* kHelpButton = "helpButton";
} // namespace formbehaviour

// What both base classes add to their Qt window class.
template <class Base, bool Dialog>
class QorvWindow : public Base {
public:
    explicit QorvWindow(QWidget* parent)
        : Base(parent)
    {
        formbehaviour::prepare(this, Dialog);
    }

    int tag() const { return widgetTag(this); }
    void setTag(int tag) { setWidgetTag(this, tag); }

protected:
    // Translation (and harvest in translation mode) once the children exist.
    void formCreated()
    {
        if (m_created)
            return;
        m_created = true;
        formbehaviour::created(this);
    }
    void showEvent(QShowEvent* event) override
    {
        formCreated();
        Base::showEvent(event);
        if (!event->spontaneous())
            formbehaviour::shown(this, Dialog);
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ActivationChange)
            formbehaviour::activationChanged(this);
        if constexpr (Dialog)
            if (event->type() == QEvent::WindowTitleChange && this->isVisible())
                formbehaviour::widenToTitle(this);
        Base::changeEvent(event);
    }

public:
    void setVisible(bool visible) override
    {
        if constexpr (Dialog)
            formbehaviour::setDialogVisible(this, visible, [this](bool v) { Base::setVisible(v); });
        else
            Base::setVisible(visible);
    }

private:
    bool m_created = false;
};

class TQorvForm : public QorvWindow<QWidget, false> {
    Q_OBJECT
public:
    explicit TQorvForm(QWidget* parent = nullptr);
};

class TQorvDlgForm : public QorvWindow<QDialog, true> {
    Q_OBJECT
public:
    // Modal, centred on `parent` (the active window when none is given).
    explicit TQorvDlgForm(QWidget* parent = nullptr);

protected:
    // A button of a form dialog: Enter in a field does not press it.
    QPushButton* formButton(const char* name, const QString& caption);
    // The layout of the form dialogs: the fields above, the buttons below
    // at the right.
    void layOutForm(QLayout* fields, std::initializer_list<QPushButton*> buttons);
};

} // namespace qorv

#include "app/ui/QorvForm.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/FormStrings.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "rules/SharedUtils.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace qorv {
namespace {

QPointer<QWidget> g_activeWindow;
QString g_activeWindowName;
TranslationEditorOpener g_translationEditor;
MachineParametersOpener g_machineParameters;

void setTextColour(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    pal.setColor(QPalette::ButtonText, colour);
    w->setPalette(pal);
}

// Every colour step is guarded on its own: a failure skips one component.
template <class F>
void guarded(F&& step)
{
    try {
        step();
    } catch (...) {
    }
}

// After a message, a question or any other dialog the focus goes back to
// the control that had it when the dialog came. Left to itself, Qt gives a
// window whose focused control went away the first control of its tab
// chain, and a space typed after closing a message could press the main
// window's exit. A control hidden, disabled or gone meanwhile leaves the
// focus with the screen (or window) it was on, where a key does nothing.
class FocusReturn : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                remember(dialog);
        } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            if (Memo* memo = memoOf(watched)) {
                const QPointer<QWidget> focus = memo->focus;
                const QPointer<QWidget> place = memo->place;
                delete memo;
                // The window under the dialog, activated again, focuses the
                // control set here.
                giveBack(focus, place);
            }
        }
        return false;
    }

private:
    struct Memo : QObject {
        using QObject::QObject;
        QPointer<QWidget> focus;
        QPointer<QWidget> place;
    };

    static constexpr const char* kMemoName = "qorvFocusReturn";
    static Memo* memoOf(QObject* dialog)
    {
        return static_cast<Memo*>(dialog->findChild<QObject*>(QLatin1String(kMemoName), Qt::FindDirectChildrenOnly));
    }

    static void remember(QDialog* dialog)
    {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == dialog || dialog->isAncestorOf(focus)))
            return;
        QWidget* window = focus ? focus->window() : QApplication::activeWindow();
        if (!window && dialog->parentWidget())
            window = dialog->parentWidget()->window();
        if (!window || window == dialog)
            return;
        // A window not active keeps the control it will focus again.
        if (!focus)
            focus = window->focusWidget();
        delete memoOf(dialog);
        auto* memo = new Memo(dialog);
        memo->setObjectName(QLatin1String(kMemoName));
        memo->focus = focus;
        // The screen the control is on, when the main window shows one.
        QWidget* screen = currentScreen();
        memo->place = screen && window->isAncestorOf(screen) && screen->isVisible() ? screen : window;
    }

    static void giveBack(QWidget* focus, QWidget* place)
    {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            // Another dialog came meanwhile: the focus stays in it.
            if (!(focus && modal->isAncestorOf(focus)) && !(place && modal->isAncestorOf(place)))
                return;
        }
        if (focus && focus->isVisible() && focus->isEnabled()) {
            if (QApplication::focusWidget() != focus)
                focus->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (place && place->isVisible() && place->isEnabled()) {
            QWidget* now = place->window()->focusWidget();
            if (!now || !place->isAncestorOf(now) || !now->isVisible())
                place->setFocus(Qt::OtherFocusReason);
        }
    }
};

void installFocusReturn()
{
    static QPointer<FocusReturn> filter;
    if (filter || !qApp)
        return;
    filter = new FocusReturn(qApp);
    qApp->installEventFilter(filter);
}

} // namespace

QColor schemeTextColor()
{
    return QColor(78, 104, 154);
}

QFont baseFormFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Myriad Pro"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    // The design height of 19 pixels is the whole character cell; the
    // glyphs themselves are about 15 pixels high.
    f.setPixelSize(15);
    return f;
}

QPixmap productPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The pack: a rounded card in the scheme colour holding 7 x 4 cells.
    QRectF card(s * 0.04, s * 0.12, s * 0.92, s * 0.76);
    p.setPen(Qt::NoPen);
    p.setBrush(schemeTextColor());
    p.drawRoundedRect(card, s * 0.1, s * 0.1);
    const qreal cw = card.width() / 7.0, ch = card.height() / 4.0;
    const QColor pill[4] = {QColor(255, 255, 255), QColor(242, 196, 98), QColor(255, 255, 255), QColor(140, 200, 235)};
    for (int day = 0; day < 7; ++day) {
        for (int take = 0; take < 4; ++take) {
            QRectF cell(card.left() + day * cw, card.top() + take * ch, cw, ch);
            cell.adjust(cw * 0.16, ch * 0.16, -cw * 0.16, -ch * 0.16);
            p.setBrush(QColor(255, 255, 255, 60));
            p.drawRoundedRect(cell, cw * 0.2, cw * 0.2);
            if ((day + take) % 3 != 2) {
                p.setBrush(pill[take]);
                const qreal r = std::min(cell.width(), cell.height()) * 0.32;
                p.drawEllipse(cell.center(), r, r);
            }
        }
    }
    return pm;
}

int widgetTag(const QWidget* w)
{
    return w ? w->property("Tag").toInt() : 0;
}

void setWidgetTag(QWidget* w, int tag)
{
    if (w)
        w->setProperty("Tag", tag);
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

void showTextFromStart(QLineEdit* box)
{
    if (!box)
        return;
    box->setCursorPosition(0);
    QObject::connect(box, &QLineEdit::textChanged, box, [box] {
        if (box->isReadOnly())
            box->setCursorPosition(0);
    });
}

namespace {
// Watches the widget that loses the focus: the box itself, or the list
// box whose text it edits (which hands the box its focus events directly).
class StartWhenLeft : public QObject {
public:
    StartWhenLeft(QWidget* watched, QLineEdit* box)
        : QObject(box)
        , m_watched(watched)
        , m_box(box)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::FocusOut)
            m_box->setCursorPosition(0);
        return false;
    }

private:
    QWidget* m_watched;
    QLineEdit* m_box;
};
} // namespace

void showStartWhenLeft(QLineEdit* box)
{
    if (box)
        new StartWhenLeft(box, box);
}

void showStartWhenLeft(QComboBox* box)
{
    if (box && box->lineEdit())
        new StartWhenLeft(box, box->lineEdit());
}

int comboWidthShowingEveryChoice(const QComboBox* box)
{
    int longest = 0;
    for (int i = 0; i < box->count(); ++i)
        longest = std::max(longest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    // The text's own margin inside the field, a pixel each side.
    return box->style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(longest + 4, box->fontMetrics().height()), box)
        .width();
}

void AppException(const QString& message)
{
    // An error thrown while painting (or from a timer) is thrown again as
    // soon as its box closes and the screen repaints: each error is logged
    // and shown once a run, never a second box over the first, so that the
    // user can still leave the screen. The box says it in the user's words;
    // the technical text is in the log for the service.
    static QSet<QString> reported;
    static bool showing = false;
    if (reported.contains(message))
        return;
    reported.insert(message);
    LogWrite(QStringLiteral(": ERROR:") + message);
    if (showing)
        return;
    showing = true;
    ShowError(Lng(QStringLiteral("ERR_SAT"), QStringLiteral("ERROR DE PROGRAMA. PONGASE EN CONTACTO CON EL SAT. ")));
    showing = false;
}

namespace {

// The file of Qt's translation of a language index ("qtbase_es"); empty for
// English, Qt's own language.
QString qtTranslationOf(int idioma)
{
    switch (idioma) {
    case 1:
        return QStringLiteral("qtbase_pt_BR");
    case 2:
        return QStringLiteral("qtbase_fr");
    case 3:
        return {};
    case 4:
        return QStringLiteral("qtbase_it");
    case 6:
        return QStringLiteral("qtbase_cs");
    case 9:
        return QStringLiteral("qtbase_de");
    default:
        return QStringLiteral("qtbase_es");
    }
}

// Calendars of date fields that show no date open on today, not on the
// earliest date they accept.
class CalendarOpensOnToday : public QObject {
public:
    explicit CalendarOpensOnToday(QDateEdit* edit)
        : QObject(edit)
        , m_edit(edit)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_edit->date() == m_edit->minimumDate()) {
            if (auto* cal = qobject_cast<QCalendarWidget*>(watched)) {
                const QDate today = QDate::currentDate();
                cal->setCurrentPage(today.year(), today.month());
            }
        }
        return false;
    }

private:
    QDateEdit* m_edit;
};

void prepareDateEdits(QWidget* window)
{
    for (QDateEdit* e : window->findChildren<QDateEdit*>()) {
        if (!e->calendarPopup() || e->property("qorvCalendarPrepared").toBool())
            continue;
        e->setProperty("qorvCalendarPrepared", true);
        if (QCalendarWidget* cal = e->calendarWidget()) {
            cal->setFirstDayOfWeek(Qt::Monday);
            cal->installEventFilter(new CalendarOpensOnToday(e));
        }
    }
}

} // namespace

void applyProgramLanguage(int idioma)
{
    static QPointer<QTranslator> current;
    static QString currentFile;
    const QString file = qtTranslationOf(idioma);
    // The start-up sets the language it read again: a translation already
    // installed is not read a second time.
    if (!(current && file == currentFile)) {
        if (current) {
            QCoreApplication::removeTranslator(current);
            delete current.data();
        }
        currentFile.clear();
        if (!file.isEmpty()) {
            auto* t = new QTranslator(qApp);
            if (t->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QCoreApplication::installTranslator(t);
                current = t;
                currentFile = file;
            } else {
                LogWrite(QStringLiteral(": LANG: no Qt translation ") + file);
                delete t;
            }
        }
    }
    const QLocale locale = localeOfLanguage(idioma);
    for (QWidget* w : QApplication::topLevelWidgets())
        w->setLocale(locale);
}

QorvApplication::QorvApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    guardEveryFileDialog();
    setLanguageChangedHook([](int idioma) { applyProgramLanguage(idioma); });
    applyProgramLanguage(Idioma());
}

bool QorvApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
    } catch (...) {
        AppException(QStringLiteral("Unknown error"));
    }
    return false;
}

QWidget* activeBaseWindow()
{
    return g_activeWindow.data();
}

QString activeBaseWindowName()
{
    return g_activeWindow ? g_activeWindowName : QString();
}

void setTranslationEditorOpener(TranslationEditorOpener opener)
{
    g_translationEditor = std::move(opener);
}

void openTranslationEditor(QWidget* target, int languagePlusOne)
{
    if (g_translationEditor)
        g_translationEditor(target, languagePlusOne);
    else
        LogWrite(QStringLiteral(": FORM: translation editor not available"));
}

void setMachineParametersOpener(MachineParametersOpener opener)
{
    g_machineParameters = std::move(opener);
}

void openMachineParameters()
{
    if (g_machineParameters)
        g_machineParameters();
    else
        LogWrite(QStringLiteral(": FORM: machine parameter dialog not available"));
}

namespace formbehaviour {

void created(QWidget* window)
{
    if (EsModoTodo() && FormStringsCapture())
        SaveFormStrings(window);
    LoadFormStrings(window);
    rememberCaptions(window);
    followColumnTitles(window);
    // A label with no caption of its own shows data: it takes the width of
    // its text where its window has room and gives way where it has not. A
    // 76-character name would otherwise widen its window past the screen,
    // the window's buttons with it.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text().isEmpty() && !label->wordWrap() && label->minimumWidth() == 0)
            label->setMinimumWidth(1);
}

void colourPass(QWidget* window)
{
    const QColor colour = schemeTextColor();
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        guarded([&] {
            if (auto* label = qobject_cast<QLabel*>(w)) {
                if (label->objectName() == QLatin1String("imgMenu"))
                    label->setPixmap(productPicture(std::max(label->height(), 32)));
                else if (widgetTag(label) != 1)
                    setTextColour(label, colour);
            } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QGroupBox*>(w)) {
                setTextColour(w, colour);
            }
        });
    }
}

void dialogColourPass(QWidget* window)
{
    const QColor colour = schemeTextColor();
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        guarded([&] {
            if ((qobject_cast<QLabel*>(w) && widgetTag(w) != 1 && w->objectName() != QLatin1String("imgMenu"))
                || qobject_cast<QCheckBox*>(w))
                setTextColour(w, colour);
        });
    }
}

QRect framedGeometry(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const int top = std::max(inner.top() - frame.top(), kTitleBarAllowance);
    return QRect(frame.left(), frame.top(), frame.width(), top + inner.height() + frame.bottom() - inner.bottom());
}

QRect fittedFrame(const QRect& frame, const QRect& available)
{
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.left() + available.width() - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.top() + available.height() - fitted.height()));
    return fitted;
}

void fitOnScreen(QWidget* window)
{
    // A window designed for a larger screen is made to fit the room the
    // desktop leaves it (its panels and the window's own title bar
    // counted) and brought fully into it: on a 1366 x 768 laptop its lower
    // buttons would otherwise lie below the screen's edge.
    const QScreen* screen = window->screen();
    if (!screen || window->isMaximized() || window->isFullScreen())
        return;
    const QRect framed = framedGeometry(window);
    const QRect fitted = fittedFrame(framed, screen->availableGeometry());
    if (fitted.size() != framed.size())
        window->resize(window->size() - (framed.size() - fitted.size()));
    // A window's position is its frame's.
    if (fitted.topLeft() != framed.topLeft())
        window->move(fitted.topLeft());
}

int titleBarWidth(const QWidget* window)
{
    // The window manager writes the program's name after the window's own
    // title, in a bold face, between the window's icon and its three
    // buttons.
    QString title = window->windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!title.isEmpty() && !program.isEmpty() && title != program)
        title += QStringLiteral(" \u2014 ") + program;
    if (title.isEmpty())
        return 0;
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarButtons;
}

void widenToTitle(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    int wanted = std::min(titleBarWidth(window), window->maximumWidth());
    if (screen)
        wanted = std::min(wanted, screen->availableGeometry().width());
    // Made wider, never given a minimum: its layout keeps the minimum its
    // fields need as they change.
    if (window->isVisible() || window->testAttribute(Qt::WA_Resized)) {
        if (window->width() < wanted)
            window->resize(wanted, window->height());
        return;
    }
    // Not sized yet: it would take its size hint when shown.
    const QSize hint = window->sizeHint().expandedTo(window->minimumSizeHint()).expandedTo(window->minimumSize());
    if (hint.width() < wanted)
        window->resize(wanted, hint.height());
}

void setDialogVisible(QDialog* dialog, bool visible, const std::function<void(bool)>& setVisible)
{
    QList<QPointer<QPushButton>> held;
    // Before it is placed: it is centred at the width it is shown at.
    if (visible && !dialog->isVisible())
        widenToTitle(dialog);
    if (visible && !dialog->isVisible()) {
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        const bool chosen = std::any_of(buttons.begin(), buttons.end(),
                                        [dialog](QPushButton* b) { return b->window() == dialog && b->isDefault(); });
        if (!chosen) {
            for (QPushButton* b : buttons) {
                if (b->window() == dialog && b->autoDefault()) {
                    b->setAutoDefault(false);
                    held << b;
                }
            }
        }
    }
    setVisible(visible);
    for (const QPointer<QPushButton>& b : std::as_const(held))
        if (b)
            b->setAutoDefault(true);
}

void shown(QWidget* window, bool dialog)
{
    if (window->isWindow()) {
        installHotKeys(window, dialog);
        fitOnScreen(window);
    }
    prepareDateEdits(window);
    LogWrite(QStringLiteral(": FORM: ") + window->objectName());
    if (EsEjecutablePrincipal())
        window->setProperty("helpFile", FicheroAyuda(QString::number(Idioma())));
    // A help button opens the help file of the language; without that file
    // it would do nothing, so it is not shown.
    const QString help = window->property("helpFile").toString();
    const bool haveHelp = !help.isEmpty() && QFileInfo::exists(help);
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->property(kHelpButton).toBool())
            w->setVisible(haveHelp);
    const bool spain = EsPaisEspana();
    const auto helpPictures = window->findChildren<QWidget*>(QStringLiteral("CHelp"));
    for (QWidget* w : helpPictures)
        w->setVisible(spain && haveHelp);
    colourPass(window);
    if (dialog && EsEjecutablePrincipal())
        dialogColourPass(window);
}

void activationChanged(QWidget* window)
{
    if (window->isActiveWindow()) {
        g_activeWindow = window;
        g_activeWindowName = window->objectName();
    } else if (g_activeWindow == window) {
        g_activeWindow = nullptr;
        g_activeWindowName.clear();
    }
}

void prepare(QWidget* window, bool dialog)
{
    installFocusReturn();
    window->setLocale(localeOfLanguage(Idioma()));
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Qt::white);
    window->setPalette(pal);
    window->setFont(baseFormFont());
    if (dialog)
        installHotKeys(window, dialog);
}

void installHotKeys(QWidget* window, bool dialog)
{
    // One set per window: an embedded screen relies on the main window's
    // (two sets for one key press would cancel each other out).
    if (window->property("qorvHotKeys").toBool())
        return;
    window->setProperty("qorvHotKeys", true);
    const Qt::ShortcutContext context = Qt::WindowShortcut;
    auto* on = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12), window);
    on->setContext(context);
    QObject::connect(on, &QShortcut::activated, window, [] {
        if (TLenguaje* list = Lenguaje(); list && EsModoTodo())
            list->setFormStringsCapture(true);
    });
    auto* off = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11), window);
    off->setContext(context);
    QObject::connect(off, &QShortcut::activated, window, [] {
        if (TLenguaje* list = Lenguaje(); list && EsModoTodo())
            list->setFormStringsCapture(false);
    });
    // F2 opens the editor whatever modifier is held with it.
    auto* editor = new QShortcut(window);
    QList<QKeySequence> f2Keys;
    for (int mask = 0; mask < 8; ++mask) {
        Qt::KeyboardModifiers mods;
        mods.setFlag(Qt::ShiftModifier, mask & 1);
        mods.setFlag(Qt::ControlModifier, mask & 2);
        mods.setFlag(Qt::AltModifier, mask & 4);
        f2Keys.append(QKeySequence(QKeyCombination(mods, Qt::Key_F2)));
    }
    editor->setKeys(f2Keys);
    editor->setContext(context);
    QObject::connect(editor, &QShortcut::activated, window, [window, dialog] {
        // The main window opens the editor in every mode.
        if (!EsModoTodo() && !window->property(kTranslationKeyAlways).toBool())
            return;
        QWidget* target = dialog ? window : currentScreen();
        if (!target)
            target = activeBaseWindow();
        if (!target || target->objectName().isEmpty())
            return;
        // Dialogs open the editor in the language of the preferences; without
        // preferences (settings kept in the INI file) in the current one.
        int language = Idioma();
        if (dialog && Preferences) {
            bool ok = false;
            const int preferred = Preferences->Idioma.toInt(&ok);
            if (ok)
                language = preferred;
        }
        openTranslationEditor(target, language + 1);
        LoadFormStrings(target);
    });
    auto* machine = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3), window);
    machine->setContext(context);
    QObject::connect(machine, &QShortcut::activated, window, [] { openMachineParameters(); });
}

} // namespace formbehaviour

TQorvForm::TQorvForm(QWidget* parent)
    : QorvWindow(parent)
{
}

TQorvDlgForm::TQorvDlgForm(QWidget* parent)
    : QorvWindow(parent ? parent : QApplication::activeWindow())
{
    setModal(true);
}

QPushButton* TQorvDlgForm::formButton(const char* name, const QString& caption)
{
    auto* b = namedWidget<QPushButton>(this, name, caption);
    b->setAutoDefault(false);
    return b;
}

void TQorvDlgForm::layOutForm(QLayout* fields, std::initializer_list<QPushButton*> buttons)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 18);
    v->addLayout(fields);
    v->addSpacing(10);
    v->addLayout(buttonRow(buttons));
}

} // namespace qorv

#include "moc_QorvForm.cpp"

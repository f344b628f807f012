#pragma once
// Whether the language file reaches every fixed text a window shows: a
// label, a button, a check box, a group's title, a tab's title, a form
// row's caption and a grid's column title. A text reaches the file through
// its component's property path (the window's harvest holds it) or through
// a message key (Lng gave it). Exempt by what the widget is, never by a
// list of names: a text without a letter (a value, a sign), a data field
// (marked as such, or a named text the screen changed since it was built),
// what users type (edits, memos, lists), and Qt's own widgets and dialogs.
#include "app/ui/FormCaptions.h"
#include "app/ui/FormStrings.h"
#include "base/Language.h"
#include "base/LngWatcher.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutex>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace qorv::test {

// The texts Lng gave while a LngTexts lives (from any thread).
class LngTexts {
public:
    LngTexts()
    {
        QMutexLocker lock(&mutex());
        texts().clear();
        setLngWatcher(&note);
    }
    ~LngTexts() { setLngWatcher(nullptr); }
    LngTexts(const LngTexts&) = delete;
    LngTexts& operator=(const LngTexts&) = delete;

    static bool gave(const QString& text)
    {
        QMutexLocker lock(&mutex());
        return texts().contains(text);
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QSet<QString>& texts()
    {
        static QSet<QString> s;
        return s;
    }
    static void note(const QString& text)
    {
        QMutexLocker lock(&mutex());
        texts().insert(text);
    }
};

namespace captioncheck {

inline bool hasLetter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// The window whose harvest and translation hold `w`'s texts: the nearest
// base screen or dialog around it, else its window.
inline QWidget* formOf(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (p->inherits("qorv::TQorvForm") || p->inherits("qorv::TQorvDlgForm") || p->isWindow())
            return p;
    }
    return nullptr;
}

// The window whose harvest holds a menu's texts: the form around it, past
// the menus it pops up from (each a window of its own).
inline QWidget* formOfMenu(QWidget* menu)
{
    QWidget* p = menu;
    while (p->parentWidget() && qobject_cast<QMenu*>(p->parentWidget()))
        p = p->parentWidget();
    return formOf(p);
}

// Qt's own parts: the widgets Qt makes inside its composite widgets and its
// standard dialogs, which Qt's translations carry.
inline bool qtOwn(QWidget* w, QWidget* window)
{
    if (qobject_cast<QFileDialog*>(window) || qobject_cast<QMessageBox*>(window) || qobject_cast<QColorDialog*>(window)
        || qobject_cast<QFontDialog*>(window) || qobject_cast<QInputDialog*>(window))
        return true;
    for (QWidget* p = w; p && p != window; p = p->parentWidget()) {
        if (p->objectName().startsWith(QLatin1String("qt_")))
            return true;
        if (p != w
            && (qobject_cast<QCalendarWidget*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p)))
            return true;
    }
    return false;
}

// Shown in its window: nothing between them hidden, a page of a stack
// (another tab's) counting as shown.
inline bool shownIn(QWidget* w, QWidget* window)
{
    for (QWidget* p = w; p && p != window; p = p->parentWidget())
        if (p->isHidden() && !qobject_cast<QStackedWidget*>(p->parentWidget()))
            return false;
    return true;
}

inline bool isDataField(const QObject* o)
{
    return o->property(kDataField).toBool();
}

// A named text the screen put there since the window was built.
inline bool changedSinceBuilt(const QObject* o, const char* property, const QString& now)
{
    const QVariant built = o->property((QByteArray("qorvCaption_") + property).constData());
    return built.isValid() && built.toString() != now;
}

// The entries the window's harvest makes from nothing.
inline QStringList harvestOf(QWidget* form)
{
    QStringList entries;
    if (form)
        harvestFormStrings(form, entries);
    return entries;
}

inline bool harvested(const QStringList& entries, const QString& key)
{
    const QString prefix = key + QLatin1Char('=');
    return std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e.startsWith(prefix); });
}

// Whether `o`'s `property` is kept under its own path in its form's
// harvest: it is the component that path finds, there when the window was
// built.
inline bool reachedByPath(QObject* o, const char* property, QWidget* form, const QStringList& entries)
{
    if (!form || o->objectName().isEmpty())
        return false;
    QObject* first = nullptr;
    for (QObject* c : form->findChildren<QObject*>(o->objectName()))
        if (c->isWidgetType() || qobject_cast<QAction*>(c)) {
            first = c;
            break;
        }
    // Translated where the window applies the language file: among its
    // components when it was built (see rememberCaptions).
    const QVariant built = o->property((QByteArray("qorvCaption_") + property).constData());
    return first == o && built.isValid()
        && harvested(entries,
                     form->objectName() + QLatin1Char('.') + o->objectName() + QLatin1Char('.')
                         + QLatin1String(property));
}

// The values the window's harvest holds (a grid's column titles are copied
// from named captions of its window).
inline bool harvestedValue(const QStringList& entries, const QString& text)
{
    return std::any_of(entries.begin(), entries.end(), [&](const QString& e) {
        const int eq = e.indexOf(QLatin1Char('='));
        return eq > 0 && languageColumn(e.mid(eq + 1), 0) == text;
    });
}

// The titles `view` shows that a translation of its "Columns" entry
// reaches: each title is given a translation (language 1) and shown again,
// then the titles are put back.
inline QStringList titlesTranslatedByFile(QTableView* view)
{
    QAbstractItemModel* m = view->model();
    if (!m)
        return {};
    const auto titles = [m] {
        QStringList t;
        for (int c = 0; c < m->columnCount(); ++c)
            t << m->headerData(c, Qt::Horizontal).toString();
        return t;
    };
    const QStringList before = titles();
    QStringList marked;
    for (const QString& t : before)
        marked << QStringLiteral("<") + t + QStringLiteral(">");
    const QString there = joinTranslationLines(before) + QLatin1Char('|') + joinTranslationLines(marked);
    if (!applyColumnTitles(view, there, 1))
        return {};
    const QStringList shown = titles();
    QStringList out;
    for (int c = 0; c < before.size() && c < shown.size(); ++c)
        if (shown.at(c) == marked.at(c))
            out << before.at(c);
    applyColumnTitles(view, joinTranslationLines(marked) + QLatin1Char('|') + joinTranslationLines(before), 1);
    applyColumnTitles(view, QString(), 0);
    return out;
}

} // namespace captioncheck

// The fixed texts of `window` that the language file cannot reach, as
// "Form: kind 'text'": its labels, buttons, check boxes, group titles, tab
// titles, form rows' captions, menu items and pop-up entries, and with
// `columns` its grids' column titles. Run while a LngTexts lives, once the
// window shows.
inline QStringList untranslatableCaptions(QWidget* window, bool columns = true)
{
    using namespace captioncheck;
    QStringList out;
    QHash<QWidget*, QStringList> harvests;
    const auto entriesOf = [&](QWidget* form) -> const QStringList& {
        auto it = harvests.find(form);
        if (it == harvests.end())
            it = harvests.insert(form, harvestOf(form));
        return *it;
    };
    const auto check = [&](QObject* o, QWidget* at, const char* kind, const char* property, const QString& text) {
        if (!hasLetter(text) || LngTexts::gave(text) || isDataField(o) || changedSinceBuilt(o, property, text))
            return;
        QWidget* form = formOf(at);
        if (reachedByPath(o, property, form, entriesOf(form)))
            return;
        const QString where = form ? form->objectName() : QString::fromLatin1(window->metaObject()->className());
        out << where + QStringLiteral(": ") + QLatin1String(kind) + QStringLiteral(" '") + text + QLatin1Char('\'');
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // Menu items and pop-up entries, shown or not yet: a menu shows only
    // when asked, and every entry it can show is a caption.
    const auto checkEntries = [&](QWidget* holder, const QList<QAction*>& actions) {
        QWidget* form = formOfMenu(holder);
        for (QAction* a : actions) {
            if (a->isSeparator() || !hasLetter(a->text()) || LngTexts::gave(a->text()) || isDataField(a))
                continue;
            if (QMenu* sub = a->menu()) {
                if (isDataField(sub) || changedSinceBuilt(sub, "title", sub->title())
                    || reachedByPath(sub, "title", form, entriesOf(form)))
                    continue;
                out << (form ? form->objectName() : QStringLiteral("?")) + QStringLiteral(": menu '") + sub->title()
                        + QLatin1Char('\'');
                continue;
            }
            if (changedSinceBuilt(a, "text", a->text()) || reachedByPath(a, "text", form, entriesOf(form)))
                continue;
            out << (form ? form->objectName() : QStringLiteral("?")) + QStringLiteral(": menu item '") + a->text()
                    + QLatin1Char('\'');
        }
    };
    for (QWidget* w : widgets) {
        if (qtOwn(w, window))
            continue;
        if (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)
            || (w->contextMenuPolicy() == Qt::ActionsContextMenu && shownIn(w, window)))
            checkEntries(w, w->actions());
    }
    for (QWidget* w : widgets) {
        if (qtOwn(w, window) || !shownIn(w, window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            check(label, label, "label", "text", label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
                box && box->standardButton(button) != QDialogButtonBox::NoButton)
                continue;
            auto* tool = qobject_cast<QToolButton*>(button);
            QAction* action = tool ? tool->defaultAction() : nullptr;
            if (action)
                check(action, button, "button", "text", action->text());
            else
                check(button, button, "button", "text", button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            check(group, group, "group", "title", group->title());
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i))
                    check(tabs->widget(i), tabs->widget(i), "tab", "Caption", tabs->tabText(i));
        } else if (auto* view = qobject_cast<QTableView*>(w);
                   view && columns && view->horizontalHeader()->isVisible()) {
            QAbstractItemModel* m = view->model();
            const QStringList& entries = entriesOf(formOf(view));
            const QStringList translated = titlesTranslatedByFile(view);
            for (int c = 0; m && c < m->columnCount(); ++c) {
                const QString title = m->headerData(c, Qt::Horizontal).toString();
                if (view->isColumnHidden(c) || !hasLetter(title) || LngTexts::gave(title)
                    || harvestedValue(entries, title) || translated.contains(title))
                    continue;
                out << (formOf(view) ? formOf(view)->objectName() : QStringLiteral("?")) + QStringLiteral(": column '")
                        + title + QLatin1Char('\'');
            }
        }
    }
    out.removeDuplicates();
    return out;
}

} // namespace qorv::test

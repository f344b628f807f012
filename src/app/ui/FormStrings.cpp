#include "app/ui/FormStrings.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/LanguageChoice.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace qorv {
namespace {

// Pseudo property for the title of a page of a tab widget, kept under the
// page's name ("Form.TabParametros.Caption").
constexpr const char* kTabCaptionProperty = "Caption";

// The text properties a translator sees. Qt widgets publish many other
// string properties (style sheets, input masks, object names) that must
// never be harvested or overwritten from the language file.
bool isTextProperty(const QObject* object, const char* name)
{
    static const char* const kWidgetTexts[] = {"windowTitle", "toolTip", "statusTip",      "whatsThis",
                                               "title",       "text",    "placeholderText"};
    if (qobject_cast<const QAction*>(object))
        return qstrcmp(name, "text") == 0; // its tool tip and icon text follow the text
    return std::any_of(std::begin(kWidgetTexts), std::end(kWidgetTexts),
                       [name](const char* p) { return qstrcmp(p, name) == 0; });
}

// The value of a data field (see kDataField): its text, title, window
// title, items or lines. Only its other texts (tool tip, place holder) are
// the design's.
bool isDataValue(const QObject* object, const char* name)
{
    const bool value = qstrcmp(name, "text") == 0 || qstrcmp(name, "title") == 0 || qstrcmp(name, "windowTitle") == 0
        || qstrcmp(name, kItemsProperty) == 0 || qstrcmp(name, kLinesProperty) == 0;
    if (!value)
        return false;
    if (object->property(kDataField).toBool())
        return true;
    if (qstrcmp(name, "windowTitle") == 0)
        return false;
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object)
        || qobject_cast<const QTextEdit*>(object) || qobject_cast<const QListWidget*>(object);
}

// A caption has a word in it. A text without a letter is a value (a count,
// a number, a day, a time, a code) or a sign ("+", "<"): nothing a
// translator translates, and never put back over what a screen shows.
bool isCaption(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// The texts a component showed once its form had been built and translated
// (see rememberCaptions). A text that differs now was put there by the
// screen since: data, or a state of the screen, that a later application
// of the language file (the editor's F2, a change of language) leaves alone.
QByteArray shownCaptionKey(const char* name)
{
    return QByteArray("qorvCaption_") + name;
}

bool changedSinceBuilt(const QObject* object, const char* name, const QString& now)
{
    const QVariant built = object->property(shownCaptionKey(name).constData());
    return built.isValid() && built.toString() != now;
}

// The tab bar a page of a tab widget is titled in, and the page's place in
// it; null when the widget is no such page. Its title is the page's own
// caption, kept under the page's name.
QTabWidget* tabsOfPage(const QObject* object, int* index)
{
    const QObject* stack = object->parent();
    if (!object->isWidgetType() || !qobject_cast<const QStackedWidget*>(stack))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parent());
    if (!tabs)
        return nullptr;
    *index = tabs->indexOf(const_cast<QWidget*>(static_cast<const QWidget*>(object)));
    return *index < 0 ? nullptr : tabs;
}

// The objects whose texts belong to a form: the form's named descendants,
// without the helpers Qt creates inside its own widgets.
QList<QObject*> formComponents(QWidget* form)
{
    QList<QObject*> out;
    const auto all = form->findChildren<QObject*>();
    for (QObject* o : all) {
        const QString name = o->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        if (!o->isWidgetType() && !qobject_cast<QAction*>(o))
            continue;
        out.append(o);
    }
    return out;
}

QObject* findComponent(QWidget* form, const QString& name)
{
    const auto all = form->findChildren<QObject*>(name);
    for (QObject* o : all)
        if (o->isWidgetType() || qobject_cast<QAction*>(o))
            return o;
    return nullptr;
}

// A list whose items carry codes is filled from the data (categories,
// groups): its texts are the data's own, and rewriting it would strip the
// codes that the screen reads back. So is a list the user types into
// (rewriting its items would clear what it shows), and one of values only
// (fractions, hours) has nothing to translate.
bool listIsData(const QComboBox* combo)
{
    if (combo->isEditable())
        return true;
    bool words = false;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).isValid())
            return true;
        words = words || isCaption(combo->itemText(i));
    }
    return !words;
}

// The list-valued texts of a component: (pseudo property, lines).
bool readListProperty(QObject* o, QString* property, QStringList* lines)
{
    if (isDataValue(o, kItemsProperty))
        return false;
    if (auto* combo = qobject_cast<QComboBox*>(o)) {
        if (listIsData(combo))
            return false;
        *property = QLatin1String(kItemsProperty);
        for (int i = 0; i < combo->count(); ++i)
            lines->append(combo->itemText(i));
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(o)) {
        *property = QLatin1String(kItemsProperty);
        for (int i = 0; i < list->count(); ++i)
            lines->append(list->item(i)->text());
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(o)) {
        *property = QLatin1String(kLinesProperty);
        if (!plain->toPlainText().isEmpty())
            *lines = plain->toPlainText().split(QLatin1Char('\n'));
        return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(o)) {
        *property = QLatin1String(kLinesProperty);
        if (!edit->toPlainText().isEmpty())
            *lines = edit->toPlainText().split(QLatin1Char('\n'));
        return true;
    }
    return false;
}

bool writeListProperty(QObject* o, const QString& property, const QStringList& lines)
{
    if (isDataValue(o, property.toLatin1().constData()))
        return true;
    if (property == QLatin1String(kItemsProperty)) {
        if (auto* combo = qobject_cast<QComboBox*>(o)) {
            if (listIsData(combo))
                return true;
            const int current = combo->currentIndex();
            const QSignalBlocker block(combo);
            combo->clear();
            combo->addItems(lines);
            combo->setCurrentIndex(current < combo->count() ? current : -1);
            return true;
        }
        if (auto* list = qobject_cast<QListWidget*>(o)) {
            list->clear();
            list->addItems(lines);
            return true;
        }
    }
    if (property == QLatin1String(kLinesProperty)) {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(o)) {
            plain->setPlainText(lines.join(QLatin1Char('\n')));
            return true;
        }
        if (auto* edit = qobject_cast<QTextEdit*>(o)) {
            edit->setPlainText(lines.join(QLatin1Char('\n')));
            return true;
        }
    }
    return false;
}

QString entryKey(const QString& entry)
{
    const int eq = entry.indexOf(QLatin1Char('='));
    return eq < 0 ? entry : entry.left(eq);
}

bool hasKey(const QStringList& entries, const QString& key, Qt::CaseSensitivity cs)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QString& e) { return entryKey(e).compare(key, cs) == 0; });
}

void insertSorted(QStringList& entries, const QString& line)
{
    const auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    entries.insert(std::upper_bound(entries.begin(), entries.end(), line, less), line);
}

const QString kEmptyColumns = QStringLiteral("||||||||");

int harvestComponent(QObject* o, const QString& prefix, QStringList& entries)
{
    int added = 0;
    const QString base = prefix + o->objectName() + QLatin1Char('.');
    QString listProperty;
    QStringList lines;
    if (readListProperty(o, &listProperty, &lines) && !lines.isEmpty()) {
        const QString key = base + listProperty;
        if (!hasKey(entries, key, Qt::CaseSensitive)) {
            insertSorted(entries, key + QLatin1Char('=') + joinTranslationLines(lines) + kEmptyColumns);
            ++added;
        }
    }
    int tab = -1;
    if (QTabWidget* tabs = tabsOfPage(o, &tab)) {
        const QString title = tabs->tabText(tab);
        const QString key = base + QLatin1String(kTabCaptionProperty);
        if (isCaption(title) && !changedSinceBuilt(o, kTabCaptionProperty, title)
            && !hasKey(entries, key, Qt::CaseInsensitive)) {
            insertSorted(entries, key + QLatin1Char('=') + title + kEmptyColumns);
            ++added;
        }
    }
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (p.metaType().id() != QMetaType::QString || !p.isWritable() || !isTextProperty(o, p.name())
            || isDataValue(o, p.name()))
            continue;
        const QString value = p.read(o).toString();
        if (!isCaption(value) || changedSinceBuilt(o, p.name(), value))
            continue;
        const QString key = base + QLatin1String(p.name());
        // An existing key, a separator caption or an indented text ends the
        // harvest of this component: its later texts were seen before too.
        if (hasKey(entries, key, Qt::CaseInsensitive) || value.startsWith(QLatin1Char('-'))
            || value.startsWith(QLatin1String("   ")))
            break;
        insertSorted(entries, key + QLatin1Char('=') + value + kEmptyColumns);
        ++added;
    }
    return added;
}

} // namespace

void markDataField(QObject* widget)
{
    if (widget)
        widget->setProperty(kDataField, true);
}

void applyFormStrings(QWidget* form, const QStringList& entries, int language)
{
    if (!form)
        return;
    const QString formName = form->objectName();
    if (formName.isEmpty())
        return;
    const QString formBase = formName.size() > 2 ? formName.left(formName.size() - 2) : QString();
    for (const QString& entry : entries) {
        int dot = entry.indexOf(QLatin1Char('.'));
        if (dot <= 0)
            continue;
        const QString formPart = entry.left(dot);
        if (formPart != formName && formPart != formBase)
            continue;
        QString rest = entry.mid(dot + 1);
        QString component;
        dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            component = formPart;
        } else {
            component = rest.left(dot);
            rest = rest.mid(dot + 1);
        }
        const int eq = rest.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString property = rest.left(eq);
        const QString text = textForLanguage(rest.mid(eq + 1), language);

        QObject* target = component == formPart ? form : findComponent(form, component);
        if (!target)
            continue;
        if (property == QLatin1String("Columns")) {
            if (target->isWidgetType())
                applyColumnTitles(static_cast<QWidget*>(target), rest.mid(eq + 1), language);
            continue;
        }
        if (property == QLatin1String(kItemsProperty) || property == QLatin1String(kLinesProperty)) {
            if (!text.isEmpty())
                writeListProperty(target, property, splitTranslationLines(text));
            continue;
        }
        const QByteArray name = property.toLatin1();
        int tab = -1;
        if (property == QLatin1String(kTabCaptionProperty)) {
            QTabWidget* tabs = tabsOfPage(target, &tab);
            if (!tabs)
                continue;
            const QString now = tabs->tabText(tab);
            if (!isCaption(text) || !isCaption(now) || changedSinceBuilt(target, kTabCaptionProperty, now))
                continue;
            tabs->setTabText(tab, text);
            if (target->property(shownCaptionKey(kTabCaptionProperty).constData()).isValid())
                target->setProperty(shownCaptionKey(kTabCaptionProperty).constData(), text);
            continue;
        }
        const int index = target->metaObject()->indexOfProperty(name.constData());
        if (index < 0 || !isTextProperty(target, name.constData()) || isDataValue(target, name.constData()))
            continue;
        const QMetaProperty p = target->metaObject()->property(index);
        if (p.metaType().id() != QMetaType::QString || !p.isWritable())
            continue;
        // Only a caption is replaced, and only by a caption: a component
        // that shows nothing, a value, or a text the screen put there since
        // it was built shows data, whatever an older harvest stored for it.
        const QString now = p.read(target).toString();
        if (!isCaption(text) || !isCaption(now) || changedSinceBuilt(target, name.constData(), now))
            continue;
        p.write(target, text);
        if (target->property(shownCaptionKey(name.constData()).constData()).isValid())
            target->setProperty(shownCaptionKey(name.constData()).constData(), text);
    }
}

int harvestFormStrings(QWidget* form, QStringList& entries)
{
    if (!form || form->objectName().isEmpty())
        return 0;
    int added = harvestComponent(form, QString(), entries);
    const QString prefix = form->objectName() + QLatin1Char('.');
    for (QObject* o : formComponents(form))
        added += harvestComponent(o, prefix, entries);
    return added;
}

void rememberCaptions(QWidget* form)
{
    if (!form)
        return;
    QList<QObject*> components = formComponents(form);
    components.prepend(form);
    for (QObject* o : components) {
        int tab = -1;
        if (QTabWidget* tabs = tabsOfPage(o, &tab))
            o->setProperty(shownCaptionKey(kTabCaptionProperty).constData(), tabs->tabText(tab));
        const QMetaObject* mo = o->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.metaType().id() != QMetaType::QString || !isTextProperty(o, p.name()))
                continue;
            o->setProperty(shownCaptionKey(p.name()).constData(), p.read(o).toString());
        }
    }
}

bool languageHasTexts(const QStringList& entries, int idioma)
{
    if (idioma == 0)
        return true;
    if (idioma < 0)
        return false;
    const bool english = idioma == 5 || idioma == 6;
    return std::any_of(entries.begin(), entries.end(), [&](const QString& line) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return false;
        const QString texts = line.mid(eq + 1);
        return !languageColumn(texts, idioma).isEmpty() || (english && !languageColumn(texts, 3).isEmpty());
    });
}

bool refuseLanguageWithoutTexts(int idioma, const QString& name)
{
    const TLenguaje* list = Lenguaje();
    if (languageHasTexts(list ? list->FicLenguaje() : QStringList(), idioma))
        return false;
    MensajeAviso(Lng(QStringLiteral("ERR_IDIOMA_SIN_TEXTOS"),
                     QStringLiteral("EL FICHERO DE IDIOMAS (Qorv.lng) NO TIENE TEXTOS EN %1: EL IDIOMA NO SE HA "
                                    "CAMBIADO. LOS TEXTOS DE UN IDIOMA SE AÑADEN CON EL EDITOR DE TRADUCCIONES (F2 "
                                    "EN LA VENTANA PRINCIPAL)"))
                     .arg(name.toUpper()));
    return true;
}

void LoadFormStrings(QWidget* form)
{
    if (TLenguaje* lng = Lenguaje())
        applyFormStrings(form, lng->FicLenguaje(), lng->Idioma());
}

void SaveFormStrings(QWidget* form)
{
    TLenguaje* lng = Lenguaje();
    if (!lng)
        return;
    QStringList entries = lng->FicLenguaje();
    if (harvestFormStrings(form, entries) > 0) {
        lng->setEntries(entries);
        lng->saveEntries();
    }
}

} // namespace qorv

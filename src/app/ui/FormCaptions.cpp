/*
 * Names the captions of form rows and keeps the column titles of a form's grids translated. A
 * named grid gets a follower object as its child, which reads the grid's entry in the language
 * file and listens to the grid's model. When titles or columns change, one queued refresh harvests
 * the titles if that is wanted, then hands the model the translations, both as a property that
 * shownColumnTitle reads and through setHeaderData.
 */
#include "app/ui/FormCaptions.h"

#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "settings/Settings.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTableView>

#include <algorithm>

namespace qorv {

// `field` must have its object name by now, since the label's name is made from it.
QLabel* rowCaption(QWidget* parent, const QWidget* field, const QString& caption)
{
    const QByteArray name = "L_" + field->objectName().toLatin1();
    return namedWidget<QLabel>(parent, name.constData(), caption);
}

namespace {

// The follower class has no Q_OBJECT, so findChild cannot ask for its type: followerOf looks for
// this name and then casts.
constexpr const char* kColumnFollowerName = "qorvColumnTitleFollower";
// The translations a follower hands the grid's model (QVariantHash).
constexpr const char* kShownTitles = "qorvShownColumnTitles";

bool hasWord(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// Follows one grid's titles: translates them and, in translation mode,
// harvests them.
class ColumnTitleFollower : public QObject {
public:
    ColumnTitleFollower(QTableView* grid, const QString& form)
        : QObject(grid)
        , m_grid(grid)
    {
        setObjectName(QLatin1String(kColumnFollowerName));
        const QString path = QLatin1Char('.') + grid->objectName() + QStringLiteral(".Columns");
        m_key = form + path;
        // A second instance of a form ("Name_1") reads the first one's texts.
        if (form.size() > 2)
            m_baseKey = form.left(form.size() - 2) + path;
        grid->installEventFilter(this);
        // The translations are read before a model is attached: refresh does nothing yet, and
        // follow makes the first pass with them in place.
        if (TLenguaje* lng = Lenguaje()) {
            QString texts = lng->Str(m_key);
            if (texts.isEmpty() && !m_baseKey.isEmpty())
                texts = lng->Str(m_baseKey);
            setTexts(texts, lng->Idioma());
        }
        follow();
    }

    // Pairs Spanish and shown titles by position: "Código#Nombre#" with "Code#Name#" maps Código
    // to Code and Nombre to Name. Lines past the shorter list, lines without a letter and equal
    // texts are left out.
    void setTexts(const QString& texts, int language)
    {
        m_shown.clear();
        const QStringList spanish = splitTranslationLines(languageColumn(texts, 0));
        const QStringList shown = splitTranslationLines(textForLanguage(texts, language));
        for (int i = 0; i < spanish.size() && i < shown.size(); ++i)
            if (hasWord(spanish.at(i)) && hasWord(shown.at(i)) && spanish.at(i) != shown.at(i))
                m_shown.insert(spanish.at(i), shown.at(i));
        refresh();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A grid given its model after its form was built.
        if (watched == m_grid && event->type() == QEvent::Show && m_grid->model() != m_model)
            follow();
        return false;
    }

private:
    void follow()
    {
        // The old model may serve another view, so it loses this grid's translations. If it was
        // destroyed, the QPointer is already null.
        if (m_model) {
            disconnect(m_model, nullptr, this, nullptr);
            m_model->setProperty(kShownTitles, QVariant());
        }
        m_model = m_grid->model();
        if (!m_model)
            return;
        // Titles are often set one column at a time: they are read once the
        // grid has them all.
        connect(m_model, &QAbstractItemModel::headerDataChanged, this, &ColumnTitleFollower::schedule);
        connect(m_model, &QAbstractItemModel::modelReset, this, &ColumnTitleFollower::schedule);
        connect(m_model, &QAbstractItemModel::columnsInserted, this, &ColumnTitleFollower::schedule);
        connect(m_model, &QAbstractItemModel::layoutChanged, this, &ColumnTitleFollower::schedule);
        refresh();
    }

    void schedule()
    {
        // refresh changes headers itself and those signals come back here; without m_busy each
        // refresh would queue the next. m_scheduled folds a burst into one: ten columns titled one
        // by one give a single refresh, once the event loop runs again.
        if (m_busy || m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scheduled = false;
                refresh();
            },
            Qt::QueuedConnection);
    }

    // The titles the grid's model gives, in the form's own language.
    QStringList designTitles() const
    {
        // The model may already give translated titles, so the map is turned round: Name goes back
        // to Nombre, and a title it does not hold passes unchanged.
        QHash<QString, QString> back;
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            back.insert(it.value(), it.key());
        QStringList out;
        for (int c = 0; m_model && c < m_model->columnCount(); ++c) {
            const QString t = m_model->headerData(c, Qt::Horizontal).toString();
            out << back.value(t, t);
        }
        return out;
    }

    void refresh()
    {
        if (m_busy || !m_model)
            return;
        m_busy = true;
        harvest();
        QVariantHash shown;
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            shown.insert(it.key(), it.value());
        // An invalid QVariant removes the property, and shownColumnTitle then returns the titles
        // it is given.
        m_model->setProperty(kShownTitles, shown.isEmpty() ? QVariant() : QVariant(shown));
        // A model whose titles can be set gets the translated ones; the
        // others show them through shownColumnTitle.
        for (int c = 0; c < m_model->columnCount(); ++c) {
            const QString t = m_model->headerData(c, Qt::Horizontal).toString();
            const auto it = m_shown.constFind(t);
            if (it != m_shown.cend())
                m_model->setHeaderData(c, Qt::Horizontal, it.value());
        }
        // A model that translates in headerData has set no title, so this signal makes its views
        // redraw. With no columns the last index would be -1.
        if (m_model->columnCount() > 0)
            Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, m_model->columnCount() - 1);
        m_busy = false;
    }

    // An entry under either key is kept as it is, even if the columns have changed since. Titles
    // without a single letter are not stored, and a later refresh tries again.
    void harvest()
    {
        TLenguaje* lng = Lenguaje();
        if (!lng || !EsModoTodo() || !FormStringsCapture() || lng->hasExactKey(m_key)
            || (!m_baseKey.isEmpty() && lng->hasExactKey(m_baseKey)))
            return;
        const QStringList titles = designTitles();
        if (std::none_of(titles.begin(), titles.end(), hasWord))
            return;
        lng->addEntry(m_key + QLatin1Char('=') + joinTranslationLines(titles) + QStringLiteral("||||||||"));
        lng->saveEntries();
    }

    QTableView* m_grid;
    // The model can go before the grid does, hence the QPointer; the grid owns this object and
    // needs none.
    QPointer<QAbstractItemModel> m_model;
    QString m_key, m_baseKey;
    QHash<QString, QString> m_shown;
    bool m_busy = false;
    bool m_scheduled = false;
};

ColumnTitleFollower* followerOf(const QWidget* grid)
{
    return grid ? dynamic_cast<ColumnTitleFollower*>(
               grid->findChild<QObject*>(QLatin1String(kColumnFollowerName), Qt::FindDirectChildrenOnly))
                : nullptr;
}

} // namespace

// May be called again for the same form: a grid that has a follower is passed over. The form needs
// its name first, as each key starts with it.
void followColumnTitles(QWidget* form)
{
    if (!form || form->objectName().isEmpty())
        return;
    for (QTableView* grid : form->findChildren<QTableView*>()) {
        const QString name = grid->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || grid->property(kDataField).toBool()
            || followerOf(grid))
            continue;
        new ColumnTitleFollower(grid, form->objectName());
    }
}

QString shownColumnTitle(const QAbstractItemModel* model, const QString& title)
{
    if (!model)
        return title;
    const QVariant shown = model->property(kShownTitles);
    return shown.isValid() ? shown.toHash().value(title, title).toString() : title;
}

// `texts` is the whole entry, not one language's column: setTexts needs the Spanish titles to know
// which ones to replace.
bool applyColumnTitles(QWidget* grid, const QString& texts, int language)
{
    ColumnTitleFollower* follower = followerOf(grid);
    if (!follower)
        return false;
    follower->setTexts(texts, language);
    return true;
}

} // namespace qorv

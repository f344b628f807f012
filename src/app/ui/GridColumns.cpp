#include "app/ui/GridColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace qorv {

namespace {

// The width a cell's text needs inside its column: the text, the item's
// margins and, when it has one, its picture.
int cellTextNeeds(const QTableView* grid, const QModelIndex& index, const QString& text)
{
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    int needs = grid->fontMetrics().horizontalAdvance(text) + 2 * margin;
    if (!index.data(Qt::DecorationRole).isNull())
        needs += grid->iconSize().isValid()
            ? grid->iconSize().width() + margin
            : grid->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, grid) + margin;
    return needs;
}

// The least widths some columns keep besides their titles, by column.
constexpr char kFloorsProperty[] = "qorvColumnFloors";
// Whether the grid's texts wrap over taller rows.
constexpr char kWrapProperty[] = "qorvWrapTexts";

// Shows the whole text of a cut cell or title as the hover hint.
class CutTextHint : public QObject {
public:
    explicit CutTextHint(QTableView* grid)
        : QObject(grid)
        , m_grid(grid)
    {
        setObjectName(QStringLiteral("qorvCutTextHint"));
        grid->viewport()->installEventFilter(this);
        grid->horizontalHeader()->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !m_grid || !m_grid->model())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        QHeaderView* header = m_grid->horizontalHeader();
        if (watched == header->viewport()) {
            const int section = header->logicalIndexAt(help->pos());
            if (section < 0)
                return false;
            QAbstractItemModel* model = m_grid->model();
            if (!model->headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty())
                return false;
            if (header->sectionSize(section) >= header->sectionSizeHint(section))
                return false;
            QToolTip::showText(help->globalPos(), model->headerData(section, Qt::Horizontal).toString(),
                               header->viewport());
            return true;
        }
        if (watched != m_grid->viewport())
            return false;
        const QModelIndex index = m_grid->indexAt(help->pos());
        if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return false;
        const QRect cell = m_grid->visualRect(index);
        if (cellTextNeeds(m_grid, index, text) <= cell.width())
            return false;
        QToolTip::showText(help->globalPos(), text, m_grid->viewport(), cell);
        return true;
    }

private:
    QPointer<QTableView> m_grid;
};

// Draws and measures its column's texts on one line in a grid that wraps.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
};

class ColumnFitter : public QObject {
public:
    ColumnFitter(QTableView* grid, int nameColumn)
        : QObject(grid)
        , m_grid(grid)
        , m_header(grid->horizontalHeader())
        , m_name(nameColumn)
        , m_ownMinimum(grid->minimumWidth())
    {
        setObjectName(QStringLiteral("qorvColumnFitter"));
        QHeaderView* header = grid->horizontalHeader();
        header->setStretchLastSection(false);
        // Section by section: the header's own mode for all of them would
        // give the hidden ones their room back.
        for (int c = 0; c < header->count(); ++c)
            if (header->sectionResizeMode(c) != QHeaderView::Interactive)
                header->setSectionResizeMode(c, QHeaderView::Interactive);
        grid->viewport()->installEventFilter(this);
        // A column hidden or shown again frees or takes room.
        connect(header, &QHeaderView::sectionResized, this, [this](int, int oldSize, int newSize) {
            if (!m_fitting && (oldSize == 0 || newSize == 0))
                fitLater();
        });
        watchModel();
    }

    void keepNameWhole(bool whole) { m_nameWhole = whole; }

    void setNameColumn(int column, bool whole)
    {
        m_name = column;
        m_nameWhole = whole;
        watchModel();
        fitLater();
    }

    void fitLater()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pending = false;
                fit();
            },
            Qt::QueuedConnection);
    }

    void fit()
    {
        if (!m_grid || !m_grid->model() || m_fitting)
            return;
        QHeaderView* header = m_grid->horizontalHeader();
        const int room = m_grid->viewport()->width();
        std::vector<int> shown;
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c))
                shown.push_back(c);
        if (shown.empty())
            return;
        std::vector<int> title(header->count(), 0), wants(header->count(), 0);
        int name = m_name;
        int widest = -1;
        const QVariantMap floors = m_grid->property(kFloorsProperty).toMap();
        for (int c : shown) {
            title[c] = std::max(header->sectionSizeHint(c), floors.value(QString::number(c)).toInt());
            wants[c] = std::max(title[c], static_cast<const QAbstractItemView*>(m_grid.data())->sizeHintForColumn(c));
            if (widest < 0 || wants[c] > wants[widest])
                widest = c;
        }
        if (name < 0 || name >= header->count() || header->isSectionHidden(name))
            name = widest;
        // A short column (an id, a date, a count, a state: no wider than a
        // day and its time) always shows what it holds; only longer texts
        // give way.
        const int margin = m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1;
        // The grid line and a pixel of rounding count as the cell's measure
        // (sizeHintForColumn) counts them.
        const int shortWidth = m_grid->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 2 * margin
            + (m_grid->showGrid() ? 1 : 0) + 1;
        std::vector<int> floorOf(header->count(), 0);
        for (int c : shown)
            floorOf[c] = wants[c] <= shortWidth ? wants[c] : title[c];
        // A text that wraps breaks at its blanks: its column is never
        // narrower than its longest word, which would otherwise be drawn
        // cut short ("GUTIE...") however tall its row.
        if (m_grid->property(kWrapProperty).toBool())
            for (int c : shown)
                if (!dynamic_cast<OneLineDelegate*>(m_grid->itemDelegateForColumn(c)))
                    floorOf[c] = std::max(floorOf[c], longestWord(c) + 2 * margin + (m_grid->showGrid() ? 2 : 1));
        const auto othersAt = [&](int cap) {
            int sum = 0;
            for (int c : shown)
                if (c != name)
                    sum += std::max(floorOf[c], std::min(wants[c], cap));
            return sum;
        };
        // When not everything fits, the name keeps what it shows up to half
        // the grid, and the widest other columns give up what they hold
        // beyond a common width, never beyond their own title nor a short
        // column's contents; where even that leaves the name less than half,
        // the name gives way first.
        const int half = m_nameWhole ? wants[name] : std::max(title[name], room / 2);
        const int nameKeeps = std::max(title[name], std::min({wants[name], half, room - othersAt(0)}));
        int cap = 0;
        for (int c : shown)
            cap = std::max(cap, wants[c]);
        if (othersAt(cap) + nameKeeps > room) {
            int low = 0, high = cap;
            while (low < high) {
                const int mid = (low + high + 1) / 2;
                if (othersAt(mid) + nameKeeps <= room)
                    low = mid;
                else
                    high = mid - 1;
            }
            cap = low;
        }
        m_fitting = true;
        int others = 0;
        for (int c : shown)
            if (c != name) {
                const int w = std::max(floorOf[c], std::min(wants[c], cap));
                others += w;
                if (header->sectionSize(c) != w)
                    header->resizeSection(c, w);
            }
        const int rest = std::max(title[name], room - others);
        if (header->sectionSize(name) != rest)
            header->resizeSection(name, rest);
        // The grid keeps room for every title and every short column's
        // contents (its vertical scroll bar counted, shown or not): a
        // splitter or a narrow window never squeezes one under a sideways
        // scroll.
        int least = 2 * m_grid->frameWidth() + m_grid->verticalScrollBar()->sizeHint().width()
            + (m_grid->verticalHeader()->isVisible() ? m_grid->verticalHeader()->width() : 0);
        for (int c : shown)
            least += floorOf[c];
        // A least width the grid was given since (a dialog sized to what
        // it shows) is its own too.
        if (m_setMinimum >= 0 && m_grid->minimumWidth() != m_setMinimum)
            m_ownMinimum = m_grid->minimumWidth();
        least = std::max(least, m_ownMinimum);
        if (m_grid->minimumWidth() != least)
            m_grid->setMinimumWidth(least);
        m_setMinimum = least;
        m_fittedTo = m_grid->viewport()->width();
        // Rows as tall as their texts wrapped to these widths.
        if (m_grid->property(kWrapProperty).toBool())
            m_grid->resizeRowsToContents();
        m_fitting = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A change of width asks for new widths; the sideways scroll bar
        // that widths may bring changes the height alone.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && m_grid
            && watched == m_grid->viewport() && !m_fitting && m_grid->viewport()->width() != m_fittedTo)
            fit();
        return false;
    }

private:
    // The width of the widest word of column `column`'s texts.
    int longestWord(int column) const
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        QAbstractItemModel* model = m_grid->model();
        int widest = 0;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, column);
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics fm(font.isValid() ? font.value<QFont>() : m_grid->font());
            for (const QString& word : index.data(Qt::DisplayRole).toString().split(blanks, Qt::SkipEmptyParts))
                widest = std::max(widest, fm.horizontalAdvance(word));
        }
        return widest;
    }

    // Rows shown, added, removed or changed change the columns' contents:
    // fitted again once the change is whole.
    void watchModel()
    {
        QAbstractItemModel* model = m_grid ? m_grid->model() : nullptr;
        if (model == m_model)
            return;
        for (const QMetaObject::Connection& c : m_connections)
            disconnect(c);
        m_connections.clear();
        m_model = model;
        if (!model)
            return;
        const auto later = [this] { fitLater(); };
        // After a reset the header keeps its hidden columns hidden but gives
        // them their room back, an empty band before the columns shown:
        // hidden again, they take none.
        // Only the header is touched here: a grid being destroyed resets
        // its own model while its other parts are already gone.
        const auto reset = [this] {
            QHeaderView* header = m_header.data();
            if (!header)
                return;
            m_fitting = true;
            for (int c = 0; c < header->count(); ++c)
                if (header->isSectionHidden(c)) {
                    header->showSection(c);
                    header->hideSection(c);
                }
            m_fitting = false;
            fitLater();
        };
        m_connections << connect(model, &QAbstractItemModel::modelReset, this, reset)
                      << connect(model, &QAbstractItemModel::layoutChanged, this, later)
                      << connect(model, &QAbstractItemModel::rowsInserted, this, later)
                      << connect(model, &QAbstractItemModel::rowsRemoved, this, later)
                      << connect(model, &QAbstractItemModel::columnsInserted, this, later)
                      << connect(model, &QAbstractItemModel::columnsRemoved, this, later)
                      << connect(model, &QAbstractItemModel::dataChanged, this, later)
                      << connect(model, &QAbstractItemModel::headerDataChanged, this, later);
    }

    QPointer<QTableView> m_grid;
    QPointer<QHeaderView> m_header;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    int m_name;
    bool m_nameWhole = false;
    int m_ownMinimum; // the minimum width the grid was given before
    int m_setMinimum = -1; // the minimum width the last fit gave it
    bool m_fitting = false;
    bool m_pending = false;
    int m_fittedTo = -1;
};

} // namespace

void showCutTextsOnHover(QTableView* grid)
{
    if (grid && !grid->findChild<QObject*>(QStringLiteral("qorvCutTextHint"), Qt::FindDirectChildrenOnly))
        new CutTextHint(grid);
}

void keepColumnOnOneLine(QTableView* grid, int column)
{
    if (grid)
        grid->setItemDelegateForColumn(column, new OneLineDelegate(grid));
}

void wrapGridTexts(QTableView* grid)
{
    if (!grid)
        return;
    grid->setWordWrap(true);
    grid->setProperty(kWrapProperty, true);
    if (auto* fitter = static_cast<ColumnFitter*>(
            grid->findChild<QObject*>(QStringLiteral("qorvColumnFitter"), Qt::FindDirectChildrenOnly)))
        fitter->fitLater();
}

int gridWidthShowingEveryText(const QTableView* grid)
{
    if (!grid || !grid->model())
        return 0;
    const QHeaderView* header = grid->horizontalHeader();
    const auto* view = static_cast<const QAbstractItemView*>(grid);
    int width = 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width()
        + (grid->verticalHeader()->isVisible() ? grid->verticalHeader()->width() : 0);
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            width += std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
    return width;
}

void keepColumnAtLeast(QTableView* grid, int column, int width)
{
    if (!grid)
        return;
    QVariantMap floors = grid->property(kFloorsProperty).toMap();
    floors.insert(QString::number(column), width);
    grid->setProperty(kFloorsProperty, floors);
    if (auto* fitter = static_cast<ColumnFitter*>(
            grid->findChild<QObject*>(QStringLiteral("qorvColumnFitter"), Qt::FindDirectChildrenOnly)))
        fitter->fit();
}

void keepRuleDaysWhole(QTableView* grid, int column)
{
    if (!grid || !grid->model() || column < 0 || column >= grid->model()->columnCount())
        return;
    const QFontMetrics fm = grid->fontMetrics();
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    int whole = 0, day = 0;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        const QString rule = grid->model()->index(r, column).data(Qt::DisplayRole).toString();
        whole = std::max(whole, fm.horizontalAdvance(rule));
        for (const QString& part : rule.split(QStringLiteral("; ")))
            day = std::max(day, fm.horizontalAdvance(part + u';'));
    }
    keepColumnAtLeast(grid, column, std::min(whole, day) + 2 * margin + (grid->showGrid() ? 2 : 1));
}

void fitGridColumns(QTableView* grid, int nameColumn, bool wholeName)
{
    if (!grid)
        return;
    showCutTextsOnHover(grid);
    auto* fitter = static_cast<ColumnFitter*>(
        grid->findChild<QObject*>(QStringLiteral("qorvColumnFitter"), Qt::FindDirectChildrenOnly));
    if (fitter) {
        fitter->setNameColumn(nameColumn, wholeName);
    } else {
        fitter = new ColumnFitter(grid, nameColumn);
        fitter->keepNameWhole(wholeName);
    }
    fitter->fit();
}

} // namespace qorv

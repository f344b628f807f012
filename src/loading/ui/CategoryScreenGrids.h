#pragma once
// How the category screens' grids show their tables: the columns shown and
// titled, the yes/no column ticked in place, and the title sorted by.
// Private to the category screens.
#include "app/ui/GridColumns.h"
#include "app/ui/QorvScreen.h"
#include "data/MemTable.h"

#include <QColor>
#include <QHeaderView>
#include <QIdentityProxyModel>

namespace qorv {

namespace {

// A grid on a table showing `fields` titled as given; the other fields hidden.
// The columns follow the program's one rule (GridColumns.h): each as wide as
// what it shows, the stretched column (else the widest) taking what is
// left, and a grid too narrow for its titles scrolls sideways rather than
// cut one.
inline void catShowColumns(QorvGrid* grid, QAbstractItemModel* model, const MemTable& table,
                           const QList<std::pair<QString, QString>>& visible, const QString& stretch = {})
{
    grid->setSourceModel(model);
    const int stretched = stretch.isEmpty() ? -1 : table.fieldIndex(stretch);
    QStringList titles;
    for (int c = 0; c < table.fieldCount(); ++c) {
        QString title;
        bool shown = false;
        for (const auto& [field, caption] : visible)
            if (field.compare(table.field(c).name, Qt::CaseInsensitive) == 0) {
                shown = true;
                title = caption;
            }
        titles << (shown ? title : table.field(c).name);
        grid->setColumnHidden(c, !shown);
    }
    grid->setColumnTitles(titles);
    fitGridColumns(grid, stretched);
}

// What the unit-dose screens' grids show beyond their tables: a yes/no
// column drawn as a check box (ticked when the row's value is true;
// ticking or unticking it writes the value), and, once a title click has
// sorted the grid, that title in maroon and the others in the title colour.
class CatGridModel : public QIdentityProxyModel {
public:
    CatGridModel(int tickColumn, QObject* parent)
        : QIdentityProxyModel(parent)
        , m_tick(tickColumn)
    {
    }
    void setSortedColumn(int column)
    {
        m_sorted = column;
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::ForegroundRole && m_sorted >= 0)
            return section == m_sorted ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() != m_tick)
            return QIdentityProxyModel::data(index, role);
        if (role == Qt::CheckStateRole)
            return QIdentityProxyModel::data(index, Qt::DisplayRole).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return {};
        return QIdentityProxyModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        return index.column() == m_tick ? f | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (index.column() != m_tick || role != Qt::CheckStateRole)
            return QIdentityProxyModel::setData(index, value, role);
        if (!sourceModel()->setData(mapToSource(index), value.toInt() == Qt::Checked, Qt::EditRole))
            return false;
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

private:
    int m_tick;
    int m_sorted = -1;
};

// The title a click sorted by: maroon, with the arrow of its direction.
inline void catShowSorted(QorvGrid* grid, CatGridModel* model, int section, bool descending)
{
    model->setSortedColumn(section);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    grid->horizontalHeader()->setSortIndicator(section, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

} // namespace

} // namespace qorv

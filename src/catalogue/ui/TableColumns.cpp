/*
 * Presents chosen fields of a MemTable to Qt views as a flat, read-only grid. The model copies no
 * rows: each call to data() finds the field by name and reads the table at that moment, so the
 * table pointer must stay valid. Views learn of outside changes only through refresh().
 */
#include "catalogue/ui/TableColumns.h"

namespace qorv {

TableColumnsModel::TableColumnsModel(MemTable* table, QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
    , m_columns(std::move(columns))
{
}

void TableColumnsModel::refresh()
{
    // The reset makes views drop their indexes and selection and ask for all counts and cells
    // again.
    beginResetModel();
    endResetModel();
}

int TableColumnsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a flat grid. An inactive table
    // counts as empty.
    return parent.isValid() || !m_table->isActive() ? 0 : m_table->rowCount();
}

int TableColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableColumnsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const QString& f = m_columns.at(index.column()).field;
    const int fi = m_table->fieldIndex(f);
    // A column whose field the table lacks shows blank cells instead of failing.
    if (fi < 0)
        return {};
    const FieldType type = m_table->field(fi).type;
    const QVariant v = m_table->value(index.row(), fi);
    if (type == FieldType::Boolean) {
        if (role == Qt::CheckStateRole)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        // No text for yes/no fields, otherwise the value would stand beside the check box.
        return {};
    }
    if (role == Qt::TextAlignmentRole && (type == FieldType::Float || type == FieldType::Integer))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (v.isNull())
        return QString();
    if (type == FieldType::Float) {
        // 12.50 becomes "12.5" and then "12,5"; 100.00 stops at "100", because the loop ends once
        // the point is gone.
        QString s = QString::number(v.toDouble(), 'f', 2);
        while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
            s.chop(1);
        return s.replace(u'.', u',');
    }
    if (type == FieldType::Date || type == FieldType::DateTime) {
        const QDateTime dt = v.toDateTime();
        // Falls back to a plain date when the value does not convert to a date and time.
        return (dt.isValid() ? dt.date() : v.toDate()).toString(QStringLiteral("dd/MM/yyyy"));
    }
    return v.toString();
}

QVariant TableColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columnCount())
        return m_columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace qorv

#pragma once
// Some fields of an in-memory table as grid columns, with their titles:
// numbers without trailing zeros, dates in the short form, yes/no fields
// as check boxes. The table must outlive the model; refresh() after the
// table changed outside it.
#include "data/MemTable.h"

#include <QAbstractTableModel>

namespace qorv {

class TableColumnsModel : public QAbstractTableModel {
public:
    struct Column {
        QString field;
        QString title;
    };
    TableColumnsModel(MemTable* table, QList<Column> columns, QObject* parent = nullptr);

    void refresh();
    const MemTable* table() const { return m_table; }
    QString field(int column) const { return m_columns.value(column).field; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    MemTable* m_table;
    QList<Column> m_columns;
};

} // namespace qorv

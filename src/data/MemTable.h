#pragma once
// A small in-memory table: ordered typed fields whose names are matched
// without regard to letter case, rows that can be appended, edited and
// deleted, lookups on one or several fields, a row filter, an index on
// fields ascending or descending, copies and sums. The data module's table
// builders give it a fixed layout; screens show it through MemTableModel.
#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <variant>
#include <vector>

namespace qorv {

enum class FieldType { WideText, Text, Integer, Float, Boolean, Date, DateTime, Memo };

struct FieldDef {
    QString name;
    FieldType type = FieldType::WideText;
    int size = 0; // characters of a text field; longer texts are cut to it
};

class MemTable {
public:
    MemTable() = default;
    explicit MemTable(QString name)
        : m_name(std::move(name))
    {
    }

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // --- Layout
    // Drops every field and row and closes the table.
    void clearFields();
    void addField(const QString& name, FieldType type, int size = 0);
    // Opens the table, empty, with the fields added so far.
    void createDataSet();
    // Drops every field and row and opens the table, empty, with the
    // fields of `layout` (its name stays).
    void takeLayout(const MemTable& layout);
    bool isActive() const { return m_active; }

    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef& field(int index) const { return m_fields.at(index); }
    const std::vector<FieldDef>& fields() const { return m_fields; }
    // -1 when there is no such field; letter case does not matter.
    int fieldIndex(const QString& name) const;
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    QStringList fieldNames() const;

    // --- Rows (positions count the rows the filter lets through, in index order)
    int rowCount() const;
    bool isEmpty() const { return rowCount() == 0; }
    // Appends a row with the given values (other fields Null); returns its position.
    int append(const QVariantMap& values = {});
    // The same with every field's value in field order (fieldCount() of
    // them): for long lists built row by row, no map and no name lookup.
    int appendValues(std::vector<QVariant> values);
    // Like append, the fields named by position: `values[i]` for the field
    // at `fieldIndexes[i]`, the other fields Null as append leaves them.
    int appendAt(const std::vector<int>& fieldIndexes, const std::vector<QVariant>& values);
    // One row appended value by value in field order, each value given as
    // its field holds it: for a long list read from a query, no variant
    // made for each value. The row is there once every field has its value
    // (finish); a row left unfinished (a failure half way) is taken back.
    class RowAppend {
    public:
        explicit RowAppend(MemTable& table)
            : m_table(table)
        {
        }
        ~RowAppend();
        RowAppend(const RowAppend&) = delete;
        RowAppend& operator=(const RowAppend&) = delete;
        // A text field's value, cut to the field's size (a null text is kept
        // as it is, as append keeps it, not made Null).
        void text(QString value);
        void integer(int value);
        void real(double value);
        void date(QDate value); // an invalid date is Null
        // Any value, converted as append converts it.
        void value(const QVariant& value);
        // The row's position, as append gives it; throws unless every field
        // has its value. The next value starts another row.
        int finish();

    private:
        MemTable& m_table;
        int m_next = 0; // the field the next value is for
    };

    void setValue(int row, const QString& field, const QVariant& value);
    void setValue(int row, int fieldIndex, const QVariant& value);
    void setValues(int row, const QVariantMap& values);
    // Every field of a row at once, the values in field order (fieldCount()
    // of them, Null where a field has none), as appendValues takes them.
    void setRowValues(int row, std::vector<QVariant> values);
    // `value` as the field at `fieldIndex` would hold it (a text cut to its
    // size, a number as the field's type, Null as Null); throws as storing
    // it would.
    QVariant convert(int fieldIndex, const QVariant& value) const;
    QVariant value(int row, const QString& field) const;
    QVariant value(int row, int fieldIndex) const;
    QVariantMap row(int row) const;
    void remove(int row);
    // Deletes every row (the layout stays).
    void emptyDataSet();

    // --- Lookups
    struct LocateOptions {
        bool caseInsensitive = false;
        bool partialKey = false; // texts: the stored value starts with the key
    };
    // First position whose fields equal `values` (a date compares with a date-time
    // of the same moment, numbers by value); -1 when none.
    int locate(const QStringList& fields, const QVariantList& values) const;
    int locate(const QStringList& fields, const QVariantList& values, LocateOptions options) const;
    // "a;b;c" field list as the Windows program wrote it.
    int locate(const QString& fieldList, const QVariantList& values) const;
    // The fields by position (fieldIndex): for a lookup made again and again.
    int locateAt(const std::vector<int>& fields, const QVariantList& values) const
    {
        return locateAt(fields, values, LocateOptions());
    }
    int locateAt(const std::vector<int>& fields, const QVariantList& values, LocateOptions options) const;

    // --- Filter and index
    using RowPredicate = std::function<bool(const MemTable& table, const QVariantMap& row)>;
    void setFilter(RowPredicate predicate);
    void clearFilter();
    bool filtered() const { return bool(m_filter); }
    // Orders the rows by `fields`; `descending` names the fields sorted
    // downwards (the rest ascend). Equal keys keep their append order.
    void setIndex(const QStringList& fields, const QStringList& descending = {});
    void clearIndex();

    // --- Whole table
    // A table with the same fields and a copy of the rows the filter lets
    // through, in index order; neither filter nor index is copied.
    MemTable clone() const;
    // Sum of a numeric field over the visible rows (Null counts as 0).
    double sum(const QString& field) const;

    // Every change bumps this; the model adaptor uses it to refresh.
    quint64 revision() const { return m_revision; }

private:
    int checkedField(const QString& name) const;
    int rawRow(int position) const;
    void invalidate();
    void valuesChanged();
    void rebuildView() const;
    int appendConverted(std::vector<QVariant> row);
    // True when convert() would give `value` back unchanged.
    bool storedAsIs(int fieldIndex, const QVariant& value) const;

    // One field's values in append order, held as the field's own type (a
    // text as its string, a number as itself) with a bit for Null: a long
    // list holds no variant per cell.
    class Column {
    public:
        explicit Column(FieldType type);
        int size() const { return int(m_null.size()); }
        QVariant get(int row) const;
        // `value` is already converted to the field's type, or Null.
        void set(int row, const QVariant& value);
        void append(const QVariant& value);
        void appendFrom(const Column& other, int row);
        // A value of the column's own type (throws when it is another).
        template <typename T>
        void appendOwn(T&& value);
        void removeLast();
        void erase(int row);
        void resize(int rows); // new rows Null
        void clear();
        // As compareValues on two values of this field.
        int compare(int a, int b) const;

    private:
        using Values = std::variant<std::vector<QString>, std::vector<int>, std::vector<double>, std::vector<bool>,
                                    std::vector<QDate>, std::vector<QDateTime>>;
        FieldType m_type;
        std::vector<bool> m_null;
        Values m_values;
    };

    // The view and revision after a row was added to the columns.
    int rowAdded();
    // The column a RowAppend's next value is for (throws when there is none).
    Column& appendColumn(int field);

    QString m_name;
    std::vector<FieldDef> m_fields;
    QHash<QString, int> m_fieldByName; // lower-cased name -> index
    QHash<QString, int> m_fieldByExactName; // name as added -> index
    std::vector<Column> m_columns; // one per field
    int m_stored = 0; // rows held, in append order (a table may hold rows of no field)
    RowPredicate m_filter;
    QStringList m_indexFields;
    QStringList m_indexDescending;
    mutable std::vector<int> m_view; // positions -> raw rows
    mutable bool m_viewValid = false;
    bool m_active = false;
    quint64 m_revision = 0;
};

// Compares two stored values the way lookups and indexes do: Nulls first,
// numbers by value, dates by moment, texts by code points.
int compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive = false);

// Shows a MemTable in a grid. The table must outlive the model; call
// refresh() after changing the table from outside the model.
class MemTableModel : public QAbstractTableModel {
public:
    explicit MemTableModel(MemTable* table, QObject* parent = nullptr);

    MemTable* table() const { return m_table; }
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    MemTable* m_table;
};

} // namespace qorv

#pragma once
// A row of a query's result read by column name, for lists of many wide
// rows: the names belong to the result and all its rows share them (one
// index built per query); each row holds only its values, by position.
// It reads as the name -> value maps of the other routines do: value()
// by the name as written, rowValue() in any letter case, toMap() for a
// caller that keeps maps.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace qorv {

class RowNames {
public:
    explicit RowNames(QStringList names);
    const QStringList& names() const { return m_names; }
    int count() const { return int(m_names.size()); }
    // The position of the name as written; -1 when none.
    int indexOf(const QString& name) const;
    // The position of the name in any letter case: the name as written
    // first, else the first that matches in the order of a map's keys (the
    // one rowValue finds in a QVariantMap of the same row); -1 when none.
    int indexOfAnyCase(const QString& name) const;

private:
    QStringList m_names;
    QHash<QString, int> m_index;
};

class NamedRow {
public:
    NamedRow() = default;
    // `values` holds one value for each name.
    NamedRow(std::shared_ptr<const RowNames> names, std::vector<QVariant> values);

    // The value of the column named exactly so; an invalid variant when
    // there is none (as QVariantMap::value gives).
    QVariant value(const QString& name) const;
    QVariant operator[](const QString& name) const { return value(name); }
    // The same with the name in any letter case (see rowValue below).
    QVariant valueInAnyCase(const QString& name) const;
    bool contains(const QString& name) const;
    qsizetype size() const { return qsizetype(m_values.size()); }
    const QVariant& at(int column) const { return m_values[size_t(column)]; }
    const QStringList& names() const;
    QVariantMap toMap() const;

private:
    std::shared_ptr<const RowNames> m_names;
    std::vector<QVariant> m_values;
};

// The column named in any letter case, Null (an invalid variant) when the
// row has none: rowValue of a QVariantMap read off the same row.
inline QVariant rowValue(const NamedRow& row, const QString& column)
{
    return row.valueInAnyCase(column);
}

// The rows as maps, for a caller that adds its own columns to them.
std::vector<QVariantMap> toMaps(const std::vector<NamedRow>& rows);

} // namespace qorv

/*
 * Turns a column name into a position through the shared RowNames and reads the row's own vector
 * at that position. A name not found, or a default-built row without names, gives an invalid
 * variant.
 */
#include "data/NamedRow.h"

namespace qorv {

RowNames::RowNames(QStringList names)
    : m_names(std::move(names))
{
    m_index.reserve(m_names.size());
    // A name that occurs twice keeps its last position, just as toMap() keeps the last value.
    for (int i = 0; i < m_names.size(); ++i)
        m_index.insert(m_names.at(i), i);
}

int RowNames::indexOf(const QString& name) const
{
    return m_index.value(name, -1);
}

int RowNames::indexOfAnyCase(const QString& name) const
{
    const int exact = indexOf(name);
    if (exact >= 0)
        return exact;
    int found = -1;
    for (int i = 0; i < m_names.size(); ++i) {
        const QString& n = m_names.at(i);
        // The smallest match wins, whatever the column order: with "Id" and "ID", asking for "id"
        // finds "ID".
        if (n.compare(name, Qt::CaseInsensitive) == 0 && (found < 0 || n < m_names.at(found)))
            found = i;
    }
    return found;
}

NamedRow::NamedRow(std::shared_ptr<const RowNames> names, std::vector<QVariant> values)
    : m_names(std::move(names))
    , m_values(std::move(values))
{
    // Lookups index m_values without a bounds check, and a release build drops this assert, so the
    // caller must pass equal counts.
    Q_ASSERT(m_names && m_names->count() == int(m_values.size()));
}

QVariant NamedRow::value(const QString& name) const
{
    const int i = m_names ? m_names->indexOf(name) : -1;
    return i >= 0 ? m_values[size_t(i)] : QVariant();
}

QVariant NamedRow::valueInAnyCase(const QString& name) const
{
    const int i = m_names ? m_names->indexOfAnyCase(name) : -1;
    return i >= 0 ? m_values[size_t(i)] : QVariant();
}

bool NamedRow::contains(const QString& name) const
{
    return m_names && m_names->indexOf(name) >= 0;
}

const QStringList& NamedRow::names() const
{
    // Lets a row without names still return a reference that stays valid.
    static const QStringList none;
    return m_names ? m_names->names() : none;
}

QVariantMap NamedRow::toMap() const
{
    QVariantMap m;
    const QStringList& n = names();
    for (int i = 0; i < n.size(); ++i)
        m.insert(n.at(i), m_values[size_t(i)]);
    return m;
}

std::vector<QVariantMap> toMaps(const std::vector<NamedRow>& rows)
{
    std::vector<QVariantMap> maps;
    maps.reserve(rows.size());
    for (const NamedRow& r : rows)
        maps.push_back(r.toMap());
    return maps;
}

} // namespace qorv

/*
 * Keeps a table in memory by columns, each a typed vector with a parallel list of null flags, and
 * shows it to Qt views through a model. Writers convert values to their field's type, add one cell
 * to every column and then register the row. Readers go through a view, a list of raw row numbers
 * that passes the filter and follows the index; it is rebuilt on the next read after a change has
 * made it stale. Public row numbers are therefore positions in the view, and rawRow turns them
 * into storage rows. All columns must keep the same length as the stored row count, which is why
 * rows are added and removed across all of them together.
 */
#include "data/MemTable.h"

#include "base/DateText.h"
#include "base/db/Database.h"

#include <algorithm>
#include <stdexcept>

namespace qorv {

namespace {
// Booleans count as numbers here, so true compares equal to 1.
bool isNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}
bool isTemporal(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}
} // namespace

// Gives -1, 0 or 1 for the typed comparisons and a negative, zero or positive number for texts, so
// callers should test only the sign. Nulls come before all values and equal each other. The order
// of the tests matters: dates are tried first, then numbers, then text as the last resort.
int compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate) {
        // Two dates need no time zone: sorting a long list by a date would
        // otherwise ask the zone database at every comparison.
        const QDate x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // With a date on one side only, the other side is read as a date and time too, so a date
    // equals a timestamp at its midnight.
    if (isTemporal(a) || isTemporal(b)) {
        const QDateTime x = dbToDateTime(a), y = dbToDateTime(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (isNumeric(a) && isNumeric(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // A number against a text is compared by value when the text reads as a number: "10" against 9
    // gives 1, where comparing the texts would put "10" first. Otherwise both are compared as
    // texts.
    if (isNumeric(a) || isNumeric(b)) {
        bool ok1 = false, ok2 = false;
        const double x = a.toString().toDouble(&ok1), y = b.toString().toDouble(&ok2);
        if (ok1 && ok2)
            return x < y ? -1 : (y < x ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// --- Column --------------------------------------------------------------------

namespace {
// Needs nothing but operator<, so it serves numbers, dates and timestamps alike.
template <typename T>
int ordered(const T& x, const T& y)
{
    return x < y ? -1 : (y < x ? 1 : 0);
}
} // namespace

// The vector chosen here fixes the column's type for good: the visits below take their value type
// from it, and appendOwn accepts no other.
MemTable::Column::Column(FieldType type)
    : m_type(type)
{
    switch (type) {
    case FieldType::WideText:
    case FieldType::Text:
    case FieldType::Memo:
        m_values = std::vector<QString>();
        break;
    case FieldType::Integer:
        m_values = std::vector<int>();
        break;
    case FieldType::Float:
        m_values = std::vector<double>();
        break;
    case FieldType::Boolean:
        m_values = std::vector<bool>();
        break;
    case FieldType::Date:
        m_values = std::vector<QDate>();
        break;
    case FieldType::DateTime:
        m_values = std::vector<QDateTime>();
        break;
    }
}

// A null cell comes back as an invalid QVariant, not as the default value its vector holds in that
// place.
QVariant MemTable::Column::get(int row) const
{
    if (m_null[row])
        return QVariant();
    // The cast to value_type matters for the boolean column: indexing a vector of bool gives a
    // proxy object, which must become a plain bool before it goes into a QVariant.
    return std::visit(
        [row](const auto& v) { return QVariant::fromValue(typename std::decay_t<decltype(v)>::value_type(v[row])); },
        m_values);
}

// Expects a value that already suits the field. Only an invalid QVariant is stored as null, which
// is what convert returns for a missing value.
void MemTable::Column::set(int row, const QVariant& value)
{
    const bool null = !value.isValid();
    m_null[row] = null;
    std::visit(
        [&](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            // The vector keeps a slot for a null too, reset to its default so that the old value
            // is not held on to.
            if (null)
                v[row] = T();
            else if (value.metaType() == QMetaType::fromType<T>())
                v[row] = *static_cast<const T*>(value.constData());
            else
                v[row] = value.value<T>();
        },
        m_values);
}

// Adds the cell and its null flag together; a null still takes a slot, so that row numbers mean
// the same in both lists.
void MemTable::Column::append(const QVariant& value)
{
    // Made in place: long lists append hundreds of thousands of values,
    // mostly of the column's own type.
    const bool null = !value.isValid();
    std::visit(
        [&](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            if (null)
                v.emplace_back();
            else if (value.metaType() == QMetaType::fromType<T>())
                v.push_back(*static_cast<const T*>(value.constData()));
            else
                v.push_back(value.value<T>());
        },
        m_values);
    m_null.push_back(null);
}

// Takes a value of exactly the column's type, without a QVariant. The type is checked before
// either list grows, so a refused value leaves the column as it was.
template <typename T>
void MemTable::Column::appendOwn(T&& value)
{
    auto* v = std::get_if<std::vector<std::decay_t<T>>>(&m_values);
    if (!v)
        throw std::invalid_argument("a value of another type than its field's");
    v->push_back(std::forward<T>(value));
    m_null.push_back(false);
}

// Undoes the latest append; the column must not be empty.
void MemTable::Column::removeLast()
{
    m_null.pop_back();
    std::visit([](auto& v) { v.pop_back(); }, m_values);
}

// Copies the cell with its null flag and without conversion. Both columns must be of the same
// type, or std::get throws.
void MemTable::Column::appendFrom(const Column& other, int row)
{
    m_null.push_back(other.m_null[row]);
    std::visit(
        [&](auto& v) {
            using V = std::decay_t<decltype(v)>;
            v.push_back(std::get<V>(other.m_values)[row]);
        },
        m_values);
}

// Later rows move down by one, so raw numbers kept elsewhere, such as those in the view, are stale
// afterwards.
void MemTable::Column::erase(int row)
{
    m_null.erase(m_null.begin() + row);
    std::visit([row](auto& v) { v.erase(v.begin() + row); }, m_values);
}

// Rows added by growing are null; the flags of the existing ones are kept.
void MemTable::Column::resize(int rows)
{
    m_null.resize(rows, true);
    std::visit([rows](auto& v) { v.resize(rows); }, m_values);
}

void MemTable::Column::clear()
{
    m_null.clear();
    std::visit([](auto& v) { v.clear(); }, m_values);
}

// Orders two raw rows of this column for the index, nulls first. Texts are compared with regard to
// case, so "B" comes before "a".
int MemTable::Column::compare(int a, int b) const
{
    if (m_null[a] || m_null[b])
        return m_null[a] == m_null[b] ? 0 : (m_null[a] ? -1 : 1);
    return std::visit(
        [&](const auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            // The type is settled at compile time, so each vector type gets its own comparison.
            if constexpr (std::is_same_v<T, QString>)
                return QString::compare(v[a], v[b], Qt::CaseSensitive);
            else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int>)
                return ordered(double(v[a]), double(v[b]));
            else
                return ordered<T>(v[a], v[b]);
        },
        m_values);
}

// --- Table ---------------------------------------------------------------------

void MemTable::clearFields()
{
    m_fields.clear();
    m_fieldByName.clear();
    m_fieldByExactName.clear();
    m_columns.clear();
    // With no columns left there can be no rows, and the filter and index go too because they
    // refer to fields that no longer exist.
    m_stored = 0;
    m_filter = nullptr;
    m_indexFields.clear();
    m_indexDescending.clear();
    m_active = false;
    invalidate();
}

// Names that differ only in case are duplicates: after "Lote", adding "LOTE" throws before
// anything is changed. fieldIndex relies on this for its exact lookup.
void MemTable::addField(const QString& name, FieldType type, int size)
{
    const QString key = name.toLower();
    if (m_fieldByName.contains(key))
        throw std::invalid_argument(QString(QStringLiteral("duplicate field ") + name).toStdString());
    m_fieldByName.insert(key, int(m_fields.size()));
    m_fieldByExactName.insert(name, int(m_fields.size()));
    m_fields.push_back(FieldDef{name, type, size});
    m_columns.emplace_back(type);
    // A field added to a table that has rows starts out null in each of them, which brings the new
    // column to the common length.
    m_columns.back().resize(m_stored);
    invalidate();
}

// Starts the table empty and marks it active. Fields, filter and index stay as they are.
void MemTable::createDataSet()
{
    for (Column& c : m_columns)
        c.clear();
    m_stored = 0;
    m_active = true;
    invalidate();
}

// Takes over the fields of another table but none of its rows, filter or index; whatever this
// table held is dropped. The name stays this table's own.
void MemTable::takeLayout(const MemTable& layout)
{
    clearFields();
    m_fields = layout.m_fields;
    m_fieldByName = layout.m_fieldByName;
    m_fieldByExactName = layout.m_fieldByExactName;
    m_columns.reserve(m_fields.size());
    for (const FieldDef& f : m_fields)
        m_columns.emplace_back(f.type);
    createDataSet();
}

int MemTable::fieldIndex(const QString& name) const
{
    // Names are mostly written as the field was added: found without
    // lower-casing them (no two fields differ only in letter case).
    const auto exact = m_fieldByExactName.constFind(name);
    if (exact != m_fieldByExactName.cend())
        return *exact;
    // An unknown name gives -1; checkedField is the variant that throws.
    return m_fieldByName.value(name.toLower(), -1);
}

QStringList MemTable::fieldNames() const
{
    QStringList out;
    for (const FieldDef& f : m_fields)
        out.append(f.name);
    return out;
}

int MemTable::checkedField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw std::out_of_range(QStringLiteral("%1: field '%2' not found").arg(m_name, name).toStdString());
    return i;
}

// Only marks the view as stale, so a run of changes costs one rebuild at the next read. The
// revision goes up with every change, whether or not the view has to be rebuilt.
void MemTable::invalidate()
{
    m_viewValid = false;
    ++m_revision;
}

void MemTable::valuesChanged()
{
    // Only a filter or an index can move a row whose values changed.
    if (m_filter || !m_indexFields.isEmpty())
        invalidate();
    else
        ++m_revision;
}

// Fills m_view with the raw rows in the order callers see them: filtered first, then sorted, so
// the sort handles only the rows that stay. It is const because the view is derived from the
// stored data and readers trigger it.
void MemTable::rebuildView() const
{
    m_view.clear();
    m_view.reserve(m_stored);
    for (int i = 0; i < m_stored; ++i) {
        // The filter gets the whole row as a map, built for each stored row. The view is not valid
        // yet at this point, so a filter that asks this same table for its row count or a row by
        // position would start the rebuild again without end.
        if (m_filter) {
            QVariantMap r;
            for (int f = 0; f < int(m_fields.size()); ++f)
                r.insert(m_fields[f].name, m_columns[f].get(i));
            if (!m_filter(*this, r))
                continue;
        }
        m_view.push_back(i);
    }
    if (!m_indexFields.isEmpty()) {
        std::vector<std::pair<int, bool>> keys;
        for (const QString& f : m_indexFields) {
            bool desc = false;
            // A field sorts downwards when the descending list names it, in whatever letter case.
            for (const QString& d : m_indexDescending)
                desc = desc || d.compare(f, Qt::CaseInsensitive) == 0;
            keys.emplace_back(checkedField(f), desc);
        }
        // The first field that differs decides. With A ascending and B descending, (1,5) and (1,7)
        // tie on A and B puts (1,7) first. Full ties return false, and the stable sort then leaves
        // them in stored order.
        const auto before = [&](int x, int y) {
            for (const auto& [field, desc] : keys) {
                const int c = m_columns[field].compare(x, y);
                if (c != 0)
                    return desc ? c > 0 : c < 0;
            }
            return false;
        };
        // A list built in its index's order is only checked.
        if (!std::is_sorted(m_view.begin(), m_view.end(), before))
            std::stable_sort(m_view.begin(), m_view.end(), before);
    }
    m_viewValid = true;
}

int MemTable::rowCount() const
{
    if (!m_viewValid)
        rebuildView();
    return int(m_view.size());
}

// Brings the view up to date before looking up the position, so the raw number is right at this
// moment; adding, changing or removing rows can make it wrong.
int MemTable::rawRow(int position) const
{
    if (!m_viewValid)
        rebuildView();
    if (position < 0 || position >= int(m_view.size()))
        throw std::out_of_range(QStringLiteral("%1: row %2 out of range").arg(m_name).arg(position).toStdString());
    return m_view[position];
}

namespace {
// A text field holds at most its size; a memo, or a field of no size, any.
QString cutToField(const FieldDef& f, QString s)
{
    if (f.size > 0 && s.size() > f.size)
        s.truncate(f.size);
    return s;
}
} // namespace

// Returns the value as the field stores it, or an invalid QVariant for null. Numbers that cannot
// be read throw, while dates that cannot be read become null.
QVariant MemTable::convert(int fieldIndex, const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    const FieldDef& f = m_fields[fieldIndex];
    switch (f.type) {
    case FieldType::WideText:
    case FieldType::Text:
        return cutToField(f, value.toString());
    case FieldType::Memo:
        return value.toString();
    case FieldType::Integer: {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? -1 : 0; // a yes stored into an integer reads -1, as it always did
        // Blank text means no number and is stored as null instead of being refused.
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        const int v = value.toInt(&ok);
        if (!ok) {
            // Text with decimals fails as an integer and is read as a double, then cut towards
            // zero: "2.7" is stored as 2.
            const double d = value.toDouble(&ok);
            if (!ok)
                throw std::invalid_argument(
                    QStringLiteral("'%1' is not a valid integer value").arg(value.toString()).toStdString());
            return int(d);
        }
        return v;
    }
    case FieldType::Float: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            throw std::invalid_argument(
                QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()).toStdString());
        return d;
    }
    case FieldType::Boolean: {
        if (value.typeId() == QMetaType::QString) {
            // Blank, "0" and "false" in any case are false; every other text is true.
            const QString s = value.toString().trimmed();
            return !(s.isEmpty() || s == QLatin1String("0")
                     || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
        }
        return value.toBool();
    }
    case FieldType::Date: {
        if (value.typeId() == QMetaType::QDate) // no round trip through the local time zone
            return value.toDate().isValid() ? value : QVariant();
        const QDate d = dbToDate(value);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::DateTime: {
        const QDateTime dt = dbToDateTime(value);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    }
    return value;
}

// Fields the map does not name stay null. An unknown name or a value that does not convert throws
// while the row is still a local list, so the table is unchanged.
int MemTable::append(const QVariantMap& values)
{
    std::vector<QVariant> r(m_fields.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int f = checkedField(it.key());
        r[f] = convert(f, it.value());
    }
    return appendConverted(std::move(r));
}

// True when convert would hand the value back unchanged, so callers can skip it. A text longer
// than its field answers false because it has to be cut, and so does an invalid date because it
// has to become null. A change to convert's rules must be matched here.
bool MemTable::storedAsIs(int fieldIndex, const QVariant& value) const
{
    const FieldDef& f = m_fields[fieldIndex];
    switch (f.type) {
    case FieldType::WideText:
    case FieldType::Text:
        return value.typeId() == QMetaType::QString
            && (f.size <= 0 || static_cast<const QString*>(value.constData())->size() <= f.size);
    case FieldType::Memo:
        return value.typeId() == QMetaType::QString;
    case FieldType::Integer:
        return value.typeId() == QMetaType::Int;
    case FieldType::Float:
        return value.typeId() == QMetaType::Double;
    case FieldType::Boolean:
        return value.typeId() == QMetaType::Bool;
    case FieldType::Date:
        return value.typeId() == QMetaType::QDate && value.toDate().isValid();
    case FieldType::DateTime:
        return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
    }
    return false;
}

// Takes one value per field in field order; the count is checked because values are matched to
// fields by position alone.
int MemTable::appendValues(std::vector<QVariant> values)
{
    if (values.size() != m_fields.size())
        throw std::invalid_argument(QStringLiteral("%1: %2 values for %3 fields")
                                        .arg(m_name)
                                        .arg(values.size())
                                        .arg(m_fields.size())
                                        .toStdString());
    // Long lists mostly come with every value already of its field's type.
    for (int f = 0; f < int(values.size()); ++f)
        if (!storedAsIs(f, values[f]))
            values[f] = convert(f, values[f]);
    return appendConverted(std::move(values));
}

// For callers that looked up their field numbers once and add many rows. values[i] goes to field
// fieldIndexes[i], fields left out are null, and if a field is listed twice the later value wins.
int MemTable::appendAt(const std::vector<int>& fieldIndexes, const std::vector<QVariant>& values)
{
    if (values.size() != fieldIndexes.size())
        throw std::invalid_argument(QStringLiteral("%1: %2 values for %3 fields")
                                        .arg(m_name)
                                        .arg(values.size())
                                        .arg(fieldIndexes.size())
                                        .toStdString());
    std::vector<QVariant> r(m_fields.size());
    for (size_t i = 0; i < fieldIndexes.size(); ++i) {
        const int f = fieldIndexes[i];
        if (f < 0 || f >= int(r.size()))
            throw std::out_of_range(QStringLiteral("%1: no field %2").arg(m_name).arg(f).toStdString());
        r[size_t(f)] = convert(f, values[i]);
    }
    return appendConverted(std::move(r));
}

// Expects one converted value per column. The cells go in first and rowAdded counts them
// afterwards.
int MemTable::appendConverted(std::vector<QVariant> r)
{
    for (size_t f = 0; f < m_columns.size(); ++f)
        m_columns[f].append(r[f]);
    return rowAdded();
}

// Counts a row whose cells are already in every column and returns its position in the view, or -1
// when the filter hides it.
int MemTable::rowAdded()
{
    const int raw = m_stored++;
    // The shortcut needs a valid view: adding to a stale one would keep its wrong rows. Without
    // filter or index the new row always comes last.
    if (!m_filter && m_indexFields.isEmpty() && m_viewValid) {
        // Plain tables grow without rebuilding their view.
        m_view.push_back(raw);
        ++m_revision;
        return int(m_view.size()) - 1;
    }
    invalidate();
    rebuildView();
    // With an index the new row can land anywhere, so its raw number is searched for: the sixth
    // stored row may well be at position 0.
    const auto it = std::find(m_view.begin(), m_view.end(), raw);
    return it == m_view.end() ? -1 : int(it - m_view.begin());
}

// Guards the cell-by-cell append against running past the last field.
MemTable::Column& MemTable::appendColumn(int field)
{
    if (field >= int(m_columns.size()))
        throw std::invalid_argument(
            QStringLiteral("%1: more values than its %2 fields").arg(m_name).arg(m_columns.size()).toStdString());
    return m_columns[size_t(field)];
}

// Takes back a row that was begun but not finished, so the columns are of equal length again.
// m_next is the number of cells written, and finish sets it to zero, after which nothing is
// removed here.
MemTable::RowAppend::~RowAppend()
{
    for (int f = 0; f < m_next; ++f)
        m_table.m_columns[size_t(f)].removeLast();
}

void MemTable::RowAppend::text(QString value)
{
    Column& c = m_table.appendColumn(m_next);
    const FieldDef& f = m_table.m_fields[size_t(m_next)];
    // A memo is never cut, even if its field was given a size.
    c.appendOwn(f.type == FieldType::Memo ? std::move(value) : cutToField(f, std::move(value)));
    // Counted only once the cell is stored: if the append throws, the destructor must not remove a
    // cell that was never added.
    ++m_next;
}

void MemTable::RowAppend::integer(int value)
{
    m_table.appendColumn(m_next).appendOwn(value);
    ++m_next;
}

void MemTable::RowAppend::real(double value)
{
    m_table.appendColumn(m_next).appendOwn(value);
    ++m_next;
}

void MemTable::RowAppend::date(QDate value)
{
    // An invalid date is written as a null cell through value(), which also counts the cell, hence
    // the return.
    if (!value.isValid()) {
        this->value(QVariant());
        return;
    }
    m_table.appendColumn(m_next).appendOwn(value);
    ++m_next;
}

// The general way in, for nulls and for values of another type; it converts where the typed
// methods would throw.
void MemTable::RowAppend::value(const QVariant& value)
{
    Column& c = m_table.appendColumn(m_next);
    c.append(m_table.storedAsIs(m_next, value) ? value : m_table.convert(m_next, value));
    ++m_next;
}

int MemTable::RowAppend::finish()
{
    // A short row is refused here and still counted in m_next, so the destructor removes its
    // cells.
    if (m_next != int(m_table.m_columns.size()))
        throw std::invalid_argument(QStringLiteral("%1: %2 values for %3 fields")
                                        .arg(m_table.m_name)
                                        .arg(m_next)
                                        .arg(m_table.m_columns.size())
                                        .toStdString());
    // From here on the cells belong to the table. Resetting first also lets the same object start
    // another row.
    m_next = 0;
    return m_table.rowAdded();
}

void MemTable::setValue(int row, const QString& field, const QVariant& value)
{
    setValue(row, checkedField(field), value);
}

// On a table with a filter or an index the change can move or hide the row, so the same position
// may mean another row afterwards. To change several fields of one row use setValues, which finds
// the raw row once.
void MemTable::setValue(int row, int fieldIndex, const QVariant& value)
{
    const int raw = rawRow(row);
    if (fieldIndex < 0 || fieldIndex >= int(m_fields.size()))
        throw std::out_of_range(QStringLiteral("%1: field %2 out of range").arg(m_name).arg(fieldIndex).toStdString());
    // A value of the field's own type is stored as it comes (a grid's
    // state cells are set at every machine report).
    m_columns[fieldIndex].set(raw, storedAsIs(fieldIndex, value) ? value : convert(fieldIndex, value));
    valuesChanged();
}

void MemTable::setValues(int row, const QVariantMap& values)
{
    const int raw = rawRow(row);
    // Every value converted before any is stored: a value that does not
    // convert leaves the row as it was.
    std::vector<std::pair<int, QVariant>> r;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int f = checkedField(it.key());
        r.emplace_back(f, convert(f, it.value()));
    }
    // The raw row stays the same throughout the loop, even when one of the values is a sort key,
    // because the view is only refreshed later.
    for (const auto& [f, v] : r)
        m_columns[f].set(raw, v);
    valuesChanged();
}

// Replaces the whole row, one value per field in field order; an invalid value makes its field
// null.
void MemTable::setRowValues(int row, std::vector<QVariant> values)
{
    const int raw = rawRow(row);
    if (values.size() != m_fields.size())
        throw std::invalid_argument(QStringLiteral("%1: %2 values for %3 fields")
                                        .arg(m_name)
                                        .arg(values.size())
                                        .arg(m_fields.size())
                                        .toStdString());
    // Every value converted before any is stored, as setValues does; a row
    // built again at each machine report comes of its fields' types.
    for (int f = 0; f < int(values.size()); ++f)
        if (!storedAsIs(f, values[f]))
            values[f] = convert(f, values[f]);
    for (int f = 0; f < int(values.size()); ++f)
        m_columns[f].set(raw, values[f]);
    valuesChanged();
}

QVariant MemTable::value(int row, const QString& field) const
{
    const int raw = rawRow(row);
    return m_columns[checkedField(field)].get(raw);
}

QVariant MemTable::value(int row, int fieldIndex) const
{
    const int raw = rawRow(row);
    if (fieldIndex < 0 || fieldIndex >= int(m_columns.size()))
        throw std::out_of_range(QStringLiteral("%1: field %2 out of range").arg(m_name).arg(fieldIndex).toStdString());
    return m_columns[fieldIndex].get(raw);
}

// The map is a copy keyed by the names as they were added; null fields are present with an invalid
// value.
QVariantMap MemTable::row(int row) const
{
    const int raw = rawRow(row);
    QVariantMap out;
    for (int f = 0; f < int(m_fields.size()); ++f)
        out.insert(m_fields[f].name, m_columns[f].get(raw));
    return out;
}

// Rows after the removed one move up by one position, so a loop that removes by position should
// run from the last row to the first.
void MemTable::remove(int row)
{
    const int raw = rawRow(row);
    for (Column& c : m_columns)
        c.erase(raw);
    --m_stored;
    invalidate();
}

// Removes all rows, hidden ones included. Unlike createDataSet it leaves the active mark as it
// was.
void MemTable::emptyDataSet()
{
    for (Column& c : m_columns)
        c.clear();
    m_stored = 0;
    invalidate();
}

int MemTable::locate(const QStringList& fields, const QVariantList& values) const
{
    return locate(fields, values, LocateOptions{});
}

int MemTable::locate(const QStringList& fields, const QVariantList& values, LocateOptions options) const
{
    if (fields.size() != values.size())
        throw std::invalid_argument("locate: as many values as fields are needed");
    std::vector<int> idx;
    // Trimmed so that a list written as "A; B" works after it is split at the semicolon.
    for (const QString& f : fields)
        idx.push_back(checkedField(f.trimmed()));
    return locateAt(idx, values, options);
}

// Goes through the view from the top and returns the first position where all fields match, or -1.
// Rows hidden by the filter are not found.
int MemTable::locateAt(const std::vector<int>& idx, const QVariantList& values, LocateOptions options) const
{
    if (qsizetype(idx.size()) != values.size())
        throw std::invalid_argument("locate: as many values as fields are needed");
    std::vector<QVariant> keys;
    for (size_t k = 0; k < idx.size(); ++k) {
        if (idx[k] < 0 || idx[k] >= int(m_fields.size()))
            throw std::out_of_range(QStringLiteral("%1: field %2 out of range").arg(m_name).arg(idx[k]).toStdString());
        // Keys go through the same conversion as stored values, so both sides compare alike: true
        // sought in an integer field becomes -1, and a text longer than its field is cut as the
        // stored one was. A key that does not convert throws.
        keys.push_back(convert(idx[k], values[qsizetype(k)]));
    }
    // Calling rowCount also refreshes the view, which the loop then reads directly.
    const int n = rowCount();
    for (int pos = 0; pos < n; ++pos) {
        const int raw = m_view[pos];
        bool match = true;
        for (size_t k = 0; k < idx.size() && match; ++k) {
            const QVariant stored = m_columns[idx[k]].get(raw);
            const QVariant& key = keys[k];
            const FieldType t = m_fields[idx[k]].type;
            const bool text = t == FieldType::WideText || t == FieldType::Text || t == FieldType::Memo;
            // Partial matching is for texts that are present on both sides: "Ab" finds "Abc", and
            // an empty key matches any text that is not null.
            if (text && options.partialKey && !stored.isNull() && !key.isNull()) {
                match = stored.toString().startsWith(key.toString(),
                                                     options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            } else {
                // Here a null key matches null cells only.
                match = compareValues(stored, key, text && options.caseInsensitive) == 0;
            }
        }
        if (match)
            return pos;
    }
    return -1;
}

int MemTable::locate(const QString& fieldList, const QVariantList& values) const
{
    return locate(fieldList.split(';', Qt::SkipEmptyParts), values);
}

// The view notices changes in the table but not in what the predicate itself refers to; when that
// changes, the filter has to be set again.
void MemTable::setFilter(RowPredicate predicate)
{
    m_filter = std::move(predicate);
    invalidate();
}

void MemTable::clearFilter()
{
    m_filter = nullptr;
    invalidate();
}

void MemTable::setIndex(const QStringList& fields, const QStringList& descending)
{
    // Names are checked before anything is stored, so a wrong one throws and leaves the former
    // index in force. The descending list is not checked; a name in it that is not an index field
    // has no effect.
    for (const QString& f : fields)
        checkedField(f);
    m_indexFields = fields;
    m_indexDescending = descending;
    invalidate();
}

void MemTable::clearIndex()
{
    m_indexFields.clear();
    m_indexDescending.clear();
    invalidate();
}

// Copies only the visible rows, in view order, which becomes the copy's stored order. The filter
// and the index themselves are not carried over.
MemTable MemTable::clone() const
{
    MemTable t(m_name);
    for (const FieldDef& f : m_fields)
        t.addField(f.name, f.type, f.size);
    t.createDataSet();
    // createDataSet has just marked the copy active, so the source's own state is put back.
    t.m_active = m_active;
    const int n = rowCount();
    for (int pos = 0; pos < n; ++pos)
        for (size_t f = 0; f < m_columns.size(); ++f)
            t.m_columns[f].appendFrom(m_columns[f], m_view[pos]);
    // The cells were added straight to the columns, so the row count has to be set by hand.
    t.m_stored = n;
    t.invalidate();
    return t;
}

// Adds up the visible rows only; a null cell counts as zero.
double MemTable::sum(const QString& field) const
{
    const int f = checkedField(field);
    const int n = rowCount();
    double total = 0;
    for (int pos = 0; pos < n; ++pos)
        total += m_columns[f].get(m_view[pos]).toDouble();
    return total;
}

// --- Model ---------------------------------------------------------------------

MemTableModel::MemTableModel(MemTable* table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
}

// Changes made directly on the table are not announced to the views, so whoever makes them calls
// this. A reset makes attached views read everything again and drop their selection.
void MemTableModel::refresh()
{
    beginResetModel();
    endResetModel();
}

int MemTableModel::rowCount(const QModelIndex& parent) const
{
    // Qt asks for the children of a cell through a valid parent; a flat table has none.
    return parent.isValid() || !m_table ? 0 : m_table->rowCount();
}

int MemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_table ? 0 : m_table->fieldCount();
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_table || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    // A view can still hold an index from before the table shrank, and this answers it with
    // nothing instead of letting value() throw.
    if (index.row() >= m_table->rowCount() || index.column() >= m_table->fieldCount())
        return QVariant();
    const QVariant v = m_table->value(index.row(), index.column());
    if (role == Qt::DisplayRole) {
        // Dates read the Spanish short way whatever the workstation's
        // locale, a time only where there is one ("30/06/2028", not
        // "30/6/28 0:00").
        if (v.typeId() == QMetaType::QDateTime) {
            return TextoFechaHora(v.toDateTime());
        }
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().isValid() ? v.toDate().toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    // The edit role gets the date itself rather than its text, so an editor works on the real
    // value.
    return v;
}

bool MemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !m_table || role != Qt::EditRole)
        return false;
    // A text that the field cannot take makes setValue throw. The exception must not pass through
    // Qt's event handling, so it becomes false and the cell keeps its value.
    try {
        m_table->setValue(index.row(), m_table->field(index.column()).name, value);
    } catch (const std::exception&) {
        return false;
    }
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_table)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < m_table->fieldCount() ? QVariant(m_table->field(section).name) : QVariant();
    // Row headers count from 1, so position 0 is shown as 1.
    return section + 1;
}

// Every cell is offered for editing; whether an entry is accepted is decided in setData.
Qt::ItemFlags MemTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

} // namespace qorv

/*
 * Keeps the translation entries as rows of a key, a fixed set of language columns and any leftover
 * text, and lets an editor filter, search, sort and change them. Text lines come in through load
 * and go out through lines, which writes all rows, whatever the filter hides. The visible list
 * holds positions in the row list, so whatever adds, removes or reorders rows ends in refilter,
 * which rebuilds it. Base conditions and the search pattern are kept between calls and applied
 * together there.
 */
#include "settings/TranslationTable.h"

#include <QRegularExpression>

#include <algorithm>

namespace qorv {

QString CapitalizarPalabras(const QString& text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList out;
    out.reserve(words.size());
    for (const QString& w : words)
        out << w.left(1).toUpper() + w.mid(1).toLower();
    return out.join(QLatin1Char(' '));
}

// A name's position matches the column numbers used in filterUntranslated: 5 is TAleman, 6 TCHeco,
// 7 TC_Chile, 8 TC_Colombia.
const QStringList& TranslationTable::fieldNames()
{
    static const QStringList names{
        QStringLiteral("TCastellano"), QStringLiteral("TPortugues"), QStringLiteral("TFrances"),
        QStringLiteral("TIngles"),     QStringLiteral("TItaliano"),  QStringLiteral("TAleman"),
        QStringLiteral("TCHeco"),      QStringLiteral("TC_Chile"),   QStringLiteral("TC_Colombia")};
    return names;
}

void TranslationTable::load(const QStringList& entries)
{
    m_rows.clear();
    m_rows.reserve(size_t(entries.size()));
    for (const QString& line : entries) {
        TranslationRow r;
        // Only the first "=" separates the key, so a text may contain more of them. A line without
        // one is all key, with empty texts.
        const int eq = line.indexOf(QLatin1Char('='));
        r.campo = eq < 0 ? line : line.left(eq);
        QString rest = eq < 0 ? QString() : line.mid(eq + 1);
        // Each row leaves here with exactly kEditorLanguages texts, which lets later code index
        // them directly. "A.b=Si|Sim" gives "Si", "Sim" and then empty texts; whatever follows the
        // last column's bar goes to rest.
        for (int i = 0; i < kEditorLanguages; ++i) {
            const int bar = rest.indexOf(QLatin1Char('|'));
            if (bar < 0) {
                r.texts << rest;
                rest.clear();
            } else {
                r.texts << rest.left(bar);
                rest = rest.mid(bar + 1);
            }
        }
        r.rest = rest;
        const int dot = r.campo.indexOf(QLatin1Char('.'));
        r.codigo = dot < 0 ? QStringLiteral("Literal") : r.campo.left(dot);
        m_rows.push_back(std::move(r));
    }
    m_base.clear();
    m_searchColumn = -1;
    // -2 stands for no sort yet. -1 would not do, since sortOn takes a negative column as the key,
    // and the first sort on it would come out descending.
    m_sortColumn = -2;
    refilter();
}

QStringList TranslationTable::lines() const
{
    QStringList out;
    out.reserve(qsizetype(m_rows.size()));
    for (const TranslationRow& r : m_rows) {
        // The nine columns as the harvest writes them (eight "|"), so that an
        // edited entry and a harvested one look alike; the German column
        // follows only when it holds something.
        QString line = r.campo + QLatin1Char('=') + r.texts.join(QLatin1Char('|'));
        // The leftover goes back whole, with any bars inside it, so loading and writing an entry
        // does not lose it.
        if (!r.rest.isEmpty())
            line += QLatin1Char('|') + r.rest;
        out << line;
    }
    return out;
}

QStringList TranslationTable::screens() const
{
    QStringList s;
    for (const TranslationRow& r : m_rows) {
        if (!s.contains(r.codigo))
            s << r.codigo;
    }
    s.sort();
    return s;
}

void TranslationTable::filterScreen(const QString& codigo)
{
    filterScreen(codigo, {});
}

void TranslationTable::filterScreen(const QString& codigo, const QStringList& alsoKeys)
{
    m_base.clear();
    m_base.push_back(Condition{Base::Screen, codigo, alsoKeys, {}});
    refilter();
}

bool TranslationTable::hasKey(const QString& key) const
{
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [&](const TranslationRow& r) { return r.campo.compare(key, Qt::CaseInsensitive) == 0; });
}

// An existing key, compared without regard to case, keeps its row and texts. A new row goes to the
// end, whatever the current sort, and shows only if it passes the active filters.
void TranslationTable::addMissing(const QString& key, const QString& spanish)
{
    if (key.isEmpty() || hasKey(key))
        return;
    TranslationRow r;
    r.campo = key;
    r.texts = QStringList(kEditorLanguages, QString());
    r.texts[0] = spanish;
    const int dot = key.indexOf(QLatin1Char('.'));
    r.codigo = dot < 0 ? QStringLiteral("Literal") : key.left(dot);
    m_rows.push_back(std::move(r));
    refilter();
}

void TranslationTable::showAll()
{
    m_base.clear();
    refilter();
}

// The condition is added to those already set, so after filterScreen it narrows that screen's
// rows; filterScreen and showAll are what clear it. With kind up to 1, one empty column among
// those listed is enough to keep a row, and column 0 is not tested.
void TranslationTable::filterUntranslated(int kind, const UntranslatedOptions& include)
{
    Condition c{Base::Untranslated, {}, {}, {}};
    if (kind <= 1) {
        c.emptyColumns = {1, 2, 4};
        if (include.german)
            c.emptyColumns.push_back(5);
        if (include.czech)
            c.emptyColumns.push_back(6);
        if (include.chile)
            c.emptyColumns.push_back(7);
        if (include.colombia)
            c.emptyColumns.push_back(8);
        c.emptyColumns.push_back(3);
    } else {
        c.emptyColumns = {columnOfKind(kind)};
    }
    m_base.push_back(std::move(c));
    refilter();
}

void TranslationTable::search(int column, const QString& text)
{
    if (text.isEmpty() || column < 0 || column >= kEditorLanguages) {
        m_searchColumn = -1;
        m_searchPattern.clear();
    } else {
        m_searchColumn = column;
        // Without a "%" the text is a prefix search: "gua" becomes "gua%" and finds "Guardar",
        // while "%dar" is taken as typed and finds texts ending in "dar".
        m_searchPattern = text.contains(QLatin1Char('%')) ? text : text + QLatin1Char('%');
    }
    refilter();
}

// The conditions are joined by "and": the first one that fails rejects the row, and an empty list
// lets every row through.
bool TranslationTable::passesBase(const TranslationRow& r) const
{
    for (const Condition& c : m_base) {
        switch (c.kind) {
        case Base::All:
            break;
        case Base::Screen:
            if (r.codigo.compare(c.codigo, Qt::CaseInsensitive) != 0
                && !c.alsoKeys.contains(r.campo, Qt::CaseInsensitive))
                return false;
            break;
        case Base::Untranslated: {
            const bool anyEmpty = std::any_of(c.emptyColumns.begin(), c.emptyColumns.end(),
                                              [&](int col) { return r.texts.value(col).isEmpty(); });
            if (!anyEmpty)
                return false;
            break;
        }
        }
    }
    return true;
}

void TranslationTable::refilter()
{
    QRegularExpression like;
    if (m_searchColumn >= 0) {
        // LIKE: "%" any run of characters, "_" one character, the rest as typed.
        QString rx;
        for (const QChar ch : std::as_const(m_searchPattern)) {
            if (ch == QLatin1Char('%'))
                rx += QStringLiteral(".*");
            else if (ch == QLatin1Char('_'))
                rx += QLatin1Char('.');
            else
                rx += QRegularExpression::escape(QString(ch));
        }
        // Anchoring makes the pattern cover the whole text, as LIKE does; otherwise "gua%" would
        // also match in the middle of a word. The dot option lets "%" run across line breaks.
        like = QRegularExpression(QRegularExpression::anchoredPattern(rx),
                                  QRegularExpression::CaseInsensitiveOption
                                      | QRegularExpression::DotMatchesEverythingOption);
    }
    m_visible.clear();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const TranslationRow& r = m_rows[size_t(i)];
        if (!passesBase(r))
            continue;
        if (m_searchColumn >= 0 && !like.match(r.texts.value(m_searchColumn)).hasMatch())
            continue;
        m_visible.push_back(i);
    }
}

// Sorting again on the same column turns the direction round; another column starts ascending. The
// rows themselves move, so row indexes held from before no longer fit, and lines then writes the
// new order. Rows that compare equal keep their relative order.
void TranslationTable::sortOn(int column)
{
    const bool descending = m_sortColumn == column && !m_sortDescending;
    auto value = [column](const TranslationRow& r) { return column < 0 ? r.campo : r.texts.value(column); };
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const TranslationRow& a, const TranslationRow& b) {
        const int c = QString::compare(value(a), value(b), Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
    });
    m_sortColumn = column;
    m_sortDescending = descending;
    refilter();
}

// The index is a position among all rows, not among the visible ones. Later rows move down by one.
void TranslationTable::removeRow(int index)
{
    if (index < 0 || index >= int(m_rows.size()))
        return;
    m_rows.erase(m_rows.begin() + index);
    refilter();
}

void TranslationTable::copyRow(int index, bool capitalised)
{
    const TranslationRow& r = m_rows.at(size_t(index));
    m_copy.clear();
    // Column 0 is left out, so the copy's entry c - 1 belongs to column c; pasteRow relies on that
    // shift.
    for (int c = 1; c < kEditorLanguages; ++c)
        m_copy << (capitalised ? CapitalizarPalabras(r.texts.value(c)) : r.texts.value(c));
    m_hasCopy = true;
}

// With kind up to 1 every column but 0 is overwritten, by empty texts too; otherwise just the
// column of that kind, which must be 1 or higher. The visible list is not rebuilt, so a pasted row
// stays listed until the next refilter.
void TranslationTable::pasteRow(int index, int kind)
{
    if (!m_hasCopy)
        return;
    TranslationRow& r = m_rows.at(size_t(index));
    if (kind <= 1) {
        for (int c = 1; c < kEditorLanguages; ++c)
            r.texts[c] = m_copy.at(c - 1);
    } else {
        const int c = columnOfKind(kind);
        r.texts[c] = m_copy.at(c - 1);
    }
}

// Touches only visible rows and returns how many rows changed, not how many occurrences. Unlike
// the search, it respects case.
int TranslationTable::replaceAll(int column, const QString& from, const QString& to)
{
    if (from.isEmpty() || column < 0 || column >= kEditorLanguages)
        return 0;
    int changed = 0;
    for (int i : m_visible) {
        QString& t = m_rows[size_t(i)].texts[column];
        if (t.contains(from, Qt::CaseSensitive)) {
            t.replace(from, to, Qt::CaseSensitive);
            ++changed;
        }
    }
    // Must wait until the loop ends, because it rebuilds the list being walked. Rows whose new
    // text no longer matches drop out here.
    refilter();
    return changed;
}

} // namespace qorv

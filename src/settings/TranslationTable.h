#pragma once
// The translation editor's table, free of widgets: one row per entry of the
// translation list, one column per language the editor shows, the filters
// (screen, untranslated, search), sorting, the one-entry edits, copy and
// paste of a row, replace-all, and the lines written back to the language
// file. The tenth column (German, language 9) is not shown here but kept on
// every line.
#include <QString>
#include <QStringList>

#include <vector>

namespace qorv {

// The nine language columns the editor shows, in the order of its grid.
inline constexpr int kEditorLanguages = 9;

struct TranslationRow {
    QString codigo; // the screen: the key up to its first "."; "Literal" for message keys
    QString campo; // the whole key
    QStringList texts; // nine texts
    QString rest; // what follows the ninth "|" (the German column), kept as read
};

// "aaa  BBB " -> "Aaa Bbb".
QString CapitalizarPalabras(const QString& text);

class TranslationTable {
public:
    // Fields of the grid dataset in column order after Codigo and Campo.
    static const QStringList& fieldNames();

    void load(const QStringList& entries);
    // The language file's lines, in the table's current order: key "=" the
    // nine texts separated by "|", as the harvest writes them, then "|" and
    // the kept rest when there is one.
    QStringList lines() const;

    const std::vector<TranslationRow>& rows() const { return m_rows; }
    TranslationRow& row(int index) { return m_rows[size_t(index)]; }
    // The screens, sorted.
    QStringList screens() const;

    // Filters. The base filter: one screen, every row, or the rows without
    // a translation for the editor kind (1..9) on top of the current base.
    void filterScreen(const QString& codigo);
    // One screen, and the other entries named in `alsoKeys` (letter case
    // aside): the texts that screen's window shows under other keys.
    void filterScreen(const QString& codigo, const QStringList& alsoKeys);
    // Adds an entry for `key` with its Spanish text when none has that key
    // (letter case aside); it is written with the rest on saving.
    void addMissing(const QString& key, const QString& spanish);
    // Whether an entry has this key (letter case aside).
    bool hasKey(const QString& key) const;
    void showAll();
    struct UntranslatedOptions {
        bool german = false, czech = false, chile = false, colombia = false;
    };
    void filterUntranslated(int kind, const UntranslatedOptions& include);
    // A search in one language column (0..8): the text is a LIKE pattern,
    // "%" appended unless it holds one; combined with the base filter.
    // An empty text ends the search.
    void search(int column, const QString& text);
    // The rows shown, as indices into rows().
    const std::vector<int>& visible() const { return m_visible; }

    // Sorts the whole table on a column (-1 the key), ascending, or
    // descending when it is already sorted ascending on it.
    void sortOn(int column);

    // Takes one row (an index into rows()) out of the list that is saved;
    // the filters, the search and the sort stay as they were.
    void removeRow(int index);

    // Copy and paste of the eight non-base columns.
    void copyRow(int index, bool capitalised);
    bool canPaste() const { return m_hasCopy; }
    // Kind 1 pastes all eight texts, the others only their own column.
    void pasteRow(int index, int kind);

    // Replaces every occurrence (case-sensitive) in `column` of the rows
    // shown; returns the number of rows changed. Nothing for an empty `from`.
    int replaceAll(int column, const QString& from, const QString& to);

    // The column an editor kind translates (kind 1: the base column 0).
    static int columnOfKind(int kind) { return kind <= 1 ? 0 : kind - 1; }

private:
    bool passesBase(const TranslationRow& r) const;
    void refilter();

    std::vector<TranslationRow> m_rows;
    std::vector<int> m_visible;
    enum class Base { All, Screen, Untranslated };
    // The base filter: conditions applied one after another.
    struct Condition {
        Base kind = Base::All;
        QString codigo;
        QStringList alsoKeys; // Screen: entries shown with it
        std::vector<int> emptyColumns; // any of them empty
    };
    std::vector<Condition> m_base;
    int m_searchColumn = -1;
    QString m_searchPattern;
    int m_sortColumn = -2;
    bool m_sortDescending = false;
    QStringList m_copy;
    bool m_hasCopy = false;
};

} // namespace qorv

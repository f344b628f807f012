#pragma once
// The translation list: every user-visible text is a key with a Spanish
// default, looked up in the language file Qorv.lng (UTF-16LE with a BOM).
// Each line is key=texts, the texts of the languages separated by "|":
// column 0 Spanish, 1 Portuguese, 2 French, 3 English, 4 Italian, 5 "-"
// (no texts of its own), 6 Czech, 7 Spanish of Chile, 8 Spanish of
// Colombia, 9 German.
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace qorv {

class TLenguaje {
public:
    // Stores the path and loads the file when it exists: UTF-16 with or
    // without a byte-order mark, or UTF-8. A missing or unreadable file
    // leaves the list empty; a line that is not key=texts is skipped and
    // logged.
    explicit TLenguaje(const QString& aFile);

    // The raw text after "=" of the entry with this key, letter case aside;
    // empty when there is none.
    QString Str(const QString& aName) const;

    int Idioma() const;
    void setIdioma(int idioma);

    // The entries ("key=texts"), sorted without regard to letter case.
    QStringList FicLenguaje() const;
    QString PFlngFile() const;

    // For the screens' text harvest: whether an entry with exactly this key
    // (letter case included) exists, and adding one (the list stays sorted).
    bool hasExactKey(const QString& key) const;
    void addEntry(const QString& line);
    // Replaces every entry (the translation editor).
    void setEntries(const QStringList& lines);
    // Writes the list back to the file as UTF-16LE with BOM; false when the
    // file could not be written (the old file is then left as it was). A
    // file that exists but could not be read is never written over: it may
    // hold the pharmacy's own translations.
    bool saveEntries() const;
    // The file exists but could not be read (the defaults serve instead).
    bool unreadable() const { return m_unreadable; }

    // Whether screens created from now on harvest their texts into this
    // list in translation mode: off in a new list; the start-up turns it on
    // once the language is set, the translation hot keys switch it.
    bool formStringsCapture() const { return m_formStringsCapture.load(); }
    void setFormStringsCapture(bool on) { m_formStringsCapture = on; }

private:
    void load();
    void rebuildIndex();

    // Background workers look texts up while the user-interface thread may
    // change the list (translation editor, harvest).
    mutable QReadWriteLock m_lock;
    QString m_file;
    QStringList m_lines;
    QHash<QString, int> m_index; // case-folded key -> first entry in list order
    int m_idioma = 0;
    std::atomic<bool> m_formStringsCapture{false};
    bool m_unreadable = false;
};

// Column n of an entry's texts ("|"-separated, from 0; missing is empty).
QString languageColumn(const QString& texts, int column);

// The text of language `idioma` from an entry's texts, with the fallbacks:
// languages 5 and 6 take the English column 3 and then the Spanish column 0;
// the others the Spanish column 0. Empty when none has a text.
QString textForLanguage(const QString& texts, int idioma);

// Texts of several lines (list items, memo lines) are kept on one line with
// a "#" after each line: {"a", "b"} is "a#b#"; "a#b" reads as {"a", "b"}.
QStringList splitTranslationLines(const QString& text);
QString joinTranslationLines(const QStringList& lines);

// Creates the one translation list of the run for `path`. The start-up calls
// it once; a second call (tests) replaces the list, and pointers to the
// earlier one become invalid.
void CreateLenguaje(const QString& path);
// The translation list, or null before CreateLenguaje.
TLenguaje* Lenguaje();

// Sets the current language of the translation list, then tells the hook.
void setIdioma(int idioma);
int Idioma();
// Called after every setIdioma with the new language (the windows layer
// switches Qt's own texts and the calendars with it). One hook; null: none.
void setLanguageChangedHook(std::function<void(int idioma)> hook);

// The locale of a language index, for dates and month names: 0 Spanish,
// 1 Portuguese, 2 French, 3 English, 4 Italian, 6 Czech, 7 Spanish of
// Chile, 8 Spanish of Colombia, 9 German; any other index Spanish.
QLocale localeOfLanguage(int idioma);

// The translation list's capture switch (TLenguaje::formStringsCapture);
// false without a list.
bool FormStringsCapture();

// The message keys Lng was asked for while the list harvests texts
// (translation mode), with their Spanish defaults: the translation editor
// offers those a window shows, even before the language file holds them.
QList<QPair<QString, QString>> askedMessageKeys();

// Text of the current language for `key`, `def` when neither the language
// nor its fallbacks have one (and before the list exists).
QString Lng(const QString& key, const QString& def);
// The same for a key and a default text written in the code (UTF-8).
QString Lng(const char* key, const char* def);

} // namespace qorv

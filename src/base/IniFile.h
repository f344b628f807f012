#pragma once
// A profile file with the Windows semantics the settings rely on: sections
// and keys match without regard to letter case, values are taken as written
// (surrounding blanks trimmed, no escaping), a missing file or key or an
// integer that does not parse gives the caller's default, and writing keeps
// every other line, comment and the order of keys.
//
// A file is read and parsed once and kept; it is read again only when it
// changed on disk (size, times or file identity differ, or it was written
// so recently that a change within the same clock tick of its file system
// cannot be ruled out), so a change made by another program is still seen
// at the next read. A write that changes nothing does not touch the file.
// A line longer than kMaxIniLineLength characters is refused (logged with
// the file's name) and left out; a later write drops it from the file.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QtGlobal>

namespace qorv {

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }
    bool exists() const;

    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool hasKey(const QString& section, const QString& key) const;

    // Writing creates the file, the section or the key as needed; false when
    // the file could not be written.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool deleteKey(const QString& section, const QString& key);
    bool eraseSection(const QString& section);

    QStringList sections() const;
    QStringList keys(const QString& section) const;
    // The section's "key=value" lines as written (keys as stored).
    QStringList sectionLines(const QString& section) const;

    // A number that changes whenever what the file holds changes, 0 while
    // it does not exist: a reader that works something out of several of
    // its keys keeps the result for as long as this stays the same.
    quint64 contentVersion() const;

    // How many times any INI file has been read and parsed since the
    // program started (tests and benchmarks).
    static quint64 parseCount();
    // How many times any INI file has been opened to be read.
    static quint64 readCount();
    // How many settings have been looked up in any INI file.
    static quint64 lookupCount();

private:
    QStringList readLines() const;
    bool writeLines(const QStringList& lines) const;

    QString m_path;
};

// No setting needs a line this long; a longer one is damage or an attack.
inline constexpr qsizetype kMaxIniLineLength = 64 * 1024;

// Parses an integer the way the profile reader does: blanks around it are
// allowed, anything else makes it invalid.
bool parseIniInteger(QStringView text, int* value);

} // namespace qorv

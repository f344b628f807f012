#pragma once
// The one writer of load-file records: "TAG;field;field;...;" lines in the
// Windows ANSI code page (Windows-1252) with CR LF ends, each line optionally
// enciphered whole, saved under a temporary name and renamed over the target
// so that a reader never sees half a file.
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <stdexcept>

namespace qorv {

class LoadFileLineCipher;

// Reading or writing a load file failed; the text says why (for the log).
class LoadFileError : public std::runtime_error {
public:
    explicit LoadFileError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

class LoadFileWriter {
public:
    LoadFileWriter() = default;
    // Every line enciphered with `key` (one retry when enciphering fails).
    LoadFileWriter(LoadFileLineCipher& cipher, QString key);

    // Appends tag, ";" and every field followed by ";". A line break inside
    // a field (CR LF, LF or CR) is written as "@". A field holding ";" would
    // shift every later field on reading: it throws LoadFileError naming the
    // record and the field's position (1 = the first after the tag).
    void addRecord(const QString& tag, const QStringList& fields);
    // The same with the fields where they stand: no list is made for a
    // record (a converted order writes thousands).
    void addRecordViews(QStringView tag, std::initializer_list<QStringView> fields);

    // Room for about this many characters of lines at once: a file of
    // thousands of records is not copied again each time it outgrows its
    // room.
    void reserve(qsizetype characters) { m_text.reserve(characters); }

    QStringList lines() const;
    bool isEmpty() const { return m_text.isEmpty(); }

    // The file's bytes: every line in Windows-1252 followed by CR LF.
    QByteArray bytes() const;

    // Replaces `path` with the lines. Throws LoadFileError when the file
    // cannot be written; the old file, if any, is then left as it was.
    void save(const QString& path) const;
    // The same with bytes built before (bytes()). A copy kept for the
    // record only (the treatment log) may skip the wait for the disk: it is
    // still renamed whole over the old one, never seen half written.
    enum class Durability { Synced, Unsynced };
    static void saveBytes(const QString& path, const QByteArray& bytes, Durability durability = Durability::Synced);
    // The same with the file's bytes in pieces, joined once.
    static void saveBytes(const QString& path, const QList<QByteArray>& pieces,
                          Durability durability = Durability::Synced);

    // Adds `bytes` at the end of `path` (created when missing) and waits
    // for the disk (unless Unsynced): a file grown record by record without
    // writing again what it holds. Returns the size it had before, for
    // cutBack. Throws LoadFileError when the bytes cannot be written whole;
    // the file is then cut back to what it held.
    static qint64 appendBytes(const QString& path, const QByteArray& bytes, Durability durability = Durability::Synced);
    // Cuts `path` back to `size` bytes (what appendBytes returned): the
    // append is undone. Throws LoadFileError.
    static void cutBack(const QString& path, qint64 size);

private:
    LoadFileLineCipher* m_cipher = nullptr;
    QString m_key;
    QString m_text; // the lines, each followed by CR LF
    template <typename Fields>
    void add(QStringView tag, const Fields& fields);
};

// One line enciphered, with one retry; throws LoadFileError when both fail.
QString EncriptarLineaCarga(const QString& line, LoadFileLineCipher& cipher, const QString& key);

} // namespace qorv

#include "loading/LoadFileWriter.h"

#include "base/Cp1252.h"
#include "loading/LoadFileSettings.h"

#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdint>
#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace qorv {

LoadFileWriter::LoadFileWriter(LoadFileLineCipher& cipher, QString key)
    : m_cipher(&cipher), m_key(std::move(key))
{
}

namespace {

// Appends tag, ";" and each field followed by ";" to `out`, a line break
// inside a field written as "@"; on a field holding ";" it throws with
// `out` as it was.
template <typename Fields>
void appendRecord(QString& out, QStringView tag, const Fields& fields)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const qsizetype before = out.size();
    qsizetype size = tag.size() + 1;
    for (const auto& field : fields)
        size += field.size() + 1;
    if (out.capacity() - before < size + 2)
        out.reserve(std::max(before + size + 2, 2 * out.capacity()));
    // Copied character by character into room made at once, each looked
    // at for ";" and the line breaks on the way.
    out.resize(before + size);
    QChar* to = out.data() + before;
    for (const QChar c : tag)
        *to++ = c;
    *to++ = QLatin1Char(';');
    constexpr std::uint64_t kSpecial = (std::uint64_t(1) << ';') | (std::uint64_t(1) << '\n') | (std::uint64_t(1) << '\r');
    bool breaks = false;
    qsizetype position = 0;
    for (const auto& field : fields) {
        ++position;
        for (const QChar c : field) {
            if (c.unicode() < 64 && ((kSpecial >> c.unicode()) & 1)) {
                if (c == QLatin1Char(';')) {
                    out.truncate(before);
                    throw LoadFileError(QStringLiteral("%1 field %2 holds ';': %3").arg(tag).arg(position).arg(field));
                }
                breaks = true;
            }
            *to++ = c;
        }
        *to++ = QLatin1Char(';');
    }
    if (!breaks)
        return;
    // Rare: the record again with its line breaks made "@".
    out.truncate(before);
    out += tag;
    out += QLatin1Char(';');
    for (const auto& field : fields) {
        out += QStringView(field).toString().replace(lineBreak, QStringLiteral("@"));
        out += QLatin1Char(';');
    }
}

} // namespace

template <typename Fields>
void LoadFileWriter::add(QStringView tag, const Fields& fields)
{
    // Plain lines go straight into the file's text; an enciphered one is
    // made whole first.
    if (m_cipher) {
        QString line;
        appendRecord(line, tag, fields);
        m_text += EncriptarLineaCarga(line, *m_cipher, m_key);
    } else {
        appendRecord(m_text, tag, fields);
    }
    m_text += QLatin1String("\r\n");
}

void LoadFileWriter::addRecord(const QString& tag, const QStringList& fields)
{
    add(tag, fields);
}

void LoadFileWriter::addRecordViews(QStringView tag, std::initializer_list<QStringView> fields)
{
    add(tag, fields);
}

QStringList LoadFileWriter::lines() const
{
    QStringList out = m_text.split(QLatin1String("\r\n"));
    out.removeLast(); // after the last line end
    return out;
}

QByteArray LoadFileWriter::bytes() const
{
    return toCp1252(m_text);
}

void LoadFileWriter::save(const QString& path) const
{
    saveBytes(path, bytes());
}

void LoadFileWriter::saveBytes(const QString& path, const QByteArray& bytes, Durability durability)
{
    saveBytes(path, QList<QByteArray>{bytes}, durability);
}

namespace {

// One write of the whole: a write a piece goes through the file's buffer
// piece by piece, which costs more than joining them once.
bool writeWhole(QIODevice& file, const QList<QByteArray>& pieces)
{
    if (pieces.size() == 1)
        return file.write(pieces.first()) == pieces.first().size();
    qsizetype size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    QByteArray whole;
    whole.reserve(size);
    for (const QByteArray& piece : pieces)
        whole += piece;
    return file.write(whole) == whole.size();
}

} // namespace

void LoadFileWriter::saveBytes(const QString& path, const QList<QByteArray>& pieces, Durability durability)
{
    if (durability == Durability::Unsynced) {
        const QFileInfo target(path);
        QTemporaryFile file(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
        if (!file.open() || !writeWhole(file, pieces) || !file.flush())
            throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        file.close();
        std::error_code error;
        std::filesystem::rename(file.fileName().toStdString(), target.absoluteFilePath().toStdString(), error);
        if (error)
            throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(error.message())));
        file.setAutoRemove(false); // it is the file now
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !writeWhole(file, pieces) || !file.commit())
        throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

namespace {

// Waits until what was written to `fd` is on the disk.
bool loadFileSynced(int fd)
{
    return ::fsync(fd) == 0;
}

// A file just created is only there after a crash once its folder is synced.
void loadFileSyncFolder(const QString& path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        loadFileSynced(dir);
        ::close(dir);
    }
}

} // namespace

qint64 LoadFileWriter::appendBytes(const QString& path, const QByteArray& bytes)
{
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    const qint64 before = file.size();
    const bool written = file.seek(before) && file.write(bytes) == bytes.size() && file.flush()
        && loadFileSynced(file.handle());
    if (!written) {
        const QString why = file.errorString();
        file.resize(before);
        loadFileSynced(file.handle());
        if (!existed)
            file.remove();
        throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, why));
    }
    file.close();
    if (!existed)
        loadFileSyncFolder(path);
    return before;
}

void LoadFileWriter::cutBack(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(size) || !loadFileSynced(file.handle()))
        throw LoadFileError(QStringLiteral("cannot cut %1 back: %2").arg(path, file.errorString()));
}

QString EncriptarLineaCarga(const QString& line, LoadFileLineCipher& cipher, const QString& key)
{
    QString out = cipher.encrypt(line, key);
    if (out.isEmpty())
        out = cipher.encrypt(line, key);
    if (out.isEmpty())
        throw LoadFileError(QStringLiteral("a load-file line could not be enciphered"));
    return out;
}

} // namespace qorv

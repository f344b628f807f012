#include "loading/format/LoadFileWriter.h"

#include "base/Cp1252.h"
#include "base/SharedFile.h"
#include "loading/format/LoadFileSettings.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qorv {

LoadFileWriter::LoadFileWriter(LoadFileLineCipher& cipher, QString key)
    : m_cipher(&cipher)
    , m_key(std::move(key))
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
    constexpr std::uint64_t kSpecial = (std::uint64_t(1) << ';') | (std::uint64_t(1) << '\n')
        | (std::uint64_t(1) << '\r');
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

// Every file of a load goes through the one routine for files of shared
// folders: a plain file beside the target, renamed over it, never written
// through a link (a load file that is a link would have its results written
// wherever it points) nor into a FIFO or a device.
void LoadFileWriter::saveBytes(const QString& path, const QList<QByteArray>& pieces, Durability durability)
{
    QString why;
    if (!replaceSharedFile(path, pieces, durability == Durability::Synced, &why))
        throw LoadFileError(QStringLiteral("cannot write: ") + why);
}

qint64 LoadFileWriter::appendBytes(const QString& path, const QByteArray& bytes, Durability durability)
{
    QString why;
    const qint64 before = appendSharedFile(path, bytes, durability == Durability::Synced, &why);
    if (before < 0)
        throw LoadFileError(QStringLiteral("cannot write: ") + why);
    return before;
}

void LoadFileWriter::cutBack(const QString& path, qint64 size)
{
    QString why;
    if (!cutBackSharedFile(path, size, &why))
        throw LoadFileError(QStringLiteral("cannot cut back: ") + why);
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

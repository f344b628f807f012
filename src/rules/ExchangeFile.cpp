/*
 * Reads and writes whole text files in memory, plain or scrambled. A scrambled exchange file
 * decodes to a digest line followed by one record per line; appending decodes the old records,
 * adds the new ones, computes a fresh digest over them all and scrambles the result again. Plain
 * text takes another path, where the encoding is detected before the lines are split. Writing and
 * reading must use the same key.
 */
#include "rules/ExchangeFile.h"

#include "base/Cp1252.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace qorv {

namespace {

bool readAll(const QString& fichero, QByteArray& out, QString* error)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    out = f.readAll();
    return true;
}

// QSaveFile writes to a temporary file that commit() puts in place of the target, so a failed or
// short write leaves the old contents as they were.
bool writeAll(const QString& fichero, const QByteArray& data, QString* error)
{
    QSaveFile f(fichero);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString decodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d(bytes.mid(2));
    }
    // Saved as UTF-8 without a byte-order mark (as many editors do): bytes
    // above 127 that read whole as UTF-8 are that, never Windows-1252 text,
    // whose accented letters do not form UTF-8 sequences.
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return quint8(c) < 0x80; });
    if (!ascii) {
        // Stateless: a sequence the file's end cuts is an error, not a
        // character waiting for more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes);
        if (!utf8.hasError())
            return text;
    }
    return fromCp1252(bytes);
}

// One final line end closes the last line instead of opening another: "a\r\n" gives one line,
// "a\r\n\r\n" gives "a" and an empty one. The pattern tries \r\n first, or each such pair would
// count as two line ends.
QStringList textLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    static const QRegularExpression eol(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(eol);
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The records of a scrambled exchange file's bytes: every line after the
// digest line.
QStringList records(const QByteArray& bytes, const ScramblerKey& clave)
{
    return textLines(fromCp1252(CodificarBytes(false, bytes, clave))).mid(1);
}

} // namespace

QString HuellaMD5Texto(const QString& texto)
{
    return QString::fromLatin1(QCryptographicHash::hash(texto.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

// The digest covers the decoded lines rejoined with \r\n, not the raw bytes, so "a\nb\n" and
// "a\r\nb" give the same value.
QString HuellaMD5Fichero(const QString& fichero, bool* ok, QString* error)
{
    QByteArray bytes;
    const bool good = readAll(fichero, bytes, error);
    if (ok)
        *ok = good;
    if (!good)
        return {};
    return HuellaMD5Texto(textLines(decodeText(bytes)).join(QStringLiteral("\r\n")));
}

QByteArray CodificarBytes(bool codificar, const QByteArray& datos, const ScramblerKey& clave)
{
    QByteArray out(datos.size(), Qt::Uninitialized);
    quint8 key = clave.semilla;
    for (qsizetype i = 0; i < datos.size(); ++i) {
        const quint8 in = quint8(datos.at(i));
        const quint8 o = in ^ key;
        out[i] = char(o);
        // The next key comes from the plain byte, which is the input when coding and the output
        // when decoding, so both directions build the same key sequence. With seed 10, multiplier
        // 3 and subtrahend 1, 65 becomes 65 ^ 10 = 75 and the next key is 194; decoding 75 gives
        // 65 and again 194. The cast keeps the low 8 bits.
        const quint8 plain = codificar ? in : o;
        key = quint8(plain * clave.multiplicador - clave.sumando);
    }
    return out;
}

QString CodificarTexto(bool codificar, const QString& texto, const ScramblerKey& clave)
{
    return fromCp1252(CodificarBytes(codificar, toCp1252(texto), clave));
}

bool CodificarFichero(const QString& fichero, QString* error, const ScramblerKey& clave)
{
    QByteArray bytes;
    return readAll(fichero, bytes, error) && writeAll(fichero, CodificarBytes(true, bytes, clave), error);
}

bool DecodificarFichero(const QString& fichero, QString* error, const ScramblerKey& clave)
{
    QByteArray bytes;
    // A failed read ends the expression before the write, so the file is not replaced by an empty
    // one.
    return readAll(fichero, bytes, error) && writeAll(fichero, CodificarBytes(false, bytes, clave), error);
}

bool DecodificarQuitarHuella(const QString& fichero, QString* error, const ScramblerKey& clave)
{
    QByteArray bytes;
    if (!readAll(fichero, bytes, error))
        return false;
    QByteArray out;
    for (const QString& line : records(bytes, clave))
        out += toCp1252(line) + "\r\n";
    return writeAll(fichero, out, error);
}

bool AnadirRegistrosIntercambio(const QString& fichero, const QStringList& registros, QString* error,
                                const ScramblerKey& clave)
{
    QStringList lines;
    if (QFile::exists(fichero)) {
        QByteArray bytes;
        if (!readAll(fichero, bytes, error))
            return false;
        lines = records(bytes, clave);
    }
    lines += registros;
    const QString body = lines.join(QStringLiteral("\r\n"));
    // Without records the body is empty and the file holds the digest line alone, which reads back
    // as an empty list.
    const QString plain = HuellaMD5Texto(body) + QStringLiteral("\r\n") + body;
    return writeAll(fichero, CodificarBytes(true, toCp1252(plain), clave), error);
}

QStringList LeerRegistrosIntercambio(const QString& fichero, bool* ok, const ScramblerKey& clave)
{
    QByteArray bytes;
    const bool good = readAll(fichero, bytes, nullptr);
    // The flag tells an unreadable file from one without records, as both return an empty list.
    if (ok)
        *ok = good;
    if (!good)
        return {};
    return records(bytes, clave);
}

QStringList LineasTextoBytes(const QByteArray& bytes)
{
    return textLines(decodeText(bytes));
}

QStringList LeerLineasTexto(const QString& fichero, bool* ok, QString* error)
{
    QByteArray bytes;
    const bool good = readAll(fichero, bytes, error);
    if (ok)
        *ok = good;
    return good ? textLines(decodeText(bytes)) : QStringList();
}

} // namespace qorv

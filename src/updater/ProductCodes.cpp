/*
 * Maps a country code to the table for its product codes and turns a code file into values for it.
 * readTextLines decodes the whole file and cuts it into lines; productCodeValues then cuts one
 * line as the ProductCodeTable says, giving one value per column in column order. Files that
 * cannot be opened and lines that are too short end in an UpdateError.
 */
#include "updater/ProductCodes.h"

#include "base/Cp1252.h"
#include "updater/UpdaterData.h"

#include <QFile>
#include <QStringDecoder>

namespace qorv {

ProductCodeTable productCodeTable(const QString& country)
{
    if (country == QLatin1String("0"))
        return {QStringLiteral("ES_Barcode"),
                ';',
                {QStringLiteral("cn"), QStringLiteral("vmp"), QStringLiteral("vmpp")},
                false};
    if (country == QLatin1String("3"))
        return {QStringLiteral("UK_Barcode"),
                ';',
                {QStringLiteral("gtin"), QStringLiteral("appid"), QStringLiteral("apid"), QStringLiteral("vppid"),
                 QStringLiteral("vpid")},
                true};
    if (country == QLatin1String("9"))
        return {QStringLiteral("US_Barcode"),
                '|',
                {QStringLiteral("ndc"), QStringLiteral("Nombre"), QStringLiteral("pa"), QStringLiteral("panum"),
                 QStringLiteral("paunid"), QStringLiteral("ndc_s_labeler"), QStringLiteral("ndc_s_product"),
                 QStringLiteral("ndcid")},
                true};
    return {};
}

QStringList readTextLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        auto dec = QStringDecoder(QStringDecoder::Utf16LE);
        text = dec(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        auto dec = QStringDecoder(QStringDecoder::Utf16BE);
        text = dec(bytes.mid(2));
    } else {
        text = fromCp1252(bytes);
    }
    // Split only after decoding, since a line end takes two bytes in UTF-16. "a\r\nb\r\n" gives
    // "a" and "b".
    QStringList lines = text.split('\n');
    for (QString& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    // A last line end ends the last line; it starts no empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList productCodeValues(const ProductCodeTable& table, const QString& line, int lineNumber)
{
    const QStringList f = line.split(table.separator);
    // Field 1 is not read; the columns are fields 2 onwards.
    const int needed = int(table.columns.size()) + 1;
    // With the three columns of ES_Barcode four fields are needed: "x;1;2" has three, so the
    // message names field 4, vmpp.
    if (f.size() < needed)
        throw UpdateError(QStringLiteral("%1 file line %2: field %3 (%4) is missing")
                              .arg(table.table)
                              .arg(lineNumber)
                              .arg(f.size() + 1)
                              .arg(table.columns.value(f.size() - 1)));
    QStringList values = f.mid(1, table.columns.size());
    // Puts back separators that belong to the last value: with five columns "x;1;2;3;4;5;6" ends
    // in "5;6".
    if (table.restInLast)
        values.last() = f.mid(table.columns.size()).join(table.separator);
    return values;
}

} // namespace qorv

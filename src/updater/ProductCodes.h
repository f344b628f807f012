#pragma once
// The national product-code files of a GTIN package, one table per country:
//   "0" ES_Barcode  ";"  field 1 not read, cn, vmp, vmpp (further fields not read)
//   "3" UK_Barcode  ";"  field 1 not read, gtin, appid, apid, vppid, vpid = the rest of the line
//   "9" US_Barcode  "|"  field 1 not read, ndc, Nombre, pa, panum, paunid, ndc_s_labeler,
//                        ndc_s_product, ndcid = the rest of the line
// Read as text lines: a byte-order mark says the encoding, else the Windows
// ANSI code page.
#include <QString>
#include <QStringList>

namespace qorv {

struct ProductCodeTable {
    QString table;
    QChar separator;
    QStringList columns; // the last one takes the rest of the line when `restInLast`
    bool restInLast = false;
};

// The table of a country; an empty table name for a country without one.
ProductCodeTable productCodeTable(const QString& country);

// The lines of a text file (byte-order mark honoured, else Windows-1252),
// without their line ends. Throws UpdateError when it cannot be read.
QStringList readTextLines(const QString& path);

// The column values of one line. Throws UpdateError naming the line and the
// first missing field when the line has too few fields.
QStringList productCodeValues(const ProductCodeTable& table, const QString& line, int lineNumber);

} // namespace qorv

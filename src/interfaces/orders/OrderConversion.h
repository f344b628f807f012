#pragma once
// Unit-dose order files into load files. Three entry points, one per
// family of order files; each reads the order into its own working tables,
// builds the patients' loads and writes one load file. A conversion answers
// success, or failure with a reason that is also logged: then no load file
// is written and the order file is left as it was. Enciphered orders are
// deciphered in memory; the order file is never rewritten.
#include <QDateTime>
#include <QString>

#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/OrderTables.h"

namespace qorv {

class OrderFileCipher;

struct OrderConversionResult {
    bool ok = false;
    QString reason; // why it failed
    explicit operator bool() const { return ok; }
};

struct OrderConversionOptions {
    QDateTime now = QDateTime::currentDateTime(); // load numbers and "today"
    OrderFileCipher* cipher = nullptr; // null: the default (missing library)
    OrderProgress progress; // care-home text file only
};

// Country "0" in "-TODO" mode: a care-home text file (".TXT").
OrderConversionResult ConvertirFicheroTxt(const QString& orderPath, const QString& loadPath,
                                          const OrderConversionOptions& options = {});
// Country "7": ".TXT" care-home or fixed-width files, ".XML" orderings.
OrderConversionResult ConvertirFicheroTxtXml(const QString& orderPath, const QString& loadPath,
                                             const OrderConversionOptions& options = {});
// Country "3": ".XML" care-home pharmacy exports, plain or enciphered, with
// the INI time bands and the key and salt of the settings.
OrderConversionResult ConvertirFicheroUnidosis(const QString& orderPath, const QString& loadPath,
                                               const OrderConversionOptions& options = {});

// True when the text must be deciphered before it is read as XML: it has no
// line, or its first line (a byte-order mark aside) does not start "<?xml".
bool EsFicheroCifrado(const QByteArray& bytes);

// Key and salt of enciphered orders: the preferences' InterDkey and
// InterDsalt in the full edition; INTERDKEY and INTERDSALT of the own INI
// (program text cipher) in the console edition.
QString LeerInterDkey();
QString LeerInterDsalt();

// Writes the load file (plain, Windows-1252, CR LF) from the loads and
// posology rows, under a temporary name renamed over `path`. Throws
// LoadFileError.
void EscribirFicheroCarga(const QString& path, const OrderTables& t, const QDate& today);

// What the load-file console does with an order file it finds: the entry
// point its country and the file's extension choose, the load file beside
// it with the extension ".Qorv", and the order file deleted only once its
// load file is written. `todoMode` is the "-TODO" switch.
OrderConversionResult ConvertirPedidoDeConsola(const QString& orderPath, const QString& country, bool todoMode,
                                               const OrderConversionOptions& options = {});

} // namespace qorv

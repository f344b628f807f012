#pragma once
// Machine-readable codes on labels: QR (libqrencode) and DataMatrix, Code 39,
// EAN-8 and EAN-13 (libzint). A code is encoded once, when a layout is
// filled, into a resolution-free symbol: dark rectangles in module units
// plus the human-readable line, which the renderer draws itself. Encoding
// never shows anything: a failure comes back as text for the caller to log
// and report, so a batch of labels is never stopped by a message box.
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

namespace qorv::labels {

enum class CodeKind { Qr, DataMatrix, Ean8, Ean13, Code39 };

struct CodeSymbol {
    CodeKind kind = CodeKind::Qr;
    QString data; // what was encoded
    double width = 0; // symbol size in modules, quiet zone included
    double height = 0;
    std::vector<QRectF> dark; // dark modules and bars, in module units
    QString humanReadable; // printed under linear codes; empty: none
};

struct CodeResult {
    std::shared_ptr<const CodeSymbol> symbol; // null on failure
    QString error;
};

// QR code with a quiet zone of `margin` modules at the given error
// correction level (0 L, 1 M, 2 Q, 3 H). Labels use margin 4 and level L.
CodeResult encodeQr(const QString& text, int margin = 4, int level = 0);
// DataMatrix ECC 200, Unicode (UTF-8) input; the text is shown under it
// when `humanReadable` is set.
CodeResult encodeDataMatrix(const QString& text, bool humanReadable = false);
// Linear codes. EAN texts are the digits without or with the check digit
// (it is computed either way); the human-readable line holds all digits.
CodeResult encodeEan(const QString& digits);
CodeResult encodeCode39(const QString& text, bool humanReadable = true);

} // namespace qorv::labels

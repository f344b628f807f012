/*
 * Each encoder checks its text, turns it into bytes and has a library encode them, then copies the
 * result into a CodeSymbol, so no library object outlives the call. DataMatrix, EAN and Code 39
 * share zintSymbol, which takes the rectangles zint has laid out. QR goes its own way, because
 * libqrencode returns a grid of module bytes from which the rectangles must be built. An empty or
 * unfit text is refused before a library is called.
 */
#include "labels/Codes.h"

#include "rules/Ean.h"

#include <qrencode.h>
#include <zint.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qorv::labels {
namespace {

CodeResult failed(const QString& why)
{
    CodeResult r;
    r.error = why;
    return r;
}

// Encodes with libzint into vector form and keeps its rectangles.
CodeResult zintSymbol(CodeKind kind, int symbology, const QByteArray& data, bool unicode, const QString& readable)
{
    struct Deleter {
        void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
    };
    // The deleter frees the zint symbol on each return below; unique_ptr does not call it for a
    // null pointer.
    std::unique_ptr<zint_symbol, Deleter> s(ZBarcode_Create());
    if (!s) // out of memory, or zint could not be loaded (the log names it)
        return failed(QStringLiteral("zint: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    s->symbology = symbology;
    s->input_mode = unicode ? UNICODE_MODE : DATA_MODE;
    s->show_hrt = 0; // the readable line is drawn by the renderer, in the label's font
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                                     int(data.size()), 0);
    // Codes below ZINT_ERROR are warnings and their symbol is kept. The vector is tested too,
    // because it is dereferenced next.
    if (rc >= ZINT_ERROR || !s->vector)
        return failed(QStringLiteral("zint %1: %2").arg(rc).arg(QString::fromLatin1(s->errtxt)));
    auto out = std::make_shared<CodeSymbol>();
    out->kind = kind;
    out->data = QString::fromUtf8(data);
    out->width = s->vector->width;
    out->height = s->vector->height;
    // The list belongs to the zint symbol and goes with it, so its values are copied.
    for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next)
        if (r->colour == -1 || r->colour == 7) // foreground or black
            out->dark.emplace_back(r->x, r->y, r->width, r->height);
    out->humanReadable = readable;
    CodeResult res;
    res.symbol = std::move(out);
    return res;
}

} // namespace

CodeResult encodeQr(const QString& text, int margin, int level)
{
    if (text.isEmpty())
        return failed(QStringLiteral("QR: empty text"));
    const QByteArray utf8 = text.toUtf8();
    // Levels outside 0 to 3 are clamped: -1 gives L, 7 gives H.
    const QRecLevel lv = level <= 0 ? QR_ECLEVEL_L
        : level == 1                ? QR_ECLEVEL_M
        : level == 2                ? QR_ECLEVEL_Q
                                    : QR_ECLEVEL_H;
    QRcode* q = QRcode_encodeString(utf8.constData(), 0, lv, QR_MODE_8, 1);
    if (!q)
        return failed(QStringLiteral("QR: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    auto out = std::make_shared<CodeSymbol>();
    out->kind = CodeKind::Qr;
    out->data = text;
    // The margin counts on both sides: 21 modules with margin 4 make 29.
    out->width = out->height = q->width + 2 * margin;
    for (int y = 0; y < q->width; ++y) {
        // Runs of dark modules on a row become one rectangle: fewer PDF paths.
        int x = 0;
        while (x < q->width) {
            // Bit 0 of a module byte means dark. With margin 4, dark modules 0 to 6 of row 0
            // become one rectangle at (4, 4), 7 wide and 1 high.
            if (!(q->data[y * q->width + x] & 1)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < q->width && (q->data[y * q->width + x] & 1))
                ++x;
            out->dark.emplace_back(start + margin, y + margin, x - start, 1);
        }
    }
    QRcode_free(q);
    CodeResult r;
    r.symbol = std::move(out);
    return r;
}

CodeResult encodeDataMatrix(const QString& text, bool humanReadable)
{
    if (text.isEmpty())
        return failed(QStringLiteral("DataMatrix: empty text"));
    return zintSymbol(CodeKind::DataMatrix, BARCODE_DATAMATRIX, text.toUtf8(), true, humanReadable ? text : QString());
}

CodeResult encodeEan(const QString& digits)
{
    QString data = digits;
    // A given check digit is dropped and computed anew: 12345670 is cut to 1234567, whose check
    // digit is 0.
    if (data.size() == 8 || data.size() == 13)
        data.chop(1);
    if (data.size() != 7 && data.size() != 12)
        return failed(QStringLiteral("EAN: %1 digits").arg(digits.size()));
    const auto check = EanCheckDigit(data);
    if (!check)
        return failed(QStringLiteral("EAN: not digits"));
    return zintSymbol(data.size() == 7 ? CodeKind::Ean8 : CodeKind::Ean13, BARCODE_EANX, data.toLatin1(), false,
                      data + QString::number(*check));
}

CodeResult encodeCode39(const QString& text, bool humanReadable)
{
    if (text.isEmpty())
        return failed(QStringLiteral("Code 39: empty text"));
    // The asterisks go into the readable line only; zint adds the start and stop characters to the
    // bars itself.
    return zintSymbol(CodeKind::Code39, BARCODE_CODE39, text.toLatin1(), false,
                      humanReadable ? u'*' + text + u'*' : QString());
}

} // namespace qorv::labels

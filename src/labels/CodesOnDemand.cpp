// zint and libqrencode are loaded when the first bar or QR code is drawn,
// not when the program starts (base/OnDemandLibrary.h). While one cannot be
// loaded its encoder makes no symbol and sets errno to ELIBACC, so the label
// says why it has no code.
#include "base/OnDemandLibrary.h"

#include <qrencode.h>
#include <zint.h>

#include <cerrno>

namespace {

struct Zint {
    zint_symbol* (*create)() = nullptr;
    void (*destroy)(zint_symbol*) = nullptr;
    int (*encodeVector)(zint_symbol*, const unsigned char*, int, int) = nullptr;
    bool loaded = false;
};

const Zint& zint()
{
    return qorv::onDemandTable<Zint>(qorv::ondemand::kZint, [](qorv::LibraryBinder& bind, Zint& f) {
        bind("ZBarcode_Create", f.create);
        bind("ZBarcode_Delete", f.destroy);
        bind("ZBarcode_Encode_and_Buffer_Vector", f.encodeVector);
    });
}

struct QrEncode {
    QRcode* (*encodeString)(const char*, int, QRecLevel, QRencodeMode, int) = nullptr;
    void (*free)(QRcode*) = nullptr;
    bool loaded = false;
};

const QrEncode& qrencode()
{
    return qorv::onDemandTable<QrEncode>(qorv::ondemand::kQrEncode, [](qorv::LibraryBinder& bind, QrEncode& f) {
        bind("QRcode_encodeString", f.encodeString);
        bind("QRcode_free", f.free);
    });
}

} // namespace

extern "C" {

zint_symbol* ZBarcode_Create(void)
{
    if (!zint().loaded) {
        errno = ELIBACC;
        return nullptr;
    }
    return zint().create();
}

void ZBarcode_Delete(zint_symbol* symbol)
{
    if (zint().loaded)
        zint().destroy(symbol);
}

int ZBarcode_Encode_and_Buffer_Vector(zint_symbol* symbol, const unsigned char* source, int length, int rotate_angle)
{
    return zint().loaded ? zint().encodeVector(symbol, source, length, rotate_angle) : ZINT_ERROR_MEMORY;
}

QRcode* QRcode_encodeString(const char* string, int version, QRecLevel level, QRencodeMode hint, int casesensitive)
{
    if (!qrencode().loaded) {
        errno = ELIBACC;
        return nullptr;
    }
    return qrencode().encodeString(string, version, level, hint, casesensitive);
}

void QRcode_free(QRcode* qrcode)
{
    if (qrencode().loaded)
        qrencode().free(qrcode);
}

} // extern "C"

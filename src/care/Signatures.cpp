#include "care/Signatures.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/Signature.h"
#include "settings/Preferences.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace qorv {
namespace {

const QLatin1String kPrefix("QORVSIG1:");
constexpr int kKeyBytes = 32;
constexpr int kMacBytes = 32;
// The old pad's data holds the pen strokes, the signer's details and a
// digest of the record: fewer bytes than this hold no signature.
constexpr int kLegacyMinimumBytes = 64;

// Only used when the program runs without the pharmacy's preferences.
const IniKey& iniKey()
{
    static const IniKey key{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("FIRMAKEY"), QString()};
    return key;
}

QByteArray parseKey(const QString& stored)
{
    const QByteArray key = QByteArray::fromHex(stored.trimmed().toLatin1());
    return key.size() == kKeyBytes && key.toHex() == stored.trimmed().toLatin1().toLower() ? key : QByteArray();
}

// The key's line of Param as stored, after "=" (the first line wins); empty
// when there is none.
QString storedKeyLine(const QStringList& param)
{
    for (const QString& line : param) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(QLatin1String("FirmaClave"), Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

enum class KeyState { Readable, Missing, Unreadable };

// The key as stored now; `state` says whether there is one and whether it
// reads, `stored` the stored text of one that does not.
QByteArray readKey(KeyState* state, QString* stored = nullptr)
{
    *state = KeyState::Missing;
    const auto unreadable = [&](const QString& text) {
        if (text.trimmed().isEmpty())
            return;
        *state = KeyState::Unreadable;
        if (stored)
            *stored = text;
    };
    if (!Preferences) {
        const QByteArray key = parseKey(iniKey().readEnciphered());
        if (!key.isEmpty())
            *state = KeyState::Readable;
        else
            unreadable(iniKey().read());
        return key;
    }
    if (const QByteArray key = parseKey(Preferences->FirmaClave); !key.isEmpty()) {
        *state = KeyState::Readable;
        return key;
    }
    // A workstation keeps its preferences in memory all day: another one may
    // have made the pharmacy's key since they were read. Taking a new key
    // then would overwrite it and turn every signature made with it into a
    // "manipulated" one.
    if (!Preferences->connectionName().isEmpty()) {
        const TPreferences now(Preferences->connectionName());
        if (const QByteArray key = parseKey(now.FirmaClave); !key.isEmpty()) {
            Preferences->FirmaClave = now.FirmaClave;
            *state = KeyState::Readable;
            return key;
        }
        unreadable(storedKeyLine(now.paramLines()));
        return {};
    }
    unreadable(storedKeyLine(Preferences->paramLines()));
    if (*state == KeyState::Missing)
        unreadable(Preferences->FirmaClave);
    return {};
}

// Told once for each stored key that cannot be read, not at every
// signature of a list.
void tellUnreadableKey(KeyState state, const QString& stored)
{
    static QString toldFor;
    if (state != KeyState::Unreadable) {
        toldFor.clear();
        return;
    }
    if (toldFor == stored)
        return;
    toldFor = stored;
    LogWrite(QStringLiteral(": ERROR: FIRMA: the stored signature key cannot be read: no signature is checked or made "
                            "until it is mended"));
}

// The key as stored now, told when it cannot be read.
QByteArray currentKey(KeyState* state)
{
    QString stored;
    const QByteArray key = readKey(state, &stored);
    tellUnreadableKey(*state, stored);
    return key;
}

// A framed note where the strokes would be.
QImage framedNote(const QSize& size, const QString& text)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.drawText(img.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
    return img;
}

// Each field as its length, a colon, its bytes and a comma: no value can
// stand in for a neighbour's.
void addField(QByteArray& out, const QByteArray& value)
{
    out += QByteArray::number(value.size());
    out += ':';
    out += value;
    out += ',';
}

QByteArray sealedBytes(const QString& registro, const SignatureFields& f, const QByteArray& png)
{
    QByteArray out("qorv-signature 1,");
    addField(out, registro.toUtf8());
    addField(out, f.firmante.toUtf8());
    addField(out, f.titulo.toUtf8());
    addField(out, f.comentario.toUtf8());
    addField(out, f.fecha.toUtf8());
    addField(out, QCryptographicHash::hash(png, QCryptographicHash::Sha256));
    return out;
}

QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.constData(), key.size(), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), mac, &len))
        return {};
    return QByteArray(reinterpret_cast<const char*>(mac), int(len));
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

QByteArray signatureKey(bool crear)
{
    KeyState state = KeyState::Missing;
    if (const QByteArray found = currentKey(&state); !found.isEmpty())
        return found;
    // A stored key is never replaced, readable or not: the signatures made
    // with it are checked again once it is mended.
    if (!crear || state == KeyState::Unreadable)
        return {};

    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1) {
        LogWrite(QStringLiteral(": ERROR: FIRMA: no random source for the signature key"));
        return {};
    }
    const QString text = QString::fromLatin1(key.toHex());
    bool stored = false;
    if (Preferences) {
        const QString before = Preferences->FirmaClave;
        Preferences->FirmaClave = text;
        stored = SavePreferences();
        if (!stored && Preferences->lastSaveRefused() && parseKey(Preferences->FirmaClave).isEmpty()) {
            // Another setting held here had changed elsewhere: the fields now
            // hold the stored row, and the key is stored on its own.
            Preferences->FirmaClave = text;
            stored = SavePreferences();
        }
        // A key another workstation stored first is never replaced: the
        // save took it, and it seals this signature too.
        if (stored && Preferences->FirmaClave != text) {
            if (const QByteArray kept = parseKey(Preferences->FirmaClave); !kept.isEmpty()) {
                LogWrite(QStringLiteral(": FIRMA: the signature key stored by another workstation is used"));
                return kept;
            }
            stored = false; // a stored key that cannot be read is kept, and no other replaces it
        }
        if (!stored && Preferences->FirmaClave == text)
            Preferences->FirmaClave = before;
    } else {
        stored = iniKey().writeEnciphered(text);
    }
    if (!stored) {
        // A signature sealed with a key that is not kept could never be
        // verified again.
        LogWrite(QStringLiteral(": ERROR: FIRMA: the signature key could not be stored"));
        return {};
    }
    LogWrite(QStringLiteral(": FIRMA: a new signature key was generated"));
    return key;
}

bool signatureKeyUnreadable()
{
    KeyState state = KeyState::Missing;
    currentKey(&state);
    return state == KeyState::Unreadable;
}

bool isQorvSignature(const QString& firma)
{
    return firma.startsWith(kPrefix);
}

bool isLegacyPadSignature(const QString& firma)
{
    // The old pad's control stored its data as base64 of binary data, in
    // lines or not. Recognised by its whole structure: strict base64 (only
    // line breaks between its characters, padding only at the end, written
    // as an encoder writes it), enough bytes for strokes and a digest, and
    // binary rather than text, so that a typed text, or a text made base64,
    // is never taken for a signature.
    QByteArray compact;
    compact.reserve(firma.size());
    for (const QChar c : firma) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        const char16_t u = c.unicode();
        const bool base64 = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'+' || u == u'/' || u == u'=';
        if (!base64)
            return false;
        compact += char(u);
    }
    if (compact.size() % 4 != 0)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kLegacyMinimumBytes || decoded.decoded.toBase64() != compact)
        return false;
    qsizetype text = 0;
    for (const char ch : decoded.decoded) {
        const uchar b = uchar(ch);
        if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n')
            ++text;
    }
    return text * 4 < decoded.decoded.size() * 3;
}

QString signRecord(const QString& registro, const SignatureFields& campos)
{
    if (campos.imagen.isNull())
        return {};
    const QByteArray png = pngBytes(campos.imagen);
    const QByteArray key = signatureKey(true);
    if (png.isEmpty() || key.isEmpty())
        return {};
    const QByteArray mac = hmac(key, sealedBytes(registro, campos, png));
    if (mac.size() != kMacBytes)
        return {};
    QJsonObject o;
    o.insert(QStringLiteral("firmante"), campos.firmante);
    o.insert(QStringLiteral("titulo"), campos.titulo);
    o.insert(QStringLiteral("comentario"), campos.comentario);
    o.insert(QStringLiteral("fecha"), campos.fecha);
    o.insert(QStringLiteral("imagen"), QString::fromLatin1(png.toBase64()));
    o.insert(QStringLiteral("mac"), QString::fromLatin1(mac.toBase64()));
    return kPrefix + QString::fromLatin1(QJsonDocument(o).toJson(QJsonDocument::Compact).toBase64());
}

SignatureCheck checkSignature(const QString& registro, const QString& firma)
{
    SignatureCheck c;
    if (firma.isEmpty())
        return c;
    c.present = true;
    c.manipulada = true; // until it verifies
    if (!isQorvSignature(firma)) {
        // Recognised by its format only: a plain text where a signature
        // belongs is no signature, and says so.
        if (isLegacyPadSignature(firma)) {
            c.legacy = true;
            c.manipulada = false;
        }
        return c;
    }

    const auto json = QByteArray::fromBase64Encoding(firma.mid(kPrefix.size()).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!json)
        return c;
    const QJsonDocument doc = QJsonDocument::fromJson(*json);
    if (!doc.isObject())
        return c;
    const QJsonObject o = doc.object();
    SignatureFields f;
    f.firmante = o.value(QStringLiteral("firmante")).toString();
    f.titulo = o.value(QStringLiteral("titulo")).toString();
    f.comentario = o.value(QStringLiteral("comentario")).toString();
    f.fecha = o.value(QStringLiteral("fecha")).toString();
    c.firmante = f.firmante;
    c.titulo = f.titulo;
    c.comentario = f.comentario;
    c.fecha = f.fecha;

    const auto png = QByteArray::fromBase64Encoding(o.value(QStringLiteral("imagen")).toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    const auto mac = QByteArray::fromBase64Encoding(o.value(QStringLiteral("mac")).toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!png || !mac || mac.decoded.size() != kMacBytes)
        return c;

    KeyState state = KeyState::Missing;
    const QByteArray key = currentKey(&state);
    if (key.isEmpty()) {
        // A key that cannot be read checks nothing: the record may be as
        // it was signed.
        if (state == KeyState::Unreadable) {
            c.manipulada = false;
            c.claveIlegible = true;
        }
        return c;
    }
    const QByteArray expected = hmac(key, sealedBytes(registro, f, *png));
    c.manipulada = expected.size() != kMacBytes
        || CRYPTO_memcmp(expected.constData(), mac.decoded.constData(), kMacBytes) != 0;
    // A manipulated signature is never drawn: its strokes may not be the
    // signer's.
    if (!c.manipulada)
        c.imagen.loadFromData(*png, "PNG");
    return c;
}

QString rebindSignature(const QString& registroAnterior, const QString& registroNuevo, const QString& firma)
{
    const SignatureCheck c = checkSignature(registroAnterior, firma);
    if (!c.present || c.legacy || c.manipulada || c.claveIlegible || c.imagen.isNull()) {
        LogWrite(QStringLiteral(": FIRMA: a signature that does not verify is not moved to its stored record"));
        return {};
    }
    return signRecord(registroNuevo, {c.firmante, c.titulo, c.comentario, c.fecha, c.imagen});
}

SignatureKindRule signatureKindRule(int tipo)
{
    const auto flag = [](int TPreferences::*f) { return Preferences && Preferences->*f != 0; };
    switch (tipo) {
    case FirmaTipoRegistro:
        return {QStringLiteral("CAPTION_FIRMA_REG"), QStringLiteral("Firma Registro"),
                flag(&TPreferences::Firma_Registro), true};
    case FirmaTipoPreparacion:
        return {QStringLiteral("CAPTION_FIRMA_CARGA"), QStringLiteral("Firma Preparación"),
                flag(&TPreferences::Firma_Preparacion), true};
    case FirmaTipoValidacion:
        return {QStringLiteral("CAPTION_FIRMA_VALIDACION"), QStringLiteral("Firma ValidaciÓn"),
                flag(&TPreferences::Firma_Validacion), true};
    case FirmaTipoEntrega:
        // The recipient types the name first: no capture at once.
        return {QStringLiteral("CAPTION_FIRMA_CENTREGA"), QStringLiteral("Firma Entrega"),
                flag(&TPreferences::Firma_Entrega), false};
    case FirmaTipoFactura:
        return {QStringLiteral("CAPTION_FIRMA_CENTREGA"), QStringLiteral("Firma Entrega"),
                flag(&TPreferences::Firma_Factura), true};
    default:
        return {};
    }
}

QString SignatureKindRule::titulo() const
{
    return tituloClave.isEmpty() ? QString() : Lng(tituloClave, tituloDefecto);
}

QString signatureDateText(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString legacySignatureText()
{
    return Lng(QStringLiteral("CAPTION_FIRMA_ANTIGUA"), QStringLiteral("signature present (legacy)"));
}

QString unreadableKeyText()
{
    return Lng(QStringLiteral("CAPTION_FIRMA_CLAVE_ILEGIBLE"),
               QStringLiteral("NO SE PUEDE LEER LA CLAVE DE LAS FIRMAS: FIRMA SIN COMPROBAR"));
}

QImage signatureDrawing(const SignatureCheck& check, const QSize& size)
{
    if (!check.present || check.manipulada || size.isEmpty())
        return {};
    if (check.claveIlegible)
        return framedNote(size, unreadableKeyText());
    if (!check.legacy)
        return check.imagen.isNull() ? QImage()
                                     : check.imagen.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return framedNote(size, legacySignatureText());
}

} // namespace qorv

/*
 * Turns link texts into marked, authenticated cipher text and back. encrypt and encryptMachine
 * differ in marker and key and share seal; decrypt reads the marker to pick the key and passes the
 * rest to open. Key texts become AES keys through keyFor, whose two-entry cache is the state of
 * the class and can change on enciphering and deciphering alike. Cipher failures are returned, not
 * thrown: a null string from seal, nullopt from open.
 */
#include "machine/MachineCipher.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qorv {
namespace {

constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr char kConnectionMarker = '*';
constexpr char kMachineMarker = '$';

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

QByteArray aesKey(const QString& keyText)
{
    return QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha256).left(16);
}

QString seal(char marker, const QString& plain, const QByteArray& key)
{
    const QByteArray in = plain.toUtf8();
    // A nonce must not repeat under one AES-GCM key, so each text draws a new one, and without it
    // no text is produced.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
        return {};
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    QByteArray out(in.size() + 16, '\0');
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The cipher is chosen first, then the nonce length, and key and nonce come last, because the
    // length has to be set before the nonce is loaded.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()))
            != 1
        || EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(in.constData()),
                             static_cast<int>(in.size()))
            != 1)
        return {};
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), o + total, &len) != 1)
        return {};
    total += len;
    out.resize(total);
    QByteArray tag(kTagSize, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return {};
    // A plain text "HELLO" gives 12 + 5 + 16 = 33 bytes, which are 44 Base64 characters, or 45
    // with the marker.
    return QChar::fromLatin1(marker) + QString::fromLatin1(QByteArray(nonce + out + tag).toBase64());
}

std::optional<QString> open(const QString& body, const QByteArray& key)
{
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes is the least possible, a nonce and a tag around an empty text; with fewer, the
    // slices below would overlap.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        return std::nullopt;
    const QByteArray& all = decoded.decoded;
    const QByteArray nonce = all.left(kNonceSize);
    QByteArray tag = all.right(kTagSize);
    const QByteArray ct = all.mid(kNonceSize, all.size() - kNonceSize - kTagSize);
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    QByteArray out(ct.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    int total = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()))
            != 1
        || EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(ct.constData()),
                             static_cast<int>(ct.size()))
            != 1)
        return std::nullopt;
    total = len;
    // The tag must be set before the final call, which checks it; until that call succeeds the
    // bytes in out are unverified and must not be returned.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1)
        return std::nullopt; // wrong key or damaged text
    total += len;
    out.resize(total);
    return QString::fromUtf8(out);
}

} // namespace

bool isEncipheredText(const QString& text)
{
    return !text.isEmpty()
        && (text.at(0) == QLatin1Char(kConnectionMarker) || text.at(0) == QLatin1Char(kMachineMarker));
}

QString Aes128MachineCipher::generateKey()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int n = sizeof(alphabet) - 1; // 62
    QString key;
    while (key.size() < 16) {
        unsigned char b[32];
        if (RAND_bytes(b, sizeof b) != 1)
            break;
        for (unsigned char c : b) {
            // Bytes 248 to 255 are dropped because they would favour the first eight characters.
            // 247 % 62 is 61, the last character, so each character is hit by exactly four byte
            // values.
            if (c < 248 && key.size() < 16) // 248 = 4 * 62: no bias
                key += QLatin1Char(alphabet[c % n]);
        }
    }
    return key;
}

QByteArray Aes128MachineCipher::keyFor(const QString& keyText)
{
    // An unused slot's null text equals an empty keyText, so the key is tested as well; otherwise
    // an empty key text would match a slot that holds no AES key.
    for (const DerivedKey& k : m_keys)
        if (!k.key.isEmpty() && k.text == keyText)
            return k.key;
    // Slots are replaced in turn, not by last use. With the machine key in slot 0 and a connection
    // key in slot 1, a new connection key overwrites slot 0, and the machine key is then worked
    // out again into slot 1.
    DerivedKey& slot = m_keys[m_nextKey];
    m_nextKey = (m_nextKey + 1) % 2;
    slot = {keyText, aesKey(keyText)};
    return slot.key;
}

QString Aes128MachineCipher::encrypt(const QString& plain, const QString& connectionKey)
{
    return seal(kConnectionMarker, plain, keyFor(connectionKey));
}

QString Aes128MachineCipher::encryptMachine(const QString& plain, const QString& machineKey)
{
    return seal(kMachineMarker, plain, keyFor(machineKey));
}

std::optional<QString> Aes128MachineCipher::decrypt(const QString& cipher, const QString& connectionKey,
                                                    const QString& machineKey)
{
    if (!isEncipheredText(cipher))
        return std::nullopt;
    const QString body = cipher.mid(1).trimmed();
    return open(body, keyFor(cipher.at(0) == QLatin1Char(kConnectionMarker) ? connectionKey : machineKey));
}

} // namespace qorv

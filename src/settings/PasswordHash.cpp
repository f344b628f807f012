/*
 * Builds and checks stored password values. Creating one draws a random salt, derives a key and
 * joins scheme, iteration count, salt and key with "$"; checking parses those pieces back and
 * derives again with the stored salt and count. A value without that form is deciphered instead
 * and compared as plain text.
 */
#include "settings/PasswordHash.h"

#include "base/TextCipher.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qorv {
namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds on what a stored value may ask for, so that a damaged or hostile
// row cannot make a login hang.
constexpr int kMinIterations = 1;
constexpr int kMaxIterations = 10000000;

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// Fills out only after every piece has passed: four parts, the known scheme, a count within
// bounds, strict Base64, a salt that is not empty and a hash of kHashBytes.
bool parse(const QString& stored, Parsed* out)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < kMinIterations || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes)
        return false;
    out->iterations = iterations;
    out->salt = *salt;
    out->hash = *hash;
    return true;
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray pw = password.toUtf8();
    QByteArray key(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(key.size()),
                          reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        return {};
    return key;
}

} // namespace

QString hashPassword(const QString& password, int iterations)
{
    // A count out of bounds is replaced by the default, because parse would refuse a value stored
    // with it and the password could never match.
    if (iterations < kMinIterations || iterations > kMaxIterations)
        iterations = kPasswordHashIterations;
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        return {};
    const QByteArray key = derive(password, salt, iterations);
    if (key.isEmpty())
        return {};
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$')
        + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

bool isPasswordHash(const QString& stored)
{
    Parsed p;
    return parse(stored, &p);
}

bool verifyPasswordHash(const QString& password, const QString& stored)
{
    Parsed p;
    if (!parse(stored, &p))
        return false;
    // A failed derivation gives an empty key, which the length test turns into a mismatch.
    // CRYPTO_memcmp also needs equal lengths to stay inside both buffers.
    const QByteArray key = derive(password, p.salt, p.iterations);
    return key.size() == p.hash.size() && CRYPTO_memcmp(key.constData(), p.hash.constData(), size_t(key.size())) == 0;
}

bool passwordMatches(const QString& password, const QString& stored)
{
    if (isPasswordHash(stored))
        return verifyPasswordHash(password, stored);
    // The failure marker is tested before the comparison; otherwise a password equal to the marker
    // would match a value that does not decipher.
    const QString clear = DescifrarTexto(stored);
    if (clear == cipherFailureValue())
        return false;
    return clear == password;
}

} // namespace qorv

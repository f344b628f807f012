/*
 * Turns text into key characters and back. Each UTF-16 unit becomes two characters picked from the
 * key by its code modulo 16 and divided by 16, and the key turns one place after each pick.
 * Characters from outside the key are scattered between them as noise, so deciphering first drops
 * whatever is not in the key and then replays the same turns. The Base64 pair and the IniKey
 * methods are built on these two routines and the program's key.
 */
#include "base/TextCipher.h"

#include "base/IniFile.h"
#include "base/IniKey.h"
#include "base/Log.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace qorv {
namespace {

// How many characters a text character becomes; the code of a character is
// split into its low and high nibble-like parts by this base.
constexpr int kBase = 16;
// A code modulo kBase runs from 0 to 15, so a shorter key would have no character for some
// remainders.
constexpr int kMinKeyLength = 16;
// isEncipheredText measures runs against the maximum too: lowering it would make texts stored
// earlier with longer runs pass for clear ones.
constexpr int kBuiltInMinNoise = 0;
constexpr int kBuiltInMaxNoise = 5;

// "ABCD" becomes "DABC". Both directions must turn the key after every key character, or their
// positions no longer agree.
void rotateRight(QString& k)
{
    if (k.size() > 1) {
        const QChar last = k.back();
        k.chop(1);
        k.prepend(last);
    }
}

// The alphabet minus the key: 48 characters for a 16-character key, none for a key that uses all
// 64, which then gets no noise.
QString noiseSet(const QString& key)
{
    QString set;
    for (const QChar c : cipherAlphabet()) {
        if (!key.contains(c))
            set += c;
    }
    return set;
}

// A run of n distinct noise characters; never more than the set holds.
QString noiseRun(const QString& set, int n)
{
    QString pool = set;
    QString run;
    n = qMin(n, int(pool.size()));
    QRandomGenerator* rng = QRandomGenerator::global();
    for (int i = 0; i < n; ++i) {
        const int at = int(rng->bounded(quint32(pool.size())));
        run += pool.at(at);
        pool.remove(at, 1);
    }
    return run;
}

int drawWithin(int range)
{
    // Gives 0 to range - 1; equal noise limits make the range 0, and the draw is skipped.
    return range > 0 ? int(QRandomGenerator::global()->bounded(quint32(range))) : 0;
}

} // namespace

const QString& cipherAlphabet()
{
    // Letters, digits, "+" and "/": printable, safe in INI values and
    // database texts, and holding every character of the program's key.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    return alphabet;
}

QString cipherFailureValue()
{
    return QString(QChar(1));
}

QString programCipherKey()
{
    const QString key = inikeys::CipherKey.read().trimmed();
    return key.isEmpty() ? inikeys::CipherKey.def : key;
}

bool cipherKeyValid(const QString& key)
{
    if (key.size() < kMinKeyLength)
        return false;
    const QString& alphabet = cipherAlphabet();
    for (int i = 0; i < key.size(); ++i) {
        // A repeated character would have two positions, and the indexOf of deciphering would find
        // just the first.
        if (!alphabet.contains(key.at(i)) || key.indexOf(key.at(i), i + 1) >= 0)
            return false;
    }
    return true;
}

QString CifrarTextoConClave(const QString& text, const QString& key, int minNoise, int maxNoise)
{
    if (maxNoise < minNoise)
        std::swap(minNoise, maxNoise);
    minNoise = qMax(minNoise, 0);
    maxNoise = qMin(maxNoise, 100);
    if (!cipherKeyValid(key))
        return QString();

    // A character whose high part has no key character cannot be enciphered;
    // refusing the whole text keeps a value from being stored half-lost.
    for (const QChar c : text) {
        // With a 16-character key, code 233 gives 14 and passes, while code 8364 gives 522 and is
        // refused.
        if (c.unicode() / kBase >= key.size())
            return cipherFailureValue();
    }

    QString k = key;
    QString cipher;
    cipher.reserve(text.size() * 2);
    for (const QChar c : text) {
        const int code = c.unicode();
        // For "A", code 65, this takes position 1 and, after the turn, position 4; deciphering
        // finds 1 and 4 again and rebuilds 1 + 4 * 16 = 65.
        cipher += k.at(code % kBase);
        rotateRight(k);
        cipher += k.at(code / kBase);
        rotateRight(k);
    }

    const QString set = noiseSet(key);
    const int range = maxNoise - minNoise;
    // The extra 1 gives even an empty text a leading noise character when the set has any;
    // isEncipheredText relies on it.
    QString result = noiseRun(set, minNoise + drawWithin(range) + 1);
    result.reserve(result.size() + cipher.size() * (maxNoise + 1));
    for (const QChar c : cipher) {
        result += c;
        result += noiseRun(set, minNoise + drawWithin(range));
    }
    return result;
}

QString DescifrarTextoConClave(const QString& text, const QString& key)
{
    if (!cipherKeyValid(key))
        return cipherFailureValue();

    QString kept;
    for (const QChar c : text) {
        if (key.contains(c))
            kept += c;
    }
    if (kept.size() % 2 != 0)
        return cipherFailureValue();

    QString k = key;
    QString plain;
    plain.reserve(kept.size() / 2);
    for (int i = 0; i < kept.size(); i += 2) {
        const int f = k.indexOf(kept.at(i));
        if (f < 0)
            return cipherFailureValue();
        rotateRight(k);
        const int m = k.indexOf(kept.at(i + 1));
        if (m < 0)
            return cipherFailureValue();
        plain += QChar(char16_t(f + m * kBase));
        rotateRight(k);
    }
    return plain;
}

QString CifrarTexto(const QString& text)
{
    return CifrarTextoConClave(text, programCipherKey(), kBuiltInMinNoise, kBuiltInMaxNoise);
}

QString DescifrarTexto(const QString& text)
{
    return DescifrarTextoConClave(text, programCipherKey());
}

bool isEncipheredText(const QString& stored, QString* plain)
{
    const QString key = programCipherKey();
    const QString& alphabet = cipherAlphabet();
    if (stored.isEmpty() || !cipherKeyValid(key))
        return false;
    // Every enciphered text starts with noise, when there is noise at all.
    const bool noise = key.size() < alphabet.size();
    if (noise && key.contains(stored.front()))
        return false;
    // The runs CifrarTexto writes: the first of 1 to 5 noise characters,
    // each later one of 0 to 4, none repeating a character.
    QString run;
    bool first = true;
    for (const QChar c : stored) {
        if (!alphabet.contains(c))
            return false;
        if (key.contains(c)) {
            run.clear();
            first = false;
            continue;
        }
        if (run.contains(c) || run.size() >= (first ? kBuiltInMaxNoise : kBuiltInMaxNoise - 1))
            return false;
        run += c;
    }
    const QString clear = DescifrarTextoConClave(stored, key);
    if (clear == cipherFailureValue())
        return false;
    // Tabs and line breaks count as control characters here, so an enciphered text holding them is
    // reported as not enciphered.
    for (const QChar c : clear) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return false;
    }
    if (plain)
        *plain = clear;
    return true;
}

QString CifrarTextoBase64(const QString& text)
{
    const QString b64 = QString::fromLatin1(text.toUtf8().toBase64());
    return CifrarTextoConClave(b64, programCipherKey(), kBuiltInMinNoise, kBuiltInMaxNoise);
}

QString DescifrarTextoBase64(const QString& text)
{
    // The failure value is no Base64 character and the decoder skips it, so a failure comes back
    // as an empty text.
    const QString b64 = DescifrarTextoConClave(text, programCipherKey());
    return QString::fromUtf8(QByteArray::fromBase64(b64.toLatin1()));
}

// --- Enciphered INI keys ------------------------------------------------------

QString IniKey::readEnciphered() const
{
    const QString stored = IniFile(path()).readString(section, name, QString());
    if (stored.isEmpty())
        return def;
    const QString plain = DescifrarTexto(stored);
    // The default replaces a value that cannot be deciphered, but one that deciphers to the empty
    // text is returned empty.
    if (plain == cipherFailureValue()) {
        LogWrite(QStringLiteral(": ERROR: ") + name + QStringLiteral(" no se puede descifrar; valor por defecto"));
        return def;
    }
    return plain;
}

bool IniKey::writeEnciphered(const QString& plain) const
{
    const QString cipher = CifrarTexto(plain);
    // An empty cipher means the key is not valid; in both cases the method leaves before anything
    // is written.
    if (cipher.isEmpty() || cipher == cipherFailureValue())
        return false;
    return write(cipher);
}

} // namespace qorv

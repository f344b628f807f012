#pragma once
// How load files are read and written on this workstation: the console's
// keys of section VERSION of the program's own INI file, the country (for
// the national-code check digit) and the per-line cipher.
#include <QString>

#include <optional>

namespace qorv {

// The key every installation has enciphered load-file lines with so far;
// LINEKEY of [VERSION] (stored with the program's text cipher) replaces it.
inline constexpr char kDefaultLoadFileLineKey[] = "/QW5eRtPLMNsDK2Hj";

struct LoadFileSettings {
    QString folder; // DIRCARGA: the load folder
    bool encipher = false; // IENCRIPT: lines are read and written enciphered
    bool controlMedi = false; // ICONTROLMEDI: an R2 line needs its name and description
    QString country = QStringLiteral("0"); // "0": six-digit codes get their check digit
    QString lineKey = QString::fromLatin1(kDefaultLoadFileLineKey);

    // DIRCARGA (the program folder when empty), IENCRIPT, ICONTROLMEDI and
    // LINEKEY of the own INI; the country from the preferences (Pais), else
    // PAIS of the own INI.
    static LoadFileSettings fromIni();
};

// The cipher of whole load-file lines. An enciphered line holds no line
// break and no ";". Deciphering gives the line back, or nothing when the
// text is not a line enciphered with that key.
class LoadFileLineCipher {
public:
    virtual ~LoadFileLineCipher() = default;
    // The empty text when enciphering failed.
    virtual QString encrypt(const QString& line, const QString& key) = 0;
    virtual std::optional<QString> decrypt(const QString& text, const QString& key) = 0;
};

// AES-128 over OpenSSL, the machine link's cipher: "*" and Base64 of nonce,
// cipher text and tag.
LoadFileLineCipher& defaultLoadFileLineCipher();

} // namespace qorv

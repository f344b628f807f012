#pragma once
// Encipherment of the machine link. The machine and the program share a
// 16-character machine key (a setting); on each connection the program makes
// a fresh connection key and hands it to the machine under the machine key.
//
// Cipher text format (ours, the simulated machine uses the same): a marker
// character, then Base64 of nonce(12) + AES-128-GCM cipher text + tag(16).
// "*" marks a text enciphered with the connection key, "$" one enciphered
// with the machine key. The AES key is the first 16 bytes of SHA-256 of the
// key text, so any key text works. GCM makes a wrong key or a damaged frame
// fail to decipher instead of yielding garbage that the parser might take.
#include <QByteArray>
#include <QString>

#include <optional>

namespace qorv {

class MachineCipher {
public:
    virtual ~MachineCipher() = default;
    // A new random connection key (16 letters and digits).
    virtual QString generateKey() = 0;
    // `plain` enciphered with the connection key ("*" + ...).
    virtual QString encrypt(const QString& plain, const QString& connectionKey) = 0;
    // `plain` enciphered with the machine key ("$" + ...).
    virtual QString encryptMachine(const QString& plain, const QString& machineKey) = 0;
    // Deciphers a text that starts with "*" (connection key) or "$" (machine
    // key); nothing when the text is not a valid cipher text for that key.
    virtual std::optional<QString> decrypt(const QString& cipher, const QString& connectionKey,
                                           const QString& machineKey) = 0;
};

// True when the text starts with one of the two cipher markers.
bool isEncipheredText(const QString& text);

// AES-128-GCM over OpenSSL EVP.
class Aes128MachineCipher final : public MachineCipher {
public:
    QString generateKey() override;
    QString encrypt(const QString& plain, const QString& connectionKey) override;
    QString encryptMachine(const QString& plain, const QString& machineKey) override;
    std::optional<QString> decrypt(const QString& cipher, const QString& connectionKey,
                                   const QString& machineKey) override;

private:
    // The AES key of a key text, kept for the last two texts used (the
    // connection's and the machine's): worked out once, not for every frame.
    QByteArray keyFor(const QString& keyText);
    struct DerivedKey {
        QString text;
        QByteArray key;
    };
    DerivedKey m_keys[2];
    int m_nextKey = 0;
};

} // namespace qorv

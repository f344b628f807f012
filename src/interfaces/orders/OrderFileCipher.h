#pragma once
// The outside symmetric cipher that enciphered care-home orders come in.
// Its algorithm is not known here, so the program's default reports its
// library missing and enciphered orders fail (and are kept); a site or a
// test plugs in a cipher with the same interface.
#include <QString>

namespace qorv {

// The text the cipher's wrapper raises when the library is missing.
inline constexpr char kOrderCipherMissing[] = "DAv.Security.Cryptography.dll missing!";

class OrderFileCipher {
public:
    virtual ~OrderFileCipher() = default;
    // The cipher's library is there.
    virtual bool available() const = 0;
    // Text, password, salt and algorithm number in; the text out, empty
    // when the cipher failed.
    virtual QString decrypt(const QString& text, const QString& password, const QString& salt, int algorithm) = 0;
    virtual QString encrypt(const QString& text, const QString& password, const QString& salt, int algorithm) = 0;
};

// The default: no library.
OrderFileCipher& defaultOrderFileCipher();

// The text deciphered with algorithm 3. Throws OrderError with
// kOrderCipherMissing when the library is missing; empty when the cipher
// failed.
QString DescifrarTextoPedido(const QString& text, const QString& key, const QString& salt, OrderFileCipher& cipher);

} // namespace qorv

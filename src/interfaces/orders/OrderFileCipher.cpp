/*
 * Deciphers order text through whichever cipher the caller passes; the default one reports itself
 * unavailable, so using it ends in an OrderError.
 */
#include "interfaces/orders/OrderFileCipher.h"

#include "interfaces/orders/OrderTables.h"

namespace qorv {

namespace {

class MissingOrderFileCipher final : public OrderFileCipher {
public:
    bool available() const override { return false; }
    QString decrypt(const QString&, const QString&, const QString&, int) override { return {}; }
    QString encrypt(const QString&, const QString&, const QString&, int) override { return {}; }
};

} // namespace

OrderFileCipher& defaultOrderFileCipher()
{
    // Built on the first call and shared by every caller, who must not delete it.
    static MissingOrderFileCipher cipher;
    return cipher;
}

QString DescifrarTextoPedido(const QString& text, const QString& key, const QString& salt, OrderFileCipher& cipher)
{
    // Asked before decrypt, whose empty result could not tell a missing library from a failed
    // decipherment.
    if (!cipher.available())
        throw OrderError(QString::fromLatin1(kOrderCipherMissing));
    return cipher.decrypt(text, key, salt, 3);
}

} // namespace qorv

#pragma once
// The tests' own order cipher: AES-128 over OpenSSL (the machine link's
// cipher) with the key made of password and salt; algorithm 3 only.
#include "interfaces/orders/OrderFileCipher.h"
#include "machine/MachineCipher.h"

namespace qorv::test {

class TestOrderCipher final : public OrderFileCipher {
public:
    bool available() const override { return true; }
    QString decrypt(const QString& text, const QString& password, const QString& salt, int algorithm) override
    {
        if (algorithm != 3)
            return {};
        return m_aes.decrypt(text.trimmed(), key(password, salt), key(password, salt)).value_or(QString());
    }
    QString encrypt(const QString& text, const QString& password, const QString& salt, int algorithm) override
    {
        return algorithm == 3 ? m_aes.encrypt(text, key(password, salt)) : QString();
    }

private:
    static QString key(const QString& password, const QString& salt) { return password + QLatin1Char('|') + salt; }
    Aes128MachineCipher m_aes;
};

} // namespace qorv::test

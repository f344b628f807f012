// Stored password form: hashes verify only their own password, carry their
// own salt and cost, and the enciphered values of older versions still match.
#include "base/TextCipher.h"
#include "settings/PasswordHash.h"
#include "support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

class PasswordHash : public test::ProgramFolderTest {};

TEST_F(PasswordHash, HashVerifiesOnlyItsOwnPassword)
{
    // The low cost keeps the test quick. It is written into the stored text, so verifying needs no
    // separate setting.
    const QString stored = hashPassword(QStringLiteral("Farmacia#1"), 1000);
    ASSERT_TRUE(isPasswordHash(stored)) << stored.toStdString();
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
    EXPECT_FALSE(stored.contains(QStringLiteral("Farmacia")));

    const struct {
        const char* typed;
        bool matches;
    } cases[] = {
        {"Farmacia#1", true}, {"farmacia#1", false}, {"Farmacia#1 ", false}, {"", false}, {"Farmacia#", false},
    };
    // The typed text is compared exactly: a change of case, a trailing blank or a missing last
    // character is enough to fail.
    for (const auto& c : cases)
        EXPECT_EQ(verifyPasswordHash(QString::fromUtf8(c.typed), stored), c.matches) << c.typed;
}

// Same password and same cost, so only the salt can make the texts differ. Both still verify
// because the salt is read back from the stored text.
TEST_F(PasswordHash, SaltMakesEveryHashDifferent)
{
    const QString a = hashPassword(QStringLiteral("igual"), 1000);
    const QString b = hashPassword(QStringLiteral("igual"), 1000);
    EXPECT_NE(a, b);
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("igual"), a));
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("igual"), b));
}

TEST_F(PasswordHash, DefaultCostIsStoredAndNonAsciiPasswordsWork)
{
    const QString stored = hashPassword(QStringLiteral("contraseña€"));
    // Without a cost argument the constant is used and recorded in the text, so hashes made under
    // another cost can still be checked.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(kPasswordHashIterations)));
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("contraseña€"), stored));
    // Fails if the password is reduced to plain letters before hashing, since ñ would then equal
    // n.
    EXPECT_FALSE(verifyPasswordHash(QStringLiteral("contrasena€"), stored));
}

TEST_F(PasswordHash, DamagedOrForeignValuesAreNotHashes)
{
    const QString good = hashPassword(QStringLiteral("x"), 1000);
    // The fields are scheme, iteration count and two more. The rows below reuse good fields, so
    // most of them are wrong in a single place.
    const QStringList parts = good.split(QLatin1Char('$'));
    const QString cases[] = {
        QString(),
        QStringLiteral("pbkdf2-sha256$1000$abc"),
        QStringLiteral("pbkdf2-sha1$1000$") + parts[2] + QLatin1Char('$') + parts[3],
        QStringLiteral("pbkdf2-sha256$0$") + parts[2] + QLatin1Char('$') + parts[3],
        QStringLiteral("pbkdf2-sha256$999999999$") + parts[2] + QLatin1Char('$') + parts[3],
        QStringLiteral("pbkdf2-sha256$1000$") + parts[2] + QStringLiteral("$AAAA"),
        QStringLiteral("pbkdf2-sha256$1000$!!!$") + parts[3],
        CifrarTexto(QStringLiteral("x")),
    };
    // The typed password is the one behind the good hash, so a refusal comes from the damaged form
    // alone. Counts of 0 and 999999999 are both refused, so the cost has a lower and an upper
    // limit.
    for (const QString& c : cases) {
        EXPECT_FALSE(isPasswordHash(c)) << c.toStdString();
        EXPECT_FALSE(verifyPasswordHash(QStringLiteral("x"), c)) << c.toStdString();
    }
}

TEST_F(PasswordHash, LegacyEncipheredValuesStillMatch)
{
    const QString legacy = CifrarTexto(QStringLiteral("Clave99"));
    EXPECT_TRUE(passwordMatches(QStringLiteral("Clave99"), legacy));
    EXPECT_FALSE(passwordMatches(QStringLiteral("clave99"), legacy));
    // The same call accepts both stored forms, so callers need not know which one a user has.
    EXPECT_TRUE(passwordMatches(QStringLiteral("Clave99"), hashPassword(QStringLiteral("Clave99"), 1000)));
    // A value that does not decipher never matches, whatever is typed.
    // ("k" alone is half a character pair under the default key.)
    EXPECT_FALSE(passwordMatches(cipherFailureValue(), QStringLiteral("k")));
    EXPECT_FALSE(passwordMatches(QString(), QStringLiteral("k")));
}

} // namespace
} // namespace qorv

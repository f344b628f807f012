// The link cipher round-trips with our own peer and refuses what it cannot
// read instead of passing garbage on.
#include "machine/MachineCipher.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace qorv {
namespace {

TEST(DispenserCipher, RoundTripWithEitherKey)
{
    Aes128MachineCipher c;
    const QString key = c.generateKey();
    const QString machineKey = QStringLiteral("4r%K!7pQm&*$2Hx6");
    // The text holds the separator | and characters beyond ASCII, so the round trip also covers
    // its conversion to bytes and back.
    const QString plain = QStringLiteral("STARTU;MTI=;UMOpcmV6;|answerht;1;2;|ñ€");
    const QString a = c.encrypt(plain, key);
    const QString b = c.encryptMachine(plain, machineKey);
    // The first character tells decrypt which of its two keys to use: * for the connection key, $
    // for the machine key.
    EXPECT_TRUE(a.startsWith(QLatin1Char('*')));
    EXPECT_TRUE(b.startsWith(QLatin1Char('$')));
    // Messages end with |, so an enciphered text containing one would be split in the middle.
    EXPECT_FALSE(a.contains(QLatin1Char('|')));
    EXPECT_FALSE(b.contains(QLatin1Char('|')));
    EXPECT_EQ(c.decrypt(a, key, machineKey), plain);
    EXPECT_EQ(c.decrypt(b, key, machineKey), plain);
    // The same text enciphers differently each time.
    EXPECT_NE(c.encrypt(plain, key), a);
}

TEST(DispenserCipher, WrongKeyDamagedOrPlainTextIsRefused)
{
    Aes128MachineCipher c;
    const QString key = c.generateKey();
    const QString a = c.encrypt(QStringLiteral("answerht;1;2;|"), key);
    // The right key is passed here in the machine key's place, and a * text must not be tried with
    // it.
    EXPECT_FALSE(c.decrypt(a, c.generateKey(), key).has_value());
    QString damaged = a;
    // Picks a letter that differs from the one present, so the text really changes while its
    // length and alphabet stay valid.
    damaged[10] = damaged[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_FALSE(c.decrypt(damaged, key, key).has_value());
    EXPECT_FALSE(c.decrypt(QStringLiteral("*not base64 !"), key, key).has_value());
    EXPECT_FALSE(c.decrypt(QStringLiteral("*"), key, key).has_value());
    EXPECT_FALSE(c.decrypt(QStringLiteral("answerht;1;2;|"), key, key).has_value());
}

TEST(DispenserCipher, EachKeyOpensOnlyItsOwnTextsWhateverKeysWereUsedBefore)
{
    // One cipher object through key after key (a new connection key per
    // connection, a changed machine key), and another object as the peer.
    Aes128MachineCipher c, peer;
    const QStringList keys{c.generateKey(), c.generateKey(), QStringLiteral("4r%K!7pQm&*$2Hx6"), c.generateKey()};
    const QString plain = QStringLiteral("REQUESTSTATUS;|");
    for (int round = 0; round < 3; ++round) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString& key = keys[i];
            // The next key in the ring, so it is never the same entry as key.
            const QString& other = keys[(i + 1) % keys.size()];
            const QString a = c.encrypt(plain, key);
            EXPECT_EQ(peer.decrypt(a, key, other), plain) << i;
            EXPECT_FALSE(c.decrypt(a, other, key).has_value()) << i;
            // The machine text is made with key, but decrypt gets key as the connection key, so
            // the $ marker must lead it to the other one and fail.
            EXPECT_FALSE(peer.decrypt(c.encryptMachine(plain, key), key, other).has_value()) << i;
            EXPECT_EQ(c.decrypt(peer.encryptMachine(plain, other), key, other), plain) << i;
        }
    }
}

TEST(DispenserCipher, KeysAreSixteenLettersAndDigitsAndDiffer)
{
    Aes128MachineCipher c;
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString k = c.generateKey();
        ASSERT_EQ(k.size(), 16);
        // isLetterOrNumber also accepts letters of other scripts; the limit of 128 keeps each
        // character to one byte, sixteen for an AES-128 key.
        for (QChar ch : k)
            EXPECT_TRUE(ch.isLetterOrNumber() && ch.unicode() < 128);
        seen.insert(k);
    }
    // A set drops duplicates, so 50 entries mean that no key came twice.
    EXPECT_EQ(seen.size(), 50);
}

} // namespace
} // namespace qorv

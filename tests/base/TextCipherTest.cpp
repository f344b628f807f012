#include "base/TextCipher.h"

#include "support/TempProgramFolder.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::ProgramFolderTest;

namespace {

const QString kProgramKey = QStringLiteral("/k4mwRtepYgHu7sd");
const QString kFailure = QString(QChar(1));

// Splits an enciphered text into its noise runs: the run before the first key
// character and the run after each key character.
struct Parsed {
    QString keyChars;
    QStringList runs;
};

Parsed parse(const QString& cipher, const QString& key)
{
    Parsed p;
    p.runs << QString();
    for (const QChar c : cipher) {
        if (key.contains(c)) {
            p.keyChars += c;
            p.runs << QString();
        } else {
            p.runs.last() += c;
        }
    }
    return p;
}

class TextCipherTest : public ProgramFolderTest {};

TEST_F(TextCipherTest, AlphabetHoldsTheProgramKey)
{
    const QString& alphabet = cipherAlphabet();
    EXPECT_EQ(alphabet.size(), 64);
    EXPECT_EQ(QSet<QChar>(alphabet.begin(), alphabet.end()).size(), 64);
    for (const QChar c : alphabet)
        EXPECT_TRUE(c.isPrint() && !c.isSpace()) << int(c.unicode());
    EXPECT_TRUE(cipherKeyValid(kProgramKey));
    EXPECT_EQ(programCipherKey(), kProgramKey);
}

// Cipher texts built by hand from the key's rotations, with noise characters
// (never key characters) put in between.
TEST_F(TextCipherTest, DeciphersHandBuiltTexts)
{
    struct Case {
        QString cipher;
        QString plain;
    };
    const Case cases[] = {
        {QStringLiteral("ABkCm"), QStringLiteral("A")},
        {QStringLiteral("Ckm+dk"), QStringLiteral("AA")}, // same letter, other pair
        {QStringLiteral("AZpBmx7Cm9pkQH+d"), QStringLiteral("Hola")},
        {QStringLiteral("xkmduHkgHYg"), QStringLiteral("Año 1")},
        {QStringLiteral("9ks"), QStringLiteral("ñ")},
        {QStringLiteral("Qdg"), QStringLiteral("¿")},
        {QStringLiteral("A/d"), QString(QChar(0))},
        {QStringLiteral("ABC"), QString()}, // noise only
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescifrarTexto(c.cipher), c.plain) << c.cipher.toStdString();
        EXPECT_EQ(DescifrarTextoConClave(c.cipher, kProgramKey), c.plain) << c.cipher.toStdString();
    }
    // "€" in Base64 is "4oKs", enciphered as these key characters.
    EXPECT_EQ(DescifrarTextoBase64(QStringLiteral("Aw4B7mCedD7/")), QStringLiteral("€"));
}

TEST_F(TextCipherTest, EnciphersToTheKeyCharactersAmongNoise)
{
    struct Case {
        QString plain;
        QString keyChars;
    };
    const Case cases[] = {
        {QStringLiteral("A"), QStringLiteral("km")},
        {QStringLiteral("AA"), QStringLiteral("kmdk")},
        {QStringLiteral("Hola"), QStringLiteral("pm7mpkHd")},
        {QStringLiteral("ñ"), QStringLiteral("ks")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            const QString cipher = CifrarTexto(c.plain);
            const Parsed p = parse(cipher, kProgramKey);
            ASSERT_EQ(p.keyChars, c.keyChars) << cipher.toStdString();
            ASSERT_EQ(p.runs.size(), c.keyChars.size() + 1);
            for (int i = 0; i < p.runs.size(); ++i) {
                const QString& run = p.runs.at(i);
                if (i == 0) {
                    EXPECT_GE(run.size(), 1);
                    EXPECT_LE(run.size(), 5);
                } else {
                    EXPECT_LE(run.size(), 4);
                }
                EXPECT_EQ(QSet<QChar>(run.begin(), run.end()).size(), run.size()) << "noise repeats in a run";
                for (const QChar n : run)
                    EXPECT_TRUE(cipherAlphabet().contains(n));
            }
        }
    }
}

TEST_F(TextCipherTest, RoundTripsDifferEveryTime)
{
    const QString texts[] = {
        QStringLiteral("clave de la máquina"),
        QStringLiteral("¿Año? ñÑ çÇ ü 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"),
        QString(QChar(255)) + QChar(0) + QChar(1),
    };
    for (const QString& t : texts) {
        const QString a = CifrarTexto(t);
        const QString b = CifrarTexto(t);
        EXPECT_NE(a, b);
        EXPECT_EQ(DescifrarTexto(a), t);
        EXPECT_EQ(DescifrarTexto(b), t);
    }
}

TEST_F(TextCipherTest, NoiseLengthsFollowTheBounds)
{
    struct Case {
        int minNoise;
        int maxNoise;
        int firstMin;
        int firstMax;
        int laterMin;
        int laterMax;
    };
    const Case cases[] = {
        {3, 3, 4, 4, 3, 3}, // no range: fixed runs
        {5, 0, 1, 5, 0, 4}, // swapped bounds
        {-4, 2, 1, 2, 0, 1}, // negative minimum becomes 0
        {40, 1000, 41, 48, 40, 48}, // capped at 100, runs never longer than the 48 noise characters
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 10; ++round) {
            const QString cipher = CifrarTextoConClave(QStringLiteral("xyz"), kProgramKey, c.minNoise, c.maxNoise);
            const Parsed p = parse(cipher, kProgramKey);
            ASSERT_EQ(p.runs.size(), 7);
            EXPECT_GE(p.runs.first().size(), c.firstMin) << c.minNoise << " " << c.maxNoise;
            EXPECT_LE(p.runs.first().size(), c.firstMax) << c.minNoise << " " << c.maxNoise;
            for (int i = 1; i < p.runs.size(); ++i) {
                EXPECT_GE(p.runs.at(i).size(), c.laterMin);
                EXPECT_LE(p.runs.at(i).size(), c.laterMax);
            }
            EXPECT_EQ(DescifrarTextoConClave(cipher, kProgramKey), QStringLiteral("xyz"));
        }
    }
}

TEST_F(TextCipherTest, InvalidKeysFail)
{
    const QString keys[] = {
        QStringLiteral("/k4mwRtepYgHu7s"), // 15 characters
        QStringLiteral("/k4mwRtepYgHu7ss"), // repeated character
        QStringLiteral("/k4mwRtepYgHu7s-"), // "-" is not in the alphabet
        QStringLiteral("/k4mwRtepYgHu7sñ"), QString(),
    };
    for (const QString& key : keys) {
        EXPECT_FALSE(cipherKeyValid(key)) << key.toStdString();
        EXPECT_EQ(CifrarTextoConClave(QStringLiteral("abc"), key, 0, 5), QString()) << key.toStdString();
        EXPECT_EQ(DescifrarTextoConClave(QStringLiteral("km"), key), kFailure) << key.toStdString();
    }
}

TEST_F(TextCipherTest, BrokenCipherTextsGiveTheFailureValue)
{
    const QString texts[] = {
        QStringLiteral("k"), // odd count of key characters
        QStringLiteral("AkmBd"),
        QStringLiteral("kmdkH"),
    };
    for (const QString& t : texts)
        EXPECT_EQ(DescifrarTexto(t), kFailure) << t.toStdString();
    // A stored value that was never enciphered reads as the failure value or
    // as a shorter text, never as itself.
    EXPECT_NE(DescifrarTexto(QStringLiteral("secreto")), QStringLiteral("secreto"));
}

TEST_F(TextCipherTest, CharactersOutsideTheKeysDomain)
{
    // Code 256 and above cannot be written with a 16-character key: the whole
    // text is refused rather than stored with a character lost.
    const QString outside[] = {
        QStringLiteral("€"),
        QStringLiteral("precio 5 €"),
        QString(QChar(256)),
        QStringLiteral("😀"),
    };
    for (const QString& t : outside) {
        EXPECT_EQ(CifrarTexto(t), kFailure) << t.toStdString();
        // The Base64 variant carries any text.
        const QString cipher = CifrarTextoBase64(t);
        EXPECT_EQ(DescifrarTextoBase64(cipher), t);
    }
    EXPECT_EQ(DescifrarTextoBase64(CifrarTextoBase64(QString())), QString());

    // A longer key widens the domain: 32 characters reach code 511.
    const QString longKey = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
    const QString wide = QString(QChar(256)) + QChar(511);
    EXPECT_EQ(DescifrarTextoConClave(CifrarTextoConClave(wide, longKey, 0, 5), longKey), wide);
    EXPECT_EQ(CifrarTextoConClave(QString(QChar(512)), longKey, 0, 5), kFailure);
}

TEST_F(TextCipherTest, KeyComesFromTheSetting)
{
    const QString otherKey = QStringLiteral("ABCDEFGHIJKLMNOPabcdefghijklmnop");
    folder.write("Qorv.ini", "[VERSION]\nCIPHERKEY=ABCDEFGHIJKLMNOPabcdefghijklmnop\n");
    EXPECT_EQ(programCipherKey(), otherKey);
    const QString cipher = CifrarTexto(QStringLiteral("clave"));
    EXPECT_EQ(DescifrarTextoConClave(cipher, otherKey), QStringLiteral("clave"));
    EXPECT_EQ(DescifrarTexto(cipher), QStringLiteral("clave"));

    // An empty setting keeps the key every existing value was written with.
    folder.write("Qorv.ini", "[VERSION]\nCIPHERKEY=\n");
    EXPECT_EQ(programCipherKey(), kProgramKey);
    EXPECT_EQ(DescifrarTexto(QStringLiteral("AZpBmx7Cm9pkQH+d")), QStringLiteral("Hola"));
}

} // namespace

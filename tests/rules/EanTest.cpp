#include "rules/Ean.h"

#include <QImage>

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

struct CheckCase {
    const char* input;
    bool wasRight;
    const char* after;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.input;
}

class EanCheckDigitTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(EanCheckDigitTest, ChecksAndCorrectsTheLastDigit)
{
    const CheckCase& c = GetParam();
    QString code = QString::fromLatin1(c.input);
    EXPECT_EQ(ComprobarDigitoEAN(code), c.wasRight) << c.input;
    EXPECT_EQ(code, QString::fromLatin1(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EanCheckDigitTest,
    ::testing::Values(
        // EAN-8: the load code of patient 12, load 7.
        CheckCase{"00120070", false, "00120074"}, CheckCase{"00120074", true, "00120074"},
        CheckCase{"00120075", false, "00120074"}, // off by one
        CheckCase{"00120073", false, "00120074"},
        // EAN-13 (weights 1,3 from the left).
        CheckCase{"8470006543214", true, "8470006543214"}, CheckCase{"8470006543215", false, "8470006543214"},
        CheckCase{"4006381333931", true, "4006381333931"},
        // GTIN-14 and UPC-A lengths follow the GS1 rule from the right.
        CheckCase{"08470006543214", true, "08470006543214"}, CheckCase{"012345678905", true, "012345678905"},
        // Not checkable: left as they are.
        CheckCase{"", false, ""}, CheckCase{"7", false, "7"}, CheckCase{"0012007A", false, "0012007A"}));

TEST(EanCheckDigit, WeightedSum116GivesFour)
{
    // 1,3 weights over 12 data digits summing to 116.
    // 9*1 + 9*3 + 9*1 + 9*3 + 9*1 + 9*3 + 2*1 + 0*3 + 2*1 + 1*3 + 1*1 + 0*3 = 116
    QString code = QStringLiteral("9999992021100");
    EXPECT_FALSE(ComprobarDigitoEAN(code));
    EXPECT_EQ(code, QStringLiteral("9999992021104"));
}

TEST(EanValid, OnlyEightOrThirteenDigitsWithRightCheck)
{
    EXPECT_TRUE(EsEanValido(QStringLiteral("00120074")));
    EXPECT_TRUE(EsEanValido(QStringLiteral("8470006543214")));
    EXPECT_FALSE(EsEanValido(QStringLiteral("00120075")));
    EXPECT_FALSE(EsEanValido(QStringLiteral("0012007"))); // wrong length
    EXPECT_FALSE(EsEanValido(QStringLiteral("08470006543214"))); // 14: not an EAN
    EXPECT_FALSE(EsEanValido(QStringLiteral("0012007X")));
}

TEST(EanPattern, LengthsAndGuards)
{
    const QString p8 = PatronEAN(QStringLiteral("00120074"));
    ASSERT_EQ(p8.size(), 67);
    EXPECT_TRUE(p8.startsWith(QStringLiteral("x0x")));
    EXPECT_TRUE(p8.endsWith(QStringLiteral("x0x")));
    EXPECT_EQ(p8.mid(31, 5), QStringLiteral("0x0x0"));
    // Digits 1-4 in set A, 5-8 in set C: "0" is 0001101 / 1110010.
    EXPECT_EQ(p8.mid(3, 7), QStringLiteral("0001101"));
    EXPECT_EQ(p8.mid(36, 7), QStringLiteral("1110010"));

    const QString p13 = PatronEAN(QStringLiteral("8470006543214"));
    ASSERT_EQ(p13.size(), 95);
    EXPECT_TRUE(p13.startsWith(QStringLiteral("x0x")));
    EXPECT_TRUE(p13.endsWith(QStringLiteral("x0x")));
    // First digit 8: parity BABBA for digits 3-7; digit 2 ("4") in set A.
    EXPECT_EQ(p13.mid(3, 7), QStringLiteral("0100011"));
    EXPECT_EQ(p13.mid(10, 7), QStringLiteral("0010001")); // digit 3 "7" in set B

    EXPECT_TRUE(PatronEAN(QStringLiteral("123456789")).isEmpty());
    // A wrong check digit is corrected before the bars are made.
    EXPECT_EQ(PatronEAN(QStringLiteral("00120070")), p8);
}

TEST(EanImage, DrawsEightAndThirteenOnly)
{
    const QImage i8 = GenerarCodigoEAN(QStringLiteral("00120074"));
    ASSERT_FALSE(i8.isNull());
    EXPECT_EQ(i8.height(), 75);
    EXPECT_EQ(i8.width(), 100);
    // Module 1 is a guard at x = 11: dark from y 10 to 55.
    EXPECT_EQ(QColor(i8.pixel(11, 54)), QColor(Qt::black));
    EXPECT_EQ(QColor(i8.pixel(12, 30)), QColor(Qt::white)); // module 2 is light

    const QImage i13 = GenerarCodigoEAN(QStringLiteral("8470006543214"));
    ASSERT_FALSE(i13.isNull());
    EXPECT_GT(i13.width(), 95 + 10); // the last module lies inside

    EXPECT_TRUE(GenerarCodigoEAN(QStringLiteral("123456789")).isNull());
}

} // namespace

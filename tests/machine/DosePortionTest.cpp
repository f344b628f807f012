// Portions, the per-portion split of a posology, and the dose's counts and state.
#include "machine/Dosis.h"

#include <gtest/gtest.h>

#include <numeric>

namespace qorv {
namespace {

// The sum starts from a default-made Fraction, so the default has to be zero. Equality is exact:
// eight eighths have to give 1 itself, with no rounding left over.
TEST(DosePortionTest, PortionsAddUpToWholeTablets)
{
    Fraction sum;
    for (int i = 0; i < 8; ++i)
        sum += Fraction::eighth();
    EXPECT_EQ(sum, Fraction(1));
    EXPECT_EQ(Fraction::third() * Fraction(3), Fraction(1));
    EXPECT_EQ(Fraction::twoThirds() + Fraction::third(), Fraction(1));
    // Truncation goes toward zero: 7/4 splits into 1 and 3/4, and -7/4 gives -1 where rounding
    // down would give -2.
    EXPECT_EQ(Fraction(7, 4).truncated(), 1);
    EXPECT_EQ(Fraction(7, 4).fractionalPart(), Fraction(3, 4));
    EXPECT_EQ(Fraction(-7, 4).truncated(), -1);
}

// The decimals are cut to two places, so 1/8 is written 0.12 and 2/3 is written 0.66. Reading one
// back has to give the exact portion, not 12/100 or 66/100.
struct PortionText {
    Fraction portion;
    const char* decimal;
    const char* prefix;
};

class DosePortionTextTest : public ::testing::TestWithParam<PortionText> {};

// The stored and printed texts are the fixed decimals of the portions.
TEST_P(DosePortionTextTest, FormatsAndReadsBack)
{
    const PortionText& c = GetParam();
    EXPECT_EQ(c.portion.decimalText(), QString::fromLatin1(c.decimal));
    EXPECT_EQ(c.portion.prefix(), QString::fromLatin1(c.prefix));
    EXPECT_EQ(Fraction::fromPortionText(QString::fromLatin1(c.decimal)), c.portion);
    // A decimal comma has to read the same as a point, since posologies write amounts such as
    // 0,25.
    EXPECT_EQ(Fraction::fromPortionText(QString::fromLatin1(c.decimal).replace(u'.', u',')), c.portion);
    // A whole tablet has an empty prefix, which leaves nothing to read back.
    if (*c.prefix) {
        EXPECT_EQ(Fraction::fromPortionText(QString::fromLatin1(c.prefix)), c.portion);
    }
}

INSTANTIATE_TEST_SUITE_P(Portions, DosePortionTextTest,
                         ::testing::Values(PortionText{Fraction::whole(), "1", ""},
                                           PortionText{Fraction::half(), "0.5", "(1/2)"},
                                           PortionText{Fraction::quarter(), "0.25", "(1/4)"},
                                           PortionText{Fraction::eighth(), "0.12", "(1/8)"},
                                           PortionText{Fraction::third(), "0.33", "(1/3)"},
                                           PortionText{Fraction::twoThirds(), "0.66", "(2/3)"}));

// Every fraction is kept in lowest terms with a positive denominator, as
// the division by the common divisor gives it, for signs, zeros and the
// largest values a quantity reaches.
TEST(DosePortionTest, FractionsAreKeptInLowestTerms)
{
    // Both 2^62 and its negative fit in 64 bits, so the sign changes below cannot overflow. The
    // last value divides before it multiplies for the same reason.
    const qint64 big = qint64(1) << 62;
    const qint64 values[] = {0,   1,       2,          3,   6,   8,    12,   25,    33,
                             64,  96,      100,        120, 625, 1000, 4096, 99991, 3 * 5 * 7 * 64,
                             big, big - 1, big / 3 * 2};
    for (const qint64 n : values)
        for (const qint64 d : values)
            for (const int signos : {0, 1, 2, 3}) {
                // Bit 0 of signos negates the numerator and bit 1 the denominator, so 3 negates
                // both and the expected fraction is positive again.
                const qint64 num = signos & 1 ? -n : n;
                const qint64 den = signos & 2 ? -d : d;
                const Fraction f(num, den);
                // A zero denominator gives 0/1 whatever the numerator, 0/0 included.
                if (den == 0) {
                    EXPECT_EQ(f.numerator(), 0);
                    EXPECT_EQ(f.denominator(), 1);
                    continue;
                }
                // The divisor is taken from the unsigned values and the sign is put back on the
                // numerator. For 6/-8 it is 2, which gives -3/4. For a zero numerator it is d
                // itself, which gives 0/1.
                const qint64 g = std::gcd(n, d);
                const qint64 signo = (num < 0) != (den < 0) ? -1 : 1;
                EXPECT_EQ(f.numerator(), signo * (n / g)) << num << "/" << den;
                EXPECT_EQ(f.denominator(), d / g) << num << "/" << den;
            }
}

TEST(DosePortionTest, UnknownPortionTextIsZero)
{
    // Text that matches no portion reads as zero and not as an error, so a caller has to test for
    // zero before using the result as a portion.
    EXPECT_TRUE(Fraction::fromPortionText(QStringLiteral("0.4")).isZero());
    EXPECT_TRUE(Fraction::fromPortionText(QStringLiteral("(1/0)")).isZero());
}

TEST(DoseSplitTest, SplitsTakeAmountsPerPortion)
{
    // Each amount is cut into a whole part and a fraction: 1,5 puts 1 in both the whole and the
    // half pattern. Portions that are not used still get a full pattern of zeros.
    const PortionPatterns p = SplitSemana(QStringLiteral("1,5-0-0,25-0"));
    ASSERT_TRUE(p.valido);
    EXPECT_EQ(p.whole, QStringLiteral("1-0-0-0"));
    EXPECT_EQ(p.half, QStringLiteral("1-0-0-0"));
    EXPECT_EQ(p.quarter, QStringLiteral("0-0-1-0"));
    EXPECT_EQ(p.third, QStringLiteral("0-0-0-0"));
    EXPECT_EQ(p.eighth, QStringLiteral("0-0-0-0"));

    // No portion holds three quarters, so 0,75 becomes one half and one quarter, and 0,66 becomes
    // two thirds. The rule after the first colon is not carried into the patterns.
    const PortionPatterns q = SplitSemana(QStringLiteral("0,75-0,66-0,12-2,50:D:D:1"));
    ASSERT_TRUE(q.valido);
    EXPECT_EQ(q.whole, QStringLiteral("0-0-0-2"));
    EXPECT_EQ(q.half, QStringLiteral("1-0-0-1"));
    EXPECT_EQ(q.quarter, QStringLiteral("1-0-0-0"));
    EXPECT_EQ(q.third, QStringLiteral("0-2-0-0"));
    EXPECT_EQ(q.eighth, QStringLiteral("0-0-1-0"));

    const auto entries = q.nonEmpty();
    // The order of the entries is fixed, with whole first and third at index 3. Patterns made only
    // of zeros are left out, which is why p has three entries and q has five.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].porcion, Fraction::whole());
    EXPECT_EQ(entries[3].porcion, Fraction::third());
    EXPECT_EQ(entries[3].pattern, QStringLiteral("0-2-0-0"));
    EXPECT_EQ(p.nonEmpty().size(), 3u); // whole, half, quarter
}

TEST(DoseSplitTest, RefusesAmountsNoPortionHolds)
{
    // Such an amount would lose its fraction silently: a wrong dose.
    for (const char* text : {"1,7-0-0-0", "1-0-0", "x-0-0-0", "1-0-0-0-0"})
        EXPECT_FALSE(SplitSemana(QString::fromLatin1(text)).valido) << text;
    // A refused split offers no entries, so a loop over them loads nothing, not even the whole
    // tablet in 1,7.
    EXPECT_TRUE(SplitSemana(QStringLiteral("1,7-0-0-0")).nonEmpty().empty());
}

TEST(DoseSplitTest, SplitsAWeeklyTable)
{
    // Six days ending in a dash plus the last day make 28 amounts. The 0,50 is in the last take of
    // the last day, so it checks that the cut reaches the end of the table.
    const QString table = QStringLiteral("1,5-0-0-0-").repeated(6) + QStringLiteral("0-0-0-0,50");
    const PortionPatterns p = SplitDosisDia(table + QStringLiteral(":T"));
    ASSERT_TRUE(p.valido);
    EXPECT_EQ(p.whole, QStringLiteral("1-0-0-0-").repeated(6) + QStringLiteral("0-0-0-0"));
    EXPECT_EQ(p.half, QStringLiteral("1-0-0-0-").repeated(6) + QStringLiteral("0-0-0-1"));
    EXPECT_FALSE(SplitDosisDia(QStringLiteral("1-0-0-0")).valido);
    EXPECT_FALSE(SplitDosisDia(QStringLiteral("0,4-0-0-0-").repeated(7).chopped(1)).valido);
}

TEST(DoseModelTest, ModeNames)
{
    // Names are read without regard to case. Unknown text gives dm_none, the same mode that is
    // written as "none".
    EXPECT_EQ(DispenserModeFromName(QStringLiteral("no spd posology")), dm_error_spd);
    EXPECT_EQ(DispenserModeFromName(QStringLiteral("CHARGED")), dm_Charged);
    EXPECT_EQ(DispenserModeFromName(QStringLiteral("load initialization")), dm_LoadInit);
    EXPECT_EQ(DispenserModeFromName(QStringLiteral("whatever")), dm_none);
    EXPECT_EQ(DispenserModeName(dm_none), QStringLiteral("none"));
    EXPECT_EQ(DispenserModeName(dm_error_spd), QStringLiteral("No SPD posology"));
    EXPECT_EQ(DispenserModeName(dm_Charging), QStringLiteral("Charging"));
}

TEST(DoseModelTest, CreateSizesBothArrays)
{
    TDosis dose;
    EXPECT_EQ(dose.Capacity, 28);
    EXPECT_EQ(dose.FDosis.size(), 28u);
    EXPECT_EQ(dose.FDosisOriginal.size(), 28u);
    EXPECT_EQ(dose.TotalPills, 0);
}

TEST(DoseModelTest, LoadDosisFromString)
{
    TDosis dose;
    // The separator after the last number is accepted. The total is 7 days of 1 + 0 + 1 + 0, which
    // is 14.
    ASSERT_TRUE(dose.LoadDosisFromString(QStringLiteral("1;0;1;0;").repeated(7)));
    EXPECT_EQ(dose.TotalPills, 14);
    EXPECT_EQ(dose.RestedPills, 14);
    EXPECT_EQ(dose.FDosisOriginal, dose.FDosis);
    EXPECT_EQ(dose.Mode, dm_error); // no stock yet

    // Without the trailing separator, fewer numbers: only the first cells change.
    ASSERT_TRUE(dose.LoadDosisFromString(QStringLiteral("2;2"), true));
    EXPECT_EQ(dose.FDosis[0], 2);
    EXPECT_EQ(dose.FDosis[1], 2);
    EXPECT_EQ(dose.FDosis[2], 1);
    // This count comes from the two numbers just read, 2 + 2, and not from the whole array, where
    // the older cells keep their values.
    EXPECT_EQ(dose.RestedPills, 4);
    EXPECT_EQ(dose.TotalPills, 14); // planned counts untouched

    // More than 28 numbers: the first 28 count.
    TDosis more;
    ASSERT_TRUE(more.LoadDosisFromString(QStringLiteral("1;").repeated(30)));
    EXPECT_EQ(more.TotalPills, 28);
}

// A load takes all of the text or none of it. An empty place between separators, a negative number
// or a decimal refuses the whole text, and both the cells and the total stay as they were.
TEST(DoseModelTest, MalformedDoseStringLoadsNothing)
{
    TDosis dose;
    ASSERT_TRUE(dose.LoadDosisFromString(QStringLiteral("1;").repeated(28)));
    const TArrayPastillas before = dose.FDosis;
    for (const char* bad : {"1;x;1", "1;;1", "1;-1", ";;", "1.5"}) {
        EXPECT_FALSE(dose.LoadDosisFromString(QString::fromLatin1(bad))) << bad;
        EXPECT_EQ(dose.FDosis, before) << bad;
        EXPECT_EQ(dose.TotalPills, 28) << bad;
    }
}

TEST(DoseModelTest, StillToLoadIsPlannedMinusCurrent)
{
    TDosis dose;
    dose.LoadDosisFromString(QStringLiteral("2;1;0;3"));
    // While current and planned cells are equal, the text gives the whole plan. Once they differ
    // it gives planned minus current, cell by cell: 2;1;0;3 less 1;0;0;3 leaves 1;1;0;0.
    EXPECT_EQ(dose.GetStrDosisArray().left(7), QStringLiteral("2;1;0;3"));
    TArrayPastillas placed(28, 0);
    placed[0] = 1;
    placed[3] = 3;
    dose.SetDosis(placed);
    EXPECT_FALSE(dose.EqualDosis());
    EXPECT_EQ(dose.GetStrDosisArray().left(7), QStringLiteral("1;1;0;0"));
    // RestedPills follows the current cells, 1 + 3, while TotalPills keeps the plan of 6.
    EXPECT_EQ(dose.RestedPills, 4);
    EXPECT_EQ(dose.TotalPills, 6);
    dose.SetDosis({}); // an empty array changes nothing
    EXPECT_EQ(dose.RestedPills, 4);

    // Cancel puts the planned counts back into the current cells, so the count returns to 6.
    dose.Cancel();
    EXPECT_TRUE(dose.EqualDosis());
    EXPECT_EQ(dose.RestedPills, 6);
    dose.clear();
    EXPECT_TRUE(TDosis::isEmpty(dose.FDosis));
}

// total and charged count portions, while available counts whole tablets, so porcion is needed to
// compare them.
struct ModeCase {
    int total;
    int charged;
    Fraction porcion;
    double available;
    enum_DispenserMode expected;
};

class DoseModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DoseModeTest, CalculateMode)
{
    const ModeCase& c = GetParam();
    TDosis dose;
    // The fields are set directly, without loading a dose, so that counts such as -1, which no
    // dose text can give, can be tried too.
    dose.TotalPills = c.total;
    dose.ChargedPills = c.charged;
    dose.Porcion = c.porcion;
    dose.AvailablePills = c.available;
    dose.CalculateMode();
    EXPECT_EQ(dose.Mode, c.expected);
}

// Stock that is exactly enough counts as enough: 10 halves need 5 tablets, so 4 is an error and 5
// starts. Nine eighths need more than one tablet, so 1 is too few. In the last case total and
// charged are equal as well, so -1 has to be told apart from a fully charged dose.
INSTANTIATE_TEST_SUITE_P(
    Modes, DoseModeTest,
    ::testing::Values(ModeCase{10, 0, Fraction::half(), 4, dm_error}, ModeCase{10, 0, Fraction::half(), 5, dm_started},
                      ModeCase{8, 0, Fraction::eighth(), 1, dm_started}, // eight eighths are one tablet
                      ModeCase{9, 0, Fraction::eighth(), 1, dm_error}, ModeCase{3, 0, Fraction::third(), 1, dm_started},
                      ModeCase{5, 5, Fraction::whole(), 5, dm_Charged},
                      ModeCase{-1, -1, Fraction::whole(), 0, dm_error_spd}));

} // namespace
} // namespace qorv

/*
 * Checks how scanned GS1 text is split into elements, both as element strings, where an
 * application identifier (AI) precedes each value, and as format 06 messages with data
 * identifiers. AnalizarGS1 gives the elements with an error and a reason, while GS1ValorAI answers
 * a single value straight from the text, so several tests hold the two against each other. One
 * parameterized suite reads the same four pack elements under varying separators, prefixes and
 * order; another pairs each faulty scan with its error and with what may still be answered. The
 * single tests take measures, long numbers, units and edge cases of lot and date.
 */
#include "rules/Gs1.h"

#include <QLocale>

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

// ASCII group separator, which scanners send for the FNC1 that closes a variable-length element.
const QString GS = QString(QChar(0x1D));
// GTIN-14 of a Spanish pack (national code 654321, check digit 4).
const QString GTIN = QStringLiteral("08470006543214");

// The GTIN (14 digits) and the expiry (6 digits, 271231 for 31 December 2027) have fixed lengths
// and need nothing after them. The lot has a variable length, so sep must follow it, or the serial
// number would be read as part of the lot. The serial ends the code and needs no separator.
QString pack(const QString& sep)
{
    return QStringLiteral("01") + GTIN + QStringLiteral("17271231") + QStringLiteral("10LOT42") + sep
        + QStringLiteral("21SER123");
}

struct GoodCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    QString code;
};

// Prints the name instead of the code, which can hold control characters.
void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class Gs1GoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(Gs1GoodTest, AnswersTheFourPackElements)
{
    const Gs1Parse p = AnalizarGS1(GetParam().code);
    ASSERT_TRUE(p.valido) << qPrintable(p.motivo);
    EXPECT_EQ(p.valor(QStringLiteral("01")), QStringLiteral("8470006543214")); // leading zero dropped
    EXPECT_EQ(p.valor(QStringLiteral("17")), QStringLiteral("271231"));
    EXPECT_EQ(p.valor(QStringLiteral("10")), QStringLiteral("LOT42"));
    EXPECT_EQ(p.valor(QStringLiteral("21")), QStringLiteral("SER123"));
    // The loop alone would pass if no element had AI 17, but the check of valor("17") above
    // already proves there is one. Its date text turns the year-month-day digits 271231 into
    // 31/12/27.
    for (const Gs1Element& e : p.elementos) {
        if (e.ai == u"17") {
            EXPECT_EQ(e.fecha, QStringLiteral("31/12/27"));
        }
    }
    EXPECT_EQ(GS1ValorAI(GetParam().code, QStringLiteral("10")), QStringLiteral("LOT42"));
}

// The character ] is a separator in the Bracket case but opens a symbology identifier in ]d2, ]C1
// and ]Q3, so a change to prefix handling must keep the two uses apart. In the last case the
// serial comes before the expiry and carries the separator, while the lot closes the code without
// one.
INSTANTIATE_TEST_SUITE_P(SeparatorsAndPrefixes, Gs1GoodTest,
                         ::testing::Values(GoodCase{"GroupSeparator", pack(GS)},
                                           GoodCase{"Pipe", pack(QStringLiteral("|"))},
                                           GoodCase{"Bracket", pack(QStringLiteral("]"))},
                                           GoodCase{"CCedilla", pack(QString(QChar(0xC7)))},
                                           GoodCase{"ECircumflex", pack(QString(QChar(0xCA)))},
                                           GoodCase{"PlusC1", QStringLiteral("+C1") + pack(GS)},
                                           GoodCase{"DataMatrixId", QStringLiteral("]d2") + pack(GS)},
                                           GoodCase{"Gs1_128Id", QStringLiteral("]C1") + pack(GS)},
                                           GoodCase{"QrId", QStringLiteral("]Q3") + pack(GS)},
                                           GoodCase{"SerialFirstLotLast",
                                                    QStringLiteral("01") + GTIN + QStringLiteral("21SER123") + GS
                                                        + QStringLiteral("17271231") + QStringLiteral("10LOT42")}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lot has 20 characters, the most that AI 10 allows, so this is also the upper limit that must
// still be accepted.
TEST(Gs1, LotAtTheEndNeedsNoSeparator)
{
    const QString code = QStringLiteral("01") + GTIN + QStringLiteral("10ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(GS1ValorAI(code, QStringLiteral("10")), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
}

TEST(Gs1, MeasureElementsCarryDecimalsAndUnit)
{
    // The decimal mark of a measure follows the default locale, so the comma in 1,25 needs
    // Spanish. The locale is set back right after the parse, before any ASSERT can leave the test
    // early and pass the Spanish format on to later tests.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const Gs1Parse p = AnalizarGS1(QStringLiteral("3103001250"));
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(p.valido);
    ASSERT_EQ(p.elementos.size(), 1);
    EXPECT_EQ(p.elementos[0].ai, QStringLiteral("310"));
    // The fourth digit of 3103001250 gives the decimals: AI 310, 3 decimals, value 001250, hence
    // 1.250, shown without its last zero. In 3670000042 below that digit is 0, so 000042 stays the
    // whole number 42.
    EXPECT_EQ(p.elementos[0].valor, QStringLiteral("1,25"));
    EXPECT_EQ(p.elementos[0].decimales, 3);
    EXPECT_EQ(p.elementos[0].unidades, QStringLiteral("Kilogramos"));

    const Gs1Parse q = AnalizarGS1(QStringLiteral("3670000042"));
    ASSERT_TRUE(q.valido);
    EXPECT_EQ(q.elementos[0].ai, QStringLiteral("367"));
    EXPECT_EQ(q.elementos[0].valor, QStringLiteral("42"));
    EXPECT_EQ(q.elementos[0].unidades, QStringLiteral("Pulgadas cubicas"));
}

TEST(Gs1, EighteenDigitSerialShippingContainerStaysExact)
{
    // A double would round this value; the digits are kept as they are.
    EXPECT_EQ(GS1ValorAI(QStringLiteral("00100000000000000001"), QStringLiteral("00")),
              QStringLiteral("100000000000000001"));
}

TEST(Gs1, Format06MessageUsesDataIdentifiers)
{
    // Each data identifier is answered under the AI of the same meaning: 9N as 01, 1T as 10 and D
    // as 17. Group separators divide the fields and the character 0x04 ends the message.
    const QString msg = QStringLiteral("[=:06") + GS + QStringLiteral("9N110375286414") + GS
        + QStringLiteral("1TABC123") + GS + QStringLiteral("D271231") + QString(QChar(0x04));
    const Gs1Parse p = AnalizarGS1(msg);
    ASSERT_TRUE(p.valido) << qPrintable(p.motivo);
    EXPECT_TRUE(p.formato06);
    EXPECT_EQ(p.valor(QStringLiteral("01")), QStringLiteral("110375286414")); // as read, no conversion
    EXPECT_EQ(p.valor(QStringLiteral("10")), QStringLiteral("ABC123"));
    EXPECT_EQ(p.valor(QStringLiteral("17")), QStringLiteral("271231"));
    // A product code with leading zeros is answered as AI 01 of an element
    // string is: without them, its characters as read kept.
    const Gs1Parse gtin = AnalizarGS1(QStringLiteral("[=:06") + GS + QStringLiteral("9N08470006543214") + QChar(0x04));
    ASSERT_TRUE(gtin.valido) << qPrintable(gtin.motivo);
    ASSERT_EQ(gtin.elementos.size(), 1);
    EXPECT_EQ(gtin.valor(QStringLiteral("01")), QStringLiteral("8470006543214"));
    EXPECT_EQ(gtin.elementos.first().leido, QStringLiteral("08470006543214"));
}

TEST(Gs1, UnitNames)
{
    // The numbers tested lie at the edges: 18 still has a name, while 0, 19 and -1 give an empty
    // string.
    EXPECT_EQ(NombreUnidadGS1(0), QString());
    EXPECT_EQ(NombreUnidadGS1(16), QStringLiteral("Onzas"));
    EXPECT_EQ(NombreUnidadGS1(18), QStringLiteral("Galones"));
    EXPECT_EQ(NombreUnidadGS1(19), QString());
    EXPECT_EQ(NombreUnidadGS1(-1), QString());
}

struct BadCase {
    const char* name;
    QString code;
    Gs1Error error;
    int elementsBefore; // elements read before the fault
    // The reading stopped at an unknown AI or a separator where an AI was
    // expected: the elements before it are answered. Any other fault tells
    // of a misread scan and nothing is.
    bool answersBefore = false;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class Gs1BadTest : public ::testing::TestWithParam<BadCase> {};

// Elements can be counted and still not be answered: EmptyLot reads the GTIN, so elementsBefore is
// 1, yet GS1ValorAI for 01 must be empty.
TEST_P(Gs1BadTest, IsNotValidWithTheReason)
{
    const BadCase& c = GetParam();
    const Gs1Parse p = AnalizarGS1(c.code);
    EXPECT_FALSE(p.valido);
    EXPECT_EQ(p.error, c.error);
    EXPECT_FALSE(p.motivo.isEmpty());
    EXPECT_EQ(p.elementos.size(), c.elementsBefore);
    EXPECT_EQ(p.utilizable(), c.answersBefore);
    // Index 0 relies on the table: a case that sets answersBefore must have elementsBefore of at
    // least 1. UnknownAiFirst stops at an unknown AI too, but with nothing read before it, so it
    // is not usable.
    if (c.answersBefore)
        EXPECT_EQ(GS1ValorAI(c.code, p.elementos.at(0).ai), p.elementos.at(0).valor);
    else
        EXPECT_TRUE(GS1ValorAI(c.code, QStringLiteral("01")).isEmpty());
}

// A pack whose code ends in an element the table does not know (AI 240,
// additional product identification) is read up to it: its medication,
// expiry and lot.
TEST(Gs1, ACodeEndingInAnUnknownElementAnswersThoseBeforeIt)
{
    // The separator after the lot matters here, since without it 240XYZ would be taken as more
    // characters of the lot.
    const QString code = QStringLiteral("01") + GTIN + QStringLiteral("17271231") + QStringLiteral("10LOT42") + GS
        + QStringLiteral("240XYZ");
    EXPECT_EQ(GS1ValorAI(code, QStringLiteral("01")), QStringLiteral("8470006543214"));
    EXPECT_EQ(GS1ValorAI(code, QStringLiteral("17")), QStringLiteral("271231"));
    EXPECT_EQ(GS1ValorAI(code, QStringLiteral("10")), QStringLiteral("LOT42"));
    EXPECT_TRUE(GS1ValorAI(code, QStringLiteral("240")).isEmpty());
}

// Control characters refuse the whole scan, so LineFeed and Tab count 0 elements although a full
// GTIN comes first. GtinCutShort has 12 digits after the AI instead of 14, whereas LetterInGtin
// has all 14 characters and so fails on content. MissingFnc1LotSwallowsSerial runs lot and serial
// together into 27 characters, over the limit of 20. For GtinCheckDigitOff, weights 3 and 1 from
// the left over 0847000654321 sum to 66, so the check digit is 4 and 5 is refused.
INSTANTIATE_TEST_SUITE_P(
    BadInput, Gs1BadTest,
    ::testing::Values(
        BadCase{"EmptyScan", QString(), Gs1Error::Empty, 0},
        BadCase{"OnlyPrefix", QStringLiteral("]d2"), Gs1Error::Empty, 0},
        BadCase{"LineFeed", QStringLiteral("01") + GTIN + QStringLiteral("\n"), Gs1Error::ControlCharacter, 0},
        BadCase{"Tab", QStringLiteral("01") + GTIN + QStringLiteral("\t10A"), Gs1Error::ControlCharacter, 0},
        BadCase{"LeadingGroupSeparator", GS + QStringLiteral("01") + GTIN, Gs1Error::MisplacedSeparator, 0},
        BadCase{"SeparatorAfterFixedLength", QStringLiteral("01") + GTIN + GS + QStringLiteral("17271231"),
                Gs1Error::MisplacedSeparator, 1, true},
        BadCase{"DoubledSeparator",
                QStringLiteral("01") + GTIN + QStringLiteral("10A") + GS + GS + QStringLiteral("21B"),
                Gs1Error::MisplacedSeparator, 2, true},
        BadCase{"SymbolWithoutFnc1", QStringLiteral("]d1") + QStringLiteral("01") + GTIN, Gs1Error::NoFnc1, 0},
        BadCase{"UnknownAiFirst", QStringLiteral("99ABC"), Gs1Error::UnknownAi, 0},
        BadCase{"UnknownAiLater", QStringLiteral("01") + GTIN + QStringLiteral("240XYZ"), Gs1Error::UnknownAi, 1, true},
        BadCase{"GtinCutShort", QStringLiteral("01084700065432"), Gs1Error::WrongLength, 0},
        BadCase{"EmptyLot", QStringLiteral("01") + GTIN + QStringLiteral("10") + GS + QStringLiteral("21S"),
                Gs1Error::WrongLength, 1},
        BadCase{"MissingFnc1LotSwallowsSerial",
                QStringLiteral("01") + GTIN + QStringLiteral("10ABCDEFGHIJKL21SERIAL0123456"), Gs1Error::TooLong, 1},
        BadCase{"LetterInGtin", QStringLiteral("0108470006543A14"), Gs1Error::NotNumeric, 0},
        BadCase{"LetterInExpiry", QStringLiteral("01") + GTIN + QStringLiteral("1727I231"), Gs1Error::NotNumeric, 1},
        BadCase{"MonthThirteen", QStringLiteral("01") + GTIN + QStringLiteral("17271331"), Gs1Error::BadDate, 1},
        BadCase{"February30", QStringLiteral("01") + GTIN + QStringLiteral("17270230"), Gs1Error::BadDate, 1},
        BadCase{"GtinCheckDigitOff", QStringLiteral("0108470006543215"), Gs1Error::BadCheckDigit, 0},
        BadCase{"Format06UnknownIdentifier",
                QStringLiteral("[=:06") + GS + QStringLiteral("1TABC") + GS + QStringLiteral("ZZ12")
                    + QString(QChar(0x04)),
                Gs1Error::UnknownAi, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Day 00 is how GS1 writes a date that names only a month, here November 2027. It must pass the
// date check that refuses 270230, and the value keeps its 00 rather than being turned into a real
// day.
TEST(Gs1, DayZeroIsAValidExpiry)
{
    EXPECT_EQ(GS1ValorAI(QStringLiteral("01") + GTIN + QStringLiteral("17271100"), QStringLiteral("17")),
              QStringLiteral("271100"));
}

} // namespace

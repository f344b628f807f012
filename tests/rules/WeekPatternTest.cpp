/*
 * Checks the functions that work on a week of takes written as one text of 28 fields, each closed
 * by a semicolon: seven days from Monday, four takes a day, so field index is day * 4 + take. The
 * tests feed such texts, mostly built by two small helpers, and compare the rotated, split or
 * marked text, or the dates worked out from it. Dates are counted from one fixed Monday, so no
 * result depends on the day the tests run. Later tests cover single-field access, expiry texts and
 * small conversions, and the last one runs the province checks against installed preferences.
 */
#include "rules/WeekPattern.h"

#include "settings/Settings.h"

#include <QColor>
#include <QMap>

#include "settings/PreferencesFake.h"

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

const QDate kMonday(2026, 12, 14);

// Builds a week that is zero except for the given index and value pairs. Indexes count from 0, so
// {8, 1} is day 8 / 4 = 2, Wednesday, first take. An index must stay below 28. The last semicolon
// is added by hand because join only puts separators between fields.
QString cells(std::initializer_list<std::pair<int, int>> set)
{
    QStringList f(28, QStringLiteral("0"));
    for (auto [i, v] : set)
        f[i] = QString::number(v);
    return f.join(u';') + u';';
}

// Each field holds its own position counted from 1, so after a rotation the first and last values
// tell how far the text moved.
QString numbered()
{
    QString s;
    for (int i = 1; i <= 28; ++i)
        s += QString::number(i) + u';';
    return s;
}

TEST(PatronDesdeDia, RotatesToTheWeekdayOfTheDate)
{
    struct Case {
        int dayOffset;
        int firstField;
    };
    // Four fields move per day: an offset of 2 is Wednesday, whose first take is field 2 * 4 + 1 =
    // 9.
    for (const Case c : {Case{0, 1}, Case{1, 5}, Case{2, 9}, Case{6, 25}}) {
        const QStringList f = CamposLista(PatronDesdeDia(numbered(), kMonday.addDays(c.dayOffset)));
        ASSERT_EQ(f.size(), 28);
        EXPECT_EQ(f.first().toInt(), c.firstField) << c.dayOffset;
        // The fields before the start day wrap round to the end, so a Wednesday start ends with
        // field 8. A Monday start moves nothing and ends with 28.
        EXPECT_EQ(f.last().toInt(), c.firstField == 1 ? 28 : c.firstField - 1);
    }
    EXPECT_EQ(PatronDesdeDia(numbered(), kMonday), numbered());
    // Fields are written back as integers.
    EXPECT_EQ(PatronDesdeDia(QStringLiteral("01;") + QStringLiteral("0;").repeated(27), kMonday).left(2),
              QStringLiteral("1;"));
}

TEST(PatronDesdeDia, NotAListOfIntegers)
{
    // Starts as true so that the first false can only come from the call.
    bool ok = true;
    // The right number of fields, 2 + 26 = 28, but one is not a number.
    EXPECT_TRUE(PatronDesdeDia(QStringLiteral("1;x;") + QStringLiteral("0;").repeated(26), kMonday, &ok).isEmpty());
    EXPECT_FALSE(ok);
    // All fields are integers here, but a list of three is refused as well.
    EXPECT_TRUE(PatronDesdeDia(QStringLiteral("1;2;3;"), kMonday, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(DaysWithTakes, FirstAndLast)
{
    // Indexes 8 and 10 both fall in day 2, so the first and the last day with takes are the same
    // Wednesday.
    const QString wednesdayOnly = cells({{8, 1}, {10, 2}});
    EXPECT_EQ(PrimerDiaConTomas(wednesdayOnly, kMonday), kMonday.addDays(2));
    EXPECT_EQ(UltimoDiaConTomas(wednesdayOnly, kMonday), kMonday.addDays(2));

    // A week without takes gives the start date for both, not an invalid date.
    const QString zeros = cells({});
    EXPECT_EQ(PrimerDiaConTomas(zeros, kMonday), kMonday);
    EXPECT_EQ(UltimoDiaConTomas(zeros, kMonday), kMonday);

    // From a Thursday start: Monday's takes come on day 4 of the load, and
    // Thursday's own night take on day 0.
    const QDate thursday = kMonday.addDays(3);
    // Index 15 is 3 * 4 + 3, Thursday's fourth take. The cells are always given from Monday; the
    // functions do the shift to the start date.
    const QString mondayAndThursday = cells({{0, 1}, {15, 1}});
    EXPECT_EQ(PrimerDiaConTomas(mondayAndThursday, thursday), thursday);
    EXPECT_EQ(UltimoDiaConTomas(mondayAndThursday, thursday), kMonday.addDays(7));
}

TEST(SiguienteDiaSemana, DeliveryWeekday)
{
    // Weekday codes run from 0 for Sunday to 6 for Saturday, unlike Qt, where Sunday is 7. A start
    // date already on the wanted weekday is returned as it is.
    EXPECT_EQ(SiguienteDiaSemana(1, kMonday), kMonday); // Monday code 1 on a Monday
    // From Tuesday the next Monday is six days on, which is kMonday + 7.
    EXPECT_EQ(SiguienteDiaSemana(1, kMonday.addDays(1)), kMonday.addDays(7));
    EXPECT_EQ(SiguienteDiaSemana(0, kMonday), kMonday.addDays(6)); // Sunday
    EXPECT_EQ(SiguienteDiaSemana(6, kMonday), kMonday.addDays(5)); // Saturday
    // No code, or one outside 0 to 6, gives no date instead of wrapping round to another weekday.
    EXPECT_FALSE(SiguienteDiaSemana(std::nullopt, kMonday).has_value());
    EXPECT_FALSE(SiguienteDiaSemana(7, kMonday).has_value());
    EXPECT_FALSE(SiguienteDiaSemana(-1, kMonday).has_value());
}

TEST(TakeRemaps, RoundBlisterAndNightSplits)
{
    const QString week = QStringLiteral("1;2;3;4;").repeated(7);
    // Forma1 keeps the first take, puts a zero in the second place and moves takes two and three
    // one place on; the fourth is dropped.
    EXPECT_EQ(DosisSemanaForma1(week), QStringLiteral("1;0;2;3;").repeated(7));
    // The next two results complement each other: every take of the week appears in exactly one of
    // them.
    EXPECT_EQ(DosisSemanaSoloNoche(week), QStringLiteral("0;0;0;4;").repeated(7));
    EXPECT_EQ(DosisSemanaSinNoche(week), QStringLiteral("1;2;3;0;").repeated(7));
    // Values are copied as text.
    EXPECT_EQ(DosisSemanaForma1(QStringLiteral("0.5;a;b;c;").repeated(7)), QStringLiteral("0.5;0;a;b;").repeated(7));
}

TEST(CeldasLineaRecarga, LinesOfOneMedicationShareTheUsedCells)
{
    // Used cells: the seven breakfasts.
    const QString uso = QStringLiteral("1;0;0;0;").repeated(7);
    const QList<LoadMedicationLine> lines = {
        {3, QStringLiteral("ASPIRINA")}, {2, QStringLiteral("(1/2) ASPIRINA")}, {1, QStringLiteral("ASPIRINA")}};
    // Line 0 takes three breakfasts (cells 1, 5, 9).
    EXPECT_EQ(CeldasLineaRecarga(lines, 0, uso),
              QStringLiteral("1;0;0;0;").repeated(3) + QStringLiteral("0;").repeated(16));
    // Line 1: four halves, the next four breakfasts (cells 13 .. 25).
    EXPECT_EQ(CeldasLineaRecarga(lines, 1, uso),
              QStringLiteral("0;").repeated(12) + QStringLiteral("1;0;0;0;").repeated(4));
    // Line 2 finds no used cell left: nothing, still 28 cells.
    EXPECT_EQ(CeldasLineaRecarga(lines, 2, uso), QStringLiteral("0;").repeated(28));
}

TEST(CeldasLineaRecarga, MorePortionsThanCellsStaysAt28)
{
    const QString uso = QStringLiteral("1;0;0;0;").repeated(7);
    // Forty portions can mark only the seven used cells, so the result equals the usage text and
    // does not grow past the week.
    const QString r = CeldasLineaRecarga({{40, QStringLiteral("X")}}, 0, uso);
    EXPECT_EQ(CamposLista(r).size(), 28);
    EXPECT_EQ(r, uso);
}

TEST(MarcarCeldasLinea, StopsAtTheLastMarkedCell)
{
    // The used cells are indexes 1, 3 and 4.
    const QStringList uso = CamposLista(QStringLiteral("0;1;0;1;1;") + QStringLiteral("0;").repeated(23));
    // Two portions from index 0 mark cells 1 and 3. The piece ends right there, without padding,
    // and stop is the index after the last mark, ready to be the next start.
    MarkedCells m = MarcarCeldasLinea(QStringLiteral("X"), uso, 0, 2);
    EXPECT_EQ(m.piece, QStringList({"0", "X", "0", "X"}));
    EXPECT_EQ(m.stop, 4);
    // With no portions left nothing is written and stop stays at the start, even though cell 4 is
    // used.
    m = MarcarCeldasLinea(QStringLiteral("X"), uso, 4, 0);
    EXPECT_TRUE(m.piece.isEmpty());
    EXPECT_EQ(m.stop, 4);
}

TEST(PorcionesLinea, FractionFactorsRoundHalfToEven)
{
    // The quantity is multiplied by the denominator of the leading fraction: 1.5 * 2 = 3.
    EXPECT_EQ(PorcionesLinea({1.5, QStringLiteral("(1/2) X")}), 3);
    EXPECT_EQ(PorcionesLinea({0.5, QStringLiteral("(1/8) X")}), 4);
    EXPECT_EQ(PorcionesLinea({1, QStringLiteral("(1/3) X")}), 3);
    // Exact halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4; the usual rounding
    // up would give 3 for the first.
    EXPECT_EQ(PorcionesLinea({2.5, QStringLiteral("X")}), 2);
    EXPECT_EQ(PorcionesLinea({3.5, QStringLiteral("X")}), 4);
}

TEST(ListFields, CampoNAndFriends)
{
    // CampoN counts fields from 1, while CampoPuntoYComa below counts from 0. Both give an empty
    // text for a position outside the list.
    EXPECT_EQ(CampoN(QStringLiteral("a;b;c;"), 2), QStringLiteral("b"));
    EXPECT_EQ(CampoN(QStringLiteral("a;b;c;"), 5), QString());
    EXPECT_EQ(CampoN(QStringLiteral("a;b;c;"), 0), QString());
    EXPECT_EQ(CampoPuntoYComa(QStringLiteral("a;b;c"), 2), QStringLiteral("c"));
    EXPECT_EQ(CampoPuntoYComa(QStringLiteral("a;b;c"), 3), QString());
    // The empty middle field becomes 0 and the three fields are filled up with 25 zeros.
    EXPECT_EQ(Registro28Campos(QStringLiteral("1;;2")), QStringLiteral("1;0;2;") + QStringLiteral("0;").repeated(25));
    EXPECT_EQ(RellenarDerecha(QStringLiteral("AB"), u'.', 5), QStringLiteral("AB..."));
    // A text already longer than the width is kept whole, not cut.
    EXPECT_EQ(RellenarDerecha(QStringLiteral("ABCDEF"), u'.', 5), QStringLiteral("ABCDEF"));
    EXPECT_EQ(NormalizarFecha(QStringLiteral("1/2/2025")), QStringLiteral("01/02/2025"));
    EXPECT_EQ(NormalizarFecha(QStringLiteral("31/11/2025")), QStringLiteral("31/11/2025")); // not a date: unchanged
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the list.
struct ExpiryCase {
    const char* name;
    const char* text;
    QDate expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExpiryCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const ExpiryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExpiryTextTest : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(ExpiryTextTest, ReadsTheExpiry)
{
    // "Today" is 14/12/2026.
    EXPECT_EQ(FechaCaducidadDeTexto(QString::fromLatin1(GetParam().text), kMonday), GetParam().expected);
}

// Two far dates must stay distinct: "0" gives 31/12/2500, and text that cannot be read gives
// 01/01/2500. Six digits are tried as yymmdd first; "202511" would have month 25, so it is taken
// as yyyymm and gives the last day of November 2025.
INSTANTIATE_TEST_SUITE_P(PharmacyTexts, ExpiryTextTest,
                         ::testing::Values(ExpiryCase{"Zero", "0", QDate(2500, 12, 31)},
                                           ExpiryCase{"Empty", "", QDate(2500, 12, 31)},
                                           ExpiryCase{"FutureYymmdd", "280315", QDate(2028, 3, 15)},
                                           ExpiryCase{"YyyymmWithoutDay", "202511", QDate(2025, 11, 30)},
                                           ExpiryCase{"YyyymmddBadDay", "20251131", QDate(2500, 1, 1)},
                                           ExpiryCase{"Yyyymmdd", "20290131", QDate(2029, 1, 31)},
                                           // Already past: past, never year 2412.
                                           ExpiryCase{"PastYymmdd", "241205", QDate(2024, 12, 5)},
                                           ExpiryCase{"PastYymmddEarlierThisMonth", "261201", QDate(2026, 12, 1)},
                                           // Day 00 is the whole month: this month's pack is not expired yet.
                                           ExpiryCase{"ThisMonthDayZero", "261200", QDate(2026, 12, 31)},
                                           ExpiryCase{"LaterThisMonth", "261220", QDate(2026, 12, 20)},
                                           ExpiryCase{"NonsenseYear", "241305", QDate(2500, 1, 1)},
                                           ExpiryCase{"Letters", "26AB01", QDate(2500, 1, 1)},
                                           ExpiryCase{"TooShort", "2612", QDate(2500, 1, 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmallUtilities, HexProvinceColour)
{
    // The length is passed so that the array holds exactly these three bytes. Each byte gives two
    // upper-case digits, with a leading zero where needed.
    EXPECT_EQ(BytesAHex(QByteArray("\x01\xAB\xFF", 3)), QStringLiteral("01ABFF"));
    EXPECT_EQ(BytesAHex(QByteArray()), QString());
    EXPECT_TRUE(EsProvincia28(QStringLiteral("28"), QStringLiteral("0")));
    // The code is compared as text, so "028" does not count as 28.
    EXPECT_FALSE(EsProvincia28(QStringLiteral("028"), QStringLiteral("0")));
    EXPECT_FALSE(EsProvincia28(QStringLiteral("28"), QStringLiteral("1")));
    EXPECT_TRUE(EsProvincia28Marcada(QStringLiteral("28"), QStringLiteral("0"), QStringLiteral("1")));
    EXPECT_FALSE(EsProvincia28Marcada(QStringLiteral("28"), QStringLiteral("0"), QStringLiteral("0")));
    // Red comes first here, unlike the blue-first colour numbers of the catalogue texts.
    EXPECT_EQ(ColorAHex(QColor(0x4E, 0x68, 0x9A)), QStringLiteral("4E689A"));
}

// The settings screen and the delivery and return screens ask without
// arguments: the answer comes from the preferences.
TEST(SmallUtilities, ProvinceFromThePreferences)
{
    struct Case {
        const char* ofCP;
        const char* pais;
        const char* cofm;
        bool provincia;
        bool marcada;
    };
    // The marked answer needs all three values, so the second row, with COFM at 0, is in the
    // province but not marked.
    for (const Case c :
         {Case{"28", "0", "1", true, true}, Case{"28", "0", "0", true, false}, Case{"28", "3", "1", false, false},
          Case{"19", "0", "1", false, false}, Case{"", "", "", false, false}}) {
        const QMap<QString, QString> prefs = {{QStringLiteral("ofCP"), QString::fromLatin1(c.ofCP)},
                                              {QStringLiteral("Pais"), QString::fromLatin1(c.pais)},
                                              {QStringLiteral("COFM"), QString::fromLatin1(c.cofm)}};
        // Has to be a named object: a temporary would be destroyed at the end of this statement,
        // before the calls below ask for the preferences.
        const test::ScopedPreferences installed(prefs);
        EXPECT_EQ(EsProvincia28(), c.provincia) << c.ofCP << "/" << c.pais << "/" << c.cofm;
        EXPECT_EQ(EsProvincia28Marcada(), c.marcada) << c.ofCP << "/" << c.pais << "/" << c.cofm;
    }
}

} // namespace

// Turning a posology into the 28 cells of one load week.
#include "machine/Dosis.h"
#include "machine/Posologia.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// 2024-01-01 is a Monday.
QDate d(int m, int day)
{
    return QDate(2024, m, day);
}

QString week(const QStringList& days) // seven groups, Monday first
{
    return days.join(QString());
}

const QString Z = QStringLiteral("0;0;0;0;");

TEST(DoseCalcularTest, WednesdayStartFillsEveryColumn)
{
    TDosis dose;
    const DoseCalculation r = dose.Calcular(d(1, 3), d(1, 9), d(1, 1), {}, QStringLiteral("1-0-1-0:1"), 0);
    ASSERT_TRUE(r.valido);
    EXPECT_EQ(r.str, QStringLiteral("1;0;1;0;").repeated(7));
    EXPECT_EQ(r.cantidad, 14);
    EXPECT_EQ(r.resto, Fraction(0));
}

TEST(DoseCalcularTest, TreatmentEndingOnFridayLeavesTheOtherColumnsEmpty)
{
    TDosis dose;
    const DoseCalculation r = dose.Calcular(d(1, 3), d(1, 9), d(1, 1), d(1, 5), QStringLiteral("1-0-1-0:1"), 0);
    const QString g = QStringLiteral("1;0;1;0;");
    EXPECT_EQ(r.str, week({Z, Z, g, g, g, Z, Z}));
    EXPECT_EQ(r.cantidad, 6);
}

TEST(DoseCalcularTest, ThursdayStartKeepsMondayFirstOrder)
{
    // Every second day from Thursday 4th: Thu, Sat, Mon 8th, Wed 10th.
    TDosis dose;
    const DoseCalculation r = dose.Calcular(d(1, 4), d(1, 10), d(1, 4), {}, QStringLiteral("1-0-0-0:2"), 0);
    const QString g = QStringLiteral("1;0;0;0;");
    EXPECT_EQ(r.str, week({g, Z, g, g, Z, g, Z}));
    EXPECT_EQ(r.str.mid(QStringLiteral("0;").size() * 12, 8), g); // Thursday is cells 12..15
    EXPECT_EQ(r.cantidad, 4);
}

TEST(DoseCalcularTest, FirstTakeTakesEarlierTakesFromTheNextWeek)
{
    TDosis dose;
    dose.PrimeraToma = 2;
    // Even days: Monday 1st is odd, Monday 8th even. The Monday column holds
    // breakfast and lunch of the 8th and dinner and night of the 1st.
    DoseCalculation r = dose.Calcular(d(1, 1), d(1, 7), d(1, 1), {}, QStringLiteral("1-1-1-1:D:P"), 0);
    EXPECT_EQ(r.str.left(8), QStringLiteral("1;1;0;0;"));

    // Every day: the loader takes 8 days of 4 pills from stock.
    r = dose.Calcular(d(1, 1), d(1, 7), d(1, 1), {}, QStringLiteral("1-1-1-1:1"), 0);
    EXPECT_EQ(r.str, QStringLiteral("1;1;1;1;").repeated(7));
    EXPECT_EQ(r.cantidad, 32);

    // Treatment over on the 7th: nothing from the next Monday.
    r = dose.Calcular(d(1, 1), d(1, 7), d(1, 1), d(1, 7), QStringLiteral("1-1-1-1:1"), 0);
    EXPECT_EQ(r.str.left(8), QStringLiteral("0;0;1;1;"));
    EXPECT_EQ(r.cantidad, 28);
}

TEST(DoseCalcularTest, FirstTakeInAShortWindow)
{
    TDosis dose;
    dose.PrimeraToma = 2;
    // Monday to Wednesday: Monday from dinner on, Thursday up to lunch.
    const DoseCalculation r = dose.Calcular(d(1, 1), d(1, 3), d(1, 1), {}, QStringLiteral("1-1-1-1:1"), 0);
    const QString all = QStringLiteral("1;1;1;1;");
    EXPECT_EQ(r.str, week({QStringLiteral("0;0;1;1;"), all, all, QStringLiteral("1;1;0;0;"), Z, Z, Z}));
    EXPECT_EQ(r.cantidad, 16);
}

TEST(DoseCalcularTest, SingleTakeLoadUsesOneCellPerDay)
{
    TDosis dose;
    const DoseCalculation r = dose.Calcular(d(1, 1), d(1, 28), d(1, 1), {}, QStringLiteral("0-0-1-0:1"), 3);
    EXPECT_EQ(r.str, QStringLiteral("1;").repeated(28));
    EXPECT_EQ(r.cantidad, 28);

    // Every other day, from the load start: one value per day of the window.
    const DoseCalculation alt = dose.Calcular(d(1, 1), d(1, 6), d(1, 1), {}, QStringLiteral("0-0-1-0:2"), 3);
    EXPECT_EQ(alt.str, QStringLiteral("1;0;1;0;1;0;"));
    EXPECT_EQ(alt.cantidad, 3);
}

TEST(DoseCalcularTest, FractionsAddUpExactly)
{
    TDosis dose;
    // Three thirds a day are one tablet a day, not 0.99.
    DoseCalculation r = dose.Calcular(d(1, 1), d(1, 7), d(1, 1), {}, QStringLiteral("0,33-0,33-0,33-0:1"), 0);
    EXPECT_EQ(r.cantidad, 7);
    EXPECT_EQ(r.resto, Fraction(0));

    r = dose.Calcular(d(1, 1), d(1, 4), d(1, 1), {}, QStringLiteral("0-0-0,5-0:1"), 3);
    EXPECT_EQ(r.cantidad, 0);
    EXPECT_EQ(r.resto, Fraction(2));

    r = dose.Calcular(d(1, 1), d(1, 7), d(1, 1), {}, QStringLiteral("1,25-0-0-0:1"), 0);
    EXPECT_EQ(r.cantidad, 7);
    EXPECT_EQ(r.resto, Fraction(7, 4));
}

struct NothingCase {
    const char* name;
    QDate fCarga, fCargaF, fInicio, fFin;
};

class DoseNothingToLoadTest : public ::testing::TestWithParam<NothingCase> {};

TEST_P(DoseNothingToLoadTest, GivesTheAllZeroString)
{
    const NothingCase& c = GetParam();
    TDosis dose;
    const DoseCalculation r = dose.Calcular(c.fCarga, c.fCargaF, c.fInicio, c.fFin, QStringLiteral("1-1-1-1:1"), 0);
    EXPECT_TRUE(r.valido);
    EXPECT_EQ(r.str, Z.repeated(7));
    EXPECT_EQ(r.cantidad, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DoseNothingToLoadTest,
    ::testing::Values(NothingCase{"no_treatment_start", d(1, 1), d(1, 7), {}, {}},
                      NothingCase{"treatment_starts_after_load", d(1, 1), d(1, 7), d(1, 8), {}},
                      NothingCase{"treatment_ended_before_load", d(1, 8), d(1, 14), d(1, 1), d(1, 7)},
                      NothingCase{"empty_load_window", d(1, 8), d(1, 1), d(1, 1), {}},
                      NothingCase{"treatment_start_after_end", d(1, 1), d(1, 7), d(1, 5), d(1, 2)}),
    [](const ::testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

// A treatment without an end ends 3000 days from today: a load across that
// day gets the days up to it, a load before it every day.
TEST(DoseCalcularTest, ATreatmentWithoutAnEndStops3000DaysFromToday)
{
    const QDate today = QDate::currentDate();
    const QDate edge = today.addDays(3000);
    TDosis dose;
    struct Case {
        QDate from;
        int cantidad;
    };
    for (const Case& c :
         {Case{edge.addDays(-3), 4}, Case{edge.addDays(-6), 7}, Case{edge.addDays(-20), 7}, Case{edge.addDays(1), 0}}) {
        const DoseCalculation r = dose.Calcular(c.from, c.from.addDays(6), today, {}, QStringLiteral("1-0-0-0:1"), 0);
        EXPECT_EQ(r.cantidad, c.cantidad) << c.from.toString(Qt::ISODate).toStdString();
    }
    // The day after the load counts for a first take: at the edge it is empty.
    dose.PrimeraToma = 2;
    const DoseCalculation r = dose.Calcular(edge.addDays(-6), edge, today, {}, QStringLiteral("1-1-1-1:1"), 0);
    EXPECT_EQ(r.cantidad, 28);
    EXPECT_EQ(r.str.count(QStringLiteral("0;0;")), 1) << r.str.toStdString();
}

TEST(DoseCalcularTest, UnreadablePosologyIsReportedNotZero)
{
    TDosis dose;
    for (const char* text : {"1-0-1-0:9", "1-0-1-0", "1-x-1-0:1", "1-0-1-0:D:D:0"}) {
        const DoseCalculation r = dose.Calcular(d(1, 1), d(1, 7), d(1, 1), {}, QString::fromLatin1(text), 0);
        EXPECT_FALSE(r.valido) << text;
        EXPECT_FALSE(r.error.isEmpty()) << text;
        EXPECT_TRUE(r.str.isEmpty()) << text;
    }
    EXPECT_FALSE(dose.Calcular(d(1, 1), d(1, 7), d(1, 1), {}, QStringLiteral("1-0-0-0:1"), 5).valido);
    EXPECT_FALSE(dose.Calcular({}, d(1, 7), d(1, 1), {}, QStringLiteral("1-0-0-0:1"), 0).valido);
}

TEST(DoseCalcularTest, ParsedPosologyGivesTheSameResult)
{
    TDosis dose;
    const Posologia p = Posologia::parse(QStringLiteral("1-0-1-0:S:1:1010100"));
    const DoseCalculation a = dose.Calcular(d(1, 3), d(1, 9), d(1, 1), {}, p, 0);
    const DoseCalculation b = dose.Calcular(d(1, 3), d(1, 9), d(1, 1), {}, p.text(), 0);
    EXPECT_EQ(a.str, b.str);
    EXPECT_EQ(a.cantidad, 6);
}

TEST(DoseCalcularTest, ATreatmentWithoutEndStopsToday3000DaysOn)
{
    // Today's date is read only for weeks that reach that far; each case
    // is a week whose days, or the day after it, fall on both sides.
    const QDate today = QDate::currentDate();
    struct Case {
        const char* what;
        int from, first, cantidad;
    } cases[] = {
        {"a week well inside", 10, 0, 7},
        {"a week straddling the last day", 2997, 0, 4},
        {"a week ending on the last day, the day after it asked", 2994, 1, 7},
        {"a week after it", 3001, 0, 0},
    };
    for (const Case& c : cases) {
        TDosis dose;
        dose.PrimeraToma = c.first;
        const QDate from = today.addDays(c.from);
        const DoseCalculation r = dose.Calcular(from, from.addDays(6), today, {}, QStringLiteral("1-0-0-0:1"), 0);
        ASSERT_TRUE(r.valido) << c.what;
        EXPECT_EQ(r.cantidad, c.cantidad) << c.what;
        if (c.first == 0)
            EXPECT_EQ(r.str.count(QStringLiteral("1;")), c.cantidad) << c.what;
    }
}

// Weekly table: Monday 1-0-0-0, Tuesday 0-1-0-0, ..., Sunday 0-0-2-0.
const QString kTable = QStringLiteral("1-0-0-0-0-1-0-0-0-0-1-0-0-0-0-1-2-0-0-0-0-2-0-0-0-0-2-0:T");

TEST(DoseWeeklyTableTest, SundayStartPutsSundayLast)
{
    TDosis dose;
    const DoseCalculation r = dose.GenDosisSemanTSemana(d(1, 7), d(1, 13), d(1, 1), {}, kTable, 0);
    ASSERT_TRUE(r.valido) << r.error.toStdString();
    EXPECT_EQ(r.str.left(8), QStringLiteral("1;0;0;0;")); // next Monday, cells 0..3
    EXPECT_EQ(r.str.mid(24 * 2, 8), QStringLiteral("0;0;2;0;")); // Sunday, cells 24..27
    EXPECT_EQ(r.cantidad, 10);
    EXPECT_EQ(r.resto, Fraction(0));
}

TEST(DoseWeeklyTableTest, SingleTakeOutsideTheTreatmentIsZero)
{
    TDosis dose;
    // Breakfast only; the treatment ends on Friday 5th, so Monday 8th (1 in
    // the table) gives 0, not a value carried over.
    const DoseCalculation r = dose.GenDosisSemanTSemana(d(1, 1), d(1, 10), d(1, 1), d(1, 5), kTable, 1);
    EXPECT_EQ(r.str, QStringLiteral("1;0;0;0;2;0;0;0;0;0;"));
    EXPECT_EQ(r.cantidad, 3);
}

TEST(DoseWeeklyTableTest, FirstTakeAndTreatmentWindow)
{
    TDosis dose;
    dose.PrimeraToma = 1;
    // Monday start from lunch: Monday breakfast comes from Monday 8th.
    DoseCalculation r = dose.GenDosisSemanTSemana(d(1, 1), d(1, 7), d(1, 1), {}, kTable, 0);
    EXPECT_EQ(r.str.left(8), QStringLiteral("1;0;0;0;"));
    r = dose.GenDosisSemanTSemana(d(1, 1), d(1, 7), d(1, 1), d(1, 7), kTable, 0);
    EXPECT_EQ(r.str.left(8), Z);
    // Treatment from Wednesday: Monday and Tuesday empty.
    dose.PrimeraToma = 0;
    r = dose.GenDosisSemanTSemana(d(1, 1), d(1, 7), d(1, 3), {}, kTable, 0);
    EXPECT_EQ(r.str.left(16), Z + Z);
    EXPECT_EQ(r.cantidad, 8);
    // An empty load window or a treatment over before it: nothing.
    r = dose.GenDosisSemanTSemana(d(1, 8), d(1, 1), d(1, 1), {}, kTable, 0);
    EXPECT_EQ(r.str, Z.repeated(7));
    EXPECT_EQ(r.cantidad, 0);
    r = dose.GenDosisSemanTSemana(d(1, 8), d(1, 14), d(1, 1), d(1, 7), kTable, 0);
    EXPECT_EQ(r.str, Z.repeated(7));
}

TEST(DoseWeeklyTableTest, RefusesTablesItCannotFill)
{
    TDosis dose;
    EXPECT_FALSE(dose.GenDosisSemanTSemana(d(1, 1), d(1, 7), d(1, 1), {}, QStringLiteral("1-0-0:T"), 0).valido);
    // Portions are split per portion before the table is generated.
    const QString halves = QStringLiteral("0,5-0-0-0-").repeated(7).chopped(1);
    EXPECT_FALSE(dose.GenDosisSemanTSemana(d(1, 1), d(1, 7), d(1, 1), {}, halves, 0).valido);
    // Calcular hands a weekly table to the table generator.
    const DoseCalculation r = dose.Calcular(d(1, 1), d(1, 7), d(1, 1), {}, kTable, 0);
    EXPECT_TRUE(r.valido);
    EXPECT_EQ(r.cantidad, 10);
}

TEST(DoseWeeklyPatternsTest, CalcularIni)
{
    TDosis dose;
    const QString none = QStringLiteral(" - - - : ");
    const QString g1 = QStringLiteral("1;0;0;0;"), g2 = QStringLiteral("2;0;0;0;");

    // Every second day from the treatment start; empty later weeks repeat S1.
    DoseCalculation r = dose.CalcularIni(d(1, 1), d(1, 1), {}, QStringLiteral("1-0-0-0:2"), none, none, none);
    ASSERT_TRUE(r.valido);
    EXPECT_EQ(r.str, week({g1, Z, g1, Z, g1, Z, g1}));
    EXPECT_EQ(r.cantidad, 4);

    // Started on Thursday 28 December: its second week starts on Thursday 4th.
    r = dose.CalcularIni(d(1, 1), QDate(2023, 12, 28), {}, QStringLiteral("1-0-0-0:1"), QStringLiteral("2-0-0-0:1"),
                         none, none);
    EXPECT_EQ(r.str, week({g1, g1, g1, g2, g2, g2, g2}));
    EXPECT_EQ(r.cantidad, 11);

    // A Wednesday start, a Friday end: Wednesday to Friday only.
    r = dose.CalcularIni(d(1, 1), d(1, 3), d(1, 5), QStringLiteral("1-0-0-0:1"), none, none, none);
    EXPECT_EQ(r.str, week({Z, Z, g1, g1, g1, Z, Z}));

    // A Thursday load keeps the Monday-first order.
    r = dose.CalcularIni(d(1, 4), d(1, 4), {}, QStringLiteral("1-0-0-0:3"), none, none, none);
    EXPECT_EQ(r.str, week({Z, Z, g1, g1, Z, Z, g1})); // Thursday, Sunday, Wednesday

    r = dose.CalcularIni(d(1, 1), d(1, 1), {}, QStringLiteral("1-0-0-0:0"), none, none, none);
    EXPECT_EQ(r.str, Z.repeated(7));
    EXPECT_EQ(r.cantidad, 0);
    r = dose.CalcularIni(d(1, 1), d(1, 9), {}, QStringLiteral("1-0-0-0:1"), none, none, none);
    EXPECT_EQ(r.str, Z.repeated(7));
    EXPECT_FALSE(dose.CalcularIni(d(1, 1), d(1, 1), {}, QStringLiteral("1-x-0-0:1"), none, none, none).valido);
}

TEST(DoseTextRoutinesTest, GroupsAndTakes)
{
    const QString table = kTable;
    EXPECT_EQ(GrupoDia(table, 1), QStringLiteral("1-0-0-0"));
    EXPECT_EQ(GrupoDia(table, 7), QStringLiteral("0-0-2-0"));
    EXPECT_EQ(SumaCantidadesDosis(QStringLiteral("1-0-2-0-")), 3);
    EXPECT_EQ(SumaCantidadesDosis(QStringLiteral("1-x")), -1);
    EXPECT_EQ(AjustarPrimeraToma(2, QStringLiteral("1;2;3;4;")), QStringLiteral("0;0;3;4;"));
    EXPECT_EQ(AjustarUltimaToma(2, QStringLiteral("1;2;3;4;")), QStringLiteral("1;2;0;0;"));
    EXPECT_EQ(CombinarTomasDia(3, QStringLiteral("1;2;3;4;"), QStringLiteral("5;6;7;8;")), QStringLiteral("5;6;7;4;"));
    EXPECT_EQ(AjustarPrimeraToma(0, QStringLiteral("1;2;3;4;")), QStringLiteral("1;2;3;4;"));
    EXPECT_EQ(AjustarUltimaToma(0, QStringLiteral("1;2;3;4;")), QStringLiteral("1;2;3;4;"));
}

} // namespace
} // namespace qorv

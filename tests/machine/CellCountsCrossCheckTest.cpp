// The 28 cells of a dose, worked out by hand for every posology form, load
// start weekday, treatment window, first take and single-take load, and
// compared whole with what the dose model computes. A cell count that is off
// by one puts a pill too many or too few in a patient's blister, so each case
// states every cell, not just a total.
#include "machine/Dosis.h"
#include "support/CellStrings.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

#include <map>

namespace qorv {
namespace {

using test::cells;
using test::perDay;
using test::week;

QDate D(int y, int m, int d)
{
    return QDate(y, m, d);
}

const QString Z = QStringLiteral("0;0;0;0;");
const QString F = QStringLiteral("1;1;1;1;");

// Weekly table, Monday first: Mon 1-0-1-0, Tue 1-1-0-0, Wed 2-0-0-1, Thu 1-0-0-0, Fri 0-0-1-1,
// Sat 1-1-1-1, Sun 3-0-0-0 (17 pills a week).
const QString kTabla = QStringLiteral("1-0-1-0-1-1-0-0-2-0-0-1-1-0-0-0-0-0-1-1-1-1-1-1-3-0-0-0:T");
const QStringList kTablaDias = {"1;0;1;0;", "1;1;0;0;", "2;0;0;1;", "1;0;0;0;", "0;0;1;1;", "1;1;1;1;", "3;0;0;0;"};

QStringList tablaCon(std::map<int, QString> cambios)
{
    QStringList d = kTablaDias;
    for (const auto& [i, g] : cambios)
        d[i] = g;
    return d;
}

struct CellCase {
    const char* name;
    QString posologia; // a rule posology, or kTabla for the weekly generator
    QDate carga, cargaF, inicio, fin;
    int toma;
    int primeraToma;
    QString expected;
    int cantidad;
};

void PrintTo(const CellCase& c, std::ostream* os)
{
    *os << c.name;
}

class DoseCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(DoseCells, GivesTheHandWorkedCells)
{
    const CellCase& c = GetParam();
    TDosis dose;
    dose.PrimeraToma = c.primeraToma;
    const bool tabla = c.posologia.endsWith(QLatin1String(":T"));
    const DoseCalculation r = tabla ? dose.GenDosisSemanTSemana(c.carga, c.cargaF, c.inicio, c.fin, c.posologia, c.toma)
                                    : dose.Calcular(c.carga, c.cargaF, c.inicio, c.fin, c.posologia, c.toma);
    ASSERT_TRUE(r.valido) << r.error.toStdString();
    EXPECT_EQ(r.str, c.expected);
    EXPECT_EQ(r.cantidad, c.cantidad);
    EXPECT_TRUE(r.resto.isZero());
}

// Dates: 2026-01-01 is a Thursday, 2026-01-05 a Monday, 2026-03-02 a Monday.
const CellCase kCases[] = {
    // The load starts on a Sunday or a Friday: every day goes to its own weekday column.
    {"every_day_load_from_sunday",
     "1-0-1-0:D:D:1",
     D(2026, 1, 11),
     D(2026, 1, 17),
     D(2026, 1, 1),
     {},
     0,
     0,
     QStringLiteral("1;0;1;0;").repeated(7),
     14},
    {"every_day_treatment_ends_tuesday_load_from_friday", "0-0-0-1:D:D:1", D(2026, 1, 9), D(2026, 1, 15), D(2026, 1, 1),
     D(2026, 1, 13), 0, 0, cells({{3, 1}, {7, 1}, {19, 1}, {23, 1}, {27, 1}}), 5},
    {"every_day_treatment_is_load_last_day_only", "2-0-0-0:D:D:1", D(2026, 1, 7), D(2026, 1, 13), D(2026, 1, 13),
     D(2026, 1, 13), 0, 0, cells({{4, 2}}), 2},
    // With weekday 8 every k up to 4 is that day of the month; only 5 or more means the last day.
    {"month_day_4_with_wd_8",
     "1-0-0-0:M:P:4:8:1",
     D(2026, 3, 2),
     D(2026, 3, 8),
     D(2026, 1, 1),
     {},
     0,
     0,
     cells({{8, 1}}),
     1},
    // First take of the first day (reminder-device patients).
    {"first_take_2_next_monday_not_taken",
     "1-1-1-1:D:I",
     D(2026, 1, 5),
     D(2026, 1, 11),
     D(2026, 1, 1),
     {},
     0,
     2,
     week({"0;0;1;1;", Z, F, Z, F, Z, F}),
     16},
    {"first_take_1_treatment_ends_on_load_end", "1-2-3-4:D:D:1", D(2026, 1, 7), D(2026, 1, 13), D(2026, 1, 1),
     D(2026, 1, 13), 0, 1, week({"1;2;3;4;", "1;2;3;4;", "0;2;3;4;", "1;2;3;4;", "1;2;3;4;", "1;2;3;4;", "1;2;3;4;"}),
     70},
    {"first_take_3_short_load",
     "1-1-1-1:1",
     D(2026, 1, 7),
     D(2026, 1, 9),
     D(2026, 1, 1),
     {},
     0,
     3,
     week({Z, Z, "0;0;0;1;", F, F, "1;1;1;0;", Z}),
     16},
    {"first_take_2_treatment_starts_thursday",
     "1-1-1-1:D:D:1",
     D(2026, 1, 5),
     D(2026, 1, 11),
     D(2026, 1, 8),
     {},
     0,
     2,
     week({"1;1;0;0;", Z, Z, F, F, F, F}),
     20},
    // Single-take loads: one cell per day of the take; no first take.
    {"single_take_2_every_2_days_treatment_ends", "1-2-0-0:D:D:2", D(2026, 1, 5), D(2026, 2, 1), D(2026, 1, 5),
     D(2026, 1, 20), 2, 0, perDay({2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
     16},
    {"single_take_1_ignores_first_take",
     "2-0-0-0:D:D:1",
     D(2026, 1, 7),
     D(2026, 1, 10),
     D(2026, 1, 1),
     {},
     1,
     3,
     perDay({2, 2, 2, 2}),
     8},
    // Weekly tables: the day after a short load keeps only its takes before the first take.
    {"from_sunday_treatment_tuesday_to_thursday", kTabla, D(2026, 1, 11), D(2026, 1, 17), D(2026, 1, 13),
     D(2026, 1, 15), 0, 0, week(tablaCon({{0, Z}, {4, Z}, {5, Z}, {6, Z}})), 6},
    {"first_take_2_short_load_from_friday",
     kTabla,
     D(2026, 1, 9),
     D(2026, 1, 10),
     D(2026, 1, 1),
     {},
     0,
     2,
     week({Z, Z, Z, Z, "0;0;1;1;", "1;1;1;1;", "3;0;0;0;"}),
     9},
    {"single_take_1_treatment_inside_two_weeks", kTabla, D(2026, 1, 5), D(2026, 1, 18), D(2026, 1, 6), D(2026, 1, 17),
     1, 0, perDay({0, 1, 2, 1, 0, 1, 3, 1, 1, 2, 1, 0, 1, 0}), 14},
};

INSTANTIATE_TEST_SUITE_P(CrossCheck, DoseCells, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CellCase>& i) { return std::string(i.param.name); });

// The portion split of weekly-table values with every fraction a table may hold.
TEST(PortionSplitCrossCheck, WeeklyTableValuesGoToTheirPortion)
{
    // Monday 0,5 at breakfast, Tuesday 0,25 at lunch, Wednesday 0,75 at
    // dinner, Thursday 0,66 at night, Friday 1,50 at breakfast, Sunday 2.
    QStringList v(28, QStringLiteral("0"));
    v[0] = "0,5";
    v[5] = "0,25";
    v[10] = "0,75";
    v[15] = "0,66";
    v[16] = "1,50";
    v[24] = "2";
    const PortionPatterns p = SplitDosisDia(v.join(u'-'));
    ASSERT_TRUE(p.valido) << p.error.toStdString();
    auto at = [](std::map<int, int> set) {
        QStringList out;
        for (int i = 0; i < 28; ++i)
            out << QString::number(set.count(i) ? set[i] : 0);
        return out.join(u'-');
    };
    EXPECT_EQ(p.whole, at({{16, 1}, {24, 2}}));
    EXPECT_EQ(p.half, at({{0, 1}, {10, 1}, {16, 1}}));
    EXPECT_EQ(p.quarter, at({{5, 1}, {10, 1}}));
    EXPECT_EQ(p.third, at({{15, 2}}));
    EXPECT_EQ(p.eighth, at({}));
}

} // namespace
} // namespace qorv

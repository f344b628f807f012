// Posology rules: for each form, which days of a window it applies on.
#include "machine/Posologia.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Passed as today's date to every evaluation, so that no result depends on the day the tests are
// run.
const QDate kToday(2024, 1, 1);

// 2024-01-01 is a Monday.
QDate d(int y, int m, int day)
{
    return QDate(y, m, day);
}

// One rule, one treatment and one load window. The text in expected needs exactly as many
// characters as days, since pattern() writes one for each day and the two are compared whole.
struct WindowCase {
    const char* name;
    const char* posologia;
    QDate treatStart;
    QDate treatEnd; // null: no end
    QDate loadStart;
    int days; // load window length; loadEnd = loadStart + days - 1
    const char* expected; // one character per day of the window
};

// Evaluates every day of the load window and writes "1" where the rule applies.
QString pattern(const Posologia& p, const WindowCase& c)
{
    QString out;
    // The end is inclusive: 7 days from 1 January end on the 7th. Every day is asked with the same
    // whole window, as a load would do, and not with a window of its own.
    const QDate loadEnd = c.loadStart.addDays(c.days - 1);
    for (QDate day = c.loadStart; day <= loadEnd; day = day.addDays(1))
        out += p.aplicaEnFecha(day, c.loadStart, loadEnd, c.treatStart, c.treatEnd, kToday) ? u'1' : u'0';
    return out;
}

class PosologiaWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PosologiaWindowTest, AppliesOnTheExpectedDays)
{
    const WindowCase& c = GetParam();
    const Posologia p = Posologia::parse(QString::fromLatin1(c.posologia));
    // Needed before the comparison: a rule that does not read applies on no day, and would pass
    // for a row that expects only zeros.
    ASSERT_TRUE(p.isValid()) << p.error().toStdString();
    EXPECT_EQ(pattern(p, c), QString::fromLatin1(c.expected)) << c.name;
}

// DR21_mid_run: 3 January is 2 days after the start and 2 % 3 is 2, the rest day, so the window
// opens with 0 and two days on follow. S2_mask_wednesday_start: weeks are blocks of seven days
// from the start, not calendar weeks, so Monday 8 January still belongs to week 0, week 1 is empty
// and week 2 repeats week 0. MI_1_to_7_every_third_month: March is month 2 and gives nothing,
// April is month 3 and gives its first seven days. The names become test names, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, PosologiaWindowTest,
    ::testing::Values(
        WindowCase{"old1_every_day", "1-0-0-0:1", d(2024, 1, 1), {}, d(2024, 1, 1), 7, "1111111"},
        WindowCase{"DD1_every_day", "1-0-0-0:D:D:1", d(2024, 1, 1), {}, d(2024, 1, 1), 7, "1111111"},
        // Counted from the treatment start, not from the load start.
        WindowCase{"old2_from_treatment_start", "1-0-0-0:2", d(2024, 1, 1), {}, d(2024, 1, 2), 7, "0101010"},
        WindowCase{"DD3_start_thursday", "1-0-0-0:D:D:3", d(2024, 1, 4), {}, d(2024, 1, 1), 14, "00010010010010"},
        WindowCase{"DR52_weekdays", "1-0-0-0:D:R:5:2", d(2024, 1, 1), {}, d(2024, 1, 8), 14, "11111001111100"},
        WindowCase{"DR30_every_day", "1-0-0-0:D:R:3:0", d(2024, 1, 1), {}, d(2024, 1, 1), 7, "1111111"},
        WindowCase{"DR21_mid_run", "1-0-0-0:D:R:2:1", d(2024, 1, 1), {}, d(2024, 1, 3), 6, "011011"},
        WindowCase{"DP_even", "1-0-0-0:D:P", d(2024, 1, 1), {}, d(2024, 1, 1), 7, "0101010"},
        WindowCase{"DI_odd", "1-0-0-0:D:I", d(2024, 1, 1), {}, d(2024, 1, 1), 7, "1010101"},
        WindowCase{"DI_month_end", "1-0-0-0:D:I", d(2024, 1, 1), {}, d(2024, 1, 30), 3, "011"},
        // Start on a Wednesday: Mon, Wed, Fri of weeks 0 and 2 after the start.
        WindowCase{"S2_mask_wednesday_start",
                   "1-0-0-0:S:2:1010100",
                   d(2024, 1, 3),
                   {},
                   d(2024, 1, 3),
                   21,
                   "101001000000001010010"},
        WindowCase{"S1_none", "1-0-0-0:S:1:0000000", d(2024, 1, 1), {}, d(2024, 1, 1), 7, "0000000"},
        WindowCase{"S1_all", "1-0-0-0:S:1:1111111", d(2024, 1, 1), {}, d(2024, 1, 1), 7, "1111111"},
        WindowCase{"MD_1_15", "1-0-0-0:M:D:1,15:1", d(2024, 1, 10), {}, d(2024, 2, 1), 15, "100000000000001"},
        // May 2024 starts on a Wednesday: its second Wednesday is the 8th.
        WindowCase{"MP_second_wednesday", "1-0-0-0:M:P:2:3:1", d(2024, 1, 1), {}, d(2024, 5, 1), 14, "00000001000000"},
        WindowCase{"MP_first_monday", "1-0-0-0:M:P:1:1:1", d(2024, 1, 1), {}, d(2024, 2, 1), 14, "00001000000000"},
        // April 2024 has five Mondays (1, 8, 15, 22, 29): "4" means the last.
        WindowCase{"MP_last_monday_of_five", "1-0-0-0:M:P:4:1:1", d(2024, 1, 1), {}, d(2024, 4, 20), 11, "00000000010"},
        WindowCase{"MP_last_day", "1-0-0-0:M:P:5:8:1", d(2024, 1, 1), {}, d(2024, 2, 27), 4, "0010"},
        WindowCase{"MP_day_3", "1-0-0-0:M:P:3:8:1", d(2024, 1, 1), {}, d(2024, 2, 1), 4, "0010"},
        WindowCase{
            "MI_1_to_7_every_third_month", "1-0-0-0:M:I:1:7:3", d(2024, 1, 15), {}, d(2024, 3, 30), 10, "0011111110"},
        // The treatment ends inside the load window: its end is the last day.
        WindowCase{"treatment_end_inside", "1-0-0-0:1", d(2024, 1, 1), d(2024, 1, 3), d(2024, 1, 1), 7, "1110000"},
        WindowCase{"treatment_starts_inside", "1-0-0-0:1", d(2024, 1, 5), {}, d(2024, 1, 1), 7, "0000111"},
        WindowCase{"treatment_before_window", "1-0-0-0:1", d(2023, 12, 1), d(2023, 12, 31), d(2024, 1, 1), 7,
                   "0000000"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// One day asked of a month rule. The load window is all of 2024 and the treatment has no end, so
// only the rule and the start decide.
struct DayCase {
    const char* posologia;
    QDate treatStart;
    QDate day;
    bool expected;
};

class PosologiaMonthTest : public ::testing::TestWithParam<DayCase> {};

// Month rules over a year-wide window: every n-th month from the start's month.
TEST_P(PosologiaMonthTest, CountsMonthsFromTheTreatmentStart)
{
    const DayCase& c = GetParam();
    const Posologia p = Posologia::parse(QString::fromLatin1(c.posologia));
    // A rule that failed to read would answer false and satisfy the rows that expect false.
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.aplicaEnFecha(c.day, d(2024, 1, 1), d(2024, 12, 31), c.treatStart, {}, kToday), c.expected)
        << c.posologia << " " << c.day.toString(Qt::ISODate).toStdString();
}

// Months are counted by the calendar, whatever the day of the start: from 10 January, 1 February
// is already month 1 and 1 March month 2, so "every 2" takes March. Friday 22 March 2024 is the
// fourth Friday but the 29th follows it, so only the 29th is the last. With "1,5:7,9" the limits
// read are 1 and 7, which include 7 April. June 2023 to June 2024 is 12 months, so the count
// carries over the year.
INSTANTIATE_TEST_SUITE_P(
    Months, PosologiaMonthTest,
    ::testing::Values(DayCase{"1-0-0-0:M:P:4:5:2", d(2024, 1, 1), d(2024, 1, 26), true}, // last Friday, month 0
                      DayCase{"1-0-0-0:M:P:4:5:2", d(2024, 1, 1), d(2024, 2, 23), false}, // month 1
                      DayCase{"1-0-0-0:M:P:4:5:2", d(2024, 1, 1), d(2024, 3, 29), true}, // month 2
                      DayCase{"1-0-0-0:M:P:4:5:2", d(2024, 1, 1), d(2024, 3, 22), false}, // not the last
                      DayCase{"1-0-0-0:M:D:1:2", d(2024, 1, 10), d(2024, 2, 1), false},
                      DayCase{"1-0-0-0:M:D:1:2", d(2024, 1, 10), d(2024, 3, 1), true},
                      DayCase{"1-0-0-0:M:I:1,5:7,9:3", d(2024, 1, 1), d(2024, 4, 7), true}, // text after "," ignored
                      DayCase{"1-0-0-0:M:I:1:7:3", d(2024, 1, 1), d(2024, 4, 8), false},
                      DayCase{"1-0-0-0:M:D:15:12", d(2023, 6, 1), d(2024, 6, 15), true})); // across a year

TEST(PosologiaTest, CalendarRulesReadEveryDayAsTheCalendarDoes)
{
    // Every day of four centuries (leap days, month and year ends, the
    // century years) against the rule written out with QDate's own fields.
    const QDate start(1899, 11, 15);
    const QDate end(2301, 3, 1);
    // The expected side gets the day and its month count from the start. Its functions capture
    // nothing, which lets them be stored as plain pointers. The last Wednesday is a Wednesday with
    // no other a week later: in a month of 30 days the 24th qualifies (31 > 30), the 23rd does
    // not.
    struct Rule {
        const char* text;
        bool (*expected)(const QDate& day, int months);
    } rules[] = {
        {"1-0-0-0:D:P", [](const QDate& day, int) { return day.day() % 2 == 0; }},
        {"1-0-0-0:D:I", [](const QDate& day, int) { return day.day() % 2 == 1; }},
        {"1-0-0-0:M:D:29,31:1", [](const QDate& day, int) { return day.day() == 29 || day.day() == 31; }},
        {"1-0-0-0:M:P:5:8:3",
         [](const QDate& day, int months) { return months % 3 == 0 && day.day() == day.daysInMonth(); }},
        {"1-0-0-0:M:P:4:3:1",
         [](const QDate& day, int) { return day.dayOfWeek() == 3 && day.day() + 7 > day.daysInMonth(); }},
        {"1-0-0-0:M:I:28:30:2",
         [](const QDate& day, int months) { return months % 2 == 0 && day.day() >= 28 && day.day() <= 30; }},
    };
    for (const Rule& r : rules) {
        const Posologia p = Posologia::parse(QString::fromLatin1(r.text));
        int wrong = 0;
        // Stops after three wrong days, because one broken rule could otherwise report tens of
        // thousands of failures.
        for (QDate day = start; day <= end && wrong < 3; day = day.addDays(1)) {
            // February 1900 gives 1 * 12 + 2 - 11 = 3, so the rule for every third month applies
            // on its last day, the 28th, as 1900 is no leap year.
            const int months = (day.year() - start.year()) * 12 + day.month() - start.month();
            const bool applies = p.aplicaEnFecha(day, start, end, start, end, kToday);
            if (applies != r.expected(day, months)) {
                ++wrong;
                ADD_FAILURE() << r.text << " on " << qPrintable(day.toString(Qt::ISODate));
            }
        }
    }
}

TEST(PosologiaTest, NoEndRunsToTheLoadEnd)
{
    // The treatment has no end, so the load end closes the window: the 7th is still in and the 8th
    // is out, though the rule itself is for every day.
    const Posologia p = Posologia::parse(QStringLiteral("1-0-0-0:1"));
    EXPECT_TRUE(p.aplicaEnFecha(d(2024, 1, 7), d(2024, 1, 1), d(2024, 1, 7), d(2024, 1, 1), {}, kToday));
    EXPECT_FALSE(p.aplicaEnFecha(d(2024, 1, 8), d(2024, 1, 1), d(2024, 1, 7), d(2024, 1, 1), {}, kToday));
}

TEST(PosologiaTest, WindowsThatCannotApply)
{
    // A rule for every day, so each false below can only come from the dates.
    const Posologia p = Posologia::parse(QStringLiteral("1-0-0-0:1"));
    // Empty load window (start after end).
    EXPECT_FALSE(p.aplicaEnFecha(d(2024, 1, 3), d(2024, 1, 5), d(2024, 1, 1), d(2024, 1, 1), {}, kToday));
    // Treatment start after its end.
    EXPECT_FALSE(p.aplicaEnFecha(d(2024, 1, 3), d(2024, 1, 1), d(2024, 1, 7), d(2024, 1, 5), d(2024, 1, 2), kToday));
    // No treatment start.
    EXPECT_FALSE(p.aplicaEnFecha(d(2024, 1, 3), d(2024, 1, 1), d(2024, 1, 7), {}, {}, kToday));
    // Day before the load start, though inside the treatment.
    EXPECT_FALSE(p.aplicaEnFecha(d(2023, 12, 31), d(2024, 1, 1), d(2024, 1, 7), d(2023, 12, 1), {}, kToday));
}

TEST(PosologiaTest, AmountsAreExact)
{
    // The comma is the decimal mark. 0,33, 0,12 and 0,66 stand for exactly one third, one eighth
    // and two thirds: read as 33/100 they would not add up to whole tablets over several takes.
    const Posologia p = Posologia::parse(QStringLiteral("1,5-0,33-0,12-0,66:D:D:1"));
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.amounts()[0], Fraction(3, 2));
    EXPECT_EQ(p.amounts()[1], Fraction::third());
    EXPECT_EQ(p.amounts()[2], Fraction::eighth());
    EXPECT_EQ(p.amounts()[3], Fraction::twoThirds());
    // The text of an amount is kept as it was typed, beside its exact value.
    EXPECT_EQ(p.amountTexts()[0], QStringLiteral("1,5"));
}

TEST(PosologiaTest, WeeklyTableIsReadButNotARule)
{
    // Seven groups of four amounts; chopped(1) takes off the hyphen after the last, which would
    // otherwise open a 29th value.
    const QString table = QStringLiteral("1-0-0-0-").repeated(7).chopped(1) + QStringLiteral(":T");
    const Posologia p = Posologia::parse(table);
    ASSERT_TRUE(p.isValid());
    EXPECT_TRUE(p.isWeeklyTable());
    EXPECT_EQ(p.tableValues().size(), 28u);
    // The table is well formed, so the answer is No and not Invalida, even for a day on which it
    // holds an amount.
    EXPECT_EQ(PosologiaAplicaEnFecha(table, d(2024, 1, 1), d(2024, 1, 1), d(2024, 1, 7), d(2024, 1, 1), {}, kToday),
              PosologyApplies::No);
}

// Texts that do not read are reported, never taken for "applies on no day".
class PosologiaInvalidTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PosologiaInvalidTest, IsReportedInvalid)
{
    // The same text goes through both ways in: the parsed object and the free function that reads
    // the text itself.
    const QString text = QString::fromLatin1(GetParam());
    const Posologia p = Posologia::parse(text);
    EXPECT_FALSE(p.isValid());
    EXPECT_FALSE(p.error().isEmpty());
    // The object can only say false here, the same as for a day without a dose, so callers must
    // look at isValid() first. The free function has a third answer for this case.
    EXPECT_FALSE(p.aplicaEnFecha(d(2024, 1, 1), d(2024, 1, 1), d(2024, 1, 7), d(2024, 1, 1), {}, kToday));
    EXPECT_EQ(PosologiaAplicaEnFecha(text, d(2024, 1, 1), d(2024, 1, 1), d(2024, 1, 7), d(2024, 1, 1), {}, kToday),
              PosologyApplies::Invalida);
}

// Grouped by what is wrong: the number of amounts or an amount that is not accepted ("1,7"); the
// short form outside its range (0 and 8); missing, zero, negative or surplus fields; week masks
// that are not seven characters of 0 and 1; month rules with day 32, an empty day, place 0,
// weekday 9 or a range from 7 down to 1; and a table with too few amounts. New rows should differ
// from a good text in one thing, so that a failure points to its cause.
INSTANTIATE_TEST_SUITE_P(Bad, PosologiaInvalidTest,
                         ::testing::Values("", "1-0-0-0", "1-0-0:1", "1-0-0-0-0:1", "a-0-0-0:1", "1,7-0-0-0:1",
                                           "-1-0-0-0:1", "1-0-0-0:8", "1-0-0-0:0", "1-0-0-0:X", "1-0-0-0:2:3",
                                           "1-0-0-0:D", "1-0-0-0:D:D", "1-0-0-0:D:D:0", "1-0-0-0:D:D:-2",
                                           "1-0-0-0:D:D:x", "1-0-0-0:D:R:0:2", "1-0-0-0:D:R:5", "1-0-0-0:D:Q",
                                           "1-0-0-0:S:0:1111111", "1-0-0-0:S:1:11111", "1-0-0-0:S:1:11121x1",
                                           "1-0-0-0:M:D:32:1", "1-0-0-0:M:D:1:0", "1-0-0-0:M:D::1", "1-0-0-0:M:P:1:9:1",
                                           "1-0-0-0:M:P:0:8:1", "1-0-0-0:M:I:7:1:1", "1-0-0-0:M:X:1", "1-0-0:T"));

} // namespace
} // namespace qorv

/*
 * Pins the exact texts the posology functions build from dose codes, character by character,
 * padding and line breaks included. A code is amounts joined by "-", four to a day, followed by an
 * optional rule after ":". The same kinds of code go through the padded multi-line form, the
 * one-line form and the short readable form, and codes a function has no words for must come back
 * unchanged. Multi-line results pass through one splitting helper that also checks the final
 * break. The weekly label tests share the program-wide language list and language number, so
 * whichever test changes them must put them back.
 */
#include "rules/PosologyText.h"

#include <gtest/gtest.h>

#include "base/Language.h"

#include <QTemporaryDir>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

// The break is LF followed by CR, the reverse of the usual CR LF, so splitting on "\r\n" would not
// separate these lines.
const QString BR = QStringLiteral("\n\r");

// Splits multi-line text into its lines without the breaks. As each line is closed by a break, a
// well-formed text leaves one empty piece at the end, which is dropped. The check does not stop
// the test, so a text lacking its final break loses its last line here and then fails the caller's
// size check too.
QStringList lines(const QString& text)
{
    QStringList l = text.split(BR);
    EXPECT_TRUE(l.last().isEmpty()) << "every line ends with LF CR";
    l.removeLast();
    return l;
}

TEST(TextoPosologia, EveryTwoDaysMultiLine)
{
    // Four meal amounts and an interval of 2 days give four meal lines and one rule line. The meal
    // name is right-aligned in 10 characters and the amount in 6, with one space after it.
    const QStringList l = lines(TextoPosologia(QStringLiteral("1-0-0-1:2"), 0));
    ASSERT_EQ(l.size(), 5);
    EXPECT_EQ(l[0], QStringLiteral("  DESAYUNO     1 "));
    EXPECT_EQ(l[1], QStringLiteral("    COMIDA     0 "));
    EXPECT_EQ(l[2], QStringLiteral("      CENA     0 "));
    EXPECT_EQ(l[3], QStringLiteral("     NOCHE     1 "));
    EXPECT_EQ(l[4], QStringLiteral("CADA  2 DIAS "));
}

TEST(TextoPosologia, EveryTwoDaysOneLine)
{
    EXPECT_EQ(TextoPosologia(QStringLiteral("1-0-0-1:2"), 1),
              QStringLiteral("1 DESAYUNO 0 COMIDA 0 CENA 1 NOCHE CADA  2 DIAS "));
}

struct RuleCase {
    const char* name;
    const char* code;
    const char* rule; // the rule line of form 0
};

// GoogleTest finds this overload through the type's namespace. Without it a failing case would be
// shown as the raw bytes of its pointers.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class PosologyRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PosologyRuleTest, RuleLine)
{
    const QStringList l = lines(TextoPosologia(QString::fromLatin1(GetParam().code), 0));
    // The size stays five even when the rule is empty: its line still ends with a break, so l[4]
    // exists and is an empty string.
    ASSERT_EQ(l.size(), 5);
    EXPECT_EQ(l[4], QString::fromLatin1(GetParam().rule));
}

// In the M:P codes the first number picks the ordinal (1 PRIMER, 5 ULTIMO), the second the day (1
// LUNES, 8 EL DIA) and the third the months. Numbers outside the tables drop their word but keep
// the rest, so 6:9:2 reads "EL DE CADA  2 MESES". The two spaces before a number are fixed text,
// not padding: 21 has them just as 7 does. The lambda supplies the test name suffixes, which must
// be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Rules, PosologyRuleTest,
    ::testing::Values(RuleCase{"DailyEveryN", "1-0-0-0:D:D:3", "CADA  3 DIAS "},
                      RuleCase{"DailyRestCycle", "1-0-0-0:D:R:21:7", "POR CADA  21 DIAS TOMA  7 DIAS DESCANSO"},
                      RuleCase{"EvenDays", "1-0-0-0:D:P", "DIA PAR"}, RuleCase{"OddDays", "1-0-0-0:D:I", "DIA IMPAR"},
                      RuleCase{"MonthlyDay", "1-0-0-0:M:D:15:1", "EL DIA 15 DE CADA  1 MESES"},
                      RuleCase{"MonthlyFirstMonday", "1-0-0-0:M:P:1:1:2", "EL PRIMER LUNES DE CADA  2 MESES"},
                      RuleCase{"MonthlyLastDay", "1-0-0-0:M:P:5:8:1", "EL ULTIMO EL DIA DE CADA  1 MESES"},
                      RuleCase{"MonthlyOutOfRange", "1-0-0-0:M:P:6:9:2", "EL DE CADA  2 MESES"},
                      RuleCase{"MonthlyInterval", "1-0-0-0:M:I:1:10:3", "DESDE EL DIA 1 AL DIA 10 DE CADA  3 MESES"},
                      RuleCase{"MonthlyEveryNDays", "1-0-0-0:M", ""}, RuleCase{"DailyUnknown", "1-0-0-0:X:R", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers a rule type without a builder, amounts without any rule, a form number other than 0 and
// 1, and an empty code. The third code is one that forms 0 and 1 do turn into text, so there only
// the form decides.
TEST(TextoPosologia, CodesNoBuilderHandlesStayAsTheyAre)
{
    EXPECT_EQ(TextoPosologia(QStringLiteral("1-0-0-0:S:1:1010100"), 0), QStringLiteral("1-0-0-0:S:1:1010100"));
    EXPECT_EQ(TextoPosologia(QStringLiteral("1-0-0-0"), 0), QStringLiteral("1-0-0-0"));
    EXPECT_EQ(TextoPosologia(QStringLiteral("1-0-0-1:2"), 2), QStringLiteral("1-0-0-1:2"));
    EXPECT_EQ(TextoPosologia(QString(), 0), QString());
}

TEST(TextoPosologia, WeeklyTable)
{
    // The code lists amounts day by day while the table has a row per meal and a column per day.
    // Giving day d the breakfast amount d makes the breakfast row read 0 to 6, so a mix-up of rows
    // and columns shows at once.
    QStringList amounts;
    for (int d = 0; d < 7; ++d)
        amounts << QString::number(d) << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("1/2");
    const QString code = amounts.join(u'-') + QStringLiteral(":T");
    const QStringList l = lines(TextoPosologia(code, 0));
    ASSERT_EQ(l.size(), 5);
    // The 11 blanks and "  LUN" end at column 16, where a 10-character meal name and a 6-character
    // amount also end. A weekly table has this heading in place of a rule line, hence five lines
    // again.
    EXPECT_EQ(l[0], QString(11, u' ') + QStringLiteral("  LUN   MAR   MIE   JUE   VIE   SAB   DOM "));
    EXPECT_EQ(l[1], QStringLiteral("  DESAYUNO     0     1     2     3     4     5     6 "));
    EXPECT_EQ(l[4], QStringLiteral("     NOCHE   1/2   1/2   1/2   1/2   1/2   1/2   1/2 "));
    // The one-line form leaves out the weekday heading but keeps the padded cells.
    const QString one = TextoPosologia(code, 1);
    EXPECT_FALSE(one.contains(QStringLiteral("LUN")));
    EXPECT_TRUE(one.startsWith(QStringLiteral("  DESAYUNO     0 ")));
}

TEST(HorarioSemanalTexto, WeeklyBlisterLabels)
{
    // Kind 0 labels four takes for each of seven days, day by day, which makes 28. The plain split
    // also proves that no ";" follows the last label, as that would add a 29th, empty field.
    const QString t = HorarioSemanalTexto(0, QDate(2026, 12, 14), QDate(2026, 12, 20));
    EXPECT_TRUE(t.startsWith(QStringLiteral("LUNES,DESAYUNO;LUNES,COMIDA;")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("DOMINGO,NOCHE")));
    EXPECT_EQ(t.split(u';').size(), 28);
}

// The labels are kept between blisters; a translation added or another
// language chosen meanwhile shows at the next blister.
TEST(HorarioSemanalTexto, WeeklyLabelsFollowTheLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString none = dir.filePath(QStringLiteral("Qorv.lng")); // never written: an empty list
    CreateLenguaje(none);
    const QDate from(2026, 12, 14), to(2026, 12, 20);
    EXPECT_TRUE(HorarioSemanalTexto(0, from, to).startsWith(QStringLiteral("LUNES,DESAYUNO;")));
    // The text after "=" holds one translation per language, separated by "|": language 0 reads
    // MANANA and language 1 MANHA. COMIDA has no entry and keeps its built-in name.
    Lenguaje()->addEntry(QStringLiteral("STR_CDESAYUNO=MANANA|MANHA|||||||"));
    EXPECT_TRUE(HorarioSemanalTexto(0, from, to).startsWith(QStringLiteral("LUNES,MANANA;LUNES,COMIDA;")));
    setIdioma(1);
    EXPECT_TRUE(HorarioSemanalTexto(0, from, to).startsWith(QStringLiteral("LUNES,MANHA;")));
    // The language number and the list outlive this test, so both are reset. The last check shows
    // that a newly created list no longer has the added entry.
    setIdioma(0);
    CreateLenguaje(none);
    EXPECT_TRUE(HorarioSemanalTexto(0, from, to).startsWith(QStringLiteral("LUNES,DESAYUNO;")));
}

TEST(HorarioSemanalTexto, OneTakeADayLabelsEveryDate)
{
    // Kind 2 gives one lunch label per date, both ends included: from the 14th to the 23rd is 10.
    // Unlike the weekly labels, this list closes with ";", so empty parts are skipped when
    // splitting.
    const QString t = HorarioSemanalTexto(2, QDate(2026, 12, 14), QDate(2026, 12, 23));
    const QStringList l = t.split(u';', Qt::SkipEmptyParts);
    ASSERT_EQ(l.size(), 10);
    EXPECT_EQ(l.first(), QStringLiteral("COMIDA,14/12/2026"));
    EXPECT_EQ(l.last(), QStringLiteral("COMIDA,23/12/2026"));
    EXPECT_TRUE(t.endsWith(u';'));
}

TEST(NombresTomasPaciente, OwnNamesReplaceDefaultsIgnoringCase)
{
    // The names come in meal order, separated by ";". The first two are empty, so DESAYUNO stays,
    // while the third replaces CENA in either case.
    EXPECT_EQ(NombresTomasPaciente(QStringLiteral(";;MERIENDA;"), QStringLiteral("1 DESAYUNO 0 cena 1 CENA")),
              QStringLiteral("1 DESAYUNO 0 MERIENDA 1 MERIENDA"));
    EXPECT_EQ(NombresTomasPaciente(QString(), QStringLiteral("NOCHE")), QStringLiteral("NOCHE"));
}

TEST(DiasSemanaTexto, SevenEqualDaysBecomeOne)
{
    // Seven blocks of four amounts shrink to one block only when all are equal. One different
    // amount on the last day keeps all 28, and a single day passes through unchanged.
    EXPECT_EQ(DiasSemanaTexto(QStringLiteral("1-0-0-1-").repeated(6) + QStringLiteral("1-0-0-1")),
              QStringLiteral("1-0-0-1"));
    const QString differing = QStringLiteral("1-0-0-1-").repeated(6) + QStringLiteral("1-0-0-0");
    EXPECT_EQ(DiasSemanaTexto(differing), differing);
    EXPECT_EQ(DiasSemanaTexto(QStringLiteral("1-0-0-1")), QStringLiteral("1-0-0-1"));
}

// What labels and lists show of a treatment line's label posology: never
// the code the planner reads; a typed text as it stands.
TEST(PosologiaLegible, CodesReadAsPeopleWriteThem)
{
    const QString table = QStringLiteral("1-0-0-1-").repeated(6) + QStringLiteral("1-0-0-1:T");
    const QString uneven = QStringLiteral("1-0-0-1-").repeated(6) + QStringLiteral("1-0-0-0");
    // An interval of 1 adds no words. In an uneven table, days with equal doses share one group,
    // and groups follow the order in which their first day appears. The weekday mask starts on
    // Monday, so 1010100 sets places 1, 3 and 5: LUN MIE VIE. Text without four amounts, such as
    // "1-0-0,5", counts as typed.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("1-0-1-0:D:D:1"), QStringLiteral("1-0-1-0")},
        {QStringLiteral("1-0-0,5-0:1"), QStringLiteral("1-0-0,5-0")},
        {QStringLiteral("1-0-0-0:D:D:2"), QStringLiteral("1-0-0-0 CADA 2 DIAS")},
        {QStringLiteral("0-0-0-1:D:P"), QStringLiteral("0-0-0-1 DIA PAR")},
        {QStringLiteral("1-0-0-0:M:P:1:1:2"), QStringLiteral("1-0-0-0 EL PRIMER LUNES DE CADA 2 MESES")},
        {table, QStringLiteral("1-0-0-1")},
        {uneven + QStringLiteral(":T"), QStringLiteral("1-0-0-1 LUN MAR MIE JUE VIE SAB; 1-0-0-0 DOM")},
        // One whole every breakfast, a half on Wednesday and Friday nights;
        // a day without doses is not named.
        {QStringLiteral("1-0-0-0-1-0-0-0-1-0-0-0,5-1-0-0-0-1-0-0-0,5-1-0-0-0-0-0-0-0:T"),
         QStringLiteral("1-0-0-0 LUN MAR JUE SAB; 1-0-0-0,5 MIE VIE")},
        // The weekday mask names its days, and its weeks when not every one.
        {QStringLiteral("1-0-0-0:S:1:1010100"), QStringLiteral("1-0-0-0 LUN MIE VIE")},
        {QStringLiteral("0-0-1-0:S:2:1000001"), QStringLiteral("0-0-1-0 LUN DOM CADA 2 SEMANAS")},
        // Not put in words: typed texts.
        {QStringLiteral("1 POR LA MAÑANA"), QStringLiteral("1 POR LA MAÑANA")},
        {QStringLiteral("1-0-0,5"), QStringLiteral("1-0-0,5")},
        {QStringLiteral("A LAS 8:00"), QStringLiteral("A LAS 8:00")},
        {QString(), QString()},
        // Line by line; U.S. notes after "ç" untouched.
        {QStringLiteral("1-0-0-0:D:D:1\n0-0-1-0:D:D:1"), QStringLiteral("1-0-0-0\n0-0-1-0")},
        {QStringLiteral("1-0-1-0:D:D:1") + QChar(0xE7) + QStringLiteral("Rx 1:2") + QChar(0xE7)
             + QStringLiteral("Dr. Smith"),
         QStringLiteral("1-0-1-0") + QChar(0xE7) + QStringLiteral("Rx 1:2") + QChar(0xE7)
             + QStringLiteral("Dr. Smith")},
        // A load file's "@" is its line break: a load a console stored
        // from one reads line by line.
        {QStringLiteral("1/2 EN LA CENA@SI DOLOR"), QStringLiteral("1/2 EN LA CENA\nSI DOLOR")},
        {QStringLiteral("1-0-1-0:D:D:1@0-0-1-0:S:1:1010100"), QStringLiteral("1-0-1-0\n0-0-1-0 LUN MIE VIE")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosologiaLegible(c.in), c.out) << c.in.toStdString();
}

// A printed treatment's block: the multi-line text where there is one,
// else the words the screen shows; the stored code never.
TEST(PosologiaLegible, APrintedTreatmentBlockNeverHoldsTheCode)
{
    // In the printed block the last line has a break too, so each expected text ends with one. An
    // empty posology gives an empty block without a break.
    const QString brk = QString::fromUtf16(kSaltoPosologia);
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("1-0-0-1:2"), TextoPosologia(QStringLiteral("1-0-0-1:2"), 0)},
        {QStringLiteral("0-0-1-0:S:1:1010100"), QStringLiteral("0-0-1-0 LUN MIE VIE") + brk},
        {QStringLiteral("1-0-0-0:S:2:1000001"), QStringLiteral("1-0-0-0 LUN DOM CADA 2 SEMANAS") + brk},
        {QStringLiteral("SI DOLOR@MAXIMO 3 AL DIA"),
         QStringLiteral("SI DOLOR") + brk + QStringLiteral("MAXIMO 3 AL DIA") + brk},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextoPosologiaImpresa(c.in), c.out) << c.in.toStdString();
}

} // namespace

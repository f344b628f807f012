// The posology controls and their text, both ways: every suffix composed
// exactly, each text read back into the same controls and written back
// unchanged, each parsed by the dose model to the same amounts and rule,
// and the checks made before saving.
#include "machine/Posologia.h"
#include "patients/PosologyComposer.h"

#include <gtest/gtest.h>

#include <functional>

namespace qorv::test {
namespace {

// Controls as a stored text leaves them: the editor reads the takes, then
// the periodicity.
PosologyControls read(const QString& text)
{
    PosologyControls c;
    // The loaders fill controls that start from cleared amounts, so a take the text leaves out
    // cannot keep a value from the defaults.
    c.resetAmounts();
    const qsizetype colon = text.indexOf(u':');
    // A weekly table is recognised by its first colon being followed by exactly "T"; such a text
    // has no four-take form, so LeerTomas is skipped and CargarPosologia alone fills the cells.
    // For "1-0-0-0:D:D:1" the rest is "D:D:1", so the takes are read first. A text without a colon
    // gives -1 and also has its takes read.
    if (!(colon >= 0 && text.mid(colon + 1) == QLatin1String("T")))
        LeerTomas(c, text);
    CargarPosologia(c, text);
    return c;
}

// One row of the round trip. The struct holds bare pointers, so whatever supplies the characters
// must outlive the test run: string literals do, and so do the namespace-level strings kTable and
// kVaried.
struct RoundTrip {
    const char* text;
    const char* writtenBack; // null: the same text
    bool table;
};

class PosologyRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PosologyRoundTrip, ReadsBackToTheSameControlsAndText)
{
    const RoundTrip& rt = GetParam();
    const QString text = QString::fromUtf8(rt.text);
    // A null writtenBack means the composer must reproduce the input character for character;
    // otherwise the row names the normalised spelling, as "1,50-0-0-0:D:D:1" becoming
    // "1,5-0-0-0:D:D:1".
    const QString expected = rt.writtenBack ? QString::fromUtf8(rt.writtenBack) : text;

    const PosologyControls c = read(text);
    EXPECT_EQ(PosologiaCompuesta(c), expected);
    // Read again: the same controls give the same text (a fixed point).
    EXPECT_EQ(PosologiaCompuesta(read(PosologiaCompuesta(c))), expected);

    const Posologia original = Posologia::parse(text);
    const Posologia written = Posologia::parse(expected);
    // The text written back must parse, because the comparisons below read its amounts and dates;
    // the assertion ends the row here and shows the parser's own message.
    ASSERT_TRUE(written.isValid()) << written.error().toStdString();
    EXPECT_EQ(written.isWeeklyTable(), rt.table);
    // Amounts are compared only for a take form that parses, and table values only for a table, so
    // each kind is read through the accessor that belongs to it.
    if (original.isValid() && !original.isWeeklyTable()) {
        EXPECT_EQ(original.amounts(), written.amounts());
    }
    if (original.isWeeklyTable()) {
        EXPECT_EQ(original.tableValues(), written.tableValues());
    }
    // Both apply on the same days.
    const QDate start(2026, 1, 5);
    // Seventy days from Monday 5 January 2026 run to 15 March. That is ten whole weeks for the
    // weekday masks, two and a half cycles of the 21 plus 7 day rule, and the firsts of February
    // and March for the monthly ones.
    for (int d = 0; d < 70; ++d) {
        const QDate day = start.addDays(d);
        // The day by day comparison matters most where the spelling changes: "1-0-0-0:3" must fall
        // on the same days as "1-0-0-0:D:D:3". The window, first day to last, is the same for both
        // sides, so a difference can come only from the rule.
        EXPECT_EQ(original.aplicaEnFecha(day, start, start.addDays(69), start, QDate(), start),
                  written.aplicaEnFecha(day, start, start.addDays(69), start, QDate(), start))
            << text.toStdString() << " on " << day.toString(Qt::ISODate).toStdString();
    }
}

// The 28 values run day by day, four takes to a day, so the cell of a take is day * 4 + take. Here
// takes 0 and 2 of each day hold 1, the same pattern that two calls of stampTake build further
// down.
const std::string kTable = "1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0:T";
// Uneven amounts at cells 0, 8, 10, 16 and 27 show a shifted or transposed cell, which the regular
// pattern of kTable could hide. Cell 8, for example, is the first take of the third day.
const std::string kVaried = "0,25-0-0-0-0-0-0-0-1-0-0,5-0-0-0-0-0-2-0-0-0-0-0-0-0-0-0-0-0,12:T";

INSTANTIATE_TEST_SUITE_P(
    EveryForm, PosologyRoundTrip,
    ::testing::Values(RoundTrip{"1-0-0,5-0:D:D:2", nullptr, false}, RoundTrip{"0-1-0-0:D:R:21:7", nullptr, false},
                      RoundTrip{"1-0-1-0:D:P", nullptr, false}, RoundTrip{"1-0-1-0:D:I", nullptr, false},
                      RoundTrip{"0-0-0-1:M:D:1,15:1", nullptr, false}, RoundTrip{"1-0-0-0:M:P:5:8:1", nullptr, false},
                      RoundTrip{"1-0-0-0:M:I:3:9:2", nullptr, false}, RoundTrip{"1-0-0-0:S:1:1010100", nullptr, false},
                      RoundTrip{"1-0-0-0:S:2:1000001", nullptr, false},
                      // The older bare digit is written back in full.
                      RoundTrip{"1-0-0-0:3", "1-0-0-0:D:D:3", false},
                      RoundTrip{"2,75-0,33-0,66-0,12:D:D:1", nullptr, false},
                      // A half written with two decimals keeps its value.
                      RoundTrip{"1,50-0-0-0:D:D:1", "1,5-0-0-0:D:D:1", false}, RoundTrip{kTable.c_str(), nullptr, true},
                      RoundTrip{kVaried.c_str(), nullptr, true}));

TEST(PosologyComposer, ComposesEachSuffixFromTheControls)
{
    // Only two takes are set. Untouched takes must still be written as 0, because the position in
    // the text tells which take an amount belongs to: takes 0 and 2 give "1-0-0,5-0".
    PosologyControls c;
    c.takes[0].counter = QStringLiteral("1");
    c.takes[2].fraction = 2;
    c.daily = 1;
    // The spaces around the number must not reach the stored text: " 2 " ends as ":2".
    c.Dnum = QStringLiteral(" 2 ");
    EXPECT_EQ(PosologiaCompuesta(c), QStringLiteral("1-0-0,5-0:D:D:2"));
    // With no daily option chosen there is no suffix at all, although Dnum still holds its number;
    // the option decides what is written, not the fields left filled.
    c.daily = 0;
    EXPECT_EQ(PosologiaCompuesta(c), QStringLiteral("1-0-0,5-0"));

    c.setPage(PosologyPage::Mensual);
    // ComponerPosologia gives the suffix alone, while PosologiaCompuesta puts the takes before it.
    // With no monthly option chosen the suffix stops after the page letter.
    EXPECT_EQ(ComponerPosologia(c), QStringLiteral(":M:"));
    c.monthly = 2;
    // The two lists count from 0 and the text from 1, so index 4 is written as 5 and index 7 as 8;
    // M2num is typed by the user and written as it stands.
    c.M2NCur = 4;
    c.M2DetCur = 7;
    c.M2num = QStringLiteral("1");
    EXPECT_EQ(ComponerPosologia(c), QStringLiteral(":M:P:5:8:1"));

    // The weekly table replaces the take form; an empty cell is 0.
    c.setPage(PosologyPage::Semanal);
    c.stamp.counter = QStringLiteral("1");
    // stampTake puts the stamp on one take of all seven days. Takes 0 and 2 together give the 14
    // ones of kTable, and the 14 cells never stamped come out as 0.
    c.stampTake(0);
    c.stampTake(2);
    EXPECT_EQ(PosologiaCompuesta(c), QString::fromStdString(kTable));
    c.stamp.counter = QStringLiteral("0");
    c.stamp.fraction = 6;
    // Counter 0 with fraction 6 is 0,12. Stamping day 6 covers cells 24 to 27, so the 1s left at
    // cells 24 and 26 by the earlier stamps must be replaced, not kept or added to.
    c.stampDay(6);
    EXPECT_TRUE(PosologiaCompuesta(c).endsWith(QStringLiteral("-0,12-0,12-0,12-0,12:T")));
}

// A stored weekly table read back shows its 0 cells blank; a stamp of 0,
// the stamp as the editor opens, leaves its cells blank the same way,
// over an empty cell or a stamped one, and composes the same text.
TEST(PosologyComposer, AStampOfNothingLeavesItsCellsBlankLikeTheRest)
{
    // The last dose is at cell 18, Friday's dinner (4 * 4 + 2); cells 19 to 27 hold 0. The cases
    // below stamp nothing on cells that hold 0 here, so the stored text is the expected result for
    // all of them.
    const QString stored = QStringLiteral("1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-1-0-0-0-0-0-0-0-0-0:T");
    const PosologyControls fromText = read(stored);
    struct Case {
        const char* what;
        std::function<void(PosologyControls&)> stamp;
    };
    const Case cases[] = {
        {"Saturday and Sunday's four cells", [](PosologyControls& c) { c.stampDay(5), c.stampDay(6); }},
        {"the lunch and night rows", [](PosologyControls& c) { c.stampTake(1), c.stampTake(3); }},
        {"one cell already blank", [](PosologyControls& c) { c.stampCell(27); }},
        {"every cell after Friday's dinner, on doses given first",
         [](PosologyControls& c) {
             c.stamp.counter = QStringLiteral("2");
             c.stampDay(5);
             c.stampDay(6);
             c.stamp.counter = QStringLiteral("0");
             c.stamp.fraction = 0; // " ": no fraction
             // Saturday and Sunday, cells 20 to 27, have just received 2 and must be emptied
             // again; cell 19, Friday night, was blank from the start. Both must end up the same.
             for (int cell = 19; cell < 28; ++cell)
                 c.stampCell(cell);
         }},
    };
    for (const Case& k : cases) {
        // Each case starts from a fresh reading, so the stamp and cells of the previous case do
        // not carry over.
        PosologyControls c = read(stored);
        ASSERT_EQ(c.cells, fromText.cells);
        ASSERT_TRUE(c.stamp.isZero()) << "the stamp opens at nothing";
        k.stamp(c);
        // The cells are compared as well as the text, because a cell holding "0" and a blank one
        // compose to the same 0: the text alone could not show the difference.
        for (size_t i = 0; i < 28; ++i)
            EXPECT_EQ(c.cells[i], fromText.cells[i]) << k.what << ", cell " << i;
        EXPECT_EQ(PosologiaCompuesta(c), stored) << k.what;
    }
    // A stamp of a fraction alone is a dose.
    PosologyControls c = read(stored);
    c.stamp.fraction = 2;
    c.stampCell(27);
    EXPECT_EQ(c.cells[27], QStringLiteral("0,5"));
}

// An amount is split at the comma into a counter and an index in the fraction list: 0 is the blank
// entry, then 25, 5, 75, 33, 66 and 12 as 1 to 6. "1,50" finds the same entry as a plain half, and
// ",25" with nothing before the comma gives counter 0.
TEST(PosologyComposer, AmountsReadIntoCounterAndFraction)
{
    struct Case {
        const char* amount;
        const char* counter;
        // A value of -1 means that no entry was selected: "2" has no fraction and "1,7" has one
        // that is not in the list, so both leave the index where it started. "1, " does select the
        // blank entry, 0.
        int fraction; // expected after starting at -1
    } cases[] = {
        {"0,5", "0", 2},  {"2", "2", -1},   {"2,75", "2", 3}, {"1,50", "1", 2}, {"0,33", "0", 4},
        {"0,66", "0", 5}, {"3,12", "3", 6}, {",25", "0", 1},  {"1,7", "1", -1}, {"1, ", "1", 0},
    };
    for (const Case& k : cases) {
        TakeAmount t;
        PonerDosisEnControles(QString::fromUtf8(k.amount), t);
        EXPECT_EQ(t.counter, QString::fromUtf8(k.counter)) << k.amount;
        EXPECT_EQ(t.fraction, k.fraction) << k.amount;
    }
    // Counters at 0 with a half compose 0,5; at 2 with " " compose 2.
    TakeAmount half;
    half.fraction = 2;
    EXPECT_EQ(half.text(), QStringLiteral("0,5"));
    TakeAmount two{QStringLiteral("2"), 0};
    EXPECT_EQ(two.text(), QStringLiteral("2"));
    // Three steps down from 2 go to 1, then 0, and stay there: a counter never turns negative.
    two.decrement();
    two.decrement();
    two.decrement();
    EXPECT_EQ(two.counter, QStringLiteral("0"));
}

// The two-decimal texts stand for exact fractions, 0,33 for a third, 0,66 for two thirds and 0,12
// for an eighth. Summed as decimals, three 0,33 would give 0,99 and eight 0,12 would give 0,96,
// and the comparison with 1 would fail.
TEST(PosologyComposer, ThirdsAndEighthsSumExactly)
{
    EXPECT_EQ(SumaDosis(QStringLiteral("0,33-0,33-0,33")), Fraction(1));
    EXPECT_EQ(SumaDosis(QStringLiteral("0,12-0,12-0,12-0,12-0,12-0,12-0,12-0,12")), Fraction(1));
    EXPECT_EQ(SumaDosis(QStringLiteral("0,66-0,33")), Fraction(1));
    EXPECT_TRUE(SumaDosis(QStringLiteral("0-0-0")).isZero());
}

TEST(PosologyComposer, HoursListsAndTakeHours)
{
    // An untouched hour field, spaces around the colon, counts as valid, and so does 24:00; minute
    // 60, hour 25, letters and a sign are refused.
    struct Hour {
        const char* text;
        bool ok;
    } hours[] = {{"  :  ", true},  {"24:00", true},  {"08:30", true}, {"23:60", false},
                 {"25:00", false}, {"ab:00", false}, {"-1:00", false}};
    for (const Hour& h : hours)
        EXPECT_EQ(EsHoraValida(QString::fromUtf8(h.text)), h.ok) << h.text;
    // An empty list is accepted but a single space is not, which is how a day field nobody touched
    // is told from a filled one in the checks further down.
    EXPECT_TRUE(EsListaEnteros(QString()));
    EXPECT_TRUE(EsListaEnteros(QStringLiteral("4,14,17")));
    EXPECT_FALSE(EsListaEnteros(QStringLiteral(" ")));
    EXPECT_FALSE(EsListaEnteros(QStringLiteral("4,x")));

    PosologyControls c;
    // The hours are four pieces of five characters with no separator and one closing semicolon, so
    // a take without an hour must keep its five-character blank or the later ones would shift.
    LeerHoras(c, QStringLiteral("08:0014:00  :  22:00;"));
    EXPECT_EQ(c.hours[2], QStringLiteral("  :  "));
    EXPECT_EQ(TextoHoras(c), QStringLiteral("08:0014:00  :  22:00;"));
    // Reading an empty text into controls that already hold hours must clear them, otherwise the
    // previous treatment's hours would be written with this one.
    LeerHoras(c, QString());
    EXPECT_EQ(TextoHoras(c), QString());
}

// The checks run in a fixed order: a take first, then the choice of a rule, then the fields of
// that rule. The first one that fails decides both the message and the control that gets the
// focus, so each case fills just enough to reach the check it is about.
TEST(PosologyComposer, ChecksInTheirOrderWithTheControlToFocus)
{
    struct Case {
        std::function<void(PosologyControls&)> set;
        const char* key; // null: accepted
        const char* control;
    };
    const auto oneTake = [](PosologyControls& c) { c.takes[0].counter = QStringLiteral("1"); };
    const Case cases[] = {
        {[](PosologyControls&) {}, "ERR_TOMA_NO_DEFINIDA", "ComboBoxDesayuno"},
        {[](PosologyControls& c) { c.takes[1].fraction = 0; }, "ERR_TOMA_NO_DEFINIDA", "ComboBoxDesayuno"},
        {oneTake, "ERR_SECLECT_CRITERIO", "RBD1"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.daily = 1;
             c.Dnum = QStringLiteral("0");
         },
         "ERR_SELECT_NUMERO_DIAS", "Dnum"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.daily = 1;
             c.Dnum = QStringLiteral("-2");
         },
         "ERR_SELECT_NUMERO_DIAS", "Dnum"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.daily = 1;
             c.Dnum = QStringLiteral("3");
         },
         nullptr, ""},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.daily = 2;
             // Here the days of taking are filled and the rest is missing, so the rest is
             // reported; the next case leaves both empty and gets the days of taking, which shows
             // which of the two is checked first.
             c.DnumT = QStringLiteral("21");
         },
         "ERR_SELECT_NUMERO_DIAS_DESCANSO", "DnumD"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.daily = 2;
         },
         "ERR_SELECT_NUMERO_DIAS_TOMA", "DnumT"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.daily = 3;
         },
         nullptr, ""},
        {[&](PosologyControls& c) {
             // A fraction without a counter is a take: 0,12 is enough to pass the first check.
             c.takes[3].fraction = 6;
             c.daily = 4;
         },
         nullptr, ""},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.setPage(PosologyPage::Mensual);
         },
         "ERR_SECLECT_CRITERIO", "RBM1"},
        // An untouched day field holds " ".
        {[&](PosologyControls& c) {
             oneTake(c);
             c.setPage(PosologyPage::Mensual);
             c.monthly = 1;
             c.M1num = QStringLiteral("1");
         },
         "ERR_SELECT_DIA_MES", "M1dia"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.setPage(PosologyPage::Mensual);
             c.monthly = 1;
             c.M1dia = QStringLiteral("4,14");
         },
         "ERR_SELECT_NUMERO_MESES", "M1num"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.setPage(PosologyPage::Mensual);
             c.monthly = 2;
             c.M2NCur = 1;
             c.M2num = QStringLiteral("1");
         },
         "ERR_SELECT_OPCION", "M2DetCur"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.setPage(PosologyPage::Mensual);
             c.monthly = 3;
             // The missing end of the day range gives the same message key as the empty day field
             // of the first monthly option; only the control to focus tells the two apart.
             c.M3Diad = QStringLiteral("3");
             c.M3Num = QStringLiteral("1");
         },
         "ERR_SELECT_DIA_MES", "M3Diah"},
        {[&](PosologyControls& c) {
             oneTake(c);
             c.setPage(PosologyPage::Mensual);
             c.monthly = 3;
             c.M3Diad = QStringLiteral("3");
             c.M3Diah = QStringLiteral("9");
             c.M3Num = QStringLiteral("2");
         },
         nullptr, ""},
        // A weekday mask has no further check.
        {[&](PosologyControls& c) {
             oneTake(c);
             c.setKind(PosologyKind::Semanal);
         },
         nullptr, ""},
    };
    int i = 0;
    for (const Case& k : cases) {
        PosologyControls c;
        k.set(c);
        const auto p = ComprobarPosologia(c);
        if (!k.key) {
            EXPECT_FALSE(p.has_value()) << "case " << i << ": " << (p ? p->key.toStdString() : "");
        } else {
            // The problem is dereferenced in the next two lines, so a missing one has to end the
            // test here.
            ASSERT_TRUE(p.has_value()) << "case " << i;
            EXPECT_EQ(p->key, QLatin1String(k.key)) << "case " << i;
            EXPECT_EQ(p->control, QLatin1String(k.control)) << "case " << i;
        }
        ++i;
    }
}

TEST(PosologyComposer, AWeeklyTableNeedsOneTake)
{
    PosologyControls c;
    c.setPage(PosologyPage::Semanal);
    ASSERT_TRUE(ComprobarTablaSemanal(c).has_value());
    // One filled cell among the 28 is enough, even a quarter, and no option or number is asked for
    // as with the other pages.
    c.cells[9] = QStringLiteral("0,25");
    EXPECT_FALSE(ComprobarTablaSemanal(c).has_value());
}

TEST(PosologyComposer, AStoredWeekdayMaskStaysThroughTheControls)
{
    // Dates or doctor edited: the hidden mask and the takes come back.
    PosologyControls c = read(QStringLiteral("1-0-0-0:S:2:1000001"));
    // The mask has its own panel and the take panel is hidden for it, yet the takes stay loaded in
    // the controls; composing has to read them from there, or saving another field would lose the
    // dose.
    EXPECT_FALSE(c.takePanelShown);
    EXPECT_TRUE(c.maskPanelShown);
    EXPECT_EQ(PosologiaCompuesta(c), QStringLiteral("1-0-0-0:S:2:1000001"));
}

} // namespace
} // namespace qorv::test

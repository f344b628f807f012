// Time bands, quantities, loads and dose texts of the order conversion.
#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/TextOrders.h"
#include "interfaces/orders/TimeBands.h"

#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "interfaces/orders/XmlOrders.h"
#include "rules/RulesTestPrint.h"
#include "settings/Settings.h"
#include "support/FuzzSeeds.h"
#include "support/TempProgramFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace qorv;

namespace {

// Checks the rules of the order conversion piece by piece, without golden files. Times and slot
// names are turned into takes 1 to 4, quantities into codes, and order lines into loads, dose
// rows, weekly cells and totals by GenerarCargas(), which works on the OrderTables it is given.
// Most load tests build their lines with line() and pass this fixed clock, because load numbers
// are derived from the time. The band tests that use the INI go through the IniBands fixture, and
// the last test feeds stored seeds to the four order readers.
const QDateTime kNow(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC);

// Take 4 runs over midnight: 21:00 and 04:30 both give 4, and 05:00 starts take 1. A time that
// reads but lies in no part, such as 23:59:30 after the last minute of the day, gives 0, while a
// text that is no time throws.
TEST(FranjaFija, FixedDayParts)
{
    struct Case {
        const char* time;
        int take;
    } const cases[] = {{"04:30", 4},    {"05:00", 1},    {"10:59", 1}, {"11:00", 2}, {"14:59", 2},
                       {"15:00", 3},    {"20:59", 3},    {"21:00", 4}, {"23:59", 4}, {"00:00", 4},
                       {"23:59:30", 0}, {"08:00:00", 1}, {"8:05", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(FranjaFija(QString::fromLatin1(c.time)), c.take) << c.time;
    for (const char* bad : {"", "24:01", "ab:cd", "0800"})
        EXPECT_THROW(FranjaFija(QString::fromLatin1(bad)), OrderError) << bad;
}

// Five bands serve four takes, and take 4 answers on both sides of midnight, at 23:59 as well as
// at 00:00. Both ends of a band belong to it, so 10:59 is still take 1 and 11:00 is take 2.
TEST(TimeBands, CareHomeDefaultBandsAndTheirEdges)
{
    const QList<TimeBand> bands = bandasDesdeTexto(QString::fromLatin1(kResiplusBandText), QStringLiteral("Franja"));
    ASSERT_EQ(bands.size(), 5);
    struct Case {
        const char* time;
        int take;
    } const cases[] = {{"05:00", 1}, {"10:59", 1}, {"11:00", 2}, {"14:59", 2}, {"15:00", 3},
                       {"20:59", 3}, {"21:00", 4}, {"23:59", 4}, {"00:00", 4}, {"04:59", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(FranjaPorHora(QString::fromLatin1(c.time), bands, QStringLiteral("Franja")), c.take) << c.time;
    // Bands belong to a named set. A good time asked under another set name finds nothing and
    // gives 0, while an unreadable time throws.
    EXPECT_EQ(FranjaPorHora(QStringLiteral("08:00"), bands, QStringLiteral("Other")), 0);
    EXPECT_THROW(FranjaPorHora(QStringLiteral("8h"), bands, QStringLiteral("Franja")), OrderError);
}

// A band is written start-end-literal-take and closed by a bar. In "05:00-10:59--1|" the literal
// is empty, which is why two dashes stand before the take.
TEST(TimeBands, BandTextQuirks)
{
    // Three parts: the take stands in the literal, no time matches.
    const QList<TimeBand> three = bandasDesdeTexto(QStringLiteral("05:00-10:59-1|"), QStringLiteral("S"));
    ASSERT_EQ(three.size(), 1);
    EXPECT_EQ(three[0].literal, QStringLiteral("1"));
    EXPECT_FALSE(three[0].hasFranja);
    EXPECT_EQ(FranjaPorHora(QStringLiteral("07:00"), three, QStringLiteral("S")), 0);

    // Overlapping bands: the first one decides.
    const QList<TimeBand> overlap = bandasDesdeTexto(QStringLiteral("06:00-12:00--2|05:00-11:00--1|"),
                                                     QStringLiteral("S"));
    // 07:00 lies in both bands and takes 2 from the first; 05:30 lies only in the second and takes
    // 1. The order of the text therefore matters.
    EXPECT_EQ(FranjaPorHora(QStringLiteral("07:00"), overlap, QStringLiteral("S")), 2);
    EXPECT_EQ(FranjaPorHora(QStringLiteral("05:30"), overlap, QStringLiteral("S")), 1);

    // Literals match without regard to case; an empty slot matches a time
    // band's empty literal.
    const QList<TimeBand> mixed = bandasDesdeTexto(QStringLiteral("08:00-09:00--3|--Morn-1|"), QStringLiteral("S"));
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("MORN"), mixed, QStringLiteral("S")), 1);
    // The first band has times but no literal, so the empty slot name matches it and gives 3.
    // "Noon" matches neither literal and gives 0.
    EXPECT_EQ(FranjaPorLiteral(QString(), mixed, QStringLiteral("S")), 3);
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("Noon"), mixed, QStringLiteral("S")), 0);

    // A take that is not a number refuses the whole text instead of dropping the one band.
    EXPECT_THROW(bandasDesdeTexto(QStringLiteral("--Morn-one|"), QStringLiteral("S")), OrderError);
}

class IniBands : public test::ProgramFolderTest {
protected:
    // The name is overridden before a test asks for ownIniPath(), so the INI written by the test
    // and the one read by LeerFranjasIni() are the same file.
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv_Dosarion")); }
    void TearDown() override { setExecutableNameOverride(QString()); }
    IniFile ini() const { return IniFile(ownIniPath()); }
};

// With no INI entries the set is called Default and its four slots map to takes 1 to 4 in the
// order of the day, whatever the case of the letters.
TEST_F(IniBands, WithoutSettingsTheDefaultSetNamesTheSlots)
{
    const IniBandSets s = LeerFranjasIni();
    EXPECT_EQ(s.defFranja, QStringLiteral("Default"));
    ASSERT_EQ(s.bands.size(), 4);
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("Morn"), s.bands, s.defFranja), 1);
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("NOON"), s.bands, s.defFranja), 2);
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("tea"), s.bands, s.defFranja), 3);
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("bed"), s.bands, s.defFranja), 4);
}

TEST_F(IniBands, DefaultWithoutNumberAndAnUnknownSet)
{
    // A set listed without ":number" still gives the built-in slots, so BED is found as take 4.
    ini().writeString(QStringLiteral("VERSION"), QStringLiteral("FRANJAS"), QStringLiteral("Default|"));
    IniBandSets s = LeerFranjasIni();
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("BED"), s.bands, s.defFranja), 4);

    // Ward is now the default set but is not in the FRANJAS list, so it has no bands and the
    // lookup gives 0 without falling back to the Default slots.
    ini().writeString(QStringLiteral("VERSION"), QStringLiteral("DEFFRANJA"), QStringLiteral("Ward"));
    s = LeerFranjasIni();
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("BED"), s.bands, s.defFranja), 0);

    // Once Ward is listed and has its own "horas" text, its slots are found. Morn, a slot of the
    // Default set, stays unknown under Ward.
    ini().writeString(QStringLiteral("VERSION"), QStringLiteral("FRANJAS"), QStringLiteral("Default:2|Ward:2|"));
    ini().writeString(QStringLiteral("Ward"), QStringLiteral("horas"), QStringLiteral("--Breakfast-1|--Supper-3|"));
    s = LeerFranjasIni();
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("supper"), s.bands, s.defFranja), 3);
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("Morn"), s.bands, s.defFranja), 0);
}

// The bands are kept between files only while the settings file stays as
// it was: another program's edit, or the file removed, is read at once.
TEST_F(IniBands, AnEditByAnotherProgramIsReadAtOnce)
{
    ini().writeString(QStringLiteral("VERSION"), QStringLiteral("FRANJAS"), QStringLiteral("Default:2|Ward:2|"));
    ini().writeString(QStringLiteral("VERSION"), QStringLiteral("DEFFRANJA"), QStringLiteral("Ward"));
    ini().writeString(QStringLiteral("Ward"), QStringLiteral("horas"), QStringLiteral("--Breakfast-1|--Supper-3|"));
    // Read twice, so that the second pass can come from the bands kept after the first and must
    // give the same answer.
    for (int i = 0; i < 2; ++i) {
        const IniBandSets s = LeerFranjasIni();
        EXPECT_EQ(FranjaPorLiteral(QStringLiteral("supper"), s.bands, s.defFranja), 3);
    }
    // Written whole by another program, the same length as before.
    const QByteArray before = folder.read(QFileInfo(ownIniPath()).fileName());
    QByteArray after = before;
    // One digit changes and the size stays equal, so a check of the file's length alone would miss
    // this edit.
    after.replace("Supper-3", "Supper-4");
    ASSERT_EQ(after.size(), before.size());
    folder.write(QFileInfo(ownIniPath()).fileName(), after);
    IniBandSets s = LeerFranjasIni();
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("supper"), s.bands, s.defFranja), 4);

    // With the file gone the kept Ward bands must go too: supper is no longer found and the
    // built-in slots are back.
    ASSERT_TRUE(QFile::remove(ownIniPath()));
    s = LeerFranjasIni();
    EXPECT_EQ(s.defFranja, QStringLiteral("Default"));
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("supper"), s.bands, s.defFranja), 0);
    EXPECT_EQ(FranjaPorLiteral(QStringLiteral("bed"), s.bands, s.defFranja), 4);
}

struct QuantityCase {
    const char* text;
    int code; // -1: refused
};

// A code is ten times the whole units plus one digit for the fraction: 2 for a quarter, 3 a third,
// 5 a half, 6 two thirds, 7 three quarters and 8 an eighth. So "2.75" gives 2 * 10 + 7 = 27. Near
// spellings such as 0.12, 0.125 and 0.13 share a code, but a fraction outside the table, such as
// 0.4, is refused and not rounded.
TEST(Quantities, OneMappingOfDecimalQuantities)
{
    const QuantityCase cases[] = {
        {"1", 10},     {"0.5", 5},  {"1.5", 15},  {"0.25", 2},  {"0.33", 3},   {"0.333", 3}, {"0.34", 3},
        {"0.66", 6},   {"0.67", 6}, {"0.75", 7},  {"0.125", 8}, {"0.12", 8},   {"0.13", 8},  {"2.75", 27},
        {"0", 0},      {"0.0", 0},  {"3.00", 30}, {"1.2", -1},  {"0.4", -1},   {"0.9", -1},  {"0.05", -1},
        {"0.999", -1}, {"-1", -1},  {"abc", -1},  {"", -1},     {"1.5.2", -1}, {"1,5", -1},
    };
    for (const QuantityCase& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        // The decimal separator is an argument. With a point asked for, "1,5" is refused like any
        // other bad text.
        if (c.code < 0)
            EXPECT_THROW(codigoDeCantidadDecimal(text, u'.'), OrderError) << c.text;
        else
            EXPECT_EQ(codigoDeCantidadDecimal(text, u'.'), c.code) << c.text;
    }
}

// The care home text needs a comma and gives the same codes padded to three digits: "0,25" is 2,
// written "002", and "12,50" is 125. "150" and "1.50" are refused for want of the comma.
TEST(Quantities, CareHomeQuantityTexts)
{
    struct Case {
        const char* text;
        const char* code;
    } const cases[] = {{"1,50", "015"}, {"0,25", "002"}, {"2,00", "020"}, {"1,33", "013"},
                       {"0,66", "006"}, {"0,75", "007"}, {"0,12", "008"}, {"12,50", "125"}};
    for (const Case& c : cases)
        EXPECT_EQ(CodigoCantidad(QString::fromLatin1(c.text)), QString::fromLatin1(c.code)) << c.text;
    for (const char* bad : {"1,20", "1,10", "150", "1.50", "x,50", "1,5x"})
        EXPECT_THROW(CodigoCantidad(QString::fromLatin1(bad)), OrderError) << bad;
}

// Builds one order line with the defaults most tests need; quantity 10 is the code for one whole
// unit. The blister start is not set here, so a test about blister windows sets FstarBlister
// itself.
OrderLine line(const char* patient, const QDate& date, int take, int quantity = 10, const char* drug = "700001")
{
    OrderLine l;
    l.PatientID = QString::fromLatin1(patient);
    l.DrugID = QString::fromLatin1(drug);
    l.Date = date;
    l.FRANJA = take;
    l.Quantity = quantity;
    l.AdMinisterTime = QStringLiteral("08:00");
    return l;
}

// Whole units come first, then the fraction as portions that can be dispensed. Code 27 gives two
// wholes, one half and one quarter, since three quarters has no row of its own; code 6 gives two
// thirds as 2 of 1/3. Code 0 still gives one row, with amount 0.
TEST(GenerarCargas, QuantityCodesToDoseRows)
{
    struct Case {
        int code;
        QList<QPair<QString, int>> rows;
    } const cases[] = {
        {15, {{QStringLiteral("1"), 1}, {QStringLiteral("1/2"), 1}}},
        {27, {{QStringLiteral("1"), 2}, {QStringLiteral("1/2"), 1}, {QStringLiteral("1/4"), 1}}},
        {5, {{QStringLiteral("1/2"), 1}}},
        {0, {{QStringLiteral("1"), 0}}},
        {6, {{QStringLiteral("1/3"), 2}}},
        {38, {{QStringLiteral("1"), 3}, {QStringLiteral("1/8"), 1}}},
    };
    for (const Case& c : cases) {
        OrderTables t;
        t.lines << line("P1", QDate(2024, 3, 4), 1, c.code);
        GenerarCargas(t, kNow);
        QList<QPair<QString, int>> rows;
        for (const DoseRow& d : t.doses)
            rows << qMakePair(d.porcion, d.cantidad);
        EXPECT_EQ(rows, c.rows) << c.code;
    }
    // DescomponerCantidad() keeps the fraction in one piece, "3/4", where the dose rows above have
    // it split.
    const QuantityParts p = DescomponerCantidad(27);
    EXPECT_EQ(p.whole, 2);
    EXPECT_EQ(p.portion, QStringLiteral("3/4"));
}

// One minute and forty seconds after the start of 2014 is 100 seconds; the first load gets 100 + 1
// and the next load one more.
TEST(GenerarCargas, LoadNumbersCountSecondsFrom2014)
{
    OrderTables t;
    t.lines << line("P1", QDate(2024, 3, 4), 1) << line("P2", QDate(2024, 3, 4), 1);
    GenerarCargas(t, QDateTime(QDate(2014, 1, 1), QTime(0, 1, 40), Qt::UTC));
    ASSERT_EQ(t.loads.size(), 2);
    EXPECT_EQ(t.loads[0].Numcarga, 101);
    EXPECT_EQ(t.loads[1].Numcarga, 102);
}

TEST(GenerarCargas, Windows)
{
    // Ten days apart: two loads, the second from its own date.
    OrderTables t;
    // The lines are out of date order on purpose. The first opens a window of seven days, 4 to 10
    // March; the 14th falls outside it and opens a second load; the two lines for the 10th go back
    // into the first. The blanks around the first identifier are trimmed, so all four belong to
    // one patient.
    t.lines << line(" P1 ", QDate(2024, 3, 4), 1) << line("P1", QDate(2024, 3, 14), 2)
            << line("P1", QDate(2024, 3, 10), 4) << line("P1", QDate(2024, 3, 10), 4);
    GenerarCargas(t, kNow);
    ASSERT_EQ(t.loads.size(), 2);
    EXPECT_EQ(t.loads[0].PatientId, QStringLiteral("P1"));
    EXPECT_EQ(t.loads[0].fecini, QDate(2024, 3, 4));
    EXPECT_EQ(t.loads[0].fecFin, QDate(2024, 3, 10));
    EXPECT_EQ(t.loads[0].FecfinRB, QDate(2024, 3, 10));
    EXPECT_EQ(t.loads[1].fecini, QDate(2024, 3, 14));
    // The second load covers 14 to 20 March, so the 20th is found at index 1. The 12th lies
    // between the two windows and gives -1.
    EXPECT_EQ(BuscarCargaPaciente(t, QStringLiteral("P1 "), QDate(2024, 3, 20)), 1);
    EXPECT_EQ(BuscarCargaPaciente(t, QStringLiteral("P1"), QDate(2024, 3, 12)), -1);
    // Same load, drug, date and take add up in one cell (Sunday take 4).
    ASSERT_EQ(t.posology.size(), 2);
    // A cell is (weekday - 1) * 4 + take - 1 with Monday as 1. Sunday take 4 is 6 * 4 + 3 = 27,
    // where two lines add up, and Monday take 1 is cell 0.
    EXPECT_EQ(t.posology[0].counts[27], 2);
    EXPECT_EQ(t.posology[0].counts[0], 1);

    // A Thursday start fills Thursday to Wednesday in the Monday-first cells.
    OrderTables thu;
    OrderLine a = line("P2", QDate(2024, 3, 7), 1);
    a.FstarBlister = QDate(2024, 3, 7);
    OrderLine b = line("P2", QDate(2024, 3, 13), 3);
    b.FstarBlister = QDate(2024, 3, 7);
    thu.lines << a << b;
    GenerarCargas(thu, kNow);
    // 13 March is the seventh day of a blister that starts on the 7th, so both lines share one
    // load. Thursday take 1 is 3 * 4 + 0 = 12 and Wednesday take 3 is 2 * 4 + 2 = 10: the later
    // date has the lower cell.
    ASSERT_EQ(thu.loads.size(), 1);
    EXPECT_EQ(thu.posology[0].counts[12], 1); // Thursday take 1
    EXPECT_EQ(thu.posology[0].counts[10], 1); // Wednesday take 3
}

// With a start on 7 March the blister ends on the 13th. The 6th is one day early and the 15th two
// days late, and both must stop the order.
TEST(GenerarCargas, ALineOutsideItsBlisterFailsTheOrder)
{
    // Before its blister start: as written it opened another load per line
    // and put the dose on the same weekday of another date.
    for (const QDate& date : {QDate(2024, 3, 6), QDate(2024, 3, 15)}) {
        OrderTables t;
        OrderLine l = line("P3", date, 2);
        l.FstarBlister = QDate(2024, 3, 7);
        t.lines << l;
        // Caught by hand and not with EXPECT_THROW, because the text must also name the patient
        // and the date.
        try {
            GenerarCargas(t, kNow);
            ADD_FAILURE() << "a line outside its blister was taken";
        } catch (const OrderError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("P3"))) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(date.toString(QStringLiteral("dd/MM/yyyy")))) << e.text().toStdString();
        }
    }
}

TEST(GenerarCargas, ATakeOutsideOneToFourFailsNamingPatientDrugDateAndSlot)
{
    for (int take : {0, 5, -1}) {
        OrderTables t;
        OrderLine l = line("P4", QDate(2024, 3, 4), take, 10, "D-77");
        l.AdMinisterTime = QStringLiteral("Brunch");
        // A good line stands before the bad one, so the test also shows that one wrong take fails
        // the whole order.
        t.lines << line("P4", QDate(2024, 3, 4), 1) << l;
        try {
            GenerarCargas(t, kNow);
            ADD_FAILURE() << "take " << take << " was taken";
        } catch (const OrderError& e) {
            for (const char* part : {"P4", "D-77", "04/03/2024", "Brunch"})
                EXPECT_TRUE(e.text().contains(QLatin1String(part))) << e.text().toStdString();
        }
    }
}

// The patient identifier has 18 characters and the drug identifier 51. Each has its own tables, so
// each refusal can come only from the one field that is too long. Cutting could turn two
// identifiers into the same one.
TEST(GenerarCargas, AnIdentifierLongerThanItsFieldFailsInsteadOfBeingCut)
{
    OrderTables t;
    t.lines << line("PATIENT-0123456789", QDate(2024, 3, 4), 1);
    EXPECT_THROW(GenerarCargas(t, kNow), OrderError);
    OrderTables u;
    u.lines << line("P5", QDate(2024, 3, 4), 1, 10, "123456789012345678901234567890123456789012345678901");
    EXPECT_THROW(GenerarCargas(u, kNow), OrderError);
}

TEST(GenerarCargas, DoseTotalsAreExact)
{
    OrderTables t;
    // Code 3 is one third, and three of them must total exactly 1, not 0,99. Code 27 on Tuesday
    // take 2 lands in cell 1 * 4 + 1 = 5, the sixth value of the text, as 2,75.
    t.lines << line("P6", QDate(2024, 3, 4), 1, 3) << line("P6", QDate(2024, 3, 4), 1, 3)
            << line("P6", QDate(2024, 3, 4), 1, 3) << line("P6", QDate(2024, 3, 5), 2, 27);
    GenerarCargas(t, kNow);
    ASSERT_EQ(t.totals.size(), 1);
    EXPECT_EQ(t.totals[0].Dosis(), QStringLiteral("1;0;0;0;0;2,75;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"));
}

// Fills a dose text up to 28 cells, seven days of four takes, with a semicolon after the last cell
// too.
QString cells(const QStringList& first)
{
    QStringList all = first;
    while (all.size() < 28)
        all << QStringLiteral("0");
    return all.join(QLatin1Char(';')) + QLatin1Char(';');
}

TEST(DoseTexts, CalcularAndSumarDosis)
{
    // The second text counts portions and the third argument says how big one is, so one half
    // added to 0,5 gives 1.
    EXPECT_EQ(SumarDosis(cells({QStringLiteral("0,5")}), cells({QStringLiteral("1")}), QStringLiteral("1/2")),
              cells({QStringLiteral("1")}));
    QString third = CalcularDosis(cells({QStringLiteral("1")}), QStringLiteral("1/3"));
    EXPECT_EQ(third, cells({QStringLiteral("0,33")}));
    // The text shows a third as 0,33, yet two more thirds must bring it to 1. Adding the printed
    // decimals would stop at 0,99.
    third = SumarDosis(third, cells({QStringLiteral("1")}), QStringLiteral("1/3"));
    third = SumarDosis(third, cells({QStringLiteral("1")}), QStringLiteral("1/3"));
    EXPECT_EQ(third, cells({QStringLiteral("1")}));
    // Decimals are cut and not rounded: three eighths is 0,375 and prints as 0,37, one eighth is
    // 0,125 and prints as 0,12.
    EXPECT_EQ(CalcularDosis(cells({QStringLiteral("3"), QStringLiteral("1")}), QStringLiteral("1/8")),
              cells({QStringLiteral("0,37"), QStringLiteral("0,12")}));
    EXPECT_EQ(CalcularDosis(cells({QStringLiteral("2")}), QStringLiteral("1")), cells({QStringLiteral("2")}));
    // Two cells in place of 28 are refused, not filled up with zeros.
    EXPECT_THROW(CalcularDosis(QStringLiteral("1;2;"), QStringLiteral("1")), OrderError);
}

TEST(DoseTexts, PosologiaDesdeCeldas)
{
    QStringList week;
    for (int day = 0; day < 7; ++day)
        week << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("1") << QStringLiteral("0");
    const QString daily = week.join(QLatin1Char(';')) + QLatin1Char(';');
    // When all seven days are alike, the week folds into one day's four takes and the daily
    // suffix.
    EXPECT_EQ(PosologiaDesdeCeldas(daily), QStringLiteral("1-0-1-0:D:D:1"));
    EXPECT_EQ(ValorTomaSemana(3, daily), QStringLiteral("1"));

    // Days count from 0 here, so Saturday is 5 and its fourth take is cell 4 * 5 + 3 = 23. One
    // differing day makes ValorTomaSemana() answer X for that take, and the posology then keeps
    // all 28 cells, without the last semicolon and with ":T" added.
    week[4 * 5 + 3] = QStringLiteral("0,5"); // Saturday's night differs
    const QString weekly = week.join(QLatin1Char(';')) + QLatin1Char(';');
    EXPECT_EQ(ValorTomaSemana(4, weekly), QStringLiteral("X"));
    EXPECT_EQ(PosologiaDesdeCeldas(weekly), weekly.chopped(1) + QStringLiteral(":T"));
}

} // namespace

namespace {

// The order fuzz target's seeds through the four readers: a "valid_<reader>_"
// seed gives that reader its loads, an "invalid_<reader>_" seed is refused
// by it with OrderError, and every reader takes or refuses every seed with
// nothing else escaping.
TEST(OrderFuzzSeeds, EveryReaderTakesOrRefusesEverySeed)
{
    const QList<test::FuzzSeed> all = test::fuzzSeeds(QStringLiteral("orders"));
    // Guards against an empty or misplaced seed folder, with which the loop below would pass
    // without testing a thing.
    ASSERT_GT(all.size(), 10);
    const QDateTime now(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC);
    const QList<TimeBand> bands = bandasDesdeTexto(QStringLiteral("--Morn-1|--Noon-2|--Tea-3|--Bed-4|"),
                                                   QStringLiteral("Casa"));
    for (const test::FuzzSeed& s : all) {
        SCOPED_TRACE(s.name.toStdString());
        const OrderText text = textoPedido(s.bytes);
        // The two text readers get the lines split by textoPedido(), the two XML readers get the
        // seed's raw bytes. The lambdas hide the different arguments, so the loop can treat the
        // four alike.
        const struct {
            const char* name;
            std::function<void(OrderTables&)> read;
        } readers[] = {
            {"text", [&](OrderTables& t) { LeerPedidoResiplus(text.lines, t, QString(), now); }},
            {"fixed", [&](OrderTables& t) { LeerPedidoAnchoFijo(text.lines, t, now); }},
            {"xmlordering", [&](OrderTables& t) { LeerPedidoXmlOrdering(s.bytes, t, now); }},
            {"xmlcarehome",
             [&](OrderTables& t) { LeerPedidoXmlCareHome(s.bytes, t, bands, QStringLiteral("Casa"), now); }},
        };
        for (const auto& r : readers) {
            SCOPED_TRACE(r.name);
            // Fresh tables for each reader, so loads from one cannot make another look successful.
            OrderTables t;
            bool refused = false;
            // Only OrderError counts as a refusal. Another exception is not caught here and fails
            // the test.
            try {
                r.read(t);
            } catch (const OrderError& e) {
                refused = true;
                EXPECT_FALSE(e.text().isEmpty());
            }
            // The underscore closes the reader's name in the prefix. A seed made for one reader
            // still runs through the other three, which may take it or refuse it.
            const QString own = QLatin1String(r.name) + u'_';
            if (s.name.startsWith(QStringLiteral("valid_") + own)) {
                EXPECT_FALSE(refused);
                EXPECT_FALSE(t.loads.isEmpty());
            }
            if (s.name.startsWith(QStringLiteral("invalid_") + own))
                EXPECT_TRUE(refused);
        }
    }
}

} // namespace

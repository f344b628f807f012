// The unit-dose model: the cell list, the stock rule on the portions, the
// five layouts on their edge cases (a full row of patients or cells and one
// more, two portions in one cell, an undefined dose), the label record, the
// export file against a golden copy (QORV_UPDATE_GOLDEN=1 rewrites it), and the plan of a ward from the
// database (slices, stock cover, an expired lot, a patient without stock
// control).
#include "data/LoadSaveTestSupport.h"

#include "TestDataDir.h"
#include "base/Cp1252.h"
#include "loading/category/UnitDose.h"
#include "support/data/OtherWorkstation.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace qorv::test {
namespace {

// The fixed clock of these tests falls on the same day as kLunes, but at 10:30 and not at
// midnight. The hour matters: the lot refill test tells a start taken at the beginning of the day
// from one that keeps the time.
const QDateTime kNow(QDate(2026, 3, 2), QTime(10, 30, 0));
const QDate kLunes(2026, 3, 2);

// Unit-dose rows: patient p (id, name "P<id>", ref "R<id>") takes `n` of
// medication `med` on `dia` at `toma`.
struct UdFixture {
    MemTable rows;
    // The columns have to be defined before add() appends a row, so the constructor does it and
    // each test starts with an empty but usable table.
    UdFixture() { defineUnitDoseRows(rows); }
    // The defaults give a whole, correctly defined dose with a made-up name, such as "MED 7 20 MG
    // COMP" for medication 7. A count of 0 is a take with nothing in it, while a count of -1 with
    // icorrect 0 stands for an undefined dose; the tests use both, and the layouts treat them
    // differently.
    void add(int p, const QDate& dia, int toma, int med, int n, double porcion = 1.0, int icorrect = 1,
             const QString& nombre = {})
    {
        rows.append(
            {{QStringLiteral("IdPaciente"), p},
             {QStringLiteral("Nombre"), QStringLiteral("P%1").arg(p)},
             {QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(p)},
             {QStringLiteral("Dia"), dia},
             {QStringLiteral("Toma"), toma},
             {QStringLiteral("IdMedicamento"), med},
             {QStringLiteral("Porcion"), porcion},
             {QStringLiteral("Cantidad"), n},
             {QStringLiteral("Medicamento"), nombre.isEmpty() ? QStringLiteral("MED %1 20 MG COMP").arg(med) : nombre},
             {QStringLiteral("Descripcion"), QStringLiteral("BLANCA")},
             {QStringLiteral("ICorrect"), icorrect}});
    }
};

// Reads one field down a table as text, in row order. Blister 0 means every row, and the id column
// is then not looked up at all, so tables without blisters, such as the stock, can be read too.
// For any other number the id is taken from whichever of the two spellings the table has.
QStringList column(const MemTable& t, const QString& field, int blister = 0)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        if (blister == 0
            || t.value(r,
                       t.hasField(QStringLiteral("IdBlister")) ? QStringLiteral("IdBlister")
                                                               : QStringLiteral("IDBlister"))
                    .toInt()
                == blister)
            out << t.value(r, field).toString();
    return out;
}

TEST(UnitDoseCells, SumarEnCeldaAddsToOneCellAndIgnoresOthers)
{
    // This list ends in a separator, while the expected results do not: the function also tidies
    // the list it returns, even when the cell lies outside it and no count changes. Cells count
    // from 1 to 28, so 0 and 29 are the nearest numbers outside. The last case starts without the
    // final separator and goes below zero (2 - 3 = -1), so the result is not held at 0.
    const QString zeros = QString(QStringLiteral("0;")).repeated(28);
    struct Case {
        QString list;
        int cell, amount;
        QString expected;
    } cases[] = {
        {zeros, 1, 2, QStringLiteral("2") + QString(QStringLiteral(";0")).repeated(27)},
        {zeros, 28, 1, QString(QStringLiteral("0;")).repeated(27) + QStringLiteral("1")},
        {zeros, 0, 5, QString(QStringLiteral("0;")).repeated(27) + QStringLiteral("0")},
        {zeros, 29, 5, QString(QStringLiteral("0;")).repeated(27) + QStringLiteral("0")},
        {QStringLiteral("1;2") + QString(QStringLiteral(";0")).repeated(26), 2, -3,
         QStringLiteral("1;-1") + QString(QStringLiteral(";0")).repeated(26)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SumarEnCelda(c.list, c.cell, c.amount), c.expected) << c.cell;
}

// The usable amount is the number of whole portions that fit, times the portion. With 0.9 left and
// quarters, three fit and 0.75 is usable; with 0.1 left and eighths, none fits. The case of 1.0 in
// thirds guards the division: all three thirds must count, not two because of rounding.
TEST(UnitDoseStock, UsableTakesWholePortionsOnly)
{
    struct Case {
        double cantidad, porcion, usable;
    } cases[] = {{10.5, 1, 10},   {10.5, 0.5, 10.5}, {1.0, 1.0 / 3, 1.0}, {0.9, 0.25, 0.75},
                 {0.1, 0.125, 0}, {0, 1, 0},         {3, 0.125, 3}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(unitDoseUsable(c.cantidad, c.porcion), c.usable) << c.cantidad << " / " << c.porcion;
}

// Patient 1 needs 12. The lot of 50 is passed over because it expires before Fecfin, and the lot
// of 10.5 gives ten whole units, so CantInv ends at 10 and the need stays partly uncovered.
TEST(UnitDoseStock, ExpiredLotCoversNothingAndTheNextLotIsUsed)
{
    MemTable needs, stock;
    defineUnitDoseNeeds(needs);
    defineUnitDoseStock(stock);
    const QDate fin = kLunes.addDays(6);
    needs.append({{QStringLiteral("IdPaciente"), 1},
                  {QStringLiteral("IdMedicamento"), 7},
                  {QStringLiteral("Fecfin"), fin},
                  {QStringLiteral("Porcion"), 1.0},
                  {QStringLiteral("CantNeed"), 12.0},
                  {QStringLiteral("CantInv"), 0.0}});
    // A second patient needs the same medication in the same table, so an assignment that matched
    // rows by medication alone would show here.
    needs.append({{QStringLiteral("IdPaciente"), 2},
                  {QStringLiteral("IdMedicamento"), 7},
                  {QStringLiteral("Fecfin"), fin},
                  {QStringLiteral("Porcion"), 1.0},
                  {QStringLiteral("CantNeed"), 5.0},
                  {QStringLiteral("CantInv"), 0.0}});
    // The first lot expires the day before the slice's last day; another
    // medication's lot lies between.
    stock.append({{QStringLiteral("IdMedicamento"), 7},
                  {QStringLiteral("Cantidad"), 50.0},
                  {QStringLiteral("Caducidad"), fin.addDays(-1)}});
    // The walk has to step over this lot without stopping, or the good lot after it would never be
    // reached.
    stock.append({{QStringLiteral("IdMedicamento"), 8},
                  {QStringLiteral("Cantidad"), 50.0},
                  {QStringLiteral("Caducidad"), fin.addYears(1)}});
    stock.append({{QStringLiteral("IdMedicamento"), 7},
                  {QStringLiteral("Cantidad"), 10.5},
                  {QStringLiteral("Caducidad"), fin.addYears(1)}});
    unitDoseAssignStock(needs, 1, stock, true);
    EXPECT_DOUBLE_EQ(needs.value(0, QStringLiteral("CantInv")).toDouble(), 10.0);
    // The assignment takes what it uses out of the stock table itself, so later needs see only the
    // rest. Skipped lots keep their amount, and the half unit too small for a whole portion stays
    // in its row.
    EXPECT_EQ(column(stock, QStringLiteral("Cantidad")),
              (QStringList{QStringLiteral("50"), QStringLiteral("50"), QStringLiteral("0.5")}));
    // Patient 2 is not touched by patient 1's assignment; without stock
    // control its need counts as covered.
    EXPECT_DOUBLE_EQ(needs.value(1, QStringLiteral("CantInv")).toDouble(), 0.0);
    unitDoseAssignStock(needs, 2, stock, false);
    EXPECT_DOUBLE_EQ(needs.value(1, QStringLiteral("CantInv")).toDouble(), 5.0);
}

// The need of 4 in halves uses up the first two lots (1.5 + 2.0 = 3.5) and takes 0.5 from the
// third, which keeps 2.5. Lots used up leave the table during the walk, so the walk must not skip
// the row that moves into the place of a removed one.
TEST(UnitDoseStock, ALotTakenWholeIsDroppedAndTheWalkGoesOn)
{
    MemTable needs, stock;
    defineUnitDoseNeeds(needs);
    defineUnitDoseStock(stock);
    needs.append({{QStringLiteral("IdPaciente"), 1},
                  {QStringLiteral("IdMedicamento"), 7},
                  {QStringLiteral("Fecfin"), kLunes},
                  {QStringLiteral("Porcion"), 0.5},
                  {QStringLiteral("CantNeed"), 4.0},
                  {QStringLiteral("CantInv"), 0.0}});
    // These lots are given no Caducidad, and they still cover the need: a lot without an expiry
    // date is not treated as expired.
    stock.append({{QStringLiteral("IdMedicamento"), 7}, {QStringLiteral("Cantidad"), 1.5}});
    stock.append({{QStringLiteral("IdMedicamento"), 7}, {QStringLiteral("Cantidad"), 2.0}});
    stock.append({{QStringLiteral("IdMedicamento"), 7}, {QStringLiteral("Cantidad"), 3.0}});
    unitDoseAssignStock(needs, 1, stock, true);
    EXPECT_DOUBLE_EQ(needs.value(0, QStringLiteral("CantInv")).toDouble(), 4.0);
    EXPECT_EQ(column(stock, QStringLiteral("Cantidad")), QStringList{QStringLiteral("2.5")});
}

TEST(UnitDoseLayouts, PatientWeekOfTenDaysGivesTwoBlistersWithDayColumns)
{
    UdFixture f;
    for (int d = 0; d < 10; ++d)
        f.add(1, kLunes.addDays(d), 10, 7, 1);
    // The third take of the second day falls in cell (2 - 1) * 4 + 3 = 7, with a count of 2. It is
    // added after all the breakfasts, so the layout has to place it by its date and take and not
    // by the order of the rows.
    f.add(1, kLunes.addDays(1), 30, 7, 2);
    UnitDoseBlisters b;
    CargaHospitalPorPaciente(f.rows, b, kNow);
    ASSERT_EQ(b.count(), 2);
    EXPECT_EQ(b.cab.value(0, QStringLiteral("Finicio")).toDate(), kLunes);
    EXPECT_EQ(b.cab.value(0, QStringLiteral("FFin")).toDate(), kLunes.addDays(6));
    EXPECT_EQ(b.cab.value(1, QStringLiteral("Finicio")).toDate(), kLunes.addDays(7));
    EXPECT_EQ(b.cab.value(1, QStringLiteral("FFin")).toDate(), kLunes.addDays(9));
    EXPECT_EQ(b.cab.value(0, QStringLiteral("Textos")).toString(),
              QStringLiteral("LUNES;MARTES;MIERCOLES;JUEVES;VIERNES;SABADO;DOMINGO;"));
    EXPECT_EQ(b.cab.value(0, QStringLiteral("Comment")).toString(), QStringLiteral("1;P1"));
    // Both takes of the medication share one detail line: breakfasts stand in cells 1, 5, 9 and so
    // on to 25, and the 2 stands in cell 7.
    EXPECT_EQ(column(b.det, QStringLiteral("PosoStr"), 1),
              QStringList{QStringLiteral("1;0;0;0;1;0;2;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0")});
    EXPECT_EQ(column(b.lit, QStringLiteral("Text"), 2).mid(0, 2),
              (QStringList{QStringLiteral("LUNES;DESAYUNO"), QStringLiteral("LUNES;COMIDA")}));
    // Three days remain for the second blister, and each gets a label for all four takes, 3 * 4 =
    // 12, although only breakfast has a dose there.
    EXPECT_EQ(column(b.lit, QStringLiteral("Text"), 2).size(), 12);
}

TEST(UnitDoseLayouts, PatientsByDayPutsSevenPatientsPerBlister)
{
    UdFixture f;
    for (int p = 1; p <= 8; ++p)
        f.add(p, kLunes, 20, 7, 1);
    UnitDoseBlisters b;
    CargaHospitalPorFecha(f.rows, b, kNow);
    ASSERT_EQ(b.count(), 2);
    // Each patient has a row of four cells, one per take, and all of them are labelled: 7 * 4 =
    // 28, although these patients take something only at lunch. The eighth patient starts again at
    // cell 1 of the next blister.
    EXPECT_EQ(column(b.lit, QStringLiteral("Text"), 1).size(), 28);
    EXPECT_EQ(column(b.lit, QStringLiteral("IDAlveolo"), 2),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(b.cab.value(1, QStringLiteral("Textos")).toString(), QStringLiteral("P8;"));
    EXPECT_EQ(b.cab.value(1, QStringLiteral("DESC_REF")).toString(), QStringLiteral("R8;"));
    EXPECT_EQ(b.cab.value(0, QStringLiteral("REF")).toString(), QStringLiteral("02/03/2026"));
    // One line for the medication: every patient's lunch, cells 2, 6 .. 26.
    QString lunches;
    for (int p = 1; p <= 7; ++p)
        lunches = SumarEnCelda(lunches, (p - 1) * 4 + 2, 1);
    // The list is compared whole, so a dose in any other cell fails the test as well. It is built
    // with SumarEnCelda, whose own results are checked above against written-out lists.
    EXPECT_EQ(column(b.det, QStringLiteral("PosoStr"), 1), QStringList{lunches});
}

TEST(UnitDoseLayouts, PatientsByTakePutsTwentyEightPatientsPerBlister)
{
    UdFixture f;
    for (int p = 1; p <= 30; ++p) {
        f.add(p, kLunes, 10, 7, 1);
        f.add(p, kLunes, 20, 7, 0); // nothing at lunch: no blister for it
    }
    UnitDoseBlisters b;
    CargaHospitalPorToma(f.rows, b, kNow);
    // Thirty breakfasts fill one blister of 28 and leave two for the next. The count of 2 also
    // shows that the lunch rows with count 0 opened nothing, as a lunch blister would raise it.
    ASSERT_EQ(b.count(), 2);
    EXPECT_EQ(column(b.lit, QStringLiteral("Text"), 1).size(), 28);
    EXPECT_EQ(column(b.lit, QStringLiteral("Text"), 2),
              (QStringList{QStringLiteral("P29;DESAYUNO"), QStringLiteral("P30;DESAYUNO")}));
    EXPECT_EQ(b.cab.value(0, QStringLiteral("Comment")).toString(), QStringLiteral("02/03/2026;DESAYUNO"));
    EXPECT_EQ(b.cab.value(0, QStringLiteral("DESC_REF")).toString(), QStringLiteral("DESAYUNO"));
}

TEST(UnitDoseLayouts, LotRefillOfThirtyUnitsGivesTwentyEightAndTwo)
{
    UnitDoseBlisters b;
    CargaHospitalCabecera({QStringLiteral("654321"), QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"),
                           QStringLiteral("L1"), QStringLiteral("06/2028"), 30},
                          b, kNow);
    ASSERT_EQ(b.count(), 2);
    EXPECT_EQ(
        column(b.lit, QStringLiteral("Text"), 2),
        (QStringList{QStringLiteral("654321;ENALAPRIL;L1 06/2028"), QStringLiteral("654321;ENALAPRIL;L1 06/2028")}));
    for (int h = 0; h < 2; ++h)
        EXPECT_EQ(b.cab.value(h, QStringLiteral("Textos")).toString(), QStringLiteral("LOTE : L1;CADUCIDAD : 06/2028"));
    // Both starts are compared with their time, because they differ only there: the first blister
    // starts at midnight and the second keeps the 10:30 of kNow. Comparing dates alone would hide
    // the difference.
    EXPECT_EQ(b.cab.value(0, QStringLiteral("Finicio")).toDateTime(), kNow.date().startOfDay());
    EXPECT_EQ(b.cab.value(1, QStringLiteral("Finicio")).toDateTime(), kNow);
    EXPECT_EQ(column(b.det, QStringLiteral("PosoStr"), 2),
              QStringList{QStringLiteral("1;1") + QString(QStringLiteral(";0")).repeated(26)});
}

// In this layout a cell belongs to one medication on one day, taken in order: medication 7 on the
// first day is cell 1, medication 8 is cell 2, and medication 7 on the second day is cell 3. Two
// portions of one medication share the cell but keep separate detail lines, since each line has a
// single portion.
TEST(UnitDoseLayouts, PatientTakePutsTwoPortionsOfADayInOneCell)
{
    UdFixture f;
    f.add(1, kLunes, 10, 7, 1, 1.0, 1, QStringLiteral("(1/2) SINTROM 4 MG COMP"));
    f.add(1, kLunes, 10, 7, 1, 0.5, 1, QStringLiteral("(1/2) SINTROM 4 MG COMP"));
    f.add(1, kLunes, 10, 8, 2);
    // This row has the default name, not the SINTROM one, yet its dose joins the whole-portion
    // line of medication 7. Lines are therefore matched by medication and portion, while the label
    // of cell 3 shows the name of its own row. Labels drop a leading "(1/2)" and keep the first
    // three words.
    f.add(1, kLunes.addDays(1), 10, 7, 1);
    UnitDoseBlisters b;
    CargaHospitalPorTomaDia(f.rows, b, kNow);
    ASSERT_EQ(b.count(), 1);
    EXPECT_EQ(column(b.lit, QStringLiteral("Text")),
              (QStringList{QStringLiteral("02/03/2026 - DESAYUNO;SINTROM 4 MG"),
                           QStringLiteral("02/03/2026 - DESAYUNO;MED 8 20"),
                           QStringLiteral("03/03/2026 - DESAYUNO;MED 7 20")}));
    // Medication 7: half and whole in cell 1, whole again in cell 3.
    QStringList poso = column(b.det, QStringLiteral("PosoStr"));
    // Both sides are sorted, so the test fixes what the detail lines hold but not the order in
    // which they come.
    poso.sort();
    QStringList expected{SumarEnCelda(QString(), 1, 1), SumarEnCelda(SumarEnCelda(QString(), 1, 1), 3, 1),
                         SumarEnCelda(QString(), 2, 2)};
    expected.sort();
    EXPECT_EQ(poso, expected);
    EXPECT_EQ(b.cab.value(0, QStringLiteral("DESC_REF")).toString(), QStringLiteral("P1 DESAYUNO"));
}

TEST(UnitDoseLayouts, PatientTakeOpensANewBlisterAfterTwentyEightCells)
{
    UdFixture f;
    // Rows go in medication by medication, although cells must be filled day by day. Kept in this
    // order, the first 28 cells would be four medications over all seven days, and the first
    // blister would end on the last day instead of the sixth.
    for (int m = 1; m <= 5; ++m)
        for (int d = 0; d < 7; ++d)
            f.add(1, kLunes.addDays(d), 40, m, 1);
    UnitDoseBlisters b;
    CargaHospitalPorTomaDia(f.rows, b, kNow);
    ASSERT_EQ(b.count(), 2);
    // 35 medication-days: day 6's fourth medication opens the second blister.
    EXPECT_EQ(column(b.lit, QStringLiteral("Text"), 2).size(), 7);
    EXPECT_EQ(b.cab.value(0, QStringLiteral("Finicio")).toDate(), kLunes);
    EXPECT_EQ(b.cab.value(0, QStringLiteral("FFin")).toDate(), kLunes.addDays(5));
    // Five days of five medications take 25 cells and three of the sixth day complete the 28. The
    // other two of that day go to the next blister, so the sixth day is both the end of the first
    // and the start of the second.
    EXPECT_EQ(b.cab.value(1, QStringLiteral("Finicio")).toDate(), kLunes.addDays(5));
    EXPECT_EQ(b.cab.value(1, QStringLiteral("FFin")).toDate(), kLunes.addDays(6));
}

// An undefined dose keeps its line (counts -1) and marks exactly its own
// blister incorrect, in every layout.
TEST(UnitDoseLayouts, UndefinedDoseMarksOnlyItsBlister)
{
    UdFixture f;
    for (int p = 1; p <= 8; ++p)
        f.add(p, kLunes, 10, 7, 1);
    // The undefined doses belong to the last patient, so the blisters of the others show whether
    // the mark spreads. The lunch one stands alone in its take: unlike a count of 0, a count of -1
    // still opens a blister.
    f.add(8, kLunes, 10, 9, -1, 1.0, 0);
    f.add(8, kLunes, 20, 9, -1, 1.0, 0);
    struct Case {
        UnitDoseLayout layout;
        QStringList flags;
    } cases[] = {
        {UnitDoseLayout::PatientWeek, {"1", "1", "1", "1", "1", "1", "1", "0"}},
        {UnitDoseLayout::PatientsByDay, {"1", "0"}},
        {UnitDoseLayout::PatientsByTake, {"0", "0"}},
        {UnitDoseLayout::PatientTake, {"1", "1", "1", "1", "1", "1", "1", "0", "0"}},
    };
    // The flags follow from how each layout groups patient 8: a blister of their own by week, the
    // second blister by day, the one breakfast blister shared by all eight and the lunch blister
    // by take, and their own breakfast and lunch blisters by patient and take.
    for (const Case& c : cases) {
        UnitDoseBlisters b;
        CargaHospitalComponer(c.layout, f.rows, b, kNow);
        EXPECT_EQ(column(b.cab, QStringLiteral("ICorrect")), c.flags) << int(c.layout);
        for (int r = 0; r < b.det.rowCount(); ++r)
            if (b.det.value(r, QStringLiteral("IDMedicamento")).toInt() == 9)
                EXPECT_EQ(b.det.value(r, QStringLiteral("ICorrect")).toInt(), 0);
    }
}

TEST(UnitDoseLabels, LabelRecordFollowsTheLayout)
{
    UdFixture f;
    f.add(1, kLunes, 10, 7, 1);
    f.add(2, kLunes, 10, 7, 1);
    UnitDoseBlisters b;
    // Successive layouts add to the same set and the blister numbers run on: 1 and 2 are the
    // patients' weeks, 3 is the day, and 4 and 5 are the patients' breakfasts. The numbers asked
    // for below depend on this order.
    CargaHospitalPorPaciente(f.rows, b, kNow);
    CargaHospitalPorFecha(f.rows, b, kNow);
    CargaHospitalPorTomaDia(f.rows, b, kNow);
    MemTable eti;
    defineUnitDoseLabel(eti);
    // The returned number tells which layout the blister has: 1, 2 and 5 for the three composed
    // here, and 0 for a blister not found.
    ASSERT_EQ(CargaHospitalCeldasBlister(1, QStringLiteral("RESIDENCIA SOL"), b, eti), 1);
    EXPECT_EQ(eti.value(0, QStringLiteral("A1")).toString(), QStringLiteral("LUNES\nDESAYUNO"));
    EXPECT_EQ(eti.value(0, QStringLiteral("D1")).toString(), QStringLiteral("LUNES"));
    EXPECT_EQ(eti.value(0, QStringLiteral("LMEDI")).toString(), QStringLiteral("7   MED 7 20 MG COMP   BLANCA"));
    EXPECT_EQ(eti.value(0, QStringLiteral("DESC_FECHAS")).toString(),
              QStringLiteral("FECHA INICIO : 02/03/2026 FECHA FIN : 02/03/2026"));
    ASSERT_EQ(CargaHospitalCeldasBlister(3, QStringLiteral("RESIDENCIA SOL"), b, eti), 2);
    // Each call replaces the label record instead of adding one, and an unknown blister leaves the
    // table empty, so a label of the previous blister can't be left behind.
    EXPECT_EQ(eti.rowCount(), 1);
    // The list of patients is padded to seven lines, one for each row of the blister, so names
    // stay level with their cells: two names and five blank lines.
    EXPECT_EQ(eti.value(0, QStringLiteral("LMEDI")).toString(), QStringLiteral("P1\nP2\n\n\n\n\n"));
    EXPECT_EQ(eti.value(0, QStringLiteral("DESC_REF")).toString(), QString());
    ASSERT_EQ(CargaHospitalCeldasBlister(4, QStringLiteral("RESIDENCIA SOL"), b, eti), 5);
    EXPECT_EQ(eti.value(0, QStringLiteral("LMEDI")).toString(), QStringLiteral("R1\nP1\nDESAYUNO"));
    EXPECT_EQ(eti.value(0, QStringLiteral("REF")).toString(), QString());
    EXPECT_EQ(CargaHospitalCeldasBlister(99, QString(), b, eti), 0);
    EXPECT_EQ(eti.rowCount(), 0);
}

TEST(UnitDoseExport, ExportMatchesTheGoldenFile)
{
    UdFixture f;
    f.add(1, kLunes, 10, 7, 1, 1.0, 1, QStringLiteral("ÁCIDO 100 MG COMP"));
    f.add(1, kLunes, 30, 8, 0);
    f.add(2, kLunes, 10, 7, 2);
    UnitDoseBlisters b;
    CargaHospitalPorPaciente(f.rows, b, kNow);
    CargaHospitalPorFecha(f.rows, b, kNow);
    CargaHospitalCabecera({QStringLiteral("654321"), QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"),
                           QStringLiteral("L1"), QStringLiteral("06/2028"), 2},
                          b, kNow);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("carga.Qorv"));
    QString error;
    ASSERT_TRUE(ExportarCargaFichero(path, b, QStringLiteral("RESIDENCIA SOL"), 12, kNow, &error))
        << error.toStdString();
    // The golden file is opened for reading in every run, including one that updates it, so a file
    // must already exist at that path before it can be rewritten.
    QFile got(path), golden(QStringLiteral(QORV_TEST_DATA_DIR "/loading/unitdose/export.Qorv"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    const QByteArray bytes = got.readAll();
    // QORV_UPDATE_GOLDEN=1 rewrites the expected file from the output.
    if (qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1) {
        // It is open for reading at this point and must be closed before it can be opened again
        // for writing, which also empties it.
        golden.close();
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(bytes);
        // A run that updates the golden file ends here without comparing anything, so its pass
        // says nothing about the content; only a later run without the variable checks it.
        return;
    }
    EXPECT_EQ(bytes, golden.readAll()) << bytes.toStdString();
    // These two checks hold even if the golden file was rewritten from a wrong output. In UTF-8
    // the same letter would be the bytes C3 81, and the byte C1 does not occur there.
    EXPECT_TRUE(bytes.contains("\r\n"));
    EXPECT_TRUE(bytes.contains(char(0xC1))); // Á in Windows-1252
}

// --- the plan of a ward from the database --------------------------------------------------------------------------

class UnitDosePlanTest : public LoadSaveTest {};

TEST_F(UnitDosePlanTest, TenDaysGiveTwoSlicesWithStockCover)
{
    const int a = paciente({{QStringLiteral("refPaciente"), QStringLiteral("A-1")}, {QStringLiteral("IConInven"), 1}});
    // Two pills a day over ten days need exactly the 20 in stock, so one pill wrongly taken or
    // counted would show as missing.
    lineaSpd(a, 100, 20, {{QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:1")}});
    stock(a, 100, 20, QStringLiteral("L1"), QDate(2030, 1, 1));
    const int b = paciente({{QStringLiteral("refPaciente"), QStringLiteral("B-2")}, {QStringLiteral("IConInven"), 0}});
    lineaSpd(b, 100, 0, {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:1")}});
    MemTable pacientes, stockCopy, needs, rows;
    defineUnitDosePatients(pacientes);
    defineUnitDoseStock(stockCopy);
    defineUnitDoseNeeds(needs);
    defineUnitDoseRows(rows);
    for (int id : {a, b})
        pacientes.append({{QStringLiteral("IdPaciente"), id},
                          {QStringLiteral("Nombre"), QStringLiteral("N%1").arg(id)},
                          {QStringLiteral("refPaciente"), QStringLiteral("R%1").arg(id)},
                          {QStringLiteral("Selected"), true}});
    const QDate desde(2026, 3, 4); // a Wednesday
    CargaHospitalAsignarInventario(*dm, pacientes, stockCopy, needs, rows, desde, desde.addDays(9));
    // Patient A: 14 pills in the first slice (covered), 6 in the second (6 of
    // the 6 left); patient B has no stock control: covered.
    ASSERT_EQ(needs.rowCount(), 4);
    EXPECT_EQ(column(needs, QStringLiteral("CantNeed")),
              (QStringList{QStringLiteral("14"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("3")}));
    EXPECT_EQ(column(needs, QStringLiteral("Faltan")),
              (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    // Slices are counted from the first day asked for and not from a Monday: Wednesday to Tuesday,
    // then the three days left.
    EXPECT_EQ(needs.value(1, QStringLiteral("Fecini")).toDate(), desde.addDays(7));
    EXPECT_EQ(needs.value(1, QStringLiteral("Fecfin")).toDate(), desde.addDays(9));
    // Rows for every cell of the days in the period: 10 days x 4 takes each.
    EXPECT_EQ(rows.rowCount(), 80);
    // The filter is set on a copy, so the table passed again to the second plan stays unfiltered.
    MemTable only = rows.clone();
    only.setFilter(
        [a](const MemTable&, const QVariantMap& r) { return r.value(QStringLiteral("IdPaciente")).toInt() == a; });
    EXPECT_DOUBLE_EQ(only.sum(QStringLiteral("Cantidad")), 20.0);

    // Too little stock: the second slice misses what the first took.
    stockCopy.emptyDataSet();
    // The tables still hold the rows of the first plan; they are emptied so that the second one
    // starts as the first did.
    needs.emptyDataSet();
    rows.emptyDataSet();
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Inventario SET CantidadRestante = 15 WHERE idPaciente = :p"),
             {{QStringLiteral("p"), a}});
    CargaHospitalAsignarInventario(*dm, pacientes, stockCopy, needs, rows, desde, desde.addDays(9));
    // With 15 in stock the first slice takes its 14, and the one left covers a sixth of the
    // second: 6 - 1 = 5 missing. Only patient A's two rows are compared.
    EXPECT_EQ(column(needs, QStringLiteral("Faltan")).mid(0, 2),
              (QStringList{QStringLiteral("0"), QStringLiteral("5")}));
}

TEST_F(UnitDosePlanTest, TheHistoryCopyTakesEachLoadOnce)
{
    const int a = paciente({{QStringLiteral("refPaciente"), QStringLiteral("A-1")}});
    TRecarga r1, r2;
    dosis(r1, 100, 0, celdas(1));
    const int first = guardar(r1, QDate(2026, 3, 2));
    // The result counts the loads newly added to the history, not those it holds, so a repeated
    // call with nothing new gives 0.
    EXPECT_EQ(CopiarRecargasHistorico(*dm), 1);
    dosis(r2, 100, 0, celdas(1));
    guardar(r2, QDate(2026, 3, 9));
    EXPECT_EQ(CopiarRecargasHistorico(*dm), 1) << "the first load is in the history already";
    EXPECT_EQ(CopiarRecargasHistorico(*dm), 0);
    QSqlQuery q = runQuery(dm->historyDb(),
                           QStringLiteral("SELECT idRecarga, idPaciente FROM RecargaHist ORDER BY idRecarga"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + u'/' + q.value(1).toString();
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.value(0), QStringLiteral("%1/%2").arg(first).arg(a));
}

// Two workstations copying the loads to the history at once: the load the
// other one copied after this one looked is not copied again (the history
// holds each load once, and a second copy would stop the whole run).
TEST_F(UnitDosePlanTest, TheHistoryCopyLeavesWhatAnotherWorkstationCopiedMeanwhile)
{
    const int a = paciente({{QStringLiteral("refPaciente"), QStringLiteral("A-1")}});
    TRecarga r1, r2;
    dosis(r1, 100, 0, celdas(1));
    // Goes back to the Monday of the current week: on a Wednesday, day 3, it adds 1 - 3 = -2 days;
    // on a Monday it adds none.
    const QDate lunes = QDate::currentDate().addDays(1 - QDate::currentDate().dayOfWeek());
    const int first = guardar(r1, lunes);
    dosis(r2, 100, 0, celdas(1));
    const int second = guardar(r2, lunes.addDays(7));
    OtherWorkstation otro(DatabaseKind::History);
    // Starts at a value no count can have, so a call that threw before assigning it is not
    // mistaken for one that copied nothing.
    int n = -1;
    {
        // The other workstation's insert is tied to the next transaction begun on the history,
        // which places it inside the copy, after the copy has started. Inserted before the call,
        // the load would simply be found there and the overlap would go untested.
        AtNextBegin entre(dm->historyDb(), [&] {
            otro.exec(QStringLiteral("INSERT INTO RecargaHist (idRecarga, idPaciente) VALUES (:r, :p)"),
                      {{QStringLiteral("r"), first}, {QStringLiteral("p"), a}});
        });
        EXPECT_NO_THROW(n = CopiarRecargasHistorico(*dm));
        // Without this check the test could pass with no overlap at all, if the copy stopped
        // opening a transaction on the history.
        EXPECT_TRUE(entre.fired());
    }
    EXPECT_EQ(n, 1);
    QSqlQuery q = runQuery(dm->historyDb(), QStringLiteral("SELECT idRecarga FROM RecargaHist ORDER BY idRecarga"));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    EXPECT_EQ(ids, (QStringList{QString::number(first), QString::number(second)}));
}

} // namespace
} // namespace qorv::test

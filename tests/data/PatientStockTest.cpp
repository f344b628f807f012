// Patient stock: taking from rows, giving back, related patients' stock.
#include "base/db/Database.h"
#include "data/LoadPlanning.h"
#include "data/PatientStock.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Exercises the taking and giving back of patient stock, the sum held by related patients, and the
// planner that reads stock, all on database rows reached through dm. SetUp gives a test one
// patient and one load of that patient. A test then adds Inventario rows, usually with stockRow,
// calls the function, and checks both what it returns and what the table holds afterwards, often
// through quantity. The taking function is handed the load rather than the patient, so the two
// must belong together. Functions that take no patient work on the one made active in dm, which
// has to be set before they are called.
class PatientStockTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls just the overriding SetUp, so the base one has to be called here,
        // before the helpers that add rows.
        DataModuleTest::SetUp();
        patient = addPatient(QStringLiteral("ANA"));
        load = addLoad(patient);
    }

    // Adds a stock row of the fixture's patient and returns its id. The prescribed and the real
    // medication are both med unless more says otherwise, and more can also move the row to
    // another patient or add columns such as NSerie.
    int stockRow(int med, const QString& lote, const QDate& cad, double q, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("idPaciente"), patient},    {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("IdMedicamentoReal"), med}, {QStringLiteral("Lote"), lote},
                      {QStringLiteral("Caducidad"), cad},         {QStringLiteral("CantidadRestante"), q}};
        // QVariantMap::insert replaces the value of a key already present, so entries of more win
        // over the defaults above. Passing IdMedicamentoReal 12 with med 11 gives a row prescribed
        // as 11 and really 12.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("Inventario"), v));
    }

    // Returns the variant and not a number, so that a deleted row (null) can be told from a row
    // that holds 0.
    QVariant quantity(int id)
    {
        return dm->fgleerdato(QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idInventario = :id"),
                              {{QStringLiteral("id"), id}});
    }

    int patient = 0;
    int load = 0;
};

// A call takes the smaller of what is held and what is asked. Holding 2.5 and asked for 3 it takes
// 2.5 and the row goes; asked for 2 it leaves 0.5 and the row stays. The id of the row is returned
// in both cases, even when that row has just been deleted.
TEST_F(PatientStockTest, TakesFromOneRowAndDeletesItWhenEmptied)
{
    struct Case {
        double held;
        double asked;
        double taken;
        QVariant left; // Null: the row is gone
    };
    const Case cases[] = {{3, 3, 3, {}}, {2.5, 3, 2.5, {}}, {2.5, 2, 2, 0.5}};
    for (const Case& c : cases) {
        const int row = stockRow(10, QStringLiteral("*****"), QDate(2028, 1, 31), c.held);
        StockTaken d;
        EXPECT_EQ(DescontarInventario(*dm, load, 10, 10, c.asked, QStringLiteral("*****"), QString(), QDate(), d), row);
        EXPECT_DOUBLE_EQ(d.Descontado, c.taken);
        // Compared as variants on purpose: converted to double, a missing row would read as 0 and
        // pass for an empty row that was never deleted.
        EXPECT_EQ(quantity(row), c.left) << c.held << " " << c.asked;
        // The last case leaves 0.5 behind, and the call names no lot, so a leftover row could be
        // picked in place of the one a further case adds.
        dm->rows(QStringLiteral("DELETE FROM Inventario"));
    }
}

// Repeated subtraction in doubles does not reach zero for thirds: 1 - 1/3 - 1/3 - 1/3 leaves about
// 1.1e-16. Such a remainder has to count as empty, or a row with no usable stock would survive.
// Eighths are exact in binary and serve as the contrast; three takes of 2/3 from 2 tablets show
// the same rounding with a larger amount.
TEST_F(PatientStockTest, PortionsTakenOneByOneEmptyTheTabletExactly)
{
    // What the planner counts as one tablet is one tablet here too: three
    // thirds (or eight eighths) taken one at a time delete the row.
    struct Case {
        Fraction portion;
        int takes;
        double held;
    };
    for (const Case& c :
         {Case{Fraction::third(), 3, 1.0}, Case{Fraction::eighth(), 8, 1.0}, Case{Fraction::twoThirds(), 3, 2.0}}) {
        const int row = stockRow(10, QStringLiteral("*****"), QDate(2028, 1, 31), c.held);
        for (int i = 1; i <= c.takes; ++i) {
            StockTaken d;
            // ASSERT and not EXPECT: once a take misses the row, the remaining takes of this case
            // would only repeat the failure.
            ASSERT_EQ(DescontarInventario(*dm, load, 10, 10, c.portion.toDouble(), QStringLiteral("*****"), QString(),
                                          QDate(), d),
                      row)
                << c.portion.toDouble() << " take " << i;
            EXPECT_NEAR(d.Descontado, c.portion.toDouble(), 1e-9);
            // Checks both directions at each take: the row must still exist before the last one
            // and must be gone right after it. Rounding the remainder away too early fails as
            // surely as never deleting the row.
            EXPECT_EQ(quantity(row).isNull(), i == c.takes) << c.portion.toDouble() << " take " << i;
        }
        StockTaken d;
        // Even a hundredth of a tablet finds nothing now, so no crumb is left under this
        // medication.
        EXPECT_EQ(DescontarInventario(*dm, load, 10, 10, 0.01, QStringLiteral("*****"), QString(), QDate(), d), -1);
        dm->rows(QStringLiteral("DELETE FROM Inventario"));
    }
}

// The two medication arguments are the prescribed one and then the real one. The three rows share
// patient and expiry, so the choice rests on medication, lot and serial number alone.
TEST_F(PatientStockTest, ChoosesTheRowBySerialLotOrMedication)
{
    const int first = stockRow(10, QStringLiteral("A"), QDate(2027, 3, 28), 5);
    // Prescribed and real medication differ here, so that a match on the wrong one of the two
    // shows up.
    const int other = stockRow(11, QStringLiteral("B"), QDate(2027, 3, 28), 5,
                               {{QStringLiteral("IdMedicamentoReal"), 12}});
    const int serial = stockRow(10, QStringLiteral("C"), QDate(2027, 3, 28), 5,
                                {{QStringLiteral("NSerie"), QStringLiteral("SN1")}});
    StockTaken d;
    // No lot: the oldest non-empty row of the prescribed medication.
    EXPECT_EQ(DescontarInventario(*dm, load, 10, 10, 1, QStringLiteral("*****"), QString(), QDate(), d), first);
    // A real lot matches the real medication, the lot and the expiry month.
    EXPECT_EQ(DescontarInventario(*dm, load, 11, 12, 1, QStringLiteral("B"), QString(), QDate(2027, 3, 5), d), other);
    // The result reports the real medication of the row, not the prescribed 11.
    EXPECT_EQ(d.DIDMedicamentR, 12);
    EXPECT_EQ(DescontarInventario(*dm, load, 11, 12, 1, QStringLiteral("B"), QString(), QDate(2027, 4, 5), d), -1);
    // A serial number names its box.
    EXPECT_EQ(DescontarInventario(*dm, load, 10, 10, 1, QStringLiteral("C"), QStringLiteral("SN1"), QDate(), d),
              serial);
    EXPECT_EQ(d.DNserie, QStringLiteral("SN1"));
}

// Subtracting -2 would raise the stock from 5 to 7. The call must answer -1, as it does when no
// row fits, and leave the quantity alone.
TEST_F(PatientStockTest, RefusesANonPositiveQuantityWithoutChange)
{
    const int row = stockRow(10, QStringLiteral("A"), QDate(2027, 3, 28), 5);
    StockTaken d;
    EXPECT_EQ(DescontarInventario(*dm, load, 10, 10, -2, QStringLiteral("*****"), QString(), QDate(), d), -1);
    EXPECT_EQ(quantity(row).toDouble(), 5.0);
}

TEST_F(PatientStockTest, GivesBackABlisteredLineAndRecreatesADeletedRow)
{
    const int row = stockRow(10, QStringLiteral("A"), QDate(2027, 3, 28), 5);
    // A half-tablet line whose cells hold 6 halves: CANTIDAD counts the
    // cells (6), the stock it stands for is 3 tablets.
    auto line = [&](int idInventario, bool spd) {
        return int(insert(
            QStringLiteral("RecargaLinea"),
            {{QStringLiteral("IDRECARGA"), load},
             {QStringLiteral("IDMEDICAMENTO"), 10},
             {QStringLiteral("IDMEDICAMENTOR"), 10},
             {QStringLiteral("CANTIDAD"), 6.0},
             {QStringLiteral("MEDICAMENTO"), QStringLiteral("(1/2) MED 10")},
             {QStringLiteral("DOSIS"), QStringLiteral("2;0;0;0;2;0;0;0;2;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;")},
             {QStringLiteral("LOTE"), QStringLiteral("A")},
             {QStringLiteral("SPD"), spd},
             {QStringLiteral("IDINVENTARIO"), idInventario}}));
    };
    // A line without the SPD mark gives nothing back: the answer is false and the stock stays at
    // 5.
    EXPECT_FALSE(DevolverMediInventario(*dm, line(row, false)));
    EXPECT_EQ(quantity(row).toDouble(), 5.0);
    // 6 halves are 3 tablets, so 5 becomes 8. Adding CANTIDAD as it stands would give 11.
    EXPECT_TRUE(DevolverMediInventario(*dm, line(row, true)));
    EXPECT_EQ(quantity(row).toDouble(), 8.0);
    // A part of the line (cells removed from a load), exactly.
    EXPECT_TRUE(DevolverMediInventario(*dm, line(row, true), Fraction(1, 3)));
    EXPECT_EQ(unidadesExactas(quantity(row).toDouble()), Fraction(25, 3));

    // No stock row has id 777, so one is created under that very id, holding the line's 3 tablets.
    // The line's own fields name no patient; the new row must still end up with the patient of the
    // load.
    EXPECT_TRUE(DevolverMediInventario(*dm, line(777, true)));
    EXPECT_EQ(quantity(777).toDouble(), 3.0);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Inventario WHERE idInventario = 777")).toInt(),
              patient);

    // A line that names no stock row took none: nothing is created for it.
    const int antes = dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario")).toInt();
    EXPECT_FALSE(DevolverMediInventario(*dm, line(0, true)));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario")).toInt(), antes);
}

// With a portion, a row counts only for the whole portions it can give, and what is left over
// stays in it. One call draws on one row, so less than asked may come back.
TEST_F(PatientStockTest, WithAPortionOnlyWholePortionsAreTaken)
{
    // Rows of 0.3 (less than a half), then 1.3 (two halves and a crumb).
    const int crumb = stockRow(10, QStringLiteral("A"), QDate(2027, 3, 28), 0.3);
    const int next = stockRow(10, QStringLiteral("B"), QDate(2027, 3, 28), 1.3);
    StockTaken d;
    // The older row holds 0.3, less than a half, and is passed over. The next holds 1.3, which
    // gives two halves: 1.0 is taken although 2.0 was asked, and 0.3 remains.
    EXPECT_EQ(
        DescontarInventario(*dm, load, 10, 10, 2.0, QStringLiteral("*****"), QString(), QDate(), d, Fraction::half()),
        next);
    EXPECT_DOUBLE_EQ(d.Descontado, 1.0);
    EXPECT_NEAR(quantity(next).toDouble(), 0.3, 1e-9);
    EXPECT_NEAR(quantity(crumb).toDouble(), 0.3, 1e-9);
    // Nothing left of a whole half anywhere: no row.
    EXPECT_EQ(
        DescontarInventario(*dm, load, 10, 10, 1.0, QStringLiteral("*****"), QString(), QDate(), d, Fraction::half()),
        -1);
    // Without a portion: the oldest row, whatever it holds.
    EXPECT_EQ(DescontarInventario(*dm, load, 10, 10, 1.0, QStringLiteral("*****"), QString(), QDate(), d), crumb);
    EXPECT_NEAR(d.Descontado, 0.3, 1e-9);
}

// Four patients cover the cases: the patient and a sister share code F1, a stranger has F2, and
// one has no code at all.
TEST_F(PatientStockTest, RelatedStockCountsOnlyPatientsWithTheSameCode)
{
    dm->rows(QStringLiteral("UPDATE Paciente SET CodRelPaci = 'F1' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), patient}});
    const int sister = addPatient(QStringLiteral("EVA"), {{QStringLiteral("CodRelPaci"), QStringLiteral("F1")}});
    const int stranger = addPatient(QStringLiteral("LUIS"), {{QStringLiteral("CodRelPaci"), QStringLiteral("F2")}});
    const int lonely = addPatient(QStringLiteral("SOLO"));
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), sister},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("CantidadRestante"), 4.5}});
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), stranger},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("CantidadRestante"), 9.0}});
    // The patient's own 2 tablets must stay out of the sum: with them it would be 6.5 and not 4.5.
    stockRow(10, QStringLiteral("A"), QDate(), 2);
    EXPECT_DOUBLE_EQ(getInventRelPaci(*dm, patient, 10), 4.5);
    // A patient without a code is related to nobody and gets 0, not an error.
    EXPECT_DOUBLE_EQ(getInventRelPaci(*dm, lonely, 10), 0.0);

    BorrarInventarioPaciente(*dm, patient);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), patient}})
                  .toInt(),
              0);
    // The sister's and the stranger's rows remain: deleting a patient's stock does not spread to
    // related patients.
    EXPECT_EQ(count(QStringLiteral("Inventario")), 2);
}

// One tablet a day from Monday to Sunday needs 7, while the patient holds 2 and the sister 3. The
// plan reports both figures, need and stock, and the shortage is not listed as a problem.
TEST_F(PatientStockTest, TheDataModulePlannerPlansTheActivePatientAndKeepsRelatedStockApart)
{
    addMedication(10, QStringLiteral("MED"), QStringLiteral("1 MG"), {{QStringLiteral("SPD"), true}});
    dm->rows(QStringLiteral("UPDATE Paciente SET CodRelPaci = 'F1' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), patient}});
    const int sister = addPatient(QStringLiteral("EVA"), {{QStringLiteral("CodRelPaci"), QStringLiteral("F1")}});
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), patient},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
            {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
            {QStringLiteral("Cantidad"), 2.0},
            {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
    stockRow(10, QStringLiteral("A"), QDate(2030, 1, 1), 2);
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), sister},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("Lote"), QStringLiteral("A")},
            {QStringLiteral("Caducidad"), QDate(2030, 1, 1)},
            {QStringLiteral("IdMedicamentoReal"), 10},
            {QStringLiteral("CantidadRestante"), 3.0}});

    const GroupedStock pool = InventarioPacienteAgrupado(*dm, patient);
    ASSERT_EQ(pool.rows.size(), 2u); // same lot, two patients: two rows
    // The patient's own row comes first and the related one after it, each keeping its owner's id.
    EXPECT_EQ(pool.rows[1].idPaciente, sister);

    // RecargaGetFromInventario takes no patient, so the patient must be selected and made active
    // before it is called.
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
    dm->setIdPacienteActivo(patient);
    // Hides the fixture's member of the same name, which is the id of a stored load; this one is
    // an empty plan to be filled.
    TRecarga load;
    const QDate monday(2026, 12, 14);
    const PlanOutcome o = RecargaGetFromInventario(*dm, load, monday, monday.addDays(6), 0);
    EXPECT_TRUE(o.problems.empty());
    ASSERT_EQ(load.DosisCount(), 1);
    EXPECT_EQ(load.GetDosis(0)->TotalPills, 7);
    EXPECT_DOUBLE_EQ(load.GetDosis(0)->AvailablePills, 5.0); // own 2 + the sister's 3
    EXPECT_EQ(load.BlisterTypeExpected, QStringLiteral("0"));
    // A portion is read from the front of the name, in brackets, or from its end. In the longest
    // name the trailing 1/2 is not taken as a portion and the result is a whole tablet, so a
    // fraction in the text alone does not settle it.
    EXPECT_EQ(CalcPorcion_toma(QStringLiteral("(1/8) MED")), Fraction::eighth());
    EXPECT_EQ(CalcPorcion_toma(QStringLiteral("MED 2/3")), Fraction::twoThirds());
    EXPECT_EQ(CalcPorcion_toma(QStringLiteral("MEDICAMENTO LARGO DE NOMBRE 1/2")), Fraction::whole());
}

// The planner keeps its statements prepared: a plan read again must see the
// rows as they are now, also after a column was added to its tables.
TEST_F(PatientStockTest, ThePlannerReadAgainSeesChangedRowsAndAddedColumns)
{
    addMedication(10, QStringLiteral("MED"), QStringLiteral("1 MG"), {{QStringLiteral("SPD"), true}});
    const int line = int(insert(QStringLiteral("SPD"),
                                {{QStringLiteral("idPaciente"), patient},
                                 {QStringLiteral("idMedicamento"), 10},
                                 {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                 {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                                 {QStringLiteral("Cantidad"), 2.0},
                                 {QStringLiteral("Inicio"), QDate(2026, 1, 1)}}));
    const int row = stockRow(10, QStringLiteral("A"), QDate(2030, 1, 1), 2);
    // This first read is needed for the test: it lets the planner prepare its statements before
    // the rows and tables change.
    PatientPlanData d = LeerDatosPlanificacion(*dm, patient);
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].DosisS1, QStringLiteral("1-0-0-0:D:D:1"));
    ASSERT_EQ(d.stock.size(), 1u);
    EXPECT_DOUBLE_EQ(*d.stock[0].CantidadRestante, 2.0);

    dm->rows(QStringLiteral("UPDATE SPD SET DosisS1 = '2-0-1-0:D:D:1' WHERE id = :id"), {{QStringLiteral("id"), line}});
    dm->rows(QStringLiteral("UPDATE Inventario SET CantidadRestante = 7 WHERE idInventario = :id"),
             {{QStringLiteral("id"), row}});
    // All four tables get the extra column, so that columns read by a position remembered from
    // before would show up as wrong values in the second read.
    for (const char* table : {"SPD", "Inventario", "Medicamento", "Paciente"})
        dm->rows(QStringLiteral("ALTER TABLE %1 ADD COLUMN Extra INTEGER").arg(QLatin1String(table)));
    d = LeerDatosPlanificacion(*dm, patient);
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].DosisS1, QStringLiteral("2-0-1-0:D:D:1"));
    // The medication joined to the line must still be found and carry its own values after its
    // table has grown.
    ASSERT_TRUE(d.lines[0].medicamento);
    EXPECT_EQ(d.lines[0].medicamento->idMedicamento, 10);
    ASSERT_EQ(d.stock.size(), 1u);
    EXPECT_DOUBLE_EQ(*d.stock[0].CantidadRestante, 7.0);
    // The medication is also reached from the stock row, through its real medication; stockRow set
    // that to 10, so the name is MED.
    ASSERT_TRUE(d.stock[0].real);
    EXPECT_EQ(d.stock[0].real->Medicamento, QStringLiteral("MED"));
}

// The planner's data come in id order whatever order the database finds
// them in: its index on (patient, medication) gives lines and stock rows by
// medication, and the oldest stock is drawn on first.
TEST_F(PatientStockTest, ThePlannerReadsLinesAndStockInIdOrder)
{
    dm->rows(QStringLiteral("UPDATE Paciente SET CodRelPaci = 'F1' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), patient}});
    const int sister = addPatient(QStringLiteral("EVA"), {{QStringLiteral("CodRelPaci"), QStringLiteral("F1")}});
    std::vector<int> lines, rows;
    // Inserted as 30, 10, 20 so that id order and medication order differ; with ascending numbers
    // the test would pass on either.
    for (int med : {30, 10, 20}) {
        addMedication(med, QStringLiteral("MED%1").arg(med), QStringLiteral("1 MG"), {{QStringLiteral("SPD"), true}});
        lines.push_back(int(insert(QStringLiteral("SPD"),
                                   {{QStringLiteral("idPaciente"), patient},
                                    {QStringLiteral("idMedicamento"), med},
                                    {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                    {QStringLiteral("Inicio"), QDate(2026, 1, 1)}})));
    }
    // Medication 10 comes twice, apart, and the patient's rows alternate with the sister's.
    // Sorting by medication or by patient would therefore give another order than the ids.
    for (int med : {20, 10, 30, 10}) {
        // Two ids are added per round, so the lots are L0, L2, L4 and L6.
        rows.push_back(stockRow(med, QStringLiteral("L%1").arg(rows.size()), QDate(2030, 1, 1), 2));
        // The sister's rows have no lot, expiry or real medication, and must be read all the same.
        rows.push_back(int(insert(QStringLiteral("Inventario"),
                                  {{QStringLiteral("idPaciente"), sister},
                                   {QStringLiteral("idMedicamento"), med},
                                   {QStringLiteral("CantidadRestante"), 1.0}})));
    }
    const PatientPlanData d = LeerDatosPlanificacion(*dm, patient);
    std::vector<int> readLines, readRows;
    for (const PlanLine& l : d.lines)
        readLines.push_back(l.id);
    for (const PlanStockRow& r : d.stock)
        readRows.push_back(r.idInventario);
    EXPECT_EQ(readLines, lines);
    EXPECT_EQ(readRows, rows);
    // Second in id order is the line of medication 10, which shows that the joined medication
    // belongs to its line.
    EXPECT_EQ(d.lines[1].medicamento->idMedicamento, 10);
    EXPECT_EQ(d.stock[1].idPaciente, sister);
}

// The older counters of the treatment lines: a line and a stock row written
// from texts (new, then the same ids again), a text that is no date keeping
// its row out while the other is written, the counter raised, one line
// deleted and then everything of the active patient, never another's.
TEST_F(PatientStockTest, TheOlderLineCountersWorkOnTheActivePatientOnly)
{
    const int other = addPatient(QStringLiteral("LUIS"));
    // These rows of another patient hold 4 each and are looked at again at the very end, after
    // everything of the active patient was deleted.
    const int hisLine = int(insert(QStringLiteral("SPD"),
                                   {{QStringLiteral("idPaciente"), other},
                                    {QStringLiteral("idMedicamento"), 10},
                                    {QStringLiteral("Cantidad"), 4}}));
    const int hisStock = stockRow(10, QStringLiteral("L1"), QDate(2028, 1, 31), 4,
                                  {{QStringLiteral("idPaciente"), other}});
    // Hides the fixture's count, which takes a table name. The id bound here is always the
    // fixture's patient, whoever is active.
    const auto count = [this](const char* sql) {
        return dm->fgleerdato(QString::fromLatin1(sql), {{QStringLiteral("p"), patient}}).toInt();
    };
    const auto lines = [&] { return count("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p"); };
    const auto stock = [&] { return count("SELECT COUNT(*) FROM Inventario WHERE idPaciente = :p"); };

    // No active patient: nothing is written or deleted.
    dm->setIdPacienteActivo(0);
    // All values are texts as typed: the quantity has a decimal comma and the dates are day,
    // month, year. 2,5 must be stored as 2.5 and 04/03/2024 as 4 March. The id is left unset,
    // which asks for new rows.
    InventarioAppendValues v;
    v.aMedicamento = QStringLiteral("712345");
    v.aLote = QStringLiteral("L77");
    v.aCaducidad = QStringLiteral("31/03/2028");
    v.aCantidad = QStringLiteral("2,5");
    v.aInicio = QStringLiteral("04/03/2024");
    v.aDosisS1 = QStringLiteral("1-0-1-0:D:D:1");
    v.aDosisS2 = QStringLiteral("S2");
    v.aDosisS3 = QStringLiteral("S3");
    v.aDosisS4 = QStringLiteral("08:00;13:00;20:00;23:00");
    v.aMedico = QStringLiteral("DR. PEREZ");
    v.aNotas = QStringLiteral("NOTA");
    const InventarioAppendResult none = InventarioAppend(*dm, v);
    EXPECT_FALSE(none.linea);
    EXPECT_FALSE(none.stock);
    InventarioDeleteAll(*dm);
    // The one line left is the other patient's: nothing was added, and deleting everything with no
    // active patient did not empty the table.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD")).toInt(), 1);

    dm->setIdPacienteActivo(patient);
    const InventarioAppendResult first = InventarioAppend(*dm, v);
    EXPECT_TRUE(first.linea);
    EXPECT_TRUE(first.stock);
    ASSERT_EQ(lines(), 1);
    ASSERT_EQ(stock(), 1);
    const QVariantMap line =
        dm->rows(QStringLiteral("SELECT * FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), patient}}).front();
    EXPECT_EQ(rowValue(line, "idMedicamento").toInt(), 712345);
    // One text fills two columns: the first week's dose is stored as Dosis as well.
    EXPECT_EQ(rowValue(line, "Dosis").toString(), v.aDosisS1);
    EXPECT_EQ(rowValue(line, "DosisS1").toString(), v.aDosisS1);
    EXPECT_EQ(rowValue(line, "DosisS3").toString(), QStringLiteral("S3"));
    EXPECT_EQ(rowValue(line, "DosisS4").toString(), v.aDosisS4);
    EXPECT_EQ(dbToDate(rowValue(line, "Caducidad")), QDate(2028, 3, 31));
    EXPECT_EQ(dbToDate(rowValue(line, "Inicio")), QDate(2024, 3, 4));
    EXPECT_TRUE(rowValue(line, "Fin").isNull());
    EXPECT_DOUBLE_EQ(rowValue(line, "Cantidad").toDouble(), 2.5);
    EXPECT_EQ(rowValue(line, "IactTrat").toInt(), 1);
    const QVariantMap row = dm->rows(QStringLiteral("SELECT * FROM Inventario WHERE idPaciente = :p"),
                                     {{QStringLiteral("p"), patient}})
                                .front();
    EXPECT_EQ(rowValue(row, "idMedicamento").toInt(), 712345);
    EXPECT_EQ(rowValue(row, "IdMedicamentoReal").toInt(), 712345);
    EXPECT_EQ(rowValue(row, "Lote").toString(), QStringLiteral("L77"));
    EXPECT_DOUBLE_EQ(rowValue(row, "CantidadRestante").toDouble(), 2.5);

    // The same ids again edit both rows; a start that is no date keeps the
    // line as it was and the stock row is written all the same.
    const int lineId = rowValue(line, "id").toInt();
    const int rowId = rowValue(row, "idInventario").toInt();
    // A single id in the values names the line and the stock row alike, but the two tables number
    // their rows separately. The stock row is given the line's id so that one call can edit both.
    dm->rows(QStringLiteral("UPDATE Inventario SET idInventario = :l WHERE idInventario = :r"),
             {{QStringLiteral("l"), lineId}, {QStringLiteral("r"), rowId}});
    v.id = QString::number(lineId);
    v.aCantidad = QStringLiteral("7");
    // February has no 31st, so this text has the right form but is no date.
    v.aInicio = QStringLiteral("31/02/2024");
    const InventarioAppendResult badStart = InventarioAppend(*dm, v);
    EXPECT_FALSE(badStart.linea);
    EXPECT_TRUE(badStart.stock);
    // The two writes are independent: the stock row already holds 7 while the line keeps its 2.5.
    EXPECT_DOUBLE_EQ(quantity(lineId).toDouble(), 7);
    EXPECT_DOUBLE_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), lineId}})
            .toDouble(),
        2.5);
    v.aInicio = QStringLiteral("05/03/2024");
    v.aMedico = QStringLiteral("DRA. GIL");
    // With a valid start the line is written too and takes the 7 that was refused before; the
    // counter below starts from it.
    EXPECT_TRUE(InventarioAppend(*dm, v).linea);
    EXPECT_EQ(lines(), 1);
    EXPECT_EQ(stock(), 1);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Medico FROM SPD WHERE id = :i"), {{QStringLiteral("i"), lineId}})
                  .toString(),
              QStringLiteral("DRA. GIL"));

    // The counter, on a line with a quantity and on one without.
    EXPECT_TRUE(InventarioIncCantidad(*dm, lineId, 3));
    EXPECT_DOUBLE_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), lineId}})
            .toDouble(),
        10);
    const int empty = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("idPaciente"), patient}, {QStringLiteral("idMedicamento"), 10}}));
    // A line without a quantity counts from 0, and the result may go below it: -2 is stored as it
    // is.
    EXPECT_TRUE(InventarioIncCantidad(*dm, empty, -2));
    EXPECT_DOUBLE_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), empty}})
            .toDouble(),
        -2);
    // An id that matches no line gives false.
    EXPECT_FALSE(InventarioIncCantidad(*dm, 999999, 1));

    EXPECT_TRUE(InventarioDelete(*dm, empty));
    // The second delete finds no line and says so by returning false.
    EXPECT_FALSE(InventarioDelete(*dm, empty));
    EXPECT_EQ(lines(), 1);

    // Clears the active patient's lines and stock rows together, in both tables.
    InventarioDeleteAll(*dm);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(stock(), 0);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), hisLine}})
                  .toInt(),
              4);
    EXPECT_DOUBLE_EQ(quantity(hisStock).toDouble(), 4);
}

} // namespace
} // namespace qorv::test

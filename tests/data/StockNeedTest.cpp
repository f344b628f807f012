// Stock against need: weeks planned from the database, covered from a
// working copy of the stock, summed into boxes; boxes handed out; how long
// a quantity lasts.
#include "data/StockNeed.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Base for the tests below: one medication in boxes of 28, one patient whose stock is managed, and
// that patient already picked for planning. A test adds dose lines with line() and lots with
// stock(), then runs CalcularNecesidadesInventario, whose need rows feed the summaries. GoogleTest
// builds a new object for each test, so the tables are shared only between the calls of one test.
class StockNeedTest : public DataModuleTest {
protected:
    // First day of the planned weeks and a real Monday, so week one ends on Sunday 20 December
    // 2026. The expiry dates in the tests are chosen around that day.
    const QDate monday{2026, 12, 14};

    void SetUp() override
    {
        // Has to come first: the inserts below write through the data module that the base class
        // prepares.
        DataModuleTest::SetUp();
        addMedication(10, QStringLiteral("MED"), QStringLiteral("10 MG"),
                      {{QStringLiteral("SPD"), true}, {QStringLiteral("Unidades"), 28}});
        // IConInven at 1 makes the patient's stock count as managed; with 0 nothing would ever be
        // reported as missing. The id is kept because the selection, the dose lines and the lots
        // all refer to it.
        patient = addPatient(QStringLiteral("ANA"), {{QStringLiteral("IConInven"), 1}});
        CrearTablaPacientesSeleccion(selected);
        selected.append({{QStringLiteral("IdPaciente"), patient},
                         {QStringLiteral("Selected"), true},
                         {QStringLiteral("Categoria"), QStringLiteral("RESI")}});
    }

    // Adds a dose line of medication 10 that began well before the planned weeks. The dose text
    // gives the amounts per intake with a decimal comma, so 0,5-0-0-0 is half a unit at the first
    // intake. Dosis and DosisS1 get the same text.
    void line(const QString& dosis, double cantidad = 0)
    {
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), 10},
                {QStringLiteral("Dosis"), dosis},
                {QStringLiteral("DosisS1"), dosis},
                {QStringLiteral("Cantidad"), cantidad},
                {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
    }

    // Adds a lot of medication 10 for the patient, with q units left and cad as its last valid
    // day. Lots share the batch name L, so only quantity and expiry tell them apart.
    void stock(double q, const QDate& cad)
    {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), 10},
                {QStringLiteral("CantidadRestante"), q},
                {QStringLiteral("Caducidad"), cad},
                {QStringLiteral("Lote"), QStringLiteral("L")}});
    }

    int patient = 0;
    // selected is the input of the planning, need receives its rows by week and portion, and work
    // holds the stock while it is being used up.
    MemTable selected, need, work;
};

TEST_F(StockNeedTest, CoversWholePortionsFromLotsValidAtTheWeeksEnd)
{
    struct Case {
        QString dosis;
        std::vector<std::pair<double, QDate>> lots;
        double covered;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("1-0-0-0:D:D:1"), {{7.5, QDate(2028, 1, 1)}}, 7.0}, // the half unit stays
        {QStringLiteral("0,5-0-0-0:D:D:1"), {{3.5, QDate(2028, 1, 1)}}, 3.5}, // halves fully covered
        {QStringLiteral("1-0-0-0:D:D:1"), {{7, QDate(2026, 12, 20)}}, 7.0}, // expires on the last day
        {QStringLiteral("1-0-0-0:D:D:1"), {{7, QDate(2026, 12, 19)}}, 0.0}, // the day before: not used
        {QStringLiteral("0,12-0,12-0-0:D:D:1"), {{1, QDate(2028, 1, 1)}}, 1.0}, // eight eighths, one tablet
    };
    for (const Case& c : cases) {
        // Lines and lots of the case before must go, or their doses and units would be added to
        // this one.
        dm->rows(QStringLiteral("DELETE FROM SPD"));
        dm->rows(QStringLiteral("DELETE FROM Inventario"));
        line(c.dosis);
        for (const auto& l : c.lots)
            stock(l.first, l.second);
        // One week is planned into the same need and work tables for each case, so the call has to
        // start them afresh; rows left from an earlier case would spoil the sum below.
        CalcularNecesidadesInventario(*dm, 1, QVariant(monday), selected, need, work, monday);
        double covered = 0;
        // Sums the units taken from stock over the rows. In the last case the week needs 14
        // eighths, 1.75 tablets, and the single tablet gives eight of them, so the sum is 1.0.
        for (int i = 0; i < need.rowCount(); ++i)
            covered += need.value(i, QStringLiteral("CantInv")).toDouble();
        EXPECT_NEAR(covered, c.covered, 1e-9) << c.dosis.toStdString();
    }
}

TEST_F(StockNeedTest, EarlierWeeksAreServedFirstAndBoxesRoundUp)
{
    line(QStringLiteral("1-0-1-0:D:D:1"));
    stock(20, QDate(2028, 1, 1));
    // Two units a day make 14 a week. The 20 in stock cover week one whole and 6 units of week
    // two, which leaves 0, 8 and 14 missing.
    CalcularNecesidadesInventario(*dm, 3, QVariant(monday), selected, need, work, monday);
    ASSERT_EQ(need.rowCount(), 3);
    EXPECT_DOUBLE_EQ(need.value(0, QStringLiteral("Faltan")).toDouble(), 0);
    EXPECT_DOUBLE_EQ(need.value(1, QStringLiteral("Faltan")).toDouble(), 8);
    EXPECT_DOUBLE_EQ(need.value(2, QStringLiteral("Faltan")).toDouble(), 14);
    MemTable missing, boxes;
    CalcularNecesidadesPaciente(*dm, need, missing);
    ASSERT_EQ(missing.rowCount(), 1);
    // The three weeks become one row: 0 + 8 + 14 = 22 units, less than a box of 28, so rounding up
    // gives one box.
    EXPECT_DOUBLE_EQ(missing.value(0, QStringLiteral("Faltan")).toDouble(), 22);
    EXPECT_DOUBLE_EQ(missing.value(0, QStringLiteral("Cajas")).toDouble(), 1);
    ResumenCajasMedicamento(missing, boxes);
    EXPECT_EQ(boxes.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("MED 10 MG"));

    // A patient whose stock is not managed never misses anything.
    dm->rows(QStringLiteral("UPDATE Paciente SET IConInven = 0"));
    // Dose and lot are unchanged, so the 22 units would come out again if the flag were ignored.
    // The row missing still holds from the first run must also be gone.
    CalcularNecesidadesInventario(*dm, 3, QVariant(monday), selected, need, work, monday);
    CalcularNecesidadesPaciente(*dm, need, missing);
    EXPECT_EQ(missing.rowCount(), 0);
}

TEST_F(StockNeedTest, LinesThatCannotBePlannedAreReportedOnceNotCountedSilently)
{
    line(QStringLiteral("1-0-0-0:D:D:1"), 30);
    line(QStringLiteral("1-X-0-0:D:D:1"), 30);
    std::vector<PlanProblem> problems;
    // The X in the second line cannot be read as an amount. That line gives no need rows but a
    // problem with its medication and a reason, while the readable line is still planned.
    CalcularNecesidadesInventario(*dm, 2, QVariant(monday), selected, need, work, monday, &problems);
    EXPECT_EQ(need.rowCount(), 2); // the good line, two weeks
    ASSERT_EQ(problems.size(), 1u); // the bad line, once for both weeks
    EXPECT_EQ(problems.front().idMedicamento, 10);
    EXPECT_FALSE(problems.front().reason.isEmpty());
}

TEST_F(StockNeedTest, HandsOutBoxesUpToTheMostAllowedInOneTransaction)
{
    line(QStringLiteral("1-0-0-0:D:D:1"));
    // The box handed out holds 30 units and the box asked for 28, so boxes have to be converted
    // through units. Medication 12 has no units per box, which makes that impossible.
    addMedication(11, QStringLiteral("GENERICO"), QStringLiteral("10 MG"), {{QStringLiteral("Unidades"), 30}});
    addMedication(12, QStringLiteral("SIN UNIDADES"), QString());
    MemTable patients, list;
    CrearTablaFaltasPacientesMedicamento(patients);
    patients.append({{QStringLiteral("IdPaciente"), patient}, {QStringLiteral("Cajas"), 2.0}});
    patients.append({{QStringLiteral("IdPaciente"), patient}, {QStringLiteral("Cajas"), 2.0}});
    QString error;
    // Handing out medication 12 must fail with a message and without a single stock row. The
    // patients table has to survive the refusal, as the next call uses it again.
    EXPECT_FALSE(RepartirInventarioPacientes(*dm, patients, 10, 12, 3, QStringLiteral("LX"), QDate(2028, 1, 1), false,
                                             list, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);

    ASSERT_TRUE(RepartirInventarioPacientes(*dm, patients, 10, 11, 3, QStringLiteral("LX"), QDate(2028, 1, 1), false,
                                            list, &error));
    EXPECT_EQ(count(QStringLiteral("Inventario")), 3); // 2 boxes of 30 for 56 units, then 1 more of the 3 allowed
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.value(0, QStringLiteral("Cajas")).toInt(), 3);
    // The three boxes of 30 are also added to the dose line, which started at 0: 3 × 30 = 90.
    EXPECT_DOUBLE_EQ(dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD")).toDouble(), 90.0);
    // Rows that were dealt with are taken out of the caller's table.
    EXPECT_EQ(patients.rowCount(), 0);
}

TEST_F(StockNeedTest, DaysAQuantityLasts)
{
    line(QStringLiteral("1-1-1-0:D:D:1"));
    // Three units a day: 6 units last two full days, so the answer is the second day. A day counts
    // only when its last intake is covered.
    EXPECT_EQ(CalcularFechasRecarga(*dm, patient, 10, 6, monday), monday.addDays(1)); // ends at dinner
    EXPECT_EQ(CalcularFechasRecarga(*dm, patient, 10, 5, monday), monday); // dinner of day 2 uncovered
    EXPECT_EQ(CalcularFechasRecarga(*dm, patient, 10, 30, monday), monday.addDays(9));
    EXPECT_FALSE(CalcularFechasRecarga(*dm, patient, 10, -1, monday).isValid());
    // With no dose to use it up, the result is the day before the start, a valid date, unlike the
    // invalid one for a negative quantity.
    EXPECT_EQ(CalcularFechasRecarga(*dm, patient, 99, 10, monday), monday.addDays(-1)); // no dose of it
}

TEST_F(StockNeedTest, SummariesGroupByPatientMedicationPortionAndGroup)
{
    // The medication points to G1, and the MediAgru row leads from G1 to SUPER, whose id and
    // description the group summary shows in place of the medication's own.
    dm->rows(QStringLiteral("UPDATE Medicamento SET IdMedAgru = 'G1' WHERE idMedicamento = 10"));
    insert(QStringLiteral("MediAgru"),
           {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
            {QStringLiteral("IDAgruAgru"), QStringLiteral("SUPER")},
            {QStringLiteral("DescAgruAgru"), QStringLiteral("ESTATINAS")}});
    line(QStringLiteral("1,5-0-0-0:D:D:1"));
    CalcularNecesidadesInventario(*dm, 2, QVariant(monday), selected, need, work, monday);
    ASSERT_EQ(need.rowCount(), 4); // half and whole, two weeks

    MemTable perLoad, perMed, perGroup, boxes, missing, ofOne;
    AgruparNecesidadesPorCarga(need, perLoad);
    ASSERT_EQ(perLoad.rowCount(), 2);
    // Row 0 is the half portion: one a day for 14 days is 14 portions, or 7 units.
    EXPECT_EQ(perLoad.value(0, QStringLiteral("Porciones")).toInt(), 14);
    EXPECT_DOUBLE_EQ(perLoad.value(0, QStringLiteral("CantNeed")).toDouble(), 7.0);
    EXPECT_EQ(perLoad.value(0, QStringLiteral("Fecfin")).toDate(), monday.addDays(13));

    ResumenPorMedicamento(need, perMed);
    EXPECT_EQ(perMed.rowCount(), 2); // "(1/2) MED 10 MG" and "MED 10 MG"
    ResumenPorGrupoHomogeneo(*dm, need, perGroup);
    ASSERT_EQ(perGroup.rowCount(), 2);
    EXPECT_EQ(perGroup.value(0, QStringLiteral("IdMedicamento")).toString(), QStringLiteral("SUPER"));
    EXPECT_EQ(perGroup.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("(1/2) ESTATINAS"));

    ResumenCajasNecesidad(need, boxes);
    ASSERT_EQ(boxes.rowCount(), 1);
    // Here the portions are joined: 14 days of 1.5 units with no stock leave 21 missing.
    EXPECT_DOUBLE_EQ(boxes.value(0, QStringLiteral("Faltan")).toDouble(), 21.0);

    CalcularNecesidadesPaciente(*dm, need, missing);
    ResumenPacientesMedicamento(10, missing, ofOne);
    ASSERT_EQ(ofOne.rowCount(), 1);
    EXPECT_DOUBLE_EQ(ofOne.value(0, QStringLiteral("Faltan")).toDouble(), 21.0);
    EXPECT_DOUBLE_EQ(ofOne.value(0, QStringLiteral("Cajas")).toDouble(), 1.0);
    // Portion marks are removed wherever they stand in the name, together with the space they
    // leave.
    EXPECT_EQ(SinMarcasPorcion(QStringLiteral("(1/3) A (1/8) b")), QStringLiteral("A b"));
}

// The screen sums the need rows as they were stored; the table-taking
// summaries read them back from the table: both give the same tables, value
// by value, over portions, a group and lots cut by their expiry.
TEST_F(StockNeedTest, SummariesOfTheStoredRowsEqualThoseOfTheTable)
{
    dm->rows(QStringLiteral("UPDATE Medicamento SET IdMedAgru = 'G1' WHERE idMedicamento = 10"));
    insert(QStringLiteral("MediAgru"),
           {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
            {QStringLiteral("IDAgruAgru"), QStringLiteral("SUPER")},
            {QStringLiteral("DescAgruAgru"), QStringLiteral("ESTATINAS")}});
    line(QStringLiteral("1,5-0-0,25-0:D:D:1"));
    line(QStringLiteral("0,33-0-0-1:D:D:1"));
    // This lot expires on the Thursday of week two, so it can serve week one only; the next one
    // outlasts the three weeks.
    stock(6.5, QDate(2026, 12, 24));
    stock(0.33, QDate(2027, 1, 31));
    FilasNecesidad filas;
    CalcularNecesidadesInventario(*dm, 3, QVariant(monday), selected, need, work, monday, nullptr, &filas);
    ASSERT_EQ(int(filas.size()), need.rowCount());

    const auto dump = [](const MemTable& t) {
        QString out;
        for (int i = 0; i < t.rowCount(); ++i)
            for (int f = 0; f < t.fieldCount(); ++f) {
                // The type is written beside the value, so an integer 1 and a double 1 differ, and
                // 17 digits keep unequal doubles apart.
                const QVariant v = t.value(i, f);
                out += QString::number(v.typeId()) + u':'
                    + (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toString()) + u'|';
            }
        return out;
    };
    const auto same = [&](const auto& byTable, const auto& byRows) {
        MemTable a, b;
        byTable(a);
        byRows(b);
        // Without this, two empty tables would count as equal and the comparison would prove
        // nothing.
        EXPECT_GT(a.rowCount(), 0);
        EXPECT_EQ(dump(a).toStdString(), dump(b).toStdString());
    };
    same([&](MemTable& t) { AgruparNecesidadesPorCarga(need, t); },
         [&](MemTable& t) { AgruparNecesidadesPorCarga(filas, t); });
    same([&](MemTable& t) { CalcularNecesidadesPaciente(*dm, need, t); },
         [&](MemTable& t) { CalcularNecesidadesPaciente(*dm, filas, t); });
    same([&](MemTable& t) { ResumenPorMedicamento(need, t); }, [&](MemTable& t) { ResumenPorMedicamento(filas, t); });
    same([&](MemTable& t) { ResumenPorGrupoHomogeneo(*dm, need, t); },
         [&](MemTable& t) { ResumenPorGrupoHomogeneo(*dm, filas, t); });
}

// Stored decimals become exact units: eighths and whole numbers as they
// stand, the fixed decimals of thirds and eighths cut or rounded, anything
// else to the hundredth or the ten-thousandth.
TEST(ExactUnitsTest, StoredDecimalsAsExactUnits)
{
    // The reading as thirds or eighths goes before the plain decimal one: 0.12 is 1/8, not 12/100,
    // while 2.4 fits neither and becomes 12/5. Negative values mirror the positive ones.
    const std::vector<std::pair<double, Fraction>> cases = {
        {0.0, Fraction(0)},      {14.0, Fraction(14)},     {1e6, Fraction(1000000)},    {3.5, Fraction(7, 2)},
        {1.75, Fraction(7, 4)},  {0.125, Fraction(1, 8)},  {2.375, Fraction(19, 8)},    {0.12, Fraction(1, 8)},
        {0.13, Fraction(1, 8)},  {0.33, Fraction(1, 3)},   {0.66, Fraction(2, 3)},      {0.67, Fraction(2, 3)},
        {1.33, Fraction(4, 3)},  {2.37, Fraction(19, 8)},  {2.4, Fraction(12, 5)},      {0.1234, Fraction(1234, 10000)},
        {-1.5, Fraction(-3, 2)}, {-0.33, Fraction(-1, 3)}, {1.0 / 3.0, Fraction(1, 3)},
    };
    for (const auto& [v, exact] : cases)
        EXPECT_EQ(unidadesExactas(v), exact) << v;
}

} // namespace
} // namespace qorv::test

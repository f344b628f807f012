/*
 * Runs the tracing query Trazar against a database filled by hand and compares the list it returns
 * with the rows expected. A test first makes patients, then their loads, then the load lines and
 * stock, because a line points at its load and a load at its patient. The filter takes a
 * medication code, a lot and a situation, where 0 stands for every situation. Results are turned
 * into text in list order, so one comparison covers order as well as content. The last test needs
 * no database: it checks how typed text becomes a medication code.
 */
#include "care/Traceability.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Adds two helpers to the database fixture: one writes a load line, the other turns a traced list
// into short strings. Because the tests compare those strings, a failure prints the rows
// themselves.
class TraceabilityTest : public test::DataModuleTest {
protected:
    // IDMEDICAMENTO is 900 on every line while the real code varies, so a query filtering on the
    // wrong column would find nothing. The expiry is fixed too: lines of one load with the same
    // code, lot and serial therefore fall into one row. The load must exist already, as idRecarga
    // is its number.
    void line(int idRecarga, int real, const QString& lote, double cantidad, const QString& serie = {})
    {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), idRecarga},
                {QStringLiteral("IDMEDICAMENTO"), 900},
                {QStringLiteral("IDMEDICAMENTOR"), real},
                {QStringLiteral("LOTE"), lote},
                {QStringLiteral("NSERIE"), serie},
                {QStringLiteral("CADUCIDAD"), QDate(2027, 5, 31)},
                {QStringLiteral("CANTIDAD"), cantidad}});
    }
    // (RefPaciente, situation, quantity, lot) of every row, in order.
    QStringList rows(const MemTable& t)
    {
        // Quantities go through QString::arg, which writes a double with a decimal point and
        // without trailing zeros whatever the locale: 5.0 becomes 5 and 10.5 stays 10.5.
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(t.value(i, QStringLiteral("RefPaciente")).toString())
                       .arg(t.value(i, QStringLiteral("codorig")).toInt())
                       .arg(t.value(i, QStringLiteral("Cantidad")).toDouble())
                       .arg(t.value(i, QStringLiteral("lote")).toString());
        return out;
    }
};

TEST_F(TraceabilityTest, ListsWhereEachPackWent)
{
    // The reference is the first thing rows() prints, so the letter tells whose row it is in the
    // expected strings.
    const int a = addPatient(QStringLiteral("ANA"), {{QStringLiteral("refPaciente"), QStringLiteral("A")}});
    const int b = addPatient(QStringLiteral("BEA"), {{QStringLiteral("refPaciente"), QStringLiteral("B")}});
    // Iactivo 0 makes this patient inactive; the load and the line added for it below must leave
    // no trace in the results.
    const int gone = addPatient(QStringLiteral("OFF"),
                                {{QStringLiteral("refPaciente"), QStringLiteral("C")}, {QStringLiteral("Iactivo"), 0}});
    // The situation follows from the dates of the load: a start alone gives 2, a delivery date
    // gives 3, and a return date gives 4 even though the delivery date is there as well.
    const int prepared = addLoad(a, {{QStringLiteral("FechaInicio"), QDate(2025, 3, 3)}});
    const int second = addLoad(a, {{QStringLiteral("FechaInicio"), QDate(2025, 3, 10)}});
    const int delivered = addLoad(b, {{QStringLiteral("FechaEntrega"), QDate(2025, 3, 4)}});
    const int returned = addLoad(
        b,
        {{QStringLiteral("FechaEntrega"), QDate(2025, 3, 4)}, {QStringLiteral("FechaRetornado"), QDate(2025, 3, 12)}});
    const int inactive = addLoad(gone);
    line(prepared, 5, QStringLiteral("L1"), 2);
    line(prepared, 5, QStringLiteral("L1"), 3); // same load, lot, serial, expiry: summed
    line(second, 5, QStringLiteral("L1"), 1); // the same lot in another load: its own row
    line(delivered, 5, QStringLiteral("L1-L2"), 4); // filled from two packs
    line(returned, 5, QStringLiteral("L2"), 6); // delivered then returned: only RETORNADO
    line(inactive, 5, QStringLiteral("L1"), 9); // inactive patient: never listed
    line(prepared, 6, QStringLiteral("L1"), 7); // another medication
    // Stock comes out as situation 1, and a lot with nothing remaining is still listed: this is
    // the expected row A 1 0 L2.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), a},
            {QStringLiteral("idMedicamento"), 900},
            {QStringLiteral("IdMedicamentoReal"), 5},
            {QStringLiteral("Lote"), QStringLiteral("L2")},
            {QStringLiteral("CantidadRestante"), 0}});

    // One query with its result. The filter is written as code, lot and situation in that order; a
    // blank lot or a 0 puts no limit on that field.
    struct Case {
        const char* what;
        TraceFilter filter;
        QStringList expected;
    };
    // The order is reference, then situation, then start: for A the load of the 3rd precedes that
    // of the 10th, so 5 (2 + 3) stands ahead of 1. The lot l2 finds L1-L2 as well as L2, but
    // asking for L1-L2 does not bring the plain L2.
    const Case cases[] = {
        {"every situation", {5, {}, 0}, {"A 1 0 L2", "A 2 5 L1", "A 2 1 L1", "B 3 4 L1-L2", "B 4 6 L2"}},
        {"lot typed in lower case, and a part of a joined lot",
         {5, QStringLiteral("l2"), 0},
         {"A 1 0 L2", "B 3 4 L1-L2", "B 4 6 L2"}},
        {"the whole joined lot", {5, QStringLiteral("L1-L2"), 0}, {"B 3 4 L1-L2"}},
        {"one situation", {5, {}, 4}, {"B 4 6 L2"}},
        {"a medication nobody has", {77, {}, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows(Trazar(dm->mainDb(), c.filter)), c.expected) << c.what;
    // Situation 2 leaves the two loads of A that have just a start. The fields checked next are
    // ones that rows() does not print.
    const MemTable t = Trazar(dm->mainDb(), {5, {}, 2});
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("DESORIG")).toString(), DesOrig(2));
    EXPECT_EQ(t.value(0, QStringLiteral("FechaInicio")).toDate(), QDate(2025, 3, 3));
}

// A Spanish product's loads and stock may hold it by the catalogue's six
// digits or by the seven-digit national code a pack carries: either code
// typed or scanned finds both; a seventh digit that is not the check digit
// is another product.
TEST_F(TraceabilityTest, AProductIsTracedUnderEitherFormOfItsCode)
{
    const int a = addPatient(QStringLiteral("ANA"), {{QStringLiteral("refPaciente"), QStringLiteral("A")}});
    const int load = addLoad(a, {{QStringLiteral("FechaInicio"), QDate(2025, 3, 3)}});
    // The six digits, then the same with the check digit 3, then with a 4 that is not the check
    // digit. Lots and quantities differ so that each row can be told from the others.
    line(load, 712345, QStringLiteral("L1"), 2);
    line(load, 7123453, QStringLiteral("L2"), 3);
    line(load, 7123454, QStringLiteral("L3"), 4);
    // The stock is held under seven digits, so finding it by 712345 shows that the two forms are
    // matched in stock as well as in load lines.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), a},
            {QStringLiteral("idMedicamento"), 900},
            {QStringLiteral("IdMedicamentoReal"), 7123453},
            {QStringLiteral("Lote"), QStringLiteral("L4")},
            {QStringLiteral("CantidadRestante"), 5}});
    // Both codes must give one and the same list: L4 from stock, then L1 and L2 from the load,
    // without L3. The trace names the code in a failure, since both passes run through the same
    // lines.
    for (const int code : {712345, 7123453}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(rows(Trazar(dm->mainDb(), {code, {}, 0})), (QStringList{"A 1 5 L4", "A 2 2 L1", "A 2 3 L2"}));
        EXPECT_EQ(rows(Trazar(dm->mainDb(), {code, QStringLiteral("L2"), 0})), QStringList{"A 2 3 L2"});
    }
    // The code is not cut down to its first six digits, or the lots of 712345 would turn up here
    // as well.
    EXPECT_EQ(rows(Trazar(dm->mainDb(), {7123454, {}, 0})), QStringList{"A 2 4 L3"});
}

// A blistered line of split tablets stores its pieces: half a tablet in 7
// cells and a whole one in 7 more went out as 10,5 tablets, not 14; a line
// outside the blister stores tablets already.
TEST_F(TraceabilityTest, SplitTabletsCountAsTabletsNotPieces)
{
    const int a = addPatient(QStringLiteral("ANA"), {{QStringLiteral("refPaciente"), QStringLiteral("A")}});
    const int load = addLoad(a, {{QStringLiteral("FechaInicio"), QDate(2025, 3, 3)}});
    // The product text carries the fraction at its front and SPD tells whether the line went into
    // the blister; turning pieces into tablets takes both. Code, lot and expiry stay the same so
    // that the lines add up in one row.
    const auto blistered = [&](const QString& producto, double cantidad, bool spd) {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load},
                {QStringLiteral("IDMEDICAMENTO"), 900},
                {QStringLiteral("IDMEDICAMENTOR"), 5},
                {QStringLiteral("LOTE"), QStringLiteral("L1")},
                {QStringLiteral("CADUCIDAD"), QDate(2027, 5, 31)},
                {QStringLiteral("MEDICAMENTO"), producto},
                {QStringLiteral("SPD"), spd},
                {QStringLiteral("CANTIDAD"), cantidad}});
    };
    // Seven halves make 3.5 tablets and the seven whole ones below make 7, hence 10.5. The
    // differing product text does not split the row in two.
    blistered(QStringLiteral("(1/2) ENALAPRIL 20"), 7, true);
    blistered(QStringLiteral("ENALAPRIL 20"), 7, true);
    EXPECT_EQ(rows(Trazar(dm->mainDb(), {5, {}, 0})), QStringList{"A 2 10.5 L1"});
    blistered(QStringLiteral("(1/4) ENALAPRIL 20"), 2, true);
    // SPD is false, so 1.5 counts as it stands in spite of the (1/2) in the name. With the two
    // quarters (0.5) the total is 10.5 + 0.5 + 1.5 = 12.5; halving this line would give 11.75.
    blistered(QStringLiteral("(1/2) ENALAPRIL 20"), 1.5, false);
    EXPECT_EQ(rows(Trazar(dm->mainDb(), {5, {}, 0})), QStringList{"A 2 12.5 L1"});
}

// With reference, situation and start equal in all rows, the order rests on what is left: the
// patient number, then the expiry of the load from latest to earliest, a missing one last.
TEST_F(TraceabilityTest, RowsOfOneReferenceSituationAndStartGoByPatientThenLatestLoadExpiry)
{
    // Two patients share a reference; the later-made one is listed first
    // only when its patient number is lower.
    const int first = addPatient(QStringLiteral("UNO"), {{QStringLiteral("refPaciente"), QStringLiteral("R")}});
    const int other = addPatient(QStringLiteral("DOS"), {{QStringLiteral("refPaciente"), QStringLiteral("R")}});
    const QDate monday(2025, 3, 3);
    // The loads differ in patient and expiry alone. The expiry is a QVariant so that it can also
    // be left null.
    const auto loadOf = [&](int patient, const QVariant& expiry) {
        return addLoad(patient, {{QStringLiteral("FechaInicio"), monday}, {QStringLiteral("FechaCaducidad"), expiry}});
    };
    // Inserted first and with the latest expiry of all, yet expected last: the patient number
    // outranks the expiry.
    line(loadOf(other, QDate(2025, 6, 1)), 5, QStringLiteral("O1"), 1);
    line(loadOf(first, QVariant()), 5, QStringLiteral("F0"), 1);
    line(loadOf(first, QDate(2025, 4, 1)), 5, QStringLiteral("F1"), 1);
    line(loadOf(first, QDate(2025, 5, 1)), 5, QStringLiteral("F2"), 1);
    // Two lines of one load tie on every field of the load; they are expected together, as F3 and
    // F4.
    const int both = loadOf(first, QDate(2025, 4, 15));
    line(both, 5, QStringLiteral("F3"), 1);
    line(both, 5, QStringLiteral("F4"), 1);
    // For the first patient the expiries run May, mid-April with its two lots, the first of April,
    // then none; the other patient follows.
    EXPECT_EQ(rows(Trazar(dm->mainDb(), {5, {}, 0})),
              QStringList({"R 2 1 F2", "R 2 1 F3", "R 2 1 F4", "R 2 1 F1", "R 2 1 F0", "R 2 1 O1"}));
}

// Every field of every row with the type it is held as: patients sharing a
// reference, lines summed within a load, lots and expiries missing, stock,
// an inactive patient, a reference as long as the column. Recorded
// from the list as it was before its rows were built field by field.
TEST_F(TraceabilityTest, EveryFieldOfTheListKeepsItsValueTypeAndOrder)
{
    // Patients a and b share a reference, but DNI and Telefono are given for a alone: for b the
    // list must hold empty strings there, not nulls.
    const int a = addPatient(QStringLiteral("ANA"),
                             {{QStringLiteral("refPaciente"), QStringLiteral("A")},
                              {QStringLiteral("DNI"), QStringLiteral("1X")},
                              {QStringLiteral("Telefono"), QStringLiteral("600")}});
    const int b = addPatient(QStringLiteral("BEA"), {{QStringLiteral("refPaciente"), QStringLiteral("A")}});
    const int c = addPatient(QStringLiteral("CRIS"), {{QStringLiteral("refPaciente"), QString(50, u'Z')}});
    const int off = addPatient(QStringLiteral("OFF"),
                               {{QStringLiteral("refPaciente"), QStringLiteral("B")}, {QStringLiteral("Iactivo"), 0}});
    const QDate monday(2025, 3, 3);
    const int l1 = addLoad(a,
                           {{QStringLiteral("FechaInicio"), monday},
                            {QStringLiteral("FechaFin"), monday.addDays(6)},
                            {QStringLiteral("FechaCaducidad"), QDate(2025, 9, 1)},
                            {QStringLiteral("BFRefRecarga"), QStringLiteral("77")}});
    const int l2 = addLoad(b, {{QStringLiteral("FechaInicio"), monday}, {QStringLiteral("FechaEntrega"), monday}});
    const int l3 = addLoad(
        a, {{QStringLiteral("FechaInicio"), monday.addDays(7)}, {QStringLiteral("FechaRetornado"), monday.addDays(9)}});
    // The start is stored with a time of 8:30, while the list must give a plain QDate, as the last
    // of the seven expected rows shows.
    const int l4 = addLoad(c, {{QStringLiteral("FechaInicio"), QDateTime(monday, QTime(8, 30))}});
    const int l5 = addLoad(off, {{QStringLiteral("FechaInicio"), monday}});
    // The first two lines differ in quantity alone and add up to 2.5; the third has a serial
    // number, so it keeps a row of its own with 1.
    line(l1, 5, QStringLiteral("L1"), 2);
    line(l1, 5, QStringLiteral("L1"), 0.5);
    line(l1, 5, QStringLiteral("L1"), 1, QStringLiteral("S9"));
    line(l2, 5, QString(), 3);
    line(l3, 5, QStringLiteral("L2"), 4);
    line(l4, 5, QStringLiteral("L3"), 1);
    line(l5, 5, QStringLiteral("L1"), 9);
    line(l1, 6, QStringLiteral("L1"), 7);
    // line() writes an expiry every time, so the missing one is made afterwards by clearing it on
    // the line of load l2.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE RecargaLinea SET CADUCIDAD = NULL WHERE IDRECARGA = :r"),
             {{QStringLiteral("r"), l2}});
    for (const int p : {a, c})
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), p},
                {QStringLiteral("idMedicamento"), 900},
                {QStringLiteral("IdMedicamentoReal"), 5},
                {QStringLiteral("Lote"), QStringLiteral("L2")},
                {QStringLiteral("CantidadRestante"), 2.5}});
    QStringList got;
    // No limit, then a lot in lower case, then the delivered situation. The second drops the stock
    // in L2 and the line without a lot, which leaves the two rows of l1.
    for (const TraceFilter& f :
         {TraceFilter{5, {}, 0}, TraceFilter{5, QStringLiteral("l1"), 0}, TraceFilter{5, {}, 3}}) {
        const MemTable t = Trazar(dm->mainDb(), f);
        // The count is an entry of its own, so rows of one filter cannot pass for rows of the next
        // in the comparison.
        got << QStringLiteral("%1 rows").arg(t.rowCount());
        for (int i = 0; i < t.rowCount(); ++i) {
            QStringList cells;
            // Walking by field number takes in the whole table in its own order: a field added,
            // renamed or moved changes the text and fails the test.
            for (int k = 0; k < t.fieldCount(); ++k) {
                const QVariant v = t.value(i, k);
                // A cell holding nothing has no type name either and reads name=:null, while an
                // empty string still shows its type, as in NSerie=QString: with nothing after it.
                cells << QStringLiteral("%1=%2:%3")
                             .arg(t.field(k).name, QString::fromLatin1(v.metaType().name()),
                                  v.isNull() ? QStringLiteral("null") : v.toString());
            }
            got << cells.join(u' ');
        }
    }
    // Under reference A the situations run 1, 2, 2, 3, 4, with patient 2 between two rows of
    // patient 1: the situation sorts ahead of the patient number. The fifty letters Z must come
    // out uncut.
    const QStringList expected = {
        "7 rows",
        "IdPaciente=QString:1 RefPaciente=QString:A Nombre=QString:ANA DNI=QString:1X Telefono=QString:600 "
        "DESORIG=QString:INVENTARIO ORIG=QString:INVENTARIO codorig=int:1 Cantidad=double:2.5 FechaInicio=:null "
        "FechaFin=:null lote=QString:L2 Caducidad=:null NSerie=QString: IdRecarga=int:0 BFRefRecarga=QString:",
        "IdPaciente=QString:1 RefPaciente=QString:A Nombre=QString:ANA DNI=QString:1X Telefono=QString:600 "
        "DESORIG=QString:PREPARADO ORIG=QString:PDTE ENTREGA codorig=int:2 Cantidad=double:2.5 "
        "FechaInicio=QDate:2025-03-03 FechaFin=QDate:2025-03-09 lote=QString:L1 "
        "Caducidad=QDateTime:2027-05-31T00:00:00.000Z NSerie=QString: IdRecarga=int:1 BFRefRecarga=QString:77",
        "IdPaciente=QString:1 RefPaciente=QString:A Nombre=QString:ANA DNI=QString:1X Telefono=QString:600 "
        "DESORIG=QString:PREPARADO ORIG=QString:PDTE ENTREGA codorig=int:2 Cantidad=double:1 "
        "FechaInicio=QDate:2025-03-03 FechaFin=QDate:2025-03-09 lote=QString:L1 "
        "Caducidad=QDateTime:2027-05-31T00:00:00.000Z NSerie=QString:S9 IdRecarga=int:1 BFRefRecarga=QString:77",
        "IdPaciente=QString:2 RefPaciente=QString:A Nombre=QString:BEA DNI=QString: Telefono=QString: "
        "DESORIG=QString:ENTREGADO ORIG=QString:ENTREGADOS codorig=int:3 Cantidad=double:3 "
        "FechaInicio=QDate:2025-03-03 FechaFin=QDate:2024-03-10 lote=QString: Caducidad=:null NSerie=QString: "
        "IdRecarga=int:2 BFRefRecarga=QString:",
        "IdPaciente=QString:1 RefPaciente=QString:A Nombre=QString:ANA DNI=QString:1X Telefono=QString:600 "
        "DESORIG=QString:RETORNADO ORIG=QString:CONSUMIDOS codorig=int:4 Cantidad=double:4 "
        "FechaInicio=QDate:2025-03-10 FechaFin=QDate:2024-03-10 lote=QString:L2 "
        "Caducidad=QDateTime:2027-05-31T00:00:00.000Z NSerie=QString: IdRecarga=int:3 BFRefRecarga=QString:",
        "IdPaciente=QString:3 RefPaciente=QString:ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ "
        "Nombre=QString:CRIS DNI=QString: Telefono=QString: DESORIG=QString:INVENTARIO ORIG=QString:INVENTARIO "
        "codorig=int:1 Cantidad=double:2.5 FechaInicio=:null FechaFin=:null lote=QString:L2 Caducidad=:null "
        "NSerie=QString: IdRecarga=int:0 BFRefRecarga=QString:",
        "IdPaciente=QString:3 RefPaciente=QString:ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ "
        "Nombre=QString:CRIS DNI=QString: Telefono=QString: DESORIG=QString:PREPARADO ORIG=QString:PDTE ENTREGA "
        "codorig=int:2 Cantidad=double:1 FechaInicio=QDate:2025-03-03 FechaFin=QDate:2024-03-10 lote=QString:L3 "
        "Caducidad=QDateTime:2027-05-31T00:00:00.000Z NSerie=QString: IdRecarga=int:4 BFRefRecarga=QString:",
        "2 rows",
        "IdPaciente=QString:1 RefPaciente=QString:A Nombre=QString:ANA DNI=QString:1X Telefono=QString:600 "
        "DESORIG=QString:PREPARADO ORIG=QString:PDTE ENTREGA codorig=int:2 Cantidad=double:2.5 "
        "FechaInicio=QDate:2025-03-03 FechaFin=QDate:2025-03-09 lote=QString:L1 "
        "Caducidad=QDateTime:2027-05-31T00:00:00.000Z NSerie=QString: IdRecarga=int:1 BFRefRecarga=QString:77",
        "IdPaciente=QString:1 RefPaciente=QString:A Nombre=QString:ANA DNI=QString:1X Telefono=QString:600 "
        "DESORIG=QString:PREPARADO ORIG=QString:PDTE ENTREGA codorig=int:2 Cantidad=double:1 "
        "FechaInicio=QDate:2025-03-03 FechaFin=QDate:2025-03-09 lote=QString:L1 "
        "Caducidad=QDateTime:2027-05-31T00:00:00.000Z NSerie=QString:S9 IdRecarga=int:1 BFRefRecarga=QString:77",
        "1 rows",
        "IdPaciente=QString:2 RefPaciente=QString:A Nombre=QString:BEA DNI=QString: Telefono=QString: "
        "DESORIG=QString:ENTREGADO ORIG=QString:ENTREGADOS codorig=int:3 Cantidad=double:3 "
        "FechaInicio=QDate:2025-03-03 FechaFin=QDate:2024-03-10 lote=QString: Caducidad=:null NSerie=QString: "
        "IdRecarga=int:2 BFRefRecarga=QString:",
    };
    EXPECT_EQ(got, expected);
}

TEST(TraceabilityCode, OnlyWholeNumbersAreQueried)
{
    // Spaces around the number are dropped before it is read.
    EXPECT_EQ(traceMedicationCode(QStringLiteral(" 712345 ")), 712345);
    EXPECT_FALSE(traceMedicationCode(QStringLiteral("71A")).has_value());
    // One foreign character refuses the whole text; the leading 5 is not taken as the code.
    EXPECT_FALSE(traceMedicationCode(QStringLiteral("5 OR 1=1")).has_value());
    EXPECT_FALSE(traceMedicationCode(QString()).has_value());
}

} // namespace
} // namespace qorv

// A patient's stock rows on the real schema: the stock row dialog's checks
// and scans, the summary a treatment line carries, and the writes, each of
// which is one transaction with what it carries along.
#include "base/db/Database.h"
#include "catalogue/PatientStockRows.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Runs a patient's stock rows through two layers: the edit dialog, tested without a window, and
// the functions that change, delete and add rows in the database. The fixture inserts one patient
// and three medications, and small helpers write treatment lines and stock rows straight into the
// tables. The dialog tests fill an editor, accept or scan, and read its boxes back. The write
// tests pass a callback that recomputes the treatment line, then compare the line, or a text dump
// of three tables, with what it was before. The dialog's dates are judged against this fixed day,
// so results do not depend on the clock.
const QDate kToday(2026, 3, 10);

// Shared data for the tests below. 712345 has SPD 0, which the dialog treats as outside the
// blister, so its lot and expiry may stay empty; the other two have SPD 1. 6543214 is stored with
// seven digits and 712345 with six, which the scan test relies on when it matches packs to
// medications.
class PatientStockRowsTest : public DataModuleTest {
protected:
    // The base set-up has to run first, because the inserts go through what it prepares. The
    // patient comes last and its id is kept in ana, which the row helpers then use as the owner of
    // what they insert.
    void SetUp() override
    {
        DataModuleTest::SetUp();
        addMedication(654321, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}, {QStringLiteral("Definido"), 1}, {QStringLiteral("Unidades"), 28}});
        addMedication(6543214, QStringLiteral("ENALAPRIL CINFA"), QStringLiteral("20 MG 28 COMP EFG"),
                      {{QStringLiteral("SPD"), 1}, {QStringLiteral("Definido"), 1}, {QStringLiteral("Unidades"), 28}});
        addMedication(712345, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 14 CAPS"),
                      {{QStringLiteral("SPD"), 0}, {QStringLiteral("Definido"), 1}, {QStringLiteral("Unidades"), 14}});
        ana = addPatient(QStringLiteral("ANA LOPEZ"));
    }

    // Inserts a treatment line for ana and returns its id. Lot and expiry are left unset, so a
    // test that later finds them on the line knows the recalculation put them there. The quantity
    // starts at 0 unless the test needs a line that already counts stock.
    int line(int med, double cantidad = 0)
    {
        return int(insert(QStringLiteral("SPD"),
                          {{QStringLiteral("idPaciente"), ana},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                           {QStringLiteral("IactTrat"), 1},
                           {QStringLiteral("Cantidad"), cantidad}}));
    }
    // Inserts a stock row directly, with the same medication as prescribed and as really supplied.
    // The treatment line is not touched, so a test that needs both to agree calls
    // RecalcularStockSPD afterwards.
    int stock(int med, double cantidad, const QString& lote, const QDate& cad)
    {
        return int(insert(QStringLiteral("Inventario"),
                          {{QStringLiteral("idPaciente"), ana},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("IdMedicamentoReal"), med},
                           {QStringLiteral("Lote"), lote},
                           {QStringLiteral("Caducidad"), cad},
                           {QStringLiteral("CantidadRestante"), cantidad},
                           {QStringLiteral("TipoAsignacion"), 0}}));
    }
    // Reads one line afresh on each call, so values checked after a write are the stored ones. The
    // id must exist, since the first row is taken without looking at the count.
    QVariantMap spd(int id)
    {
        return dm->rows(QStringLiteral("SELECT * FROM SPD WHERE id = :i"), {{QStringLiteral("i"), id}}).front();
    }
    // Makes a chosen statement fail from inside the database; when is the trigger's timing and
    // table, such as "BEFORE UPDATE ON SPD". RAISE(ABORT) undoes only the statement that hit it
    // and leaves an open transaction open, so undoing the earlier statements is left to the write
    // under test. The trigger's name is fixed, so one must be dropped before the next is made.
    void failOn(const QString& when)
    {
        runQuery(dm->mainDb(),
                 QStringLiteral("CREATE TRIGGER injected ") + when
                     + QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    }
    // Turns three tables into one text so that two states can be compared with a single equality.
    // The map iterates its columns in key order, which keeps the text the same for the same rows.
    // The audit table is included so that an audit entry left behind by a failed or refused write
    // shows as a difference.
    QString dump()
    {
        QString out;
        for (const char* t : {"Inventario", "SPD", "LOPD_Auditoria"})
            for (const QVariantMap& r : dm->rows(QStringLiteral("SELECT * FROM ") + QLatin1String(t)))
                for (auto it = r.cbegin(); it != r.cend(); ++it)
                    out += it.key() + u'=' + it.value().toString() + u';';
        return out;
    }
    // Builds an editor on the fixture's database with today fixed to kToday. The table test passes
    // conInven 0 to get the case of a patient for whom no stock is kept; left out, the checks on
    // lot and expiry apply.
    StockRowEditor editor(std::optional<int> conInven = std::nullopt, int iDatMedOb = 1)
    {
        StockRowSettings s;
        s.iDatMedOb = iDatMedOb;
        return StockRowEditor(MedicationStore(dm->mainDb()), s, conInven, kToday);
    }

    int ana = 0;
};

// Each case types one set of texts into a freshly opened dialog and accepts. A refused case has a
// single box wrong, so the message and the focus both point at that check. Accepted cases compare
// the parsed quantity, the completed expiry and the lot as it stands after accepting.
TEST_F(PatientStockRowsTest, TheRowDialogChecksInOrderAndCompletesTheExpiry)
{
    struct Case {
        const char* what;
        QString med;
        std::optional<int> conInven;
        QString cantidad, lote, caducidad;
        QDate stored; // the row's stored expiry, its box "MM/yyyy"
        const char* message; // null: accepted
        // For a refused case only the message and this focus are compared; the three wanted values
        // after it are fillers.
        StockRowField focus;
        double wantQty;
        QDate wantExpiry;
        QString wantLot;
    };
    const QString blistered = QStringLiteral("654321");
    const QDate stored(2027, 6, 15);
    // The expiry rules show best in pairs. With 15/06/2027 stored, the untouched box "06/2027"
    // gives back the 15th, while a typed "09/2027" becomes 30/09/2027. With 01/03/2026 stored,
    // "03/2026" keeps the 1st, but "3/2026" is a different text and becomes 31/03/2026. The 1st
    // lies before today, 10 March, and still passes, since a month that has not ended is not
    // expired; "02/2026" is refused. Quantities take a comma or a point: "10,5" is 10.5 and "1.25"
    // is 1.25.
    const Case cases[] = {
        {"zero taken (a spent pack)",
         blistered,
         {},
         QStringLiteral("0"),
         QStringLiteral("L1"),
         QStringLiteral("06/2027"),
         stored,
         nullptr,
         StockRowField::None,
         0,
         stored,
         QStringLiteral("L1")},
        {"negative refused",
         blistered,
         {},
         QStringLiteral("-2"),
         QStringLiteral("L1"),
         QStringLiteral("06/2027"),
         stored,
         "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO",
         StockRowField::Cantidad,
         0,
         {},
         {}},
        {"text refused",
         blistered,
         {},
         QStringLiteral("abc"),
         QStringLiteral("L1"),
         QStringLiteral("06/2027"),
         stored,
         "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO",
         StockRowField::Cantidad,
         0,
         {},
         {}},
        {"lot required",
         blistered,
         {},
         QStringLiteral("10"),
         QString(),
         QStringLiteral("06/2027"),
         stored,
         "Obligatorio introducir LOTE medicamento",
         StockRowField::Lote,
         0,
         {},
         {}},
        {"expiry required",
         blistered,
         {},
         QStringLiteral("10"),
         QStringLiteral("L1"),
         QString(),
         stored,
         "Obligatorio introducir CADUCIDAD medicamento",
         StockRowField::Caducidad,
         0,
         {},
         {}},
        {"unreadable expiry",
         blistered,
         {},
         QStringLiteral("10"),
         QStringLiteral("L1"),
         QStringLiteral("13/2027"),
         stored,
         "Obligatorio introducir CADUCIDAD medicamento",
         StockRowField::Caducidad,
         0,
         {},
         {}},
        {"past month",
         blistered,
         {},
         QStringLiteral("10"),
         QStringLiteral("L1"),
         QStringLiteral("02/2026"),
         stored,
         "El medicamento se encuentra caducado",
         StockRowField::Caducidad,
         0,
         {},
         {}},
        {"unchanged box keeps the stored day",
         blistered,
         {},
         QStringLiteral("10,5"),
         QStringLiteral("L1"),
         QStringLiteral("06/2027"),
         stored,
         nullptr,
         StockRowField::None,
         10.5,
         stored,
         QStringLiteral("L1")},
        {"a typed month is its last day",
         blistered,
         {},
         QStringLiteral("7"),
         QStringLiteral("L1"),
         QStringLiteral("09/2027"),
         stored,
         nullptr,
         StockRowField::None,
         7,
         QDate(2027, 9, 30),
         QStringLiteral("L1")},
        {"the current month is not expired",
         blistered,
         {},
         QStringLiteral("7"),
         QStringLiteral("L1"),
         QStringLiteral("03/2026"),
         QDate(2026, 3, 1),
         nullptr,
         StockRowField::None,
         7,
         QDate(2026, 3, 1),
         QStringLiteral("L1")},
        {"a month retyped",
         blistered,
         {},
         QStringLiteral("7"),
         QStringLiteral("L1"),
         QStringLiteral("3/2026"),
         QDate(2026, 3, 1),
         nullptr,
         StockRowField::None,
         7,
         QDate(2026, 3, 31),
         QStringLiteral("L1")},
        {"a full date",
         blistered,
         {},
         QStringLiteral("1.25"),
         QStringLiteral("L1"),
         QStringLiteral("20/11/2026"),
         stored,
         nullptr,
         StockRowField::None,
         1.25,
         QDate(2026, 11, 20),
         QStringLiteral("L1")},
        // Every date field reads the digits alone and "-" or "." between the parts.
        {"a full date in digits",
         blistered,
         {},
         QStringLiteral("2"),
         QStringLiteral("L1"),
         QStringLiteral("31122027"),
         stored,
         nullptr,
         StockRowField::None,
         2,
         QDate(2027, 12, 31),
         QStringLiteral("L1")},
        {"a full date with dashes",
         blistered,
         {},
         QStringLiteral("2"),
         QStringLiteral("L1"),
         QStringLiteral("31-12-2027"),
         stored,
         nullptr,
         StockRowField::None,
         2,
         QDate(2027, 12, 31),
         QStringLiteral("L1")},
        {"a full date with points",
         blistered,
         {},
         QStringLiteral("2"),
         QStringLiteral("L1"),
         QStringLiteral("31.12.27"),
         stored,
         nullptr,
         StockRowField::None,
         2,
         QDate(2027, 12, 31),
         QStringLiteral("L1")},
        {"no stock kept: no lot, no expiry", blistered, 0, QStringLiteral("3"), QStringLiteral("L1"),
         QStringLiteral("02/2020"), stored, nullptr, StockRowField::None, 3, QDate(2500, 12, 31),
         QStringLiteral("*****")},
        {"outside the blister, nothing typed",
         QStringLiteral("712345"),
         {},
         QStringLiteral("3"),
         QString(),
         QString(),
         QDate(),
         nullptr,
         StockRowField::None,
         3,
         QDate(2500, 12, 31),
         QStringLiteral("*****")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StockRowEditor e = editor(c.conInven);
        StockRowInput in;
        in.idMedicamento = in.idMedicamentoReal = c.med;
        // The box opens with the stored date cut down to month and year, as the dialog gets it,
        // while the full date travels beside it. An invalid stored date opens an empty box.
        in.caducidad = c.stored.isValid() ? c.stored.toString(QStringLiteral("MM/yyyy")) : QString();
        in.caducidadGuardada = c.stored;
        // Opening comes before the boxes are overwritten, as for a user who edits what is shown.
        // The editor can then tell an untouched expiry text from a retyped one.
        e.open(in);
        e.cantidad = c.cantidad;
        e.lote = c.lote;
        e.caducidad = c.caducidad;
        const StockRowCheck r = e.aceptar();
        if (c.message) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, QString::fromUtf8(c.message));
            EXPECT_EQ(r.focus, c.focus);
            continue;
        }
        // An assertion rather than an expectation: the results below mean nothing when accepting
        // was refused.
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_DOUBLE_EQ(e.resultCantidad(), c.wantQty);
        EXPECT_EQ(e.resultCaducidad(), c.wantExpiry);
        // The lot is read from the box itself, because accepting may replace it: with no stock
        // kept, the typed "L1" becomes "*****".
        EXPECT_EQ(e.lote, c.wantLot);
    }
}

// Opens a row whose prescribed and supplied medications differ, then feeds it packs by scan and by
// keyboard. A pack of either medication fills lot and expiry; a pack of a third one is rejected
// and leaves the boxes alone. The steps build on each other, so the order of the scans matters.
TEST_F(PatientStockRowsTest, TheRowDialogShowsBothMedicationsAndTakesOnlyItsOwnPacks)
{
    StockRowEditor e = editor();
    StockRowInput in;
    in.idMedicamento = QStringLiteral("712345");
    in.idMedicamentoReal = QStringLiteral("6543214");
    in.lote = QStringLiteral("OLD");
    in.caducidad = QStringLiteral("06/2027");
    in.showNoBlisterWarning = true;
    in.infoText = QStringLiteral("01/03/2026 10:00:00");
    in.cantidad = 14;
    e.open(in);
    EXPECT_EQ(e.caption, QStringLiteral("MODIFICAR INVENTARIO"));
    EXPECT_EQ(e.medicationLabel, QStringLiteral("712345 - OMEPRAZOL 20 MG 14 CAPS"));
    EXPECT_EQ(e.realMedicationLabel, QStringLiteral("6543214 - ENALAPRIL CINFA 20 MG 28 COMP EFG"));
    EXPECT_TRUE(e.warningShown);
    EXPECT_TRUE(e.focusLote);
    EXPECT_EQ(e.cantidad, QStringLiteral("14"));

    // A GS1 pack of the real medication fills lot and expiry.
    const QString gs = QString(QChar(0x1D));
    // The scan is a chain of GS1 fields: 01 with a 14-digit GTIN, 17 with the expiry as yymmdd, 10
    // with the lot. The GTIN 08470006543214 ends in the national code 6543214, the supplied
    // medication, and 280531 becomes 31/05/2028. The lot has no fixed length, so the group
    // separator marks its end.
    EXPECT_TRUE(
        e.barcode(QStringLiteral("0108470006543214") + QStringLiteral("17280531") + QStringLiteral("10LOTE77") + gs));
    EXPECT_EQ(e.lote, QStringLiteral("LOTE77"));
    EXPECT_EQ(e.caducidad, QStringLiteral("31/05/2028"));
    // Another medication's pack changes nothing.
    EXPECT_FALSE(
        e.barcode(QStringLiteral("0108470001111114") + QStringLiteral("17290101") + QStringLiteral("10XX") + gs));
    EXPECT_EQ(e.lote, QStringLiteral("LOTE77"));
    // The row's medicine, held by its six digits 712345: a pack carries its
    // seven-digit national code 7123453, the same medicine.
    EXPECT_TRUE(
        e.barcode(QStringLiteral("0108470007123453") + QStringLiteral("17290228") + QStringLiteral("10LOTE78") + gs));
    EXPECT_EQ(e.lote, QStringLiteral("LOTE78"));
    EXPECT_EQ(e.caducidad, QStringLiteral("28/02/2029"));

    // A reader typing into the lot box: the long text is read as a scan;
    // a foreign one gives the lot back.
    e.lote = QStringLiteral("0108470001111114172901011099");
    // The typed keys are handed over as well as the box text, and before the box is left, as
    // happens when a reader acts as a keyboard.
    e.keyTyped(e.lote);
    EXPECT_TRUE(e.leaveLoteOSerie());
    EXPECT_EQ(e.lote, QStringLiteral("OLD"));
    e.lote = QStringLiteral("01084700065432141728053110NEW");
    e.keyTyped(e.lote);
    // True here means the text was taken as a scan, not that the pack was accepted: the foreign
    // pack above gave true as well. The lot box tells the two apart.
    EXPECT_TRUE(e.leaveLoteOSerie());
    EXPECT_EQ(e.lote, QStringLiteral("NEW"));
    // The point key follows the decimal separator in use: it becomes a comma where the comma
    // separates decimals and stays a point otherwise.
    EXPECT_EQ(StockRowEditor::quantityKey(QStringLiteral("."), u','), QStringLiteral(","));
    EXPECT_EQ(StockRowEditor::quantityKey(QStringLiteral("."), u'.'), QStringLiteral("."));
}

// Recalculates one line from three rows of its medication, then from none. The sum is 0.5 + 0.25 +
// 0.3333, about 1.0833, so rounding to whole tablets anywhere would show. Lot and expiry have to
// come from the same row, the one that expires first.
TEST_F(PatientStockRowsTest, TheSummaryIsTheExactSumAndTheEarliestExpiryWithItsLot)
{
    const int l = line(654321);
    stock(654321, 0.5, QStringLiteral("B"), QDate(2027, 1, 31));
    stock(654321, 0.25, QStringLiteral("A"), QDate(2026, 12, 31));
    stock(654321, 1.0 / 3, QStringLiteral("C"), QDate(2026, 12, 31)); // a tie: the first row wins
    // This row has both the largest quantity and the earliest expiry, so counting it by mistake
    // would change the quantity, the lot and the date at once.
    stock(712345, 99, QStringLiteral("X"), QDate(2026, 4, 30)); // another medication
    RecalcularStockSPD(*dm, ana, 654321);
    QVariantMap r = spd(l);
    EXPECT_NEAR(r.value(QStringLiteral("Cantidad")).toDouble(), 0.5 + 0.25 + 1.0 / 3, 1e-4);
    EXPECT_EQ(r.value(QStringLiteral("Lote")).toString(), QStringLiteral("A"));
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("Caducidad"))), QDate(2026, 12, 31));

    // With no stock left: nothing, no lot, the no-expiry date labels mask.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Inventario WHERE idMedicamento = 654321"));
    // The recalculation has to overwrite the old values when no rows are found; otherwise the line
    // would go on showing lot A and its date for stock that is gone.
    RecalcularStockSPD(*dm, ana, 654321);
    r = spd(l);
    EXPECT_EQ(r.value(QStringLiteral("Cantidad")).toDouble(), 0);
    EXPECT_EQ(r.value(QStringLiteral("Lote")).toString(), QString());
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("Caducidad"))), QDate(2500, 12, 31));
}

// Without a callback, deleting a row takes its quantity off the line instead of summing the
// remaining rows. The line quantities here do not match the stock on purpose: 10.5 - 0.5 leaves
// 10, 10 - 12 stops at 0 instead of -2, and 2 - 1/3 leaves about 1.6667.
TEST_F(PatientStockRowsTest, DeletingLowersTheLineByTheExactQuantityNeverBelowZero)
{
    struct Case {
        const char* what;
        double lineQty, rowQty, left;
    };
    const Case cases[] = {
        {"half a tablet", 10.5, 0.5, 10},
        {"a row larger than the line", 10, 12, 0},
        {"a third", 2, 1.0 / 3, 2 - 1.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a single line for the medication. The stock table needs no clearing,
        // since the case before it deleted its only row.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM SPD"));
        const int l = line(654321, c.lineQty);
        const int row = stock(654321, c.rowQty, QStringLiteral("L"), QDate(2027, 1, 1));
        ASSERT_TRUE(BorrarFilaInventario(*dm, row));
        EXPECT_NEAR(spd(l).value(QStringLiteral("Cantidad")).toDouble(), c.left, 1e-4);
        EXPECT_EQ(count(QStringLiteral("Inventario")), 0);
        // Gone already: nothing happens.
        EXPECT_FALSE(BorrarFilaInventario(*dm, row));
    }
    // A row whose medication has no line is only deleted.
    const int row = stock(712345, 3, QStringLiteral("L"), QDate(2027, 1, 1));
    ASSERT_TRUE(BorrarFilaInventario(*dm, row));
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);
}

// Breaks each write at a step that comes after another change and expects the whole of it to be
// undone. The same row id serves all cases, which works only because each failed write leaves the
// row in place.
TEST_F(PatientStockRowsTest, AFailureInAnyStockWriteLeavesTheDatabaseAsItWas)
{
    const int l = line(654321, 28);
    const int row = stock(654321, 28, QStringLiteral("L1"), QDate(2027, 1, 31));
    RecalcularStockSPD(*dm, ana, 654321);
    // The callback ignores the row it is handed and recomputes the line of 654321, the medication
    // these cases write. It runs inside the write, so its failure has to undo the row change too.
    const auto summary = [this](const StockRow&) { RecalcularStockSPD(*dm, ana, 654321); };
    struct Case {
        const char* what;
        const char* trigger;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"edit: the line summary fails", "BEFORE UPDATE ON SPD",
         [&] {
             ModificarFilaInventario(*dm, row, {10, QStringLiteral("L2"), QString(), QDate(2027, 5, 31)}, summary);
         }},
        {"delete: the row deletion fails after the line", "BEFORE DELETE ON Inventario",
         [&] { BorrarFilaInventario(*dm, row); }},
        {"intake: the line summary fails after the row", "BEFORE UPDATE ON SPD",
         [&] {
             NewStockRow n;
             n.idPaciente = ana;
             n.idMedicamento = n.idMedicamentoReal = 654321;
             n.lote = QStringLiteral("N");
             n.caducidad = QDate(2028, 1, 31);
             n.cantidad = 28;
             AnadirFilaInventario(*dm, n, summary);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the trigger exists and compared after it is dropped, so only what the write
        // itself left behind can differ.
        const QString before = dump();
        failOn(QString::fromLatin1(c.trigger));
        // The failure has to reach the caller as an exception; a write that swallowed it would
        // leave the dialog believing the change was saved.
        EXPECT_THROW(c.write(), DatabaseError);
        runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER injected"));
        EXPECT_EQ(dump(), before);
    }
    // L1 came from the recalculation at the start. Finding it here shows that neither the edit's
    // L2 nor the intake's N reached the line.
    EXPECT_EQ(spd(l).value(QStringLiteral("Lote")).toString(), QStringLiteral("L1"));
}

// Follows one line through an edit and an intake, with no recalculation called by the test itself.
// What the line shows afterwards was therefore written by the callback within each write.
TEST_F(PatientStockRowsTest, AnEditAndAnIntakeCarryTheirSummaryInTheSameWrite)
{
    const int l = line(654321);
    const int row = stock(654321, 28, QStringLiteral("L1"), QDate(2027, 1, 31));
    const auto summary = [this](const StockRow&) { RecalcularStockSPD(*dm, ana, 654321); };
    ASSERT_EQ(ModificarFilaInventario(*dm, row, {20.5, QStringLiteral("L2"), QStringLiteral("S9"), QDate(2027, 5, 31)},
                                      summary),
              StockEditOutcome::Saved);
    const QVariantMap inv = dm->rows(QStringLiteral("SELECT * FROM Inventario")).front();
    EXPECT_EQ(inv.value(QStringLiteral("CantidadRestante")).toDouble(), 20.5);
    EXPECT_EQ(inv.value(QStringLiteral("NSerie")).toString(), QStringLiteral("S9"));
    EXPECT_EQ(spd(l).value(QStringLiteral("Lote")).toString(), QStringLiteral("L2"));
    EXPECT_EQ(spd(l).value(QStringLiteral("Cantidad")).toDouble(), 20.5);
    // An id with no row is an ordinary outcome, reported as Deleted and not thrown, since another
    // user may have removed the row while the dialog was open.
    EXPECT_EQ(ModificarFilaInventario(*dm, row + 100, {1, QString(), QString(), QDate(2027, 1, 1)}, summary),
              StockEditOutcome::Deleted);

    NewStockRow n;
    n.idPaciente = ana;
    n.idMedicamento = 654321;
    // The pack supplied is another medication than the one prescribed. The row keeps both, and the
    // line that gains the stock is the prescribed one's, because the summary goes by
    // idMedicamento.
    n.idMedicamentoReal = 712345;
    n.lote = QStringLiteral("L0");
    n.caducidad = QDate(2026, 9, 30);
    n.cantidad = 28;
    const qint64 id = AnadirFilaInventario(*dm, n, summary);
    const auto added = dm->rows(QStringLiteral("SELECT * FROM Inventario WHERE idInventario = :i"),
                                {{QStringLiteral("i"), id}});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front().value(QStringLiteral("TipoAsignacion")).toInt(), 0);
    EXPECT_EQ(added.front().value(QStringLiteral("IdMedicamentoReal")).toInt(), 712345);
    // The new pack expires on 30/09/2026, before the edited row's 31/05/2027, so its lot takes
    // over on the line. The quantity is the sum of both rows, 20.5 + 28 = 48.5.
    EXPECT_EQ(spd(l).value(QStringLiteral("Lote")).toString(), QStringLiteral("L0"));
    EXPECT_EQ(spd(l).value(QStringLiteral("Cantidad")).toDouble(), 48.5);
}

// The patient pseudonymised at another workstation while this one edits its
// stock: a change, a deletion and a pack taken in are each refused inside
// their write, as for a patient deleted outright, and nothing is written.
TEST_F(PatientStockRowsTest, NoStockWriteForAPatientPseudonymisedElsewhereMeanwhile)
{
    line(654321, 28);
    const int row = stock(654321, 28, QStringLiteral("L1"), QDate(2027, 1, 31));
    RecalcularStockSPD(*dm, ana, 654321);
    const auto summary = [this](const StockRow&) { RecalcularStockSPD(*dm, ana, 654321); };
    struct Case {
        const char* what;
        // Runs one write and says whether it was refused. The three writes report that
        // differently, as an outcome value, as false and as id 0, and each lambda turns its own
        // into a bool.
        std::function<bool()> refused;
    };
    const Case cases[] = {
        {"edit",
         [&] {
             const StockEditOutcome o = ModificarFilaInventario(
                 *dm, row, {10, QStringLiteral("L2"), QString(), QDate(2027, 5, 31)}, summary);
             // The edit is the one whose reason is also checked as text, because its outcome can
             // be turned into the message the user reads.
             EXPECT_TRUE(StockEditRefusal(o, ana).contains(QStringLiteral("ELIMINADO EN OTRO PUESTO")));
             return o == StockEditOutcome::PatientRemoved;
         }},
        {"delete", [&] { return !BorrarFilaInventario(*dm, row, summary); }},
        {"intake",
         [&] {
             NewStockRow n;
             n.idPaciente = ana;
             n.idMedicamento = n.idMedicamentoReal = 654321;
             n.lote = QStringLiteral("N");
             n.caducidad = QDate(2028, 1, 31);
             n.cantidad = 28;
             return AnadirFilaInventario(*dm, n, summary) == 0;
         }},
    };
    OtherWorkstation other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left the patient at 2, so each one starts by setting it back to 1.
        // Without this the later cases would be refused from the outset and would not test a
        // change that arrives during the write.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), ana}});
        bool refused = false;
        const QString before = dump();
        {
            // The change is made when the write begins its transaction, after any check done
            // earlier and before its own statements. A write that looked at the patient only
            // beforehand would miss it.
            AtNextBegin meanwhile(dm->mainDb(), [&] {
                other.exec(QStringLiteral("UPDATE Paciente SET Iactivo = 2 WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), ana}});
            });
            refused = c.refused();
            // Without this, a write refused before opening a transaction would pass as well,
            // though the change from the other workstation never happened.
            EXPECT_TRUE(meanwhile.fired());
        }
        EXPECT_TRUE(refused);
        // The patient table is not part of the dump, so the other workstation's own update does
        // not count as a difference. Stock, lines and audit entries must be the same as before.
        EXPECT_EQ(dump(), before);
    }
}

} // namespace
} // namespace qorv::test

// The stored life of a load after filling, on a database built from the real
// schema: situation by dates, the use and return lists, the reason coding,
// the return, its undo, the delivery and the category and app returns, and
// a failure in the middle of a write leaving the rows as they were.
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"
#include "validation/LoadAsShown.h"
#include "validation/LoadLife.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Builds the text of a 28-cell list holding 1 in the given cells and 0 elsewhere. Cells count from
// 1, so cells({1, 5}) gives 1;0;0;0;1; followed by 23 times 0;. Arguments must stay within 1 to
// 28: slot 29 has no place in the list.
QString cells(std::initializer_list<int> used)
{
    QStringList v(28, QStringLiteral("0"));
    for (int c : used)
        v[c - 1] = QStringLiteral("1");
    // join() puts separators only between values, so the closing semicolon is added by hand; the
    // comparisons are on the exact text.
    return v.join(u';') + u';';
}

// The same 28-cell format with one value throughout: "1" gives 28 times 1; including the last
// semicolon.
QString everyCell(const char* value)
{
    return QString(QStringLiteral("%1;").arg(QLatin1String(value))).repeated(28);
}

// Each test starts from its own fixture: one user, one patient and one load with four lines, on
// which the store is then exercised. Expectations read the rows back from the database, so they
// check what was stored and not only what a call answered.
class LoadLifeTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the inserts below would go on with a database that was not set up.
        if (HasFatalFailure())
            return;
        user = addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        patient = addPatient(QStringLiteral("ANA LOPEZ"));
        // The reference 7 is separate from the row's own key in load: the app return finds the
        // load by patient and reference, the other writes by the key.
        load = addLoad(patient, {{QStringLiteral("refRecarga"), 7}, {QStringLiteral("idUsuario"), user}});
        // Cells 1 and 5 hold a blistered line; an extra-take line and a line
        // outside the blister mark no cell.
        line(700, true, false, 1, QStringLiteral("1;0;0;0;1;") + QStringLiteral("0;").repeated(23));
        // Each of the next three lines fails one condition and carries cells that would show up if
        // it were let through: 701 cell 3, 702 all 28, 703 cell 2. The expected use list therefore
        // stays at cells 1 and 5.
        line(701, true, true, 1, QStringLiteral("0;0;1;") + QStringLiteral("0;").repeated(25));
        line(702, false, false, 1, QStringLiteral("1;").repeated(28));
        line(703, true, false, 0, QStringLiteral("0;1;") + QStringLiteral("0;").repeated(26));
        store = std::make_unique<LoadLifeStore>(*dm);
    }
    // Adds a medication line to the fixture's load, so load must already hold its key when this is
    // called.
    void line(int med, bool spd, bool toma5, double cantidad, const QString& dosis)
    {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("SPD"), spd},
                {QStringLiteral("TOMA5"), toma5},
                {QStringLiteral("CANTIDAD"), cantidad},
                {QStringLiteral("DOSIS"), dosis}});
    }
    // Reads the load's row afresh on each call, so a value is never left over from before a write.
    QVariant field(const char* name) { return rowValue(store->load(load), QLatin1String(name)); }
    // The situation is derived from the two stored dates at the time of the call.
    int situation() { return CodEntrega(field("FechaEntrega"), field("FechaRetornado")); }
    // Builds the return as the user would have entered it: every listed slot gets 2 units, one
    // medication line and one free comment. An empty list gives a return without slots, and
    // std::nopt for the date one that is saved without closing the load.
    ReturnInput returnOf(std::initializer_list<int> slotsReturned, std::optional<QDate> fecha)
    {
        ReturnInput in;
        for (int s : slotsReturned) {
            // Slots index the array directly, without subtracting 1, so slot 29 is element 29.
            in.tomas[size_t(s)].activa = true;
            in.tomas[size_t(s)].comprimidos = 2;
            in.tomas[size_t(s)].lineas = {ReturnedMedicationLine({700, QStringLiteral("(1/2) ENALAPRIL"), 1.5}),
                                          QStringLiteral("se le cayó")};
        }
        in.fecha = fecha;
        // The three texts take different paths when stored: this one is in its list, the next is
        // not and gets a prefix, and the intervention is kept as typed.
        in.motivo = QStringLiteral("cambio tratamiento");
        in.prm = QStringLiteral("olvidos");
        in.intervencion = QStringLiteral("MEDICO");
        return in;
    }

    int user = 0, patient = 0, load = 0;
    std::unique_ptr<LoadLifeStore> store;
};

// The return date decides first: with it the load counts as returned whether or not it was ever
// delivered, which the fourth case shows. Only without it does the delivery date matter.
TEST_F(LoadLifeTest, SituationFollowsTheDates)
{
    struct Case {
        QVariant entrega, retornado;
        int expected;
    };
    const QDateTime d(QDate(2024, 3, 11), QTime(0, 0));
    for (const Case& c : {Case{QVariant(), QVariant(), SitPreparado}, Case{d, QVariant(), SitEntregado},
                          Case{d, d, SitRetornado}, Case{QVariant(), d, SitRetornado}}) {
        // The dates are written straight to the table, so the result depends on no store method;
        // an invalid QVariant stands for an empty date.
        updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
                   {{QStringLiteral("FechaEntrega"), c.entrega}, {QStringLiteral("FechaRetornado"), c.retornado}},
                   QStringLiteral("idRecarga = :k"), {{QStringLiteral("k"), load}});
        EXPECT_EQ(situation(), c.expected);
    }
}

TEST_F(LoadLifeTest, ReturnWithADateWritesRowsCountsListsAndReasons)
{
    // Slots 1 and 3 are ordinary cells and 29 is the extra take, so one save covers both kinds.
    // The 1 at the end is the profile that may set the return date.
    ASSERT_TRUE(store->saveReturn(load, returnOf({1, 3, 29}, QDate(2024, 3, 12)), 1));
    const auto rows = store->returnedSlots(load);
    ASSERT_EQ(rows.size(), 3u);
    // The rows come back in slot order, so the extra take is last.
    EXPECT_EQ(rowValue(rows[2], QStringLiteral("idToma")).toInt(), 29);
    // The stored comment drops the "(1/2) " in front of the name, writes 1.5 with a comma and ends
    // every line, the last one too, with CR LF.
    EXPECT_EQ(rowValue(rows[0], QStringLiteral("Comentario")).toString(),
              QStringLiteral("|700|ENALAPRIL|1,5\r\nse le cayó\r\n"));
    EXPECT_EQ(field("TomasRetornadas").toInt(), 3);
    // Three slots with 2 units each make 6; the count comes from the units of the slots, not from
    // the 1.5 in the medication line.
    EXPECT_EQ(field("ComprimidosRetornados").toInt(), 6);
    EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 12));
    EXPECT_EQ(situation(), SitRetornado);
    // Slot 29 is stored and counted but is no cell of the return list.
    QStringList adherence(28, QStringLiteral("1"));
    // In this list 1 means taken and 0 returned. Slots 1 and 3 are elements 0 and 2.
    adherence[0] = adherence[2] = QStringLiteral("0");
    EXPECT_EQ(field("Adherencia").toString(), adherence.join(u';') + u';');
    // Only blistered lines of the four takes with a quantity mark the use list.
    EXPECT_EQ(field("UsoAlveolo").toString(), cells({1, 5}));
    // A reason found in its list is stored with a closing #, whatever its case; one that is not
    // found goes after the prefix and #, as the next line shows.
    EXPECT_EQ(field("MotivoDEV").toString(), QStringLiteral("cambio tratamiento#"));
    EXPECT_EQ(field("PRMDEV").toString(), QStringLiteral("Otros#olvidos"));
    EXPECT_EQ(field("InterDEV").toString(), QStringLiteral("MEDICO"));
}

// The saves run on the same load one after the other, and each expectation builds on what the
// previous save left, so their order matters.
TEST_F(LoadLifeTest, EdgeCasesOfTheReturn)
{
    // A date and no slot: no rows, counts 0, every cell taken.
    ASSERT_TRUE(store->saveReturn(load, returnOf({}, QDate(2024, 3, 12)), 1));
    EXPECT_EQ(store->returnedSlots(load).size(), 0u);
    EXPECT_EQ(field("TomasRetornadas").toInt(), 0);
    EXPECT_EQ(field("Adherencia").toString(), everyCell("1"));
    EXPECT_EQ(situation(), SitRetornado);

    // Saved again without a date: rows and counts change, the date, reasons
    // and lists stay as they were.
    ASSERT_TRUE(store->saveReturn(load, returnOf({2}, std::nullopt), 1));
    EXPECT_EQ(store->returnedSlots(load).size(), 1u);
    EXPECT_EQ(field("TomasRetornadas").toInt(), 1);
    EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 12));
    // Slot 2 was returned in this save, yet its cell still reads taken: without a date the list is
    // not worked out again.
    EXPECT_EQ(field("Adherencia").toString(), everyCell("1"));

    // Only the extra take, saved twice: one row, one slot, every cell taken.
    ASSERT_TRUE(store->saveReturn(load, returnOf({29}, QDate(2024, 3, 13)), 1));
    // Saving replaces the stored slots instead of adding to them, so the repeat leaves one row and
    // a count of 1. The slot 2 row of the earlier save is gone as well.
    ASSERT_TRUE(store->saveReturn(load, returnOf({29}, QDate(2024, 3, 13)), 1));
    EXPECT_EQ(store->returnedSlots(load).size(), 1u);
    EXPECT_EQ(field("TomasRetornadas").toInt(), 1);
    EXPECT_EQ(field("Adherencia").toString(), everyCell("1"));

    // An unknown load is answered with false, not with an exception.
    EXPECT_FALSE(store->saveReturn(load + 100, returnOf({1}, QDate(2024, 3, 13)), 1));
}

// With profile 2 the slots are stored, but the date and the reasons in the input are passed over
// without an error: the save still answers true.
TEST_F(LoadLifeTest, ProfileTwoRecordsCellsButNeverTheDateNorTheUndo)
{
    ASSERT_TRUE(store->saveReturn(load, returnOf({4}, QDate(2024, 3, 12)), 2));
    EXPECT_EQ(store->returnedSlots(load).size(), 1u);
    EXPECT_TRUE(field("FechaRetornado").isNull());
    EXPECT_TRUE(field("MotivoDEV").toString().isEmpty());

    // Saved again with profile 1 so that there is a dated return to undo; otherwise the refusal
    // below would prove nothing.
    ASSERT_TRUE(store->saveReturn(load, returnOf({4}, QDate(2024, 3, 12)), 1));
    EXPECT_FALSE(store->undoReturn(load, 2));
    EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 12));
    EXPECT_EQ(store->returnedSlots(load).size(), 1u);
}

// The undo clears what the return wrote, except the use list, which tells how the load was filled,
// and the readings stored by the app return.
TEST_F(LoadLifeTest, UndoKeepsTheUseListAndTheDeviceReadings)
{
    // A delivery date is set first, so that after the undo the load falls back to delivered and
    // not to prepared.
    updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
               {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 10)}}, QStringLiteral("idRecarga = :k"),
               {{QStringLiteral("k"), load}});
    // This stores all zeros in Adherencia_d, a different column from the Adherencia that the
    // return and its undo work on.
    ASSERT_TRUE(store->appReturn(patient, 7, everyCell("0"), QDate(2024, 3, 12)));
    ASSERT_TRUE(store->saveReturn(load, returnOf({1, 2}, QDate(2024, 3, 12)), 1));
    ASSERT_TRUE(store->undoReturn(load, 1));
    EXPECT_EQ(store->returnedSlots(load).size(), 0u);
    EXPECT_TRUE(field("FechaRetornado").isNull());
    EXPECT_EQ(field("TomasRetornadas").toInt(), 0);
    EXPECT_TRUE(field("MotivoDEV").toString().isEmpty());
    EXPECT_TRUE(field("Adherencia").toString().isEmpty());
    EXPECT_EQ(field("UsoAlveolo").toString(), cells({1, 5}));
    EXPECT_EQ(field("Adherencia_d").toString(), everyCell("0"));
    EXPECT_EQ(situation(), SitEntregado);
}

TEST_F(LoadLifeTest, AppReturnSetsTheDateOnlyWhenEmptyAndFindsNothingElse)
{
    // Two refusals: an empty list, and a reference the patient has no load for, since SetUp gave
    // 7. Neither may leave a reading behind.
    EXPECT_FALSE(store->appReturn(patient, 7, QString(), QDate(2024, 3, 12)));
    EXPECT_FALSE(store->appReturn(patient, 8, everyCell("1"), QDate(2024, 3, 12)));
    EXPECT_TRUE(field("Adherencia_d").isNull());
    ASSERT_TRUE(store->appReturn(patient, 7, everyCell("1"), QDate(2024, 3, 12)));
    EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 12));
    // The second reading replaces the list and its own date, FechaRetornado_D, but the load keeps
    // the return date of the first: 12 March against 14 March.
    ASSERT_TRUE(store->appReturn(patient, 7, everyCell("0"), QDate(2024, 3, 14)));
    EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 12));
    EXPECT_EQ(dbToDate(field("FechaRetornado_D")), QDate(2024, 3, 14));
}

// Shows that the use list is worked out again from the lines on a category return, while the
// return list stays empty if there was none to start from.
TEST_F(LoadLifeTest, CategoryReturnMakesNoListFromNothingAndSkipsALoadReturnedMeanwhile)
{
    // Nothing came back and no list was set: none is made (unknown, not 100 %).
    updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
               {{QStringLiteral("UsoAlveolo"), everyCell("0")}}, QStringLiteral("idRecarga = :k"),
               {{QStringLiteral("k"), load}});
    ASSERT_EQ(store->returnByCategory(load, QDate(2024, 3, 15)), CategoryReturn::Returned);
    EXPECT_TRUE(field("Adherencia").toString().isEmpty());
    // The zeros written above are overwritten with the cells of the blistered line.
    EXPECT_EQ(field("UsoAlveolo").toString(), cells({1, 5}));
    // The second call finds the date already set and leaves it at 15 March. It has its own answer,
    // distinct from a load that does not exist.
    EXPECT_EQ(store->returnByCategory(load, QDate(2024, 3, 16)), CategoryReturn::AlreadyReturned);
    EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 15));
    EXPECT_EQ(store->returnByCategory(load + 100, QDate(2024, 3, 16)), CategoryReturn::NotFound);
}

TEST_F(LoadLifeTest, DeliveryWritesDateAndSignatureAndNeverEmptiesAStoredOne)
{
    ASSERT_TRUE(store->deliver(load, QDate(2024, 3, 11), QStringLiteral("FIRMA-1")));
    EXPECT_EQ(dbToDate(field("FechaEntrega")), QDate(2024, 3, 11));
    EXPECT_EQ(store->storedDeliverySignature(load), QStringLiteral("FIRMA-1"));
    // Puts a value in another column of the same signature row, to see that a later delivery
    // signature leaves it alone.
    updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
               {{QStringLiteral("FirmaValidacion"), QStringLiteral("VAL")}}, QStringLiteral("IDRecarga = :k"),
               {{QStringLiteral("k"), load}});
    // An empty signature means none was taken this time, so the stored one stays; a new non-empty
    // one replaces it.
    ASSERT_TRUE(store->deliver(load, QDate(2024, 3, 12), QString()));
    EXPECT_EQ(store->storedDeliverySignature(load), QStringLiteral("FIRMA-1"));
    ASSERT_TRUE(store->deliver(load, QDate(2024, 3, 12), QStringLiteral("FIRMA-2")));
    EXPECT_EQ(store->storedDeliverySignature(load), QStringLiteral("FIRMA-2"));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT FirmaValidacion FROM RecargaFirmas WHERE IDRecarga = :k"),
                             {{QStringLiteral("k"), load}})
                  .toString(),
              QStringLiteral("VAL"));
    // Three deliveries share one signature row, and the refused one below must not add another.
    EXPECT_EQ(count(QStringLiteral("RecargaFirmas")), 1);
    EXPECT_FALSE(store->deliver(load + 100, QDate(2024, 3, 12), QStringLiteral("F")));
    EXPECT_EQ(count(QStringLiteral("RecargaFirmas")), 1);
}

// The patient pseudonymised at another workstation just as one of its loads
// is delivered, returned (cell by cell, by category, from the scanning app)
// or its return undone here: each write, checked inside its transaction, is
// refused as for a patient deleted outright and writes nothing to the load
// kept without a person.
TEST_F(LoadLifeTest, EveryWriteForAPatientPseudonymisedElsewhereMeanwhileIsRefusedAndWritesNothing)
{
    // Shared by the cases that start from a load with neither delivery nor return. The undo case
    // starts from a stored return and has its own check.
    const auto notWritten = [this] {
        EXPECT_TRUE(field("FechaEntrega").isNull());
        EXPECT_TRUE(field("FechaRetornado").isNull());
        EXPECT_TRUE(field("Adherencia_d").toString().isEmpty());
        EXPECT_TRUE(store->returnedSlots(load).empty());
        EXPECT_EQ(count(QStringLiteral("RecargaFirmas")), 0);
    };
    struct Case {
        const char* what;
        // Runs the write and tells whether it gave the expected refusal. Methods with a result
        // type are checked for PatientRemoved itself; the app return and the undo only answer
        // false.
        std::function<bool()> refused;
        std::function<void()> nothingWritten;
        // Stored before the patient goes.
        std::function<void()> before = {};
    };
    const Case cases[] = {
        {"ENTREGAR",
         [&] {
             // The load as shown is an argument, so it is read before the delivery itself begins,
             // as a screen would have read it while the patient was still there.
             return store->deliverAsShown(load, QDate(2024, 3, 11), QStringLiteral("FIRMA-1"),
                                          ReadLoadAsShown(dm->mainDb(), load, LoadDecision::Delivery))
                 == DeliverySaved::PatientRemoved;
         },
         notWritten},
        {"ENTREGAR of a category",
         [&] {
             return store->deliverByCategory(load, QDate(2024, 3, 11), QStringLiteral("FIRMA-1"))
                 == CategoryDelivery::PatientRemoved;
         },
         notWritten},
        {"returned cells with their comments",
         [&] {
             // The stored return is likewise read before the call, so the save has an earlier
             // state to compare with.
             return store->saveReturnOver(load, returnOf({1, 2}, QDate(2024, 3, 12)), store->storedReturn(load), 1)
                 == ReturnSaved::PatientRemoved;
         },
         notWritten},
        {"RETORNAR of a category",
         [&] { return store->returnByCategory(load, QDate(2024, 3, 12)) == CategoryReturn::PatientRemoved; },
         notWritten},
        {"the scanning app's return", [&] { return !store->appReturn(patient, 7, everyCell("1"), QDate(2024, 3, 12)); },
         notWritten},
        {"undo of a return", [&] { return !store->undoReturn(load, 1); },
         [&] {
             // Here nothing written means the return is still complete: both slots and the date.
             EXPECT_EQ(store->returnedSlots(load).size(), 2u);
             EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 12));
         },
         [&] {
             // Runs before the hook is set, with the patient still active, so this save goes
             // through.
             EXPECT_TRUE(store->saveReturn(load, returnOf({1, 2}, QDate(2024, 3, 12)), 1));
         }},
    };
    test::OtherWorkstation other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the patient at 2; this puts the state back to 1 so the next write
        // starts from a patient who is present. The name is not restored.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), patient}});
        if (c.before)
            c.before();
        // Declared outside the block so that the result can be checked after the hook has gone out
        // of scope.
        bool refused = false;
        {
            // The pseudonymisation lands as this write begins: before the
            // write reads anything, after whatever the screen had read.
            test::AtNextBegin meanwhile(dm->mainDb(), [&] {
                other.exec(
                    QStringLiteral("UPDATE Paciente SET Iactivo = 2, Nombre = 'XXXXXXX XXXXXXX' WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), patient}});
            });
            refused = c.refused();
            // Makes sure the change really landed during the write; a refusal without it would
            // have another cause.
            EXPECT_TRUE(meanwhile.fired());
        }
        EXPECT_TRUE(refused);
        c.nothingWritten();
        // All cases share one load, so its slots and dates are cleared before the next one.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaTomasRetornadas"));
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaRetornado = NULL, FechaEntrega = NULL"));
    }
}

TEST_F(LoadLifeTest, AFailureMidWriteLeavesTheRowsAsBefore)
{
    // The state that must survive the three failing writes: slots 1 and 2, dated 12 March.
    ASSERT_TRUE(store->saveReturn(load, returnOf({1, 2}, QDate(2024, 3, 12)), 1));
    // The load row refuses the update that closes each write; everything
    // written before it in the same write must be undone.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Recarga BEGIN "
                            "SELECT RAISE(ABORT, 'disk full'); END"));
    // Slot 9 would have replaced slots 1 and 2, so finding slot 1 in the first row afterwards
    // shows that the replacement was undone.
    EXPECT_THROW(store->saveReturn(load, returnOf({9}, QDate(2024, 3, 13)), 1), DatabaseError);
    EXPECT_THROW(store->undoReturn(load, 1), DatabaseError);
    EXPECT_THROW(store->deliver(load, QDate(2024, 3, 13), QStringLiteral("F")), DatabaseError);
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER refuse"));
    const auto rows = store->returnedSlots(load);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rowValue(rows[0], QStringLiteral("idToma")).toInt(), 1);
    EXPECT_EQ(field("TomasRetornadas").toInt(), 2);
    EXPECT_EQ(dbToDate(field("FechaRetornado")), QDate(2024, 3, 12));
    EXPECT_TRUE(field("FechaEntrega").isNull());
    // The delivery that failed must not leave its signature behind without a delivery date.
    EXPECT_EQ(count(QStringLiteral("RecargaFirmas")), 0);
}

// Coding and showing are a round trip: whatever the stored form, the user sees the text as typed.
// An empty reason stays empty and gets no #.
TEST(ReturnReasons, CodedAgainstTheirListAndShownBack)
{
    struct Case {
        const char* shown;
        // A pointer to the list the text is looked up in; the prefix for unlisted texts differs
        // between them, OTROS for the reasons and Otros for the PRM list.
        const QStringList* list;
        const char* stored;
        const char* shownBack;
    };
    const Case cases[] = {
        {"", &ReturnReasons(), "", ""},
        {"CAMBIO TRATAMIENTO", &ReturnReasons(), "CAMBIO TRATAMIENTO#", "CAMBIO TRATAMIENTO"},
        {"ingreso hospital", &ReturnReasons(), "ingreso hospital#", "ingreso hospital"},
        {"se fue de viaje", &ReturnReasons(), "OTROS#se fue de viaje", "se fue de viaje"},
        {"olvidos", &ReturnPrmList(), "Otros#olvidos", "olvidos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const QString stored = CodeReturnReason(QString::fromUtf8(c.shown), *c.list);
        EXPECT_EQ(stored, QString::fromUtf8(c.stored));
        EXPECT_EQ(ShownReturnReason(stored), QString::fromUtf8(c.shownBack));
    }
    // A stored value without # is shown unchanged.
    EXPECT_EQ(ShownReturnReason(QStringLiteral("SIN ALMOHADILLA")), QStringLiteral("SIN ALMOHADILLA"));
}

TEST(ReturnLines, QuantitiesUseADecimalCommaWhateverTheLocaleAndReadEitherSeparator)
{
    // Holds the default locale, which is shared by the whole process, so that it can be put back
    // for the tests that follow.
    const QLocale before;
    for (const char* locale : {"en_US", "es_ES", "de_DE"}) {
        QLocale::setDefault(QLocale(QLatin1String(locale)));
        // Under en_US a locale-dependent conversion would write 0.25, so this fails if the stored
        // text ever follows the user's settings.
        EXPECT_EQ(ReturnedMedicationLine({12, QStringLiteral("(1/4) SINTROM 4 MG"), 0.25}),
                  QStringLiteral("|12|SINTROM 4 MG|0,25"));
        EXPECT_EQ(ReturnQuantityText(2), QStringLiteral("2"));
    }
    QLocale::setDefault(before);
    // Comma, point and surrounding blanks all read as one half; a text that is no number gives no
    // value instead of 0.
    for (const char* text : {"0,5", "0.5", " 0,5 "})
        EXPECT_EQ(ReadReturnQuantity(QLatin1String(text)), 0.5);
    EXPECT_FALSE(ReadReturnQuantity(QStringLiteral("media")));
    const auto m = ParseReturnedMedicationLine(QStringLiteral("|700|ENALAPRIL|1.5"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->idMedicamento, 700);
    EXPECT_EQ(m->cantidad, 1.5);
    // Comments and medication lines share the same list of lines, so free text has to be told
    // apart by failing to parse.
    EXPECT_FALSE(ParseReturnedMedicationLine(QStringLiteral("un comentario")));
}

// In a weekly load four slots make a day: slot 8 is (8 - 1) / 4 = 1, the second day, and remainder
// 3, the fourth take, hence MARTES NOCHE. Slot 28 gives day 6 and take 3, the end of Sunday.
TEST(SlotDays, WeeklyAndSingleTakeTexts)
{
    EXPECT_EQ(SlotDayText(1, 0, {}, true), QStringLiteral("LUNES DESAYUNO"));
    EXPECT_EQ(SlotDayText(8, 0, {}, true), QStringLiteral("MARTES NOCHE"));
    EXPECT_EQ(SlotDayText(28, 0, {}, true), QStringLiteral("DOMINGO NOCHE"));
    EXPECT_EQ(SlotDayText(29, 0, {}, true), QStringLiteral("TOMA EXTRA"));
    // The last argument decides whether the extra take has a text at all; without it slot 29 gives
    // an empty one.
    EXPECT_EQ(SlotDayText(29, 0, {}, false), QString());
    // With a date and a second argument other than 0, the text carries a calendar date in place of
    // the weekday: from 4 March it arrives at 6 March.
    EXPECT_EQ(SlotDayText(3, 2, QDate(2024, 3, 4), true), QStringLiteral("06/03/2024 COMIDA"));
}

} // namespace
} // namespace qorv

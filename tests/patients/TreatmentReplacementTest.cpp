// A medication taking over from another one on the real schema: the lines
// offered, the figures the new start is proposed from, and the copy of a
// line with the three operations on the old one, an inactive line reused,
// and a failure that leaves both lines as they were.
#include "base/db/Database.h"
#include "patients/TreatmentReplacement.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The planner plans nothing in the past: the figures are taken from today.
const QDate kToday = QDate::currentDate();

class TreatmentReplacementTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base set-up opens the module that the insert helpers below depend on.
        DataModuleTest::SetUp();
        addMedication(100001, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"),
                      {{QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 28}});
        addMedication(100002, QStringLiteral("ENALAPRIL GENERICO"), QStringLiteral("20 MG"),
                      {{QStringLiteral("SPD"), 1}});
        ana = addPatient(QStringLiteral("ANA LOPEZ"));
    }
    // Inserts an active line for Ana that began on 1 January 2026 with one pill at the first take
    // each day and no end date. Entries in more replace the defaults; a test that changes the dose
    // sets both Dosis and DosisS1 to keep them equal.
    int line(int med, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("idPaciente"), ana},
                      {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                      {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("IactTrat"), 1},
                      {QStringLiteral("Cantidad"), 0}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("SPD"), v));
    }
    // The stock is recorded with the same medication as treatment and as dispensed, so the pill
    // count of a case is exactly qty.
    void stockOf(int med, double qty)
    {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("IdMedicamentoReal"), med},
                {QStringLiteral("Caducidad"), QDate(2030, 1, 1)},
                {QStringLiteral("CantidadRestante"), qty}});
    }
    QVariantMap spd(int id)
    {
        const auto r = dm->rows(QStringLiteral("SELECT * FROM SPD WHERE id = :i"), {{QStringLiteral("i"), id}});
        // A missing line gives an empty map and not an out-of-range access, so a check on a line
        // that was never written fails on its value.
        return r.empty() ? QVariantMap() : r.front();
    }
    int ana = 0;
};

TEST_F(TreatmentReplacementTest, OnlyLinesNotEndedBeforeTheNextLoadAreOffered)
{
    // Four lines around the next load on 16 March: one open, one that ended the day before, one
    // that ends on the day itself, and one of another medication. Only the first and third are
    // offered, so the end date counts as a day of treatment.
    const QDate next(2026, 3, 16);
    const int open = line(100001);
    line(100001, {{QStringLiteral("Fin"), QDate(2026, 3, 15)}});
    const int endsOnNext = line(100001, {{QStringLiteral("Fin"), next}});
    line(100002);
    const auto rows = LineasTratamientoActuales(*dm, ana, 100001, QStringLiteral("ENALAPRIL 20 MG"), next);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, open);
    // A line without an end gets the last day of 2500 for comparisons, while the date meant for
    // display stays null, so the screen does not show that far day.
    EXPECT_EQ(rows[0].fecfin, QDate(2500, 12, 31));
    EXPECT_TRUE(rows[0].fecfinver.isNull());
    EXPECT_EQ(rows[0].descMedi, QStringLiteral("ENALAPRIL 20 MG"));
    EXPECT_EQ(rows[1].id, endsOnNext);
    EXPECT_EQ(rows[1].fecfin, next);

    // Lines running on a date: started by it and not ended before it.
    EXPECT_EQ(LineasEnFecha(rows, QDate(2026, 3, 17)).size(), 1u);
    EXPECT_EQ(LineasEnFecha(rows, next).size(), 2u);
    EXPECT_TRUE(LineasEnFecha(rows, QDate(2025, 12, 31)).empty());
}

TEST_F(TreatmentReplacementTest, TheProposedStartFollowsThePillsHeld)
{
    struct Case {
        const char* what;
        QString dosis;
        double pills;
        QDate lineStart;
        bool withLoad;
        // The expected figures: the next load, the last day the pills reach, the day shown to the
        // user and the start proposed for the new medication.
        QDate next, covered, shown, proposed;
    };
    // The load below runs from yesterday to kToday + 5, so the first day not yet loaded is kToday
    // + 6.
    const QDate afterLoad = kToday.addDays(6); // the day after the load below ends
    // Three pills at one a day cover the day after the load and the two following, so the start
    // falls on the third day after it. With two pills a day, a single pill does not cover even the
    // first day: the pills reach the day before, the day shown is held at the next load and the
    // start is that same day. With neither load nor stock, start and covered day coincide.
    const Case cases[] = {
        {"no load, no stock: today, and the covered day itself", QStringLiteral("1-0-0-0:D:D:1"), 0,
         kToday.addDays(-30), false, kToday, kToday, kToday, kToday},
        {"no load, a later first line", QStringLiteral("1-0-0-0:D:D:1"), 0, kToday.addDays(20), false,
         kToday.addDays(20), kToday.addDays(20), kToday.addDays(20), kToday.addDays(20)},
        {"three pills last three days after the load", QStringLiteral("1-0-0-0:D:D:1"), 3, kToday.addDays(-30), true,
         afterLoad, afterLoad.addDays(2), afterLoad.addDays(2), afterLoad.addDays(3)},
        {"stock running out before the next load", QStringLiteral("1-1-0-0:D:D:1"), 1, kToday.addDays(-30), true,
         afterLoad, afterLoad.addDays(-1), afterLoad, afterLoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so the lines, stock and load of the previous one are
        // removed first; pills left behind would lengthen the period covered.
        for (const char* t : {"SPD", "Inventario", "Recarga"})
            runQuery(dm->mainDb(), QStringLiteral("DELETE FROM ") + QLatin1String(t));
        if (c.withLoad)
            addLoad(ana,
                    {{QStringLiteral("refRecarga"), 7},
                     {QStringLiteral("FechaInicio"), kToday.addDays(-1)},
                     {QStringLiteral("FechaFin"), kToday.addDays(5)}});
        // The dose goes into both columns, so the figures do not depend on which of them is read.
        line(100001,
             {{QStringLiteral("Inicio"), c.lineStart},
              {QStringLiteral("Dosis"), c.dosis},
              {QStringLiteral("DosisS1"), c.dosis}});
        // A case with 0 pills has no stock row at all, which is also how a medication never
        // dispensed looks.
        if (c.pills > 0)
            stockOf(100001, c.pills);
        const auto rows = LineasTratamientoActuales(*dm, ana, 100001, QString(), kToday);
        ASSERT_FALSE(rows.empty());
        const NewTreatmentFigures f = FigurasNuevoTratamiento(*dm, ana, rows, 0, kToday);
        EXPECT_EQ(f.nextLoad, c.next);
        EXPECT_EQ(f.pills, c.pills);
        EXPECT_EQ(f.coveredUntil, c.covered);
        // The covered day and the day shown differ only in the last case, where the pills run out
        // before the next load; there the user sees the load's day.
        EXPECT_EQ(f.shownUntil, c.shown);
        EXPECT_EQ(f.proposedStart, c.proposed);
    }
}

// The copy must be the same whatever happens to the old line; the three operations differ only in
// the old line's active flag and end date, which is why the table holds just those two.
TEST_F(TreatmentReplacementTest, ACopiedLineTakesThePosologyAndTheOldLineItsOperation)
{
    struct Case {
        const char* what;
        OldLineOperation op;
        int oldActive;
        QVariant oldEnd;
    };
    // The new line starts on 20 March, so closing the day before ends the old one on the 19th and
    // no day belongs to both.
    const QDate d(2026, 3, 20);
    const QDate end(2026, 12, 31);
    const Case cases[] = {
        {"deactivate", OldLineOperation::Deactivate, 0, end},
        {"close the day before", OldLineOperation::CloseDayBefore, 1, d.addDays(-1)},
        {"keep", OldLineOperation::Keep, 1, end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM SPD"));
        // Every column checked below gets a recognisable value, so a column that is not copied
        // shows as null and not as a default that happens to match.
        const int old = line(100001,
                             {{QStringLiteral("Fin"), end},
                              {QStringLiteral("DosisS2"), QStringLiteral("1-0-0-0:S:1:1000000")},
                              {QStringLiteral("DosisS4"), QStringLiteral("08:00;14:00;20:00;23:00")},
                              {QStringLiteral("DosisEtiqueta"), QStringLiteral("1 EN DESAYUNO")},
                              {QStringLiteral("Medico"), QStringLiteral("DRA. GIL")},
                              {QStringLiteral("Notas"), QStringLiteral("CON AGUA")},
                              {QStringLiteral("SPDP"), 1},
                              {QStringLiteral("Toma5"), 1},
                              {QStringLiteral("ICargaManual"), 1},
                              {QStringLiteral("Cantidad"), 28},
                              {QStringLiteral("Lote"), QStringLiteral("L1")}});
        const int copy = CopiarLineaTratamiento(*dm, old, ana, d, 100002, c.op);
        ASSERT_GT(copy, 0);
        const QVariantMap n = spd(copy);
        EXPECT_EQ(n.value(QStringLiteral("idMedicamento")).toInt(), 100002);
        EXPECT_EQ(dbToDate(n.value(QStringLiteral("Inicio"))), d);
        // The copy takes the old line's original end, also when the operation then closes the old
        // line on 19 March.
        EXPECT_EQ(dbToDate(n.value(QStringLiteral("Fin"))), end);
        EXPECT_EQ(n.value(QStringLiteral("IactTrat")).toInt(), 1);
        EXPECT_EQ(n.value(QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-0-0:D:D:1"));
        EXPECT_EQ(n.value(QStringLiteral("DosisS2")).toString(), QStringLiteral("1-0-0-0:S:1:1000000"));
        EXPECT_EQ(n.value(QStringLiteral("DosisS4")).toString(), QStringLiteral("08:00;14:00;20:00;23:00"));
        EXPECT_EQ(n.value(QStringLiteral("DosisEtiqueta")).toString(), QStringLiteral("1 EN DESAYUNO"));
        EXPECT_EQ(n.value(QStringLiteral("Medico")).toString(), QStringLiteral("DRA. GIL"));
        EXPECT_EQ(n.value(QStringLiteral("Notas")).toString(), QStringLiteral("CON AGUA"));
        EXPECT_EQ(n.value(QStringLiteral("SPDP")).toInt(), 1);
        EXPECT_EQ(n.value(QStringLiteral("Toma5")).toInt(), 1);
        // Not copied: the stock summary and the manual load.
        EXPECT_TRUE(n.value(QStringLiteral("Cantidad")).isNull());
        EXPECT_TRUE(n.value(QStringLiteral("Lote")).isNull());
        EXPECT_TRUE(n.value(QStringLiteral("ICargaManual")).isNull());

        const QVariantMap o = spd(old);
        // Deactivating clears the active flag and leaves the end date; closing does the reverse,
        // so a closed line remains active until its last day.
        EXPECT_EQ(o.value(QStringLiteral("IactTrat")).toInt(), c.oldActive);
        EXPECT_EQ(dbToDate(o.value(QStringLiteral("Fin"))), c.oldEnd.toDate());
        EXPECT_EQ(o.value(QStringLiteral("idMedicamento")).toInt(), 100001);
    }
    // An old line that does not exist gives -1 and not an exception, so callers have to test the
    // result before using it as an id.
    EXPECT_EQ(CopiarLineaTratamiento(*dm, 99999, ana, d, 100002, OldLineOperation::Keep), -1);
}

TEST_F(TreatmentReplacementTest, AnInactiveLineOfTheNewMedicationIsReusedWhenAsked)
{
    const int old = line(100001);
    // The inactive line has a dose and a start of its own, which makes it visible that reuse
    // overwrites them with those of the old line.
    const int inactive = line(100002,
                              {{QStringLiteral("IactTrat"), 0},
                               {QStringLiteral("Dosis"), QStringLiteral("0-0-1-0:D:D:1")},
                               {QStringLiteral("Inicio"), QDate(2025, 1, 1)}});
    line(100002); // active: never offered for reuse
    EXPECT_EQ(LineaInactivaMedicamento(*dm, ana, 100002), inactive);
    const int before = count(QStringLiteral("SPD"));
    const int written = CopiarLineaTratamiento(*dm, old, ana, QDate(2026, 4, 1), 100002, OldLineOperation::Deactivate,
                                               inactive);
    // Reuse returns the id passed in and adds no row, so the treatment keeps a single line for
    // that medication instead of a second one beside the inactive one.
    EXPECT_EQ(written, inactive);
    EXPECT_EQ(count(QStringLiteral("SPD")), before);
    const QVariantMap r = spd(inactive);
    EXPECT_EQ(r.value(QStringLiteral("IactTrat")).toInt(), 1);
    EXPECT_EQ(r.value(QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-0-0:D:D:1"));
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("Inicio"))), QDate(2026, 4, 1));
    // Once taken up again the line is no longer offered; 0 means that there is none.
    EXPECT_EQ(LineaInactivaMedicamento(*dm, ana, 100002), 0);
}

// The inactive line was offered for reuse, and while the question was
// open another workstation took it up again with a dose of its own: that
// treatment stays as it was written, and the copy becomes a new line.
TEST_F(TreatmentReplacementTest, ALineTakenUpElsewhereAfterTheQuestionIsNotOverwritten)
{
    const int old = line(100001);
    const int inactive = line(100002, {{QStringLiteral("IactTrat"), 0}, {QStringLiteral("Inicio"), QDate(2025, 1, 1)}});
    ASSERT_EQ(LineaInactivaMedicamento(*dm, ana, 100002), inactive);
    {
        OtherWorkstation otro;
        // Both dose columns are changed, as a real edit would do, so the line is a complete
        // treatment with an evening dose that differs from the one about to be copied.
        otro.exec(QStringLiteral(
                      "UPDATE SPD SET IactTrat = 1, Dosis = '0-0-2-0:D:D:1', DosisS1 = '0-0-2-0:D:D:1' WHERE id = :i"),
                  {{QStringLiteral("i"), inactive}});
    }
    const int before = count(QStringLiteral("SPD"));
    // The id of the inactive line is still passed, as the screen would do with the answer it got
    // earlier. The copy must look at the active flag again when it writes and fall back to
    // inserting a new line.
    const int written = CopiarLineaTratamiento(*dm, old, ana, QDate(2026, 4, 1), 100002, OldLineOperation::Deactivate,
                                               inactive);
    EXPECT_GT(written, 0);
    EXPECT_NE(written, inactive);
    EXPECT_EQ(count(QStringLiteral("SPD")), before + 1);
    const QVariantMap kept = spd(inactive);
    EXPECT_EQ(kept.value(QStringLiteral("IactTrat")).toInt(), 1);
    EXPECT_EQ(kept.value(QStringLiteral("Dosis")).toString(), QStringLiteral("0-0-2-0:D:D:1"));
    // The start is checked as well as the dose: a partial overwrite of the line taken up elsewhere
    // would be as wrong as a full one.
    EXPECT_EQ(dbToDate(kept.value(QStringLiteral("Inicio"))), QDate(2025, 1, 1));
    const QVariantMap copy = spd(written);
    EXPECT_EQ(copy.value(QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-0-0:D:D:1"));
    EXPECT_EQ(dbToDate(copy.value(QStringLiteral("Inicio"))), QDate(2026, 4, 1));
    // Falling back to a new line does not cancel the operation on the old one, which is still
    // deactivated.
    EXPECT_EQ(spd(old).value(QStringLiteral("IactTrat")).toInt(), 0);
}

// The patient pseudonymised at another workstation while the replacement
// is asked for: no copy is written and the old line stays as it was.
TEST_F(TreatmentReplacementTest, NoCopyForAPatientPseudonymisedElsewhereMeanwhile)
{
    const int old = line(100001);
    OtherWorkstation otro;
    int written = 0;
    {
        // The change is made as the next transaction on this connection begins, when
        // CopiarLineaTratamiento has already been called. A check of the patient done before that
        // transaction would still see the old state, so the check has to be made inside it.
        AtNextBegin meanwhile(dm->mainDb(), [&] {
            otro.exec(QStringLiteral("UPDATE Paciente SET Iactivo = 2 WHERE idPaciente = :p"),
                      {{QStringLiteral("p"), ana}});
        });
        written = CopiarLineaTratamiento(*dm, old, ana, QDate(2026, 4, 1), 100002, OldLineOperation::Deactivate);
        // Confirms that the change really happened during the call; without it the test would not
        // be exercising the overlap.
        EXPECT_TRUE(meanwhile.fired());
    }
    // The refusal gives the same -1 as a missing line, and the old line must not be deactivated,
    // or the patient would be left without either treatment.
    EXPECT_EQ(written, -1);
    EXPECT_EQ(count(QStringLiteral("SPD")), 1);
    EXPECT_EQ(spd(old).value(QStringLiteral("IactTrat")).toInt(), 1);
}

TEST_F(TreatmentReplacementTest, AFailureOnTheOldLineLeavesBothLinesAsTheyWere)
{
    // The trigger fires only for updates that set Fin, so it lets the insert of the copy through
    // and stops the closing of the old line. CloseDayBefore is used because it is the operation
    // that writes that column.
    const int old = line(100001);
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER injected BEFORE UPDATE OF Fin ON SPD BEGIN SELECT RAISE(ABORT, 'x'); END"));
    EXPECT_THROW(CopiarLineaTratamiento(*dm, old, ana, QDate(2026, 4, 1), 100002, OldLineOperation::CloseDayBefore),
                 DatabaseError);
    // A single line means that the copy was rolled back with the failed update; otherwise both
    // medications would be active at once.
    EXPECT_EQ(count(QStringLiteral("SPD")), 1);
    EXPECT_TRUE(spd(old).value(QStringLiteral("Fin")).isNull());
}

} // namespace
} // namespace qorv::test

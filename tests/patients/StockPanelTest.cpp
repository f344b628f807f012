// The treatment screen's stock panel on the real schema: related patients'
// stock, the names shown, the not-to-blister mark with its cache and its
// warning, the summary written onto the line, and the row actions with
// their access-log rows, each one write that a failure leaves undone.
#include "base/db/Database.h"
#include "patients/StockPanel.h"
#include "rules/RulesLookups.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The drug-information service: medications listed as not blisterable.
class FakeDrugInfo : public DrugInfoService {
public:
    // Reports the service as available, so that the blister check can be exercised without any
    // real connection.
    bool habilitado() const override { return true; }
    QList<Message> mensajes(const QString& codigo) override
    {
        // The count lets a test tell a verdict taken from the panel's cache from one that was
        // asked for again.
        ++calls;
        // Both answers carry the same group and name and differ in the value code and its text, so
        // the panel has to read the value; the mere presence of a message says nothing.
        if (notBlisterable.contains(codigo))
            return {
                {QStringLiteral("143"), QStringLiteral("EMBLISTADO"), QStringLiteral("2355"), QStringLiteral("NO")}};
        return {{QStringLiteral("143"), QStringLiteral("EMBLISTADO"), QStringLiteral("2354"), QStringLiteral("SI")}};
    }
    QStringList notBlisterable;
    int calls = 0;
};

class StockPanelTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the module and the helpers that insert medications,
        // users and patients are used right after it.
        DataModuleTest::SetUp();
        addMedication(100001, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), 1}});
        addMedication(100002, QStringLiteral("ENALAPRIL"), QStringLiteral("GENERICO 20 MG"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(
            200001, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"),
            {{QStringLiteral("SPD"), 0}, {QStringLiteral("DescUsuario"), QStringLiteral("OMEPRAZOL (ESTOMAGO)")}});
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        // The row actions write access-log rows, so the tests run under a logged-in user, as the
        // screen does.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        // Ana and Juan share the relation code REL1 and their stock is seen together; the third
        // patient has REL2 and serves to show that unrelated stock stays out.
        ana = addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("CodRelPaci"), QStringLiteral("REL1")}});
        juan = addPatient(QStringLiteral("JUAN LOPEZ"), {{QStringLiteral("CodRelPaci"), QStringLiteral("REL1")}});
        other = addPatient(QStringLiteral("OTRO"), {{QStringLiteral("CodRelPaci"), QStringLiteral("REL2")}});
        today = QDate::currentDate();
    }
    // Inserts a treatment line that is active, began thirty days ago, has no end and holds a count
    // of 0. Entries in more replace the defaults with the same key, because QVariantMap::insert
    // overwrites.
    int line(int patient, int med, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("idPaciente"), patient},
                      {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("Inicio"), today.addDays(-30)},
                      {QStringLiteral("IactTrat"), 1},
                      {QStringLiteral("Cantidad"), 0}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("SPD"), v));
    }
    // Two medications are stored for a stock row: med is the one of the treatment, real the one
    // actually dispensed. Totals go by the first and the displayed code and name by the second.
    // The serial number is derived from the lot, so lot "L1" has serial "S-L1".
    int stock(int patient, int med, int real, double qty, const QString& lote, const QDate& cad)
    {
        return int(insert(QStringLiteral("Inventario"),
                          {{QStringLiteral("idPaciente"), patient},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("IdMedicamentoReal"), real},
                           {QStringLiteral("Lote"), lote},
                           {QStringLiteral("NSerie"), QStringLiteral("S-") + lote},
                           {QStringLiteral("Caducidad"), cad},
                           {QStringLiteral("CantidadRestante"), qty},
                           {QStringLiteral("FechaAsignacion"), QDateTime(today, QTime(9, 30))}}));
    }
    QVariantMap spd(int id)
    {
        // Takes the first row without checking, so the id must be that of an existing line.
        return dm->rows(QStringLiteral("SELECT * FROM SPD WHERE id = :i"), {{QStringLiteral("i"), id}}).front();
    }
    std::vector<QVariantMap> audit()
    {
        // Ordered by the log's own id, so index 0 is the oldest entry.
        return dm->rows(QStringLiteral("SELECT Accion, Operacion, refPaciente FROM LOPD_Auditoria ORDER BY IdAudit"));
    }
    // Flattens the three tables a row action writes to into one string, so that comparing two
    // dumps shows a change in any column, including ones the test does not name.
    QString dump()
    {
        QString out;
        for (const char* t : {"Inventario", "SPD", "LOPD_Auditoria"})
            for (const QVariantMap& r : dm->rows(QStringLiteral("SELECT * FROM ") + QLatin1String(t)))
                for (auto it = r.cbegin(); it != r.cend(); ++it)
                    out += it.key() + u'=' + it.value().toString() + u';';
        return out;
    }

    int ana = 0, juan = 0, other = 0;
    QDate today;
};

TEST_F(StockPanelTest, RelatedPatientsStockIsListedShownByWhatWasDispensedAndCounted)
{
    // Five stock rows follow, four of them belonging to the related pair. The unrelated one has
    // the largest count and the nearest future expiry, so including it by mistake would alter both
    // the sum and the chosen lot.
    const int l = line(ana, 100001);
    stock(ana, 100001, 100001, 10, QStringLiteral("LA"), today.addDays(200));
    stock(juan, 100001, 100002, 5.5, QStringLiteral("LJ"), today.addDays(100));
    stock(juan, 100001, 100001, 2, QStringLiteral("LK"),
          today.addDays(100)); // the same expiry: the first row's lot wins
    stock(other, 100001, 100001, 99, QStringLiteral("LO"), today.addDays(10));
    stock(ana, 100002, 200001, 14, QStringLiteral("LD"), today.addDays(-1));

    StockPanel p(*dm, ana);
    p.CargarInventario(true, true);
    ASSERT_EQ(p.rows().size(), 4u);
    // Ana's own rows come before Juan's: indexes 0 and 1 are hers, 2 and 3 are his, which is what
    // the indexes below rely on.
    EXPECT_EQ(p.rows()[0].idPaciente, ana);
    // A dispensed medication other than the treatment's shows its own code
    // and name; one with a user description shows that.
    EXPECT_EQ(p.cellText(2, 0), QStringLiteral("100002"));
    EXPECT_EQ(p.cellText(2, 1), QStringLiteral("ENALAPRIL GENERICO 20 MG"));
    // The combined text joins the treatment's medication and the dispensed one, with the dispensed
    // code between them.
    EXPECT_EQ(p.rows()[2].medicamento, QStringLiteral("ENALAPRIL 20 MG-100002 ENALAPRIL "));
    EXPECT_EQ(p.cellText(1, 0), QStringLiteral("200001"));
    EXPECT_EQ(p.cellText(1, 1), QStringLiteral("OMEPRAZOL (ESTOMAGO)"));
    EXPECT_EQ(p.cellText(0, 4), QStringLiteral("10,00"));
    // An expired row is red.
    EXPECT_EQ(p.rowForeground(1), 0xFF0000u);
    // A background of -1 means none is set: an expired row has red text only, unlike a row not to
    // be blistered, which gets white text on red.
    EXPECT_EQ(p.rowBackground(1), -1);

    p.ActualizarStockTratamiento(100001);
    const QVariantMap r = spd(l);
    // 10 + 5.5 + 2 = 17.5. The 99 of the unrelated patient is left out, and so are the 14 recorded
    // under medication 100002. The lot and expiry written are those of the nearest expiry among
    // the rows that count, in 100 days.
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("Cantidad")).toDouble(), 17.5);
    EXPECT_EQ(r.value(QStringLiteral("Lote")).toString(), QStringLiteral("LJ"));
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("Caducidad"))), today.addDays(100));

    // A medication without stock: nothing, no lot, no expiry.
    const int l2 = line(ana, 200001,
                        {{QStringLiteral("Lote"), QStringLiteral("OLD")}, {QStringLiteral("Cantidad"), 4}});
    // Lot LD was dispensed as 200001 but recorded under treatment 100002, so it does not count for
    // this line, and the old lot and count have to be cleared.
    p.ActualizarStockTratamiento(200001);
    EXPECT_EQ(spd(l2).value(QStringLiteral("Cantidad")).toDouble(), 0);
    EXPECT_EQ(spd(l2).value(QStringLiteral("Lote")).toString(), QString());
    // No expiry is stored as the last day of 2500, not as an empty date, so code reading the line
    // must treat that day as none.
    EXPECT_EQ(dbToDate(spd(l2).value(QStringLiteral("Caducidad"))), QDate(2500, 12, 31));
}

// The return value of CargarInventario tells the screen whether to warn. The panel remembers the
// number of unsuitable rows already warned about, and the test walks through the loads that should
// and should not warn again.
TEST_F(StockPanelTest, StockNotToBeBlisteredIsMarkedCachedAndWarnedOncePerCount)
{
    line(ana, 100001); // blistered, active
    line(juan, 100001, {{QStringLiteral("SPDP"), 0}}); // not blistered
    stock(ana, 100001, 100002, 28, QStringLiteral("A"), today.addDays(100));
    stock(juan, 100001, 100002, 28, QStringLiteral("J"), today.addDays(100));
    FakeDrugInfo service;
    service.notBlisterable << QStringLiteral("100002");

    StockPanel p(*dm, ana);
    p.service = &service;
    // Without the check nothing is asked or cached: every pair is suitable.
    EXPECT_FALSE(p.CargarInventario(true, false));
    EXPECT_TRUE(p.rows()[0].spdCorrect);
    EXPECT_EQ(service.calls, 0);

    EXPECT_TRUE(p.CargarInventario(true, true));
    EXPECT_FALSE(p.rows()[0].spdCorrect);
    // White text on a red background marks the row that must not be blistered.
    EXPECT_EQ(p.rowForeground(0), 0xFFFFFFu);
    EXPECT_EQ(p.rowBackground(0), 0xFF0000);
    // The pair is cached for the screen's life: Juan's row, of the same
    // pair, takes the verdict of Ana's line.
    const int asked = service.calls;
    EXPECT_FALSE(p.rows()[1].spdCorrect);
    EXPECT_EQ(p.dialogInput(0).showNoBlisterWarning, true);
    // The same count is not warned about again until the screen shows again.
    EXPECT_FALSE(p.CargarInventario(true, true));
    // The reload found its verdict in the cache: the call count has not moved since the first
    // checked load.
    EXPECT_EQ(service.calls, asked);
    EXPECT_FALSE(p.CargarInventario(false, true));
    // Showing the screen forgets the count already warned about but keeps the rows' verdicts, so
    // the same two rows are warned about once more.
    p.shown();
    EXPECT_TRUE(p.CargarInventario(true, true));
    EXPECT_EQ(p.NumIncorrectShow, 2);
    // Switched off in the preferences: no warning.
    p.ishowBorplusSPD = false;
    p.shown();
    EXPECT_FALSE(p.CargarInventario(true, true));
}

TEST_F(StockPanelTest, EditingARowWritesItsLogRowAndTheLineSummaryTogether)
{
    const int l = line(ana, 100001);
    const int row = stock(ana, 100001, 100001, 28, QStringLiteral("L1"), today.addDays(100));
    StockPanel p(*dm, ana);
    p.CargarInventario(false, false);
    const StockRowInput in = p.dialogInput(0);
    EXPECT_EQ(in.idMedicamento, QStringLiteral("100001"));
    // The dialog shows the expiry as month and year, which loses the day; the full stored date
    // travels beside it, so an expiry left untouched can be saved without changing the day.
    EXPECT_EQ(in.caducidad, today.addDays(100).toString(QStringLiteral("MM/yyyy")));
    EXPECT_EQ(in.caducidadGuardada, today.addDays(100));
    EXPECT_EQ(in.serie, QStringLiteral("S-L1"));
    EXPECT_EQ(in.cantidad, 28);
    EXPECT_FALSE(in.infoText.isEmpty());

    // The new values are given in the order count, lot, serial number, expiry. One call updates
    // the stock row, adds the log row and rewrites the summary on the treatment line, as the
    // checks below follow in turn.
    ASSERT_EQ(p.modificar(0, {20.5, QStringLiteral("L2"), QStringLiteral("S2"), today.addDays(50)}),
              StockEditOutcome::Saved);
    const QVariantMap inv = dm->rows(QStringLiteral("SELECT * FROM Inventario WHERE idInventario = :i"),
                                     {{QStringLiteral("i"), row}})
                                .front();
    EXPECT_EQ(inv.value(QStringLiteral("CantidadRestante")).toDouble(), 20.5);
    EXPECT_EQ(inv.value(QStringLiteral("Lote")).toString(), QStringLiteral("L2"));
    EXPECT_EQ(spd(l).value(QStringLiteral("Cantidad")).toDouble(), 20.5);
    EXPECT_EQ(spd(l).value(QStringLiteral("Lote")).toString(), QStringLiteral("L2"));
    const auto log = audit();
    ASSERT_EQ(log.size(), 1u);
    // The leading space belongs to the stored action text, so searches on the log have to include
    // it.
    EXPECT_EQ(log[0].value(QStringLiteral("Accion")).toString(), QStringLiteral(" MOD. INVENTARIO"));
    EXPECT_EQ(log[0].value(QStringLiteral("Operacion")).toString(), QStringLiteral("MODIFICACION"));
    EXPECT_EQ(log[0].value(QStringLiteral("refPaciente")).toString(), QString::number(ana));
    // The panel has reloaded after saving; the next edit is compared with these fresh values.
    EXPECT_EQ(p.rows()[0].lote, QStringLiteral("L2"));

    // A load takes pills at another workstation meanwhile: a change of the
    // lot keeps the count it left; a count changed at both is refused.
    const auto otherSets = [&](double left) {
        // Writes through a separate connection, so the panel still holds the count it loaded last.
        OtherWorkstation().exec(QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :i"),
                                {{QStringLiteral("c"), left}, {QStringLiteral("i"), row}});
    };
    const auto stored = [&](const char* column) {
        return dm->fgleerdato(
            QStringLiteral("SELECT %1 FROM Inventario WHERE idInventario = :i").arg(QLatin1String(column)),
            {{QStringLiteral("i"), row}});
    };
    otherSets(10);
    // The panel loaded 20.5 and 20.5 is sent back, so the user did not touch the count. The lot is
    // saved as L3 and the 10 stored meanwhile is kept; writing 20.5 would bring back pills already
    // taken.
    EXPECT_EQ(p.modificar(0, {20.5, QStringLiteral("L3"), QStringLiteral("S2"), today.addDays(50)}),
              StockEditOutcome::Saved);
    EXPECT_EQ(stored("CantidadRestante").toDouble(), 10);
    EXPECT_EQ(stored("Lote").toString(), QStringLiteral("L3"));
    otherSets(8);
    // Now the count differs on both sides: 12 was entered while the stored value went from 10 to
    // 8. Neither can be chosen without losing the other, so nothing is written and the caller is
    // told.
    EXPECT_EQ(p.modificar(0, {12, QStringLiteral("L3"), QStringLiteral("S2"), today.addDays(50)}),
              StockEditOutcome::ChangedElsewhere);
    EXPECT_EQ(stored("CantidadRestante").toDouble(), 8);
    // Two entries for the two saved edits; the refused one leaves no trace in the log.
    EXPECT_EQ(audit().size(), 2u);

    // Removed meanwhile by someone else: nothing is written.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Inventario"));
    EXPECT_EQ(p.modificar(0, {1, QStringLiteral("X"), QString(), today.addDays(10)}), StockEditOutcome::Deleted);
    EXPECT_EQ(audit().size(), 2u);
}

TEST_F(StockPanelTest, DeletingARowLowersTheLineAndWritesItsLogRow)
{
    // The line starts at 10 while the stock adds up to 15, so the figure after the deletion shows
    // where it comes from: subtracting 12 from 10 would go below zero, and the remaining row gives
    // 3.
    const int l = line(ana, 100001, {{QStringLiteral("Cantidad"), 10}});
    stock(ana, 100001, 100001, 12, QStringLiteral("L1"), today.addDays(100));
    stock(ana, 100001, 100001, 3, QStringLiteral("L0"), today.addDays(200));
    StockPanel p(*dm, ana);
    p.CargarInventario(false, false);
    ASSERT_TRUE(p.borrar(0));
    EXPECT_EQ(count(QStringLiteral("Inventario")), 1);
    EXPECT_EQ(spd(l).value(QStringLiteral("Cantidad")).toDouble(), 3);
    EXPECT_EQ(spd(l).value(QStringLiteral("Lote")).toString(), QStringLiteral("L0"));
    const auto log = audit();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value(QStringLiteral("Accion")).toString(), QStringLiteral(" BORR. INVENTARIO"));
    EXPECT_EQ(log[0].value(QStringLiteral("Operacion")).toString(), QStringLiteral("BAJA"));
    // Gone already: nothing more.
    EXPECT_FALSE(p.borrar(0));
    EXPECT_EQ(audit().size(), 1u);
}

// Each case makes one write of the action fail through a trigger. RAISE(ABORT) in SQLite undoes
// just the failing statement and leaves the transaction open, so what was written before it
// disappears only if the action rolls back.
TEST_F(StockPanelTest, AFailureInARowActionLeavesTheDatabaseAsItWas)
{
    line(ana, 100001, {{QStringLiteral("Cantidad"), 28}, {QStringLiteral("Lote"), QStringLiteral("L1")}});
    stock(ana, 100001, 100001, 28, QStringLiteral("L1"), today.addDays(100));
    StockPanel p(*dm, ana);
    p.CargarInventario(false, false);
    struct Case {
        const char* what;
        const char* trigger;
        // The action is stored and not run while the table is built, because the trigger has to
        // exist before it starts.
        std::function<void()> action;
    };
    const Case cases[] = {
        {"edit: the log row fails", "BEFORE INSERT ON LOPD_Auditoria",
         [&] {
             p.modificar(0, {5, QStringLiteral("L9"), QString(), today.addDays(20)});
         }},
        {"edit: the line summary fails", "BEFORE UPDATE ON SPD",
         [&] {
             p.modificar(0, {5, QStringLiteral("L9"), QString(), today.addDays(20)});
         }},
        {"delete: the log row fails", "BEFORE INSERT ON LOPD_Auditoria", [&] { p.borrar(0); }},
        {"delete: the line fails", "BEFORE UPDATE ON SPD", [&] { p.borrar(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the trigger is created and compared after it is dropped, so the two dumps
        // differ only by what the action left behind.
        const QString before = dump();
        runQuery(dm->mainDb(),
                 QStringLiteral("CREATE TRIGGER injected ") + QLatin1String(c.trigger)
                     + QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'x'); END"));
        // The error has to reach the caller; a panel that swallowed it would let the screen go on
        // as if the row had been saved.
        EXPECT_THROW(c.action(), DatabaseError);
        // The cases share one trigger name, so it has to be dropped before the next case creates
        // its own.
        runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER injected"));
        EXPECT_EQ(dump(), before);
        // Reloads the rows so that the next case starts from what the database holds and not from
        // values the failed action may have left in the panel.
        p.CargarInventario(false, false);
    }
}

} // namespace
} // namespace qorv::test

// A seeded monkey on the patient load controller and the simulated
// dispenser: for several patients in a row, random commands among those the
// run allows now (clicks and double clicks on the lists, planning again,
// INICIO, Cancelar, Generar Eiquetas, ETIQUETAS, leaving, each question
// answered yes or no at random) mixed with the machine's own cancels,
// dropped connections and close reports for a blister it was told to
// cancel (it had filled it), while the machine fills. After each patient:
// - every blister the machine was told to close is saved exactly once, in
//   order, under its own patient, with lines among the medicines charged;
// - a blister cancelled or dropped wrote nothing (the counts match);
// - a medicine is saved at most once in a period;
// - the stock each lot gave is exactly what the saved lines hold.
// The same monkey drives the category load over a few residents (its
// cancel at any state, title sorts, double clicks included), with the same
// checks for each of them, and no blister sent once a cancel was taken.
// Before every step of either, the blister's own record of its life says
// what the run says of it.
// A seed that ever fails stays in the list below.
#include "data/LoadSaveTestSupport.h"

#include "loading/category/CategoryLoad.h"
#include "loading/patient/PatientLoad.h"
#include "machine/DispenserOrders.h"
#include "machine/DispenserTcp.h"
#include "support/TestDates.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <initializer_list>
#include <map>

namespace qorv::test {
namespace {

// What the machine was asked to do, run by run: each START opens a run, its
// CHARGE orders list the medicines, and a CLOSE before the next START
// closes it.
struct MachineRun {
    QString patient;
    QStringList medicines;
    bool closed = false;
};

std::vector<MachineRun> machineRuns(const QStringList& received)
{
    std::vector<MachineRun> runs;
    for (const QString& m : received) {
        const QString name = m.section(u';', 0, 0).section(u'|', 0, 0).toUpper();
        const QStringList f = m.chopped(1).split(u';');
        if (name == QLatin1String("STARTU") || name == QLatin1String("START")) {
            runs.push_back({name == QLatin1String("STARTU") ? dispenserFromBase64(f.value(1)) : f.value(1), {}, false});
        } else if (!runs.empty() && !runs.back().closed && name == QLatin1String("CHARGEU")) {
            runs.back().medicines << dispenserFromBase64(f.value(4));
        } else if (!runs.empty() && name == QLatin1String("CLOSE")) {
            runs.back().closed = true;
        }
    }
    return runs;
}

class PatientLoadMonkeyTest : public LoadSaveTest, public ::testing::WithParamInterface<quint32> {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        sim.reportEachPill = true;
        sim.reportChargedEach = true;
        sim.statusAfterClose = true;
        sim.zeroAfterCancel = true;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        ASSERT_TRUE(tcp->isListening());
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected && sim.isConnected(); }));
        ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
        // The machine's own close reports, by the run they close (our CLOSE
        // order may be lost when the connection drops right after it).
        QObject::connect(tcp.get(), &TDispenser::loadClosed, [this](int) {
            machineClosed.push_back(int(sim.receivedNamed(QStringLiteral("STARTU")).size()) - 1);
        });
    }

    void TearDown() override
    {
        c.reset();
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    // A patient with three machine medicines, one blister each, and an
    // inhaler outside the blister.
    int newPatient(int n)
    {
        const int pac = paciente({{QStringLiteral("refPaciente"), QStringLiteral("%1").arg(7100 + n)},
                                  {QStringLiteral("IConInven"), 1},
                                  {QStringLiteral("NumMediporBlister"), 1}});
        for (int med : {100, 200, 400}) {
            lineaSpd(pac, med, 60,
                     {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
            stock(pac, med, 100, QStringLiteral("L%1-%2").arg(n).arg(med), expiryInYears(),
                  {{QStringLiteral("IdMedicamentoReal"), med}});
        }
        lineaSpd(pac, 300, 60,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
        return pac;
    }

    PatientLoadController& open(int pac)
    {
        c.reset();
        dm->setIdPacienteActivo(pac);
        c = std::make_unique<PatientLoadController>(dm.get(), tcp.get());
        c->timing.chargeGapMs = 2;
        c->timing.climateRetryMs = 2;
        c->timing.betweenBlistersMs = 30;
        c->timing.machineWaitMs = 2000;
        c->timing.safetyMs = 300;
        c->prefs.iCheckTH = 0;
        c->setIdPaciCode(QString::number(pac));
        c->hooks.error = [this](const QString& t) { log << QStringLiteral("error: ") + t; };
        c->hooks.warning = [this](const QString& t) { log << QStringLiteral("warning: ") + t; };
        c->hooks.confirm = [this](const QString&) { return rng.bounded(2) == 0; };
        c->hooks.editStock = [](int, int) {};
        c->FormShow();
        return *c;
    }

    QVariantMap stockOf(int pac)
    {
        QVariantMap out;
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT Lote, CantidadRestante FROM Inventario WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), pac}});
        while (q.next())
            out[q.value(0).toString()] = q.value(1).toDouble();
        return out;
    }

    // The machine drops the connection and comes back idle.
    void drop()
    {
        sim.disconnectFromProgram();
        flushEvents();
        sim.statusCode = QStringLiteral("0");
        // Back once the program has set up the new link, which replaces
        // the dropped one whether its end was seen first or not.
        ASSERT_TRUE(linkUp(sim, *tcp));
        ASSERT_NO_FATAL_FAILURE(machineBackToWaiting(sim, *tcp));
    }

    // The blister's life (MachineBlister.h) and the run never part: each
    // run state holds a blister in the life's states that mean it, one kept
    // from a cancel waits for its close or the next START, and none in the
    // run has ended.
    static void checkLifeAgrees(const PatientLoadRun& run)
    {
        using BS = BlisterState;
        if (const CapturedPatientBlister* k = run.cancelledOnMachine()) {
            EXPECT_TRUE(k->life.state() == BS::Cancelled || k->life.state() == BS::Cancelling)
                << k->life.describe().toStdString();
            EXPECT_FALSE(k->life.ended()) << k->life.describe().toStdString();
        }
        const CapturedPatientBlister* b = run.blister();
        const std::string both = runStateName(run.state()).toStdString() + " / "
            + (b ? b->life.describe().toStdString() : std::string("no blister"));
        const auto in = [b](std::initializer_list<BS> states) {
            return b && std::find(states.begin(), states.end(), b->life.state()) != states.end();
        };
        switch (run.state()) {
        case RunState::Idle:
        case RunState::Preparing:
        case RunState::Between:
            EXPECT_EQ(b, nullptr) << both;
            break;
        case RunState::Sending:
            EXPECT_TRUE(in({BS::Sent})) << both;
            break;
        case RunState::Filling:
            // LinkLost: the link dropped while it filled; it waits for the
            // machine's close or the pharmacist's word.
            EXPECT_TRUE(in({BS::Filling, BS::Cancelling, BS::LinkLost})) << both;
            break;
        case RunState::HandFilling:
            EXPECT_TRUE(in({BS::Captured, BS::Closed, BS::ClosedAfterCancel})) << both;
            break;
        case RunState::Saving:
        case RunState::SaveFailed:
            EXPECT_TRUE(in({BS::Closed, BS::ClosedAfterCancel})) << both;
            break;
        }
        if (b) {
            EXPECT_FALSE(b->life.ended()) << both;
        }
    }

    // One random command the run allows now, or a machine event.
    void step()
    {
        checkLifeAgrees(c->run());
        PatientLoadController& p = *c;
        const int rows = p.CDSRecarga().rowCount();
        switch (rng.bounded(13)) {
        case 0:
            p.DBGrid2CellClick(int(rng.bounded(std::max(1, p.CDSOtros().rowCount()))));
            break;
        case 1:
            if (p.allows(RunCommand::ListDoubleClick) && rows > 0)
                p.DBGrid1DblClick(int(rng.bounded(rows)));
            break;
        case 2:
            if (p.allows(RunCommand::ChangePeriod))
                p.EnterKey();
            break;
        case 3:
        case 4:
            if (p.allows(RunCommand::Start) && p.inicioShown())
                p.InicioClick();
            break;
        case 5:
            if (p.allows(RunCommand::Stop))
                p.Cancelar1Click();
            break;
        case 6:
            if (p.allows(RunCommand::FinishNow))
                p.GenerarEiquetas1Click();
            break;
        case 7:
            if (p.allows(RunCommand::Print))
                p.ImprimirClick();
            break;
        case 8: {
            const bool inFlight = p.run().inFlight();
            if (p.allows(RunCommand::Leave) && p.Salir()) {
                if (inFlight)
                    leftRuns.push_back(int(sim.receivedNamed(QStringLiteral("STARTU")).size()) - 1);
                open(p.idPaciente()); // the screen opened again
                reopenedAt = int(sim.receivedNamed(QStringLiteral("STARTU")).size()) - 1;
            }
            break;
        }
        case 9:
            if (rng.bounded(3) == 0)
                sim.cancelFilling();
            break;
        case 10:
            if (rng.bounded(4) == 0)
                drop();
            break;
        case 11:
            // The machine had closed the blister it was told to cancel
            // after its INIT, and says so now.
            if (rng.bounded(3) == 0 && cancelledAfterInit())
                sim.sendMessage(QStringLiteral("close;%1;|").arg(sim.closedPatientField()));
            break;
        default:
            break; // the machine works on
        }
        // The pharmacist's pace: the machine works meanwhile, so that the
        // commands meet every moment of a run.
        waitUntil([] { return false; }, int(rng.bounded(60)));
    }

    // The machine's last blister had its INIT and then a CANCEL, and no
    // close report came for it yet.
    bool cancelledAfterInit() const
    {
        bool init = false, cancel = false;
        for (const QString& m : sim.received()) {
            const QString name = m.section(u';', 0, 0).section(u'|', 0, 0).toUpper();
            if (name == QLatin1String("STARTU") || name == QLatin1String("START"))
                init = cancel = false;
            else if (name == QLatin1String("INIT"))
                init = true;
            else if (name == QLatin1String("CANCEL") && init)
                cancel = true;
            else if (name == QLatin1String("CLOSE"))
                init = cancel = false;
        }
        // A screen opened again knows nothing of the blister the one before
        // it cancelled.
        const int last = int(sim.receivedNamed(QStringLiteral("STARTU")).size()) - 1;
        return cancel && !sim.filling() && last > reopenedAt;
    }

    // Lets a run that is still on finish by itself.
    void settle()
    {
        c->hooks.confirm = [](const QString&) { return true; };
        waitUntil([&] { return !c->run().active() || c->run().endUnknown(); });
        // Its link lost, a blister waits for the pharmacist: the machine came
        // back idle, so it did not fill it.
        if (c->run().endUnknown())
            c->Cancelar1Click();
        waitUntil([&] { return !c->run().active(); });
        if (c->savePending())
            c->ReintentarGuardado();
        waitUntil([&] { return !c->run().active(); });
        ASSERT_FALSE(c->run().active()) << runStateName(c->run().state()).toStdString();
        c.reset();
    }

    void checkInvariants(int pac, const QVariantMap& stockBefore)
    {
        const QString ref = dm->fgleerdato(QStringLiteral("SELECT refPaciente FROM Paciente WHERE idPaciente = :p"),
                                           {{QStringLiteral("p"), pac}})
                                .toString();
        std::vector<MachineRun> runs = machineRuns(sim.received());
        for (int i : machineClosed)
            if (i >= 0 && i < int(runs.size()))
                runs[i].closed = true;
        // Leaving mid-blister cancels it, as the pharmacist answered: a close
        // the machine sent before our cancel reached it is not saved.
        for (int i : leftRuns)
            if (i >= 0 && i < int(runs.size()))
                runs[i].closed = false;
        // A run the machine closed with nothing of ours in it (every dose by
        // hand, the guides then declined) leaves nothing to save.
        std::vector<MachineRun> closed;
        for (const MachineRun& r : runs)
            if (r.closed && !r.medicines.isEmpty() && r.patient == ref)
                closed.push_back(r);
        struct Load {
            int id;
            QDate desde;
            QStringList spd, otros;
        };
        std::vector<Load> loads;
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT idRecarga, FechaInicio FROM Recarga WHERE idPaciente = :p AND "
                                              "Estado <> 9 ORDER BY idRecarga"),
                               {{QStringLiteral("p"), pac}});
        while (q.next())
            loads.push_back({q.value(0).toInt(), dbToDate(q.value(1)), {}, {}});
        for (Load& l : loads) {
            QSqlQuery ql = runQuery(dm->mainDb(),
                                    QStringLiteral("SELECT idMedicamento, SPD FROM RecargaLinea WHERE IDRECARGA = :r"),
                                    {{QStringLiteral("r"), l.id}});
            while (ql.next())
                (ql.value(1).toBool() ? l.spd : l.otros) << ql.value(0).toString();
        }
        QString story;
        for (const MachineRun& r : runs)
            story += QStringLiteral("run %1 [%2]%3\n")
                         .arg(r.patient, r.medicines.join(u','), r.closed ? QStringLiteral(" closed") : QString());
        for (const Load& l : loads)
            story += QStringLiteral("load %1 %2 [%3] others [%4]\n")
                         .arg(l.id)
                         .arg(l.desde.toString(Qt::ISODate), l.spd.join(u','), l.otros.join(u','));
        story += sim.received().filter(QRegularExpression(QStringLiteral("^(STARTU|CLOSE|CANCEL|INIT)"))).join(u' ');
        ASSERT_EQ(loads.size(), closed.size()) << "every closed blister saved once, nothing else saved\n"
                                               << story.toStdString();
        std::map<std::pair<QDate, QString>, int> perPeriod;
        for (std::size_t i = 0; i < loads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(closed[i].patient, ref);
            EXPECT_FALSE(loads[i].spd.isEmpty()) << story.toStdString();
            for (const QString& med : loads[i].spd)
                EXPECT_TRUE(closed[i].medicines.contains(med)) << med.toStdString() << " was not charged";
            for (const QString& med : loads[i].spd + loads[i].otros)
                EXPECT_EQ(++perPeriod[std::make_pair(loads[i].desde, med)], 1)
                    << med.toStdString() << " twice in a period";
        }
        // Stock: what each lot gave is what the saved lines of that lot hold.
        const QVariantMap after = stockOf(pac);
        QSqlQuery qs = runQuery(dm->mainDb(),
                                QStringLiteral("SELECT l.LOTE, SUM(l.CANTIDAD) FROM RecargaLinea l JOIN Recarga r "
                                               "ON r.idRecarga = l.IDRECARGA WHERE r.idPaciente = :p AND l.SPD <> 0 "
                                               "GROUP BY l.LOTE"),
                                {{QStringLiteral("p"), pac}});
        QVariantMap taken;
        while (qs.next())
            taken[qs.value(0).toString()] = qs.value(1).toDouble();
        for (auto it = stockBefore.cbegin(); it != stockBefore.cend(); ++it)
            EXPECT_EQ(it.value().toDouble() - after.value(it.key(), 0.0).toDouble(),
                      taken.value(it.key(), 0.0).toDouble())
                << it.key().toStdString();
    }

    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    std::unique_ptr<PatientLoadController> c;
    QRandomGenerator rng;
    QStringList log;
    std::vector<int> machineClosed;
    std::vector<int> leftRuns;
    int reopenedAt = -1; // the last machine run before the screen was opened again
};

TEST_P(PatientLoadMonkeyTest, RandomEnabledCommandsNeverSaveABlisterTwiceOrTakeStockForNothing)
{
    rng.seed(GetParam());
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const int pac = newPatient(n);
        const QVariantMap before = stockOf(pac);
        sim.clearReceived();
        machineClosed.clear();
        leftRuns.clear();
        reopenedAt = -1;
        open(pac);
        for (int i = 0; i < 40; ++i)
            step();
        settle();
        checkInvariants(pac, before);
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << GetParam() << ", what the screen said:\n" << log.join(u'\n').toStdString();
            return;
        }
        log.clear();
    }
}

// "Generar etiquetas" before the machine placed a pill: the blister holds
// nothing, so nothing is saved, not even the line that goes outside the
// blister (it goes with the blister that is filled, once in the period).
class FinishNowBeforeAnyPillTest : public PatientLoadMonkeyTest {};

TEST_F(FinishNowBeforeAnyPillTest, SavesNothingAndTakesNoStock)
{
    const int pac = newPatient(0);
    const QVariantMap before = stockOf(pac);
    bool paused = false;
    sim.beforePill = [&](int, int) {
        if (!paused) {
            paused = true;
            sim.pauseFilling();
        }
    };
    PatientLoadController& p = open(pac);
    p.hooks.confirm = [](const QString&) { return true; };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return paused && p.run().state() == RunState::Filling; }));
    flushEvents();
    p.GenerarEiquetas1Click();
    ASSERT_TRUE(waitUntil([&] { return !p.run().active(); })) << runStateName(p.run().state()).toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                  .toInt(),
              0);
    EXPECT_EQ(stockOf(pac), before);
    EXPECT_FALSE(p.run().active());
}

// Seeds that found a fault stay here with the ones first tried.
INSTANTIATE_TEST_SUITE_P(Seeds, PatientLoadMonkeyTest, ::testing::Values(1u, 2u, 3u, 20261215u));

class CategoryLoadMonkeyTest : public PatientLoadMonkeyTest {
protected:
    void TearDown() override
    {
        cat.reset();
        PatientLoadMonkeyTest::TearDown();
    }

    CategoryLoadController& openCategory()
    {
        cat = std::make_unique<CategoryLoadController>(dm.get(), tcp.get());
        cat->betweenWeeksMs = 10;
        PatientLoadController& p = cat->patientLoad();
        p.timing.chargeGapMs = 2;
        p.timing.climateRetryMs = 2;
        p.timing.betweenBlistersMs = 30;
        p.timing.machineWaitMs = 2000;
        p.timing.safetyMs = 300;
        p.relaunchTickMs = 20; // a START not begun is offered again, at random
        p.prefs.iCheckTH = 0;
        p.hooks.error = [this](const QString& t) { log << QStringLiteral("error: ") + t; };
        p.hooks.warning = [this](const QString& t) { log << QStringLiteral("warning: ") + t; };
        p.hooks.confirm = [this](const QString&) { return rng.bounded(2) == 0; };
        p.hooks.editStock = [](int, int) {};
        p.hooks.nonBlisterable = [](const MemTable&, const QString&) {};
        cat->setCategory(QStringLiteral("7"), QStringLiteral("RESIDENCIA"));
        // A cancel taken stops the run before its next blister: no START
        // goes out after it but the one of a blister already being sent.
        QObject::connect(cat.get(), &CategoryLoadController::runChanged, [this] {
            if (cat->running() || !startsAtCancel)
                return;
            const int starts = int(sim.receivedNamed(QStringLiteral("STARTU")).size());
            if (starts > *startsAtCancel)
                ADD_FAILURE() << starts - *startsAtCancel << " blister(s) sent after the run was cancelled";
            startsAtCancel.reset();
        });
        cat->FormShow();
        cat->setStart(QDate::currentDate());
        cat->CalcularCargas();
        return *cat;
    }

    void categoryStep()
    {
        CategoryLoadController& k = *cat;
        PatientLoadController& p = k.patientLoad();
        checkLifeAgrees(p.run());
        const int rows = std::max(1, k.CDSPacientes().rowCount());
        switch (rng.bounded(13)) {
        case 0:
            k.selectRow(int(rng.bounded(rows)));
            break;
        case 10:
            k.sortByTitle(rng.bounded(2) == 0 ? QStringLiteral("RefPaciente") : QStringLiteral("Estado"));
            break;
        case 11:
            if (k.allows(RunCommand::ListDoubleClick))
                k.DBGridPacientesDblClick(int(rng.bounded(rows)));
            break;
        case 12:
            if (k.allows(RunCommand::ListDoubleClick) && k.CDSRecarga().rowCount() > 0)
                k.DBGrid1DblClick(int(rng.bounded(k.CDSRecarga().rowCount())));
            break;
        case 1:
            k.EnterKey(); // refused while a run is on
            break;
        case 2:
            if (k.setStart(QDate::currentDate().addDays(7 * int(rng.bounded(2)))))
                k.NSemChange(rng.bounded(2) == 0 ? QStringLiteral("1") : QStringLiteral("2"));
            break;
        case 3:
        case 4:
            if (k.allows(RunCommand::Start) && !k.running()) {
                startsAtCancel.reset();
                k.InicioClick();
            }
            break;
        case 5:
            if (k.running() && k.allows(RunCommand::Stop)) {
                const int starts = int(sim.receivedNamed(QStringLiteral("STARTU")).size());
                const bool sending = p.run().state() == RunState::Sending;
                k.Cancelar1Click();
                if (!startsAtCancel && (k.stopRequested() || !k.running()))
                    startsAtCancel = starts + (sending ? 1 : 0);
            }
            break;
        case 6:
            if (p.allows(RunCommand::FinishNow))
                p.GenerarEiquetas1Click();
            break;
        case 7:
            if (rng.bounded(3) == 0)
                sim.cancelFilling();
            break;
        case 8:
            if (rng.bounded(6) == 0)
                drop();
            break;
        default:
            break;
        }
        // The pharmacist's pace, as above.
        waitUntil([] { return false; }, int(rng.bounded(60)));
    }

    void settleCategory()
    {
        PatientLoadController& p = cat->patientLoad();
        p.hooks.confirm = [](const QString&) { return true; };
        for (int i = 0; i < 3 && (cat->running() || p.run().active()); ++i) {
            waitUntil([&] { return !cat->running() && !p.run().active(); });
            if (p.savePending())
                p.ReintentarGuardado();
        }
        ASSERT_FALSE(p.run().active()) << runStateName(p.run().state()).toStdString();
        ASSERT_FALSE(cat->running());
    }

    std::unique_ptr<CategoryLoadController> cat;
    std::optional<int> startsAtCancel;
};

TEST_P(CategoryLoadMonkeyTest, RandomEnabledCommandsNeverSaveABlisterTwiceOrTakeStockForNothing)
{
    rng.seed(GetParam());
    std::vector<int> residents;
    std::vector<QVariantMap> before;
    for (int n = 0; n < 3; ++n) {
        residents.push_back(newPatient(n));
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Paciente SET CodCategoria = 7, iactivo = 1 WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), residents.back()}});
        before.push_back(stockOf(residents.back()));
    }
    sim.clearReceived();
    machineClosed.clear();
    leftRuns.clear();
    openCategory();
    for (int i = 0; i < 60; ++i)
        categoryStep();
    settleCategory();
    for (std::size_t n = 0; n < residents.size(); ++n) {
        SCOPED_TRACE(n);
        checkInvariants(residents[n], before[n]);
    }
    if (HasFailure())
        ADD_FAILURE() << "seed " << GetParam() << ", what the screen said:\n" << log.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Seeds, CategoryLoadMonkeyTest, ::testing::Values(1u, 2u, 3u, 20261215u));

} // namespace
} // namespace qorv::test

// The unit-dose load of a ward on the simulated dispenser over loopback:
// blisters composed from the ward's plan and filled one after the other,
// each label printed as it ends; a mode 0 before the blister was reported
// started ends nothing; Enter and the dates are refused while a blister is
// on the machine; a cancel puts the blister back to "Pendiente" and the next
// "INICIO" loads it; a period that is not a date composes nothing; hand
// filling without a machine.
#include "data/LoadSaveTestSupport.h"

#include "IdleLoadConsole.h"
#include "loading/category/HospitalLoad.h"
#include "machine/DispenserTcp.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

namespace qorv::test {
namespace {

TEST(UnitDosePeriod, BadPeriodsAreNamed)
{
    struct Case {
        QString inicio, fin;
        bool ok;
    } cases[] = {{"02/03/2026", "08/03/2026", true},  {"2/3/2026", "2/3/2026", true},
                 {"x", "08/03/2026", false},          {"02/03/2026", "", false},
                 {"09/03/2026", "08/03/2026", false}, {"31/02/2026", "08/03/2026", false}};
    for (const Case& c : cases)
        EXPECT_EQ(unitDosePeriodError(c.inicio, c.fin).isEmpty(), c.ok) << c.inicio.toStdString();
}

class HospitalLoadTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        sim.zeroAfterFill = true;
        sim.sendClose = false;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        ASSERT_TRUE(tcp->isListening());
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected && sim.isConnected(); }));
        ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
        for (const QString& ref : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            const int id = paciente({{QStringLiteral("refPaciente"), ref},
                                     {QStringLiteral("CodCategoria"), 9},
                                     {QStringLiteral("iactivo"), 1},
                                     {QStringLiteral("IConInven"), 1}});
            lineaSpd(id, 100, 40, {{QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:1")}});
            stock(id, 100, 40, QStringLiteral("L1"), QDate(2030, 1, 1));
            ids << id;
        }
    }

    void TearDown() override
    {
        h.reset();
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    HospitalLoadController& controller()
    {
        h = std::make_unique<HospitalLoadController>(dm.get(), tcp.get());
        h->timing.chargeGapMs = 5;
        h->timing.machineWaitMs = 1500;
        h->hooks.error = [this](const QString& t) { errors << t; };
        h->hooks.warning = [this](const QString& t) { warnings << t; };
        h->hooks.confirm = [this](const QString&) { return answerYes; };
        h->hooks.printLabel = [this](const MemTable& eti, int layout) {
            labels << eti.value(0, QStringLiteral("NUMCARGA")).toString() + u'/' + QString::number(layout);
        };
        h->hooks.lock = [this](bool on) { locks << on; };
        h->setCategory(9, QStringLiteral("PLANTA 3"));
        h->FormShow();
        EXPECT_EQ(h->CDSPacientesCat().rowCount(), 3);
        EXPECT_TRUE(h->GenerarClick());
        return *h;
    }

    QStringList states()
    {
        QStringList out;
        for (int r = 0; r < h->cCDSPacientes().rowCount(); ++r)
            out << h->cCDSPacientes().value(r, QStringLiteral("Estado")).toString();
        return out;
    }

    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    std::unique_ptr<HospitalLoadController> h;
    QList<int> ids;
    QStringList errors, warnings, labels;
    QList<bool> locks;
    bool answerYes = true;
};

TEST_F(HospitalLoadTest, ThreeBlistersAreFilledOneAfterTheOtherEachLabelledAsItEnds)
{
    HospitalLoadController& c = controller();
    ASSERT_EQ(c.cCDSPacientes().rowCount(), 3);
    const double stockBefore =
        dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario")).toDouble();
    c.InicioClick();
    EXPECT_TRUE(c.allows(RunCommand::Stop));
    // Enter and a date change are refused while a blister is on the machine.
    EXPECT_FALSE(c.EnterKey());
    EXPECT_FALSE(c.setInicio(QStringLiteral("01/01/2030")));
    EXPECT_FALSE(c.GenerarClick());
    ASSERT_TRUE(waitUntil([&] { return !c.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(labels, (QStringList{"1/1", "2/1", "3/1"}));
    EXPECT_EQ(states(), (QStringList{"Completado", "Completado", "Completado"}));
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 3);
    EXPECT_EQ(c.UI_Status(), usCompleted);
    EXPECT_EQ(locks.value(0), true);
    EXPECT_EQ(locks.last(), false);
    // Nothing is saved.
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_DOUBLE_EQ(dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario")).toDouble(),
                     stockBefore);
    for (int r = 0; r < c.cCDSRecarga().rowCount(); ++r)
        EXPECT_EQ(c.cCDSRecarga().value(r, QStringLiteral("DescStatus")).toString(), QStringLiteral("Completado"));
}

TEST_F(HospitalLoadTest, AnEarlyModeZeroEndsNothing)
{
    sim.autoFill = false;
    HospitalLoadController& c = controller();
    c.InicioClick();
    ASSERT_EQ(c.blisterInFlight(), 1);
    // The machine's mode 0 before it said it began the blister.
    c.DispenserChangeState(dm_init);
    flushEvents(); // an end of the blister would only have been queued
    EXPECT_EQ(c.blisterInFlight(), 1);
    EXPECT_TRUE(labels.isEmpty());
    c.DispenserChangeState(dm_Charging);
    c.DispenserChangeState(dm_init);
    ASSERT_TRUE(waitUntil([&] { return labels.size() == 1; }));
    EXPECT_EQ(states().value(0), QStringLiteral("Completado"));
    answerYes = true;
    // The next blister is on the machine: VOLVER waits for the machine's
    // word on its cancel, then the screen may go.
    ASSERT_TRUE(waitUntil([&] { return c.blisterInFlight() == 2 && c.runState() == RunState::Filling; }));
    bool left = false;
    QObject::connect(&c, &HospitalLoadController::leaveReady, &c, [&] { left = true; });
    EXPECT_FALSE(c.VolverClick());
    ASSERT_TRUE(waitUntil([&] { return left; }));
    EXPECT_FALSE(c.running());
    EXPECT_EQ(states().value(1), QStringLiteral("Pendiente")) << "the cancelled blister is not completed";
}

TEST_F(HospitalLoadTest, ACancelPutsTheBlisterBackAndTheNextStartLoadsIt)
{
    sim.zeroAfterCancel = true;
    sim.reportEachPill = true;
    sim.beforePill = [this](int charge, int pill) {
        if (sim.receivedNamed(QStringLiteral("STARTU")).size() == 2 && charge == 0 && pill == 1)
            sim.cancelFilling();
    };
    HospitalLoadController& c = controller();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return c.UI_Status() == usCanceled; }));
    EXPECT_EQ(states(), (QStringList{"Completado", "Pendiente", "Pendiente"}));
    EXPECT_FALSE(c.running());
    sim.beforePill = {};
    // The machine's return to waiting after the cancel has been heard.
    exchangeSettled(sim, *tcp);
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(states(), (QStringList{"Completado", "Completado", "Completado"}));
    EXPECT_EQ(labels, (QStringList{"1/1", "2/1", "3/1"}));
}

// VOLVER while the machine fills, and the machine had ended the blister: its
// close comes in the same instant as the CANCEL. The screen waits for the
// machine's word: the blister is completed and labelled once, nothing more
// is sent, and only then does the screen go.
TEST_F(HospitalLoadTest, VolverWhileTheMachineClosesAcrossTheCancelCompletesTheBlisterThenLeaves)
{
    sim.autoFill = false;
    HospitalLoadController& c = controller();
    bool left = false;
    QObject::connect(&c, &HospitalLoadController::leaveReady, &c, [&] { left = true; });
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return c.runState() == RunState::Filling; }));
    bool crossed = false;
    sim.onMessage = [&](const QString& name) {
        if (name == QLatin1String("CANCEL") && !crossed) {
            crossed = true;
            sim.sendMessage(QStringLiteral("close;0;|"));
        }
    };
    EXPECT_FALSE(c.VolverClick()) << "the screen waits for the machine's word";
    EXPECT_TRUE(c.leaving());
    ASSERT_TRUE(waitUntil([&] { return left; }));
    sim.onMessage = nullptr;
    flushEvents();
    EXPECT_TRUE(crossed);
    EXPECT_EQ(labels, (QStringList{"1/1"}));
    EXPECT_EQ(states(), (QStringList{"Completado", "Pendiente", "Pendiente"}));
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "nothing more sent";
    EXPECT_FALSE(c.running());
}

// The VOLVER question is open when the machine ends the blister: "yes" says
// so and keeps the screen, and no blister starts under the question.
TEST_F(HospitalLoadTest, AVolverQuestionThatOutlivesItsBlisterSaysSoAndStartsNothing)
{
    sim.autoFill = false;
    HospitalLoadController& c = controller();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return c.runState() == RunState::Filling; }));
    h->hooks.confirm = [&](const QString&) {
        sim.sendMessage(QStringLiteral("close;0;|"));
        EXPECT_TRUE(waitUntil([&] { return labels.size() == 1; }));
        flushEvents();
        return true;
    };
    EXPECT_FALSE(c.VolverClick());
    flushEvents();
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("MIENTRAS SE PREGUNTABA")))
        << warnings.join(u'|').toStdString();
    EXPECT_EQ(labels, (QStringList{"1/1"}));
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "no blister under the question";
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("CANCEL")).isEmpty());
    EXPECT_FALSE(c.running());
}

// The machine reports a cancel that left it before the blister reached it,
// then ends the blister it filled 300 ms (the first) or 50 ms (the second)
// later: each blister is completed and labelled, none goes back to
// "Pendiente".
TEST_F(HospitalLoadTest, ACancelReportFollowedByTheBlistersEndCompletesIt)
{
    sim.sendClose = true; // the moment the machine has ended the blister
    // Back at mode 0 after our close, the machine says so.
    sim.statusAfterClose = true;
    const int delays[] = {300, 50};
    int ended = 0;
    sim.onClose = [&] {
        if (ended >= 2)
            return;
        sim.sendMessage(sim.statusMessage(QStringLiteral("4"), QString(), {}));
        sim.delayNextAnswer(delays[ended++]);
    };
    HospitalLoadController& c = controller();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(states(), (QStringList{"Completado", "Completado", "Completado"}));
    EXPECT_EQ(labels, (QStringList{"1/1", "2/1", "3/1"}));
    EXPECT_EQ(c.UI_Status(), usCompleted);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("CANCEL")).size(), 2) << "the machine was asked each time";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 3);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// A ward patient's line whose dose rule cannot be read: GENERAR names the
// patient, the line and why, and composes no blister of that patient (none
// short of the medicine); the others are composed and filled.
TEST_F(HospitalLoadTest, ALineWhoseDoseRuleCannotBeReadIsNamedAndItsPatientGetsNoBlister)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Dosis = '1-0-0-0:D:D:x' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), ids.at(1)}});
    const int line = dm->fgleerdato(QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p"),
                                    {{QStringLiteral("p"), ids.at(1)}})
                         .toInt();
    HospitalLoadController& c = controller();
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("B "))
                && errors.first().contains(QStringLiteral("LINEA %1 ").arg(line))
                && errors.first().contains(QStringLiteral("POSOLOGIA NO VALIDA")))
        << errors.first().toStdString();
    QStringList refs;
    for (int r = 0; r < c.cCDSPacientes().rowCount(); ++r)
        refs << c.cCDSPacientes().value(r, QStringLiteral("REF")).toString();
    EXPECT_EQ(refs, (QStringList{"A", "C"}));
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(labels.size(), 2);
}

TEST_F(HospitalLoadTest, APeriodThatIsNoDateComposesNothing)
{
    HospitalLoadController& c = controller();
    ASSERT_TRUE(c.setInicio(QStringLiteral("33/03/2026")));
    EXPECT_FALSE(c.GenerarClick());
    EXPECT_EQ(errors, QStringList{QStringLiteral("EL FORMATO ES INCORRECTO")});
    EXPECT_EQ(c.cCDSPacientes().rowCount(), 3) << "the earlier blisters stay";
    ASSERT_TRUE(c.setInicio(QDate::currentDate().addDays(-1).toString(QStringLiteral("dd/MM/yyyy"))));
    ASSERT_TRUE(c.GenerarClick());
    c.InicioClick();
    EXPECT_EQ(errors.last(), QStringLiteral("LA FECHA NO PUEDE SER MENOR QUE HOY"));
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("STARTU")).isEmpty());
}

TEST_F(HospitalLoadTest, WithoutAMachineTheBlistersAreFilledByHand)
{
    sim.connectOnDiscovery = false;
    sim.disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return !tcp->IsAlive(); }));
    HospitalLoadController& c = controller();
    EXPECT_EQ(c.tipoCarga(), 1);
    int guides = 0;
    c.hooks.guide = [&](const FillingGuideRequest& g) {
        ++guides;
        EXPECT_EQ(g.dosis.count(u';'), 27);
        return guides == 2 ? 0 : 1; // the second guide is cancelled
    };
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return c.UI_Status() == usCanceled; }));
    EXPECT_EQ(states(), (QStringList{"Completado", "Pendiente", "Pendiente"}));
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); }));
    EXPECT_EQ(states(), (QStringList{"Completado", "Completado", "Completado"}));
    EXPECT_EQ(labels.size(), 3);
}

TEST_F(HospitalLoadTest, ARunWalksTheListInItsTitleOrderAndETIQUETASPrintsACompletedLabelAgain)
{
    sim.connectOnDiscovery = false;
    sim.disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return !tcp->IsAlive(); }));
    HospitalLoadController& c = controller();
    c.hooks.guide = [](const FillingGuideRequest&) { return 1; };
    const auto refs = [&] {
        QStringList out;
        for (int r = 0; r < c.cCDSPacientes().rowCount(); ++r)
            out << c.cCDSPacientes().value(r, QStringLiteral("REF")).toString();
        return out;
    };
    EXPECT_FALSE(c.sortList(QStringLiteral("NoSuchField")));
    ASSERT_TRUE(c.sortList(QStringLiteral("REF")));
    EXPECT_EQ(refs(), (QStringList{"A", "B", "C"}));
    ASSERT_TRUE(c.sortList(QStringLiteral("REF")));
    EXPECT_EQ(refs(), (QStringList{"C", "B", "A"})) << "the second click sorts descending";
    EXPECT_FALSE(c.EtiquetasClick(0)) << "a pending blister has no label yet";
    EXPECT_TRUE(labels.isEmpty());
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); }));
    EXPECT_EQ(labels, (QStringList{"3/1", "2/1", "1/1"})) << "the run follows the list's order";
    EXPECT_EQ(c.UI_Status(), usCompleted);
    ASSERT_TRUE(c.EtiquetasClick(1));
    EXPECT_EQ(labels.last(), QStringLiteral("2/1"));
    EXPECT_FALSE(c.EtiquetasClick(7));
}

// With the reader on, the machine scans each pack of a ward's blister and
// acts on the first answer. The ward's run holds the machine and answers,
// once a scan; the full edition's console, filling nothing, hears the scans
// and stays silent. A pack of the line's medicine fills the blister; one of
// another medicine is refused and the machine cancels that blister.
TEST_F(HospitalLoadTest, EachScannedPackIsAnsweredOnceByTheWardsRun)
{
    QStringList consoleSaid;
    const auto console = idleLoadConsole(dm.get(), tcp.get(), &consoleSaid);
    sim.scanEachPack = true;
    sim.zeroAfterCancel = true;
    sim.packOf = [this](const QString& id) {
        return sim.receivedNamed(QStringLiteral("STARTU")).size() == 2 ? QStringLiteral("200") : id;
    };
    HospitalLoadController& c = controller();
    c.pais = QStringLiteral("0");
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return c.UI_Status() == usCanceled && !c.running(); }))
        << errors.join(u'\n').toStdString();
    EXPECT_EQ(states(), (QStringList{"Completado", "Pendiente", "Pendiente"}));
    EXPECT_EQ(sim.scanAnswers(), (QStringList{"1;MEDICAMENTO CORRECTO", "0;MEDICAMENTO INCORRECTO"}));
    sim.packOf = [](const QString& id) { return id; };
    exchangeSettled(sim, *tcp);
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(states(), (QStringList{"Completado", "Completado", "Completado"}));
    EXPECT_EQ(labels, (QStringList{"1/1", "2/1", "3/1"}));
    EXPECT_EQ(sim.scansMade(), 4);
    EXPECT_EQ(sim.scanAnswers().size(), 4) << "one answer a scan";
    EXPECT_TRUE(consoleSaid.isEmpty()) << consoleSaid.join(u'|').toStdString();
}

// A Spanish ward whose catalogue holds OMEPRAZOL as 712340 (six digits):
// the machine scanning the EAN-13 of its pack (national code 7123408) fills
// the blister; a pack of another medicine is refused, and the screen says
// which pack, for which medicine and why.
TEST_F(HospitalLoadTest, TheWardTakesThePackOfASixDigitMedicineAndSaysWhichPackItRefused)
{
    addMedication(712340, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"), {{QStringLiteral("SPD"), 1}});
    ASSERT_TRUE(runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET idMedicamento = 712340")).isActive());
    ASSERT_TRUE(runQuery(dm->mainDb(), QStringLiteral("UPDATE Inventario SET idMedicamento = 712340")).isActive());
    sim.scanEachPack = true;
    sim.zeroAfterCancel = true;
    sim.packOf = [this](const QString&) {
        return sim.receivedNamed(QStringLiteral("STARTU")).size() == 2 ? QStringLiteral("8470006543214")
                                                                       : QStringLiteral("8470007123408");
    };
    HospitalLoadController& c = controller();
    c.pais = QStringLiteral("0");
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return c.UI_Status() == usCanceled && !c.running(); }))
        << errors.join(u'\n').toStdString();
    EXPECT_EQ(states(), (QStringList{"Completado", "Pendiente", "Pendiente"}));
    EXPECT_EQ(sim.scanAnswers(), (QStringList{"1;MEDICAMENTO CORRECTO", "0;MEDICAMENTO INCORRECTO"}));
    EXPECT_EQ(c.envaseRechazado(),
              QStringLiteral("ENVASE RECHAZADO: 8470006543214 (6543214) - ESPERADO: 712340 - MEDICAMENTO INCORRECTO"));
}

// The machine reports a cancel of a blister it has filled; asked, it
// confirms the cancel, and then reports the blister closed. The close,
// before any other START, is a blister the machine made: it is completed
// and labelled, the pharmacist is told, and "INICIO" goes on with the other
// blisters only.
TEST_F(HospitalLoadTest, ABlisterTheMachineClosesAfterItsConfirmedCancelIsCompletedAndNotFilledAgain)
{
    sim.zeroAfterFill = false;
    sim.autoFill = true;
    HospitalLoadController& c = controller();
    c.InicioClick();
    ASSERT_TRUE(
        waitUntil([&] { return c.blisterInFlight() == 1 && !sim.filling() && sim.statusCode == QLatin1String("3"); }));
    programHeardAll(sim, *tcp);
    sim.cancelFilling();
    ASSERT_TRUE(waitUntil([&] { return c.UI_Status() == usCanceled && !c.running(); }))
        << errors.join(u'\n').toStdString();
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(states(), (QStringList{"Pendiente", "Pendiente", "Pendiente"}));
    EXPECT_TRUE(labels.isEmpty());
    const qsizetype closes = sim.receivedNamed(QStringLiteral("CLOSE")).size();
    sim.sendMessage(QStringLiteral("close;0;|")); // A: no whole number
    ASSERT_TRUE(waitUntil([&] { return labels.size() == 1; }));
    EXPECT_EQ(states(), (QStringList{"Completado", "Pendiente", "Pendiente"}));
    machineHeardAll(sim, *tcp);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("CLOSE")).size(), closes + 1) << "the machine is told CLOSE";
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO")))
        << warnings.join(u'|').toStdString();
    sim.statusCode = QStringLiteral("0");
    sim.zeroAfterFill = true;
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(states(), (QStringList{"Completado", "Completado", "Completado"}));
    EXPECT_EQ(labels, (QStringList{"1/1", "2/1", "3/1"}));
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 3) << "the first blister is not filled again";
}

// A machine that reports each blister "close" and goes back to mode 0
// only once it is told CLOSE: every blister is completed, labelled and
// closed, none left "Cargando".
TEST_F(HospitalLoadTest, AMachineThatWaitsForCloseAfterItsCloseReportHasEveryBlisterCompleted)
{
    sim.zeroAfterFill = false;
    sim.sendClose = true;
    sim.zeroAfterClose = true;
    sim.statusAfterClose = true;
    HospitalLoadController& c = controller();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(states(), (QStringList{"Completado", "Completado", "Completado"}));
    EXPECT_EQ(labels, (QStringList{"1/1", "2/1", "3/1"}));
    machineHeardAll(sim, *tcp);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("CLOSE")).size(), 3);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 3);
}

// The machine reports a cancel and, in the same breath, its close of the
// blister (it had filled it as the cancel was pressed on it): the close,
// read before the program acts on the cancel, completes the blister and
// labels it; it is neither put back to "Pendiente" nor filled again.
TEST_F(HospitalLoadTest, ACancelReportAndTheMachinesCloseInOneBreathCompleteTheBlister)
{
    sim.autoFill = false;
    HospitalLoadController& c = controller();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return c.runState() == RunState::Filling; }));
    sim.sendMessages({sim.statusMessage(QStringLiteral("4"), QString(), {}), QStringLiteral("close;0;|")});
    ASSERT_TRUE(waitUntil([&] { return labels.size() == 1 || !c.running(); })) << errors.join(u'\n').toStdString();
    flushEvents();
    EXPECT_EQ(labels, (QStringList{"1/1"}));
    EXPECT_EQ(states().value(0), QStringLiteral("Completado"));
}

} // namespace
} // namespace qorv::test

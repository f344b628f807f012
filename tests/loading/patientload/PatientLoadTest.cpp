// The per-patient load controller on a database built from the real schema,
// filling on the simulated dispenser over loopback: a week cut into three
// blisters, each saved and labelled and the next started once the machine is
// back at mode 0; then what stops a blister (a cancel from the machine, a
// busy machine, humidity out of range, a machine that never returns to mode
// 0, a lost connection) and how a blister is finished exactly once (the
// machine's close, "Generar Eiquetas", the safety timer).
#include "data/LoadSaveTestSupport.h"
#include "data/TreatmentHistory.h"

#include "BlisterLeft.h"
#include "IdleLoadConsole.h"
#include "base/ProgramFolder.h"
#include "data/LotsUsed.h"
#include "data/PatientRemoved.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileSettings.h"
#include "loading/patient/PatientLoad.h"
#include "loading/patient/PatientLoadRun.h"
#include "loading/shared/LoadPeriodStore.h"
#include "machine/DispenserOrders.h"
#include "machine/DispenserTcp.h"
#include "patients/Pseudonymisation.h"
#include "settings/Preferences.h"
#include "support/PeerProcess.h"
#include "support/TestDates.h"
#include "support/WaitFor.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <QTimer>
#include <algorithm>
#include <cstdio>

#include <tuple>
#include <utility>

namespace qorv::test {
namespace {

const QString kGS = QString(QChar(0x1D));

// A Spanish national code: six digits and the check digit of its EAN-13.
int codigoNacional(int seis)
{
    const QString ean12 = QStringLiteral("847000") + QString::number(seis);
    int suma = 0;
    for (int i = 0; i < 12; ++i)
        suma += (ean12.at(i).digitValue()) * (i % 2 ? 3 : 1);
    return seis * 10 + (10 - suma % 10) % 10;
}

QString envase(int cn, const QDate& caducidad, const QString& lote)
{
    return QStringLiteral("010847000") + QString::number(cn) + QStringLiteral("17")
        + caducidad.toString(QStringLiteral("yyMMdd")) + QStringLiteral("10") + lote + kGS;
}

const int kEnalapril = codigoNacional(654321);
const int kLosartan = codigoNacional(712345);
const int kAtorva = codigoNacional(698765);
const int kOtro = codigoNacional(765432);
const QDate kCad = expiryInYears();

class PatientLoadTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        addMedication(kEnalapril, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        // A name the machine's status reports cannot carry: it comes back as "?OSARTAN".
        addMedication(kLosartan, QStringLiteral("ŁOSARTAN"), QStringLiteral("50 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(kAtorva, QStringLiteral("ATORVASTATINA"), QStringLiteral("40 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(kOtro, QStringLiteral("LORAZEPAM"), QStringLiteral("1 MG 30 COMP"), {{QStringLiteral("SPD"), 1}});
        pac = pacienteConTratamiento(QStringLiteral("P-17"), 1);
        sim.reportEachPill = true;
        sim.reportChargedEach = true;
        sim.statusAfterClose = true;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        ASSERT_TRUE(tcp->isListening());
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected && sim.isConnected(); }));
        ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
    }

    void TearDown() override
    {
        c.reset();
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    // A patient, made the active one, taking one pill a day of each of
    // three medicines, with 40 of each in stock; `porBlister` medicines a
    // blister (Null: the whole week in one blister).
    int pacienteConTratamiento(const QString& ref, const QVariant& porBlister)
    {
        const int id = paciente({{QStringLiteral("refPaciente"), ref},
                                 {QStringLiteral("IConInven"), 1},
                                 {QStringLiteral("NumMediporBlister"), porBlister}});
        dm->setIdPacienteActivo(id);
        for (int med : {kEnalapril, kLosartan, kAtorva}) {
            lineaSpd(id, med, 40,
                     {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
            stock(id, med, 40, QStringLiteral("L") + QString::number(med % 100), kCad,
                  {{QStringLiteral("IdMedicamentoReal"), med}});
        }
        return id;
    }

    // The controller as the screen makes it, with short pauses.
    PatientLoadController& controller()
    {
        c = std::make_unique<PatientLoadController>(dm.get(), tcp.get());
        c->timing.chargeGapMs = 5;
        c->timing.climateRetryMs = 5;
        c->timing.betweenBlistersMs = 200;
        c->timing.machineWaitMs = 1500;
        c->timing.safetyMs = 5000;
        c->prefs.iCheckTH = 1;
        c->setIdPaciCode(QString::number(pac));
        c->hooks.error = [this](const QString& t) { errors << t; };
        c->hooks.warning = [this](const QString& t) { warnings << t; };
        c->hooks.confirm = [this](const QString&) { return answerYes; };
        c->hooks.printLabels = [this](int id) { labelled << id; };
        QObject::connect(c.get(), &PatientLoadController::blisterSaved, [this](int id) {
            saved << id;
            QStringList estados;
            for (int r = 0; r < c->CDSRecarga().rowCount(); ++r)
                estados << c->CDSRecarga().value(r, QStringLiteral("Estado")).toString();
            statesAtSave << estados.join(u',');
        });
        c->FormShow();
        return *c;
    }

    QString existencias()
    {
        QString out;
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT idMedicamento, Lote, CantidadRestante FROM Inventario "
                                              "WHERE idPaciente = :p ORDER BY idInventario"),
                               {{QStringLiteral("p"), pac}});
        while (q.next())
            out += QStringLiteral("%1/%2:%3 ").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return out;
    }

    // The names of the orders the machine got, in order.
    QStringList orders() const
    {
        QStringList out;
        for (const QString& m : sim.received()) {
            QString n = m.section(u';', 0, 0).section(u'|', 0, 0).toUpper();
            if (n.endsWith(u'U') && n != QLatin1String("INIT") && n != QLatin1String("STARTU"))
                n.chop(1);
            if (n == QLatin1String("STARTU"))
                n = QStringLiteral("START");
            if (n == QLatin1String("START") || n == QLatin1String("CHARGE") || n == QLatin1String("INIT")
                || n == QLatin1String("CLOSE") || n == QLatin1String("CANCEL")
                || n == QLatin1String("SET_BLISTER_LABEL"))
                out << n;
        }
        return out;
    }

    int recargas() { return count(QStringLiteral("Recarga")); }

    void machineHeardAll() { qorv::test::machineHeardAll(sim, *tcp); }
    void programHeardAll() { qorv::test::programHeardAll(sim, *tcp); }
    void exchangeSettled() { qorv::test::exchangeSettled(sim, *tcp); }

    int pac = 0;
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    std::unique_ptr<PatientLoadController> c;
    QStringList errors, warnings, statesAtSave;
    QList<int> labelled, saved;
    bool answerYes = true;
};

TEST_F(PatientLoadTest, AWeekOfThreeBlistersIsFilledSavedAndLabelledEachAfterTheMachineIsBackAtModeZero)
{
    PatientLoadController& p = controller();
    EXPECT_EQ(p.NumBlisCarga(), 3);
    EXPECT_EQ(p.UI_Status(), usLoaded);
    EXPECT_TRUE(p.UI_DispenserConectado());
    EXPECT_EQ(p.tipoCarga(), 0) << "a machine that answers makes it a machine load";
    FixedSignature firma(QStringLiteral("FIRMA-PREPARACION"));
    p.firma = &firma;
    const QString antes = existencias();
    p.InicioClick();
    EXPECT_EQ(p.UI_Status(), usStarted);
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && p.UI_Status() == usCompleted && !p.waitingForMachine(); }))
        << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(labelled, saved);
    EXPECT_EQ(recargas(), 3);
    // Each blister was whole on the machine when it was saved: every dose
    // completed, the one whose name came back as "?OSARTAN" as well.
    EXPECT_EQ(statesAtSave, QStringList({"Completado", "Completado", "Completado"}));

    // Three runs: labels, start, one charge, init, then our close; the next
    // start only after the close.
    const QStringList run{"SET_BLISTER_LABEL", "START", "CHARGE", "INIT", "CLOSE"};
    EXPECT_EQ(orders(), run + run + run);
    // The version is read once per blister, so all of its orders take one form.
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("REQUESTVERSION")).size(), 3);
    // START names the reference and the load number, and the date as dd/mm/yyyy.
    const QStringList start = sim.receivedNamed(QStringLiteral("STARTU")).value(0).chopped(1).split(u';');
    ASSERT_GE(start.size(), 7);
    EXPECT_EQ(dispenserFromBase64(start.at(1)), QStringLiteral("P-17"));
    EXPECT_EQ(dispenserFromBase64(start.at(5)), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(dispenserFromBase64(start.at(6)), QStringLiteral("P-17-5"));
    // The 28 cell labels of an all-takes blister, ";" between them and none after the last.
    const QString labels = dispenserFromBase64(
        sim.receivedNamed(QStringLiteral("SET_BLISTER_LABELU")).value(0).chopped(1).section(u';', 1, 1));
    EXPECT_EQ(labels.count(u';'), 27);
    EXPECT_FALSE(labels.endsWith(u';'));

    // Each saved load holds its own medication and the blister number.
    QSqlQuery q = runQuery(
        dm->mainDb(),
        QStringLiteral("SELECT r.Notas, l.idMedicamento, l.CANTIDAD FROM Recarga r JOIN RecargaLinea l "
                       "ON l.idRecarga = r.idRecarga WHERE r.idPaciente = :p ORDER BY r.idRecarga"),
        {{QStringLiteral("p"), pac}});
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString() + u'=' + q.value(1).toString() + u'x' + q.value(2).toString();
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("1/3=%1x7").arg(kEnalapril), QStringLiteral("2/3=%1x7").arg(kLosartan),
                           QStringLiteral("3/3=%1x7").arg(kAtorva)}));
    EXPECT_NE(existencias(), antes) << "the stock gave the blisters' tablets";
    // Each blister asked for its preparation signature and kept it.
    EXPECT_EQ(firma.peticiones, 3);
    EXPECT_EQ(firma.ultimoTipo, FirmaTipoPreparacion);
    EXPECT_TRUE(firma.ultimoRegistro.contains(QStringLiteral("\npatient=%1\n").arg(pac)));
    EXPECT_EQ(count(QStringLiteral("RecargaFirmas")), 3);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM RecargaFirmas WHERE FirmaPreparacion = :f"),
                             {{QStringLiteral("f"), QStringLiteral("FIRMA-PREPARACION")}})
                  .toInt(),
              3);
    // After the last one the screen stays completed with "ETIQUETAS", which prints the last load again.
    EXPECT_FALSE(p.inicioShown());
    p.ImprimirEtiquetas();
    EXPECT_EQ(labelled.last(), saved.last());
}

TEST_F(PatientLoadTest, AMachineThatNeverReturnsToModeZeroRefusesTheNextBlisterPastTheBound)
{
    sim.zeroAfterClose = false;
    sim.infoFields = QStringList(14, QStringLiteral("0"));
    sim.infoFields[4] = QStringLiteral("2.5"); // asks the machine for its status while it waits
    PatientLoadController& p = controller();
    QList<bool> locks;
    p.hooks.lock = [&](bool on) { locks << on; };
    // Meanwhile the screen says it waits and keeps the workspace locked.
    bool sawWaiting = false;
    QObject::connect(&p, &PatientLoadController::waitingChanged, [&](bool waiting) {
        if (waiting) {
            sawWaiting = true;
            EXPECT_EQ(locks.last(), true);
            EXPECT_EQ(p.UI_Status(), usCompleted);
        }
    });
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")});
    EXPECT_TRUE(sawWaiting);
    EXPECT_EQ(locks.last(), false);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(recargas(), 1);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1);
    EXPECT_GE(sim.receivedNamed(QStringLiteral("REQUESTSTATUS")).size(), 2) << "asked while waiting";
    EXPECT_FALSE(p.waitingForMachine());
    EXPECT_TRUE(p.inicioShown()) << "the operator may start again";
}

TEST_F(PatientLoadTest, AMachineCancelSavesNothingAndPlansThePeriodAgain)
{
    PatientLoadController& p = controller();
    const QString antes = existencias();
    sim.beforePill = [this](int charge, int pill) {
        if (charge == 0 && pill == 3)
            sim.cancelFilling();
    };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.UI_Status() == usCanceled && !p.run().active(); }));
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    exchangeSettled();
    EXPECT_EQ(recargas(), 0);
    EXPECT_EQ(existencias(), antes);
    EXPECT_TRUE(labelled.isEmpty());
    EXPECT_EQ(p.CurNumblisCarga(), 1);
    EXPECT_EQ(p.CDSRecarga().rowCount(), 3) << "the whole period again";
    EXPECT_TRUE(p.BlisterFinalizado());
    EXPECT_FALSE(p.safetyTimerActive());
    EXPECT_FALSE(sim.receivedNamed(QStringLiteral("CANCEL")).isEmpty());
    EXPECT_TRUE(p.inicioShown());
}

// A cancel the machine reported before the blister reached it (pressed on
// the machine as the blister went out) comes in while the machine fills the
// blister, and the machine closes it all the same, 300 ms or 50 ms later; or
// it says nothing more until the screen's wait for its word is over, and
// closes then. The blister is saved once, its stock taken, never shown
// cancelled.
TEST_F(PatientLoadTest, ACancelReportFollowedByTheBlistersCloseSavesItOnce)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    struct Case {
        const char* name;
        int closeAfterMs;
        bool silentUntilTold; // nothing more from the machine until the screen says it had no word
    };
    int round = 0;
    for (const Case& k :
         {Case{"close 300 ms after the cancel", 300, false}, Case{"close 50 ms after the cancel", 50, false},
          Case{"close after the screen's wait for an answer", 0, true}}) {
        SCOPED_TRACE(k.name);
        ++round;
        saved.clear();
        warnings.clear();
        errors.clear();
        PatientLoadController& p = controller();
        // Long enough for any machine that answers; short where none will.
        p.timing.cancelAnswerMs = k.silentUntilTold ? 100 : 3000;
        ASSERT_EQ(p.NumBlisCarga(), 1);
        const QString antes = existencias();
        const std::size_t closedBefore = sim.closedBlisters().size();
        // The machine has closed the blister: its cancel report goes out
        // first, the close report after it.
        sim.onClose = [&] {
            sim.onClose = nullptr;
            sim.sendMessage(sim.statusMessage(QStringLiteral("4"), QString(), {}));
            sim.delayNextAnswer(k.closeAfterMs);
            if (k.silentUntilTold)
                sim.holdOutput = true;
        };
        p.InicioClick();
        if (k.silentUntilTold) {
            ASSERT_TRUE(waitUntil([&] { return warnings.join(u'|').contains(QStringLiteral("NO LA HA CONFIRMADO")); }))
                << errors.join(u'\n').toStdString();
            EXPECT_EQ(p.run().state(), RunState::Filling) << "the blister stays in course";
            EXPECT_EQ(recargas(), round - 1);
            sim.releaseOutput();
        }
        ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); }))
            << errors.join(u'\n').toStdString() << " " << runStateName(p.run().state()).toStdString();
        exchangeSettled();
        EXPECT_EQ(sim.closedBlisters().size(), closedBefore + 1);
        EXPECT_EQ(recargas(), round) << "stored once";
        EXPECT_EQ(labelled.size(), round);
        EXPECT_NE(existencias(), antes) << "the stock gave the blister's tablets";
        EXPECT_EQ(p.UI_Status(), usCompleted) << "never shown cancelled";
        EXPECT_FALSE(sim.receivedNamed(QStringLiteral("CANCEL")).isEmpty()) << "the machine was asked";
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

// A treatment line whose dose rule cannot be read is left out of the plan:
// the pharmacist is told which line and why, and the week is never offered
// (nor closed) as one without treatment, whether other lines are planned or
// none is.
TEST_F(PatientLoadTest, ALineWhoseDoseRuleCannotBeReadIsNamedAndNoWeekIsClosedOverIt)
{
    struct Case {
        const char* name;
        QList<int> unreadable; // medications whose line reads "1-0-0-0:D:D:x"
        int planned;
    };
    for (const Case& k :
         {Case{"one line of three", {kLosartan}, 2}, Case{"every line", {kEnalapril, kLosartan, kAtorva}, 0}}) {
        SCOPED_TRACE(k.name);
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE SPD SET Dosis = '1-0-0-0:D:D:1', DosisS1 = '1-0-0-0:D:D:1' "
                                "WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), pac}});
        for (int med : k.unreadable)
            runQuery(dm->mainDb(),
                     QStringLiteral("UPDATE SPD SET Dosis = '1-0-0-0:D:D:x', DosisS1 = '1-0-0-0:D:D:x' "
                                    "WHERE idPaciente = :p AND idMedicamento = :m"),
                     {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med}});
        PatientLoadController& p = controller(); // planned on show too
        errors.clear();
        QStringList asked;
        p.hooks.confirm = [&](const QString& q) {
            asked << q;
            return true;
        };
        p.Nueva1Click();
        EXPECT_EQ(p.CDSRecarga().rowCount(), k.planned);
        ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
        for (int med : k.unreadable) {
            const int line = dm->fgleerdato(
                                   QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = :m"),
                                   {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med}})
                                 .toInt();
            EXPECT_TRUE(errors.first().contains(QStringLiteral("LINEA %1 ").arg(line))) << errors.first().toStdString();
        }
        EXPECT_EQ(errors.first().count(QStringLiteral("POSOLOGIA NO VALIDA")), k.unreadable.size())
            << errors.first().toStdString();
        EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
        EXPECT_FALSE(p.CerrarCargaSinBlister());
        EXPECT_EQ(recargas(), 0) << "no week closed as empty";
    }
}

TEST_F(PatientLoadTest, MachineChecksRefuseTheStartBeforeAnyOrder)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const char* error;
    };
    const Case cases[]{
        {"busy machine",
         [this] {
             sim.statusCode = QStringLiteral("2");
             sim.infoFields = QStringList(14, QStringLiteral("0"));
             sim.infoFields[4] = QStringLiteral("2.5");
         },
         "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"},
        {"humidity above the limit", [this] { sim.humidity = 95; },
         "LA HUMEDAD 95 ES SUPERIOR A LA HUMEDAD MÁXIMA PERMITIDA"},
        {"temperature below the limit", [this] { sim.temperature = 2; },
         "TEMPERATURA 2 ES INFERIOR A LA TEMPERATURA MÍNIMA PERMITIDA"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sim.statusCode = QStringLiteral("0");
        sim.humidity = 41;
        sim.temperature = 23;
        sim.infoFields.clear();
        k.setUp();
        errors.clear();
        sim.clearReceived();
        PatientLoadController& p = controller();
        p.InicioClick();
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(k.error)});
        machineHeardAll();
        EXPECT_TRUE(orders().isEmpty()) << orders().join(u',').toStdString();
        EXPECT_NE(p.UI_Status(), usStarted);
        EXPECT_TRUE(p.inicioShown());
        EXPECT_EQ(recargas(), 0);
    }
}

// The climate limits are read when a blister starts: a limit corrected in
// the settings while the load screen is open applies to the next blister.
TEST_F(PatientLoadTest, TheClimateLimitsAreReadWhenABlisterStarts)
{
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    struct FreeAtEnd {
        ~FreeAtEnd() { FreePreferences(); }
    } freeAtEnd;
    Preferences->iCheckTH = 1;
    Preferences->TemperaturaMinima = 30; // above the machine's 23 ºC: every load refused
    sim.humidity = 41;
    sim.temperature = 23;
    PatientLoadController& p = controller();
    p.InicioClick();
    EXPECT_EQ(errors, QStringList{QStringLiteral("TEMPERATURA 23 ES INFERIOR A LA TEMPERATURA MÍNIMA PERMITIDA")});
    EXPECT_TRUE(orders().isEmpty());

    errors.clear();
    Preferences->TemperaturaMinima = 10; // corrected, same screen
    p.InicioClick();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return p.UI_Status() == usCompleted && !p.waitingForMachine(); }))
        << errors.join(u'\n').toStdString();
    EXPECT_FALSE(saved.isEmpty());
}

// The link drops while the machine fills the blister: the machine may fill
// it and close it all the same, its word lost with the link. The blister
// stays in course, the pharmacist told, nothing written and nothing planned
// again, until the machine reports it closed over a link that is back or
// the pharmacist, looking at the machine, finishes it or cancels it. Each
// way it ends once.
TEST_F(PatientLoadTest, ALostConnectionLeavesTheBlisterInCourseUntilTheMachineOrThePharmacistEndsIt)
{
    struct Case {
        const char* name;
        std::function<void(PatientLoadController&, const QString& machineRef)> end;
        int stored;
        bool machineCloses = false;
    };
    // One blister a period: its end is the run's.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    const Case cases[]{
        {"the pharmacist cancels it", [](PatientLoadController& p, const QString&) { p.Cancelar1Click(); }, 0},
        {"the machine comes back and closes it",
         [this](PatientLoadController&, const QString& machineRef) {
             ASSERT_TRUE(linkUp(sim, *tcp));
             sim.sendMessage(QStringLiteral("close;%1|").arg(SimulatedDispenser::closedPatientOf(machineRef)));
         },
         1, true},
        {"the pharmacist finishes it with Generar Eiquetas",
         [](PatientLoadController& p, const QString&) { p.GenerarEiquetas1Click(); }, 1},
    };
    int round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        errors.clear();
        warnings.clear();
        saved.clear();
        c.reset(); // the screen before lets go of the machine first
        PatientLoadController& p = controller();
        const int before = recargas();
        const QString antes = existencias();
        QString machineRef;
        sim.beforePill = [&](int charge, int pill) {
            if (charge == 0 && pill == 2) {
                sim.beforePill = nullptr;
                machineRef = sim.patientId();
                sim.disconnectFromProgram();
            }
        };
        p.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return warnings.join(u'|').contains(QStringLiteral("SIGUE EN CURSO")); }))
            << errors.join(u'\n').toStdString() << " " << runStateName(p.run().state()).toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_EQ(p.run().state(), RunState::Filling) << "in course";
        EXPECT_TRUE(p.run().endUnknown());
        EXPECT_FALSE(p.allows(RunCommand::Start)) << "nothing planned or sent again meanwhile";
        EXPECT_EQ(recargas(), before);
        EXPECT_EQ(existencias(), antes);

        answerYes = true;
        k.end(p, machineRef);
        ASSERT_TRUE(waitUntil([&] { return !p.run().inFlight() && int(saved.size()) == k.stored; }))
            << errors.join(u'\n').toStdString() << " " << runStateName(p.run().state()).toStdString();
        flushEvents();
        EXPECT_EQ(recargas(), before + k.stored) << "ends once";
        if (k.stored == 0) {
            EXPECT_EQ(existencias(), antes);
            EXPECT_EQ(p.UI_Status(), usCanceled);
        } else {
            EXPECT_NE(existencias(), antes);
        }
        if (k.machineCloses) {
            // Filled whole by the machine: no row reads "Cargando" or lacks a pill.
            for (int r = 0; r < p.CDSRecarga().rowCount(); ++r) {
                EXPECT_EQ(p.CDSRecarga().value(r, QStringLiteral("Estado")).toString(), QStringLiteral("Completado"));
                EXPECT_EQ(p.CDSRecarga().value(r, QStringLiteral("Falta")).toInt(), 0);
            }
        }
        ++round;
        // The machine is back for the next case.
        if (!tcp->HasClients())
            ASSERT_TRUE(linkUp(sim, *tcp));
        ASSERT_NO_FATAL_FAILURE(machineBackToWaiting(sim, *tcp));
    }
}

// The link drops while the machine fills the blister; the pharmacist
// cancels it, and the period is planned again while the box reads
// DESCONECTADO (every dose for hand loading). The machine comes back and
// closes the blister it filled: it is stored at once, once, with its stock,
// and said; no hand question, no guide for a blister the machine filled.
TEST_F(PatientLoadTest, ABlisterFilledOnTheMachineAfterALostLinkAndACancelIsStoredWithNoHandQuestion)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    sim.sendClose = false; // the machine's close comes when the test sends it
    PatientLoadController& p = controller();
    p.timing.safetyMs = 600000;
    p.timing.indicatorMs = 50;
    p.setConnectionPoll(true);
    QStringList asked;
    int guides = 0;
    p.hooks.confirm = [&asked](const QString& t) {
        asked << t;
        return true;
    };
    p.hooks.guide = [&guides](const FillingGuideRequest&) {
        ++guides;
        return 1;
    };
    const QString antes = existencias();
    QString machineRef;
    sim.beforePill = [&](int charge, int pill) {
        if (charge == 0 && pill == 2) {
            sim.beforePill = nullptr;
            machineRef = sim.patientId();
            sim.disconnectFromProgram();
        }
    };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.run().endUnknown(); })) << errors.join(u'\n').toStdString();
    ASSERT_TRUE(p.Cancelar1Click());
    ASSERT_TRUE(waitUntil([&] { return p.UI_Status() == usCanceled && !p.run().active(); }));
    ASSERT_FALSE(p.UI_DispenserConectado());
    for (int i = 0; i < p.recarga().DosisCount(); ++i)
        ASSERT_EQ(p.recarga().GetDosis(i)->TipoCarga, 1) << "planned again for hand loading";
    asked.clear();
    ASSERT_TRUE(linkUp(sim, *tcp));
    ASSERT_TRUE(waitUntil([&] { return p.UI_DispenserConectado(); })) << "the box reads CONECTADO again";
    sim.sendMessage(QStringLiteral("close;%1|").arg(SimulatedDispenser::closedPatientOf(machineRef)));
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); }))
        << errors.join(u'\n').toStdString() << asked.join(u'|').toStdString();
    flushEvents();
    EXPECT_EQ(recargas(), 1) << "stored once";
    EXPECT_NE(existencias(), antes) << "with its stock";
    EXPECT_EQ(guides, 0) << "no guide for a blister the machine filled";
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO")))
        << warnings.join(u'|').toStdString();
    EXPECT_EQ(p.UI_Status(), usCompleted);
}

TEST_F(PatientLoadTest, ABlisterIsFinishedOnceWhateverComesFirst)
{
    struct Case {
        const char* name;
        int safetyMs;
        std::function<void(PatientLoadController&)> finish;
    };
    const Case cases[]{
        {"Generar Eiquetas racing the close", 60000,
         [this](PatientLoadController& p) {
             // The close is on the wire when the operator chooses the menu;
             // whichever is handled first, the other finds the blister done.
             sim.sendMessage(QStringLiteral("close;1717|"));
             flushEvents();
             p.GenerarEiquetas1Click();
         }},
        {"a close naming another patient, then ours", 60000,
         [this](PatientLoadController&) {
             sim.sendMessage(QStringLiteral("close;999|"));
             programHeardAll();
             EXPECT_EQ(recargas(), 0) << "another patient's close is not ours";
             sim.sendMessage(QStringLiteral("close;1717|"));
         }},
        {"the safety timer", 300, [](PatientLoadController&) {}},
    };
    // A reference the machine's close can name: a whole number.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET refPaciente = '1717' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int before = recargas();
        saved.clear();
        sim.sendClose = false;
        PatientLoadController& p = controller();
        p.timing.safetyMs = k.safetyMs;
        // One blister only: the patient's limit lifted.
        ASSERT_TRUE(runQuery(dm->mainDb(),
                             QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                        .isActive());
        p.PrepararRecarga();
        ASSERT_EQ(p.NumBlisCarga(), 1);
        p.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return p.safetyTimerActive(); })) << "every dose charged";
        k.finish(p);
        ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }));
        // The close the machine sends back, and its answer to our close,
        // have been handled.
        exchangeSettled();
        EXPECT_EQ(saved.size(), 1);
        EXPECT_FALSE(p.safetyTimerActive());
        EXPECT_EQ(recargas(), before + 1);
        EXPECT_EQ(sim.receivedNamed(QStringLiteral("CLOSE")).size(), 1);
        sim.clearReceived();
        // The next period starts after this one.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), pac}});
    }
}

TEST_F(PatientLoadTest, AnExtraTakeIsNeverChargedAndTheStartSaysTheLoadEndsByHand)
{
    lineaSpd(pac, kOtro, 40,
             {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
              {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
              {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
              {QStringLiteral("Toma5"), 1}});
    stock(pac, kOtro, 40, QStringLiteral("LX"), kCad, {{QStringLiteral("IdMedicamentoReal"), kOtro}});
    ASSERT_TRUE(runQuery(dm->mainDb(),
                         QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), pac}})
                    .isActive());
    QStringList reminded;
    PatientLoadController& p = controller();
    p.prefs.TipoBlister = 0;
    p.hooks.nonBlisterable = [&](const MemTable& rows, const QString& caption) {
        for (int r = 0; r < rows.rowCount(); ++r)
            reminded << caption + u'|' + rows.value(r, QStringLiteral("Medicamento")).toString();
    };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; })) << errors.join(u'\n').toStdString();
    // The warning says what is left to finish, and where.
    ASSERT_EQ(warnings.size(), 1);
    const QStringList warned = warnings.first().split(QStringLiteral("\n\r"));
    EXPECT_EQ(warned.mid(0, 4),
              (QStringList{QStringLiteral("ATENCION !!!!!!!!!"), QString(),
                           QStringLiteral("RECUERDA QUE HAY QUE FINALIZAR LA CARGA MANUALMENTE"),
                           QStringLiteral("CUANDO LA MAQUINA CIERRE ESTE BLISTER, PONGA A MANO:")}))
        << warnings.first().toStdString();
    ASSERT_EQ(warned.size(), 5) << "one line for the one dose left to the pharmacist";
    EXPECT_TRUE(warned.at(4).startsWith(QStringLiteral("- ")) && warned.at(4).contains(QStringLiteral("LORAZEPAM"))
                && warned.at(4).endsWith(QStringLiteral(": TOMA EXTRA, EN EL ESPACIO DEL CENTRO DEL BLISTER")))
        << warned.at(4).toStdString();
    const QStringList start = sim.receivedNamed(QStringLiteral("STARTU")).value(0).chopped(1).split(u';');
    ASSERT_GE(start.size(), 10);
    EXPECT_EQ(dispenserFromBase64(start.at(9)), QStringLiteral("1")) << "the manual-finish flag";
    EXPECT_EQ(sim.charges().size(), 3u);
    for (const auto& charge : sim.charges())
        EXPECT_NE(charge.medicationId, QString::number(kOtro));
    ASSERT_EQ(reminded.size(), 1);
    EXPECT_TRUE(reminded.first().startsWith(
        QStringLiteral("HAY QUE AÑADIR EN EL ESPACIO DEL CENTRO DEL BLISTER LOS SIGUIENTES MEDICAMENTOS :|%1")
            .arg(kOtro)))
        << reminded.first().toStdString();
}

TEST_F(PatientLoadTest, AMachineThatStopsAnsweringTurnsTheLoadToHandFillingWithTheGuides)
{
    PatientLoadController& p = controller();
    EXPECT_TRUE(p.UI_DispenserConectado());
    sim.disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return !tcp->HasClients(); }));
    p.Timer3Timer();
    EXPECT_FALSE(p.UI_DispenserConectado());
    EXPECT_EQ(p.tipoCarga(), 1);
    answerYes = true;
    QStringList guided;
    p.hooks.guide = [&](const FillingGuideRequest& r) {
        guided << r.producto;
        return 1;
    };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(guided.size(), 1) << "one dose per blister for this patient";
    EXPECT_TRUE(sim.charges().empty());
}

// Hand filling: the question, one guide per hand dose in load order, the
// blister saved after the last one; a cancelled guide cancels the blister.
class PatientLoadManualTest : public PatientLoadTest {
protected:
    void SetUp() override
    {
        PatientLoadTest::SetUp();
        // One blister with the three doses.
        ASSERT_TRUE(runQuery(dm->mainDb(),
                             QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                        .isActive());
    }

    PatientLoadController& manual(int confirmUpTo = 99)
    {
        PatientLoadController& p = controller();
        p.hooks.confirm = [this](const QString& q) {
            questions << q;
            return answerYes;
        };
        p.hooks.guide = [this, confirmUpTo](const FillingGuideRequest& r) {
            requests << r;
            return requests.size() <= confirmUpTo ? 1 : 2;
        };
        answerYes = true;
        return p;
    }

    QStringList questions;
    QList<FillingGuideRequest> requests;
};

TEST_F(PatientLoadManualTest, ForcedHandFillingWithEveryGuideConfirmedSavesTheBlister)
{
    PatientLoadController& p = manual();
    p.prefs.TipoBlister = 1;
    p.prefs.iCarporLote = 1;
    p.forzarCargaManual = true;
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(
        questions.value(0),
        QStringLiteral("Ahora tienes que realizar la carga del blister de forma manual. Sigue las Instrucciones"));
    ASSERT_EQ(requests.size(), 3);
    QStringList products;
    for (const FillingGuideRequest& r : requests) {
        products << r.producto;
        EXPECT_EQ(r.kind, GuideKind::Square);
        EXPECT_EQ(r.paciente, QStringLiteral("Maria Lopez"));
        EXPECT_EQ(r.caducidad, monthText(kCad)) << "loading by lot: the lot's expiry as mm/yyyy";
        EXPECT_FALSE(r.lote.isEmpty());
        EXPECT_EQ(r.dosis.split(u';').size(), 28);
        EXPECT_TRUE(r.dosis.startsWith(QStringLiteral("1;0;0;0;1;"))) << r.dosis.toStdString();
    }
    EXPECT_EQ(products,
              (QStringList{QStringLiteral("ENALAPRIL 20 MG 28 COMP"), QStringLiteral("ŁOSARTAN 50 MG 28 COMP"),
                           QStringLiteral("ATORVASTATINA 40 MG 28 COMP")}));
    EXPECT_TRUE(warnings.contains(QStringLiteral("Carga Realizada Completamente")));
    EXPECT_TRUE(sim.charges().empty()) << "nothing is sent to the machine for a hand blister";
    EXPECT_EQ(recargas(), 1);
    EXPECT_FALSE(p.forzarCargaManual);
    EXPECT_EQ(statesAtSave.size(), 1);
    EXPECT_EQ(labelled, QList<int>{saved.first()});
}

TEST_F(PatientLoadManualTest, ACancelledGuideSavesNothingAndPlansThePeriodAgain)
{
    PatientLoadController& p = manual(1);
    p.prefs.TipoBlister = 0;
    p.forzarCargaManual = true;
    p.InicioClick();
    ASSERT_EQ(requests.size(), 2) << "the second guide was cancelled; the third never shows";
    EXPECT_EQ(requests.first().kind, GuideKind::Round);
    ASSERT_TRUE(waitUntil([&] { return !p.run().active(); }));
    exchangeSettled();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(recargas(), 0);
    EXPECT_EQ(p.UI_Status(), usCanceled);
    EXPECT_TRUE(p.BlisterFinalizado());
    ASSERT_EQ(p.CDSRecarga().rowCount(), 3) << "planned again";
    for (int r = 0; r < 3; ++r)
        EXPECT_FALSE(p.CDSRecarga().value(r, QStringLiteral("Finalizado")).toBool()) << r;
}

TEST_F(PatientLoadManualTest, NoToTheQuestionCancelsBeforeAnyGuide)
{
    PatientLoadController& p = manual();
    p.forzarCargaManual = true;
    answerYes = false;
    p.hooks.confirm = [this](const QString& q) {
        questions << q;
        return false;
    };
    p.InicioClick();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(p.UI_Status(), usCanceled);
    EXPECT_EQ(recargas(), 0);
}

TEST_F(PatientLoadManualTest, ExchangeModeConfirmsEveryDoseWithoutAGuideAndWritesTheLoadFile)
{
    PatientLoadController& p = manual();
    sim.disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return !tcp->HasClients(); }));
    p.Timer3Timer();
    ASSERT_EQ(p.tipoCarga(), 1);
    p.prefs.TipoBlister = 3;
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(questions.value(0), QStringLiteral("Este proceso generará un fichero de exportacion tipo Qorv"));
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(QFile::exists(p.HDMIFilename())) << p.HDMIFilename().toStdString();
    EXPECT_TRUE(labelled.isEmpty()) << "no labels in exchange mode";
}

// A blister a stopped desk's machine closed, asked about at the next start
// and said filled, is stored over the loads of its week that spoke for it
// when its START went out (the run's own first blister of the week), and
// never over a load of that week stored elsewhere since: that one is a
// double dose, not stored and said so.
TEST_F(PatientLoadTest, ABlisterLeftIsStoredOverItsRunsOwnBlistersOfTheWeekOnly)
{
    struct Case {
        const char* name;
        bool accounted; // the load stored before spoke for the week at its START
        int loads; // stored afterwards
    };
    for (const Case& k : {Case{"the run's own first blister", true, 2}, Case{"a load stored elsewhere", false, 1}}) {
        SCOPED_TRACE(k.name);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
        PatientLoadController& p = controller();
        p.FormShow();
        const QDate week = p.FCarga();
        TRecarga first;
        p.recarga().CopyTo(first);
        for (const TDosisPtr& d : p.recarga().Doses())
            first.Add(std::make_shared<TDosis>(*d));
        first.idPaciente = pac;
        const int firstId = guardar(first, week);
        ASSERT_GT(firstId, 0);
        {
            MemTable lots;
            CreatePastillasUsadasCDS(lots);
            PatientLoadRun stopped;
            stopped.setWeekKey(QStringLiteral("a-desk-stopped"));
            CapturedPatientBlister& b = stopped.capture(p.recarga(), pac, QStringLiteral("P-17"),
                                                        QStringLiteral("Maria Lopez"), week, week.addDays(6), 2, 2,
                                                        lots);
            if (k.accounted)
                b.weekAccounted = {firstId};
            ASSERT_TRUE(stopped.startGoesOut() && stopped.ordersOut() && stopped.machineClosed());
        }
        errors.clear();
        p.hooks.blisterLeft = [](const QString&) -> std::optional<bool> { return true; };
        p.tellBlistersLeft();
        EXPECT_EQ(recargas(), k.loads) << errors.join(u'|').toStdString();
        EXPECT_EQ(errors.join(u'|').contains(QStringLiteral("SERIA UNA DOSIS DOBLE")), !k.accounted)
            << errors.join(u'|').toStdString();
        // Settled either way (a double is said, never handed over): nothing
        // is left to tell, and its week is free.
        bool askedAgain = false;
        p.hooks.blisterLeft = [&](const QString&) -> std::optional<bool> {
            askedAgain = true;
            return std::nullopt;
        };
        p.tellBlistersLeft();
        EXPECT_FALSE(askedAgain);
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
    }
}

// A period taken up after a cancel adds its blisters to the file that holds
// the first: none is lost and none is written twice.
TEST_F(PatientLoadTest, AnExchangePeriodTakenUpAfterACancelKeepsItsFirstBlisterInTheFile)
{
    PatientLoadController& p = controller();
    sim.disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return !tcp->HasClients(); }));
    p.Timer3Timer();
    ASSERT_EQ(p.tipoCarga(), 1);
    p.prefs.TipoBlister = 3;
    p.prefs.HDMIDir = programFolder();
    int asked = 0;
    p.hooks.confirm = [&](const QString&) { return ++asked != 2; }; // the second blister declined
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return asked >= 2 && !p.run().active(); })) << errors.join(u'\n').toStdString();
    ASSERT_EQ(saved.size(), 1);
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && !p.run().active(); })) << errors.join(u'\n').toStdString();
    LoadFileSettings reading = LoadFileSettings::fromIni();
    reading.encipher = true;
    QStringList numbers;
    for (const PendingLoadLine& l : LeerFicheroCargas(p.HDMIFilename(), reading).lines)
        numbers << l.SI_NUMCARGA;
    EXPECT_EQ(numbers.size(), 3);
    EXPECT_EQ(QSet<QString>(numbers.begin(), numbers.end()).size(), 3) << numbers.join(u' ').toStdString();
}

TEST_F(PatientLoadManualTest, AHandDoseOfAMachineBlisterIsGuidedBeforeTheClose)
{
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE SPD SET ICargaManual = 1 WHERE idPaciente = :p AND idMedicamento = :m"),
             {{QStringLiteral("p"), pac}, {QStringLiteral("m"), kAtorva}});
    PatientLoadController& p = manual();
    p.prefs.TipoBlister = 2;
    p.hooks.guide = [&](const FillingGuideRequest& r) {
        requests << r;
        // The machine has not been told to close while the guide shows.
        EXPECT_TRUE(sim.receivedNamed(QStringLiteral("CLOSE")).isEmpty());
        EXPECT_TRUE(saved.isEmpty());
        return 1;
    };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; })) << errors.join(u'\n').toStdString();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().producto, QStringLiteral("ATORVASTATINA 40 MG 28 COMP"));
    EXPECT_EQ(requests.first().kind, GuideKind::Front);
    EXPECT_EQ(sim.charges().size(), 2u) << "the hand dose never goes to the machine";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("CLOSE")).size(), 1);
}

TEST_F(PatientLoadManualTest, CancellingTheHandDoseOfAMachineBlisterSavesNothing)
{
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE SPD SET ICargaManual = 1 WHERE idPaciente = :p AND idMedicamento = :m"),
             {{QStringLiteral("p"), pac}, {QStringLiteral("m"), kAtorva}});
    PatientLoadController& p = manual(0);
    p.prefs.TipoBlister = 1;
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !requests.isEmpty(); })) << errors.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return p.UI_Status() == usCanceled && !p.run().active(); }));
    exchangeSettled();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(recargas(), 0);
}

TEST_F(PatientLoadTest, AStateReportWithACellBelowZeroNeverReachesTheDoses)
{
    sim.sendClose = false;
    PatientLoadController& p = controller();
    p.timing.safetyMs = 60000;
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.safetyTimerActive(); }));
    const QString name = sim.charges().at(0).name;
    std::vector<int> counts(28, 0);
    counts[0] = -1;
    sim.sendMessage(sim.statusMessage(QStringLiteral("2"), name, counts));
    programHeardAll();
    flushEvents();
    EXPECT_EQ(p.CDSRecarga().value(0, QStringLiteral("Estado")).toString(), QStringLiteral("Completado"));
    EXPECT_TRUE(p.safetyTimerActive());
    p.GenerarEiquetas1Click();
    EXPECT_EQ(saved.size(), 1);
}

// The machine closed a blister that could not be saved: it is kept, said
// so, and nothing else happens (no labels, no next blister, no leaving)
// until it is saved again or discarded.
class PatientLoadSaveFailedTest : public PatientLoadTest {
protected:
    PatientLoadController& failFirstSave()
    {
        PatientLoadController& p = controller();
        // The first blister's medication leaves the catalogue while it is filled.
        sim.beforePill = [this](int charge, int pill) {
            if (charge == 0 && pill == 1 && sim.receivedNamed(QStringLiteral("STARTU")).size() == 1)
                runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = :m"),
                         {{QStringLiteral("m"), kEnalapril}});
        };
        p.InicioClick();
        EXPECT_TRUE(waitUntil([&] { return p.savePending(); }));
        exchangeSettled();
        return p;
    }
};

TEST_F(PatientLoadSaveFailedTest, TheFilledBlisterIsKeptAndSavedOnceOnTheRetry)
{
    const QString antes = existencias();
    PatientLoadController& p = failFirstSave();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("GUARDAR DE NUEVO"))) << errors.first().toStdString();
    EXPECT_EQ(recargas(), 0);
    EXPECT_TRUE(labelled.isEmpty()) << "no labels";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "no next blister";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("CLOSE")).size(), 1) << "the machine was let go";
    EXPECT_EQ(p.UI_Status(), usCompleted);
    EXPECT_EQ(p.run().state(), RunState::SaveFailed);
    EXPECT_FALSE(p.navigationRefusal().isEmpty());
    // Leaving, starting again or planning again are refused with the reason.
    warnings.clear();
    EXPECT_FALSE(p.Salir());
    p.InicioClick();
    p.EnterKey();
    EXPECT_EQ(warnings.size(), 3);
    for (const QString& w : warnings)
        EXPECT_EQ(w, QStringLiteral("EL BLISTER LLENADO NO SE HA GUARDADO: GUARDELO DE NUEVO O DESCARTELO ANTES"));
    EXPECT_EQ(existencias(), antes);

    // The medication is back: the retry saves the blister the machine
    // filled, and the period goes on.
    addMedication(kEnalapril, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                  {{QStringLiteral("SPD"), 1}});
    p.ReintentarGuardado();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && p.UI_Status() == usCompleted && !p.run().active(); }))
        << errors.join(u'\n').toStdString();
    EXPECT_EQ(labelled, saved);
    QSqlQuery q = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT r.Notas, l.idMedicamento FROM Recarga r JOIN RecargaLinea l "
                                          "ON l.idRecarga = r.idRecarga WHERE r.idPaciente = :p ORDER BY r.idRecarga"),
                           {{QStringLiteral("p"), pac}});
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString() + u'=' + q.value(1).toString();
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("1/3=%1").arg(kEnalapril), QStringLiteral("2/3=%1").arg(kLosartan),
                           QStringLiteral("3/3=%1").arg(kAtorva)}));
    p.ReintentarGuardado();
    EXPECT_EQ(recargas(), 3) << "saved once";
}

// The treatment version a blister was prepared from is marked loaded in the
// load's own commit: a mark the database refuses leaves no load behind
// (the blister is kept to be saved again), and a load is never stored
// without its mark.
TEST_F(PatientLoadSaveFailedTest, TheTreatmentVersionIsMarkedInTheLoadsOwnCommit)
{
    ASSERT_TRUE(CargaCDSHistorico(*dm, pac)); // version 1, not loaded yet
    // The second load's mark is refused.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER qorv_test_no_mark BEFORE UPDATE OF Iucarga ON SPDHIST "
                            "WHEN (SELECT COUNT(*) FROM Recarga) >= 2 "
                            "BEGIN SELECT RAISE(ABORT, 'MARCA RECHAZADA'); END"));
    PatientLoadController& p = controller();
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.savePending(); })) << errors.join(u'\n').toStdString();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("MARCA RECHAZADA"))) << errors.first().toStdString();
    EXPECT_EQ(recargas(), 1) << "the load whose mark was refused is not stored";
    const auto marca = [&] {
        return dm->fgleerdato(QStringLiteral("SELECT Fecultcarga FROM SPDHIST WHERE Idpaciente = :p AND Iucarga = 1 "
                                             "GROUP BY Fecultcarga"),
                              {{QStringLiteral("p"), pac}});
    };
    const auto ultimaCarga = [&] {
        return dm->fgleerdato(QStringLiteral("SELECT FechaRealizado FROM Recarga WHERE idRecarga = "
                                             "(SELECT MAX(idRecarga) FROM Recarga WHERE idPaciente = :p)"),
                              {{QStringLiteral("p"), pac}});
    };
    EXPECT_FALSE(ultimaCarga().isNull());
    EXPECT_EQ(marca(), ultimaCarga()) << "the first load marked its version";

    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER qorv_test_no_mark"));
    p.ReintentarGuardado();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && !p.run().active(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(recargas(), 3);
    EXPECT_EQ(marca(), ultimaCarga()) << "the version carries the date of the last load";
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPDHIST WHERE Idpaciente = :p AND Iucarga <> 1"),
                             {{QStringLiteral("p"), pac}})
                  .toInt(),
              0);
}

TEST_F(PatientLoadSaveFailedTest, ADiscardIsAskedWritesNothingAndLeavesTheStockAsItWas)
{
    const QString antes = existencias();
    PatientLoadController& p = failFirstSave();
    answerYes = false;
    p.DescartarBlister();
    EXPECT_TRUE(p.savePending()) << "answered no: still kept";
    answerYes = true;
    p.DescartarBlister();
    EXPECT_FALSE(p.savePending());
    EXPECT_FALSE(p.run().active());
    EXPECT_EQ(p.UI_Status(), usCanceled);
    EXPECT_EQ(recargas(), 0);
    EXPECT_EQ(existencias(), antes);
    EXPECT_TRUE(p.inicioShown());
    EXPECT_TRUE(p.Salir()) << "nothing holds the screen any more";
}

// The saved lines of the patient's loads, "blister=medication x quantity",
// in the order they were saved.
QStringList savedLines(TDM& dm, int pac)
{
    QSqlQuery q = runQuery(
        dm.mainDb(),
        QStringLiteral("SELECT r.Notas, l.idMedicamento, l.CANTIDAD FROM Recarga r JOIN RecargaLinea l "
                       "ON l.idRecarga = r.idRecarga WHERE r.idPaciente = :p "
                       "ORDER BY r.idRecarga, l.idMedicamento"),
        {{QStringLiteral("p"), pac}});
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString() + u'=' + q.value(1).toString() + u'x' + q.value(2).toString();
    return lines;
}

TEST_F(PatientLoadTest, NoToTheLeaveQuestionWhileTheChargesGoOutLetsTheSendingGoOn)
{
    ASSERT_TRUE(runQuery(dm->mainDb(),
                         QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), pac}})
                    .isActive());
    PatientLoadController& p = controller();
    p.timing.chargeGapMs = 40;
    answerYes = false;
    int asked = 0;
    // The pharmacist presses "Cerrar" once the first charge order is out.
    QTimer leave;
    QObject::connect(&leave, &QTimer::timeout, [&] {
        if (asked == 0 && sim.charges().size() == 1) {
            ++asked;
            EXPECT_FALSE(p.Salir());
        }
    });
    leave.start(1);
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sim.charges().size(), 3u) << "every charge order went out";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("INIT")).size(), 1);
    EXPECT_EQ(p.UI_Status(), usCompleted);
    EXPECT_EQ(recargas(), 1);
}

TEST_F(PatientLoadTest, ACancelOnTheSecondBlisterPlansOnlyTheBlistersNotYetSaved)
{
    sim.zeroAfterCancel = true;
    PatientLoadController& p = controller();
    sim.beforePill = [this](int charge, int pill) {
        if (charge == 0 && pill == 2 && sim.receivedNamed(QStringLiteral("STARTU")).size() == 2) {
            sim.beforePill = nullptr;
            sim.cancelFilling();
        }
    };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.UI_Status() == usCanceled; })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(recargas(), 1);
    EXPECT_EQ(p.CDSRecarga().rowCount(), 2) << "blister 1 is saved: only the other two are planned";
    EXPECT_EQ(p.NumBlisCarga(), 2);
    const QString afterFirst = existencias();
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && !p.run().active(); }))
        << errors.join(u'\n').toStdString() << warnings.join(u'\n').toStdString() << saved.size()
        << runStateName(p.run().state()).toStdString() << orders().join(u',').toStdString();
    EXPECT_EQ(recargas(), 3);
    EXPECT_EQ(savedLines(*dm, pac),
              QStringList({QStringLiteral("1/3=%1x7").arg(kEnalapril), QStringLiteral("2/3=%1x7").arg(kLosartan),
                           QStringLiteral("3/3=%1x7").arg(kAtorva)}));
    // Enalapril gave its tablets once, with the first blister.
    EXPECT_EQ(existencias().section(u' ', 0, 0), afterFirst.section(u' ', 0, 0));
    EXPECT_TRUE(existencias().startsWith(QStringLiteral("%1/L%2:33").arg(kEnalapril).arg(kEnalapril % 100)))
        << existencias().toStdString();
}

// The screen is closed after a cancel on the second blister and opened
// again: what the run saved is read back from the database, so the reopened
// screen plans the same week, only the blisters not yet saved, numbered on,
// and says so.
TEST_F(PatientLoadTest, AReopenedScreenGoesOnWhereTheCancelledRunStopped)
{
    sim.zeroAfterCancel = true;
    PatientLoadController& first = controller();
    const QDate semana = first.FCarga();
    sim.beforePill = [this](int charge, int pill) {
        if (charge == 0 && pill == 2 && sim.receivedNamed(QStringLiteral("STARTU")).size() == 2) {
            sim.beforePill = nullptr;
            sim.cancelFilling();
        }
    };
    first.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return first.UI_Status() == usCanceled; })) << errors.join(u'\n').toStdString();
    ASSERT_EQ(recargas(), 1);
    const QString afterFirst = existencias();

    // Closed and opened again.
    warnings.clear();
    PatientLoadController& p = controller();
    EXPECT_EQ(p.FCarga(), semana) << "the week the run stopped in, not the next one";
    EXPECT_EQ(p.CDSRecarga().rowCount(), 2) << "blister 1 is saved: only the other two are planned";
    EXPECT_EQ(p.NumBlisCarga(), 2);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("1 DE 3"))) << warnings.join(u'|').toStdString();
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && !p.run().active(); }))
        << errors.join(u'\n').toStdString() << warnings.join(u'\n').toStdString() << saved.size();
    EXPECT_EQ(recargas(), 3);
    EXPECT_EQ(savedLines(*dm, pac),
              QStringList({QStringLiteral("1/3=%1x7").arg(kEnalapril), QStringLiteral("2/3=%1x7").arg(kLosartan),
                           QStringLiteral("3/3=%1x7").arg(kAtorva)}));
    // Enalapril gave its tablets once, with the first blister.
    EXPECT_EQ(existencias().section(u' ', 0, 0), afterFirst.section(u' ', 0, 0));
    // Once the week is whole, a reopened screen plans the next one.
    controller();
    EXPECT_EQ(c->FCarga(), semana.addDays(7));
    EXPECT_EQ(c->CDSRecarga().rowCount(), 3);
}

TEST_F(PatientLoadTest, CancelInThePauseBetweenBlistersSendsNothingMoreAndSaysSo)
{
    PatientLoadController& p = controller();
    // Cancelar while the run waits before blister 2.
    bool cancelled = false;
    QObject::connect(&p, &PatientLoadController::runChanged, [&] {
        if (p.run().state() == RunState::Between && !cancelled) {
            cancelled = true;
            EXPECT_TRUE(p.allows(RunCommand::Stop));
            QTimer::singleShot(0, [&] { p.Cancelar1Click(); });
        }
    });
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return cancelled && !p.run().active(); })) << errors.join(u'\n').toStdString();
    // Nothing more goes out: the pause's own timer would have fired by now.
    timerOfLengthPassed(p.timing.betweenBlistersMs);
    exchangeSettled();
    EXPECT_EQ(recargas(), 1);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1);
    EXPECT_EQ(p.UI_Status(), usCanceled);
    EXPECT_EQ(warnings,
              QStringList{QStringLiteral("CARGA CANCELADA: NO SE HA ENVIADO NINGUN BLISTER MAS A LA MAQUINA\r\n"
                                         "BLISTERS GUARDADOS DEL PERIODO: 1 DE 3")});
    EXPECT_EQ(p.CDSRecarga().rowCount(), 2) << "the two blisters not sent are planned again";
}

TEST_F(PatientLoadTest, ADoseOutsideTheBlisterGoesWithTheFirstBlisterOfThePeriodOnly)
{
    lineaSpd(pac, 300, 40,
             {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
              {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
              {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
    PatientLoadController& p = controller();
    ASSERT_EQ(p.CDSOtros().rowCount(), 1);
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && !p.run().active(); })) << errors.join(u'\n').toStdString();
    const QStringList lines = savedLines(*dm, pac);
    EXPECT_EQ(lines.filter(QStringLiteral("=300x")).size(), 1) << lines.join(u',').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("=300x")).value(0).startsWith(QStringLiteral("1/3=")))
        << "the first blister";
}

TEST_F(PatientLoadTest, GenerarEiquetasBeforeEveryDoseIsChargedNamesThemAsksAndSavesWhatWasCharged)
{
    ASSERT_TRUE(runQuery(dm->mainDb(),
                         QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), pac}})
                    .isActive());
    PatientLoadController& p = controller();
    QStringList questions;
    p.hooks.confirm = [&](const QString& q) {
        questions << q;
        return answerYes;
    };
    // The machine stops with enalapril placed and three pills of losartan.
    sim.beforePill = [this](int charge, int pill) {
        if (charge == 1 && pill == 3)
            sim.pauseFilling();
    };
    const QString antes = existencias();
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.CDSRecarga().value(1, QStringLiteral("Falta")).toInt() == 4; }));
    programHeardAll(); // every report up to the pause
    flushEvents();
    answerYes = false;
    p.GenerarEiquetas1Click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains(QStringLiteral("ŁOSARTAN"))) << questions.first().toStdString();
    EXPECT_TRUE(questions.first().contains(QStringLiteral("ATORVASTATINA")));
    EXPECT_FALSE(questions.first().contains(QStringLiteral("ENALAPRIL")));
    EXPECT_EQ(recargas(), 0) << "answered no: the blister goes on";
    EXPECT_EQ(p.run().state(), RunState::Filling);
    answerYes = true;
    p.GenerarEiquetas1Click();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(savedLines(*dm, pac),
              QStringList({QStringLiteral("1/1=%1x7").arg(kEnalapril), QStringLiteral("1/1=%1x3").arg(kLosartan)}));
    // Stock gave what the machine placed: 7, 3 and nothing.
    const QStringList before = antes.split(u' ', Qt::SkipEmptyParts);
    const QStringList after = existencias().split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(before.size(), 3);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(before.at(0).section(u':', 1).toInt() - after.at(0).section(u':', 1).toInt(), 7);
    EXPECT_EQ(before.at(1).section(u':', 1).toInt() - after.at(1).section(u':', 1).toInt(), 3);
    EXPECT_EQ(before.at(2), after.at(2));
}

TEST_F(PatientLoadTest, AnotherPatientsScreenCannotStartASecondLoadOnTheMachine)
{
    // The workspace tab of another patient, with its load screen.
    const int otro = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-18")}});
    lineaSpd(otro, kEnalapril, 40,
             {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
              {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
              {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
    PatientLoadController b(dm.get(), tcp.get());
    b.prefs.iCheckTH = 0;
    b.setIdPaciCode(QString::number(otro));
    QStringList refusals;
    b.hooks.warning = [&](const QString& t) { refusals << t; };
    b.hooks.error = [&](const QString& t) { refusals << t; };
    b.hooks.confirm = [](const QString&) { return false; };
    b.FormShow();
    EXPECT_TRUE(b.navigationRefusal().isEmpty()) << "an idle screen holds nothing";

    dm->setIdPacienteActivo(pac);
    PatientLoadController& a = controller();
    a.timing.betweenBlistersMs = 300;
    // Between two blisters the machine is back at mode 0 and the run waits:
    // the other patient's tab is brought to the front and "INICIO" pressed.
    int tried = 0;
    QObject::connect(&a, &PatientLoadController::waitingChanged, [&](bool waiting) {
        if (!waiting || tried++ > 0)
            return;
        EXPECT_EQ(saved.size(), 1);
        EXPECT_FALSE(a.navigationRefusal().isEmpty()) << "the main window's menus are refused meanwhile";
        dm->setIdPacienteActivo(otro);
        b.InicioClick();
    });
    a.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3 && !a.run().active(); }))
        << errors.join(u'\n').toStdString() << orders().join(u',').toStdString();
    EXPECT_EQ(tried, 2);
    EXPECT_EQ(refusals, QStringList{QStringLiteral("LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE")});
    EXPECT_FALSE(b.run().active());
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 3) << "no start for the other patient";
    // Each blister is saved under its own patient, whoever is current now.
    for (int id : saved)
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :r"),
                                 {{QStringLiteral("r"), id}})
                      .toInt(),
                  pac);
    EXPECT_EQ(dm->idPacienteActivo(), otro) << "the patient in front stays current";
    // Once the run is over, the other screen may start.
    EXPECT_TRUE(b.allows(RunCommand::Start));
}

class PatientLoadPacksTest : public PatientLoadTest, public ::testing::WithParamInterface<bool> {};

// A refused pack counts no tablet; once a pack is accepted every charging
// report counts one portion under its lot; the lots reach the load only in
// the full edition.
TEST_P(PatientLoadPacksTest, TabletsCountUnderTheAcceptedPackAndLotsAreRecordedOnlyInTheFullEdition)
{
    const bool full = GetParam();
    setExecutableNameOverride(full ? QStringLiteral("Qorv") : QStringLiteral("Qorv_Dosarion"));
    ASSERT_TRUE(runQuery(dm->mainDb(),
                         QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), pac}})
                    .isActive());
    sim.beforePill = [this](int charge, int pill) {
        const auto charges = sim.charges();
        if (charge == 0 && pill == 0)
            sim.emitBarcode(charges.at(0).medicationId, envase(kOtro, kCad, QStringLiteral("X9")));
        if (charge == 0 && pill == 2)
            sim.emitBarcode(charges.at(0).medicationId, envase(kEnalapril, kCad, QStringLiteral("SCAN1")));
    };
    PatientLoadController& p = controller();
    p.prefs.iCapLoteScan = 1;
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; })) << errors.join(u'\n').toStdString();
    // The machine got the refusal, then the acceptance.
    QStringList answers;
    for (const QString& m : sim.receivedNamed(QStringLiteral("ANS_VALBARCODEU")))
        answers << dispenserFromBase64(m.section(u';', 1, 1));
    EXPECT_EQ(answers, QStringList({"0", "1"}));
    // Pills 3 to 7 of enalapril were placed under the accepted pack.
    const MemTable& used = p.CDSPastillasUsadas();
    ASSERT_EQ(used.rowCount(), 1);
    EXPECT_EQ(used.value(0, QStringLiteral("IDMedicamentoR")).toString(), QString::number(kEnalapril));
    EXPECT_EQ(used.value(0, QStringLiteral("Lote")).toString(), QStringLiteral("SCAN1"));
    EXPECT_EQ(used.value(0, QStringLiteral("Cantidad")).toInt(), 5);
    const QVariant scanned = dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM RecargaLinea WHERE idRecarga = :r "
                                                           "AND LOTE = 'SCAN1'"),
                                            {{QStringLiteral("r"), saved.first()}});
    EXPECT_EQ(scanned.toInt() > 0, full);
    setExecutableNameOverride(QStringLiteral("Qorv"));
}

INSTANTIATE_TEST_SUITE_P(Editions, PatientLoadPacksTest, ::testing::Values(true, false));

// With the reader on, a pack whose scan carries no lot (its EAN-13): the
// pills that went into the blister leave the patient's stock all the same,
// recorded as of no lot ("*****"), as the planned load took them.
TEST_F(PatientLoadTest, PillsOfAPackScannedWithoutALotLeaveTheStock)
{
    ASSERT_TRUE(runQuery(dm->mainDb(),
                         QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), pac}})
                    .isActive());
    QString scanned;
    sim.beforePill = [this, &scanned](int charge, int pill) {
        if (charge != 0 || pill != 0)
            return;
        scanned = sim.charges().at(0).medicationId;
        sim.emitBarcode(scanned, QStringLiteral("847000") + scanned); // the pack's EAN-13: no lot
    };
    const auto left = [this](const QString& med) {
        return dm
            ->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idPaciente = :p "
                                        "AND idMedicamento = :m"),
                         {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med.toInt()}})
            .toDouble();
    };
    PatientLoadController& p = controller();
    p.prefs.iCapLoteScan = 1;
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); })) << errors.join(u'\n').toStdString();
    ASSERT_FALSE(scanned.isEmpty());
    const MemTable& used = p.CDSPastillasUsadas();
    ASSERT_EQ(used.rowCount(), 1);
    EXPECT_EQ(used.value(0, QStringLiteral("IDMedicamentoR")).toString(), scanned);
    EXPECT_EQ(used.value(0, QStringLiteral("Cantidad")).toInt(), 7);
    EXPECT_DOUBLE_EQ(left(scanned), 40.0 - 7.0);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT LOTE) FROM RecargaLinea WHERE IDRECARGA = :r "
                                            "AND IDMEDICAMENTO = :m"),
                             {{QStringLiteral("r"), saved.first()}, {QStringLiteral("m"), scanned.toInt()}})
                  .toString(),
              QStringLiteral("*****"));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral(
                                 "SELECT SUM(CANTIDAD) FROM RecargaLinea WHERE IDRECARGA = :r AND IDMEDICAMENTO = :m"),
                             {{QStringLiteral("r"), saved.first()}, {QStringLiteral("m"), scanned.toInt()}})
                  .toDouble(),
              7.0);
    for (const int med : {kEnalapril, kLosartan, kAtorva})
        EXPECT_DOUBLE_EQ(left(QString::number(med)), 33.0) << med;
}

// A patient with 7 ENALAPRIL left of lot E2602 and a new pack E2701 of 28
// taken in, 1-0-1-0. With the reader on the machine scans the E2602 pack
// and reports it for all 14 pills it fills: 7 leave E2602 and 7 E2701, each
// line under its lot, as the same week filled with the reader off takes
// them. No pill is taken twice, none invented.
TEST_F(PatientLoadTest, PillsBeyondWhatTheScannedLotHoldsLeaveTheOtherPackOnce)
{
    sim.scanEachPack = true;
    sim.packOf = [](const QString& id) { return envase(id.toInt(), kCad, QStringLiteral("E2602")); };
    int n = 0;
    for (const bool lector : {true, false}) {
        SCOPED_TRACE(lector ? "reader on" : "reader off");
        pac = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-7%1").arg(++n)},
                        {QStringLiteral("IConInven"), 1},
                        {QStringLiteral("NumMediporBlister"), QVariant()}});
        dm->setIdPacienteActivo(pac);
        lineaSpd(pac, kEnalapril, 35,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-1-0:D:D:1")},
                  {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
        stock(pac, kEnalapril, 7, QStringLiteral("E2602"), kCad, {{QStringLiteral("IdMedicamentoReal"), kEnalapril}});
        stock(pac, kEnalapril, 28, QStringLiteral("E2701"), kCad.addMonths(11),
              {{QStringLiteral("IdMedicamentoReal"), kEnalapril}});
        saved.clear();
        errors.clear();
        const int scansBefore = sim.scansMade();
        PatientLoadController& p = controller();
        p.prefs.iCapLoteScan = lector ? 1 : 0;
        ASSERT_EQ(p.NumBlisCarga(), 1);
        p.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); }))
            << errors.join(u'\n').toStdString();
        exchangeSettled();
        if (lector) {
            ASSERT_EQ(sim.scansMade() - scansBefore, 1);
            ASSERT_EQ(p.CDSPastillasUsadas().rowCount(), 1);
            EXPECT_EQ(p.CDSPastillasUsadas().value(0, QStringLiteral("Lote")).toString(), QStringLiteral("E2602"));
            EXPECT_EQ(p.CDSPastillasUsadas().value(0, QStringLiteral("Cantidad")).toInt(), 14);
        }
        EXPECT_EQ(existencias().toStdString(), QStringLiteral("%1/E2701:21 ").arg(kEnalapril).toStdString());
        QStringList lineas;
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT LOTE, CANTIDAD, IDINVENTARIO FROM RecargaLinea "
                                              "WHERE IDRECARGA = :r ORDER BY LOTE"),
                               {{QStringLiteral("r"), saved.first()}});
        while (q.next())
            lineas << q.value(0).toString() + u':' + q.value(1).toString()
                    + (q.value(2).toInt() > 0 ? QString() : QStringLiteral(" (sin existencias)"));
        EXPECT_EQ(lineas.join(u' ').toStdString(), "E2602:7 E2701:7");
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

TEST_F(PatientLoadTest, IniciarAcceptsByHandOnlyAPackTheMachineWasRefused)
{
    const auto answers = [this] {
        QStringList out;
        for (const QString& m : sim.received())
            if (m.startsWith(QLatin1String("ANS_VALBARCODE")))
                out << dispenserFromBase64(m.section(u';', 1, 1));
        return out;
    };
    sim.sendClose = false;
    PatientLoadController& p = controller();
    p.timing.safetyMs = 60000;
    p.BTAceptMediClick();
    machineHeardAll();
    EXPECT_TRUE(answers().isEmpty()) << "no check pending";
    sim.beforePill = [this](int charge, int pill) {
        if (charge == 0 && pill == 0)
            sim.emitBarcode(QString::number(kEnalapril), envase(kOtro, kCad, QStringLiteral("X9")));
    };
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 1; }));
    EXPECT_EQ(answers().value(0), QStringLiteral("0"));
    p.BTAceptMediClick();
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 2; }));
    EXPECT_EQ(answers().value(1), QStringLiteral("1"));
    p.BTAceptMediClick();
    machineHeardAll();
    EXPECT_EQ(answers().size(), 2) << "accepted once";
}

TEST_F(PatientLoadTest, ADayWithTreatmentButNoDoseIsClosedAsAStateNineLoad)
{
    // Every line starts in a month: nothing to load this week.
    ASSERT_TRUE(runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Inicio = :d WHERE idPaciente = :p"),
                         {{QStringLiteral("d"), dbDate(QDate::currentDate().addDays(40))}, {QStringLiteral("p"), pac}})
                    .isActive());
    answerYes = false;
    PatientLoadController& p = controller();
    EXPECT_EQ(recargas(), 0) << "answered no: nothing written";
    EXPECT_EQ(p.UI_Status(), usLoaded);
    answerYes = true;
    p.PrepararRecarga();
    ASSERT_EQ(recargas(), 1);
    EXPECT_EQ(p.UI_Status(), usCompleted);
    EXPECT_TRUE(p.CargaCerrada());
    const QDate hoy = QDate::currentDate();
    const auto row = dm->rows(QStringLiteral("SELECT * FROM Recarga WHERE idPaciente = :p"),
                              {{QStringLiteral("p"), pac}});
    ASSERT_EQ(row.size(), 1u);
    const QVariantMap& r = row.front();
    EXPECT_EQ(r.value(QStringLiteral("Estado")).toInt(), 9);
    EXPECT_EQ(r.value(QStringLiteral("refRecarga")).toInt(), 5);
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaInicio"))), hoy);
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaFin"))), hoy.addDays(6));
    for (const char* f : {"FechaEntrega", "FechaRetornado", "FechaRecogida"})
        EXPECT_EQ(dbToDate(r.value(QString::fromLatin1(f))), hoy) << f;
    EXPECT_FALSE(r.value(QStringLiteral("BFRefRecarga")).toString().isEmpty());
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                  .toInt(),
              5);
    // "INICIO" now refuses quietly: the date was closed.
    errors.clear();
    p.IniciarBlister();
    EXPECT_TRUE(errors.isEmpty());
    // The next plan starts after the closed week.
    answerYes = false;
    p.FormShow(); // "Nueva"
    EXPECT_EQ(p.FCarga(), hoy.addDays(7));
}

// With the reader on (Configurar > Preferencias > INVENTARIO "USAR LOTE Y
// CADUCIDAD ESCANEADO" SI) the machine scans each pack and acts on the
// first answer it gets. The full edition's own load-file console, filling
// nothing, hears every scan too: only the run that holds the machine
// answers, once a scan, so the right packs fill the week and a pack of
// another medicine cancels it.
TEST_F(PatientLoadTest, EachScannedPackIsAnsweredOnceByTheRunThatHoldsTheMachine)
{
    QStringList consoleSaid;
    const auto console = idleLoadConsole(dm.get(), tcp.get(), &consoleSaid);
    sim.scanEachPack = true;
    sim.zeroAfterCancel = true;
    struct Case {
        const char* name;
        QString ref;
        int wrongPackFor; // the medicine whose pack is another one; 0: none
        int scans;
        bool filled;
    };
    for (const Case& k : {Case{"the second pack is of another medicine", QStringLiteral("P-21"), kLosartan, 2, false},
                          Case{"every pack is right", QStringLiteral("P-22"), 0, 3, true}}) {
        SCOPED_TRACE(k.name);
        pac = pacienteConTratamiento(k.ref, QVariant());
        saved.clear();
        warnings.clear();
        errors.clear();
        sim.packOf = [&](const QString& id) {
            // The pack of the lot in stock.
            return envase(id.toInt() == k.wrongPackFor ? kOtro : id.toInt(), kCad,
                          QStringLiteral("L") + QString::number(id.toInt() % 100));
        };
        const qsizetype answersBefore = sim.scanAnswers().size();
        const int scansBefore = sim.scansMade();
        const QString antes = existencias();
        PatientLoadController& p = controller();
        p.prefs.iCapLoteScan = 1;
        ASSERT_EQ(p.NumBlisCarga(), 1);
        p.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return !p.run().active() && sim.scansMade() - scansBefore == k.scans; }))
            << errors.join(u'\n').toStdString();
        exchangeSettled();
        const QStringList answers = sim.scanAnswers().mid(answersBefore);
        ASSERT_EQ(answers.size(), k.scans) << "one answer a scan: " << answers.join(u'|').toStdString();
        for (int i = 0; i < k.scans; ++i) {
            const bool right = k.filled || i < k.scans - 1;
            EXPECT_TRUE(answers.at(i).startsWith(right ? QStringLiteral("1;") : QStringLiteral("0;")))
                << answers.at(i).toStdString();
        }
        if (k.filled) {
            EXPECT_EQ(saved.size(), 1);
            EXPECT_EQ(p.UI_Status(), usCompleted);
            EXPECT_NE(existencias(), antes);
        } else {
            EXPECT_EQ(answers.last(), QStringLiteral("0;MEDICAMENTO INCORRECTO"));
            EXPECT_TRUE(saved.isEmpty());
            EXPECT_EQ(p.UI_Status(), usCanceled);
            EXPECT_EQ(existencias(), antes);
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
    EXPECT_TRUE(consoleSaid.isEmpty()) << consoleSaid.join(u'|').toStdString();
}

// A machine connected a moment before "INICIO" (the box still reads
// DESCONECTADO): each pack it scans is answered once, by the run filling
// it, by the patient screen's rules; the console behind says nothing.
TEST_F(PatientLoadTest, APackScannedRightAfterTheMachineConnectsIsAnsweredByTheRunFillingIt)
{
    QStringList consoleSaid;
    const auto console = idleLoadConsole(dm.get(), tcp.get(), &consoleSaid);
    sim.scanEachPack = true;
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    sim.packOf = [&](const QString& id) {
        return envase(id.toInt(), kCad, QStringLiteral("L") + QString::number(id.toInt() % 100));
    };
    PatientLoadController& p = controller();
    p.prefs.iCapLoteScan = 1;
    ASSERT_TRUE(p.UI_DispenserConectado());
    sim.disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return !tcp->IsAlive(); }));
    p.Timer3Timer();
    ASSERT_FALSE(p.UI_DispenserConectado());
    ASSERT_TRUE(linkUp(sim, *tcp));
    ASSERT_FALSE(p.UI_DispenserConectado()) << "the box has not looked again";
    const qsizetype answersBefore = sim.scanAnswers().size();
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !p.run().active() && sim.scansMade() == 3; }))
        << errors.join(u'\n').toStdString();
    exchangeSettled();
    const QStringList answers = sim.scanAnswers().mid(answersBefore);
    EXPECT_EQ(answers.size(), 3) << "one answer a scan: " << answers.join(u'|').toStdString();
    for (const QString& a : answers)
        EXPECT_TRUE(a.startsWith(QStringLiteral("1;"))) << a.toStdString();
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(p.UI_Status(), usCompleted);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(consoleSaid.isEmpty()) << consoleSaid.join(u'|').toStdString();
}

// With the reader on, the machine scans the one pack of each blister and
// the screen answers by the country's rule, from the catalogue's barcode
// tables: a right pack fills the blister, and a pack refused is said on
// the screen with its code and why. Spain: a catalogue typed by hand holds
// the six digits (712340), the pack's EAN-13 carries the seven (7123408);
// a generic of the group comes by its EAN-13 too. The United Kingdom: the
// GTIN of the pack's GS1 DataMatrix, and a product of the same virtual
// product. The U.S.A.: the NDC of the UPC-A, also sent as an EAN-13.
TEST_F(PatientLoadTest, EachCountrysRightPackFillsTheBlisterTheMachineScans)
{
    // OMEPRAZOL 712340 and its generic 712346, one homogeneous group.
    addMedication(712340, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("IdMedAgru"), QStringLiteral("OME20")}});
    addMedication(712346, QStringLiteral("OMEPRAZOL CINFA"), QStringLiteral("20 MG 28 CAPS"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("IdMedAgru"), QStringLiteral("OME20")}});
    // The UK: two products of one virtual product, a third of another.
    addMedication(41001, QStringLiteral("AMLODIPINE ACCORD"), QStringLiteral("5 MG 28 TAB"),
                  {{QStringLiteral("SPD"), 1}});
    for (const auto& [gtin, apid, vpid] :
         {std::tuple{"5000000000029", "41001", "V-AML5"}, std::tuple{"5000000000036", "41002", "V-AML5"},
          std::tuple{"5000000000043", "41003", "V-ATE50"}})
        insert(QStringLiteral("UK_Barcode"),
               {{QStringLiteral("gtin"), QString::fromLatin1(gtin)},
                {QStringLiteral("apid"), QString::fromLatin1(apid)},
                {QStringLiteral("vpid"), QString::fromLatin1(vpid)}});
    // The U.S.A.: the product of NDC 0345-1234 is the medicine 3451234.
    addMedication(3451234, QStringLiteral("IBUPROFEN"), QStringLiteral("200 MG 30 TAB"), {{QStringLiteral("SPD"), 1}});
    insert(QStringLiteral("US_Barcode"),
           {{QStringLiteral("ndc"), QStringLiteral("0345-1234")},
            {QStringLiteral("ndcid"), QStringLiteral("3451234")},
            {QStringLiteral("pa"), QStringLiteral("IBUPROFEN")},
            {QStringLiteral("panum"), QStringLiteral("200")},
            {QStringLiteral("paunid"), QStringLiteral("MG")}});
    const QString matrix = QStringLiteral("17") + kCad.toString(QStringLiteral("yyMMdd")) + QStringLiteral("10B7") + kGS
        + QStringLiteral("21S1");
    sim.scanEachPack = true;
    sim.zeroAfterCancel = true;
    struct Case {
        const char* name;
        const char* pais;
        int medicine;
        QString pack;
        bool filled;
    };
    int n = 0;
    for (const Case& k :
         {Case{"Spain, the pack of a six-digit medicine", "0", 712340, QStringLiteral("8470007123408"), true},
          Case{"Spain, a generic of its group by its EAN-13", "0", 712340, QStringLiteral("8470007123460"), true},
          Case{"Spain, another medicine", "0", 712340, envase(kOtro, kCad, QStringLiteral("X9")), false},
          Case{"UK, its GS1 DataMatrix", "3", 41001, QStringLiteral("0105000000000029") + matrix, true},
          Case{"UK, a product of its virtual product", "3", 41001, QStringLiteral("0105000000000036") + matrix, true},
          Case{"UK, another virtual product", "3", 41001, QStringLiteral("0105000000000043") + matrix, false},
          Case{"U.S.A., its UPC-A", "9", 3451234, QStringLiteral("303451234568"), true},
          Case{"U.S.A., its UPC-A sent as an EAN-13", "9", 3451234, QStringLiteral("0303451234568"), true}}) {
        SCOPED_TRACE(k.name);
        pac = paciente(
            {{QStringLiteral("refPaciente"), QStringLiteral("P-5%1").arg(++n)}, {QStringLiteral("IConInven"), 1}});
        dm->setIdPacienteActivo(pac);
        lineaSpd(pac, k.medicine, 40,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
        stock(pac, k.medicine, 40, QString(), QDate(), {{QStringLiteral("IdMedicamentoReal"), k.medicine}});
        saved.clear();
        errors.clear();
        sim.packOf = [&k](const QString&) { return k.pack; };
        const qsizetype answersBefore = sim.scanAnswers().size();
        PatientLoadController& p = controller();
        p.prefs.iCapLoteScan = 1;
        p.prefs.Pais = QString::fromLatin1(k.pais);
        ASSERT_EQ(p.NumBlisCarga(), 1);
        p.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return !p.run().active() && sim.scanAnswers().size() > answersBefore; }))
            << errors.join(u'\n').toStdString();
        exchangeSettled();
        const QString answer = sim.scanAnswers().value(answersBefore);
        if (k.filled) {
            EXPECT_EQ(answer, QStringLiteral("1;MEDICAMENTO CORRECTO"));
            EXPECT_EQ(saved.size(), 1);
            EXPECT_EQ(p.UI_Status(), usCompleted);
            EXPECT_TRUE(p.envaseRechazado().isEmpty()) << p.envaseRechazado().toStdString();
        } else {
            EXPECT_EQ(answer, QStringLiteral("0;MEDICAMENTO INCORRECTO"));
            EXPECT_TRUE(saved.isEmpty());
            EXPECT_EQ(p.UI_Status(), usCanceled);
            // Which pack, which medicine was expected, and why.
            EXPECT_TRUE(p.envaseRechazado().startsWith(QStringLiteral("ENVASE RECHAZADO: ")))
                << p.envaseRechazado().toStdString();
            EXPECT_TRUE(p.envaseRechazado().contains(QStringLiteral("ESPERADO: %1").arg(k.medicine)))
                << p.envaseRechazado().toStdString();
            EXPECT_TRUE(p.envaseRechazado().endsWith(QStringLiteral("MEDICAMENTO INCORRECTO")));
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

// Loading by lot, the machine scans the pack of each dose: a dose whose lot
// has no expiry takes its pack's expiry as it comes, it is not held against
// the expiry of the dose before it.
TEST_F(PatientLoadTest, ALotWithoutExpiryTakesItsPackWhenLoadingByLot)
{
    pac = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-61")}, {QStringLiteral("IConInven"), 1}});
    dm->setIdPacienteActivo(pac);
    for (int med : {kEnalapril, kLosartan})
        lineaSpd(pac, med, 40,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
    stock(pac, kEnalapril, 40, QStringLiteral("L21"), kCad, {{QStringLiteral("IdMedicamentoReal"), kEnalapril}});
    stock(pac, kLosartan, 40, QStringLiteral("L45"), QDate(), {{QStringLiteral("IdMedicamentoReal"), kLosartan}});
    sim.scanEachPack = true;
    sim.zeroAfterCancel = true;
    // Each pack of its lot; the losartan pack says when it expires.
    sim.packOf = [](const QString& id) {
        return id.toInt() == kEnalapril ? envase(kEnalapril, kCad, QStringLiteral("L21"))
                                        : envase(kLosartan, kCad.addMonths(5), QStringLiteral("L45"));
    };
    PatientLoadController& p = controller();
    p.prefs.iCapLoteScan = 1;
    p.prefs.iCarporLote = 1;
    ASSERT_EQ(p.NumBlisCarga(), 1);
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !p.run().active() && sim.scansMade() == 2; }))
        << errors.join(u'\n').toStdString();
    exchangeSettled();
    EXPECT_EQ(sim.scanAnswers(), QStringList({"1;MEDICAMENTO CORRECTO", "1;MEDICAMENTO CORRECTO"}))
        << p.envaseRechazado().toStdString();
    EXPECT_EQ(saved.size(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// The pharmacist cancels the blister, the machine confirms the cancel and
// then reports the blister closed: it had closed it before the cancel
// reached it. A close before the machine's next START is that blister's:
// the machine made it. It is stored once, with the stock it took, the
// pharmacist is told, and "INICIO" does not fill the week a second time,
// whether the close comes while the screen rests or while "INICIO" has
// begun to prepare the week again.
TEST_F(PatientLoadTest, ABlisterTheMachineClosesAfterItsConfirmedCancelIsStoredOnceAndNotFilledAgain)
{
    sim.sendClose = false; // the close report comes when the test sends it
    sim.zeroAfterCancel = true;
    struct Case {
        const char* name;
        QString ref;
        bool whilePreparing;
        bool byHandBefore; // the week filled by hand before the close comes
    };
    int stored = 0;
    for (const Case& k : {Case{"the screen at rest", QStringLiteral("P-31"), false, false},
                          Case{"INICIO preparing the week again", QStringLiteral("P-32"), true, false},
                          // A blister filled by hand sends the machine no
                          // START: the one cancelled is still the machine's.
                          Case{"a blister filled by hand meanwhile", QStringLiteral("P-33"), false, true}}) {
        SCOPED_TRACE(k.name);
        pac = pacienteConTratamiento(k.ref, QVariant());
        saved.clear();
        warnings.clear();
        errors.clear();
        QString antes = existencias();
        const qsizetype startsBefore = sim.receivedNamed(QStringLiteral("STARTU")).size();
        PatientLoadController& p = controller();
        p.timing.safetyMs = 600000; // the screen never finishes the blister itself here
        ASSERT_EQ(p.NumBlisCarga(), 1);
        p.InicioClick();
        // Filled whole; its close report not yet sent.
        ASSERT_TRUE(waitUntil([&] {
            return p.run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
        }));
        programHeardAll();
        ASSERT_TRUE(p.Cancelar1Click());
        ASSERT_TRUE(waitUntil([&] { return p.UI_Status() == usCanceled && !p.run().active(); }))
            << errors.join(u'\n').toStdString();
        exchangeSettled();
        EXPECT_EQ(recargas(), stored) << "cancelled: nothing stored yet";
        const QString close = QStringLiteral("close;%1;|").arg(SimulatedDispenser::closedPatientOf(k.ref));
        if (k.byHandBefore) {
            p.hooks.guide = [](const FillingGuideRequest&) { return 1; };
            p.forzarCargaManual = true;
            p.InicioClick();
            ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); }))
                << errors.join(u'\n').toStdString();
            ++stored;
            EXPECT_EQ(recargas(), stored);
            saved.clear();
            warnings.clear();
            antes = existencias();
        }
        if (k.whilePreparing) {
            sim.onHTRequest = [&] {
                sim.onHTRequest = nullptr;
                sim.sendMessage(close);
            };
            p.InicioClick();
        } else {
            sim.sendMessage(close);
        }
        ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); }))
            << errors.join(u'\n').toStdString();
        ++stored;
        EXPECT_EQ(recargas(), stored) << "the blister the machine made is stored";
        EXPECT_NE(existencias(), antes) << "with the tablets it took from stock";
        EXPECT_EQ(p.UI_Status(), usCompleted);
        EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO")))
            << warnings.join(u'|').toStdString();
        const QString despues = existencias();
        // The week is stored whole: "INICIO" sends nothing more.
        p.InicioClick();
        exchangeSettled();
        EXPECT_FALSE(p.run().active());
        EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), startsBefore + 1) << "one blister for one week";
        EXPECT_EQ(recargas(), stored);
        EXPECT_EQ(existencias(), despues);
    }
}

// A desk in a peer program: the data module of the test's program folder,
// its pharmacist logged in, and a simulated machine of its own that reports
// every pill and its state after a close. `waitAtFirstPill`: with the first
// pill on the machine the peer says "ready" and waits until told to go on.
struct PeerDesk {
    explicit PeerDesk(bool waitAtFirstPill)
    {
        setExecutableNameOverride(QStringLiteral("Qorv"));
        dm = std::make_unique<TDM>();
        opened = dm->Open() == OpenStatus::Opened && dm->Usuario_CheckLogin(QStringLiteral("ana"), QStringLiteral("x"));
        sim.reportEachPill = true;
        sim.reportChargedEach = true;
        sim.statusAfterClose = true;
        if (waitAtFirstPill)
            sim.beforePill = [this](int charge, int pill) {
                if (charge == 0 && pill == 1) {
                    sim.beforePill = nullptr;
                    peerReadyThenWait();
                }
            };
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        linked = waitUntil([&] { return tcp->IsConnected && sim.isConnected(); })
            && sim.waitForMessage(QStringLiteral("REQUESTCOMMODE"));
    }

    std::unique_ptr<TDM> dm;
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    bool opened = false;
    bool linked = false;
};

// Workstation A of the two-workstation test: the same patient's load
// controller, as its screen makes it, in another program on the database
// of the test's program folder, with a machine of its own. It plans the
// week, fills it on its machine and stores it.
TEST(PatientLoadOtherWorkstation, Run)
{
    if (peerRole() != QLatin1String("workstation"))
        GTEST_SKIP() << "the other workstation of PatientLoadTwoWorkstationsTest";
    const int pac = peerArguments().value(0).toInt();
    PeerDesk d(false);
    ASSERT_TRUE(d.opened && d.linked);
    TDM& dm = *d.dm;
    SimulatedDispenser& sim = d.sim;
    TDispenserTCP& tcp = *d.tcp;
    PatientLoadController c(&dm, &tcp);
    c.timing.chargeGapMs = 5;
    c.timing.betweenBlistersMs = 200;
    c.timing.machineWaitMs = 1500;
    c.timing.safetyMs = 5000;
    QStringList said;
    c.hooks.error = [&said](const QString& t) { said << t; };
    c.hooks.warning = [&said](const QString& t) { said << t; };
    c.hooks.confirm = [](const QString&) { return true; };
    QList<int> stored;
    QObject::connect(&c, &PatientLoadController::blisterSaved, [&stored](int id) { stored << id; });
    c.setIdPaciCode(QString::number(pac));
    c.FormShow();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.run().active(); })) << said.join(u'|').toStdString();
    if (peerArguments().value(1) == QLatin1String("refused")) {
        // The week is in course at the other desk: nothing goes to this
        // machine, and the pharmacist is told where it is in course.
        EXPECT_TRUE(stored.isEmpty());
        EXPECT_TRUE(sim.receivedNamed(QStringLiteral("STARTU")).isEmpty()
                    && sim.receivedNamed(QStringLiteral("START")).isEmpty());
        // Held at a desk or at a console, named as such: the test's
        // programs share this workstation, named as this one.
        const QString told = said.join(u'|');
        EXPECT_TRUE(told.contains(QStringLiteral("ESTA EN CURSO EN ESTE PUESTO (%1)").arg(PuestoActual()))
                    || told.contains(
                        QStringLiteral("ESTA EN CURSO EN LA CONSOLA DE CARGA DE ESTE PUESTO (%1)").arg(PuestoActual())))
            << told.toStdString();
        EXPECT_EQ(c.FCarga(), QDate::currentDate()) << "the refused week stays planned";
    } else {
        EXPECT_EQ(stored.size(), 1) << said.join(u'|').toStdString();
    }
    std::printf("stored=%d\n", stored.value(0));
    std::fflush(stdout);
}

// Workstations A and B, each with its machine, load the same patient's
// week (today .. today + 6); B planned it first. A, another program on the
// same database, presses INICIO before B does: A fills and stores the week,
// and B's INICIO sends nothing, names the week stored (not the next one it
// plans) and plans the next week. Or A presses INICIO while B's machine
// fills the week: the week is in course at B, so A sends nothing and says
// where it is in course; B stores it. Either way the week is filled and
// stored once and the stock taken once.
class PatientLoadTwoWorkstationsTest : public PatientLoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PatientLoadTwoWorkstationsTest, AWeekStoredOrInCourseAtTheOtherWorkstationIsNeverFilledThere)
{
    const bool whileFilling = GetParam();
    pac = pacienteConTratamiento(QStringLiteral("P-20"), QVariant()); // the week in one blister
    PatientLoadController& b = controller();
    const QDate week = b.FCarga();
    ASSERT_EQ(week, QDate::currentDate());
    QString aSaid;
    bool aDone = false;
    const auto workstationA = [&] {
        aDone = runPeer(QStringLiteral("PatientLoadOtherWorkstation.Run"), QStringLiteral("workstation"),
                        {QString::number(pac), whileFilling ? QStringLiteral("refused") : QStringLiteral("stored")},
                        &aSaid);
    };
    if (whileFilling) {
        sim.beforePill = [&](int charge, int pill) {
            if (charge == 0 && pill == 1) {
                sim.beforePill = nullptr;
                workstationA();
            }
        };
    } else {
        workstationA();
        ASSERT_TRUE(aDone) << aSaid.toStdString();
    }
    b.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !b.run().active(); })) << errors.join(u'|').toStdString();
    ASSERT_TRUE(aDone) << aSaid.toStdString();

    EXPECT_EQ(recargas(), 1) << "the week is stored once";
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                  .toDouble(),
              3 * (40 - 7))
        << "the stock taken once: " << existencias().toStdString();
    const QString told = errors.join(u'|');
    if (whileFilling) {
        EXPECT_EQ(saved.size(), 1) << "B stores it: " << told.toStdString();
        EXPECT_TRUE(told.isEmpty()) << told.toStdString();
    } else {
        EXPECT_FALSE(orders().contains(QStringLiteral("START"))) << orders().join(u' ').toStdString();
        EXPECT_TRUE(saved.isEmpty()) << "B stores nothing";
        EXPECT_TRUE(told.contains(QStringLiteral("SE HA GUARDADO MIENTRAS TANTO EN OTRO PUESTO")))
            << told.toStdString();
        const QString periodo = week.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
            + week.addDays(6).toString(QStringLiteral("dd/MM/yyyy"));
        EXPECT_TRUE(told.contains(periodo)) << "names the week stored: " << told.toStdString();
        EXPECT_TRUE(labelled.isEmpty());
        EXPECT_EQ(b.FCarga(), week.addDays(7)) << "the next week is planned";
    }
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "nothing left in course";
}

// A week left in course by a desk that died (its row stands, its key is no
// run of this program's): INICIO refuses it, names where it is in course
// and says how to release it; a user who is not a pharmacist is not asked;
// a pharmacist asked may keep it held or release it, and INICIO then fills
// and stores it once, leaving nothing in course.
TEST_F(PatientLoadTest, AWeekLeftInCourseByADeskThatDiedIsReleasedOnlyByAPharmacist)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET NumMediporBlister = NULL WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    PatientLoadController& p = controller();
    const QDate week = p.FCarga();
    insert(
        QStringLiteral("CargaEnCurso"),
        weekHeld(pac, week, QStringLiteral("MOSTRADOR-2"), QStringLiteral("luis"), QStringLiteral("a-desk-that-died")));
    QStringList asked;
    p.hooks.confirm = [&](const QString& t) {
        asked << t;
        return answerYes;
    };
    struct Try {
        const char* name;
        int perfil;
        bool answer;
        bool released;
    };
    addUser(QStringLiteral("Luis Gil"), QStringLiteral("luis"), 0);
    for (const Try& k :
         {Try{"an assistant is not asked", 0, true, false}, Try{"a pharmacist keeps it", 1, false, false},
          Try{"a pharmacist releases it", 1, true, true}}) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(dm->Usuario_CheckLogin(k.perfil == 1 ? QStringLiteral("ana") : QStringLiteral("luis"),
                                           QStringLiteral("x")));
        errors.clear();
        warnings.clear();
        asked.clear();
        answerYes = k.answer;
        p.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return !p.run().active(); }));
        exchangeSettled();
        EXPECT_FALSE(orders().contains(QStringLiteral("START"))) << orders().join(u' ').toStdString();
        const QString told = errors.join(u'|');
        EXPECT_TRUE(told.contains(QStringLiteral("ESTA EN CURSO EN EL PUESTO MOSTRADOR-2"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("LIBERARLA"))) << "says how: " << told.toStdString();
        EXPECT_EQ(asked.size(), k.perfil == 1 ? 1 : 0) << asked.join(u'|').toStdString();
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), k.released ? 0 : 1);
        EXPECT_TRUE(p.periodInCourseElsewhere());
        EXPECT_EQ(p.FCarga(), week) << "the week refused stays planned";
    }
    answerYes = true;
    errors.clear();
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); })) << errors.join(u'|').toStdString();
    EXPECT_EQ(recargas(), 1);
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "released once stored";
}

// The desk of PatientLoadConsoleAndDeskTest: the patient's load controller
// in another program on the database of the test's program folder, with a
// machine of its own. Its INICIO sends the week; with the first pill on its
// machine it says "ready" and waits, the week in course, until told to go
// on; then it stores the week, or (`args[1]` "cancels") its machine
// cancels the blister and nothing is stored.
TEST(PatientLoadHoldingDesk, Run)
{
    if (peerRole() != QLatin1String("holding-desk"))
        GTEST_SKIP() << "the desk of PatientLoadConsoleAndDeskTest";
    const bool cancels = peerArguments().value(1) == QLatin1String("cancels");
    PeerDesk d(true);
    ASSERT_TRUE(d.opened && d.linked);
    if (cancels)
        d.sim.beforePill = [&d](int charge, int pill) {
            if (charge == 0 && pill == 1) {
                d.sim.beforePill = nullptr;
                peerReadyThenWait();
                d.sim.cancelFilling();
            }
        };
    TDM& dm = *d.dm;
    TDispenserTCP& tcp = *d.tcp;
    PatientLoadController c(&dm, &tcp);
    c.timing.chargeGapMs = 5;
    c.timing.betweenBlistersMs = 200;
    c.timing.machineWaitMs = 1500;
    c.timing.safetyMs = 5000;
    QStringList said;
    c.hooks.error = [&said](const QString& t) { said << t; };
    c.hooks.warning = [&said](const QString& t) { said << t; };
    c.hooks.confirm = [](const QString&) { return true; };
    QList<int> stored;
    QObject::connect(&c, &PatientLoadController::blisterSaved, [&stored](int id) { stored << id; });
    c.setIdPaciCode(peerArguments().value(0));
    c.FormShow();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.run().active(); })) << said.join(u'|').toStdString();
    EXPECT_EQ(stored.size(), cancels ? 0 : 1) << said.join(u'|').toStdString();
}

// Another workstation writing to the database of the test's program folder
// (`args[0]`): it holds a write transaction from before it says "ready"
// until it is told to go on.
TEST(PatientLoadDatabaseWriter, Run)
{
    if (peerRole() != QLatin1String("writer"))
        GTEST_SKIP() << "the writer of PatientLoadConsoleAndDeskTest";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(peerArguments().value(0));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE"))) << q.lastError().text().toStdString();
        peerReadyThenWait();
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK"))) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

// Another workstation's patient list deletes patient `args[0]` (another
// program on the database of the test's program folder): one with
// treatment lines is kept pseudonymised.
TEST(PatientLoadDeletingWorkstation, Run)
{
    if (peerRole() != QLatin1String("delete"))
        GTEST_SKIP() << "the deletion of the patient-deleted tests";
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    ASSERT_EQ(dm.Open(), OpenStatus::Opened);
    ASSERT_TRUE(dm.Usuario_CheckLogin(QStringLiteral("ana"), QStringLiteral("x")));
    QString refusal;
    EXPECT_EQ(BorrarPaciente(dm, peerArguments().value(0).toInt(), QStringLiteral("LISTADO PACIENTES"), &refusal),
              DeleteOutcome::Pseudonymised)
        << refusal.toStdString();
}

// Desk A (another program, PatientLoadHoldingDesk) has the patient's week
// on its machine. While A runs, B's INICIO is refused naming A's
// workstation and process and saying A is still open, and nobody is asked
// to release the week: its blister is on A's machine. Once A is gone
// (killed: its mark stays, held by no one), B's INICIO is refused again,
// says that program closed and which machine to look at, and a pharmacist
// is asked; "Si" releases the week and INICIO fills and stores it once.
TEST_F(PatientLoadTest, AWeekHeldByARunningDeskIsOfferedForReleaseOnlyOnceThatProgramIsGone)
{
    pac = pacienteConTratamiento(QStringLiteral("P-21"), QVariant());
    QProcess desk;
    startPeer(desk, QStringLiteral("PatientLoadHoldingDesk.Run"), QStringLiteral("holding-desk"),
              {QString::number(pac)});
    ASSERT_TRUE(waitPeerReady(desk)) << desk.readAllStandardError().toStdString();
    ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1) << "A's week is in course";
    const QString proceso = QStringLiteral("PROCESO %1").arg(desk.processId());
    PatientLoadController& b = controller();
    QStringList asked;
    b.hooks.confirm = [&](const QString& t) {
        asked << t;
        return true;
    };
    const auto inicio = [&] {
        errors.clear();
        warnings.clear();
        asked.clear();
        b.InicioClick();
        EXPECT_TRUE(waitUntil([&] { return !b.run().active(); }));
        exchangeSettled();
    };

    inicio();
    QString told = errors.join(u'|');
    EXPECT_TRUE(told.contains(QStringLiteral("ESTA EN CURSO EN ESTE PUESTO (%1)").arg(PuestoActual())))
        << told.toStdString();
    EXPECT_TRUE(told.contains(proceso)) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("ESE PROGRAMA SIGUE ABIERTO"))) << told.toStdString();
    EXPECT_TRUE(asked.isEmpty()) << "never asked while A runs: " << asked.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 1);
    EXPECT_FALSE(orders().contains(QStringLiteral("START"))) << orders().join(u' ').toStdString();

    desk.kill();
    ASSERT_TRUE(desk.waitForFinished(-1));
    inicio();
    told = errors.join(u'|');
    EXPECT_TRUE(told.contains(proceso)) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("SE CERRO SIN TERMINARLA: COMPRUEBE EN LA MAQUINA DE ESTE PUESTO")))
        << told.toStdString();
    ASSERT_EQ(asked.size(), 1) << "a pharmacist is asked once A is gone";
    EXPECT_TRUE(asked.front().contains(QStringLiteral("LIBERARLA"))) << asked.front().toStdString();
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "released";
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("SEMANA LIBERADA"))) << warnings.join(u'|').toStdString();
    EXPECT_FALSE(orders().contains(QStringLiteral("START"))) << "the release itself sends nothing";

    errors.clear();
    b.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !b.run().active(); })) << errors.join(u'|').toStdString();
    EXPECT_EQ(recargas(), 1);
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
}

// The release raced: the hold named a program that was gone when INICIO
// read it, and names a running one (here desk A, another program holding
// another patient's week) by the time the pharmacist answers "Si". The
// release reads the hold again in its own transaction: nothing is released
// and the pharmacist is told so.
TEST_F(PatientLoadTest, AReleaseAnsweredWhenTheHoldNamesARunningProgramReleasesNothing)
{
    const int other = pacienteConTratamiento(QStringLiteral("P-22"), QVariant());
    pac = pacienteConTratamiento(QStringLiteral("P-21"), QVariant());
    QProcess desk;
    startPeer(desk, QStringLiteral("PatientLoadHoldingDesk.Run"), QStringLiteral("holding-desk"),
              {QString::number(other)});
    ASSERT_TRUE(waitPeerReady(desk)) << desk.readAllStandardError().toStdString();
    const QString running = dm->fgleerdato(QStringLiteral("SELECT Marca FROM CargaEnCurso WHERE IDPaciente = :p"),
                                           {{QStringLiteral("p"), other}})
                                .toString();
    ASSERT_FALSE(running.isEmpty());
    PatientLoadController& b = controller();
    const QDate week = b.FCarga();
    insert(QStringLiteral("CargaEnCurso"),
           weekHeld(pac, week, QStringLiteral("MOSTRADOR-2"), QStringLiteral("luis"), QStringLiteral("a-desk-gone"),
                    {{QStringLiteral("Programa"), QStringLiteral("Qorv")},
                     {QStringLiteral("Marca"), QStringLiteral("MOSTRADOR-2.4242")}}));
    int asked = 0;
    b.hooks.confirm = [&](const QString&) {
        ++asked;
        runQuery(dm->mainDb(), QStringLiteral("UPDATE CargaEnCurso SET Marca = :m WHERE IDPaciente = :p"),
                 {{QStringLiteral("m"), running}, {QStringLiteral("p"), pac}});
        return true;
    };
    b.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !b.run().active(); }));
    exchangeSettled();
    EXPECT_EQ(asked, 1) << errors.join(u'|').toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM CargaEnCurso WHERE IDPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                  .toInt(),
              1)
        << "not released";
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("NO SE HA LIBERADO"))) << warnings.join(u'|').toStdString();
    EXPECT_FALSE(orders().contains(QStringLiteral("START"))) << orders().join(u' ').toStdString();
    EXPECT_TRUE(finishPeer(desk)) << desk.readAllStandardOutput().toStdString();
}

// The patient is deleted at another workstation (another program's
// patient list, which keeps it pseudonymised for its treatment) after this
// screen planned its week. INICIO reads the deletion in the transaction
// that would take the week: nothing goes to the machine (never the
// fillers "DEL<n>" as a patient), nothing is held or stored, the
// pharmacist is told in the program's words, and the run ends.
TEST_F(PatientLoadTest, APatientDeletedElsewhereAfterTheScreenOpenedGetsNothingSent)
{
    pac = pacienteConTratamiento(QStringLiteral("P-23"), QVariant());
    PatientLoadController& p = controller();
    ASSERT_EQ(p.FCarga(), QDate::currentDate());
    QString said;
    ASSERT_TRUE(runPeer(QStringLiteral("PatientLoadDeletingWorkstation.Run"), QStringLiteral("delete"),
                        {QString::number(pac)}, &said))
        << said.toStdString();
    p.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !p.run().active(); }));
    exchangeSettled();
    EXPECT_TRUE(orders().isEmpty()) << orders().join(u' ').toStdString();
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("STARTU")).isEmpty()
                && sim.receivedNamed(QStringLiteral("START")).isEmpty());
    EXPECT_EQ(errors, QStringList{TextoSemanaPacienteEliminado(QStringLiteral("Maria Lopez"))});
    EXPECT_TRUE(p.patientDeletedMeanwhile());
    EXPECT_EQ(recargas(), 0);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
}

// A patient's week in course at a running desk (another program): the
// deletion of that patient (from any workstation's list) is refused, says
// where the week is in course and that the deletion waits for that
// blister; nothing of the patient changes. Once the desk has stored the
// week, the patient is deleted (kept pseudonymised) and its reference and
// identity number are remembered.
TEST_F(PatientLoadTest, APatientWhoseWeekIsInCourseIsNotDeleted)
{
    pac = pacienteConTratamiento(QStringLiteral("P-24"), QVariant());
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET DNI = '11111111H' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    QProcess desk;
    startPeer(desk, QStringLiteral("PatientLoadHoldingDesk.Run"), QStringLiteral("holding-desk"),
              {QString::number(pac)});
    ASSERT_TRUE(waitPeerReady(desk)) << desk.readAllStandardError().toStdString();
    const int logged = count(QStringLiteral("LOPD_Auditoria"));
    QString refusal;
    EXPECT_EQ(BorrarPaciente(*dm, pac, QStringLiteral("LISTADO PACIENTES"), &refusal), DeleteOutcome::WeekInCourse);
    EXPECT_TRUE(
        refusal.startsWith(QStringLiteral("NO SE PUEDE ELIMINAR EL PACIENTE Maria Lopez: SU CARGA DEL PERIODO")))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("PROCESO %1").arg(desk.processId()))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("ELIMINELO CUANDO ESE BLISTER SE GUARDE"))) << refusal.toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Iactivo FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                  .toInt(),
              1);
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), logged) << "no deletion logged";
    EXPECT_FALSE(ReferenciaEliminada(dm->mainDb(), QStringLiteral("P-24")));

    ASSERT_TRUE(finishPeer(desk)) << desk.readAllStandardOutput().toStdString();
    ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
    EXPECT_EQ(BorrarPaciente(*dm, pac, QStringLiteral("LISTADO PACIENTES")), DeleteOutcome::Pseudonymised);
    EXPECT_TRUE(ReferenciaEliminada(dm->mainDb(), QStringLiteral("P-24")));
    EXPECT_TRUE(ReferenciaEliminada(dm->mainDb(), QStringLiteral("11111111H")));
}

// The load-file console, storing its loads (SAVECARDB 1), and a desk in
// another program load the same patient's week (today .. today + 6) on
// their own machines. A week the desk has on its machine is not sent by the
// console, which says which week and where it is in course, leaves that
// load to fill later and fills the file's other load. A week the console
// has on its machine is refused by the desk's INICIO, which says where it
// is in course. Either way the week is filled and stored once, and nothing
// is left in course.
class PatientLoadConsoleAndDeskTest : public PatientLoadTest {
protected:
    // A console that serves the load folder, on this program's machine.
    std::unique_ptr<LoadFileConsole> serviceConsole()
    {
        const QString in = QDir(programFolder()).filePath(QStringLiteral("Interface/IN"));
        const QString out = QDir(programFolder()).filePath(QStringLiteral("Interface/OUT"));
        QDir().mkpath(in);
        QDir().mkpath(out);
        IniFile ini(ownIniPath());
        for (const auto& [key, value] :
             std::initializer_list<std::pair<const char*, QString>>{{"DIRCARGA", in},
                                                                    {"DIRLOGTRATA", out},
                                                                    {"DBEXITS", QStringLiteral("1")},
                                                                    {"SAVECARDB", QStringLiteral("1")},
                                                                    {"IRSERVICIO", QStringLiteral("1")},
                                                                    {"INTERVCHECK", QStringLiteral("3600")},
                                                                    {"ESPERAMAQUINA", QStringLiteral("10")}})
            ini.writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
        auto console = std::make_unique<LoadFileConsole>();
        console->setMachine(tcp.get());
        console->setDataModule(dm.get());
        console->chargeGapMs = 1;
        console->fileSettleMs = 0;
        console->hooks.showError = [this](const QString& t) { consoleSaid << t; };
        console->hooks.showWarning = [this](const QString& t) { consoleSaid << t; };
        console->hooks.sayInStateLine = [this](const QString& t) { stateLine << t; };
        console->show();
        return console;
    }

    // A load file of one week (today .. today + 6) for each reference: a
    // tablet of enalapril every morning.
    QString dropFile(const QString& name, const QStringList& refs, const QString& blister = QStringLiteral("7"))
    {
        const QString path = QDir(QDir(programFolder()).filePath(QStringLiteral("Interface/IN"))).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QStringList counts(28, QStringLiteral("0"));
        for (int day = 0; day < 7; ++day)
            counts[day * 4] = QStringLiteral("1");
        const QString first = week.toString(QStringLiteral("dd/MM/yyyy"));
        const QString last = week.addDays(6).toString(QStringLiteral("dd/MM/yyyy"));
        for (const QString& ref : refs)
            f.write(
                QStringLiteral("R1;%1;FICHERO, PACIENTE;%2;%6;%2;%3;\r\nR2;%4;ENALAPRIL 20 MG;20 MG 28 COMP;%5-;;;\r\n")
                    .arg(ref, first, last, QString::number(kEnalapril), counts.join(u'-'), blister)
                    .toLatin1());
        return path;
    }

    int recargasDe(int idPaciente)
    {
        return dm
            ->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), idPaciente}})
            .toInt();
    }

    QDate week = QDate::currentDate();
    QStringList consoleSaid, stateLine;
};

TEST_F(PatientLoadConsoleAndDeskTest, AWeekInCourseAtTheDeskIsNotSentByTheConsole)
{
    pac = pacienteConTratamiento(QStringLiteral("P-20"), QVariant());
    QProcess desk;
    startPeer(desk, QStringLiteral("PatientLoadHoldingDesk.Run"), QStringLiteral("holding-desk"),
              {QString::number(pac)});
    ASSERT_TRUE(waitPeerReady(desk)) << desk.readAllStandardError().toStdString();
    ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1) << "the desk's week is in course";

    std::unique_ptr<LoadFileConsole> console = serviceConsole();
    const QString file = dropFile(QStringLiteral("semana.Qorv"), {QStringLiteral("P-20"), QStringLiteral("Z-9")});
    // The list as it stands when the file's other load is stored.
    QList<ConsoleLoad> listed;
    QObject::connect(console.get(), &LoadFileConsole::loadSaved, [&] { listed = console->loads(); });
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive() && !sim.closedBlisters().empty(); }))
        << consoleSaid.join(u'|').toStdString();
    QStringList closed;
    for (const SimulatedDispenser::ClosedBlister& b : sim.closedBlisters())
        closed << b.patientId;
    EXPECT_EQ(closed, QStringList{QStringLiteral("Z-9")}) << "the file's other load is filled";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "nothing of P-20 goes out";
    EXPECT_EQ(recargasDe(pac), 0);
    const QString periodo = week.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
        + week.addDays(6).toString(QStringLiteral("dd/MM/yyyy"));
    for (const QStringList* told : {&stateLine, &consoleSaid}) {
        const QString t = told->join(u'|');
        EXPECT_TRUE(t.contains(QStringLiteral("ESTA EN CURSO EN ESTE PUESTO (%1)").arg(PuestoActual()))
                    && t.contains(periodo) && t.contains(QStringLiteral("QUEDA POR CARGAR")))
            << t.toStdString();
    }
    // Left to fill later: neither filled, nor doubtful, nor consumed.
    EXPECT_TRUE(QFile::exists(file));
    const auto refused = std::find_if(listed.begin(), listed.end(),
                                      [](const ConsoleLoad& l) { return l.RefPaciente == QLatin1String("P-20"); });
    ASSERT_NE(refused, listed.end());
    EXPECT_FALSE(refused->Icarga);
    EXPECT_FALSE(refused->doubtful);
    EXPECT_TRUE(refused->EstadoCarga.isEmpty() || refused->EstadoCarga == QLatin1String("0"))
        << refused->EstadoCarga.toStdString();

    // The desk goes on and stores its week; nothing is left in course.
    desk.write("\n");
    desk.closeWriteChannel();
    ASSERT_TRUE(desk.waitForFinished(-1));
    EXPECT_EQ(desk.exitCode(), 0) << desk.readAllStandardOutput().toStdString();
    EXPECT_EQ(recargasDe(pac), 1);
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
}

TEST_F(PatientLoadConsoleAndDeskTest, AWeekTheConsoleFillsIsRefusedAtTheDesk)
{
    pac = pacienteConTratamiento(QStringLiteral("P-20"), QVariant());
    std::unique_ptr<LoadFileConsole> console = serviceConsole();
    QString deskSaid;
    bool deskDone = false;
    int inCourse = -1;
    sim.beforePill = [&](int charge, int pill) {
        if (charge == 0 && pill == 1) {
            sim.beforePill = nullptr;
            inCourse = count(QStringLiteral("CargaEnCurso"));
            deskDone = runPeer(QStringLiteral("PatientLoadOtherWorkstation.Run"), QStringLiteral("workstation"),
                               {QString::number(pac), QStringLiteral("refused")}, &deskSaid);
        }
    };
    const QString file = dropFile(QStringLiteral("semana.Qorv"), {QStringLiteral("P-20")});
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(inCourse, 1) << "the console's week is in course while its machine fills it";
    EXPECT_TRUE(deskDone) << "the desk sends nothing and says where it is in course: " << deskSaid.toStdString();
    EXPECT_EQ(recargasDe(pac), 1) << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "released once stored";
}

// A load the console held back at its START is taken again, on an
// ordinary tick, once what held it back has gone; while it lasts the load
// stays to be filled and is told once, however many ticks find it.
class PatientLoadConsoleHeldBackTest : public PatientLoadConsoleAndDeskTest {
protected:
    // One service tick, to the end of what it took.
    bool serve(LoadFileConsole& console)
    {
        console.TCargaAutoTimer();
        return waitUntil([&] { return !console.runActive(); });
    }
    int filledFor(const QString& ref) const
    {
        const std::vector<SimulatedDispenser::ClosedBlister> closed = sim.closedBlisters();
        return int(std::count_if(closed.begin(), closed.end(),
                                 [&](const SimulatedDispenser::ClosedBlister& b) { return b.patientId == ref; }));
    }
    QStringList doubtfulMarks() const
    {
        return QDir(QDir(programFolder()).filePath(QStringLiteral("Interface/IN")))
            .entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden);
    }
};

// Another workstation holds a write transaction on the database as the
// console takes a file of two patients' weeks: the first one's week can be
// neither read nor held, so that load is not sent, is left to fill and is
// told; the writer lets go, and the second is filled in the same run. A
// later tick fills and stores the first once; the ticks after it fill
// nothing more.
TEST_F(PatientLoadConsoleHeldBackTest, ALoadHeldBackByABusyDatabaseIsFilledOnceTheDatabaseIsFree)
{
    pac = pacienteConTratamiento(QStringLiteral("P-20"), QVariant());
    std::unique_ptr<LoadFileConsole> console = serviceConsole();
    const QString file = dropFile(QStringLiteral("semana.Qorv"), {QStringLiteral("P-20"), QStringLiteral("Z-9")});
    QProcess writer;
    startPeer(writer, QStringLiteral("PatientLoadDatabaseWriter.Run"), QStringLiteral("writer"),
              {dm->mainDb().databaseName()});
    ASSERT_TRUE(waitPeerReady(writer)) << writer.readAllStandardError().toStdString();
    // This workstation gives up on the busy database sooner than its 10 s.
    runQuery(dm->mainDb(), QStringLiteral("PRAGMA busy_timeout = 300"));
    bool writing = true;
    console->hooks.sayInStateLine = [&](const QString& t) {
        stateLine << t;
        if (std::exchange(writing, false))
            EXPECT_TRUE(finishPeer(writer)) << writer.readAllStandardError().toStdString();
    };

    ASSERT_TRUE(serve(*console));
    EXPECT_FALSE(writing) << "never held back: " << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(filledFor(QStringLiteral("Z-9")), 1) << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(filledFor(QStringLiteral("P-20")), 0);
    const QString held = stateLine.join(u'|');
    EXPECT_TRUE(held.contains(QStringLiteral("LA BASE DE DATOS ESTA OCUPADA"))
                && held.contains(QStringLiteral("QUEDA POR CARGAR")))
        << held.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(recargasDe(pac), 0);

    ASSERT_TRUE(serve(*console));
    EXPECT_TRUE(waitUntil([&] { return filledFor(QStringLiteral("P-20")) == 1 && !console->runActive(); }))
        << "held back for good: " << consoleSaid.join(u'|').toStdString();
    ASSERT_TRUE(serve(*console));
    ASSERT_TRUE(serve(*console));
    EXPECT_EQ(filledFor(QStringLiteral("P-20")), 1);
    EXPECT_EQ(filledFor(QStringLiteral("Z-9")), 1);
    EXPECT_EQ(recargasDe(pac), 1) << consoleSaid.join(u'|').toStdString();
    EXPECT_FALSE(QFile::exists(file)) << "the file is not done";
    EXPECT_EQ((consoleSaid + stateLine).join(u'|').count(QStringLiteral("LA BASE DE DATOS ESTA OCUPADA")), 2)
        << "said other than once (a notice and the state line): " << (consoleSaid + stateLine).join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
}

// A desk (another program) has the patient's week on its machine while
// the console serves a file of that week and another patient's: the
// console fills the other and leaves that one to fill, told once however
// many ticks find the week still held. Once the desk's blister ends, an
// ordinary tick takes the file again: cancelled there, the console fills
// and stores the week once; stored there, the console holds the load back
// as stored (a doubt for the operator) and never fills it.
class PatientLoadConsoleDeskEndsTest : public PatientLoadConsoleHeldBackTest,
                                       public ::testing::WithParamInterface<bool> {};

TEST_P(PatientLoadConsoleDeskEndsTest, ALoadHeldBackByADesksWeekIsTakenAgainOnceThatBlisterEnds)
{
    const bool deskStores = GetParam();
    pac = pacienteConTratamiento(QStringLiteral("P-20"), QVariant());
    QProcess desk;
    startPeer(desk, QStringLiteral("PatientLoadHoldingDesk.Run"), QStringLiteral("holding-desk"),
              {QString::number(pac), deskStores ? QStringLiteral("stores") : QStringLiteral("cancels")});
    ASSERT_TRUE(waitPeerReady(desk)) << desk.readAllStandardError().toStdString();
    ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1) << "the desk's week is in course";

    std::unique_ptr<LoadFileConsole> console = serviceConsole();
    const QString file = dropFile(QStringLiteral("semana.Qorv"), {QStringLiteral("P-20"), QStringLiteral("Z-9")});
    for (int tick = 0; tick < 3; ++tick)
        ASSERT_TRUE(serve(*console));
    EXPECT_EQ(filledFor(QStringLiteral("Z-9")), 1) << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(filledFor(QStringLiteral("P-20")), 0);
    EXPECT_EQ(consoleSaid.join(u'|').count(QStringLiteral("QUEDA POR CARGAR")), 1)
        << "told other than once: " << consoleSaid.join(u'|').toStdString();
    EXPECT_TRUE(QFile::exists(file));

    ASSERT_TRUE(finishPeer(desk)) << desk.readAllStandardOutput().toStdString();
    ASSERT_EQ(recargasDe(pac), deskStores ? 1 : 0);
    ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "the desk's blister ended";

    ASSERT_TRUE(serve(*console));
    if (deskStores) {
        EXPECT_TRUE(waitUntil([&] { return doubtfulMarks().size() == 1; }))
            << "not held back as stored: " << consoleSaid.join(u'|').toStdString();
    } else {
        EXPECT_TRUE(waitUntil([&] { return filledFor(QStringLiteral("P-20")) == 1 && !console->runActive(); }))
            << "held back for good: " << consoleSaid.join(u'|').toStdString();
    }
    ASSERT_TRUE(serve(*console));
    ASSERT_TRUE(serve(*console));
    EXPECT_EQ(filledFor(QStringLiteral("P-20")), deskStores ? 0 : 1) << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(filledFor(QStringLiteral("Z-9")), 1);
    EXPECT_EQ(recargasDe(pac), 1) << "the week stored other than once";
    EXPECT_EQ(QFile::exists(file), deskStores) << "the file is done only once every load is filled";
    EXPECT_EQ(doubtfulMarks().size(), deskStores ? 1 : 0) << doubtfulMarks().join(u' ').toStdString();
    EXPECT_EQ(consoleSaid.join(u'|').contains(QStringLiteral("YA CARGADA")), deskStores)
        << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(consoleSaid.join(u'|').count(QStringLiteral("QUEDA POR CARGAR")), 1)
        << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
}

INSTANTIATE_TEST_SUITE_P(CancelledOrStored, PatientLoadConsoleDeskEndsTest, ::testing::Bool());

// The desk of AWeekStoredMeanwhileIsNotStoredByTheConsole, in another
// program on the test's database while the console's machine fills the
// patient's week. It reads the console's hold (its program runs), and its
// INICIO is refused without the release being offered. Then, as a program
// that does not read the holds would, it fills and stores the week.
TEST(PatientLoadStoringDesk, Run)
{
    if (peerRole() != QLatin1String("stores-over-console"))
        GTEST_SKIP() << "the desk of PatientLoadConsoleAndDeskTest";
    const int pac = peerArguments().value(0).toInt();
    PeerDesk d(false);
    ASSERT_TRUE(d.opened && d.linked);
    TDM& dm = *d.dm;
    TDispenserTCP& tcp = *d.tcp;
    const QDate today = QDate::currentDate();
    for (const WeekInCourse& w :
         SemanasEnCursoFuera(dm.mainDb(), pac, QString(), today, today.addDays(6), 0, QStringLiteral("this desk")))
        std::printf("hold console=%d gone=%d self=%d\n", int(w.consola), int(w.holderGone), int(w.holderIsThisProgram));
    PatientLoadController c(&dm, &tcp);
    c.timing.chargeGapMs = 5;
    c.timing.betweenBlistersMs = 200;
    c.timing.machineWaitMs = 1500;
    c.timing.safetyMs = 5000;
    QStringList said, asked;
    c.hooks.error = [&said](const QString& t) { said << t; };
    c.hooks.warning = [&said](const QString& t) { said << t; };
    c.hooks.confirm = [&asked](const QString& t) {
        asked << t;
        return true;
    };
    QList<int> stored;
    QObject::connect(&c, &PatientLoadController::blisterSaved, [&stored](int id) { stored << id; });
    c.setIdPaciCode(QString::number(pac));
    c.FormShow();
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !c.run().active(); })) << said.join(u'|').toStdString();
    std::printf("refused stored=%d asked=%d\n", int(stored.size()), int(asked.size()));
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM CargaEnCurso"));
    c.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty() && !c.run().active(); })) << said.join(u'|').toStdString();
    std::printf("stored=%d\n", stored.value(0));
    std::fflush(stdout);
}

// The console's machine fills the patient's week; meanwhile another
// program stores that week (its hold not read). The machine closes: the
// console stores nothing, says so without a box (a notice, the state line,
// the log), leaves the load doubtful and not loaded, and fills the file's
// other load. While the console ran, the desk was refused and never
// offered to release the week.
TEST_F(PatientLoadConsoleAndDeskTest, AWeekStoredMeanwhileIsNotStoredByTheConsole)
{
    pac = pacienteConTratamiento(QStringLiteral("P-20"), QVariant());
    std::unique_ptr<LoadFileConsole> console = serviceConsole();
    QStringList notices;
    console->hooks.showNotice = [&](const ConsoleNotice& n) { notices << n.text; };
    QString deskSaid;
    bool deskDone = false;
    sim.beforePill = [&](int charge, int pill) {
        if (charge == 0 && pill == 1) {
            sim.beforePill = nullptr;
            deskDone = runPeer(QStringLiteral("PatientLoadStoringDesk.Run"), QStringLiteral("stores-over-console"),
                               {QString::number(pac)}, &deskSaid);
        }
    };
    const QString file = dropFile(QStringLiteral("semana.Qorv"), {QStringLiteral("P-20"), QStringLiteral("Z-9")});
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return sim.closedBlisters().size() == 2 && !console->runActive(); }))
        << consoleSaid.join(u'|').toStdString();
    ASSERT_TRUE(deskDone) << deskSaid.toStdString();
    EXPECT_TRUE(deskSaid.contains(QStringLiteral("hold console=1 gone=0 self=0"))) << deskSaid.toStdString();
    EXPECT_TRUE(deskSaid.contains(QStringLiteral("refused stored=0 asked=0")))
        << "the release offered while the console runs: " << deskSaid.toStdString();

    EXPECT_EQ(recargasDe(pac), 1) << "the week stored twice: " << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p ON p.idPaciente = "
                                            "r.idPaciente WHERE p.refPaciente = 'Z-9'"))
                  .toInt(),
              1)
        << "the file's other load is filled and stored";
    const QString told = (notices + stateLine).join(u'|');
    EXPECT_TRUE(told.contains(QStringLiteral("SE HA GUARDADO MIENTRAS TANTO EN OTRO PUESTO"))
                && told.contains(QStringLiteral("NO LO ENTREGUE, SERIA UNA DOSIS DOBLE")))
        << told.toStdString();
    EXPECT_FALSE(consoleSaid.join(u'|').contains(QStringLiteral("DOSIS DOBLE")))
        << "said in a box: " << consoleSaid.join(u'|').toStdString();
    EXPECT_NE(console->serviceState(), ServiceState::Stopped);
    const auto p20 = std::find_if(console->loads().begin(), console->loads().end(),
                                  [](const ConsoleLoad& l) { return l.RefPaciente == QLatin1String("P-20"); });
    if (p20 != console->loads().end()) {
        EXPECT_FALSE(p20->Icarga) << "marked loaded as if stored";
        EXPECT_TRUE(p20->doubtful);
    }
    // The file keeps that load, not loaded.
    ASSERT_TRUE(QFile::exists(file));
    LoadFileSettings settings;
    settings.folder = QFileInfo(file).absolutePath();
    for (const PendingLoadLine& l : LeerFicheroCargas(file, settings).lines)
        if (l.RefPaciente == QLatin1String("P-20"))
            EXPECT_NE(l.EstadoCarga, QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
}

// A week a desk stored is not filled again from a load file that carries a
// blister number of its own: a desk's load is numbered by the pharmacy, and
// is never another blister of a file's week. The load is held back and
// told, as a doubt the operator answers. Two load files of one week with
// different numbers are two blisters: both are filled.
TEST_F(PatientLoadConsoleAndDeskTest, AWeekADeskStoredIsNotFilledAgainFromANumberedLoadFile)
{
    pac = pacienteConTratamiento(QStringLiteral("P-0001"), QVariant());
    QString deskSaid;
    ASSERT_TRUE(runPeer(QStringLiteral("PatientLoadOtherWorkstation.Run"), QStringLiteral("workstation"),
                        {QString::number(pac), QStringLiteral("stored")}, &deskSaid))
        << deskSaid.toStdString();
    ASSERT_EQ(recargasDe(pac), 1);

    std::unique_ptr<LoadFileConsole> console = serviceConsole();
    QStringList notices;
    console->hooks.showNotice = [&](const ConsoleNotice& n) { notices << n.text; };
    dropFile(QStringLiteral("desk.Qorv"), {QStringLiteral("P-0001")}, QStringLiteral("77010"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive(); })) << consoleSaid.join(u'|').toStdString();
    EXPECT_TRUE(sim.closedBlisters().empty()) << "the desk's week filled again from the file";
    EXPECT_EQ(recargasDe(pac), 1);
    const QString told = (notices + consoleSaid).join(u'|');
    EXPECT_TRUE(told.contains(QStringLiteral("P-0001")) && told.contains(QStringLiteral("YA CARGADA")))
        << told.toStdString();

    // Two files' own numbers: two blisters of a week, both filled.
    console.reset();
    QDir in(QDir(programFolder()).filePath(QStringLiteral("Interface/IN")));
    for (const QString& f : in.entryList({QStringLiteral("*.Qorv")}, QDir::Files))
        in.remove(f);
    console = serviceConsole();
    dropFile(QStringLiteral("uno.Qorv"), {QStringLiteral("Z-9")}, QStringLiteral("77010"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive() && sim.closedBlisters().size() == 1; }))
        << consoleSaid.join(u'|').toStdString();
    dropFile(QStringLiteral("dos.Qorv"), {QStringLiteral("Z-9")}, QStringLiteral("77011"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive() && sim.closedBlisters().size() == 2; }))
        << consoleSaid.join(u'|').toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p ON p.idPaciente = "
                                            "r.idPaciente WHERE p.refPaciente = 'Z-9'"))
                  .toInt(),
              2);
}

// The desk of PatientLoadKilledDeskTest: the patient's load controller in
// another program on the database of the test's program folder, with a
// machine of its own. With the first pill on its machine it says "ready"
// and waits until told to go on; once its machine has closed the blister
// it says "closed" and goes on to store it, until it is killed.
TEST(PatientLoadKilledDesk, Run)
{
    if (peerRole() != QLatin1String("killed-desk"))
        GTEST_SKIP() << "the desk of PatientLoadKilledDeskTest";
    PeerDesk d(true);
    ASSERT_TRUE(d.opened && d.linked);
    TDM& dm = *d.dm;
    TDispenserTCP& tcp = *d.tcp;
    PatientLoadController c(&dm, &tcp);
    c.timing.chargeGapMs = 5;
    c.timing.safetyMs = 600000; // only the machine's close finishes it
    c.hooks.confirm = [](const QString&) { return true; };
    bool closed = false;
    QObject::connect(&c, &PatientLoadController::panelsChanged, [&] {
        if (closed || c.run().state() != RunState::Saving)
            return;
        closed = true;
        std::fputs("closed\n", stdout);
        std::fflush(stdout);
    });
    c.setIdPaciCode(peerArguments().value(0));
    c.FormShow();
    c.InicioClick();
    // Killed from here on; it never ends by itself.
    waitFor([] { return false; });
    ADD_FAILURE() << "the desk was not killed";
}

// A desk (another program) fills a patient's week in one blister, a half
// tablet among its doses; its machine closes the blister while another
// writer holds the database, so the store waits; the desk is killed there.
// The next desk that opens tells the blister, naming the patient and the
// week, and asks whether the machine filled it: "filled" stores it once
// with its exact cells and the stock it took, the week's hold released;
// "not filled" stores nothing, releases the week, and INICIO fills it. It
// is settled once: asked again, nothing is left to tell.
TEST_F(PatientLoadTest, ABlisterClosedOnTheMachineOfADeskKilledBeforeItsStoreIsToldAndSettledOnce)
{
    const int kSintrom = codigoNacional(623456);
    addMedication(kSintrom, QStringLiteral("SINTROM"), QStringLiteral("4 MG 20 COMP"), {{QStringLiteral("SPD"), 1}});
    struct Case {
        const char* name;
        QString ref;
        bool filled;
    };
    for (const Case& k : {Case{"the machine filled it", QStringLiteral("P-41"), true},
                          Case{"the machine did not fill it", QStringLiteral("P-42"), false}}) {
        SCOPED_TRACE(k.name);
        pac = pacienteConTratamiento(k.ref, QVariant()); // the week in one blister
        lineaSpd(pac, kSintrom, 40,
                 {{QStringLiteral("Dosis"), QStringLiteral("0,5-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("0,5-0-0-0:D:D:1")},
                  {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
        stock(pac, kSintrom, 40, QStringLiteral("LS"), kCad, {{QStringLiteral("IdMedicamentoReal"), kSintrom}});
        const QString before = existencias();
        const auto cargas = [&] {
            return dm
                ->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})
                .toInt();
        };
        const auto stockOf = [&](int med) {
            return dm
                ->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idPaciente = :p "
                                            "AND idMedicamento = :m"),
                             {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med}})
                .toDouble();
        };

        QProcess desk;
        startPeer(desk, QStringLiteral("PatientLoadKilledDesk.Run"), QStringLiteral("killed-desk"),
                  {QString::number(pac)});
        ASSERT_TRUE(waitPeerReady(desk)) << desk.readAllStandardError().toStdString();
        ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1) << "the desk's week is in course";
        // Another writer holds the database: the desk's store waits.
        QSqlQuery writer(dm->mainDb());
        ASSERT_TRUE(writer.exec(QStringLiteral("BEGIN IMMEDIATE")));
        releasePeer(desk);
        QByteArray said;
        while (!said.contains("closed\n")) {
            ASSERT_TRUE(desk.waitForReadyRead(-1)) << said.toStdString() << desk.readAllStandardError().toStdString();
            said += desk.readAllStandardOutput();
        }
        desk.kill(); // SIGKILL
        ASSERT_TRUE(desk.waitForFinished(-1));
        ASSERT_TRUE(writer.exec(QStringLiteral("ROLLBACK")));
        ASSERT_EQ(cargas(), 0) << "killed before its store";
        ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1) << "its week still held";

        // The next desk opens: the blister is told and asked about.
        warnings.clear();
        errors.clear();
        saved.clear();
        PatientLoadController& p = controller();
        QStringList asked;
        p.hooks.blisterLeft = [&](const QString& text) -> std::optional<bool> {
            asked << text;
            return k.filled;
        };
        const QDate week = QDate::currentDate();
        const QString periodo = week.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
            + week.addDays(6).toString(QStringLiteral("dd/MM/yyyy"));
        EXPECT_TRUE(p.tellBlistersLeft()) << errors.join(u'|').toStdString();
        ASSERT_EQ(asked.size(), 1) << errors.join(u'|').toStdString();
        EXPECT_TRUE(asked.front().contains(k.ref) && asked.front().contains(periodo)
                    && asked.front().contains(QStringLiteral("LO CERRO LA MAQUINA DE ESTE PUESTO"))
                    && asked.front().contains(QStringLiteral("¿LA MAQUINA LLENO EL BLISTER?")))
            << asked.front().toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "the week's hold released";
        if (k.filled) {
            EXPECT_EQ(cargas(), 1) << "stored once";
            EXPECT_EQ(saved.size(), 1);
            // The half tablet a day: its cells as filled, half a tablet each.
            QSqlQuery q = runQuery(dm->mainDb(),
                                   QStringLiteral("SELECT l.DOSIS, l.StockTomado FROM RecargaLinea l JOIN Recarga r "
                                                  "ON r.idRecarga = l.idRecarga WHERE r.idPaciente = :p "
                                                  "AND l.idMedicamento = :m"),
                                   {{QStringLiteral("p"), pac}, {QStringLiteral("m"), kSintrom}});
            ASSERT_TRUE(q.next());
            const QStringList cells = q.value(0).toString().split(u';', Qt::SkipEmptyParts);
            EXPECT_EQ(cells.size(), 28) << q.value(0).toString().toStdString();
            EXPECT_EQ(cells.count(QStringLiteral("0")), 21)
                << "a cell each breakfast: " << q.value(0).toString().toStdString();
            EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 3.5);
            EXPECT_DOUBLE_EQ(stockOf(kSintrom), 36.5) << existencias().toStdString();
            for (int med : {kEnalapril, kLosartan, kAtorva})
                EXPECT_DOUBLE_EQ(stockOf(med), 33) << existencias().toStdString();
        } else {
            EXPECT_EQ(cargas(), 0) << "nothing stored";
            EXPECT_EQ(existencias(), before);
            EXPECT_EQ(p.FCarga(), week) << "the week is planned to be filled";
            p.InicioClick();
            ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); }))
                << errors.join(u'|').toStdString();
            EXPECT_EQ(cargas(), 1);
            EXPECT_DOUBLE_EQ(stockOf(kSintrom), 36.5) << existencias().toStdString();
            EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
        }
        // Settled once: nothing is left to tell.
        asked.clear();
        EXPECT_FALSE(p.tellBlistersLeft());
        EXPECT_TRUE(asked.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(BeforeInicioOrWhileFilling, PatientLoadTwoWorkstationsTest, ::testing::Bool());

} // namespace
} // namespace qorv::test

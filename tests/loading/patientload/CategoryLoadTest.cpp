// The category load on a database built from the real schema, filling on
// the simulated dispenser over loopback: the patient-week list (state codes,
// a week already loaded, stock over two weeks, a patient registered in the
// middle of the run), then a run of three patients with one week cut into
// three blisters, a cancel on blister 2 taken up again by "INICIO", a
// machine that never comes back to mode 0, clicks during a run, and an
// exchange-file run.
#include "data/LoadSaveTestSupport.h"

#include "BlisterLeft.h"
#include "IdleLoadConsole.h"
#include "TestDataDir.h"
#include "base/IniFile.h"
#include "base/IniKey.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "loading/category/CategoryLoad.h"
#include "loading/console/LoadFileConsole.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileSettings.h"
#include "loading/shared/LoadPeriodStore.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "settings/PreferencesFake.h"
#include "support/PeerProcess.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>

#include <functional>
#include <map>

namespace qorv::test {
namespace {

TEST(CategoryLoadCodes, EveryModeHasItsCode)
{
    struct Case {
        enum_DispenserMode mode;
        bool conInventario;
        int code;
    } cases[] = {
        {dm_init, true, 0},      {enum_DispenserMode(1), true, 0},   {dm_Charging, true, 1},
        {dm_Charged, true, 2},   {enum_DispenserMode(4), true, 0},   {dm_error, true, 3},
        {dm_error, false, 0},    {enum_DispenserMode(6), true, 255}, {enum_DispenserMode(7), true, 0},
        {dm_error_spd, true, 4}, {enum_DispenserMode(9), true, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodigoEstadoDosis(c.mode, c.conInventario), c.code) << int(c.mode);
    EXPECT_EQ(NombreFicheroCategoria(QDate(2026, 3, 2), 2), QStringLiteral("-020326-150326.Qorv"));
}

// What each event of a category run does in each state: the run's moves,
// and the ones refused (a week's end after the run stopped, a second stop,
// the next week while a question holds it, a start during a run).
TEST(CategoryRunTable, EachEventMovesTheRunOrIsRefused)
{
    using S = CategoryRunState;
    using E = CategoryRunEvent;
    constexpr std::optional<usState> same;
    struct Case {
        S from;
        E event;
        std::optional<S> to; // none: refused
        std::optional<usState> shown = std::nullopt;
        bool stopped = false;
    } cases[] = {
        {S::Idle, E::Start, S::BetweenWeeks},
        {S::Idle, E::Planned, S::Idle, usLoaded},
        {S::Idle, E::Stop, std::nullopt},
        {S::Idle, E::WeekDone, std::nullopt},
        {S::Idle, E::WeekCancelled, std::nullopt},
        {S::Idle, E::Leave, std::nullopt},
        {S::Idle, E::StoredAfterRun, S::Idle, usCompleted},
        {S::BetweenWeeks, E::Start, std::nullopt},
        {S::BetweenWeeks, E::WeekBegun, S::WeekInCourse, usStarted},
        {S::BetweenWeeks, E::Stop, S::Idle, usCanceled, true},
        {S::BetweenWeeks, E::Failed, S::Idle, usCanceled},
        {S::BetweenWeeks, E::Finished, S::Idle, same},
        {S::BetweenWeeks, E::Leave, std::nullopt},
        {S::BetweenWeeks, E::Left, S::Idle, same},
        {S::BetweenWeeks, E::Planned, std::nullopt},
        {S::BetweenWeeks, E::NextWeekHeld, S::NextWeekHeld},
        {S::NextWeekHeld, E::NextWeekHeld, std::nullopt},
        {S::NextWeekHeld, E::WeekBegun, std::nullopt},
        {S::NextWeekHeld, E::QuestionClosed, S::BetweenWeeks},
        {S::NextWeekHeld, E::Stop, S::StopHeld},
        {S::StopHeld, E::Stop, std::nullopt},
        {S::StopHeld, E::WeekBegun, std::nullopt},
        {S::StopHeld, E::QuestionClosed, S::Idle, usCanceled, true},
        {S::WeekInCourse, E::WeekDone, S::BetweenWeeks, usCompleted},
        {S::WeekInCourse, E::WeekLeftOut, S::BetweenWeeks, same},
        {S::WeekInCourse, E::WeekCancelled, S::Idle, usCanceled},
        {S::WeekInCourse, E::WeekBegun, std::nullopt},
        {S::WeekInCourse, E::Stop, S::StopAfterWeek},
        {S::WeekInCourse, E::Leave, S::Leaving},
        {S::WeekInCourse, E::StoredAfterRun, std::nullopt},
        {S::StopAfterWeek, E::Stop, std::nullopt},
        {S::StopAfterWeek, E::WeekDone, S::Idle, usCanceled, true},
        {S::StopAfterWeek, E::WeekLeftOut, S::Idle, usCanceled, true},
        {S::StopAfterWeek, E::WeekCancelled, S::Idle, usCanceled},
        {S::StopAfterWeek, E::Leave, S::Leaving},
        {S::Leaving, E::Stop, std::nullopt},
        {S::Leaving, E::Leave, std::nullopt},
        {S::Leaving, E::WeekDone, S::Idle, usCompleted},
        {S::Leaving, E::WeekLeftOut, S::Idle, same},
        {S::Leaving, E::WeekCancelled, S::Idle, usCanceled},
        {S::Leaving, E::Left, S::Idle, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(categoryRunStateName(c.from)) + " + " + categoryRunEventName(c.event));
        const std::optional<CategoryRunStep> step = categoryRunStep(c.from, c.event);
        ASSERT_EQ(step.has_value(), c.to.has_value());
        if (!step)
            continue;
        EXPECT_EQ(step->next, *c.to);
        EXPECT_EQ(step->shown, c.shown);
        EXPECT_EQ(step->stopped, c.stopped);
    }
}

// What holds for every state and event: only INICIO starts a run; no
// patient-week begins while one is in course, held, stopping or leaving; a
// week's end is heard only while a week is in course; the screen may always
// be left, and leaving ends the run; a stop is said only as the run ends.
TEST(CategoryRunTable, NoWeekGoesOutOnceTheRunIsHeldStoppedOrLeft)
{
    using S = CategoryRunState;
    using E = CategoryRunEvent;
    const S states[] = {S::Idle,          S::BetweenWeeks, S::NextWeekHeld, S::WeekInCourse,
                        S::StopAfterWeek, S::StopHeld,     S::Leaving};
    const E events[] = {E::Start,        E::WeekBegun,      E::WeekDone, E::WeekLeftOut,    E::WeekCancelled,
                        E::NextWeekHeld, E::QuestionClosed, E::Stop,     E::Leave,          E::Left,
                        E::Failed,       E::WeekRefused,    E::Finished, E::StoredAfterRun, E::Planned};
    const auto withWeek = [](S s) { return s == S::WeekInCourse || s == S::StopAfterWeek || s == S::Leaving; };
    for (S from : states) {
        for (E event : events) {
            SCOPED_TRACE(std::string(categoryRunStateName(from)) + " + " + categoryRunEventName(event));
            const std::optional<CategoryRunStep> step = categoryRunStep(from, event);
            if (from == S::Idle && step)
                EXPECT_TRUE(step->next == S::Idle || event == E::Start);
            if (event == E::WeekBegun)
                EXPECT_EQ(step.has_value(), from == S::BetweenWeeks);
            if (event == E::WeekDone || event == E::WeekLeftOut || event == E::WeekCancelled)
                EXPECT_EQ(step.has_value(), withWeek(from));
            if (event == E::Left)
                EXPECT_EQ(step.has_value() && step->next == S::Idle, from != S::Idle);
            if (step && step->stopped)
                EXPECT_EQ(step->next, S::Idle);
            if (step && (from == S::StopAfterWeek || from == S::StopHeld || from == S::Leaving))
                EXPECT_NE(step->next, S::BetweenWeeks) << "a stopped run takes no other week";
        }
    }
}

class CategoryLoadTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        hoy = QDate::currentDate();
        // Lots that stay good whatever year the suite runs in.
        caducidad = hoy.addYears(4);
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

    // A patient of category 7 taking one pill of each medication a day.
    int residente(const QString& ref, const QList<int>& meds, double existencias = 40, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("refPaciente"), ref},
                      {QStringLiteral("CodCategoria"), 7},
                      {QStringLiteral("iactivo"), 1},
                      {QStringLiteral("IConInven"), 1},
                      {QStringLiteral("NumMediporBlister"), 1}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        const int id = paciente(v);
        for (int med : meds) {
            lineaSpd(id, med, existencias,
                     {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
            stock(id, med, existencias, QStringLiteral("L%1").arg(med), caducidad,
                  {{QStringLiteral("IdMedicamentoReal"), med}});
        }
        return id;
    }

    CategoryLoadController& controller(const QString& weeks = QStringLiteral("1"))
    {
        c = std::make_unique<CategoryLoadController>(dm.get(), tcp.get());
        c->betweenWeeksMs = 20;
        PatientLoadController& p = c->patientLoad();
        p.timing.chargeGapMs = 5;
        p.timing.climateRetryMs = 5;
        p.timing.betweenBlistersMs = 100;
        p.timing.machineWaitMs = 1500;
        p.timing.safetyMs = 5000;
        p.prefs.iCheckTH = 1;
        p.hooks.error = [this](const QString& t) { errors << t; };
        p.hooks.warning = [this](const QString& t) { warnings << t; };
        p.hooks.confirm = [this](const QString& q) {
            questions << q;
            return answerYes;
        };
        p.hooks.printLabels = [this](int id) { labelled << id; };
        c->lock = [this](bool on) { locks << on; };
        QObject::connect(&p, &PatientLoadController::blisterSaved, [this](int id) { saved << id; });
        c->setCategory(QStringLiteral("7"), QStringLiteral("RESIDENCIA SOL"));
        c->FormShow();
        c->setStart(hoy);
        c->setWeeks(weeks);
        EXPECT_TRUE(c->CalcularCargas());
        return *c;
    }

    QStringList rows()
    {
        QStringList out;
        MemTable& t = c->CDSPacientes();
        for (int r = 0; r < t.rowCount(); ++r)
            out << t.value(r, QStringLiteral("RefPaciente")).toString() + u'@'
                    + QString::number(t.value(r, QStringLiteral("Semana")).toInt()) + u'='
                    + QString::number(t.value(r, QStringLiteral("EstadoCode")).toInt());
        return out;
    }

    QStringList notas()
    {
        QStringList out;
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT p.refPaciente, r.Notas FROM Recarga r JOIN Paciente p "
                                              "ON p.idPaciente = r.idPaciente ORDER BY r.idRecarga"));
        while (q.next())
            out << q.value(0).toString() + u' ' + q.value(1).toString();
        return out;
    }

    // Exchange mode: no machine, blister type 3, files in the program folder.
    PatientLoadController& exchangeMode(CategoryLoadController& cat)
    {
        PatientLoadController& p = cat.patientLoad();
        p.prefs.TipoBlister = 3;
        p.prefs.HDMIDir = programFolder();
        sim.connectOnDiscovery = false;
        sim.disconnectFromProgram();
        EXPECT_TRUE(waitUntil([&] { return !tcp->IsAlive(); }));
        p.Timer3Timer();
        EXPECT_TRUE(p.exchangeMode());
        return p;
    }

    // The blisters of an exchange file: the blister number of each medicine line.
    QStringList exchangeBlisters(const QString& file)
    {
        LoadFileSettings reading = LoadFileSettings::fromIni();
        reading.encipher = true;
        QStringList out;
        for (const auto& l : LeerFicheroCargas(file, reading).lines)
            out << l.RefPaciente;
        return out;
    }

    double stockLeft()
    {
        return dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario")).toDouble();
    }

    QDate hoy, caducidad;
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    std::unique_ptr<CategoryLoadController> c;
    QStringList errors, warnings, questions;
    QList<int> labelled, saved;
    QList<bool> locks;
    bool answerYes = true;
};

TEST_F(CategoryLoadTest, PatientWeeksGetTheirStateFromPlanStockAndSavedLoads)
{
    residente(QStringLiteral("A"), {100}, 10); // 7 a week: the second week is short
    residente(QStringLiteral("B"), {100}, 3, {{QStringLiteral("IConInven"), 0}}); // never blocked by stock
    residente(QStringLiteral("C"), {100}, 40, {{QStringLiteral("FechaAlta"), hoy.addDays(5)}});
    const int d = residente(QStringLiteral("D"), {100}, 40);
    // D's first week is loaded already (one load without blister notes).
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    guardar(r, hoy);
    ASSERT_EQ(SemanaGuardada(*dm, d, hoy).complete(), true);
    residente(QStringLiteral("E"), {}, 40); // nothing to load: not listed

    CategoryLoadController& cat = controller(QStringLiteral("2"));
    EXPECT_EQ(rows(), (QStringList{"A@0=0", "A@1=3", "B@0=0", "B@1=0", "C@1=0", "D@0=2", "D@1=0"}));
    // A's second week is short only because the first takes 7 of 10.
    const int a1 = cat.CDSPacientes().locate(QStringLiteral("RefPaciente;Semana"), {QStringLiteral("A"), 1});
    EXPECT_EQ(cat.CDSPacientes().value(a1, QStringLiteral("Estado")).toString(), QStringLiteral("Insuficiente"));
    EXPECT_FALSE(cat.CDSPacientes().value(a1, QStringLiteral("Icorrect")).toBool());
    // The name order, descending.
    ASSERT_TRUE(cat.setOrder(0, true));
    EXPECT_EQ(rows().first(), QStringLiteral("D@0=2"));
    // A weeks field that is no number does not plan.
    cat.NSemChange(QStringLiteral("x"));
    EXPECT_EQ(rows().size(), 7);
}

TEST_F(CategoryLoadTest, LeavingWarnsWhenThePatientWeekShownLacksPills)
{
    residente(QStringLiteral("A"), {100}, 40);
    residente(QStringLiteral("S"), {100}, 3);
    residente(QStringLiteral("T"), {100}, 3, {{QStringLiteral("IConInven"), 0}}); // no stock kept
    CategoryLoadController& cat = controller();
    const struct {
        const char* ref;
        bool warned;
    } cases[] = {{"A", false}, {"S", true}, {"T", false}};
    for (const auto& c : cases) {
        errors.clear();
        cat.selectRow(cat.CDSPacientes().locate(QStringLiteral("RefPaciente"), {QString::fromLatin1(c.ref)}));
        EXPECT_EQ(cat.AvisarPastillasAlSalir(), c.warned) << c.ref;
        EXPECT_EQ(errors, c.warned ? QStringList{"NO HAY SUFICIENTES PASTILLAS PARA SIGUIENTE CARGA "} : QStringList{})
            << c.ref;
    }
}

TEST_F(CategoryLoadTest, LeavingWithAWeekShownThatTheStockCannotFillSaysSo)
{
    residente(QStringLiteral("A"), {100}, 40);
    residente(QStringLiteral("F"), {100}, 0); // no stock at all
    residente(QStringLiteral("G"), {100}, 0, {{QStringLiteral("IConInven"), 0}}); // stock not kept
    CategoryLoadController& cat = controller();
    const struct {
        QString ref;
        bool warned;
    } leaving[] = {{QStringLiteral("F"), true}, {QStringLiteral("A"), false}, {QStringLiteral("G"), false}};
    for (const auto& l : leaving) {
        errors.clear();
        const int row = cat.CDSPacientes().locate(QStringLiteral("RefPaciente;Semana"), {l.ref, 0});
        ASSERT_GE(row, 0) << l.ref.toStdString();
        cat.selectRow(row);
        // The warning comes from leaving by hand, before the controller lets go.
        cat.AvisarPastillasAlSalir();
        EXPECT_TRUE(cat.Salir());
        EXPECT_EQ(errors,
                  l.warned ? QStringList{QStringLiteral("NO HAY SUFICIENTES PASTILLAS PARA SIGUIENTE CARGA ")}
                           : QStringList())
            << l.ref.toStdString();
    }
}

// A resident's line whose dose rule cannot be read: the pharmacist is told
// which resident, which line and why; the resident's week stays listed,
// marked and passed over by the run, never a week without treatment nor a
// blister short of that medicine.
TEST_F(CategoryLoadTest, ALineWhoseDoseRuleCannotBeReadIsNamedAndItsResidentsWeekIsNotFilled)
{
    residente(QStringLiteral("A"), {100});
    const int b = residente(QStringLiteral("B"), {100, 200}, 40, {{QStringLiteral("NumMediporBlister"), QVariant()}});
    const int cc = residente(QStringLiteral("C"), {200});
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE SPD SET Dosis = '1-0-0-0:D:D:x', DosisS1 = '1-0-0-0:D:D:x' "
                            "WHERE (idPaciente = :b AND idMedicamento = 200) OR idPaciente = :c"),
             {{QStringLiteral("b"), b}, {QStringLiteral("c"), cc}});
    const auto lineOf = [&](int pac, int med) {
        return dm
            ->fgleerdato(QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = :m"),
                         {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med}})
            .toInt();
    };
    CategoryLoadController& cat = controller();
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    const QString told = errors.first();
    EXPECT_EQ(told.count(QStringLiteral("POSOLOGIA NO VALIDA")), 2) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("B ")) && told.contains(QStringLiteral("LINEA %1 ").arg(lineOf(b, 200))))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("C ")) && told.contains(QStringLiteral("LINEA %1 ").arg(lineOf(cc, 200))))
        << told.toStdString();
    EXPECT_EQ(rows(), (QStringList{"A@0=0", "B@0=4", "C@0=4"}));
    errors.clear();
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), QStringList{"A 1/1"}) << "only the resident whose lines all read";
    EXPECT_EQ(rows(), (QStringList{"A@0=2", "B@0=4", "C@0=4"}));
}

// Two workstations on one database, each with its machine: the category
// run here, and resident B's own load screen at another (another program,
// PatientLoadOtherWorkstation), which fills and stores B's week from today
// while this run fills A's week from tomorrow. When the run comes to B,
// whose week it planned before that load was stored, nothing of B goes to
// the machine: B's row reads "Cargada en otro puesto", the pharmacist is
// told, B's stock is taken once, and the run ends as it would.
TEST_F(CategoryLoadTest, AWeekStoredAtAnotherWorkstationDuringTheRunIsNotFilledAgain)
{
    residente(QStringLiteral("A"), {100});
    const int b = residente(QStringLiteral("B"), {100});
    CategoryLoadController& cat = controller();
    ASSERT_TRUE(cat.setStart(hoy.addDays(1)));
    ASSERT_TRUE(cat.CalcularCargas());
    ASSERT_EQ(rows(), (QStringList{"A@0=0", "B@0=0"}));
    QString otherSaid;
    bool otherStored = false;
    sim.beforePill = [&](int charge, int pill) {
        if (charge == 0 && pill == 1) {
            sim.beforePill = nullptr;
            otherStored = runPeer(QStringLiteral("PatientLoadOtherWorkstation.Run"), QStringLiteral("workstation"),
                                  {QString::number(b)}, &otherSaid);
        }
    };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    ASSERT_TRUE(otherStored) << otherSaid.toStdString();
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "A's week alone goes to this machine";
    EXPECT_EQ(notas(), (QStringList{"B 1/1", "A 1/1"})) << "B's week stored once, at the other workstation";
    QStringList estados;
    for (int r = 0; r < cat.CDSPacientes().rowCount(); ++r)
        estados << cat.CDSPacientes().value(r, QStringLiteral("Estado")).toString();
    EXPECT_EQ(estados, (QStringList{"Completado", "Cargada en otro puesto"}));
    // Said in the screen's state line, never in a box the run waits on.
    EXPECT_TRUE(cat.toldInRun().join(u'|').contains(QStringLiteral("SE HA GUARDADO MIENTRAS TANTO EN OTRO PUESTO")))
        << cat.toldInRun().join(u'|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ(
        dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idPaciente = :p"),
                       {{QStringLiteral("p"), b}})
            .toDouble(),
        40.0 - 7.0);
}

// Resident B is deleted at another workstation (another program's patient
// list keeps B pseudonymised for the treatment) while this run fills A's
// week. When the run comes to B nothing of B goes to the machine: B's row
// reads "Paciente eliminado", the pharmacist is told, and the run goes on
// with C.
TEST_F(CategoryLoadTest, APatientDeletedDuringTheRunGetsNothingAndTheRunGoesOnWithTheOthers)
{
    residente(QStringLiteral("A"), {100});
    const int b = residente(QStringLiteral("B"), {100});
    residente(QStringLiteral("C"), {100});
    CategoryLoadController& cat = controller();
    ASSERT_EQ(rows(), (QStringList{"A@0=0", "B@0=0", "C@0=0"}));
    QString otherSaid;
    bool deleted = false;
    sim.beforePill = [&](int charge, int pill) {
        if (charge == 0 && pill == 1) {
            sim.beforePill = nullptr;
            deleted = runPeer(QStringLiteral("PatientLoadDeletingWorkstation.Run"), QStringLiteral("delete"),
                              {QString::number(b)}, &otherSaid);
        }
    };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running() && !cat.patientLoad().run().active(); }))
        << errors.join(u'\n').toStdString();
    ASSERT_TRUE(deleted) << otherSaid.toStdString();
    exchangeSettled(sim, *tcp);
    QStringList started;
    for (const QString& m : sim.receivedNamed(QStringLiteral("STARTU")))
        started << QString::fromUtf8(QByteArray::fromBase64(m.section(u';', 1, 1).toLatin1()));
    EXPECT_EQ(started, (QStringList{"A", "C"})) << sim.receivedNamed(QStringLiteral("STARTU")).join(u'|').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/1", "C 1/1"}));
    QStringList estados;
    for (int r = 0; r < cat.CDSPacientes().rowCount(); ++r)
        estados << cat.CDSPacientes().value(r, QStringLiteral("Estado")).toString();
    EXPECT_EQ(estados, (QStringList{"Completado", "Paciente eliminado", "Completado"}));
    EXPECT_TRUE(cat.toldInRun().join(u'|').contains(TextoSemanaPacienteEliminado(QStringLiteral("Maria Lopez"))))
        << cat.toldInRun().join(u'|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << "no box the run waits on: " << errors.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
}

// B's week is stored at another workstation after the list was planned:
// before "INICIO", or while the machine fills A's week. Either way B's row
// reads "Cargada en otro puesto" and the pharmacist is told which load, not
// "Completado" or "Incompleta 1/1" in silence; only A's week is filled here.
TEST_F(CategoryLoadTest, AWeekStoredElsewhereAfterThePlanIsSaidAndReadsCargadaEnOtroPuesto)
{
    struct Case {
        const char* name;
        bool duringTheRun;
    };
    for (const Case& k : {Case{"before INICIO", false}, Case{"while A is filled", true}}) {
        SCOPED_TRACE(k.name);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Paciente"));
        errors.clear();
        const int a = residente(QStringLiteral("A"), {100});
        const int b = residente(QStringLiteral("B"), {100});
        CategoryLoadController& cat = controller();
        ASSERT_EQ(rows(), (QStringList{"A@0=0", "B@0=0"}));
        const qsizetype starts = sim.receivedNamed(QStringLiteral("STARTU")).size();
        const auto storeB = [&] {
            TRecarga r;
            dosis(r, 100, 0, celdas(1));
            r.Notas = QStringLiteral("1/1");
            dm->setIdPacienteActivo(b);
            ASSERT_GT(guardar(r, hoy), 0);
        };
        if (k.duringTheRun) {
            sim.beforePill = [&](int charge, int pill) {
                if (charge == 0 && pill == 1) {
                    sim.beforePill = nullptr;
                    storeB();
                }
            };
        } else {
            storeB();
        }
        cat.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return !cat.running() && !cat.patientLoad().run().active(); }))
            << errors.join(u'\n').toStdString();
        exchangeSettled(sim, *tcp);
        EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), starts + 1) << "A's week alone";
        QStringList estados;
        for (int r = 0; r < cat.CDSPacientes().rowCount(); ++r)
            estados << cat.CDSPacientes().value(r, QStringLiteral("Estado")).toString();
        EXPECT_EQ(estados, (QStringList{"Completado", "Cargada en otro puesto"}));
        EXPECT_TRUE(cat.toldInRun().join(u'|').contains(QStringLiteral("SE HA GUARDADO MIENTRAS TANTO EN OTRO PUESTO")))
            << cat.toldInRun().join(u'|').toStdString();
        EXPECT_TRUE(errors.isEmpty()) << "no box the run waits on: " << errors.join(u'|').toStdString();
        EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "the run's weeks let go at its end";
        (void)a;
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
    }
}

// Resident A's week is stored, or held in course, by another connection
// (another workstation) after the list was planned: before "INICIO", or as
// the run asks the machine before A's blister goes out. No box stops the
// run on it: A's row says where the week is, the screen's state line and
// the log say why, nothing of A goes to the machine, and the run goes on
// to B, filled and stored.
TEST_F(CategoryLoadTest, AWeekTakenElsewhereAfterThePlanIsLeftOutWithoutABoxAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        bool asItStarts; // as the run asks the machine before A's blister, else before "INICIO"
        bool inCourse; // held in course at another desk, else stored there
        const char* estado;
        const char* said;
    };
    LogSetEnabled(true);
    const auto logWas = qScopeGuard([] { LogSetEnabled(false); });
    for (const Case& k :
         {Case{"stored before INICIO", false, false, "Cargada en otro puesto", "SE HA GUARDADO MIENTRAS TANTO"},
          Case{"stored as its blister starts", true, false, "Cargada en otro puesto", "SE HA GUARDADO MIENTRAS TANTO"},
          Case{"in course elsewhere as its blister starts", true, true, "En curso en otro puesto",
               "ESTA EN CURSO EN EL PUESTO MOSTRADOR-2"}}) {
        SCOPED_TRACE(k.name);
        for (const char* table : {"Paciente", "Recarga", "CargaEnCurso"})
            runQuery(dm->mainDb(), QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        errors.clear();
        warnings.clear();
        const int a = residente(QStringLiteral("A"), {100});
        residente(QStringLiteral("B"), {100});
        CategoryLoadController& cat = controller();
        ASSERT_EQ(rows(), (QStringList{"A@0=0", "B@0=0"}));
        const qsizetype starts = sim.receivedNamed(QStringLiteral("STARTU")).size();
        // The other workstation, on a connection of its own.
        const auto elsewhere = [&] {
            const QString name = QStringLiteral("other-workstation");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(dm->mainDb().databaseName());
                ASSERT_TRUE(other.open());
                if (k.inCourse)
                    insertRow(other, DatabaseKind::Main, QStringLiteral("CargaEnCurso"),
                              weekHeld(a, hoy, QStringLiteral("MOSTRADOR-2"), QStringLiteral("luis"),
                                       QStringLiteral("another-desk")));
                else
                    insertRow(other, DatabaseKind::Main, QStringLiteral("Recarga"),
                              {{QStringLiteral("idPaciente"), a},
                               {QStringLiteral("refRecarga"), 1},
                               {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
                               {QStringLiteral("FechaInicio"), hoy},
                               {QStringLiteral("FechaFin"), hoy.addDays(6)}});
                other.close();
            }
            QSqlDatabase::removeDatabase(name);
        };
        // A box the run would wait on, said while the run is on.
        QStringList boxes;
        PatientLoadController& p = cat.patientLoad();
        p.hooks.error = [&](const QString& t) { boxes << t; };
        p.hooks.warning = [&](const QString& t) { boxes << t; };
        if (k.asItStarts) {
            sim.onMessage = [&](const QString& name) {
                if (name == QLatin1String("REQUESTVERSION") && cat.running()) {
                    sim.onMessage = nullptr;
                    elsewhere();
                }
            };
        } else {
            elsewhere();
        }
        cat.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return !cat.running() && !p.run().active(); })) << boxes.join(u'\n').toStdString();
        sim.onMessage = nullptr;
        exchangeSettled(sim, *tcp);
        EXPECT_TRUE(boxes.isEmpty()) << "a box the run waits on: " << boxes.join(u'|').toStdString();
        QStringList started;
        for (const QString& m : sim.receivedNamed(QStringLiteral("STARTU")).mid(starts))
            started << QString::fromUtf8(QByteArray::fromBase64(m.section(u';', 1, 1).toLatin1()));
        EXPECT_EQ(started, QStringList{QStringLiteral("B")}) << "nothing of A goes out; B does";
        QStringList estados;
        for (int r = 0; r < cat.CDSPacientes().rowCount(); ++r)
            estados << cat.CDSPacientes().value(r, QStringLiteral("Estado")).toString();
        EXPECT_EQ(estados, (QStringList{QString::fromLatin1(k.estado), QStringLiteral("Completado")}));
        EXPECT_TRUE(notas().contains(QStringLiteral("B 1/1"))) << notas().join(u'|').toStdString();
        EXPECT_EQ(count(QStringLiteral("Recarga")), k.inCourse ? 1 : 2) << "B's week, and the other's of A";
        // Said where the pharmacist reads it with no box to answer, and in
        // the log; naming A's week.
        const QString told = cat.toldInRun().join(u'|');
        EXPECT_TRUE(told.contains(QLatin1String(k.said))) << told.toStdString();
        EXPECT_TRUE(told.contains(hoy.toString(QStringLiteral("dd/MM/yyyy")))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("SE PREPARA EL PERIODO SIGUIENTE"))) << told.toStdString();
        QFile logFile(LogFilePath());
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << LogFilePath().toStdString();
        const QByteArray log = logFile.readAll();
        EXPECT_TRUE(log.contains(k.said)) << log.right(600).toStdString();
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), k.inCourse ? 1 : 0) << "only the other desk's hold stays";
    }
}

// A resident who uses the reminder device: the category run stores his
// week and programs no device (the patient screen does). A link lost while
// the machine fills points to the category's own menu, "Generar Etiquetas".
TEST_F(CategoryLoadTest, TheRunProgramsNoReminderDeviceAndALostLinkPointsToItsOwnMenu)
{
    residente(QStringLiteral("A"), {100}, 40, {{QStringLiteral("DeviceToma"), 1}});
    residente(QStringLiteral("B"), {100});
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    int devices = 0;
    p.hooks.programNfc = [&devices](int) { ++devices; };
    sim.beforePill = [&](int charge, int pill) {
        // B's blister: its link drops while the machine fills it.
        if (charge == 0 && pill == 2 && sim.receivedNamed(QStringLiteral("STARTU")).size() == 2) {
            sim.beforePill = nullptr;
            sim.disconnectFromProgram();
        }
    };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return warnings.join(u'|').contains(QStringLiteral("SIGUE EN CURSO")); }))
        << errors.join(u'\n').toStdString();
    EXPECT_EQ(saved.size(), 1) << "A's week stored";
    EXPECT_EQ(devices, 0) << "no reminder device programmed by a category run";
    const QString said = warnings.join(u'|');
    EXPECT_TRUE(said.contains(QStringLiteral("\"Generar Etiquetas\""))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Eiquetas"))) << said.toStdString();
    cat.Cancelar1Click();
    ASSERT_TRUE(waitUntil([&] { return !cat.running() && !p.run().active(); })) << errors.join(u'\n').toStdString();
}

// The link drops while the machine fills a resident's week; "Cancelar"
// stops the run and the week is pending again, planned while the box reads
// DESCONECTADO. The machine comes back and closes the blister it filled:
// it is stored at once with no hand question nor guide, and the week reads
// "Completado".
TEST_F(CategoryLoadTest, ABlisterTheMachineFilledAfterALostLinkAndACancelIsStoredWithNoHandQuestion)
{
    residente(QStringLiteral("A"), {100});
    sim.sendClose = false;
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    p.timing.safetyMs = 600000;
    int guides = 0;
    p.hooks.guide = [&guides](const FillingGuideRequest&) {
        ++guides;
        return 1;
    };
    QString machineRef;
    sim.beforePill = [&](int charge, int pill) {
        if (charge == 0 && pill == 2) {
            sim.beforePill = nullptr;
            machineRef = sim.patientId();
            sim.disconnectFromProgram();
        }
    };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.run().endUnknown(); })) << errors.join(u'\n').toStdString();
    cat.Cancelar1Click();
    ASSERT_TRUE(waitUntil([&] { return !cat.running() && !p.run().active(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(rows(), QStringList{"A@0=0"});
    p.timing.indicatorMs = 50;
    p.setConnectionPoll(true);
    ASSERT_TRUE(waitUntil([&] { return !p.UI_DispenserConectado(); }));
    questions.clear();
    ASSERT_TRUE(linkUp(sim, *tcp));
    ASSERT_TRUE(waitUntil([&] { return p.UI_DispenserConectado(); }));
    sim.sendMessage(QStringLiteral("close;%1|").arg(SimulatedDispenser::closedPatientOf(machineRef)));
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); }))
        << errors.join(u'\n').toStdString() << questions.join(u'|').toStdString();
    flushEvents();
    EXPECT_EQ(guides, 0);
    EXPECT_TRUE(questions.isEmpty()) << questions.join(u'|').toStdString();
    EXPECT_EQ(notas(), QStringList{QStringLiteral("A 1/1")});
    EXPECT_EQ(rows(), QStringList{"A@0=2"});
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO")))
        << warnings.join(u'|').toStdString();
}

// After COMPLETADO the week's medicine reads filled, and DISPONIBLE what
// its treatment line holds after the load, not the figure before it.
TEST_F(CategoryLoadTest, AfterCompletadoTheMedicineReadsFilledWithWhatItsLineHoldsAfterTheLoad)
{
    residente(QStringLiteral("A"), {100});
    CategoryLoadController& cat = controller();
    ASSERT_EQ(cat.CDSRecarga().rowCount(), 1);
    const double before = cat.CDSRecarga().value(0, QStringLiteral("Inventario")).toDouble();
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    ASSERT_EQ(cat.UI_Status(), usCompleted);
    ASSERT_EQ(cat.CDSRecarga().rowCount(), 1);
    const double after = dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD")).toDouble();
    ASSERT_EQ(before - after, 7.0) << "the week's seven tablets";
    EXPECT_DOUBLE_EQ(cat.CDSRecarga().value(0, QStringLiteral("Inventario")).toDouble(), after);
    EXPECT_TRUE(cat.CDSRecarga().value(0, QStringLiteral("Finalizado")).toBool());
}

TEST_F(CategoryLoadTest, ThreePatientsAreFilledOneAfterTheOtherAndEachWeekIsDoneOnlyWhenAllItsBlistersAreSaved)
{
    residente(QStringLiteral("A"), {100, 200, 400}); // three blisters of one medication each
    residente(QStringLiteral("B"), {100});
    residente(QStringLiteral("C"), {200});
    CategoryLoadController& cat = controller();
    const double antes = stockLeft();
    sim.beforePill = [this](int, int) {
        if (sim.receivedNamed(QStringLiteral("STARTU")).size() == 2)
            sim.humidity = 95; // above the limit from the second blister on
    };
    cat.InicioClick();
    EXPECT_TRUE(cat.running());
    EXPECT_EQ(locks.value(0), true);
    // A click, "INICIO" again and another date during the run change nothing.
    cat.selectRow(2);
    cat.InicioClick();
    EXPECT_FALSE(cat.setStart(hoy.addDays(7)));
    EXPECT_FALSE(cat.allows(RunCommand::MainMenu));
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/3", "A 2/3", "A 3/3", "B 1/1", "C 1/1"}));
    EXPECT_EQ(labelled, saved);
    EXPECT_EQ(rows(), (QStringList{"A@0=2", "B@0=2", "C@0=2"}));
    EXPECT_EQ(cat.UI_Status(), usCompleted);
    EXPECT_EQ(locks.last(), false);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 5);
    // The machine was checked once for the run: the humidity it reports
    // later does not stop the run, and every load has the start's reading.
    QSqlQuery h = runQuery(dm->mainDb(), QStringLiteral("SELECT DISTINCT Humedad FROM Recarga"));
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.value(0).toInt(), 41);
    EXPECT_FALSE(h.next());
    // Stock taken equals pills loaded: five blisters of seven pills.
    EXPECT_DOUBLE_EQ(antes - stockLeft(), 35.0);
    // The access log names each patient the run opened.
    QStringList audited;
    QSqlQuery a = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT p.refPaciente FROM LOPD_Auditoria l JOIN Paciente p "
                                          "ON CAST(p.idPaciente AS TEXT) = l.refPaciente "
                                          "WHERE l.Accion = 'CATEGORIA CARGAS' ORDER BY l.rowid"));
    while (a.next())
        audited << a.value(0).toString();
    EXPECT_EQ(audited, (QStringList{"A", "B", "C"}));
    // Planning again finds every week done, and a new run sends nothing.
    cat.InicioClick();
    EXPECT_FALSE(cat.running());
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 5);
}

// A run with nothing left to fill sends nothing and does not claim to have
// filled anything: the state stays as planned and "INICIO" stays offered.
TEST_F(CategoryLoadTest, ARunWithNothingToFillEndsAtOnceWithoutSayingItCompleted)
{
    // Each step adds to the category something that still leaves nothing to fill.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"no resident", [] {}},
        {"a resident with nothing to load", [this] { residente(QStringLiteral("E"), {}); }},
        {"a resident whose week is loaded already",
         [this] {
             residente(QStringLiteral("D"), {100});
             TRecarga r;
             dosis(r, 100, 0, celdas(1));
             guardar(r, hoy);
         }},
    };
    for (const auto& [name, add] : steps) {
        SCOPED_TRACE(name);
        add();
        c.reset();
        CategoryLoadController& cat = controller();
        cat.InicioClick();
        EXPECT_FALSE(cat.running());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_TRUE(sim.receivedNamed(QStringLiteral("STARTU")).isEmpty());
        EXPECT_EQ(cat.UI_Status(), usLoaded);
        EXPECT_EQ(cat.statusCaption(), QStringLiteral("(SIN COMENZAR)"));
        EXPECT_TRUE(cat.allows(RunCommand::Start));
        EXPECT_TRUE(cat.allows(RunCommand::ChangePeriod));
        EXPECT_EQ(locks.value(locks.size() - 1, false), false);
    }
}

TEST_F(CategoryLoadTest, ACancelOnTheSecondBlisterIsTakenUpAgainAtThatBlister)
{
    residente(QStringLiteral("A"), {100, 200, 400});
    residente(QStringLiteral("B"), {100});
    sim.zeroAfterCancel = true;
    CategoryLoadController& cat = controller();
    const double antes = stockLeft();
    sim.beforePill = [this](int charge, int pill) {
        if (sim.receivedNamed(QStringLiteral("STARTU")).size() == 2 && charge == 0 && pill == 2)
            sim.cancelFilling();
    };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); }));
    EXPECT_EQ(cat.UI_Status(), usCanceled);
    EXPECT_EQ(notas(), QStringList{"A 1/3"});
    EXPECT_EQ(rows(), (QStringList{"A@0=0", "B@0=0"}));
    EXPECT_EQ(locks.last(), false);
    sim.beforePill = {};
    // The machine's return to waiting after the cancel has been heard.
    exchangeSettled(sim, *tcp);
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/3", "A 2/3", "A 3/3", "B 1/1"}));
    EXPECT_EQ(rows(), (QStringList{"A@0=2", "B@0=2"}));
    EXPECT_DOUBLE_EQ(antes - stockLeft(), 28.0);

    // A controller that does not know what the saved blister held (the
    // program started anew) passes over a partly saved week.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga WHERE Notas = '3/3'"));
    c.reset();
    CategoryLoadController& again = controller();
    EXPECT_EQ(rows(), (QStringList{"A@0=255", "B@0=2"}));
    EXPECT_TRUE(again.CDSPacientes().value(0, QStringLiteral("Estado")).toString().contains(QStringLiteral("2/3")));
}

TEST_F(CategoryLoadTest, ARunRefusedByItsStartChecksSendsNothing)
{
    residente(QStringLiteral("A"), {100});
    CategoryLoadController& cat = controller();
    sim.humidity = 95; // above the limit
    cat.InicioClick();
    EXPECT_FALSE(cat.running());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("HUMEDAD"))) << errors.first().toStdString();
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("STARTU")).isEmpty());
    EXPECT_EQ(rows(), QStringList{"A@0=0"});
    EXPECT_EQ(locks.value(locks.size() - 1, false), false);
}

TEST_F(CategoryLoadTest, AnEmptyBlisterLotSaysWhyAndStopsTheRunAtThatPatient)
{
    residente(QStringLiteral("A"), {100});
    residente(QStringLiteral("B"), {100});
    CategoryLoadController& cat = controller();
    cat.patientLoad().prefs.iPrintBlisterlote = 1;
    for (const std::optional<QString>& typed : {std::optional<QString>(QString()), std::optional<QString>()}) {
        errors.clear();
        cat.patientLoad().hooks.blisterLot = [typed](const QString&) { return typed; };
        cat.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return !cat.running(); }));
        EXPECT_EQ(errors,
                  QStringList{QStringLiteral("NO SE HA INTRODUCIDO EL LOTE DEL BLISTER: EL BLISTER NO SE CARGA")});
        EXPECT_TRUE(notas().isEmpty());
        EXPECT_TRUE(sim.receivedNamed(QStringLiteral("STARTU")).isEmpty());
        EXPECT_EQ(rows(), (QStringList{"A@0=0", "B@0=0"}));
        EXPECT_EQ(locks.last(), false);
    }
    // With its lot the blister is filled and saved with it.
    cat.patientLoad().hooks.blisterLot = [](const QString&) { return std::optional<QString>(QStringLiteral("BL-7")); };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/1", "B 1/1"}));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE BlisterLote = 'BL-7'")).toInt(), 2);
}

TEST_F(CategoryLoadTest, AStartTheMachineNeverBeginsIsSentAgainWhenThePharmacistSaysSo)
{
    residente(QStringLiteral("A"), {100, 200}); // two blisters
    sim.zeroAfterCancel = true;
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    p.relaunchTickMs = 20;
    p.relaunchTicks = 3;
    // The second and third STARTs are taken but never begun: the machine
    // is waiting again (mode 0) without a word. The fourth fills.
    int starts = 0;
    QObject::connect(&p, &PatientLoadController::runChanged, [&] {
        if (p.run().state() != RunState::Filling)
            return;
        ++starts;
        sim.autoFill = starts != 2 && starts != 3;
        if (!sim.autoFill)
            QTimer::singleShot(30, [&] { sim.statusCode = QStringLiteral("0"); });
    });
    const QString asked = QStringLiteral("Carga lanzada no se ha Iniciado depues de 10 segundos\n\r"
                                         "¿Quiere relanzar la carga a la maquina?");
    // Answered no: the blister stays on the machine as it was, unwatched.
    answerYes = false;
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return questions.contains(asked); })) << errors.join(u'\n').toStdString();
    // A watch left running would have ticked again, and a relaunch gone out.
    timerOfLengthPassed(p.relaunchTickMs);
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 2);
    EXPECT_EQ(p.run().state(), RunState::Filling);
    EXPECT_FALSE(p.relaunchWatching());
    EXPECT_EQ(notas(), QStringList{"A 1/2"});
    answerYes = true;
    cat.Cancelar1Click();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); }));

    // Taken up again, the blister stalls once more; answered yes, the same
    // blister goes again and is filled and saved once.
    questions.clear();
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(questions.count(asked), 1);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 4);
    EXPECT_EQ(notas(), (QStringList{"A 1/2", "A 2/2"}));
    EXPECT_EQ(rows(), QStringList{"A@0=2"});
    EXPECT_DOUBLE_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM RecargaLinea")).toDouble(), 2.0);
}

TEST_F(CategoryLoadTest, AMachineThatNeverClosesIsFinishedByTheSafetyTimerAndItsLateCloseChangesNothing)
{
    residente(QStringLiteral("A"), {100, 200}); // two blisters
    residente(QStringLiteral("B"), {100});
    sim.sendClose = false;
    sim.zeroAfterFill = true;
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    p.timing.safetyMs = 150;
    const double antes = stockLeft();
    // Each blister's close comes only after the screen has finished it.
    QObject::connect(&p, &PatientLoadController::blisterSaved, [this](int id) {
        const QString ref = dm->fgleerdato(QStringLiteral("SELECT p.refPaciente FROM Recarga r JOIN Paciente p "
                                                          "ON p.idPaciente = r.idPaciente WHERE r.idRecarga = :r"),
                                           {{QStringLiteral("r"), id}})
                                .toString();
        sim.sendMessage(QStringLiteral("close;%1|").arg(SimulatedDispenser::closedPatientOf(ref)));
    });
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    exchangeSettled(sim, *tcp); // the last late close is handled
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/2", "A 2/2", "B 1/1"}));
    EXPECT_EQ(labelled, saved);
    EXPECT_EQ(rows(), (QStringList{"A@0=2", "B@0=2"}));
    EXPECT_DOUBLE_EQ(antes - stockLeft(), 21.0);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 3);
}

TEST_F(CategoryLoadTest, InTheUnitedKingdomTheRunEndsWithTheChartOfEachPatientLoadedOnce)
{
    residente(QStringLiteral("A"), {100});
    residente(QStringLiteral("B"), {100});
    QList<int> charted;
    int charts = 0;
    CategoryLoadController& cat = controller(QStringLiteral("2"));
    cat.patientLoad().prefs.Pais = QStringLiteral("3");
    cat.marChart = [&](const MemTable& chart) {
        ++charts;
        for (int r = 0; r < chart.rowCount(); ++r)
            charted << chart.value(r, QStringLiteral("IDPaciente")).toInt();
    };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas().size(), 4);
    EXPECT_EQ(charts, 1);
    std::sort(charted.begin(), charted.end());
    const QList<int> patients{
        dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Paciente WHERE refPaciente = 'A'")).toInt(),
        dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Paciente WHERE refPaciente = 'B'")).toInt()};
    EXPECT_EQ(charted, patients) << "one row of one medication for each patient";

    // A run that loads nobody prints no chart.
    cat.InicioClick();
    EXPECT_FALSE(cat.running());
    EXPECT_EQ(charts, 1);
}

TEST_F(CategoryLoadTest, AMachineThatNeverComesBackToModeZeroStopsTheRunBetweenPatients)
{
    residente(QStringLiteral("A"), {100});
    residente(QStringLiteral("B"), {100});
    sim.zeroAfterClose = false;
    CategoryLoadController& cat = controller();
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); }));
    EXPECT_EQ(notas(), QStringList{"A 1/1"});
    EXPECT_EQ(errors, QStringList{QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")});
    EXPECT_EQ(rows(), (QStringList{"A@0=2", "B@0=0"}));
    EXPECT_EQ(locks.last(), false);
}

TEST_F(CategoryLoadTest, AnExchangeRunWritesEveryLoadIntoOneFileAfterEachSave)
{
    residente(QStringLiteral("A"), {100, 200});
    residente(QStringLiteral("B"), {100});
    CategoryLoadController& cat = controller();
    PatientLoadController& p = exchangeMode(cat);
    // Stopped after the first patient: the file already holds A's two loads.
    int savedLoads = 0;
    QObject::connect(&p, &PatientLoadController::blisterSaved, [&](int) {
        if (++savedLoads == 2)
            cat.Cancelar1Click();
    });
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/2", "A 2/2"}));
    // Asked once for the run, and no "done" after each blister.
    EXPECT_EQ(questions.count(QStringLiteral("Este proceso generará un fichero de exportacion tipo Qorv")), 1);
    EXPECT_FALSE(warnings.contains(QStringLiteral("Carga Realizada Completamente")));
    const QString file = QDir(programFolder()).filePath(NombreFicheroCategoria(hoy, 1));
    EXPECT_EQ(cat.exchangeFile(), file);
    ASSERT_TRUE(QFile::exists(file));
    const qint64 size = QFileInfo(file).size();
    EXPECT_EQ(exchangeBlisters(file), (QStringList{"A", "A"}));
    // The run taken up again writes a file of its own and keeps the first.
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/2", "A 2/2", "B 1/1"}));
    EXPECT_EQ(QFileInfo(file).size(), size);
    EXPECT_NE(cat.exchangeFile(), file);
    EXPECT_EQ(exchangeBlisters(cat.exchangeFile()), QStringList{"B"});
    EXPECT_TRUE(labelled.isEmpty());
}

TEST_F(CategoryLoadTest, AnExchangeBlisterWhoseFileCannotBeWrittenIsNotSavedButKeptForAnotherTry)
{
    residente(QStringLiteral("A"), {100});
    residente(QStringLiteral("B"), {100});
    CategoryLoadController& cat = controller();
    PatientLoadController& p = exchangeMode(cat);
    const QString file = QDir(programFolder()).filePath(NombreFicheroCategoria(hoy, 1));
    ASSERT_TRUE(QDir().mkpath(file)); // something in the way of the file
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return p.savePending(); })) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(notas().isEmpty()) << "the load is not in the database when it is not in the file";
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("GUARDAR DE NUEVO")));
    EXPECT_TRUE(cat.running());
    ASSERT_TRUE(QDir(file).removeRecursively());
    p.ReintentarGuardado();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(notas(), (QStringList{"A 1/1", "B 1/1"}));
    EXPECT_EQ(exchangeBlisters(file), (QStringList{"A", "B"}));
}

TEST_F(CategoryLoadTest, DuringARunTheDoseGridShowsTheBlisterInTheMachineAndAfterItWhatWasFilled)
{
    residente(QStringLiteral("A"), {100, 200, 400}); // three blisters of one medication each
    residente(QStringLiteral("B"), {200});
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    // What the grid reads while each blister fills: the patient of the row
    // in work, each dose's medication and state.
    QStringList seen;
    QObject::connect(&p, &PatientLoadController::runChanged, [&] {
        if (p.run().state() != RunState::Filling)
            return;
        QStringList doses;
        for (int r = 0; r < cat.CDSRecarga().rowCount(); ++r)
            doses << cat.CDSRecarga().value(r, QStringLiteral("IdMedicamento")).toString() + u' '
                    + cat.CDSRecarga().value(r, QStringLiteral("Estado")).toString();
        seen << cat.CDSPacientes().value(cat.selectedRow(), QStringLiteral("RefPaciente")).toString() + u':'
                + doses.join(u',');
    });
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(seen, (QStringList{"A:100 Pendiente", "A:200 Pendiente", "A:400 Pendiente", "B:200 Pendiente"}));
    // After the run the grid shows the last blister filled, not a plan.
    ASSERT_EQ(cat.CDSRecarga().rowCount(), 1);
    EXPECT_EQ(cat.CDSRecarga().value(0, QStringLiteral("IdMedicamento")).toInt(), 200);
    EXPECT_EQ(cat.CDSRecarga().value(0, QStringLiteral("Estado")).toString(), QStringLiteral("Completado"));
    EXPECT_EQ(cat.CDSRecarga().value(0, QStringLiteral("Falta")).toInt(), 0);
}

namespace {
// Every field of every row of a grid, as text.
QStringList gridText(const MemTable& t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList fields;
        for (int f = 0; f < t.fieldCount(); ++f)
            fields << t.field(f).name + u'=' + t.value(r, f).toString();
        out << fields.join(u'|');
    }
    return out;
}
} // namespace

TEST_F(CategoryLoadTest, AMachineReportChangesItsDoseRowAsTheWholeGridWouldShowIt)
{
    // Two medications in one blister, one of them with warnings and a
    // treatment ending within the week; the machine reports every pill.
    const int a = residente(QStringLiteral("A"), {100, 200}, 40, {{QStringLiteral("NumMediporBlister"), 2}});
    dm->rows(QStringLiteral("UPDATE SPD SET Fin = :f, IAviso = 1, Laviso = 'CON AGUA', IAvisoMP = 1 "
                            "WHERE idPaciente = :p AND idMedicamento = 200"),
             {{QStringLiteral("f"), hoy.addDays(10)}, {QStringLiteral("p"), a}});
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    // At each report while the blister fills: both grids as the report left
    // them, then as a whole new build of the blister in work shows them.
    int reports = 0, differences = 0;
    bool rebuilding = false;
    QObject::connect(&cat, &CategoryLoadController::dosesChanged, [&] {
        if (rebuilding || p.run().state() != RunState::Filling || p.reportedDose() < 0)
            return;
        ++reports;
        const QStringList patientGrid = gridText(p.CDSRecarga()), categoryGrid = gridText(cat.CDSRecarga());
        rebuilding = true;
        p.MostrarDosis();
        rebuilding = false;
        EXPECT_EQ(patientGrid, gridText(p.CDSRecarga())) << "report " << reports;
        EXPECT_EQ(categoryGrid, gridText(cat.CDSRecarga())) << "report " << reports;
        differences += patientGrid != gridText(p.CDSRecarga()) || categoryGrid != gridText(cat.CDSRecarga());
    });
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_GE(reports, 14) << "a report for each pill of the week";
    EXPECT_EQ(differences, 0);
    // The rows after the last report, field by field; once the run is
    // COMPLETADO, DISPONIBLE is what each treatment line holds after the
    // week's seven tablets.
    const QString fin = hoy.addDays(10).toString(QStringLiteral("dd/MM/yyyy"));
    const QString avisos = QStringLiteral("CON AGUA\n¡¡¡ MANIPULAR CON PRECAUCION !!!");
    const QString sintrom =
        QStringLiteral("200 SINTROM 4 MG 20 COMP  (%1)  (CON AGUA)  (¡¡¡ MANIPULAR CON PRECAUCION !!!)").arg(fin);
    const QString dosis = QStringLiteral("1;0;0;0;").repeated(7);
    const QString cad = caducidad.toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(
        gridText(cat.CDSRecarga()),
        (QStringList{
            QStringLiteral(
                "SPD=SI|Medicamento=100 ENALAPRIL 20 MG 28 COMP|Inventario=33|Carga=7|Falta=0|Estado=Completado|"
                "NBlisterCarga=1|IdMedicamento=100|icorrect=true|Porcion=1|TipoCarga=0|iaviso=0|"
                "IavisoMP=false|IavisoBli=false|TfinTrata=|FinCercano=false|laviso=|Finalizado=true|"
                "IDMedicamentoT=100|Descripcion=|Posologia=1-0-0-0:D:D:1"),
            QStringLiteral("SPD=SI|Medicamento=%1|Inventario=33|Carga=7|Falta=0|Estado=Completado|NBlisterCarga=1|"
                           "IdMedicamento=200|icorrect=true|Porcion=1|TipoCarga=0|iaviso=1|IavisoMP=true|"
                           "IavisoBli=false|TfinTrata=%2|FinCercano=true|laviso=%3|Finalizado=true|"
                           "IDMedicamentoT=200|Descripcion=|Posologia=1-0-0-0:D:D:1")
                .arg(sintrom, fin, avisos)}));
    EXPECT_EQ(
        gridText(p.CDSRecarga()),
        (QStringList{
            QStringLiteral("SPD=SI|Medicamento=100 ENALAPRIL 20 MG 28 COMP|Carga=7|Falta=0|Estado=Completado|"
                           "NBlisterCarga=1|Disponible=40|Porcion=1|icorrect=true|IdMedicamento=100|"
                           "IDMedicamentoT=100|Dosis=%1|Descripcion=|Posologia=1-0-0-0:D:D:1|TfinTrata=|iaviso=|"
                           "laviso=|IavisoMP=|IavisoBli=|Lote=******|Nserie=|Caducidad=%2|TipoCarga=0|"
                           "orden=0|ProductName=ENALAPRIL 20 MG 28 COMP|Finalizado=true|FinCercano=")
                .arg(dosis, cad),
            QStringLiteral("SPD=SI|Medicamento=%1|Carga=7|Falta=0|Estado=Completado|NBlisterCarga=1|Disponible=40|"
                           "Porcion=1|icorrect=true|IdMedicamento=200|IDMedicamentoT=200|Dosis=%2|Descripcion=|"
                           "Posologia=1-0-0-0:D:D:1|TfinTrata=%3|iaviso=1|laviso=%4|IavisoMP=true|IavisoBli=|"
                           "Lote=******|Nserie=|Caducidad=%5|TipoCarga=0|orden=1|"
                           "ProductName=SINTROM 4 MG 20 COMP|Finalizado=true|FinCercano=true")
                .arg(sintrom, dosis, fin, avisos, cad)}));
}

// What both dose grids, the other-medication list and the patient-week list
// hold at every change a run makes (each machine report, each blister taken,
// captured, sent and saved, each week started and ended), as the run has
// always shown them: tests/data/loading/categoryrun/expected.txt.
// QORV_UPDATE_GOLDEN=1 writes it anew (review the difference before keeping
// it).
TEST_F(CategoryLoadTest, EveryStepOfARunShowsTheGridsAsBefore)
{
    // A: two blisters a week, one medication with warnings and a treatment
    // ending soon, an inhaler outside the blister. B: two medications in one
    // blister, without stock control. Two weeks each.
    // The 28 cells are laid out by weekday: the run starts on the coming
    // Tuesday (today when it is one), so that a treatment's last day falls in
    // the same cell whatever day the suite runs.
    hoy = hoy.addDays((Qt::Tuesday - hoy.dayOfWeek() + 7) % 7);
    const int a = residente(QStringLiteral("A"), {100, 200}, 30);
    lineaSpd(a, 300, 10);
    residente(QStringLiteral("B"), {100, 400}, 30,
              {{QStringLiteral("NumMediporBlister"), 2}, {QStringLiteral("IConInven"), 0}});
    dm->rows(QStringLiteral("UPDATE SPD SET Fin = :f, IAviso = 1, Laviso = 'CON AGUA', IAvisoBli = 1 "
                            "WHERE idPaciente = :p AND idMedicamento = 200"),
             {{QStringLiteral("f"), hoy.addDays(12)}, {QStringLiteral("p"), a}});
    CategoryLoadController& cat = controller(QStringLiteral("2"));
    PatientLoadController& p = cat.patientLoad();
    // Dates relative to today, so that the record reads the same any day.
    const auto relative = [&](QString text) {
        for (int d = 30; d >= 0; --d) {
            const QString tag = QStringLiteral("D+%1").arg(d);
            text.replace(hoy.addDays(d).toString(QStringLiteral("dd/MM/yyyy")), tag);
            text.replace(hoy.addDays(d).toString(Qt::ISODate), tag);
        }
        text.replace(caducidad.toString(QStringLiteral("dd/MM/yyyy")), QStringLiteral("CADUCIDAD"));
        text.replace(caducidad.toString(Qt::ISODate), QStringLiteral("CADUCIDAD"));
        return text;
    };
    QStringList steps;
    const auto record = [&] {
        QStringList s;
        s << QStringLiteral("rows:") << gridText(cat.CDSPacientes());
        s << QStringLiteral("selected %1, dose row %2").arg(cat.selectedRow()).arg(cat.doseRow());
        s << QStringLiteral("category doses:") << gridText(cat.CDSRecarga());
        s << QStringLiteral("category others:") << gridText(cat.CDSOtros());
        s << QStringLiteral("patient doses, row %1:").arg(p.iRow()) << gridText(p.CDSRecarga());
        s << QStringLiteral("patient others:") << gridText(p.CDSOtros());
        const QString step = relative(s.join(u'\n'));
        if (steps.isEmpty() || steps.last() != step)
            steps << step;
    };
    // After the controllers' own handlers: what the screen reads next.
    QObject::connect(&cat, &CategoryLoadController::dosesChanged, record);
    QObject::connect(&cat, &CategoryLoadController::rowsChanged, record);
    QObject::connect(&cat, &CategoryLoadController::runChanged, record);
    QObject::connect(&p, &PatientLoadController::dosesChanged, record);
    QObject::connect(&p, &PatientLoadController::runChanged, record);
    QObject::connect(&p, &PatientLoadController::blisterSaved, record);
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    record();
    EXPECT_EQ(notas(), (QStringList{"A 1/2", "A 2/2", "A 1/2", "A 2/2", "B 1/1", "B 1/1"}));

    const QString file = QStringLiteral(QORV_TEST_DATA_DIR "/loading/categoryrun/expected.txt");
    const QString got = steps.join(QStringLiteral("\n\n")) + u'\n';
    if (qEnvironmentVariableIsSet("QORV_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(got.toUtf8());
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    const QStringList expected = QString::fromUtf8(in.readAll()).split(QStringLiteral("\n\n"));
    const QStringList seen = got.split(QStringLiteral("\n\n"));
    for (int i = 0; i < std::min(expected.size(), seen.size()); ++i)
        ASSERT_EQ(seen[i].toStdString(), expected[i].toStdString()) << "step " << i + 1;
    EXPECT_EQ(seen.size(), expected.size());
}

// The blister captured keeps the doses the grid shows; what the treatment
// line holds is read again when the database changed meanwhile (here while
// the blister's lot is asked), by this program or another.
TEST_F(CategoryLoadTest, WhatTheTreatmentHoldsIsReadAgainWhenItChangesWhileABlisterIsPrepared)
{
    const int a = residente(QStringLiteral("A"), {100}, 30);
    const int b = residente(QStringLiteral("B"), {100}, 30);
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    p.prefs.iPrintBlisterlote = 1;
    const QString sql = QStringLiteral("UPDATE SPD SET Cantidad = :c WHERE idPaciente = :p");
    // A's line is changed by this program, B's by another one.
    const std::map<int, std::function<void()>> writes{
        {a,
         [&] {
             runQuery(dm->mainDb(), sql, {{QStringLiteral("c"), 27}, {QStringLiteral("p"), a}});
         }},
        {b,
         [&] {
             const QString name = QStringLiteral("other");
             {
                 QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                 other.setDatabaseName(dm->mainDb().databaseName());
                 ASSERT_TRUE(other.open());
                 runQuery(other, sql, {{QStringLiteral("c"), 24}, {QStringLiteral("p"), b}});
                 other.close();
             }
             QSqlDatabase::removeDatabase(name);
         }},
    };
    p.hooks.blisterLot = [&](const QString&) {
        writes.at(p.idPaciente())();
        return std::optional<QString>(QStringLiteral("BL"));
    };
    // What the grid shows first from the capture until the orders are sent.
    std::map<int, double> shown;
    QObject::connect(&cat, &CategoryLoadController::dosesChanged, [&] {
        if (p.run().state() == RunState::Sending && cat.CDSRecarga().rowCount() == 1)
            shown.try_emplace(p.idPaciente(), cat.CDSRecarga().value(0, QStringLiteral("Inventario")).toDouble());
    });
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
    EXPECT_EQ(shown, (std::map<int, double>{{a, 27}, {b, 24}}));
}

TEST_F(CategoryLoadTest, TheDoseGridShowsExpiryStockControlAndWhatTheTreatmentHolds)
{
    // A: its only lot expires within the week. B: the same without stock
    // control. C: two weeks of a line holding 40.
    const int a = residente(QStringLiteral("A"), {}, 40);
    const int b = residente(QStringLiteral("B"), {}, 40, {{QStringLiteral("IConInven"), 0}});
    for (int id : {a, b}) {
        lineaSpd(id, 100, 40,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("Inicio"), QDate(2026, 1, 1)}});
        stock(id, 100, 40, QStringLiteral("L1"), hoy.addDays(3), {{QStringLiteral("IdMedicamentoReal"), 100}});
    }
    residente(QStringLiteral("C"), {200}, 40);
    CategoryLoadController& cat = controller(QStringLiteral("2"));
    const auto grid = [&](const QString& ref, int semana) {
        cat.selectRow(cat.CDSPacientes().locate(QStringLiteral("RefPaciente;Semana"), {ref, semana}));
        QStringList out;
        for (int r = 0; r < cat.CDSRecarga().rowCount(); ++r)
            out << cat.CDSRecarga().value(r, QStringLiteral("Estado")).toString() + u'/'
                    + (cat.CDSRecarga().value(r, QStringLiteral("icorrect")).toBool() ? QStringLiteral("ok")
                                                                                      : QStringLiteral("red"))
                    + u'/' + QString::number(cat.CDSRecarga().value(r, QStringLiteral("Inventario")).toDouble());
        return out;
    };
    EXPECT_EQ(grid(QStringLiteral("A"), 0), QStringList{"Caducado/red/40"});
    EXPECT_EQ(grid(QStringLiteral("B"), 0), QStringList{"Pendiente/ok/40"});
    EXPECT_EQ(grid(QStringLiteral("C"), 0), QStringList{"Pendiente/ok/40"});
    EXPECT_EQ(grid(QStringLiteral("C"), 1), QStringList{"Pendiente/ok/33"}) << "less what the first week takes";
    // The week blocked for expiry is not loaded; the one without stock
    // control is.
    EXPECT_EQ(rows(), (QStringList{"A@0=3", "A@1=3", "B@0=0", "B@1=0", "C@0=0", "C@1=0"}));
}

// Planning the list again with nothing changed keeps the plan and writes
// nothing; a change of stock (by this program or another), of treatment or
// of the week plans again.
TEST_F(CategoryLoadTest, APlanIsKeptOnlyWhileNothingItWasMadeFromChanges)
{
    const int a = residente(QStringLiteral("A"), {100}, 10); // 7 a week: the second week is short
    CategoryLoadController& cat = controller(QStringLiteral("2"));
    ASSERT_EQ(rows(), (QStringList{"A@0=0", "A@1=3"}));
    const auto cambios = [&] { return dm->fgleerdato(QStringLiteral("SELECT total_changes()")).toLongLong(); };
    const qint64 antes = cambios();
    const TRecarga* kept = cat.plan(a, hoy);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(cat.CalcularCargas());
    EXPECT_EQ(cambios(), antes) << "nothing is written when nothing changed";
    EXPECT_EQ(cat.plan(a, hoy), kept);
    EXPECT_EQ(rows(), (QStringList{"A@0=0", "A@1=3"}));

    const auto totalPills = [&](const QDate& fecha) {
        const TRecarga* p = cat.plan(a, fecha);
        return p && p->DosisCount() > 0 ? p->GetDosis(0)->TotalPills : -1;
    };
    struct Change {
        const char* what;
        std::function<void()> make;
        QStringList rows;
        int firstWeekPills;
    } changes[] = {
        {"stock raised here",
         [&] {
             runQuery(dm->mainDb(), QStringLiteral("UPDATE Inventario SET CantidadRestante = 40 WHERE idPaciente = :p"),
                      {{QStringLiteral("p"), a}});
         },
         {"A@0=0", "A@1=0"},
         7},
        {"stock lowered by another program",
         [&] {
             const QString name = QStringLiteral("other");
             {
                 QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                 other.setDatabaseName(dm->mainDb().databaseName());
                 ASSERT_TRUE(other.open());
                 runQuery(other, QStringLiteral("UPDATE Inventario SET CantidadRestante = 10 WHERE idPaciente = :p"),
                          {{QStringLiteral("p"), a}});
                 other.close();
             }
             QSqlDatabase::removeDatabase(name);
         },
         {"A@0=0", "A@1=3"},
         7},
        {"treatment changed",
         [&] {
             runQuery(dm->mainDb(),
                      QStringLiteral("UPDATE SPD SET Dosis = '2-0-0-0:D:D:1', DosisS1 = '2-0-0-0:D:D:1' "
                                     "WHERE idPaciente = :p"),
                      {{QStringLiteral("p"), a}});
         },
         {"A@0=3", "A@1=3"},
         14},
        {"another week", [&] { ASSERT_TRUE(cat.setStart(hoy.addDays(7))); }, {"A@0=3", "A@1=3"}, -1},
    };
    for (const Change& c : changes) {
        c.make();
        ASSERT_TRUE(cat.CalcularCargas()) << c.what;
        EXPECT_EQ(rows(), c.rows) << c.what;
        EXPECT_EQ(totalPills(hoy), c.firstWeekPills) << c.what;
    }
    EXPECT_EQ(totalPills(hoy.addDays(14)), 14) << "the new period is planned";
}

TEST_F(CategoryLoadTest, EarlierStartDatesAreOfferedAndChoosingOnePlansFromIt)
{
    const int a = residente(QStringLiteral("A"), {100});
    residente(QStringLiteral("B"), {100});
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    dm->Paciente_SelByID(QString::number(a));
    dm->setIdPacienteActivo(a);
    guardar(r, hoy.addDays(7));
    CategoryLoadController& cat = controller();
    EXPECT_EQ(cat.previousStarts(), QList<QDate>{hoy.addDays(7)});
    cat.setWeeks(QStringLiteral("-1"));
    ASSERT_TRUE(cat.choosePreviousStart(hoy.addDays(7)));
    EXPECT_EQ(cat.start(), hoy.addDays(7));
    EXPECT_EQ(cat.weeks(), QStringLiteral("1"));
    EXPECT_EQ(rows(), (QStringList{"A@0=2", "B@0=0"}));
}

TEST_F(CategoryLoadTest, ATitleClickTogglesTheSortWhichIsRememberedAndRefusedDuringABlister)
{
    residente(QStringLiteral("B"), {100});
    residente(QStringLiteral("A"), {100}, 3); // short: "Insuficiente"
    CategoryLoadController& cat = controller();
    EXPECT_EQ(rows(), (QStringList{"A@0=3", "B@0=0"}));
    EXPECT_FALSE(cat.sortByTitle(QStringLiteral("Medicamento")));
    struct Step {
        const char* title;
        QStringList rows;
        bool descending;
    } steps[] = {
        {"RefPaciente", {"B@0=0", "A@0=3"}, true}, // the sorted field again: descending
        {"RefPaciente", {"A@0=3", "B@0=0"}, false},
        {"Estado", {"A@0=3", "B@0=0"}, false}, // "Insuficiente" < "Pendiente"
        {"Estado", {"B@0=0", "A@0=3"}, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.title);
        ASSERT_TRUE(cat.sortByTitle(QString::fromLatin1(st.title)));
        EXPECT_EQ(rows(), st.rows);
        EXPECT_EQ(cat.orderDescending(), st.descending);
    }
    // The order kept on closing is read back on opening.
    const CategoryLoadMemory kept{1, true, false};
    ASSERT_TRUE(kept.write());
    const CategoryLoadMemory back = CategoryLoadMemory::read();
    EXPECT_EQ(back.orderColumn, 1);
    EXPECT_TRUE(back.descending);
    EXPECT_FALSE(back.calcAtStart);
    EXPECT_EQ((IniKey{IniScope::Own, QStringLiteral("PREFERENCES"), QStringLiteral("ICalcCarga"), QString()}.read()),
              QStringLiteral("0"));
    // Not while a blister is on the machine: the run loads in the grid's order.
    // The machine stops halfway through the first blister, so that the run
    // is seen filling however slowly this test is let run.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Inventario SET CantidadRestante = 40"));
    cat.CalcularCargas();
    bool halfway = false;
    sim.beforePill = [&](int, int pill) {
        if (pill == 1) {
            sim.beforePill = nullptr;
            sim.pauseFilling();
            halfway = true;
        }
    };
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return halfway && cat.patientLoad().run().state() == RunState::Filling; }))
        << runStateName(cat.patientLoad().run().state()).toStdString();
    EXPECT_FALSE(cat.sortByTitle(QStringLiteral("RefPaciente")));
    sim.resumeFilling();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
}

TEST_F(CategoryLoadTest, DoubleClicksShowTheOtherMedicationAndEditTheStockThenPlanThatPatientAgain)
{
    const int a = residente(QStringLiteral("A"), {100}, 10); // the second week is short
    lineaSpd(a, 300, 10); // an inhaler: outside the blister
    residente(QStringLiteral("B"), {100}, 10);
    CategoryLoadController& cat = controller(QStringLiteral("2"));
    PatientLoadController& p = cat.patientLoad();
    QStringList others;
    p.hooks.nonBlisterable = [&](const MemTable& t, const QString&) {
        for (int r = 0; r < t.rowCount(); ++r)
            others << t.value(r, QStringLiteral("Medicamento")).toString();
    };
    QList<std::pair<int, int>> edited;
    p.hooks.editStock = [&](int idPaciente, int idMedicamento) {
        edited << std::make_pair(idPaciente, idMedicamento);
        stock(idPaciente, idMedicamento, 20, QStringLiteral("L2"), caducidad,
              {{QStringLiteral("IdMedicamentoReal"), idMedicamento}});
    };
    EXPECT_EQ(rows(), (QStringList{"A@0=0", "A@1=3", "B@0=0", "B@1=3"}));
    cat.DBGridPacientesDblClick(0);
    EXPECT_EQ(others, QStringList{"300 VENTOLIN INHALADOR"});
    others.clear();
    cat.DBGridPacientesDblClick(2);
    EXPECT_TRUE(others.isEmpty()) << "a week with nothing outside the blister shows no list";

    // Profile 2 may not change stock.
    cat.selectRow(0);
    cat.profile = 2;
    cat.DBGrid1DblClick(0);
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")});
    cat.profile = 1;
    cat.DBGrid1DblClick(0);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.first(), std::make_pair(a, 100));
    // A's weeks planned again with the new stock; B's untouched.
    EXPECT_EQ(rows(), (QStringList{"A@0=0", "A@1=0", "B@0=0", "B@1=3"}));
    EXPECT_EQ(cat.CDSPacientes().value(cat.selectedRow(), QStringLiteral("RefPaciente")).toString(),
              QStringLiteral("A"));
    EXPECT_EQ(cat.CDSRecarga().value(cat.doseRow(), QStringLiteral("IDMedicamentoT")).toInt(), 100);
}

// "Cancelar" at each state of a run of A (three blisters) then B: what
// was saved, what was sent to the machine, what the pharmacist was told.
struct CancelCase {
    const char* when;
    QStringList saved; // the loads' notes, in order
    int starts; // STARTs the machine received
    QString said; // part of a warning shown, empty: none asked for
    usState end;
};

class CategoryLoadCancelTest : public CategoryLoadTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CategoryLoadCancelTest, CancelStopsBeforeTheNextBlisterIsSentAndSaysSo)
{
    const CancelCase& k = GetParam();
    const QString when = QString::fromLatin1(k.when);
    residente(QStringLiteral("A"), {100, 200, 400});
    residente(QStringLiteral("B"), {100});
    sim.zeroAfterCancel = true;
    CategoryLoadController& cat = controller();
    cat.betweenWeeksMs = 300;
    PatientLoadController& p = cat.patientLoad();
    const double antes = stockLeft();
    bool fired = false;
    const auto cancelOnce = [&] {
        if (fired)
            return false;
        fired = true;
        return true;
    };
    const auto cancelLater = [&] { QTimer::singleShot(0, [&] { cat.Cancelar1Click(); }); };
    const std::map<QString, RunState> byState{{QStringLiteral("preparing"), RunState::Preparing},
                                              {QStringLiteral("between blisters"), RunState::Between},
                                              {QStringLiteral("sending"), RunState::Sending}};
    if (byState.count(when)) {
        const RunState target = byState.at(when);
        QObject::connect(&p, &PatientLoadController::runChanged, [&, target] {
            if (p.run().state() == target && cancelOnce())
                cancelLater();
        });
    } else if (when == QLatin1String("filling")) {
        sim.beforePill = [&](int charge, int pill) {
            if (charge == 0 && pill == 2 && cancelOnce())
                cat.Cancelar1Click();
        };
    } else if (when == QLatin1String("saving")) {
        QObject::connect(&p, &PatientLoadController::blisterSaved, [&](int) {
            if (cancelOnce())
                cat.Cancelar1Click();
        });
    } else if (when == QLatin1String("save failed")) {
        runQuery(dm->mainDb(),
                 QStringLiteral("CREATE TABLE MedCopy AS SELECT * FROM Medicamento WHERE idMedicamento = 100"));
        sim.beforePill = [&](int charge, int pill) {
            if (charge == 0 && pill == 1 && sim.receivedNamed(QStringLiteral("STARTU")).size() == 1)
                runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = 100"));
        };
        QObject::connect(&p, &PatientLoadController::runChanged, [&] {
            if (p.savePending() && cancelOnce())
                QTimer::singleShot(0, [&] {
                    cat.Cancelar1Click();
                    runQuery(dm->mainDb(), QStringLiteral("INSERT INTO Medicamento SELECT * FROM MedCopy"));
                    p.ReintentarGuardado();
                });
        });
    } else if (when == QLatin1String("hand filling")) {
        p.forzarCargaManual = true;
        p.hooks.guide = [&](const FillingGuideRequest&) {
            if (cancelOnce())
                cat.Cancelar1Click(); // the guide has its own cancel
            return 1;
        };
    } else if (when == QLatin1String("between patients")) {
        QObject::connect(&cat, &CategoryLoadController::runChanged, [&] {
            if (cat.running() && cat.UI_Status() == usCompleted && !p.run().active() && cancelOnce())
                cancelLater();
        });
    }
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return fired && !cat.running() && !p.run().active(); }))
        << errors.join(u'\n').toStdString();
    // Nothing more goes out afterwards: a pause left running would have
    // ended by now, and what it sent reached the machine.
    timerOfLengthPassed(std::max(p.timing.betweenBlistersMs, cat.betweenWeeksMs));
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(notas(), k.saved) << errors.join(u'\n').toStdString();
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), k.starts);
    EXPECT_EQ(cat.UI_Status(), k.end);
    EXPECT_EQ(locks.last(), false);
    if (!k.said.isEmpty())
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const QString& w) { return w.contains(k.said); }))
            << warnings.join(u'\n').toStdString();
    // Stock taken equals pills loaded: seven a blister.
    EXPECT_DOUBLE_EQ(antes - stockLeft(), 7.0 * k.saved.size());
    // What was left is taken up by the next "INICIO".
    if (k.end == usCanceled) {
        sim.beforePill = {};
        p.forzarCargaManual = false;
        cat.InicioClick();
        ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'\n').toStdString();
        EXPECT_EQ(rows(), (QStringList{"A@0=2", "B@0=2"}));
        EXPECT_DOUBLE_EQ(antes - stockLeft(), 28.0);
    }
}

const QString kCancelled = QStringLiteral("CARGA CANCELADA: NO SE HA ENVIADO NINGUN BLISTER MAS A LA MAQUINA");

INSTANTIATE_TEST_SUITE_P(
    EveryStateOfTheRun, CategoryLoadCancelTest,
    ::testing::Values(CancelCase{"preparing", {}, 0, kCancelled, usCanceled},
                      CancelCase{"sending", {"A 1/3"}, 1, QStringLiteral("SE TERMINA Y SE GUARDA"), usCanceled},
                      CancelCase{"filling", {}, 1, {}, usCanceled},
                      CancelCase{"saving", {"A 1/3"}, 1, kCancelled, usCanceled},
                      CancelCase{"save failed", {"A 1/3"}, 1, kCancelled, usCanceled},
                      CancelCase{"between blisters", {"A 1/3"}, 1, kCancelled, usCanceled},
                      CancelCase{"between patients", {"A 1/3", "A 2/3", "A 3/3"}, 3, kCancelled, usCanceled},
                      // The first blister forced by hand, the others on the machine.
                      CancelCase{"hand filling",
                                 {"A 1/3", "A 2/3", "A 3/3", "B 1/1"},
                                 3,
                                 QStringLiteral("TERMINE O CANCELE ANTES LA CARGA MANUAL DEL BLISTER"),
                                 usCompleted}),
    [](const ::testing::TestParamInfo<CancelCase>& info) {
        QString name = QString::fromLatin1(info.param.when);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

// RESIDENCIA SOL, two weeks pending: at the first close "Cancelar" is
// pressed and its question left open past every pause of the run. Nothing
// more goes to the machine under it; ACEPTAR then stops the run with the
// second week still pending, and says so.
TEST_F(CategoryLoadTest, CancelsQuestionLeftOpenHoldsTheRunUntilItIsAnswered)
{
    residente(QStringLiteral("A"), {100});
    CategoryLoadController& cat = controller(QStringLiteral("2"));
    ASSERT_EQ(rows(), (QStringList{"A@0=0", "A@1=0"}));
    PatientLoadController& p = cat.patientLoad();
    qsizetype startsUnderQuestion = -1;
    bool asked = false;
    p.hooks.confirm = [&](const QString& q) {
        questions << q;
        // The question stays open while the run's own pauses pass.
        timerOfLengthPassed(4 * std::max(p.timing.betweenBlistersMs, cat.betweenWeeksMs));
        exchangeSettled(sim, *tcp);
        startsUnderQuestion = sim.receivedNamed(QStringLiteral("STARTU")).size();
        return true;
    };
    QObject::connect(&p, &PatientLoadController::blisterSaved, [&](int) {
        if (!std::exchange(asked, true))
            QTimer::singleShot(0, [&] { cat.Cancelar1Click(); });
    });
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return asked && startsUnderQuestion >= 0 && !cat.running(); }))
        << errors.join(u'\n').toStdString();
    timerOfLengthPassed(std::max(p.timing.betweenBlistersMs, cat.betweenWeeksMs));
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(startsUnderQuestion, 1) << "nothing sent while the question was open";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1);
    EXPECT_EQ(notas(), QStringList{QStringLiteral("A 1/1")});
    EXPECT_EQ(rows(), (QStringList{"A@0=2", "A@1=0"}));
    EXPECT_EQ(cat.UI_Status(), usCanceled);
    EXPECT_TRUE(warnings.join(u'|').contains(kCancelled)) << warnings.join(u'|').toStdString();
}

// Loading by lot: each dose of the grid names, after its id, the pack it is
// taken from: "LOTE ( lot, mm/yyyy, serial)"; without stock control there
// is no pack to name.
TEST_F(CategoryLoadTest, LoadingByLotNamesEachDosesPackInItsCaption)
{
    const ScopedPreferences prefs(QHash<QString, QString>{{QStringLiteral("iCarporLote"), QStringLiteral("1")}});
    residente(QStringLiteral("A"), {100});
    residente(QStringLiteral("B"), {100}, 40, {{QStringLiteral("IConInven"), 0}});
    c = std::make_unique<CategoryLoadController>(dm.get(), tcp.get());
    c->patientLoad().prefs.iCarporLote = 1;
    c->setCategory(QStringLiteral("7"), QStringLiteral("RESIDENCIA SOL"));
    c->FormShow();
    c->setStart(hoy);
    std::vector<std::pair<int, int>> steps;
    c->progress = [&](int done, int total) { steps.emplace_back(done, total); };
    ASSERT_TRUE(c->CalcularCargas());
    // The planning's progress: one step per patient-week, then its end.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {0, 0}}));
    const QString nombre =
        dm->fgleerdato(QStringLiteral("SELECT Medicamento FROM Medicamento WHERE idMedicamento = 100")).toString();
    c->selectRow(c->CDSPacientes().locate(QStringLiteral("RefPaciente"), {QStringLiteral("A")}));
    ASSERT_EQ(c->CDSRecarga().rowCount(), 1);
    const QString caption = c->CDSRecarga().value(0, QStringLiteral("Medicamento")).toString();
    EXPECT_TRUE(caption.startsWith(
        QStringLiteral("100 LOTE ( L100, %1, )  ").arg(caducidad.toString(QStringLiteral("MM/yyyy")))))
        << caption.toStdString();
    EXPECT_TRUE(caption.contains(nombre)) << caption.toStdString();
    c->selectRow(c->CDSPacientes().locate(QStringLiteral("RefPaciente"), {QStringLiteral("B")}));
    ASSERT_EQ(c->CDSRecarga().rowCount(), 1);
    EXPECT_FALSE(c->CDSRecarga().value(0, QStringLiteral("Medicamento")).toString().contains(QStringLiteral("LOTE")));
    EXPECT_EQ(c->CDSRecarga().value(0, QStringLiteral("SPD")).toString(), QStringLiteral("SI"));
}

// One machine, one run: the full edition's load-file console keeps its
// service on while the category screen fills. A load file dropped during a
// category run waits, untouched, until the run ends (the pauses between
// patient-weeks included), then loads; no screen starts while the console
// has a blister on the machine; each closed blister is one saved load.
TEST_F(CategoryLoadTest, ALoadFileDroppedDuringARunWaitsForItsEndAndTheConsoleRunKeepsTheScreensOff)
{
    residente(QStringLiteral("A-1"), {100});
    residente(QStringLiteral("B-2"), {200});
    const QString in = QDir(programFolder()).filePath(QStringLiteral("Interface/IN"));
    QDir().mkpath(in);
    QDir().mkpath(QDir(programFolder()).filePath(QStringLiteral("Interface/OUT")));
    IniFile ini(ownIniPath());
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QString>>{
             {"DIRCARGA", in},
             {"DIRLOGTRATA", QDir(programFolder()).filePath(QStringLiteral("Interface/OUT"))},
             {"DBEXITS", QStringLiteral("1")},
             {"SAVECARDB", QStringLiteral("1")},
             {"IRSERVICIO", QStringLiteral("1")},
             {"INTERVCHECK", QStringLiteral("3600")},
             {"ESPERAMAQUINA", QStringLiteral("10")}})
        ini.writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
    QStringList consoleSaid;
    LoadFileConsole console;
    console.setMachine(tcp.get());
    console.setDataModule(dm.get());
    console.chargeGapMs = 1;
    console.fileSettleMs = 0; // each file is written whole before a tick looks
    console.hooks.showError = [&](const QString& t) { consoleSaid << t; };
    console.hooks.showWarning = [&](const QString& t) { consoleSaid << t; };
    console.show();
    const auto drop = [&](const QString& name, const QString& ref) {
        const QString path = QDir(in).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QStringList counts(28, QStringLiteral("0"));
        counts[0] = counts[4] = QStringLiteral("1");
        f.write(QStringLiteral("R1;%1;FICHERO, PACIENTE;30/06/2025;7;30/06/2025;06/07/2025;\r\n"
                               "R2;6543210;ENALAPRIL 20 MG;DESCRIPCION;%2-;;;\r\n")
                    .arg(ref, counts.join(u'-'))
                    .toLatin1());
        return path;
    };

    // The console fills a file: a category run is refused meanwhile.
    CategoryLoadController& cat = controller();
    cat.betweenWeeksMs = 400;
    sim.fillStepMs = 40;
    const QString first = drop(QStringLiteral("first.Qorv"), QStringLiteral("Z-9"));
    console.TCargaAutoTimer();
    ASSERT_TRUE(console.runActive()) << consoleSaid.join(u'|').toStdString();
    cat.InicioClick();
    EXPECT_FALSE(cat.running());
    EXPECT_TRUE((warnings + errors).contains(QStringLiteral("LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE")))
        << warnings.join(u'|').toStdString() << errors.join(u'|').toStdString();
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "only the console's blister went out";
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(first) && !console.runActive(); }))
        << consoleSaid.join(u'|').toStdString();

    // The category run; a file dropped meanwhile waits through a blister
    // on the machine and through the pause between two patient-weeks.
    sim.fillStepMs = 2;
    warnings.clear();
    errors.clear();
    cat.InicioClick();
    ASSERT_TRUE(cat.running()) << errors.join(u'|').toStdString();
    const QString second = drop(QStringLiteral("second.Qorv"), QStringLiteral("Y-8"));
    console.TCargaAutoTimer();
    EXPECT_FALSE(console.runActive()) << "a blister of the category is on the machine";
    ASSERT_TRUE(waitUntil([&] { return cat.running() && !cat.patientLoad().run().active() && saved.size() == 1; }))
        << errors.join(u'|').toStdString();
    console.TCargaAutoTimer();
    EXPECT_FALSE(console.runActive()) << "between two patient-weeks the machine is still the category's";
    EXPECT_EQ(console.serviceState(), ServiceState::Waiting) << "the service waits, it is not stopped";
    EXPECT_TRUE(QFile::exists(second));
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();

    // The run over, the waiting file loads at the next tick.
    console.TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(second) && !console.runActive(); }))
        << consoleSaid.join(u'|').toStdString();
    EXPECT_TRUE(consoleSaid.isEmpty()) << consoleSaid.join(u'|').toStdString();

    // One saved load per closed blister, each its own patient's, in order.
    QStringList closed;
    for (const SimulatedDispenser::ClosedBlister& b : sim.closedBlisters())
        closed << b.patientId;
    EXPECT_EQ(closed, (QStringList{"Z-9", "A-1", "B-2", "Y-8"}));
    QStringList loads;
    QSqlQuery q = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT p.refPaciente FROM Recarga r JOIN Paciente p "
                                          "ON p.idPaciente = r.idPaciente ORDER BY r.idRecarga"));
    while (q.next())
        loads << q.value(0).toString();
    EXPECT_EQ(loads, closed);
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 4);
}

// With the reader on, each pack the machine scans is answered once, by the
// run that holds the machine: the category's run while it fills its
// residents' weeks (the full edition's console, filling nothing, hears the
// scans too), then the console's own run while it fills a load file (the
// category screen, open and at rest, hears them too).
TEST_F(CategoryLoadTest, EachScannedPackIsAnsweredOnceByTheRunThatHoldsTheMachine)
{
    residente(QStringLiteral("A-1"), {100, 200});
    residente(QStringLiteral("B-2"), {100});
    QStringList consoleSaid;
    const auto console = idleLoadConsole(dm.get(), tcp.get(), &consoleSaid);
    console->chargeGapMs = 1;
    console->hooks.confirm = [](const QString&) { return true; };
    sim.scanEachPack = true;
    sim.packOf = [](const QString& id) { return id; }; // a national code as it stands
    CategoryLoadController& cat = controller();
    cat.patientLoad().prefs.iCapLoteScan = 1;
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running(); })) << errors.join(u'|').toStdString();
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(rows(), (QStringList{"A-1@0=2", "B-2@0=2"}));
    EXPECT_EQ(saved.size(), 3) << "a medicine a blister: A-1's week in two";
    EXPECT_EQ(sim.scansMade(), 3);
    EXPECT_EQ(sim.scanAnswers(), QStringList(3, QStringLiteral("1;MEDICAMENTO CORRECTO")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();

    // The console's own blister.
    const QString in = QDir(programFolder()).filePath(QStringLiteral("Interface/IN"));
    QFile f(QDir(in).filePath(QStringLiteral("scan.Qorv")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QStringList counts(28, QStringLiteral("0"));
    counts[0] = counts[4] = QStringLiteral("1");
    f.write(QStringLiteral("R1;Z-9;FICHERO, PACIENTE;30/06/2025;7;30/06/2025;06/07/2025;\r\n"
                           "R2;6543210;ENALAPRIL 20 MG;DESCRIPCION;%1-;;;\r\n")
                .arg(counts.join(u'-'))
                .toLatin1());
    f.close();
    sim.packOf = [](const QString&) { return QStringLiteral("8470006543210"); };
    console->BuscarFicherosCarga();
    ASSERT_TRUE(console->LeerFichero(f.fileName())) << consoleSaid.join(u'|').toStdString();
    console->IniciarCargaFichero();
    ASSERT_TRUE(waitUntil([&] { return sim.closedBlisters().size() == 4 && !console->runActive(); }))
        << consoleSaid.join(u'|').toStdString();
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(sim.scansMade(), 4);
    EXPECT_EQ(sim.scanAnswers().size(), 4) << sim.scanAnswers().join(u'|').toStdString();
    EXPECT_TRUE(sim.scanAnswers().value(3).startsWith(QStringLiteral("1;")))
        << sim.scanAnswers().join(u'|').toStdString();
    EXPECT_FALSE(cat.running());
}

// A Spanish care home whose catalogue holds OMEPRAZOL as 712340 (six
// digits): the machine scanning the EAN-13 of its pack (national code
// 7123408) fills the first resident's week; the second resident's pack is
// of another medicine: refused, and the run says which pack and why.
TEST_F(CategoryLoadTest, AResidentsSixDigitMedicineTakesItsPackAndARefusedPackIsSaid)
{
    addMedication(712340, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"), {{QStringLiteral("SPD"), 1}});
    residente(QStringLiteral("A-1"), {712340});
    residente(QStringLiteral("B-2"), {712340});
    sim.scanEachPack = true;
    sim.zeroAfterCancel = true;
    sim.packOf = [this](const QString&) {
        return sim.receivedNamed(QStringLiteral("STARTU")).size() == 1 ? QStringLiteral("8470007123408")
                                                                       : QStringLiteral("8470006543214");
    };
    CategoryLoadController& cat = controller();
    cat.patientLoad().prefs.iCapLoteScan = 1;
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !cat.running() && sim.scansMade() == 2; })) << errors.join(u'|').toStdString();
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(sim.scanAnswers(), (QStringList{"1;MEDICAMENTO CORRECTO", "0;MEDICAMENTO INCORRECTO"}));
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(cat.patientLoad().envaseRechazado(),
              QStringLiteral("ENVASE RECHAZADO: 8470006543214 (6543214) - ESPERADO: 712340 - MEDICAMENTO INCORRECTO"));
}

// The pharmacist cancels a resident's blister, the machine confirms the
// cancel and then reports the blister closed: it had filled it. The close,
// before any other START, stores that blister once with its stock, the
// pharmacist is told, the week shows completed, and "INICIO" does not fill
// it again.
TEST_F(CategoryLoadTest, ABlisterTheMachineClosesAfterItsConfirmedCancelIsStoredAndItsWeekCompleted)
{
    residente(QStringLiteral("A-1"), {100});
    sim.sendClose = false; // the close report comes when the test sends it
    sim.zeroAfterCancel = true;
    CategoryLoadController& cat = controller();
    PatientLoadController& p = cat.patientLoad();
    p.timing.safetyMs = 600000;
    const double antes = stockLeft();
    cat.InicioClick();
    ASSERT_TRUE(waitUntil([&] {
        return p.run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
    }));
    programHeardAll(sim, *tcp);
    cat.Cancelar1Click();
    ASSERT_TRUE(waitUntil([&] { return !cat.running() && !p.run().active(); })) << errors.join(u'|').toStdString();
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(rows(), (QStringList{"A-1@0=0"})) << "cancelled: pending again";
    EXPECT_TRUE(saved.isEmpty());
    sim.sendMessage(QStringLiteral("close;0;|")); // no whole number
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1 && !p.run().active(); })) << errors.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_DOUBLE_EQ(antes - stockLeft(), 7.0) << "the week's seven tablets";
    EXPECT_EQ(rows(), (QStringList{"A-1@0=2"}));
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO")))
        << warnings.join(u'|').toStdString();
    // The screen reads as the week does: completed, its medicine filled
    // and what its treatment line holds after the load.
    EXPECT_NE(cat.statusCaption(), QStringLiteral("(CANCELADO)"));
    EXPECT_EQ(cat.UI_Status(), usCompleted);
    ASSERT_EQ(cat.CDSRecarga().rowCount(), 1);
    EXPECT_NE(cat.CDSRecarga().value(0, QStringLiteral("Estado")).toString(), QStringLiteral("Pendiente"));
    EXPECT_TRUE(cat.CDSRecarga().value(0, QStringLiteral("Finalizado")).toBool());
    EXPECT_DOUBLE_EQ(cat.CDSRecarga().value(0, QStringLiteral("Inventario")).toDouble(),
                     dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD")).toDouble());
    cat.InicioClick();
    exchangeSettled(sim, *tcp);
    EXPECT_FALSE(cat.running());
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "one blister for one week";
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
}

} // namespace
} // namespace qorv::test

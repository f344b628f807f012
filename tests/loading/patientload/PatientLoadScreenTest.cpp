// The per-patient load screen offscreen, opened through the table of screen
// openers as the patient menu opens it: the plan on show, "INICIO",
// "Cancelar", "ETIQUETAS" after a saved blister, leaving mid-blister, and
// the screen the patient workspace hosts.
#include "data/LoadSaveTestSupport.h"
#include "support/ModalHooks.h"

#include "BlisterLeft.h"

#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/SettingsScreen.h"
#include "base/IniKey.h"
#include "base/ProgramFolder.h"
#include "data/LotsUsed.h"
#include "loading/core/MachineClaim.h"
#include "loading/ui/LoadDialogs.h"
#include "loading/ui/LoadingScreens.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "rules/PosologyText.h"
#include "settings/Preferences.h"
#include "support/TestDates.h"
#include "support/WaitFor.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace qorv::test {
namespace {

void answerYes(QWidget* modal)
{
    if (auto* c = qobject_cast<TDlgConfirm*>(modal))
        c->lblAceptar->click();
}

class PatientLoadScreenTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-17")}, {QStringLiteral("IConInven"), 1}});
        dm->setIdPacienteActivo(pac);
        for (int med : {100, 200}) {
            lineaSpd(pac, med, 40,
                     {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
            stock(pac, med, 40, QStringLiteral("L1"), expiryInYears(), {{QStringLiteral("IdMedicamentoReal"), med}});
        }
        sim.reportEachPill = true;
        sim.reportChargedEach = true;
        sim.statusAfterClose = true;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected && sim.isConnected(); }));
        screens.setDataModule(dm.get());
        screens.setDispenser(tcp.get());
        window.resize(1200, 760);
        screens.setMainWindow(&window);
        registerLoadingScreens(screens, nullptr, nullptr, [this](bool on) { switches << on; });
        screens.add(screenname::LabelsOfLoad, [this](const ScreenContext& context) -> QWidget* {
            printed << context.arguments.value(QStringLiteral("idRecarga")).toInt();
            return nullptr;
        });
        window.show();
    }

    void TearDown() override
    {
        delete screen.data();
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    TFormPacienteCarga* open()
    {
        screen = qobject_cast<TFormPacienteCarga*>(screens.open(screenname::PatientLoad));
        if (!screen)
            return nullptr;
        PatientLoadController* c = screen->controller();
        c->timing.chargeGapMs = 5;
        c->timing.betweenBlistersMs = 100;
        c->timing.machineWaitMs = 1500;
        // The screen's own check, due a second after it shows, runs now: its
        // timer then finds it done instead of showing something in the middle
        // of a test.
        c->ComprobacionInicial();
        flushEvents();
        return screen;
    }

    // INICIO on the open screen `s`; the machine fills the blister and
    // holds it, closed only when the test sends its close. False when it
    // did not get there.
    bool startHeldBlister(TFormPacienteCarga* s)
    {
        sim.sendClose = false;
        PatientLoadController* c = s->controller();
        c->timing.safetyMs = 600000;
        s->Inicio->click();
        return waitUntil([&] {
            return c->run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
        });
    }

    // The leave question, when it comes, is answered ACEPTAR; what the
    // screen then says goes to `said`.
    void acceptLeaveQuestion(QString& said)
    {
        whenModalOf<TDlgConfirm>([&said](TDlgConfirm* question) {
            whenModalOf<TDlgError>([&said](TDlgError* message) {
                said = message->Text->text();
                message->close();
            });
            question->lblAceptar->click();
        });
    }

    // What the stock says the patient has left of a medication.
    double stockOf(int idPaciente, int idMedicamento)
    {
        return dm
            ->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idPaciente = :p AND "
                                        "idMedicamento = :m"),
                         {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idMedicamento}})
            .toDouble();
    }

    void saveScreenshot(const char* name)
    {
        const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            window.grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }

    int pac = 0;
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    ScreenOpeners screens;
    QWidget window;
    QPointer<TFormPacienteCarga> screen;
    QList<bool> switches;
    QList<int> printed;
};

TEST_F(PatientLoadScreenTest, OpensPlannedAndFillsABlisterThenPrintsItsLabelsAgain)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->LabelEstado->text(), QStringLiteral("(SIN COMENZAR)"));
    EXPECT_EQ(s->Conectado->text(), QStringLiteral("CONECTADO"));
    EXPECT_EQ(s->DBGrid1->rowCount(), 2);
    EXPECT_EQ(s->edtFecha->date(), QDate::currentDate());
    EXPECT_EQ(s->EdtFechaF->date(), QDate::currentDate().addDays(6));
    EXPECT_TRUE(s->Inicio->isVisible());
    EXPECT_FALSE(s->Imprimir->isVisible());
    EXPECT_FALSE(s->PFormaBlister->isVisible()) << "the form chooser is for -TODO only";
    saveScreenshot("patient-load.png");

    const int before = int(switches.size());
    s->Inicio->click();
    EXPECT_EQ(s->LabelEstado->text(), QStringLiteral("(CARGANDO...)"));
    EXPECT_FALSE(s->Inicio->isVisible());
    EXPECT_TRUE(s->GenerarEiquetas1->isVisible());
    EXPECT_TRUE(switches.mid(before).contains(true)) << "the main window's load switch is on while it loads";
    ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(COMPLETADO)"); }));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(switches.last(), false);
    EXPECT_TRUE(s->Imprimir->isVisible());
    EXPECT_FALSE(s->GenerarEiquetas1->isVisible());
    saveScreenshot("patient-load-completed.png");
    s->Imprimir->click();
    EXPECT_EQ(printed, QList<int>({printed.first(), printed.first()}));
}

// TIPO CARGA "Manual", as a fresh folder has it, with the machine
// connected: the load screen's connection box turns the load type to the
// machine, and the blister goes to it. "Forzar carga manual" fills one
// blister by hand with the guides, sends nothing, and clears itself; the
// stored choice stays "Manual".
TEST_F(PatientLoadScreenTest, WithTheMachineConnectedManualLoadsOnItAndForzarCargaManualFillsOneBlisterByHand)
{
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    const auto freePreferences = qScopeGuard([] { FreePreferences(); });
    ASSERT_EQ(Preferences->TipoCarga, 1);
    int guides = 0;
    screens.add(screenname::FillingGuide, [&guides](const ScreenContext& c) -> QWidget* {
        ++guides;
        if (auto* result = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            result->insert(QStringLiteral("modalResult"), 1);
        return nullptr;
    });
    // Every question answered yes, every message closed and kept.
    QStringList said;
    QTimer answers;
    answers.setInterval(10);
    QObject::connect(&answers, &QTimer::timeout, [&said] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* c = qobject_cast<TDlgConfirm*>(w); c && c->isVisible()) {
            said << c->Text->text();
            c->lblAceptar->click();
        } else if (auto* e = qobject_cast<TDlgError*>(w); e && e->isVisible()) {
            said << e->Text->text();
            e->reject();
        }
    });
    answers.start();

    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Conectado->text(), QStringLiteral("CONECTADO"));
    s->ICargaManual->trigger();
    ASSERT_TRUE(s->ICargaManual->isChecked());
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(COMPLETADO)"); }))
        << said.join(u'|').toStdString();
    EXPECT_TRUE(said.contains(
        QStringLiteral("Ahora tienes que realizar la carga del blister de forma manual. Sigue las Instrucciones")))
        << said.join(u'|').toStdString();
    EXPECT_EQ(guides, 2) << "one guide per medication";
    EXPECT_TRUE(sim.charges().empty()) << "nothing goes to the machine";
    EXPECT_FALSE(s->ICargaManual->isChecked()) << "for one blister only";

    // The next period, with the machine connected and nothing ticked: on the machine.
    delete screen.data();
    s = open();
    ASSERT_TRUE(s);
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(COMPLETADO)"); }))
        << said.join(u'|').toStdString();
    EXPECT_EQ(guides, 2);
    EXPECT_EQ(sim.charges().size(), 2u);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    EXPECT_EQ(TPreferences(dm->mainDb().connectionName()).TipoCarga, 1) << "the stored choice is left as it is";
}

// TIPO CARGA "Manual" stored, the machine connected: Configurar >
// Preferencias opened over the load screen reads the preferences again
// (the stored "Manual") and is left with nothing changed; back on the load
// screen, whose box still reads CONECTADO, INICIO sends the blister to the
// machine, twice over, not to the hand guides.
TEST_F(PatientLoadScreenTest, PreferencesOpenedOverTheScreenLeaveTheConnectedMachineFillingTheBlister)
{
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    const auto freePreferences = qScopeGuard([] { FreePreferences(); });
    ASSERT_EQ(Preferences->TipoCarga, 1);
    screens.add(screenname::Preferencias, [](const ScreenContext& c) -> QWidget* { return ShowFormPreferencias(c); });
    QStringList said;
    QTimer answers;
    answers.setInterval(10);
    QObject::connect(&answers, &QTimer::timeout, [&said] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* c = qobject_cast<TDlgConfirm*>(w); c && c->isVisible()) {
            said << c->Text->text();
            c->Label1->click(); // "NO": a hand filling is not what is asked for
        } else if (auto* e = qobject_cast<TDlgError*>(w); e && e->isVisible()) {
            said << e->Text->text();
            e->reject();
        }
    });
    answers.start();

    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(s->Conectado->text(), QStringLiteral("CONECTADO"));
        const QPointer<QWidget> settings = screens.open(screenname::Preferencias);
        ASSERT_TRUE(settings);
        flushEvents();
        ASSERT_EQ(Preferences->TipoCarga, 1) << "the settings screen reads the stored choice";
        ASSERT_EQ(screens.open(screenname::PatientLoad), s) << "the load screen comes back as it was left";
        flushEvents();
        EXPECT_EQ(s->Conectado->text(), QStringLiteral("CONECTADO"));
        const auto starts = [&] {
            const QStringList received = sim.received();
            return std::count_if(received.begin(), received.end(), [](const QString& m) {
                return m.startsWith(QLatin1String("START"), Qt::CaseInsensitive);
            });
        };
        const auto before = starts();
        s->Inicio->click();
        ASSERT_TRUE(waitUntil([&] {
            return s->LabelEstado->text() != QLatin1String("(CARGANDO...)") && !s->controller()->run().active();
        }));
        ASSERT_EQ(s->LabelEstado->text(), QStringLiteral("(COMPLETADO)")) << said.join(u'|').toStdString();
        EXPECT_FALSE(said.join(u'|').contains(QStringLiteral("forma manual"))) << said.join(u'|').toStdString();
        EXPECT_EQ(starts(), before + 1) << "the blister goes to the machine";
        EXPECT_EQ(sim.charges().size(), 2u) << "both medications";
        EXPECT_EQ(count(QStringLiteral("Recarga")), round);
        if (round == 1)
            s->Nueva1->trigger(); // the next period
    }
    EXPECT_EQ(TPreferences(dm->mainDb().connectionName()).TipoCarga, 1) << "the stored choice is left as it is";
}

TEST_F(PatientLoadScreenTest, CancelAsksAndTheMachinesCancelBringsInicioBack)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    sim.beforePill = [this](int charge, int pill) {
        if (charge == 0 && pill == 1 && screen) {
            sim.beforePill = nullptr;
            whenModal(answerYes);
            screen->Cancelar1->trigger();
        }
    };
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(CANCELADO)"); }));
    EXPECT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    EXPECT_TRUE(s->Inicio->isVisible());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(switches.last(), false);
    EXPECT_EQ(s->DBGrid1->rowCount(), 2) << "the period planned again";
}

// README "First day": OMEPRAZOL typed as 712340 (six digits, as the
// medication editor takes them for Spain), its pack entered by its EAN-13
// 8470007123408; Preferencias > INVENTARIO scanning on; CARGA > INICIO with
// the machine scanning the pack. The right pack fills the blister; another
// pack is refused and the screen says which pack and why, beside the lists,
// not only "(CANCELADO)".
TEST_F(PatientLoadScreenTest, TheSixDigitMedicineTakesItsPackAndARefusedPackIsSaidOnTheScreen)
{
    addMedication(712340, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"), {{QStringLiteral("SPD"), 1}});
    insert(QStringLiteral("MediCodbar"),
           {{QStringLiteral("idMedicamento"), 712340}, {QStringLiteral("gtin"), QStringLiteral("8470007123408")}});
    sim.scanEachPack = true;
    sim.zeroAfterCancel = true;
    struct Case {
        const char* name;
        QString ref;
        QString pack;
        bool filled;
    };
    for (const Case& k :
         {Case{"its own pack", QStringLiteral("P-71"), QStringLiteral("8470007123408"), true},
          Case{"another medicine's pack", QStringLiteral("P-72"), QStringLiteral("8470006543214"), false}}) {
        SCOPED_TRACE(k.name);
        pac = paciente({{QStringLiteral("refPaciente"), k.ref}, {QStringLiteral("IConInven"), 1}});
        dm->setIdPacienteActivo(pac);
        lineaSpd(pac, 712340, 40,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
        stock(pac, 712340, 40, QStringLiteral("L1"), expiryInYears(), {{QStringLiteral("IdMedicamentoReal"), 712340}});
        sim.packOf = [&k](const QString&) { return k.pack; };
        const qsizetype answered = sim.scanAnswers().size();
        delete screen.data();
        TFormPacienteCarga* s = open();
        ASSERT_TRUE(s);
        s->controller()->prefs.iCapLoteScan = 1;
        ASSERT_EQ(s->DBGrid1->rowCount(), 1);
        s->Inicio->click();
        const QString end = k.filled ? QStringLiteral("(COMPLETADO)") : QStringLiteral("(CANCELADO)");
        ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == end && sim.scanAnswers().size() > answered; }))
            << s->LabelEstado->text().toStdString();
        const auto* refused = s->findChild<QLabel*>(QStringLiteral("LEnvaseRechazado"));
        ASSERT_TRUE(refused);
        if (k.filled) {
            EXPECT_EQ(sim.scanAnswers().value(answered), QStringLiteral("1;MEDICAMENTO CORRECTO"));
            EXPECT_FALSE(refused->isVisible());
        } else {
            EXPECT_EQ(sim.scanAnswers().value(answered), QStringLiteral("0;MEDICAMENTO INCORRECTO"));
            EXPECT_TRUE(refused->isVisible());
            EXPECT_EQ(refused->text(),
                      QStringLiteral("ENVASE RECHAZADO: 8470006543214 (6543214) - ESPERADO: 712340 - "
                                     "MEDICAMENTO INCORRECTO"));
        }
    }
}

// In the United Kingdom the machine scans each pack's GS1 DataMatrix: the
// load stored records the lot and expiry the accepted scan carried, not
// "*****".
TEST_F(PatientLoadScreenTest, AUnitedKingdomLoadLineKeepsTheLotOfTheAcceptedScan)
{
    addMedication(4200, QStringLiteral("AMLODIPINE"), QStringLiteral("5MG 28 TABLETS"), {{QStringLiteral("SPD"), 1}});
    insert(QStringLiteral("MediCodbar"),
           {{QStringLiteral("idMedicamento"), 4200}, {QStringLiteral("gtin"), QStringLiteral("5000000000029")}});
    sim.scanEachPack = true;
    const QDate cad = expiryInYears();
    sim.packOf = [cad](const QString&) {
        return QStringLiteral("0105000000000029") + QStringLiteral("17") + cad.toString(QStringLiteral("yyMMdd"))
            + QStringLiteral("10AM2601") + QChar(0x1D) + QStringLiteral("21SN77");
    };
    pac = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-81")}, {QStringLiteral("IConInven"), 0}});
    dm->setIdPacienteActivo(pac);
    lineaSpd(pac, 4200, 0,
             {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
              {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
    delete screen.data();
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    s->controller()->prefs.Pais = QStringLiteral("3");
    s->controller()->prefs.iGestionarInventario = 0;
    s->controller()->prefs.iCapLoteScan = 1;
    ASSERT_EQ(s->DBGrid1->rowCount(), 1);
    const qsizetype answered = sim.scanAnswers().size();
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] {
        return s->LabelEstado->text() == QLatin1String("(COMPLETADO)") && sim.scanAnswers().size() > answered;
    })) << s->LabelEstado->text().toStdString();
    EXPECT_EQ(sim.scanAnswers().value(answered), QStringLiteral("1;MEDICAMENTO CORRECTO"));
    const auto lines = dm->rows(
        QStringLiteral("SELECT L.lote, L.Caducidad, L.Cantidad FROM RecargaLinea L INNER JOIN Recarga R "
                       "ON R.idRecarga = L.IDRECARGA WHERE R.idPaciente = :p AND L.IDMEDICAMENTO = 4200"),
        {{QStringLiteral("p"), pac}});
    ASSERT_FALSE(lines.empty());
    double tablets = 0;
    for (const QVariantMap& l : lines) {
        EXPECT_EQ(rowValue(l, QStringLiteral("lote")).toString(), QStringLiteral("AM2601"));
        EXPECT_EQ(dbToDate(rowValue(l, QStringLiteral("Caducidad"))), cad);
        tablets += rowValue(l, QStringLiteral("Cantidad")).toDouble();
    }
    EXPECT_EQ(tablets, 7.0);
}

// On the screen as the program opens it: the pharmacist cancels, the
// machine confirms the cancel and then reports the blister closed (it had
// filled it). The screen stores that blister once, with its labels, says
// why in a message, shows it completed rather than "(CANCELADO)", and
// "INICIO" sends nothing more for the week.
TEST_F(PatientLoadScreenTest, ABlisterTheMachineClosesAfterItsCancelIsStoredAndTheScreenSaysSo)
{
    sim.sendClose = false; // the close report comes when the test sends it
    sim.zeroAfterCancel = true;
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    PatientLoadController* c = s->controller();
    c->timing.safetyMs = 600000;
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] {
        return c->run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
    }));
    whenModal(answerYes);
    s->Cancelar1->trigger();
    ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(CANCELADO)"); }));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    QStringList said;
    whenModalOf<TDlgError>([&](TDlgError* message) {
        said << message->Text->text();
        message->close();
    });
    sim.sendMessage(QStringLiteral("close;0;|")); // P-17: no whole number
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty() && !c->run().active(); }));
    EXPECT_TRUE(said.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO"))) << said.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_EQ(printed.size(), 1) << "its labels";
    EXPECT_NE(s->LabelEstado->text(), QStringLiteral("(CANCELADO)"));
    const qsizetype starts = sim.receivedNamed(QStringLiteral("STARTU")).size();
    if (s->Inicio->isVisible() && s->Inicio->isEnabled())
        s->Inicio->click();
    flushEvents();
    EXPECT_FALSE(c->run().active());
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), starts) << "one blister for one week";
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
}

TEST_F(PatientLoadScreenTest, LeavingMidBlisterAsksCancelsTheMachineAndFreesTheWindow)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    bool left = false;
    sim.beforePill = [&](int charge, int pill) {
        if (charge == 0 && pill == 1 && screen && !left) {
            left = true;
            whenModal(answerYes);
            screen->btnSalir->click();
        }
    };
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    EXPECT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    flushEvents(); // the screen is gone: nothing of it is left to run
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(switches.last(), false);
}

// The machine had finished the blister when the pharmacist left: its close
// comes in the same instant as the CANCEL the leave question sent. Every
// way out of the screen waits for the machine's word: the blister is stored
// once (stock, labels) and said, and only then does the screen go and the
// week in course go free.
TEST_F(PatientLoadScreenTest, LeavingWhileTheMachineClosesAcrossTheCancelStoresTheBlisterOnceAndSaysSo)
{
    struct Way {
        const char* name;
        std::function<void(TFormPacienteCarga*)> leave;
    };
    const Way ways[] = {
        {"SALIR", [](TFormPacienteCarga* s) { s->btnSalir->click(); }},
        {"Archivo > Cerrar", [](TFormPacienteCarga* s) { s->Cerrar1->trigger(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TFormPacienteCarga* s = open();
        ASSERT_TRUE(s);
        const int loads = count(QStringLiteral("Recarga"));
        const qsizetype labels = printed.size();
        const qsizetype cancels = sim.receivedNamed(QStringLiteral("CANCEL")).size();
        ASSERT_TRUE(startHeldBlister(s));
        ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1);
        const double stockBefore = stockOf(pac, 100);
        // The close goes out when the CANCEL comes in.
        bool crossed = false;
        sim.onMessage = [&](const QString& name) {
            if (name == QLatin1String("CANCEL") && !crossed) {
                crossed = true;
                sim.sendMessage(QStringLiteral("close;0;|")); // P-17: no whole number
            }
        };
        QString said;
        acceptLeaveQuestion(said);
        way.leave(s);
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
        sim.onMessage = nullptr;
        flushEvents();
        EXPECT_TRUE(crossed);
        EXPECT_EQ(sim.receivedNamed(QStringLiteral("CANCEL")).size(), cancels + 1) << "one CANCEL";
        EXPECT_EQ(count(QStringLiteral("Recarga")), loads + 1) << "stored once";
        EXPECT_EQ(printed.size(), labels + 1) << "its labels";
        EXPECT_LT(stockOf(pac, 100), stockBefore) << "its stock taken";
        EXPECT_TRUE(said.contains(QStringLiteral("ANTES DE CANCELARLO"))) << said.toStdString();
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "the week goes free once the blister is stored";
        EXPECT_EQ(switches.last(), false);
    }
}

// The link drops while the machine fills; the pharmacist leaves. Its end
// cannot be known at the screen: the blister stays in this workstation's
// note with its week held (no other desk fills the week meanwhile), and the
// next load screen asks whether the machine filled it and stores it.
TEST_F(PatientLoadScreenTest, LeavingABlisterWhoseLinkIsLostKeepsItsWeekAndAsksAtTheNextOpening)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    PatientLoadController* c = s->controller();
    const QDate week = s->edtFecha->date();
    ASSERT_TRUE(startHeldBlister(s));
    QString lost;
    whenModalOf<TDlgError>([&](TDlgError* message) {
        lost = message->Text->text();
        message->close();
    });
    sim.disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return c->run().endUnknown() && !lost.isEmpty(); }));
    EXPECT_TRUE(lost.contains(QStringLiteral("SIGUE EN CURSO"))) << lost.toStdString();
    QString said;
    acceptLeaveQuestion(said);
    s->btnSalir->click();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    flushEvents();
    EXPECT_TRUE(said.contains(QStringLiteral("QUEDA ANOTADO"))) << said.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1)
        << "the week stays in course while its blister's end is unknown";

    // The machine filled it after all: the next opening asks, and stores it.
    QString asked;
    bool answered = false;
    answerBlisterLeft(QStringLiteral("BtLleno"), asked, answered);
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    flushEvents();
    EXPECT_TRUE(asked.contains(QStringLiteral("P-17"))) << asked.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0);
    EXPECT_EQ(screen->edtFecha->date(), week.addDays(7)) << "the next week is planned";
}

// The program ends (its windows freed) while the machine fills: the machine
// is told to cancel, and the blister is handed to this workstation's note
// with its week held, never dropped with its week let go; the next load
// screen asks about it.
TEST_F(PatientLoadScreenTest, TheProgramEndingUnderABlisterLeavesItToTheNoteWithItsWeekHeld)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(startHeldBlister(s));
    delete screen.data();
    EXPECT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    flushEvents();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1)
        << "the week stays in course while its blister's end is unknown";
    bool asked = false;
    whenModalNamed(QStringLiteral("DlgBlisterDejado"), [&](QWidget* dlg) {
        asked = true;
        auto* later = dlg->findChild<QPushButton*>(QStringLiteral("BtMasTarde"));
        ASSERT_TRUE(later);
        later->click();
    });
    ASSERT_TRUE(open());
    EXPECT_TRUE(waitUntil([&] { return asked; }));
}

// The leave question is open when the machine closes the blister and it is
// stored: ACEPTAR says so and keeps the screen, instead of leaving as if
// nothing had happened; nothing is cancelled.
TEST_F(PatientLoadScreenTest, ALeaveQuestionThatOutlivesItsBlisterSaysTheBlisterEnded)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    PatientLoadController* c = s->controller();
    ASSERT_TRUE(startHeldBlister(s));
    QString said;
    whenModalOf<TDlgConfirm>([&](TDlgConfirm* question) {
        sim.sendMessage(QStringLiteral("close;0;|"));
        QPointer<TDlgConfirm> q(question);
        whenReady(
            QStringLiteral("the blister stored under the question"),
            [&] { return count(QStringLiteral("Recarga")) == 1 && !c->run().active(); },
            [&, q] {
                whenModalOf<TDlgError>([&](TDlgError* message) {
                    said = message->Text->text();
                    message->close();
                });
                ASSERT_TRUE(q);
                q->lblAceptar->click();
            });
    });
    s->btnSalir->click();
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty() || screen.isNull(); }));
    flushEvents();
    ASSERT_FALSE(screen.isNull()) << "ACEPTAR closed the screen as if the blister were still in course";
    EXPECT_TRUE(said.contains(QStringLiteral("SE HA GUARDADO"))) << said.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_EQ(printed.size(), 1);
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("CANCEL")).isEmpty()) << "nothing was cancelled";
    EXPECT_FALSE(c->run().active());
}

// Another run on the machine (the load-file console): "INICIO" is disabled
// and says why, and offered again as soon as the machine is let go.
TEST_F(PatientLoadScreenTest, InicioWaitsForTheMachineHeldByAnotherRun)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Inicio->isEnabled());
    const int console = 0;
    ASSERT_TRUE(claimMachine(tcp.get(), &console));
    EXPECT_TRUE(waitUntil([&] { return !s->Inicio->isEnabled(); }));
    EXPECT_EQ(s->Inicio->toolTip(), QStringLiteral("LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
    releaseMachine(tcp.get(), &console);
    EXPECT_TRUE(waitUntil([&] { return s->Inicio->isEnabled(); }));
    EXPECT_TRUE(s->Inicio->toolTip().isEmpty());
}

TEST_F(PatientLoadScreenTest, ThePatientWorkspaceGetsTheScreenUnshownForItsPanel)
{
    ScreenContext c = screens.context();
    c.arguments.insert(QStringLiteral("hosted"), true);
    c.arguments.insert(QStringLiteral("IDPaciCode"), QString::number(pac));
    QWidget* w = screens.open(screenname::PatientLoad, c);
    auto* s = qobject_cast<TFormPacienteCarga*>(w);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(s->IDPaciCode, QString::number(pac));
    delete w;
}

// In the workshop, for a patient loaded take by take with both dates and a
// blister whose save failed, the screen still fits the patient workspace's
// panel: the program's 1366 pixels less its side panel of 200.
TEST_F(PatientLoadScreenTest, InTheWorkshopEveryControlFitsTheWorkspacesPanel)
{
    ASSERT_TRUE(inikeys::WorkshopTest.write(1));
    runQuery(
        dm->mainDb(),
        QStringLiteral("UPDATE Paciente SET ICarporToma = 1, FechaAlta = :d, FechaBaja = :d WHERE idPaciente = :p"),
        {{QStringLiteral("d"), dbDate(QDate(2026, 9, 15))}, {QStringLiteral("p"), pac}});
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->BTError->isVisible());
    ASSERT_TRUE(s->PtomaSemanal->isVisible());
    s->BtGuardarDeNuevo->setVisible(true);
    s->BtDescartar->setVisible(true);
    s->LabelEstado->setText(QStringLiteral("(ESPERANDO A LA MAQUINA...)"));
    EXPECT_LE(s->minimumSizeHint().width(), 1366 - 200);
}

TEST_F(PatientLoadScreenTest, TheSmallDialogsKeepTheirWindowOnARejectedEntry)
{
    {
        TdlgSelctBlisterLote d;
        whenModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
        d.AceptarClick(); // empty: the error box, the dialog stays
        EXPECT_EQ(d.result(), 0);
        d.EdtBlisterLote->setText(QStringLiteral("   "));
        d.AceptarClick();
        EXPECT_EQ(d.result(), kAnswerYes) << "blanks are a lot";
    }
    {
        TFdlgmMedCargaLot d;
        d.TMedicamento->setText(QStringLiteral("ENALAPRIL"));
        d.TDESCRIPCION->setText(QStringLiteral("20 MG"));
        d.TLote->setText(QStringLiteral("L7"));
        d.TCaducidad->setText(QStringLiteral("12/2027"));
        d.TCantidad->setText(QStringLiteral("-3"));
        d.AceptarClick();
        EXPECT_EQ(d.result(), kAnswerYes);
        EXPECT_EQ(CargaLoteCN, QStringLiteral("0"));
        EXPECT_EQ(CargaLoteCantidad, -3);
    }
    {
        MemTable rows;
        rows.addField(QStringLiteral("Medicamento"), FieldType::WideText);
        rows.addField(QStringLiteral("Toma5"), FieldType::Boolean);
        rows.addField(QStringLiteral("ICorrect"), FieldType::Boolean);
        rows.createDataSet();
        rows.append({{QStringLiteral("Medicamento"), QStringLiteral("CALCIO")}, {QStringLiteral("Toma5"), true}});
        rows.append({{QStringLiteral("Medicamento"), QStringLiteral("VENTOLIN")}, {QStringLiteral("Toma5"), false}});
        rows.setFilter([](const MemTable&, const QVariantMap& r) { return r.value(QStringLiteral("Toma5")).toBool(); });
        TDlgCargaNoEmblistable d;
        d.setRows(rows);
        EXPECT_EQ(d.DBGrid2->rowCount(), 1) << "only the rows the caller shows";
        EXPECT_EQ(rows.rowCount(), 1);
    }
}

TEST_F(PatientLoadScreenTest, TheDoseGridShowsItsSixColumnsAndNoMoreToAScreenReader)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET FechaAlta = :d WHERE idPaciente = :p"),
             {{QStringLiteral("d"), dbDate(QDate(2026, 9, 15))}, {QStringLiteral("p"), pac}});
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    QStringList titles;
    for (int c = 0; c < s->DBGrid1->model()->columnCount(); ++c)
        titles << s->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"Qorv", "MEDICAMENTO", "CARGA", "FALTA", "ESTADO", "BLISTER"}));
    const int blisterColumn = s->controller()->CDSRecarga().fieldIndex(QStringLiteral("NBlisterCarga"));
    EXPECT_TRUE(s->DBGrid1->isColumnHidden(blisterColumn)) << "no limit per blister, no BLISTER column";
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(s->DBGrid1);
    ASSERT_TRUE(grid && grid->tableInterface());
    // Six columns (Qt counts its row header as one more).
    EXPECT_EQ(s->DBGrid1->model()->columnCount(), 6);
    EXPECT_LE(grid->tableInterface()->columnCount(), 7);
    // The blister mark is a picture with a spoken text, not "SI".
    EXPECT_EQ(s->DBGrid1->value(0, 0).toString(), QString());
    EXPECT_FALSE(s->DBGrid1->value(0, 0, Qt::DecorationRole).isNull());
    EXPECT_EQ(s->DBGrid1->value(0, 0, Qt::AccessibleTextRole).toString(), QStringLiteral("EN EL BLISTER"));
    // The admission date is named and written as dates are.
    EXPECT_EQ(s->LabelAlta->text(), QStringLiteral("ALTA: 15/09/2026"));
    EXPECT_FALSE(s->LabelBaja->isVisible()) << "no leaving date, no label";
}

TEST_F(PatientLoadScreenTest, TheBlisterColumnShowsOnlyForAPatientWithALimitPerBlister)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    PatientLoadController* c = s->controller();
    const int column = c->CDSRecarga().fieldIndex(QStringLiteral("NBlisterCarga"));
    ASSERT_GE(column, 0);
    const struct {
        QVariant limit;
        bool shown;
    } cases[] = {{QVariant(), false}, {0, false}, {1, true}, {3, true}, {0, false}, {QVariant(), false}};
    for (const auto& k : cases) {
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET NumMediporBlister = :n WHERE idPaciente = :p"),
                 {{QStringLiteral("n"), k.limit}, {QStringLiteral("p"), pac}});
        c->Nueva1Click();
        ASSERT_EQ(s->DBGrid1->rowCount(), 2);
        EXPECT_EQ(!s->DBGrid1->isColumnHidden(column), k.shown) << k.limit.toString().toStdString();
    }
}

// Opened on a patient whose every line has a dose rule that cannot be read:
// the screen shows an error naming the lines and why, and asks nothing about
// closing the date as one without treatment.
TEST_F(PatientLoadScreenTest, ALineWhoseDoseRuleCannotBeReadIsShownAndTheDateIsNotOfferedAsEmpty)
{
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE SPD SET Dosis = '1-0-0-0:D:D:x', DosisS1 = '1-0-0-0:D:D:x' "
                            "WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    // Every error box and question the opening shows is read and closed.
    QStringList errorsShown, questions;
    QTimer* answering = newModalHook(QStringLiteral("the boxes of the opening"));
    QObject::connect(answering, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (auto* e = qobject_cast<TDlgError*>(m)) {
            errorsShown << e->Text->text();
            e->lblAceptar->click();
        } else if (auto* q = qobject_cast<TDlgConfirm*>(m)) {
            questions << q->Text->text();
            q->reject();
        }
    });
    answering->start(10);
    TFormPacienteCarga* s = open();
    delete answering;
    ASSERT_TRUE(s);
    ASSERT_FALSE(errorsShown.isEmpty());
    const QString& shown = errorsShown.first();
    EXPECT_EQ(shown.count(QStringLiteral("POSOLOGIA NO VALIDA")), 2) << shown.toStdString();
    QSqlQuery lines = runQuery(dm->mainDb(), QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), pac}});
    while (lines.next())
        EXPECT_TRUE(shown.contains(QStringLiteral("LINEA %1 ").arg(lines.value(0).toInt()))) << shown.toStdString();
    EXPECT_TRUE(questions.isEmpty()) << questions.join(u'|').toStdString();
    EXPECT_EQ(s->DBGrid1->rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0) << "no date closed without a blister";
}

TEST_F(PatientLoadScreenTest, WithTheStockShownTheTitleNamesTheStockOfTheMedication)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lblTitulo->text().trimmed(), QStringLiteral("CARGA DEL PACIENTE"));
    s->controller()->prefs.iVerinvenCarga = 1;
    s->controller()->EnterKey();
    EXPECT_EQ(s->lblTitulo->text().trimmed(), QStringLiteral("MODIFICAR INVENTARIO MEDICAMENTO"));
}

TEST_F(PatientLoadScreenTest, NuevaPlansAllTakesAgainAndTheTakeChooserShowsIt)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    s->Toma->setCurrentIndex(2);
    ASSERT_EQ(s->controller()->toma(), 2);
    s->Nueva1->trigger();
    EXPECT_EQ(s->controller()->toma(), 0);
    EXPECT_EQ(s->Toma->currentIndex(), 0);
    EXPECT_EQ(s->EdtFechaF->date(), s->edtFecha->date().addDays(6));
}

TEST_F(PatientLoadScreenTest, TheMedicationOutsideTheBlisterShowsATreatmentAboutToEnd)
{
    // Two inhalers: one whose treatment ends within 15 days of the start,
    // one whose treatment ends later.
    const QDate hoy = QDate::currentDate();
    addMedication(301, QStringLiteral("PULMICORT"), QStringLiteral("INHALADOR"), {{QStringLiteral("SPD"), 0}});
    lineaSpd(pac, 300, 10, {{QStringLiteral("Fin"), hoy.addDays(14)}});
    lineaSpd(pac, 301, 10, {{QStringLiteral("Fin"), hoy.addDays(15)}});
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->DBGrid2->rowCount(), 2);
    QList<bool> marked;
    for (int r = 0; r < 2; ++r) {
        const bool soon = s->DBGrid2->item(r, 1)->foreground().color() == QColor(0x80, 0, 0);
        // The warning triangle takes the place of the loose pill.
        const QPixmap picture = s->DBGrid2->value(r, 0, Qt::DecorationRole).value<QPixmap>();
        EXPECT_EQ(picture.width() == 32, soon) << r;
        marked << soon;
    }
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (QList<bool>{false, true}));
}

// The texts a grid column shows, by its title.
QStringList columnTexts(const QorvGrid* grid, const QString& title)
{
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->model()->headerData(c, Qt::Horizontal).toString() != title)
            continue;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    }
    return out;
}

// A weekly posology whose words pass the label column is stored without a
// label text (the code keeps every dose): DOSIS reads its code in words, as
// the labels print it, for a line outside the blister and for an extra take.
TEST_F(PatientLoadScreenTest, TheDoseColumnReadsAPosologyStoredWithoutItsLabelTextInWords)
{
    // One take a day, the dose changing every day.
    const QString everyDay = QStringLiteral("1-0-0-0-0,5-0-0-0-1,5-0-0-0-2-0-0-0-2,5-0-0-0-0,25-0-0-0-0,75-0-0-0:T");
    const QString everyDayWords = PosologiaLegible(everyDay);
    ASSERT_GT(everyDayWords.size(), 100) << qPrintable(everyDayWords);
    const QString extra = QStringLiteral("1-0-0-0-").repeated(6) + QStringLiteral("2-0-0-0:T");
    const QString extraWords = QStringLiteral("1-0-0-0 LUN MAR MIE JUE VIE SAB; 2-0-0-0 DOM");
    ASSERT_EQ(PosologiaLegible(extra), extraWords);
    lineaSpd(pac, 300, 10,
             {{QStringLiteral("Dosis"), everyDay}, {QStringLiteral("DosisEtiqueta"), QStringLiteral("")}});
    lineaSpd(pac, 400, 40,
             {{QStringLiteral("Dosis"), extra},
              {QStringLiteral("DosisS1"), extra},
              {QStringLiteral("DosisEtiqueta"), QStringLiteral("")},
              {QStringLiteral("Toma5"), 1}});
    stock(pac, 400, 40, QStringLiteral("L4"), expiryInYears(), {{QStringLiteral("IdMedicamentoReal"), 400}});
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    const QStringList dosis = columnTexts(s->DBGrid2, QStringLiteral("DOSIS"));
    // The line outside the blister has a row for each portion its doses use
    // (whole, half, quarter); the extra take one.
    int outside = 0, extraTakes = 0;
    for (const QString& d : dosis) {
        if (d.contains(QStringLiteral("TOMA EXTRA"))) {
            ++extraTakes;
            EXPECT_TRUE(d.endsWith(QStringLiteral("TOMA EXTRA (") + extraWords + u')')) << qPrintable(d);
        } else {
            ++outside;
            EXPECT_EQ(d, everyDayWords);
        }
    }
    EXPECT_GE(outside, 1) << qPrintable(dosis.join(u'|'));
    EXPECT_EQ(extraTakes, 1) << qPrintable(dosis.join(u'|'));
}

TEST_F(PatientLoadScreenTest, WhatIsEnabledWhileTheMachineFillsIsWhatTheRunAllows)
{
    sim.sendClose = false;
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    s->controller()->timing.safetyMs = 60000;
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return s->controller()->run().state() == RunState::Filling; }));
    const RunState st = s->controller()->run().state();
    EXPECT_EQ(s->Nueva1->isEnabled(), bool(runAllows(st, RunCommand::ChangePeriod)));
    EXPECT_FALSE(s->EdtFechaF->isEnabled());
    EXPECT_FALSE(s->ICargaManual->isEnabled());
    EXPECT_TRUE(s->Cancelar1->isEnabled());
    EXPECT_TRUE(s->GenerarEiquetas1->isVisible());
    EXPECT_TRUE(s->btnSalir->isEnabled());
    EXPECT_FALSE(s->Imprimir->isVisible());
    EXPECT_FALSE(s->BtGuardarDeNuevo->isVisible());
    ASSERT_TRUE(waitUntil([&] { return s->controller()->safetyTimerActive(); })) << "every dose charged";
    s->GenerarEiquetas1->trigger();
    ASSERT_TRUE(waitUntil([&] { return !s->controller()->run().active(); }));
    EXPECT_TRUE(s->Nueva1->isEnabled());
    EXPECT_FALSE(s->Cancelar1->isEnabled());
    EXPECT_FALSE(s->GenerarEiquetas1->isVisible());
}

// The screen inside the program's main window: while it fills, the main
// window's menus neither hide it nor close the program; they say why.
TEST_F(PatientLoadScreenTest, TheMainWindowsMenusKeepARunningLoadInFront)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    // The program's table, without the console (it is tested on its own).
    ScreenOpeners program;
    program.setDataModule(dm.get());
    program.setDispenser(tcp.get());
    program.add(screenname::PatientLoad, [](const ScreenContext& context) { return ShowFormPacienteCarga(context); });
    int medicamentos = 0;
    program.add(screenname::Medicamentos, [&](const ScreenContext&) -> QWidget* {
        ++medicamentos;
        return nullptr;
    });
    TFCargasFichero main(nullptr, &program);
    main.resize(1200, 760);
    main.show();
    program.setMainWindow(&main);
    screen = qobject_cast<TFormPacienteCarga*>(program.open(screenname::PatientLoad));
    ASSERT_TRUE(screen);
    screen->controller()->timing.chargeGapMs = 5;
    screen->controller()->timing.safetyMs = 60000;
    sim.sendClose = false;
    screen->controller()->ComprobacionInicial(); // not left to its timer, mid-test
    flushEvents();
    screen->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return screen->controller()->run().state() == RunState::Filling; }));

    const QString busy = QStringLiteral("HAY UNA CARGA EN CURSO: TERMINE O CANCELE EL BLISTER ANTES");
    emit main.Archivo1->aboutToShow();
    EXPECT_FALSE(main.Medicamentos1->isEnabled());
    EXPECT_FALSE(main.MenuCerrar->isEnabled());
    EXPECT_EQ(main.Medicamentos1->toolTip(), busy) << "a disabled entry says why";
    main.Medicamentos1->trigger();
    EXPECT_EQ(medicamentos, 0);
    EXPECT_EQ(currentScreen(), screen.data());
    EXPECT_TRUE(screen->isVisible());
    // The exit button of the title bar reaches the same refusal.
    QString said;
    whenModal([&](QWidget* dlg) {
        for (auto* label : dlg->findChildren<QLabel*>())
            said += label->text();
        qobject_cast<QDialog*>(dlg)->reject();
    });
    main.UI_CerrarPantalla();
    EXPECT_TRUE(said.contains(busy)) << said.toStdString();
    EXPECT_TRUE(main.isVisible());

    ASSERT_TRUE(waitUntil([&] { return screen->controller()->safetyTimerActive(); })) << "every dose charged";
    screen->GenerarEiquetas1->trigger();
    ASSERT_TRUE(waitUntil([&] { return !screen->controller()->run().active(); }));
    emit main.Archivo1->aboutToShow();
    EXPECT_TRUE(main.Medicamentos1->isEnabled());
    main.Medicamentos1->trigger();
    EXPECT_EQ(medicamentos, 1) << "free again once the blister is saved";
    delete screen.data();
}

// A blister a killed desk of this workstation left closed and not stored is
// asked about when the load screen opens, as the patient menu opens it,
// naming the patient and the week. "MAS TARDE" leaves it (the week still
// held) for the next opening; "LA MAQUINA LO LLENO" stores it once with its
// labels, releases its week and the screen plans the next one.
TEST_F(PatientLoadScreenTest, ABlisterAKilledDeskLeftIsAskedAboutWhenTheScreenOpens)
{
    const QDate week = QDate::currentDate();
    {
        // The desk that was killed: its week in course, its blister closed
        // by its machine, its store never done.
        ASSERT_EQ(leaveClosedBlister(dm.get(), pac, QStringLiteral("P-17"), QStringLiteral("Maria Lopez"),
                                     QStringLiteral("a-desk-killed")),
                  week);
        insert(
            QStringLiteral("CargaEnCurso"),
            weekHeld(pac, week, QStringLiteral("ESTE-PUESTO"), QStringLiteral("ana"), QStringLiteral("a-desk-killed")));
    }
    const QString periodo = week.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
        + week.addDays(6).toString(QStringLiteral("dd/MM/yyyy"));
    struct Answer {
        const char* name;
        const char* button;
        int loads; // stored afterwards
        int inCourse;
    };
    for (const Answer& k : {Answer{"later", "BtMasTarde", 0, 1}, Answer{"filled", "BtLleno", 1, 0}}) {
        SCOPED_TRACE(k.name);
        QString asked, told;
        bool answered = false;
        answerBlisterLeft(QString::fromLatin1(k.button), asked, answered, &told);
        ASSERT_TRUE(open());
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        flushEvents();
        EXPECT_TRUE(asked.contains(QStringLiteral("P-17")) && asked.contains(periodo)
                    && asked.contains(QStringLiteral("¿LA MAQUINA LLENO EL BLISTER?")))
            << asked.toStdString();
        EXPECT_EQ(count(QStringLiteral("Recarga")), k.loads);
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), k.inCourse);
        if (k.loads > 0) {
            EXPECT_EQ(printed.size(), 1) << "its labels";
            EXPECT_TRUE(told.contains(QStringLiteral("SE HA GUARDADO COMO CARGA"))) << told.toStdString();
            EXPECT_EQ(screen->edtFecha->date(), week.addDays(7)) << "the next week is planned";
        } else {
            EXPECT_TRUE(printed.isEmpty());
            EXPECT_EQ(screen->edtFecha->date(), week);
        }
        delete screen.data();
        flushEvents();
    }
}

} // namespace
} // namespace qorv::test

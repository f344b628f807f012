// The per-patient load screen offscreen, opened through the table of screen
// openers as the patient menu opens it: the plan on show, "INICIO",
// "Cancelar", "ETIQUETAS" after a saved blister, leaving mid-blister, and
// the screen the patient workspace hosts.
#include "data/LoadSaveTestSupport.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "loading/ui/LoadDialogs.h"
#include "loading/ui/LoadingScreens.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace qorv::test {
namespace {

// Runs `action` on the next modal dialog once it shows.
void whenModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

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
            lineaSpd(pac, med, 40, {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                    {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
            stock(pac, med, 40, QStringLiteral("L1"), QDate(2028, 1, 31), {{QStringLiteral("IdMedicamentoReal"), med}});
        }
        sim.reportEachPill = true;
        sim.reportChargedEach = true;
        sim.statusAfterClose = true;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected && sim.isConnected(); }, 5000));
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
        waitUntil([] { return false; }, 50);
        return screen;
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
    ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(COMPLETADO)"); }, 10000));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(switches.last(), false);
    EXPECT_TRUE(s->Imprimir->isVisible());
    EXPECT_FALSE(s->GenerarEiquetas1->isVisible());
    saveScreenshot("patient-load-completed.png");
    s->Imprimir->click();
    EXPECT_EQ(printed, QList<int>({printed.first(), printed.first()}));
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
    ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(CANCELADO)"); }, 10000));
    EXPECT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    EXPECT_TRUE(s->Inicio->isVisible());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(switches.last(), false);
    EXPECT_EQ(s->DBGrid1->rowCount(), 2) << "the period planned again";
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
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }, 10000));
    EXPECT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(switches.last(), false);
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

} // namespace
} // namespace qorv::test

// Every kind of treatment line, alone and all together, taken through the
// patient's load screen, the category load screen and the ward's unit-dose
// load on the simulated dispenser, to the end of the load: each screen
// shows and paints every cell of its grids (the list of what goes outside
// the blister too), nothing reports a program error, and the patient's and
// the category's loads are saved with the week's stock taken.
#include "data/LoadSaveTestSupport.h"
#include "support/ModalHooks.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "data/Records.h"
#include "loading/ui/CategoryScreens.h"
#include "loading/ui/LoadingScreens.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "support/TestDates.h"
#include "support/WaitFor.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace qorv::test {
namespace {

// One kind of treatment line: its medication and its posology.
struct LineKind {
    const char* name;
    int med;
    const char* medicamento;
    const char* descripcion;
    bool blisterable;
    const char* dosis;
    bool extraTake = false;
};

const LineKind kKinds[] = {
    {"tablet", 100, "ENALAPRIL", "20 MG 28 COMP", true, "1-0-0-0:D:D:1"},
    {"capsule", 400, "OMEPRAZOL", "20 MG 28 CAPS", true, "0-0-1-0:D:D:1"},
    {"half tablet", 500, "SINTROM", "4 MG 20 COMP", true, "0,5-0-0-0:D:D:1"},
    {"alternate days", 600, "FUROSEMIDA", "40 MG 30 COMP", true, "1-0-0-0:D:D:2"},
    {"weekly rule", 700, "METOTREXATO", "2,5 MG 24 COMP", true, "0-1-0-0:S:1:0010100"},
    {"extra take", 800, "CALCIO", "500 MG 60 COMP", true, "1-0-0-0:D:D:1", true},
    {"outside the blister", 300, "VENTOLIN", "INHALADOR", false, "2-0-0-0:D:D:1"},
    {"empty description", 900, "LEXATIN", "", true, "0-0-0-1:D:D:1"},
};

// The cases: each kind alone, then all of them in one patient.
std::vector<std::vector<const LineKind*>> cases()
{
    std::vector<std::vector<const LineKind*>> out;
    for (const LineKind& k : kKinds)
        out.push_back({&k});
    std::vector<const LineKind*> all;
    for (const LineKind& k : kKinds)
        all.push_back(&k);
    out.push_back(all);
    return out;
}

std::string caseName(const std::vector<const LineKind*>& kinds)
{
    if (kinds.size() > 1)
        return "every kind together";
    return kinds.front()->name;
}

bool blistersSomething(const std::vector<const LineKind*>& kinds)
{
    return std::any_of(kinds.begin(), kinds.end(), [](const LineKind* k) { return k->blisterable && !k->extraTake; });
}

// Every role of every cell and title of a grid, as a screen reader or a
// paint asks them.
void readEveryCell(QTableView* grid)
{
    QAbstractItemModel* m = grid->model();
    ASSERT_TRUE(m);
    for (int c = 0; c < m->columnCount(); ++c)
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::ForegroundRole)})
            m->headerData(c, Qt::Horizontal, role);
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            for (int role :
                 {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::ForegroundRole),
                  int(Qt::BackgroundRole), int(Qt::AccessibleTextRole), int(Qt::TextAlignmentRole), int(Qt::FontRole)})
                m->index(r, c).data(role);
}

class TreatmentMixLoadTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        for (const LineKind& k : kKinds)
            if (k.med != 100 && k.med != 300 && k.med != 400)
                addMedication(k.med, QLatin1String(k.medicamento), QLatin1String(k.descripcion),
                              {{QStringLiteral("SPD"), k.blisterable ? 1 : 0}});
        sim.reportEachPill = true;
        sim.reportChargedEach = true;
        sim.statusAfterClose = true;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected && sim.isConnected(); }));
        screens.setDataModule(dm.get());
        screens.setDispenser(tcp.get());
        window.resize(1366, 740);
        screens.setMainWindow(&window);
        registerLoadingScreens(screens, nullptr, nullptr, [](bool) {});
        // Labels and the label printer are the labels part's: not here.
        screens.add(screenname::LabelsOfLoad, [](const ScreenContext&) -> QWidget* { return nullptr; });
        window.show();
        // Every dialog the load shows is answered: a question yes, a
        // message closed; what they said is kept.
        answering.setInterval(10);
        QObject::connect(&answering, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* text = modal->findChild<QLabel*>(QStringLiteral("Text")))
                said << text->text();
            if (auto* confirm = qobject_cast<TDlgConfirm*>(modal))
                confirm->lblAceptar->click();
            else
                modal->close();
        });
        answering.start();
    }

    void TearDown() override
    {
        answering.stop();
        for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete w;
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    // A patient of `categoria` with one line of each kind given, and stock
    // for four weeks of each.
    int patientWith(const std::vector<const LineKind*>& kinds, int categoria, const QString& ref)
    {
        const int id = paciente({{QStringLiteral("refPaciente"), ref},
                                 {QStringLiteral("CodCategoria"), categoria},
                                 {QStringLiteral("iactivo"), 1},
                                 {QStringLiteral("IConInven"), 1}});
        for (const LineKind* k : kinds) {
            lineaSpd(id, k->med, 60,
                     {{QStringLiteral("Dosis"), QLatin1String(k->dosis)},
                      {QStringLiteral("DosisS1"), QLatin1String(k->dosis)},
                      {QStringLiteral("Toma5"), k->extraTake ? 1 : 0}});
            stock(id, k->med, 60, QStringLiteral("L1"), expiryInYears(),
                  {{QStringLiteral("IdMedicamentoReal"), k->med}});
        }
        return id;
    }

    int loadsOf(int id)
    {
        return valor(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p"), {{QStringLiteral("p"), id}})
            .toInt();
    }

    double stockOf(int id)
    {
        return valor(QStringLiteral("SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario WHERE idPaciente = :p"),
                     {{QStringLiteral("p"), id}})
            .toDouble();
    }

    // QORV_SCREENSHOT_DIR keeps a picture of the window, to look at.
    void saveScreenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            window.grab().save(QDir(dir).filePath(name));
    }

    // The program errors logged or shown while the load ran.
    QStringList programErrors() const
    {
        QStringList out;
        for (const QString& s : said + shownErrors)
            if (s.contains(QStringLiteral("not found")) || s.contains(QStringLiteral("ERROR DE PROGRAMA")))
                out << s;
        return out;
    }

    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    ScreenOpeners screens;
    QWidget window;
    QTimer answering;
    QStringList said;
};

TEST_F(TreatmentMixLoadTest, ThePatientsLoadScreenShowsAndSavesEveryKindOfLine)
{
    int n = 0;
    for (const auto& kinds : cases()) {
        SCOPED_TRACE(caseName(kinds));
        const int id = patientWith(kinds, 0, QStringLiteral("P-%1").arg(++n));
        dm->setIdPacienteActivo(id);
        auto* s = qobject_cast<TFormPacienteCarga*>(screens.open(screenname::PatientLoad));
        ASSERT_TRUE(s);
        PatientLoadController* c = s->controller();
        c->timing.chargeGapMs = 5;
        c->timing.betweenBlistersMs = 100;
        c->timing.machineWaitMs = 1500;
        c->timing.safetyMs = 200;
        // The screen's own check, due a second after it shows, runs now: its
        // timer then finds it done instead of speaking in the middle of the run.
        c->ComprobacionInicial();
        flushEvents();
        // Shown and painted whole, the list outside the blister too.
        window.grab();
        saveScreenshot(QStringLiteral("mix-patient-%1.png").arg(n));
        readEveryCell(s->DBGrid1);
        readEveryCell(s->DBGrid2);
        const bool outside = std::any_of(kinds.begin(), kinds.end(),
                                         [](const LineKind* k) { return !k->blisterable || k->extraTake; });
        EXPECT_EQ(s->DBGrid2->rowCount() > 0, outside);
        const double before = stockOf(id);
        if (blistersSomething(kinds)) {
            ASSERT_TRUE(s->Inicio->isEnabled()) << s->Inicio->toolTip().toStdString();
            s->Inicio->click();
            ASSERT_TRUE(waitUntil([&] { return s->LabelEstado->text() == QLatin1String("(COMPLETADO)"); }))
                << s->LabelEstado->text().toStdString() << ": " << said.join(u'|').toStdString();
            window.grab();
            EXPECT_EQ(loadsOf(id), 1);
            EXPECT_LT(stockOf(id), before) << "the week's pills taken from the stock";
        }
        EXPECT_TRUE(programErrors().isEmpty()) << programErrors().join(u'|').toStdString();
        // The screen can still be left.
        EXPECT_TRUE(s->btnSalir->isEnabled());
        QPointer<TFormPacienteCarga> left(s);
        s->btnSalir->click();
        ASSERT_TRUE(waitUntil([&] { return left.isNull(); })) << "the screen is left";
    }
}

TEST_F(TreatmentMixLoadTest, TheCategoryLoadScreenShowsAndSavesEveryKindOfLine)
{
    int n = 0;
    for (const auto& kinds : cases()) {
        SCOPED_TRACE(caseName(kinds));
        const int categoria = 10 + n;
        const int id = patientWith(kinds, categoria, QStringLiteral("C-%1").arg(++n));
        auto cat = std::make_unique<TCategoria>();
        cat->id = categoria;
        cat->descripcion = QStringLiteral("RESIDENCIA %1").arg(n);
        dm->setCategoria(std::move(cat));
        auto* start = qobject_cast<TFormCategoriaInicio*>(screens.open(screenname::Category));
        ASSERT_TRUE(start);
        start->Carga->click();
        auto* s = window.findChild<TFormCategoriaCarga*>();
        ASSERT_TRUE(s);
        PatientLoadController& p = s->controller()->patientLoad();
        p.hooks.printLabels = [](int) {};
        p.timing.chargeGapMs = 5;
        p.timing.betweenBlistersMs = 100;
        p.timing.machineWaitMs = 1500;
        p.timing.safetyMs = 200;
        s->controller()->betweenWeeksMs = 20;
        ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 1; }));
        s->controller()->selectRow(0);
        window.grab();
        saveScreenshot(QStringLiteral("mix-category-%1.png").arg(n));
        readEveryCell(s->DBGridPacientes);
        readEveryCell(s->DBGrid1);
        const double before = stockOf(id);
        ASSERT_TRUE(waitUntil([&] { return s->Inicio->isEnabled(); })) << s->Inicio->toolTip().toStdString();
        s->Inicio->click();
        // A week with nothing for the blister ends the run with its reason,
        // saving nothing; any other ends with its load saved.
        ASSERT_TRUE(waitUntil([&] {
            return !s->controller()->running()
                && (s->controller()->UI_Status() == usCompleted || !blistersSomething(kinds));
        })) << said.join(u'|').toStdString();
        window.grab();
        EXPECT_EQ(loadsOf(id), blistersSomething(kinds) ? 1 : 0) << said.join(u'|').toStdString();
        if (blistersSomething(kinds))
            EXPECT_LT(stockOf(id), before);
        EXPECT_TRUE(s->btnSalir->isEnabled()) << "the screen can be left";
        EXPECT_TRUE(programErrors().isEmpty()) << programErrors().join(u'|').toStdString();
        for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete w;
        flushEvents();
    }
}

TEST_F(TreatmentMixLoadTest, TheWardsUnitDoseLoadShowsAndFillsEveryKindOfLine)
{
    sim.zeroAfterFill = true;
    sim.sendClose = false;
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
    int n = 0;
    for (const auto& kinds : cases()) {
        SCOPED_TRACE(caseName(kinds));
        const int categoria = 40 + n;
        patientWith(kinds, categoria, QStringLiteral("H-%1").arg(++n));
        auto cat = std::make_unique<TCategoria>();
        cat->id = categoria;
        cat->descripcion = QStringLiteral("PLANTA %1").arg(n);
        dm->setCategoria(std::move(cat));
        auto* h = qobject_cast<TFormCategoriaCargaHospital*>(screens.open(screenname::HospitalLoad));
        ASSERT_TRUE(h);
        h->controller()->timing.chargeGapMs = 5;
        h->controller()->timing.machineWaitMs = 1500;
        h->controller()->hooks.printLabel = [](const MemTable&, int) {};
        flushEvents(); // the screens deleted
        h->Generar->click();
        EXPECT_EQ(h->controller()->tipoCarga(), 0) << "the machine fills";
        window.grab();
        for (QTableView* grid : h->findChildren<QTableView*>())
            if (grid->model())
                readEveryCell(grid);
        if (blistersSomething(kinds)) {
            ASSERT_TRUE(h->Inicio->isEnabled()) << h->Inicio->toolTip().toStdString();
            h->Inicio->click();
            ASSERT_TRUE(waitUntil([&] { return !h->controller()->running(); })) << said.join(u'|').toStdString();
            EXPECT_EQ(h->controller()->UI_Status(), usCompleted);
            window.grab();
        }
        EXPECT_TRUE(programErrors().isEmpty()) << programErrors().join(u'|').toStdString();
        for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete w;
        flushEvents(); // the screens deleted
    }
}

} // namespace
} // namespace qorv::test

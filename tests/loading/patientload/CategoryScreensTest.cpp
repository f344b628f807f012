// The category screens offscreen, reached through the table of screen
// openers as the program reaches them: the category start screen opens the
// category load (or the ward's unit-dose load), whose controls are locked
// while the run fills on the simulated dispenser; the care-home screen
// composes and exports blisters. QORV_SCREENSHOT_DIR saves their pictures.
#include "data/LoadSaveTestSupport.h"

#include "BlisterLeft.h"

#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/EndOfSession.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "data/Records.h"
#include "labels/LabelOutput.h"
#include "labels/PrintedReports.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/PrinterOutput.h"
#include "loading/category/CategoryMenu.h"
#include "loading/category/UnitDose.h"
#include "loading/core/MachineClaim.h"
#include "loading/ui/CareHomeReviewUi.h"
#include "loading/ui/CategoryMenuUi.h"
#include "loading/ui/CategoryScreens.h"
#include "loading/ui/LoadDialogs.h"
#include "loading/ui/LoadRunPanels.h"
#include "loading/ui/LoadingScreens.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "rules/DrugInformation.h"
#include "rules/RulesLookups.h"
#include "settings/Preferences.h"
#include "settings/PreferencesFake.h"
#include "support/ModalHooks.h"
#include "support/PeerProcess.h"
#include "support/TestDates.h"
#include "support/WaitFor.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>

namespace qorv::test {
namespace {

class CategoryScreensTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        for (const QString& ref : {QStringLiteral("A-1"), QStringLiteral("B-2")}) {
            const int id = paciente({{QStringLiteral("refPaciente"), ref},
                                     {QStringLiteral("CodCategoria"), 7},
                                     {QStringLiteral("iactivo"), 1},
                                     {QStringLiteral("IConInven"), 1}});
            lineaSpd(id, 100, 40,
                     {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
            stock(id, 100, 40, QStringLiteral("L1"), expiryInYears(), {{QStringLiteral("IdMedicamentoReal"), 100}});
        }
        auto c = std::make_unique<TCategoria>();
        c->id = 7;
        c->descripcion = QStringLiteral("Residencia Sol");
        dm->setCategoria(std::move(c));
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
        window.show();
    }

    void TearDown() override
    {
        for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete w;
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    // Short waits between blisters and weeks, long enough for the
    // simulated machine.
    static void quickTimings(CategoryLoadController* c)
    {
        c->betweenWeeksMs = 20;
        c->patientLoad().timing.chargeGapMs = 5;
        c->patientLoad().timing.betweenBlistersMs = 100;
        c->patientLoad().timing.machineWaitMs = 1500;
    }

    void saveScreenshot(const char* name)
    {
        const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
        QCoreApplication::processEvents();
        if (!dir.isEmpty())
            window.grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }

    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    ScreenOpeners screens;
    QWidget window;
    QList<bool> switches;
};

TEST_F(CategoryScreensTest, TheStartScreenOpensTheCategoryLoadWhichLocksWhileItRuns)
{
    auto* start = qobject_cast<TFormCategoriaInicio*>(screens.open(screenname::Category));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->Categoria->text(), QStringLiteral("RESIDENCIA SOL"));
    // The header's user and pharmacy, and the program's notice at the foot.
    for (const char* name : {"LabelUsuario", "LabelPerfil", "LabelOficina", "LabelFarmacia"})
        EXPECT_NE(start->findChild<QLabel*>(QLatin1String(name)), nullptr) << name;
    ASSERT_NE(start->findChild<QLabel*>(QStringLiteral("CopyR")), nullptr);
    EXPECT_FALSE(start->findChild<QLabel*>(QStringLiteral("CopyR"))->text().isEmpty());
    EXPECT_FALSE(start->Entrega->isVisible()) << "the category delivery screen is not there";
    saveScreenshot("category-start.png");
    start->Carga->click();
    QPointer<TFormCategoriaCarga> s = window.findChild<TFormCategoriaCarga*>();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    // Planned a moment after it shows.
    EXPECT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    EXPECT_EQ(s->edtFecha->date(), QDate::currentDate());
    EXPECT_EQ(s->NSem->text(), QStringLiteral("1"));
    EXPECT_EQ(s->LabelEstado->text(), QStringLiteral("(SIN COMENZAR)"));
    s->DBGridPacientes->selectRow(0);
    s->controller()->selectRow(0);
    EXPECT_EQ(s->DBGrid1->rowCount(), 1);

    CategoryLoadController* c = s->controller();

    quickTimings(c);
    c->patientLoad().prefs.iVerPastiCarga = 1;
    EXPECT_FALSE(s->Panels->PMediEnCarga->isVisible());
    // The force box is the controller's.
    s->Panels->IForzarMedi->setChecked(true);
    EXPECT_TRUE(c->patientLoad().IForzarMedi);
    s->Panels->IForzarMedi->setChecked(false);
    bool chargingShown = false;
    bool pillShown = false;
    // Where the medication being charged shows: over the grids, centred
    // across the screen and raised by its own height above the middle.
    QRect chargingAt;
    QObject::connect(&c->patientLoad(), &PatientLoadController::panelsChanged, [&] {
        if (!s->Panels->PMediEnCarga->isVisible())
            return;
        chargingShown = true;
        chargingAt = QRect(s->Panels->PMediEnCarga->mapTo(s.data(), QPoint()), s->Panels->PMediEnCarga->size());
        saveScreenshot("category-run-charging.png");
    });
    QObject::connect(&c->patientLoad(), &PatientLoadController::dosesChanged,
                     [&] { pillShown = pillShown || !s->Panels->ImgPasti->pixmap().isNull(); });
    s->Inicio->click();
    EXPECT_TRUE(c->running());
    EXPECT_FALSE(s->Inicio->isVisible());
    EXPECT_FALSE(s->edtFecha->isEnabled());
    EXPECT_FALSE(s->Nueva->isEnabled());
    EXPECT_TRUE(s->Cancelar->isEnabled());
    EXPECT_TRUE(s->btnSalir->isEnabled()) << "leaving takes the road of Cancelar";
    EXPECT_EQ(switches.value(0), true);
    ASSERT_TRUE(waitUntil([&] { return !c->running(); }));
    EXPECT_TRUE(s->Inicio->isVisible());
    EXPECT_TRUE(s->edtFecha->isEnabled());
    EXPECT_EQ(switches.last(), false);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    EXPECT_EQ(s->DBGridPacientes->item(0, 3)->text(), QStringLiteral("Completado"));
    // The medication being charged showed while the machine filled, and not after.
    EXPECT_TRUE(chargingShown);
    EXPECT_LE(std::abs(chargingAt.center().x() - s->width() / 2), 1) << "centred across the screen";
    EXPECT_LE(std::abs(chargingAt.bottom() + 1 - (s->height() / 2 - chargingAt.height() / 2)), 1)
        << "raised by its height above the screen's middle";
    EXPECT_TRUE(s->rect().contains(chargingAt)) << "whole on the screen";
    EXPECT_TRUE(pillShown) << "the panel draws the pill being charged";
    EXPECT_FALSE(s->Panels->PMediEnCarga->isVisible());
}

// With no label printer the labels of each blister would open a preview
// that waits to be closed: the run holds them and shows them together,
// once, when it ends.
// A blister a category run of this workstation left closed and not stored
// (its program stopped before the store) is asked about when the category's
// load screen opens, before the run can fill that week again; "LA MAQUINA LO
// LLENO" stores it once and the category is planned with it.
TEST_F(CategoryScreensTest, ABlisterAStoppedRunLeftIsAskedAboutWhenTheCategoryLoadOpens)
{
    const int pac = valor(QStringLiteral("SELECT idPaciente FROM Paciente WHERE refPaciente = 'A-1'")).toInt();
    const QDate week = leaveClosedBlister(dm.get(), pac, QStringLiteral("A-1"), QStringLiteral("Maria Lopez"),
                                          QStringLiteral("a-run-stopped"));
    ASSERT_EQ(week, QDate::currentDate());
    QString asked;
    bool answered = false;
    answerBlisterLeft(QStringLiteral("BtLleno"), asked, answered);
    auto* start = qobject_cast<TFormCategoriaInicio*>(screens.open(screenname::Category));
    ASSERT_TRUE(start);
    start->Carga->click();
    QPointer<TFormCategoriaCarga> s = window.findChild<TFormCategoriaCarga*>();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_TRUE(asked.contains(QStringLiteral("A-1"))) << asked.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1) << "stored once";
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p"), {{QStringLiteral("p"), pac}})
                  .toInt(),
              1);
    // Planned with it: A-1's week is no longer the one to fill.
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() >= 1; }));
    s->controller()->InicioClick();
    ASSERT_TRUE(waitUntil([&] { return !s->controller()->running(); }));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p AND FechaInicio = :w"),
                    {{QStringLiteral("p"), pac}, {QStringLiteral("w"), week}})
                  .toInt(),
              1)
        << "the week the stopped run's machine filled is never filled again";
}

TEST_F(CategoryScreensTest, ACategoryRunHoldsItsLabelPreviewsUntilItEnds)
{
    std::vector<labels::Document> previews;
    int previewsDuringRun = 0;
    CategoryLoadController* c = nullptr;
    // The label screens' part: a load's labels as one page, previewed for
    // lack of a printer, or held when the caller asks.
    screens.add(screenname::LabelsOfLoad, [](const ScreenContext& ctx) -> QWidget* {
        labels::Document doc;
        doc.title = QStringLiteral("load %1").arg(ctx.arguments.value(QStringLiteral("idRecarga")).toInt());
        doc.pages.resize(1);
        if (auto* held = ctx.arguments.value(QStringLiteral("heldPreviews")).value<std::vector<labels::Document>*>())
            held->push_back(doc);
        else
            labels::showLabels(doc);
        return nullptr;
    });
    labels::setPreviewViewer([&](const labels::Document& doc, QWidget*) {
        previews.push_back(doc);
        if (c && c->running())
            ++previewsDuringRun;
    });
    // The viewer writes into this test's variables: it goes when the test
    // ends, also when an assertion ends it early.
    const auto viewerReset = qScopeGuard([] { labels::setPreviewViewer({}); });

    screens.open(screenname::CategoryLoad);
    QPointer<TFormCategoriaCarga> s = window.findChild<TFormCategoriaCarga*>();
    ASSERT_TRUE(s);
    c = s->controller();
    quickTimings(c);
    s->Inicio->click();
    ASSERT_TRUE(c->running());
    // Shown once the run's handlers have returned.
    ASSERT_TRUE(waitUntil([&] { return !c->running() && !previews.empty(); }));
    labels::setPreviewViewer({});
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    EXPECT_EQ(previewsDuringRun, 0);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews.front().pages.size(), 2u) << "both blisters' labels in the one preview";
}

TEST_F(CategoryScreensTest, TheStartScreensReturnButtonOpensTheReturnScreenAtItsNewestDate)
{
    QList<QVariantMap> returns;
    screens.add(QStringLiteral("FormCategoriaRetorno"), [&](const ScreenContext& c) -> QWidget* {
        returns << c.arguments;
        return nullptr;
    });
    auto* start = qobject_cast<TFormCategoriaInicio*>(screens.open(screenname::Category));
    ASSERT_TRUE(start);
    ASSERT_TRUE(start->Retorno->isVisibleTo(start));
    start->Retorno->click();
    ASSERT_EQ(returns.size(), 1);
    EXPECT_TRUE(returns.first().value(QStringLiteral("forgetReturnDate")).toBool());
}

TEST_F(CategoryScreensTest, TheCareHomeScreensToolsOpenTheirScreensByName)
{
    QStringList opened;
    QVariantMap photo;
    QVariantMap resiplus;
    for (const QString& name : {QStringLiteral("ImportarFicheroInterfase"), QStringLiteral("DlgInterfaceResidencias"),
                                QStringLiteral("ImportarResiplus")})
        screens.add(name, [this, &opened, &resiplus, name](const ScreenContext& c) -> QWidget* {
            opened << name;
            if (name == QLatin1String("ImportarResiplus")) {
                resiplus = c.arguments;
                // The import stores one resident with one new medication.
                runQuery(dm->mainDb(),
                         QStringLiteral("INSERT INTO InterfaceResi (IDInterface, Autor, Categoria, Fichero) "
                                        "VALUES (41, 'ANA', 'RESIDENCIA SOL', 'resi.txt')"));
                runQuery(dm->mainDb(),
                         QStringLiteral("INSERT INTO InterfaceResiPat (IDIntResiPaci, IDinterface, PatientID, "
                                        "PatientName) VALUES (5, 41, 'R1', 'PEREZ, LUIS')"));
                runQuery(dm->mainDb(),
                         QStringLiteral("INSERT INTO InterfaceResiPatDet (IDinterface, IDIntResiPaci, Accion, "
                                        "Medicamento, NDosis) VALUES (41, 5, 'NM', 'OMEPRAZOL 20', '1')"));
                if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
                    out->insert(QStringLiteral("idInterface"), 41);
            }
            return nullptr;
        });
    screens.add(screenname::BlisterPhoto, [&](const ScreenContext& c) -> QWidget* {
        opened << screenname::BlisterPhoto;
        photo = c.arguments;
        return nullptr;
    });
    auto* p = qobject_cast<TFormCategoriaPacientes*>(screens.open(screenname::CareHomeBlisters));
    ASSERT_TRUE(p);
    flushEvents();
    // Nothing computed: CARGAS has nothing to print.
    int printed = 0;
    p->documentViewer = [&](const labels::Document&) { return ++printed > 0; };
    EXPECT_FALSE(p->CargasClick());
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(p->LabelNombre->text(), QStringLiteral("RESIDENCIA SOL"));
    for (QPushButton* b : {p->LabelNombre, p->Button3, p->Button4, p->WebCam}) {
        ASSERT_TRUE(b->isVisibleTo(p) && b->isEnabled()) << b->objectName().toStdString();
        b->click();
    }
    EXPECT_EQ(opened,
              (QStringList{QStringLiteral("ImportarFicheroInterfase"), QStringLiteral("ImportarResiplus"),
                           QStringLiteral("DlgInterfaceResidencias"), screenname::BlisterPhoto}));
    EXPECT_EQ(resiplus.value(QStringLiteral("categoria")).toInt(), 7);
    // The imported file's detail shows on the screen.
    ASSERT_EQ(p->interfaceDetail().rowCount(), 1);
    EXPECT_EQ(p->interfaceDetail().value(0, QStringLiteral("PatientName")).toString(), QStringLiteral("PEREZ, LUIS"));
    EXPECT_EQ(p->interfaceDetail().value(0, QStringLiteral("Accion")).toString(), QStringLiteral("NM"));
    EXPECT_TRUE(p->DBGrid5->isVisibleTo(p));
    EXPECT_EQ(photo.value(QStringLiteral("idPaciente")).toInt(), 1);
    EXPECT_EQ(photo.value(QStringLiteral("idRecarga")).toInt(), 1);
}

// The drug-information service as far as blisterability goes: a code's
// message 143 says 2354 (blisterable) or 2355 (not).
class BlisterabilityAnswers : public DrugInfoService {
public:
    QMap<QString, QString> codMes;
    int asked = 0;
    bool habilitado() const override { return true; }
    QList<Message> mensajes(const QString& codigo) override
    {
        ++asked;
        if (!codMes.contains(codigo))
            return {};
        return {Message{QStringLiteral("143"), QStringLiteral("SPD"), codMes.value(codigo), QString()}};
    }
};

TEST_F(CategoryScreensTest, TheMedicationFileCheckReportsOnlyWhereTheFileAndTheServiceDisagree)
{
    auto* p = qobject_cast<TFormCategoriaPacientes*>(screens.open(screenname::CareHomeBlisters));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Button1->isVisibleTo(p), programDrugInfo() != nullptr) << "shown only with the service";
    BlisterabilityAnswers service;
    service.codMes = {{QStringLiteral("111111"), QStringLiteral("2354")},
                      {QStringLiteral("222222"), QStringLiteral("2355")},
                      {QStringLiteral("333333"), QStringLiteral("2354")},
                      {QStringLiteral("444444"), QStringLiteral("2355")}};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("medicamentos.csv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\"a\";\"b\";\"111111\";\"x\";\"y\";\"z\";\"SI\"\r\n" // agrees
            "a;b;222222;x;y;z;SI\r\n" // the service says no
            "a;b;333333;x;y;z;NO\r\n" // the service says yes
            "a;b;444444;x;y;z;NO\r\n" // agrees
            "a;b;555555;x;y;z;SI\r\n" // no answer
            "a;b;short\r\n");
    f.close();
    EXPECT_EQ(p->ComprobarMedicamentos(file, &service),
              (QStringList{QStringLiteral("No emblistable;NO;222222"), QStringLiteral("Emblistable;SI;333333")}));
    EXPECT_EQ(service.asked, 5);
    // A service not in use reports nothing.
    EXPECT_TRUE(p->ComprobarMedicamentos(file, nullptr).isEmpty());
}

TEST_F(CategoryScreensTest, TheWardLoadAndTheCareHomeScreenComposeBlisters)
{
    auto* h = qobject_cast<TFormCategoriaCargaHospital*>(screens.open(screenname::HospitalLoad));
    ASSERT_TRUE(h);
    flushEvents();
    EXPECT_EQ(h->cFInicio->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    h->TipoBlister->setCurrentIndex(1); // patients by day
    h->Generar->click();
    EXPECT_EQ(h->DBGrid3->rowCount(), 7);
    EXPECT_EQ(h->LabelEstado->text(), QStringLiteral("(SIN COMENZAR)"));
    // "Recarga Medicamento" asks for the medication and its lot: 30 units
    // fill a blister of 28 and one of 2; a cancelled dialog composes none.
    h->TipoBlister->setCurrentIndex(3);
    const struct {
        bool accept;
        int blisters;
    } lotCases[] = {{true, 2}, {false, 0}};
    for (const auto& lc : lotCases) {
        QTimer filler;
        QObject::connect(&filler, &QTimer::timeout, [&filler, accept = lc.accept] {
            auto* d = qobject_cast<TFdlgmMedCargaLot*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            filler.stop();
            if (!accept) {
                d->btnCancelar->click();
                return;
            }
            d->TCN->setText(QStringLiteral("712345"));
            d->TMedicamento->setText(QStringLiteral("ENALAPRIL"));
            d->TDESCRIPCION->setText(QStringLiteral("20 MG"));
            d->TLote->setText(QStringLiteral("L7"));
            d->TCaducidad->setText(QStringLiteral("12/2031"));
            d->TCantidad->setText(QStringLiteral("30"));
            d->btnAceptar->click();
        });
        filler.start(10);
        h->Generar->click();
        EXPECT_EQ(h->DBGrid3->rowCount(), lc.blisters) << (lc.accept ? "accepted" : "cancelled");
        if (lc.blisters > 0) {
            EXPECT_EQ(h->controller()->cCDSPacientes().value(0, QStringLiteral("REF")).toString(),
                      QStringLiteral("712345"));
            EXPECT_EQ(h->controller()->cCDSPacientes().value(1, QStringLiteral("Desc_REF")).toString(),
                      QStringLiteral("ENALAPRIL"));
        }
    }
    // A filled blister's label goes to the labels part's hospital lid with
    // its one-row table and its blister type.
    QVariantMap lidArgs;
    QString lidRef;
    screens.add(screenname::HospitalLidLabels, [&](const ScreenContext& c) -> QWidget* {
        lidArgs = c.arguments;
        if (const auto* t = c.arguments.value(QStringLiteral("data")).value<const MemTable*>())
            lidRef = t->row(0).value(QStringLiteral("REF")).toString();
        return nullptr;
    });
    {
        MemTable label;
        defineUnitDoseLabel(label);
        label.append({{QStringLiteral("REF"), QStringLiteral("B-12")}});
        h->controller()->hooks.printLabel(label, 4);
    }
    EXPECT_EQ(lidArgs.value(QStringLiteral("tipoBlister")).toInt(), 4);
    EXPECT_EQ(lidRef, QStringLiteral("B-12"));

    auto* p = qobject_cast<TFormCategoriaPacientes*>(screens.open(screenname::CareHomeBlisters));
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitUntil([&] { return p->DBGrid1->rowCount() == 2; }));
    ASSERT_EQ(p->DBGrid1->rowCount(), 2);
    p->Checkall->setChecked(true);
    p->RB0->setChecked(true);
    ASSERT_TRUE(p->CalcularClick());
    EXPECT_EQ(p->DBGridNeeds->rowCount(), 2);
    EXPECT_EQ(p->DBGrid2->rowCount(), 2);
    // CARGAS: the planned loads of the needs, one period per patient.
    QStringList printed;
    p->documentViewer = [&](const labels::Document& d) {
        printed << d.title;
        return true;
    };
    ASSERT_TRUE(p->CargasClick());
    EXPECT_EQ(printed, QStringList{QStringLiteral("CARGAS PLANIFICADAS")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.Qorv"));
    ASSERT_TRUE(p->SalvarTo(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("R1;"));
}

// The ward's run on the machine, blister after blister: the blister list
// follows the blister being loaded, and the lines grid shows that
// blister's lines, not those of the first.
TEST_F(CategoryScreensTest, TheWardRunsBlisterListFollowsTheBlisterBeingLoaded)
{
    screens.add(screenname::HospitalLidLabels, [](const ScreenContext&) -> QWidget* { return nullptr; });
    auto* h = qobject_cast<TFormCategoriaCargaHospital*>(screens.open(screenname::HospitalLoad));
    ASSERT_TRUE(h);
    flushEvents();
    h->controller()->timing.chargeGapMs = 5;
    h->controller()->timing.machineWaitMs = 1500;
    // The ward's blister ends when the machine is back at mode 0.
    sim.zeroAfterFill = true;
    sim.sendClose = false;
    // As the screen's connection poll finds the machine.
    h->controller()->setUI_DispenserConectado(tcp->IsAlive());
    ASSERT_EQ(h->controller()->tipoCarga(), 0);
    h->Generar->click();
    ASSERT_EQ(h->DBGrid3->rowCount(), 2);
    const MemTable& list = h->controller()->cCDSPacientes();
    const MemTable& lines = h->controller()->cCDSRecarga();
    const auto linesOf = [&](int row) {
        int n = 0;
        for (int r = 0; r < lines.rowCount(); ++r)
            n += lines.value(r, QStringLiteral("IDBlister")) == list.value(row, QStringLiteral("IdBlister")) ? 1 : 0;
        return n;
    };
    QList<int> rowsWhileFilling;
    QList<int> linesShown, linesOfRow;
    sim.beforePill = [&](int charge, int pill) {
        if (charge != 0 || pill != 1)
            return;
        const int row = h->DBGrid3->currentRow();
        rowsWhileFilling << row;
        linesShown << h->DBGrid1->rowCount();
        linesOfRow << (row >= 0 ? linesOf(row) : -1);
    };
    QStringList said;
    QTimer answers;
    QObject::connect(&answers, &QTimer::timeout, [&said] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* text = w->findChild<QLabel*>(QStringLiteral("Text")))
            said << text->text();
        w->close();
    });
    answers.start(10);
    h->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return !h->controller()->running(); })) << said.join(u'|').toStdString();
    EXPECT_TRUE(said.isEmpty()) << said.join(u'|').toStdString();
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 2);
    EXPECT_EQ(rowsWhileFilling, (QList<int>{0, 1})) << "the list is on the blister being loaded";
    EXPECT_EQ(linesShown, linesOfRow) << "with its lines shown";
}

// The ward's load starts anew at every showing: VOLVER closes it for good,
// and a screen brought back after another took its place starts from
// today's week, "Paciente semana" and no blisters, whatever it was left
// with (a later period, another layout, a list generated).
TEST_F(CategoryScreensTest, TheWardLoadStartsAnewWhenItIsShownAgain)
{
    const ScopedPreferences prefs(QHash<QString, QString>{{QStringLiteral("ICatCargaHospital"), QStringLiteral("1")}});
    const auto dayOf = [](const QString& text) { return QDate::fromString(text, QStringLiteral("dd/MM/yyyy")); };
    const struct {
        const char* leftBy;
        bool freed; // the screen left is gone, not only hidden
        std::function<void(TFormCategoriaCargaHospital*)> leave;
    } cases[] = {
        {"VOLVER", true, [](TFormCategoriaCargaHospital* h) { h->Volver->click(); }},
        {"another screen in its place", false,
         [this](TFormCategoriaCargaHospital*) { screens.open(screenname::Category); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftBy);
        QPointer<TFormCategoriaInicio> start = qobject_cast<TFormCategoriaInicio*>(screens.open(screenname::Category));
        ASSERT_TRUE(start);
        start->Carga->click();
        flushEvents();
        QPointer<TFormCategoriaCargaHospital> h = qobject_cast<TFormCategoriaCargaHospital*>(currentScreen());
        ASSERT_TRUE(h);
        const QDate later = dayOf(h->cFInicio->text()).addDays(3);
        h->cFInicio->setText(later.toString(QStringLiteral("dd/MM/yyyy")));
        Q_EMIT h->cFInicio->editingFinished();
        h->TipoBlister->setCurrentIndex(1); // patients by day
        h->Generar->click();
        ASSERT_GT(h->DBGrid3->rowCount(), 0);
        ASSERT_EQ(h->controller()->inicioText(), later.toString(QStringLiteral("dd/MM/yyyy")));

        c.leave(h);
        if (c.freed)
            EXPECT_TRUE(waitUntil([&] { return h.isNull(); })) << "the screen left behind";
        ASSERT_TRUE(waitUntil([&] { return currentScreen() == start.data(); }));
        EXPECT_TRUE(start->isVisible());

        const QDate before = QDate::currentDate();
        start->Carga->click();
        flushEvents();
        auto* again = qobject_cast<TFormCategoriaCargaHospital*>(currentScreen());
        ASSERT_TRUE(again);
        const QDate after = QDate::currentDate();
        const QDate from = dayOf(again->cFInicio->text());
        EXPECT_TRUE(from == before || from == after) << again->cFInicio->text().toStdString();
        EXPECT_EQ(dayOf(again->cFFin->text()), from.addDays(6));
        EXPECT_EQ(again->controller()->inicioText(), again->cFInicio->text());
        EXPECT_EQ(again->TipoBlister->currentText(), QStringLiteral("Paciente semana"));
        EXPECT_EQ(again->controller()->layout(), 0);
        EXPECT_EQ(again->DBGrid3->rowCount(), 0);
        EXPECT_EQ(again->DBGrid1->rowCount(), 0);
        EXPECT_EQ(again->LabelEstado->text(), QStringLiteral("(SIN COMENZAR)"));
        EXPECT_TRUE(again->Inicio->isVisible());
        // What it generates now is today's week, one blister a patient.
        again->Generar->click();
        EXPECT_EQ(again->DBGrid3->rowCount(), 2);
        again->Volver->click();
        ASSERT_TRUE(waitUntil([&] { return !window.findChild<TFormCategoriaCargaHospital*>(); }));
    }
}

// The ward's load waits for the machine like the others: "INICIO" disabled
// with the reason while another run holds it, offered again once let go.
// The ward load's EXPORTAR and the care-home screen's export ask for their
// file in the program's language: the dialog's title and its file type come
// from the language file, as every other text does.
TEST_F(CategoryScreensTest, TheWardAndCareHomeExportsAskForTheirFileInTheProgramsLanguage)
{
    QTemporaryDir dir;
    CreateLenguaje(dir.filePath(QStringLiteral("Qorv.lng")));
    Lenguaje()->setEntries({QStringLiteral("CAPTION_EXPORTAR_CARGA_TITULO=Seleccionar|||Choose the load's file||||||"),
                            QStringLiteral("CAPTION_FICHERO_CARGA=Fichero de carga|||Qorv load file||||||")});
    setIdioma(3);
    const auto restore = qScopeGuard([] {
        setIdioma(0);
        Lenguaje()->setEntries({});
    });
    const struct {
        const char* screen;
        const char* button;
    } cases[] = {{"HospitalLoad", "Exportar"}, {"CareHomeBlisters", "Salvar"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        const QString name = QLatin1String(c.screen) == QLatin1String("HospitalLoad") ? screenname::HospitalLoad
                                                                                      : screenname::CareHomeBlisters;
        QWidget* screen = screens.open(name);
        ASSERT_TRUE(screen);
        flushEvents();
        auto* button = screen->findChild<QPushButton*>(QLatin1String(c.button));
        ASSERT_TRUE(button);
        QString title;
        QStringList filters;
        whenModal([&](QWidget* w) {
            if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
                title = dlg->windowTitle();
                filters = dlg->nameFilters();
            }
            w->close();
        });
        QMetaObject::invokeMethod(button, &QPushButton::click);
        flushEvents();
        EXPECT_EQ(title, QStringLiteral("Choose the load's file"));
        EXPECT_EQ(filters, QStringList{QStringLiteral("Qorv load file (*.Qorv)")});
        screen->close();
        flushEvents();
    }
}

TEST_F(CategoryScreensTest, TheWardLoadsInicioWaitsForTheMachineHeldByAnotherRun)
{
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
    auto* h = qobject_cast<TFormCategoriaCargaHospital*>(screens.open(screenname::HospitalLoad));
    ASSERT_TRUE(h);
    flushEvents();
    h->Generar->click();
    ASSERT_EQ(h->controller()->tipoCarga(), 0) << "the machine fills";
    ASSERT_TRUE(h->Inicio->isVisible());
    ASSERT_TRUE(h->Inicio->isEnabled());
    const int console = 0;
    ASSERT_TRUE(claimMachine(tcp.get(), &console));
    EXPECT_TRUE(waitUntil([&] { return !h->Inicio->isEnabled(); }))
        << h->controller()->allows(RunCommand::Start).reason.toStdString() << " tipo " << h->controller()->tipoCarga()
        << " owner " << (machineOwner(tcp.get()) == &console);
    EXPECT_EQ(h->Inicio->toolTip(), QStringLiteral("LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
    releaseMachine(tcp.get(), &console);
    EXPECT_TRUE(waitUntil([&] { return h->Inicio->isEnabled(); }));
    EXPECT_TRUE(h->Inicio->toolTip().isEmpty());
}

TEST_F(CategoryScreensTest, TheWardScreensCalendarsAndTitlesAndTheCareHomeScreensTabsAndTitles)
{
    auto* h = qobject_cast<TFormCategoriaCargaHospital*>(screens.open(screenname::HospitalLoad));
    ASSERT_TRUE(h);
    flushEvents();
    // A date's picture opens its calendar on the date typed, or on the
    // period's default when the text is no date; a double-clicked day is
    // taken and the calendar closes.
    h->cFInicio->setText(QStringLiteral("03/02/2031"));
    h->ImgFInicio->click();
    ASSERT_TRUE(h->MonthCalendar1->isVisible());
    EXPECT_EQ(h->MonthCalendar1->selectedDate(), QDate(2031, 2, 3));
    Q_EMIT h->MonthCalendar1->activated(QDate(2031, 2, 10));
    EXPECT_FALSE(h->MonthCalendar1->isVisible());
    EXPECT_EQ(h->cFInicio->text(), QStringLiteral("10/02/2031"));
    EXPECT_EQ(h->controller()->inicioText(), QStringLiteral("10/02/2031"));
    h->cFFin->setText(QStringLiteral("no date"));
    h->ImgFFin->click();
    EXPECT_EQ(h->MonthCalendar2->selectedDate(), QDate::currentDate().addDays(6));
    h->ImgFFin->click();
    EXPECT_FALSE(h->MonthCalendar2->isVisible()) << "the picture closes its open calendar";
    Q_EMIT h->MonthCalendar2->activated(QDate(2031, 2, 16));
    EXPECT_EQ(h->controller()->finText(), QStringLiteral("16/02/2031"));

    // A title click sorts the blister list, then the other way; the
    // clicked title turns maroon and shows the direction.
    h->Generar->click();
    ASSERT_EQ(h->DBGrid3->rowCount(), 2);
    EXPECT_FALSE(h->Etiquetas->isVisible()) << "ETIQUETAS waits for a finished run";
    const int ref = h->controller()->cCDSPacientes().fieldIndex(QStringLiteral("REF"));
    Q_EMIT h->DBGrid3->horizontalHeader()->sectionClicked(ref);
    EXPECT_EQ(h->DBGrid3->value(0, ref).toString(), QStringLiteral("A-1"));
    Q_EMIT h->DBGrid3->horizontalHeader()->sectionClicked(ref);
    EXPECT_EQ(h->DBGrid3->value(0, ref).toString(), QStringLiteral("B-2"));
    EXPECT_EQ(h->DBGrid3->horizontalHeader()->sortIndicatorSection(), ref);
    EXPECT_EQ(h->DBGrid3->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    const auto titleColour = [](QorvGrid* g, int section) {
        return g->model()->headerData(section, Qt::Horizontal, Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_EQ(titleColour(h->DBGrid3, ref), QColor(0x80, 0, 0)) << "the sorted title in maroon";
    EXPECT_EQ(titleColour(h->DBGrid3, h->controller()->cCDSPacientes().fieldIndex(QStringLiteral("Estado"))),
              QColor(0x4E, 0x68, 0x9A));
    h->ImgFInicio->click();
    saveScreenshot("hospital-load.png");

    auto* p = qobject_cast<TFormCategoriaPacientes*>(screens.open(screenname::CareHomeBlisters));
    ASSERT_TRUE(p);
    flushEvents();
    EXPECT_TRUE(p->P1->isVisible());
    p->L2->click();
    EXPECT_FALSE(p->P1->isVisible()) << "OTROS hides the blisters' panel";
    p->L1->click();
    EXPECT_TRUE(p->P1->isVisible());
    const int refCol = p->patients().fieldIndex(QStringLiteral("refPaciente"));
    Q_EMIT p->DBGrid1->horizontalHeader()->sectionClicked(refCol);
    EXPECT_EQ(p->DBGrid1->value(0, refCol).toString(), QStringLiteral("A-1"));
    Q_EMIT p->DBGrid1->horizontalHeader()->sectionClicked(refCol);
    EXPECT_EQ(p->DBGrid1->value(0, refCol).toString(), QStringLiteral("B-2"));
    EXPECT_EQ(titleColour(p->DBGrid1, refCol), QColor(0x80, 0, 0));
    // The tick column is a check box: ticking it chooses the patient.
    const int selCol = p->patients().fieldIndex(QStringLiteral("Selected"));
    const QModelIndex tick = p->DBGrid1->model()->index(0, selCol);
    EXPECT_EQ(tick.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(p->DBGrid1->model()->flags(tick) & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(p->DBGrid1->model()->setData(tick, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(p->patients().value(0, QStringLiteral("Selected")).toBool());
    EXPECT_EQ(tick.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The chosen blister's lines and cell texts.
    p->Checkall->setChecked(true);
    p->RB0->setChecked(true);
    ASSERT_TRUE(p->CalcularClick());
    ASSERT_EQ(p->DBGrid2->rowCount(), 2);
    EXPECT_EQ(p->DBGrid4->rowCount(), 1);
    EXPECT_EQ(p->DBGrid3->rowCount(), 28);
    const int idCol = p->blisters().det.fieldIndex(QStringLiteral("IDBlister"));
    EXPECT_EQ(p->DBGrid4->value(0, idCol).toInt(), 1);
    p->DBGrid2->selectRow(1);
    Q_EMIT p->DBGrid2->clicked(p->DBGrid2->model()->index(1, 0));
    EXPECT_EQ(p->DBGrid4->value(0, idCol).toInt(), 2);
    // The screen fits a laptop's 1366 pixels, so no caption is cut there.
    EXPECT_LE(p->minimumSizeHint().width(), 1366);
    // Every title of its grids shows whole; a grid too narrow scrolls.
    flushEvents();
    for (QorvGrid* grid : {p->DBGrid1, p->DBGridNeeds, p->DBGrid2, p->DBGrid3, p->DBGrid4}) {
        const QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c))
                EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
                    << grid->objectName().toStdString() << " column "
                    << grid->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    }
    saveScreenshot("care-home-blisters.png");
}

TEST(CategoryMenuRules, ProfileTwoSeesFichaAndCargaAndMayUseCargaOnly)
{
    using A = CategoryAction;
    EXPECT_EQ(categoryActionsShown(2, false), (QList<A>{A::Ficha, A::Carga}));
    EXPECT_EQ(categoryActionsShown(2, true), (QList<A>{A::Ficha, A::Revisar, A::Carga}));
    EXPECT_EQ(categoryActionsShown(1, false), (QList<A>{A::Ficha, A::Carga, A::Validacion, A::Entrega, A::Retorno}));
    for (A a : {A::Ficha, A::Revisar, A::Validacion, A::Entrega, A::Retorno}) {
        EXPECT_FALSE(categoryActionAllowed(a, 2));
        EXPECT_TRUE(categoryActionAllowed(a, 0));
    }
    EXPECT_TRUE(categoryActionAllowed(A::Carga, 2));
    // The menu "Tareas" lists the care-home review last.
    EXPECT_EQ(categoryTaskMenuOrder(categoryActionsShown(1, true)),
              (QList<A>{A::Ficha, A::Carga, A::Validacion, A::Entrega, A::Retorno, A::Revisar}));
    EXPECT_EQ(categoryTaskMenuOrder(categoryActionsShown(2, false)), (QList<A>{A::Ficha, A::Carga}));
}

TEST_F(CategoryScreensTest, TheCategoryListOpensTheMenuWhichDocksTheLoadAndLocksWhileItRuns)
{
    int fichas = 0;
    QVariantMap fichaArgs;
    screens.add(QStringLiteral("DlgTabMaestras"), [&](const ScreenContext& c) -> QWidget* {
        ++fichas;
        fichaArgs = c.arguments;
        return nullptr;
    });
    runQuery(dm->mainDb(),
             QStringLiteral("INSERT INTO TabMaestras (CodTab, Codigo, Descripcion) VALUES (0, 7, 'Residencia Sol')"));
    auto* list = qobject_cast<TFormCategorias*>(screens.open(screenname::CategoryList));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->DBGrid1->rowCount() == 1; }));
    ASSERT_EQ(list->DBGrid1->rowCount(), 1);
    // A category that patients use is not deleted (the error closed here).
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* m = QApplication::activeModalWidget())
            m->close();
    });
    closer.start(20);
    list->DBGrid1->selectRow(0);
    EXPECT_FALSE(list->BorrarClick());
    // The menu "Categoria" and the list's pop-up run the same commands.
    EXPECT_TRUE(list->Nuevo2->isVisible());
    EXPECT_TRUE(list->DBGrid1->actions().contains(list->Borrar2));
    list->Nuevo2->trigger();
    EXPECT_EQ(fichas, 1);
    EXPECT_TRUE(fichaArgs.value(QStringLiteral("nuevo")).toBool());
    list->Borrar2->trigger();
    EXPECT_EQ(list->DBGrid1->rowCount(), 1) << "still used by patients";
    closer.stop();
    // An unused category goes on yes, unless another workstation gives it to
    // a patient while the question is open.
    const struct {
        int codigo;
        bool takenMeanwhile;
        bool deleted;
    } deletions[] = {{8, true, false}, {9, false, true}};
    for (const auto& d : deletions) {
        runQuery(dm->mainDb(),
                 QStringLiteral("INSERT INTO TabMaestras (CodTab, Codigo, Descripcion) VALUES (0, :c, :d)"),
                 {{QStringLiteral("c"), d.codigo}, {QStringLiteral("d"), QStringLiteral("Z-%1").arg(d.codigo)}});
        list->leer();
        const int row = list->DBGrid1->rowCount() - 1;
        ASSERT_EQ(list->DBGrid1->item(row, 0)->text().toInt(), d.codigo);
        list->DBGrid1->selectRow(row);
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&, d] {
            QWidget* m = QApplication::activeModalWidget();
            if (auto* c = qobject_cast<TDlgConfirm*>(m)) {
                if (d.takenMeanwhile)
                    paciente({{QStringLiteral("refPaciente"), QStringLiteral("Z")},
                              {QStringLiteral("CodCategoria"), d.codigo}});
                c->lblAceptar->click();
            } else if (m) {
                m->close();
            }
        });
        answer.start(20);
        EXPECT_EQ(list->BorrarClick(), d.deleted) << d.codigo;
        answer.stop();
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c"),
                                 {{QStringLiteral("c"), d.codigo}})
                      .toInt(),
                  d.deleted ? 0 : 1)
            << d.codigo;
    }
    closer.start(20);
    fichas = 0;
    QPointer<TCategoriaMenu> menu = qobject_cast<TCategoriaMenu*>(list->abrirCategoria(0));
    ASSERT_TRUE(menu);
    flushEvents();
    EXPECT_EQ(menu->IDCode, QStringLiteral("7"));
    EXPECT_EQ(menu->buttons.keys(), (QList<CategoryAction>{CategoryAction::Ficha, CategoryAction::Carga}));
    // The picture at the top closes the side panel and opens it again.
    ASSERT_TRUE(menu->SV->isVisible());
    menu->ImgMenu->click();
    EXPECT_FALSE(menu->SV->isVisible());
    menu->ImgMenu->click();
    EXPECT_TRUE(menu->SV->isVisible());
    menu->buttons.value(CategoryAction::Ficha)->click();
    EXPECT_EQ(fichas, 1);
    // "Ficha" shows this category's record, to look at only.
    EXPECT_EQ(fichaArgs.value(QStringLiteral("codtab")).toInt(), 0);
    EXPECT_EQ(fichaArgs.value(QStringLiteral("codigo")).toInt(), 7);
    EXPECT_TRUE(fichaArgs.value(QStringLiteral("soloLectura")).toBool());
    menu->buttons.value(CategoryAction::Carga)->click();
    auto* load = qobject_cast<TFormCategoriaCarga*>(menu->dockedScreen());
    ASSERT_TRUE(load);
    flushEvents();
    saveScreenshot("category-menu.png");
    // The same action again keeps the docked screen.
    menu->buttons.value(CategoryAction::Carga)->click();
    EXPECT_EQ(menu->dockedScreen(), load);

    CategoryLoadController* c = load->controller();

    quickTimings(c);
    load->Inicio->click();
    EXPECT_TRUE(menu->locked());
    EXPECT_FALSE(menu->SV->isEnabled());
    EXPECT_FALSE(menu->btnSalir->isEnabled());
    EXPECT_FALSE(menu->Tareas->menuAction()->isEnabled());
    // Opening the menu again brings this one to the front, still locked.
    EXPECT_EQ(screens.open(screenname::CategoryMenu), menu.data());
    ASSERT_TRUE(waitUntil([&] { return !c->running(); }));
    EXPECT_FALSE(menu->locked());
    EXPECT_TRUE(menu->SV->isEnabled());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
}

// No label printer set, two printers installed: the category run asks which
// printer once, before its first blister, and never again while it runs
// (before, each resident's labels asked, and the next blister waited for
// the answer).
TEST_F(CategoryScreensTest, ACategoryRunAsksForTheLabelPrinterOnceBeforeItStarts)
{
    const QStringList installed{QStringLiteral("Oficina"), QStringLiteral("Zebra")};
    CategoryLoadController* c = nullptr;
    int askedBefore = 0, askedDuring = 0;
    const labels::PrinterQuestion ask = [&](const QString&, const QStringList&) -> std::optional<QString> {
        ++(c && c->running() ? askedDuring : askedBefore);
        return labels::previewChoice();
    };
    // The label screens' part, on the printer output with these printers.
    screens.add(screenname::LabelPrinterForRun, [&](const ScreenContext& ctx) -> QWidget* {
        if (auto* run = ctx.arguments.value(QStringLiteral("runPrinter")).value<labels::RunPrinterAnswer*>())
            run->askBefore(QString(), installed, ask);
        return nullptr;
    });
    int labelled = 0;
    screens.add(screenname::LabelsOfLoad, [&](const ScreenContext& ctx) -> QWidget* {
        ++labelled;
        labels::PrinterOutput out;
        out.installed = [&] { return installed; };
        out.ask = ask;
        if (auto* run = ctx.arguments.value(QStringLiteral("runPrinter")).value<labels::RunPrinterAnswer*>())
            out.ask = run->question(out.ask);
        if (auto* held = ctx.arguments.value(QStringLiteral("heldPreviews")).value<std::vector<labels::Document>*>())
            out.holdPreview = [held](const labels::Document& d) { held->push_back(d); };
        labels::Document doc;
        doc.pages.resize(1);
        QString error;
        EXPECT_TRUE(out.print(doc, QString(), false, &error)) << error.toStdString();
        return nullptr;
    });
    int previews = 0;
    labels::setPreviewViewer([&](const labels::Document&, QWidget*) { ++previews; });
    screens.open(screenname::CategoryLoad);
    QPointer<TFormCategoriaCarga> s = window.findChild<TFormCategoriaCarga*>();
    ASSERT_TRUE(s);
    c = s->controller();
    quickTimings(c);
    s->Inicio->click();
    ASSERT_TRUE(c->running());
    const bool ended = waitUntil([&] { return !c->running() && previews == 1; });
    labels::setPreviewViewer({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(labelled, 2);
    EXPECT_EQ(askedBefore, 1);
    EXPECT_EQ(askedDuring, 0);
}

// The labels a run held open in the program's preview when it ends. A
// category-menu action reached while the preview is open (a screen reader
// reaches the menu under a modal dialog) must not delete the docked load
// under its own dialog: the menu keeps the screen, the preview closes
// normally, and the program goes on.
TEST_F(CategoryScreensTest, AMenuActionWhileTheRunsLabelPreviewIsOpenLeavesTheDockedScreenWhole)
{
    int validaciones = 0;
    screens.add(QStringLiteral("FormCategoriaEntrega"), [&](const ScreenContext&) -> QWidget* {
        ++validaciones;
        return new QWidget;
    });
    screens.add(screenname::LabelsOfLoad, [](const ScreenContext& ctx) -> QWidget* {
        labels::Document doc;
        doc.title = QStringLiteral("load %1").arg(ctx.arguments.value(QStringLiteral("idRecarga")).toInt());
        doc.pages.resize(1);
        if (auto* held = ctx.arguments.value(QStringLiteral("heldPreviews")).value<std::vector<labels::Document>*>())
            held->push_back(doc);
        return nullptr;
    });
    runQuery(dm->mainDb(),
             QStringLiteral("INSERT INTO TabMaestras (CodTab, Codigo, Descripcion) VALUES (0, 7, 'Residencia Sol')"));
    auto* list = qobject_cast<TFormCategorias*>(screens.open(screenname::CategoryList));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->DBGrid1->rowCount() == 1; }));
    QPointer<TCategoriaMenu> menu = qobject_cast<TCategoriaMenu*>(list->abrirCategoria(0));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->buttons.contains(CategoryAction::Validacion));
    menu->buttons.value(CategoryAction::Carga)->click();
    QPointer<TFormCategoriaCarga> load = qobject_cast<TFormCategoriaCarga*>(menu->dockedScreen());
    ASSERT_TRUE(load);

    // The program's preview; while it is open, VALIDACION is pressed through
    // the menu, then the preview is closed as the pharmacist would.
    int pagesShown = 0;
    bool pressed = false;
    labels::setPreviewViewer([&](const labels::Document& doc, QWidget* parent) {
        pagesShown += int(doc.pages.size());
        QTimer::singleShot(0, [&] {
            pressed = true;
            if (menu)
                menu->buttons.value(CategoryAction::Validacion)->click();
            if (QWidget* preview = QApplication::activeModalWidget())
                preview->close();
        });
        labels::showPreview(doc, parent);
    });
    CategoryLoadController* c = load->controller();
    quickTimings(c);
    load->Inicio->click();
    ASSERT_TRUE(c->running());
    const bool ended = waitUntil([&] { return !c->running() && pressed && !QApplication::activeModalWidget(); });
    labels::setPreviewViewer({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(pagesShown, 2) << "both blisters' labels in the one preview";
    EXPECT_EQ(validaciones, 0) << "the docked screen is not swapped under an open dialog";
    ASSERT_TRUE(load);
    EXPECT_EQ(menu->dockedScreen(), load.data());
    // With the preview closed the menu works again.
    menu->buttons.value(CategoryAction::Validacion)->click();
    EXPECT_EQ(validaciones, 1);
    EXPECT_FALSE(load);
}

// The start screen shows its category panel only while the machine's
// version, as the preferences hold it, is 2 or more: a load reached from the
// category must read it as a patient's load does, or the panel vanishes once
// the machine answers. Leaving the menu goes back to the list it came from.
TEST_F(CategoryScreensTest, TheCategoryLoadReadsTheMachinesVersionAndTheMenusExitGoesBackToTheList)
{
    const ScopedPreferences prefs(QHash<QString, QString>{});
    Preferences->vuPC = 0;
    sim.infoFields[4] = QStringLiteral("5.1");
    runQuery(dm->mainDb(),
             QStringLiteral("INSERT INTO TabMaestras (CodTab, Codigo, Descripcion) VALUES (0, 7, 'Residencia Sol')"));
    QPointer<TFormCategorias> list = qobject_cast<TFormCategorias*>(screens.open(screenname::CategoryList));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->DBGrid1->rowCount() == 1; }));
    QPointer<TCategoriaMenu> menu = qobject_cast<TCategoriaMenu*>(list->abrirCategoria(0));
    ASSERT_TRUE(menu);
    QTest::mouseClick(menu->buttons.value(CategoryAction::Carga), Qt::LeftButton);
    ASSERT_TRUE(qobject_cast<TFormCategoriaCarga*>(menu->dockedScreen()));
    EXPECT_DOUBLE_EQ(Preferences->vuPC, 5.1);
    EXPECT_DOUBLE_EQ(tcp->vuPC, 5.1);

    QTest::mouseClick(menu->btnSalir, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return (!menu || !menu->isVisible()) && list && currentScreen() == list.data(); }));
    EXPECT_TRUE(!menu || !menu->isVisible());
    ASSERT_TRUE(list);
    EXPECT_EQ(currentScreen(), list.data());
    EXPECT_TRUE(list->isVisible());
}

TEST_F(CategoryScreensTest, TheAssociationsImportIsOfferedInItsProvinceOnlyAndTheListIsReadAgain)
{
    const auto preferences = [](const char* cp, const char* pais, const char* cofm) {
        return QHash<QString, QString>{{QStringLiteral("ofCP"), QLatin1String(cp)},
                                       {QStringLiteral("Pais"), QLatin1String(pais)},
                                       {QStringLiteral("COFM"), QLatin1String(cofm)}};
    };
    const auto openList = [&] {
        auto* list = qobject_cast<TFormCategorias*>(screens.open(screenname::CategoryList));
        EXPECT_TRUE(list);
        return list;
    };
    // Guadalajara marked, but no import to open: no entry.
    {
        const ScopedPreferences guadalajara(preferences("19", "0", "1"));
        QPointer<TFormCategorias> list = openList();
        ASSERT_TRUE(list);
        EXPECT_FALSE(list->COFGU->menuAction()->isVisible());
        EXPECT_FALSE(list->importarCategorias());
        delete list;
    }
    int imports = 0;
    screens.add(screenname::CategoryImport, [&](const ScreenContext&) -> QWidget* {
        ++imports;
        runQuery(dm->mainDb(),
                 QStringLiteral("INSERT INTO TabMaestras (CodTab, Codigo, Descripcion) VALUES (0, %1, 'PLAN %1')")
                     .arg(20 + imports));
        return nullptr;
    });
    struct Case {
        const char *cp, *pais, *cofm;
        bool shown;
    } cases[] = {
        {"19", "0", "1", true}, // Guadalajara, association marked
        {"19", "0", "0", false}, // not marked
        {"20", "0", "1", false}, // another province
        {"19", "1", "1", false}, // another country
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cp << " " << c.pais << " " << c.cofm);
        const ScopedPreferences prefs(preferences(c.cp, c.pais, c.cofm));
        QPointer<TFormCategorias> list = openList();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->COFGU->menuAction()->isVisible(), c.shown);
        if (c.shown) {
            flushEvents();
            saveScreenshot("category-list.png");
        }
        EXPECT_EQ(list->COFGU->title(), QStringLiteral("COFGU"));
        EXPECT_EQ(list->ImportarCategorias->text(), QStringLiteral("Importar categorias - planes"));
        const int before = imports;
        const int rows = list->DBGrid1->rowCount();
        list->ImportarCategorias->trigger();
        EXPECT_EQ(imports, before + (c.shown ? 1 : 0));
        // The list shows what the import wrote.
        EXPECT_EQ(list->DBGrid1->rowCount(), rows + (c.shown ? 1 : 0));
        if (c.shown)
            EXPECT_EQ(list->DBGrid1->findItems(QStringLiteral("PLAN %1").arg(20 + imports), Qt::MatchExactly).size(),
                      1);
        delete list;
    }
    EXPECT_EQ(imports, 1);
}

TEST_F(CategoryScreensTest, TheComparisonDialogValidatesTheCareHomesData)
{
    const int id = dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Paciente WHERE refPaciente = 'A-1'")).toInt();
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Telefono = '600' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), id}});
    const QString nombre = dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                                          {{QStringLiteral("p"), id}})
                               .toString();
    QStringList sent;
    CareHomeDirectory d;
    d.read = [&](int cat, int pac) {
        CareHomePatient h;
        h.idPaciente = id;
        h.idCategoria = 7;
        h.nombre = nombre;
        h.numeroTelefono = QStringLiteral("611");
        h.syncOK = 0;
        const QVariant nac = dm->fgleerdato(
            QStringLiteral("SELECT FechaNacimiento FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), id}});
        h.fechaNacimiento = dbToDateTime(nac);
        h.dni = dm->fgleerdato(QStringLiteral("SELECT DNI FROM Paciente WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), id}})
                    .toString();
        h.email = dm->fgleerdato(QStringLiteral("SELECT Email FROM Paciente WHERE idPaciente = :p"),
                                 {{QStringLiteral("p"), id}})
                      .toString();
        return cat == 7 && (pac < 0 || pac == id) ? QList<CareHomePatient>{h} : QList<CareHomePatient>{};
    };
    d.send = [&](int, int, const QString& t) {
        sent << t;
        return true;
    };
    setCareHomeDirectory(d);
    TDlgPacienteResidenciaComparacion dlg(dm.get(), id, 7);
    ASSERT_EQ(dlg.DBGridInventario->rowCount(), 1);
    EXPECT_EQ(dlg.DBGridInventario->item(0, 0)->text(), QStringLiteral("Telefono"));
    EXPECT_EQ(dlg.DBGridInventario->item(0, 2)->text(), QStringLiteral("611"));
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* m = QApplication::activeModalWidget())
            m->close();
    });
    closer.start(20);
    dlg.show();
    dlg.Aceptar->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(sent, QStringList{QStringLiteral("VALIDADO")});
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Telefono FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), id}})
                  .toString(),
              QStringLiteral("611"));
    setCareHomeDirectory({});
}

// Every way out of the ward's load while the machine fills its blister takes
// VOLVER's road or leaves the blister as it was: Escape changes nothing; the
// screen's exit asks, sends CANCEL and stays, saying what it waits for,
// until the machine has answered (its close, crossing the cancel, completes
// and labels the blister once), then goes; a screen gone with the program
// asks nothing nobody could answer and tells the machine to cancel.
TEST_F(CategoryScreensTest, EveryWayOutOfTheWardsLoadTakesVolversRoad)
{
    int labels = 0;
    screens.add(screenname::HospitalLidLabels, [&labels](const ScreenContext&) -> QWidget* {
        ++labels;
        return nullptr;
    });
    sim.autoFill = false; // the blister stays on the machine until the test says
    sim.zeroAfterCancel = true;
    const struct {
        const char* way;
        bool exitButton; // else the screen goes with the program
    } cases[] = {{"the screen's exit", true}, {"the program's end", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.way);
        labels = 0;
        sim.clearReceived();
        QPointer<TFormCategoriaCargaHospital> h = qobject_cast<TFormCategoriaCargaHospital*>(
            screens.open(screenname::HospitalLoad));
        ASSERT_TRUE(h);
        flushEvents();
        h->controller()->timing.chargeGapMs = 5;
        h->controller()->timing.machineWaitMs = 1500;
        h->controller()->setUI_DispenserConectado(tcp->IsAlive());
        ASSERT_EQ(h->controller()->tipoCarga(), 0);
        h->Generar->click();
        ASSERT_EQ(h->DBGrid3->rowCount(), 2);
        h->Inicio->click();
        ASSERT_TRUE(waitUntil([&] { return h && h->controller()->runState() == RunState::Filling; }));

        QTest::keyClick(h, Qt::Key_Escape);
        flushEvents();
        ASSERT_TRUE(h) << "Escape closed the screen under its blister";
        EXPECT_EQ(h->controller()->runState(), RunState::Filling);
        EXPECT_TRUE(sim.receivedNamed(QStringLiteral("CANCEL")).isEmpty());

        QStringList asked;
        QPointer<QTimer> question = whenModalOf<TDlgConfirm>([&](TDlgConfirm* q) {
            asked << q->Text->text();
            sim.holdOutput = true; // the machine's word waits
            q->lblAceptar->click();
        });
        if (!k.exitButton) {
            delete h.data();
            ASSERT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
            flushEvents();
            EXPECT_TRUE(asked.isEmpty()) << "asked as the program ended: " << asked.join(u'|').toStdString();
            delete question.data();
            EXPECT_EQ(machineOwner(tcp.get()), nullptr) << "the machine is let go";
            sim.releaseOutput();
            continue;
        }
        ASSERT_TRUE(h->btnSalir->isEnabled()) << h->btnSalir->toolTip().toStdString();
        h->btnSalir->click();
        ASSERT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL"))) << asked.join(u'|').toStdString();
        EXPECT_EQ(asked, QStringList{QStringLiteral("¿ESTA SEGURO DE SALIR Y CANCELAR LA RECARGA ACTUAL?")});
        flushEvents();
        ASSERT_TRUE(h) << "the screen went before the machine answered";
        EXPECT_TRUE(h->controller()->leaving());
        EXPECT_TRUE(h->LabelEstado->text().contains(QStringLiteral("SALIENDO")))
            << h->LabelEstado->text().toStdString();
        // The machine had finished the blister: its close crosses the cancel.
        sim.sendMessage(QStringLiteral("close;0;|"));
        sim.releaseOutput();
        ASSERT_TRUE(waitUntil([&] { return h.isNull(); })) << "the screen stays after the machine's word";
        flushEvents();
        EXPECT_EQ(labels, 1) << "the blister the machine filled is completed and labelled once";
        EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), 1) << "nothing more sent";
    }
}

// The session ends (a logout, a shutdown: SIGTERM) while a load screen the
// full edition's main window hosts has a blister on the machine. Nobody is
// there to answer: the screen takes SALIR's road without its question
// (CANCEL sent, the blister kept until the machine answers), stays in sight
// meanwhile, and the program ends once its end is known. A close crossing
// the cancel is stored once with its stock and labels, a confirmed cancel
// stores nothing, and the week goes free; a machine that gives no word
// leaves the blister to this workstation's note with its week held. Each
// program runs as the system runs it, ended by a real SIGTERM.
TEST_F(CategoryScreensTest, TheSessionEndingUnderALoadScreenTakesItsWayOutWithoutTheQuestion)
{
    const QString role = peerRole();
    if (role == QLatin1String("session-end")) {
        const QString screen = peerArguments().value(0);
        const QString machine = peerArguments().value(1);
        setExecutableNameOverride(QStringLiteral("Qorv"));
        const int pac = paciente(
            {{QStringLiteral("refPaciente"), QStringLiteral("P-17")}, {QStringLiteral("IConInven"), 1}});
        lineaSpd(pac, 100, 40,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
        stock(pac, 100, 40, QStringLiteral("L1"), expiryInYears(), {{QStringLiteral("IdMedicamentoReal"), 100}});
        dm->setIdPacienteActivo(pac);
        const auto stockLeft = [&] {
            return dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario")).toDouble();
        };
        const double stockBefore = stockLeft();
        // The program's table and main window, as the program wires them
        // before its event loop runs.
        ScreenOpeners program;
        program.setDataModule(dm.get());
        program.setDispenser(tcp.get());
        registerLoadingScreens(program, nullptr, nullptr);
        int labels = 0;
        const auto label = [&labels](const ScreenContext&) -> QWidget* {
            ++labels;
            return nullptr;
        };
        program.add(screenname::LabelsOfLoad, label);
        program.add(screenname::HospitalLidLabels, label);
        TFCargasFichero main(nullptr, &program);
        main.resize(1200, 760);
        program.setMainWindow(&main);
        main.show();
        QPointer<TFCargasFichero> w = &main;
        onEndOfSession(&main, [w] {
            if (w)
                w->endBySystem();
        });
        flushEvents();
        // The machine fills the blister whole and waits; what it does with
        // the CANCEL is the case's.
        sim.sendClose = false;
        sim.zeroAfterCancel = true;
        bool crossed = false;
        bool inSightAtCancel = false;
        QPointer<QWidget> shown;
        sim.onMessage = [&](const QString& name) {
            if (name != QLatin1String("CANCEL") || crossed)
                return;
            crossed = true;
            inSightAtCancel = shown && shown->isVisible() && main.isVisible();
            if (machine == QLatin1String("crossing")) {
                sim.pauseFilling();
                sim.sendMessage(QStringLiteral("close;0;|")); // P-17: no whole number
            } else if (machine == QLatin1String("silent")) {
                sim.holdOutput = true;
            }
        };
        std::function<bool()> filling;
        if (screen == QLatin1String("patient")) {
            auto* s = qobject_cast<TFormPacienteCarga*>(program.open(screenname::PatientLoad));
            ASSERT_TRUE(s);
            shown = s;
            PatientLoadController* c = s->controller();
            c->timing.chargeGapMs = 5;
            c->timing.safetyMs = 600000;
            // A machine that answers does so long before this; one that
            // does not is waited for this long only.
            c->timing.cancelAnswerMs = machine == QLatin1String("silent") ? 300 : 600000;
            c->ComprobacionInicial();
            flushEvents();
            s->Inicio->click();
            filling = [c, this] {
                return c->run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
            };
        } else if (screen == QLatin1String("category")) {
            auto* start = qobject_cast<TFormCategoriaInicio*>(program.open(screenname::Category));
            ASSERT_TRUE(start);
            start->Carga->click();
            auto* s = main.findChild<TFormCategoriaCarga*>();
            ASSERT_TRUE(s);
            shown = s;
            PatientLoadController* c = &s->controller()->patientLoad();
            c->timing.chargeGapMs = 5;
            c->timing.safetyMs = 600000;
            c->timing.cancelAnswerMs = 600000;
            s->edtFecha->setDate(QDate::currentDate());
            ASSERT_TRUE(waitUntil([&] { return s->Inicio->isEnabled(); }));
            s->Inicio->click();
            filling = [c, this] {
                return c->run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
            };
        } else {
            auto* h = qobject_cast<TFormCategoriaCargaHospital*>(program.open(screenname::HospitalLoad));
            ASSERT_TRUE(h);
            shown = h;
            flushEvents();
            sim.autoFill = false;
            h->controller()->timing.chargeGapMs = 5;
            h->controller()->timing.machineWaitMs = 1500;
            h->controller()->timing.cancelAnswerMs = 600000;
            h->controller()->setUI_DispenserConectado(tcp->IsAlive());
            h->Generar->click();
            ASSERT_EQ(h->DBGrid3->rowCount(), 2);
            h->Inicio->click();
            filling = [h] { return h->controller()->runState() == RunState::Filling; };
        }
        ASSERT_TRUE(waitUntil(filling)) << sim.statusCode.toStdString();
        if (machine == QLatin1String("lost")) {
            // The link drops as the machine fills: its end is unknown here.
            auto* s = qobject_cast<TFormPacienteCarga*>(shown.data());
            ASSERT_TRUE(s);
            whenModalOf<TDlgError>([](TDlgError* message) { message->close(); });
            sim.disconnectFromProgram();
            ASSERT_TRUE(waitUntil([s] { return s->controller()->run().endUnknown(); }));
            flushEvents();
        }
        std::printf("filling\n");
        std::fflush(stdout);
        QApplication::setQuitOnLastWindowClosed(true);
        QTimer::singleShot(faultLimitMs(), [&] {
            std::printf("still running: cancels %d stored %d\n",
                        int(sim.receivedNamed(QStringLiteral("CANCEL")).size()), count(QStringLiteral("Recarga")));
            std::fflush(stdout);
            std::_Exit(3);
        });
        QApplication::exec();
        sim.releaseOutput();
        std::printf("cancel-sent %d stored %d labels %d stock-taken %d weeks-held %d in-sight %d\n",
                    int(!sim.receivedNamed(QStringLiteral("CANCEL")).isEmpty()), count(QStringLiteral("Recarga")),
                    labels, int(stockLeft() < stockBefore), count(QStringLiteral("CargaEnCurso")),
                    int(inSightAtCancel));
        std::fflush(stdout);
        return;
    }
    if (!role.isEmpty())
        GTEST_SKIP() << "another program's role";

    struct Case {
        const char* screen;
        const char* machine;
        const char* expected; // what the program said as it ended
    };
    for (const Case& k : {
             // The machine had finished the blister: its close crosses the
             // cancel, and the blister is stored once, its week freed.
             Case{"patient", "crossing", "cancel-sent 1 stored 1 labels 1 stock-taken 1 weeks-held 0 in-sight 1"},
             // The machine confirms the cancel: nothing stored, week freed.
             Case{"patient", "confirms", "cancel-sent 1 stored 0 labels 0 stock-taken 0 weeks-held 0 in-sight 1"},
             // No word from the machine: the blister goes to the note, its
             // week held for the next opening to settle (the screen's short
             // wait may be over before the machine reads the CANCEL).
             Case{"patient", "silent", "cancel-sent 1 stored 0 labels 0 stock-taken 0 weeks-held 1"},
             // The link lost: nothing can be sent or heard; the blister goes
             // to the note at once, its week held.
             Case{"patient", "lost", "cancel-sent 0 stored 0 labels 0 stock-taken 0 weeks-held 1"},
             // A resident's blister of a category run, the same.
             Case{"category", "crossing", "cancel-sent 1 stored 1 labels 1 stock-taken 1 weeks-held 0 in-sight 1"},
             // The ward's blister the machine closes across the cancel is
             // completed and labelled.
             Case{"ward", "crossing", "cancel-sent 1 stored 0 labels 1 stock-taken 0 weeks-held 0 in-sight 1"},
             Case{"ward", "confirms", "cancel-sent 1 stored 0 labels 0 stock-taken 0 weeks-held 0 in-sight 1"},
         }) {
        SCOPED_TRACE(std::string(k.screen) + " " + k.machine);
        QProcess peer;
        startPeer(
            peer,
            QStringLiteral("CategoryScreensTest.TheSessionEndingUnderALoadScreenTakesItsWayOutWithoutTheQuestion"),
            QStringLiteral("session-end"), {QString::fromLatin1(k.screen), QString::fromLatin1(k.machine)});
        ASSERT_TRUE(peer.waitForStarted(-1));
        QByteArray said;
        while (!said.contains("filling\n") && peer.state() == QProcess::Running && peer.waitForReadyRead(-1))
            said += peer.readAllStandardOutput();
        ASSERT_TRUE(said.contains("filling\n")) << said.toStdString() << peer.readAllStandardError().toStdString();
        peer.terminate(); // SIGTERM, as a logout or a shutdown sends it
        peer.waitForFinished(-1);
        said += peer.readAllStandardOutput();
        const QByteArray errorText = peer.readAllStandardError();
        EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit) << said.toStdString() << errorText.right(3000).toStdString();
        EXPECT_TRUE(said.contains(k.expected)) << said.toStdString() << errorText.right(3000).toStdString();
    }
}

} // namespace
} // namespace qorv::test

// The category load screen offscreen, opened from the category start
// screen as the program opens it: the earlier start dates, the choice to
// plan on opening and the order kept in the program's INI, a title click
// that sorts, the double clicks, the dose hints, the connection indicator
// and "Generar Etiquetas" while a blister is on the simulated dispenser.
// QORV_SCREENSHOT_DIR saves its picture during a run.
#include "data/LoadSaveTestSupport.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/IniKey.h"
#include "data/Records.h"
#include "data/Signature.h"
#include "loading/core/MachineClaim.h"
#include "loading/ui/CategoryScreens.h"
#include "loading/ui/LoadDialogs.h"
#include "loading/ui/LoadRunPanels.h"
#include "loading/ui/LoadingScreens.h"
#include "machine/DispenserTcp.h"
#include "rules/PosologyText.h"
#include "support/ModalHooks.h"
#include "support/TestDates.h"
#include "support/WaitFor.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace qorv::test {
namespace {

class CategoryLoadScreenTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        hoy = QDate::currentDate();
        for (const QString& ref : {QStringLiteral("A-1"), QStringLiteral("B-2")}) {
            const int id = paciente({{QStringLiteral("refPaciente"), ref},
                                     {QStringLiteral("CodCategoria"), 7},
                                     {QStringLiteral("iactivo"), 1},
                                     {QStringLiteral("IConInven"), 1}});
            ids << id;
            lineaSpd(id, 100, 40,
                     {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("IAviso"), 1},
                      {QStringLiteral("Laviso"), QStringLiteral("TOMAR EN AYUNAS")}});
            stock(id, 100, 40, QStringLiteral("L1"), expiryInYears(), {{QStringLiteral("IdMedicamentoReal"), 100}});
        }
        lineaSpd(ids.first(), 300, 10); // an inhaler, outside the blister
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
        window.resize(1366, 740);
        screens.setMainWindow(&window);
        registerLoadingScreens(
            screens, nullptr, nullptr, [](bool) {}, &signer);
        window.show();
    }

    void TearDown() override
    {
        for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete w;
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    // The category load as the start screen's "CARGA" opens it, its
    // questions answered yes and its messages kept.
    TFormCategoriaCarga* open()
    {
        auto* start = qobject_cast<TFormCategoriaInicio*>(screens.open(screenname::Category));
        EXPECT_TRUE(start);
        if (!start)
            return nullptr;
        start->Carga->click();
        auto* s = window.findChild<TFormCategoriaCarga*>();
        EXPECT_TRUE(s);
        if (!s)
            return nullptr;
        PatientLoadController& p = s->controller()->patientLoad();
        p.hooks.confirm = [](const QString&) { return true; };
        p.hooks.warning = [this](const QString& t) { said << t; };
        p.hooks.error = [this](const QString& t) { said << t; };
        p.hooks.printLabels = [](int) {};
        p.timing.chargeGapMs = 5;
        p.timing.betweenBlistersMs = 100;
        p.timing.machineWaitMs = 1500;
        s->controller()->betweenWeeksMs = 20;
        return s;
    }

    void saveScreenshot(const char* name)
    {
        const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            window.grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }

    QStringList refs(TFormCategoriaCarga* s)
    {
        QStringList out;
        for (int r = 0; r < s->DBGridPacientes->rowCount(); ++r)
            out << s->DBGridPacientes->item(r, 0)->text();
        return out;
    }

    static IniKey preference(const char* key)
    {
        return IniKey{IniScope::Own, QStringLiteral("PREFERENCES"), QString::fromLatin1(key), QString()};
    }

    // The program's signature capture.
    FixedSignature signer{QStringLiteral("FIRMA-PREPARACION")};
    QDate hoy;
    QList<int> ids;
    QStringList said;
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    ScreenOpeners screens;
    QWidget window;
};

TEST_F(CategoryLoadScreenTest, EarlierStartsTheOrderAndThePlanOnOpeningAreOfferedAndKept)
{
    // A-1's week from next week is loaded already.
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    dm->Paciente_SelByID(QString::number(ids.first()));
    dm->setIdPacienteActivo(ids.first());
    guardar(r, hoy.addDays(7));

    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    // Planned a moment after opening ("Calcular cargas al inicio": Si).
    EXPECT_TRUE(s->CalcCargaSi->isChecked());
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    EXPECT_TRUE(s->Inicio->isEnabled());
    EXPECT_EQ(refs(s), (QStringList{"A-1", "B-2"}));
    // The connection indicator asks the machine, and goes on asking.
    EXPECT_EQ(s->Conectado->text(), QStringLiteral("CONECTADO"));
    EXPECT_TRUE(s->controller()->patientLoad().connectionPolled());

    // "CARGAS ANTERIORES": choosing the earlier start plans from it.
    ASSERT_EQ(s->CargasAnteriores->count(), 1);
    EXPECT_EQ(s->CargasAnteriores->itemText(0), hoy.addDays(7).toString(QStringLiteral("dd/MM/yyyy")));
    emit s->CargasAnteriores->activated(0);
    EXPECT_EQ(s->edtFecha->date(), hoy.addDays(7));
    EXPECT_EQ(s->DBGridPacientes->item(0, 3)->text(), QStringLiteral("Completado"));

    // A click on the REF title sorts descending, shown on the title.
    const int ref = s->controller()->CDSPacientes().fieldIndex(QStringLiteral("RefPaciente"));
    emit s->DBGridPacientes->horizontalHeader()->sectionClicked(ref);
    EXPECT_EQ(refs(s), (QStringList{"B-2", "A-1"}));
    EXPECT_EQ(s->DBGridPacientes->horizontalHeader()->sortIndicatorSection(), ref);
    EXPECT_EQ(s->DBGridPacientes->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Not planned on opening: kept in the INI on closing, with the order.
    s->CalcCargaNo->trigger();
    s->Cerrar1->trigger();
    ASSERT_TRUE(waitUntil([&] { return s.isNull(); }));
    EXPECT_EQ(preference("ICalcCarga").read(), QStringLiteral("0"));
    EXPECT_EQ(preference("ORDCOLCARCAT").read(), QStringLiteral("0"));
    EXPECT_EQ(preference("ORDTCOLCARCAT").read(), QStringLiteral("1"));
    s = open();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->CalcCargaNo->isChecked());
    // The screen plans a tenth of a second after showing when told to: a
    // timer as long, started after it, has fired.
    timerOfLengthPassed(100);
    EXPECT_EQ(s->DBGridPacientes->rowCount(), 0) << "nothing planned on opening";
    EXPECT_FALSE(s->Inicio->isEnabled());
    // A date chosen plans, in the order kept.
    s->edtFecha->setDate(hoy.addDays(1));
    EXPECT_EQ(refs(s), (QStringList{"B-2", "A-1"}));
    EXPECT_TRUE(s->Inicio->isEnabled());
}

TEST_F(CategoryLoadScreenTest, DoubleClicksAndHintsOfTheGrids)
{
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    PatientLoadController& p = s->controller()->patientLoad();
    QStringList others;
    p.hooks.nonBlisterable = [&](const MemTable& t, const QString&) {
        for (int r = 0; r < t.rowCount(); ++r)
            others << t.value(r, QStringLiteral("Medicamento")).toString();
    };
    QList<int> stockOf;
    p.hooks.editStock = [&](int idPaciente, int) { stockOf << idPaciente; };
    s->DBGridPacientes->selectRow(0);
    emit s->DBGridPacientes->doubleClicked(s->DBGridPacientes->model()->index(0, 1));
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others.first(), QStringLiteral("300 VENTOLIN INHALADOR"));
    // The dose: its hint on a press, its stock on a double click.
    ASSERT_EQ(s->DBGrid1->rowCount(), 1);
    s->DBGrid1->selectRow(0);
    emit s->DBGrid1->pressed(s->DBGrid1->model()->index(0, 1));
    EXPECT_EQ(s->DBGrid1->toolTip(), QStringLiteral("AVISO : \n\rTOMAR EN AYUNAS"));
    emit s->DBGrid1->doubleClicked(s->DBGrid1->model()->index(0, 1));
    EXPECT_EQ(stockOf, QList<int>{ids.first()});
}

// A weekly posology whose words pass the label column is stored without a
// label text: the list of what goes outside the blister, opened by a double
// click on the resident, reads its DOSIS in words, as the labels print it.
TEST_F(CategoryLoadScreenTest, TheMedicationOutsideTheBlisterReadsAPosologyStoredWithoutItsLabelTextInWords)
{
    const QString everyDay = QStringLiteral("1-0-0-0-0,5-0-0-0-1,5-0-0-0-2-0-0-0-2,5-0-0-0-0,25-0-0-0-0,75-0-0-0:T");
    const QString words = PosologiaLegible(everyDay);
    ASSERT_GT(words.size(), 100) << qPrintable(words);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Dosis = :d, DosisEtiqueta = '' WHERE idMedicamento = 300"),
             {{QStringLiteral("d"), everyDay}});
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    QStringList shown;
    whenModalOf<TDlgCargaNoEmblistable>([&](TDlgCargaNoEmblistable* d) {
        for (int c = 0; c < d->DBGrid2->model()->columnCount(); ++c)
            if (d->DBGrid2->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("DOSIS"))
                for (int r = 0; r < d->DBGrid2->rowCount(); ++r)
                    shown << (d->DBGrid2->item(r, c) ? d->DBGrid2->item(r, c)->text() : QString());
        d->btnAceptar->click();
    });
    const int row = refs(s).indexOf(QStringLiteral("A-1"));
    ASSERT_GE(row, 0);
    s->DBGridPacientes->selectRow(row);
    emit s->DBGridPacientes->doubleClicked(s->DBGridPacientes->model()->index(row, 1));
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    // A row for each portion the doses use (whole, half, quarter).
    for (const QString& d : shown)
        EXPECT_EQ(d, words);
}

// The dose grid draws its SPD field as the patient load screen does: the
// row's warning picture (here the dose notice) in place of the blister;
// planning shows its progress and hides it when done.
TEST_F(CategoryLoadScreenTest, TheDoseGridShowsTheSpdPictureAndPlanningItsProgress)
{
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    CategoryLoadController* c = s->controller();
    c->selectRow(0);
    ASSERT_EQ(s->DBGrid1->rowCount(), 1);
    const int spd = c->CDSRecarga().fieldIndex(QStringLiteral("SPD"));
    ASSERT_GE(spd, 0);
    EXPECT_FALSE(s->DBGrid1->isColumnHidden(spd));
    const QModelIndex cell = s->DBGrid1->model()->index(0, spd);
    EXPECT_TRUE(cell.data(Qt::DisplayRole).toString().isEmpty());
    const QPixmap picture = cell.data(Qt::DecorationRole).value<QPixmap>();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.toImage(), doseWarningPicture(DoseWarningPicture::EndOrNotice).toImage());
    EXPECT_EQ(cell.data(Qt::AccessibleTextRole).toString(), QStringLiteral("EN EL BLISTER"));
    saveScreenshot("category-load-grid.png");

    // Planning again (a pack came in since): the bar shows each step while
    // it plans.
    stock(ids.first(), 100, 10, QStringLiteral("L2"), QDate(2030, 2, 28), {{QStringLiteral("IdMedicamentoReal"), 100}});
    const auto shown = c->progress;
    QList<int> seen;
    c->progress = [&](int done, int total) {
        shown(done, total);
        seen << (s->ProgressBar1->isVisible() ? s->ProgressBar1->value() : -1);
    };
    s->Nueva->click();
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last() == -1; }));
    EXPECT_EQ(seen, (QList<int>{0, 1, -1}));
    EXPECT_FALSE(s->ProgressBar1->isVisible());
}

// Opened while another run holds the machine (the load-file console
// filling a file), "INICIO" is disabled and says why; once that run lets the
// machine go, "INICIO" is offered again without reopening the screen.
TEST_F(CategoryLoadScreenTest, InicioWaitsForTheMachineAndIsOfferedAgainWhenTheConsoleLetsItGo)
{
    const int console = 0; // the other run, as the machine's record knows it
    ASSERT_TRUE(claimMachine(tcp.get(), &console));
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    flushEvents();
    EXPECT_FALSE(s->Inicio->isEnabled());
    EXPECT_EQ(s->Inicio->toolTip(), QStringLiteral("LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
    releaseMachine(tcp.get(), &console);
    EXPECT_TRUE(waitUntil([&] { return s->Inicio->isEnabled(); })) << "no refresh of the screen needed";
    EXPECT_TRUE(s->Inicio->toolTip().isEmpty());
    // Taken again (the next file): disabled again.
    ASSERT_TRUE(claimMachine(tcp.get(), &console));
    EXPECT_TRUE(waitUntil([&] { return !s->Inicio->isEnabled(); }));
    releaseMachine(tcp.get(), &console);
    EXPECT_TRUE(waitUntil([&] { return s->Inicio->isEnabled(); }));
}

// The dose grid's BLISTER column is there only for a patient whose
// blisters take a limited number of medications; with no limit (none or 0)
// every dose goes into the one blister.
TEST_F(CategoryLoadScreenTest, TheBlisterColumnShowsOnlyForAPatientWithALimitPerBlister)
{
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    CategoryLoadController* c = s->controller();
    const int column = c->CDSRecarga().fieldIndex(QStringLiteral("NBlisterCarga"));
    ASSERT_GE(column, 0);
    const struct {
        QVariant limit;
        bool shown;
    } cases[] = {{QVariant(), false}, {0, false}, {1, true}, {3, true}, {0, false}};
    for (const auto& k : cases) {
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET NumMediporBlister = :n WHERE idPaciente = :p"),
                 {{QStringLiteral("n"), k.limit}, {QStringLiteral("p"), ids.first()}});
        c->selectRow(0);
        ASSERT_EQ(s->DBGrid1->rowCount(), 1);
        EXPECT_EQ(!s->DBGrid1->isColumnHidden(column), k.shown) << k.limit.toString().toStdString();
    }
}

TEST_F(CategoryLoadScreenTest, TheExitButtonWarnsOfAPatientWeekShortOfPillsAndLeaves)
{
    for (const char* table : {"Inventario", "SPD"})
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE %1 SET %2 = 3 WHERE idPaciente = :p")
                     .arg(QString::fromLatin1(table),
                          QString::fromLatin1(table == QLatin1String("SPD") ? "Cantidad" : "CantidadRestante")),
                 {{QStringLiteral("p"), ids.first()}});
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    s->controller()->selectRow(
        s->controller()->CDSPacientes().locate(QStringLiteral("RefPaciente"), {QStringLiteral("A-1")}));
    s->btnSalir->click();
    EXPECT_EQ(said, QStringList{"NO HAY SUFICIENTES PASTILLAS PARA SIGUIENTE CARGA "});
    EXPECT_TRUE(waitUntil([&] { return s.isNull(); })) << "the screen is left after the warning";
}

TEST_F(CategoryLoadScreenTest, GenerarEtiquetasFinishesTheBlisterOnTheMachineAndTheGridShowsIt)
{
    // The machine fills but never closes: the blister waits for the
    // pharmacist.
    sim.sendClose = false;
    sim.zeroAfterFill = true;
    // B-2 was loaded last week: an earlier start to offer.
    TRecarga earlier;
    dosis(earlier, 100, 0, celdas(1));
    dm->Paciente_SelByID(QString::number(ids.last()));
    dm->setIdPacienteActivo(ids.last());
    guardar(earlier, hoy.addDays(-7));
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    CategoryLoadController* c = s->controller();
    PatientLoadController& p = c->patientLoad();
    p.timing.safetyMs = 60000;
    s->edtFecha->setDate(hoy);
    EXPECT_FALSE(s->GenerarEtiquetas1->isVisible());
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] {
        return p.run().state() == RunState::Filling && c->CDSRecarga().rowCount() == 1
            && c->CDSRecarga().value(0, QStringLiteral("Estado")).toString() == QLatin1String("Completado");
    })) << said.join(u'\n').toStdString()
        << runStateName(p.run().state()).toStdString() << " " << c->CDSRecarga().rowCount() << " "
        << s->edtFecha->date().toString().toStdString() << " " << refs(s).join(u',').toStdString();
    EXPECT_TRUE(s->GenerarEtiquetas1->isVisible());
    EXPECT_FALSE(s->Conectado->text().isEmpty());
    EXPECT_FALSE(p.connectionPolled()) << "the indicator rests while a run goes on";
    EXPECT_EQ(s->DBGridPacientes->currentRow(), 0) << "the row in work";
    EXPECT_EQ(s->CargasAnteriores->count(), 1);
    saveScreenshot("category-load.png");
    s->GenerarEtiquetas1->trigger();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 2; }));
    // The second patient's blister, then the same.
    ASSERT_TRUE(waitUntil([&] { return p.run().state() == RunState::Filling && s->GenerarEtiquetas1->isVisible(); }));
    EXPECT_EQ(s->DBGridPacientes->currentRow(), 1);
    ASSERT_TRUE(waitUntil(
        [&] { return c->CDSRecarga().value(0, QStringLiteral("Estado")).toString() == QLatin1String("Completado"); }));
    s->GenerarEtiquetas1->trigger();
    ASSERT_TRUE(waitUntil([&] { return !c->running(); })) << said.join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 3);
    EXPECT_FALSE(s->GenerarEtiquetas1->isVisible());
    EXPECT_TRUE(p.connectionPolled());
}

// A run that filled every patient-week ends as the table of states has it
// with nothing on the machine: "Cancelar" disabled, the exit button and
// "INICIO" offered again; "INICIO" with nothing pending says so rather than
// ending without a word.
TEST_F(CategoryLoadScreenTest, EveryResidentsLoadIsStoredWithItsPreparationSignature)
{
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    CategoryLoadController* c = s->controller();
    s->edtFecha->setDate(hoy);
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return c->running(); })) << said.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !c->running(); })) << said.join(u'\n').toStdString();
    exchangeSettled(sim, *tcp);
    ASSERT_EQ(count(QStringLiteral("Recarga")), 2) << said.join(u'\n').toStdString();
    EXPECT_EQ(signer.peticiones, 2) << "one preparation signature per resident's blister";
    EXPECT_EQ(signer.ultimoTipo, FirmaTipoPreparacion);
    QSqlQuery q = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT R.idRecarga, F.FirmaPreparacion FROM Recarga R "
                                          "LEFT JOIN RecargaFirmas F ON F.IDRecarga = R.idRecarga"));
    int signedLoads = 0;
    while (q.next()) {
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("FIRMA-PREPARACION"))
            << "load " << q.value(0).toInt() << ": '" << q.value(1).toString().toStdString() << "'";
        ++signedLoads;
    }
    EXPECT_EQ(signedLoads, 2);
}

// A-1's week is stored at another workstation after the list was planned:
// "INICIO" shows no box; A-1's row reads "Cargada en otro puesto", the state
// line says why, and B-2 is filled and stored.
TEST_F(CategoryLoadScreenTest, AWeekStoredElsewhereIsSaidInTheStateLineAndTheRunGoesOn)
{
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    CategoryLoadController* c = s->controller();
    s->edtFecha->setDate(hoy);
    ASSERT_TRUE(c->CalcularCargas());
    insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
              {{QStringLiteral("idPaciente"), ids.first()},
               {QStringLiteral("refRecarga"), 1},
               {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
               {QStringLiteral("FechaInicio"), hoy},
               {QStringLiteral("FechaFin"), hoy.addDays(6)}});
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return c->running(); })) << said.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !c->running(); })) << said.join(u'\n').toStdString();
    exchangeSettled(sim, *tcp);
    EXPECT_TRUE(said.isEmpty()) << "a box: " << said.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2) << "B-2's week, and A-1's stored elsewhere";
    EXPECT_TRUE(s->LabelEstado->text().contains(QStringLiteral("SE HA GUARDADO MIENTRAS TANTO EN OTRO PUESTO")))
        << s->LabelEstado->text().toStdString();
    EXPECT_TRUE(s->LabelEstado->toolTip().contains(QStringLiteral("SE HA GUARDADO MIENTRAS TANTO EN OTRO PUESTO")));
    QStringList rowsSaid;
    for (int r = 0; r < s->DBGridPacientes->rowCount(); ++r)
        for (int col = 0; col < s->DBGridPacientes->model()->columnCount(); ++col)
            if (const auto cell = s->DBGridPacientes->item(r, col); cell
                && (cell->text() == QLatin1String("Cargada en otro puesto")
                    || cell->text() == QLatin1String("Completado")))
                rowsSaid << s->DBGridPacientes->item(r, 0)->text() + u'=' + cell->text();
    EXPECT_EQ(rowsSaid, (QStringList{"A-1=Cargada en otro puesto", "B-2=Completado"}));
}

TEST_F(CategoryLoadScreenTest, AFinishedRunLeavesTheControlsOfARestingScreen)
{
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->DBGridPacientes->rowCount() == 2; }));
    CategoryLoadController* c = s->controller();
    // What the screen's lock was last told: the menus and the exit around
    // the screen follow it.
    std::optional<bool> locked;
    const auto lock = c->lock;
    c->lock = [&](bool on) {
        locked = on;
        lock(on);
    };
    s->edtFecha->setDate(hoy);
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] { return c->running(); })) << said.join(u'\n').toStdString();
    EXPECT_EQ(locked, std::optional<bool>(true));
    EXPECT_TRUE(s->Cancelar->isEnabled());
    EXPECT_TRUE(s->btnSalir->isEnabled()) << "leaving takes the road of Cancelar";
    ASSERT_TRUE(waitUntil([&] { return !c->running(); })) << said.join(u'\n').toStdString();
    exchangeSettled(sim, *tcp);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2) << said.join(u'\n').toStdString();
    EXPECT_FALSE(s->Cancelar->isEnabled());
    EXPECT_FALSE(s->Cancelar1->isEnabled());
    EXPECT_TRUE(s->btnSalir->isEnabled());
    EXPECT_TRUE(s->Cerrar1->isEnabled());
    EXPECT_EQ(locked, std::optional<bool>(false)) << "the category menu's exit and the load menus are given back";
    EXPECT_TRUE(s->Inicio->isVisible());
    EXPECT_TRUE(s->Nueva->isEnabled());

    said.clear();
    if (s->Inicio->isEnabled()) {
        s->Inicio->click();
        EXPECT_TRUE(waitUntil([&] { return !said.isEmpty(); })) << "INICIO with every patient-week loaded says so";
        exchangeSettled(sim, *tcp);
    } else {
        EXPECT_FALSE(s->Inicio->toolTip().isEmpty()) << "a disabled INICIO says why";
    }
    EXPECT_FALSE(c->running());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2) << "nothing sent again";
    EXPECT_FALSE(s->Cancelar->isEnabled());
    EXPECT_TRUE(s->btnSalir->isEnabled());
}

// The machine had finished the resident's blister when the pharmacist left
// the screen: its close comes in the same instant as the CANCEL the leave
// question sent. Every way out of the screen waits for the machine's word:
// the blister is stored once, the week stays in course until then, the
// screen says what it waits for, and nothing more goes to the machine
// before the screen goes.
TEST_F(CategoryLoadScreenTest, LeavingWhileTheMachineClosesAcrossTheCancelStoresTheBlisterOnceAndSendsNothingMore)
{
    sim.sendClose = false; // the close goes out when the CANCEL comes in
    struct Way {
        const char* name;
        std::function<void(TFormCategoriaCarga*)> leave;
    };
    const Way ways[] = {
        {"SALIR", [](TFormCategoriaCarga* s) { s->btnSalir->click(); }},
        {"Archivo > Cerrar", [](TFormCategoriaCarga* s) { s->Cerrar1->trigger(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QPointer<TFormCategoriaCarga> s = open();
        ASSERT_TRUE(s);
        CategoryLoadController* c = s->controller();
        PatientLoadController& p = c->patientLoad();
        p.timing.safetyMs = 600000;
        s->edtFecha->setDate(hoy);
        ASSERT_TRUE(waitUntil([&] { return s->Inicio->isEnabled(); }));
        const int loads = count(QStringLiteral("Recarga"));
        s->Inicio->click();
        ASSERT_TRUE(waitUntil([&] {
            return p.run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
        })) << said.join(u'\n').toStdString();
        ASSERT_EQ(count(QStringLiteral("CargaEnCurso")), 1);
        const qsizetype starts = sim.receivedNamed(QStringLiteral("STARTU")).size();
        const qsizetype cancels = sim.receivedNamed(QStringLiteral("CANCEL")).size();
        int heldAtCancel = -1;
        sim.onMessage = [&](const QString& name) {
            if (name == QLatin1String("CANCEL") && heldAtCancel < 0) {
                heldAtCancel = count(QStringLiteral("CargaEnCurso"));
                sim.sendMessage(QStringLiteral("close;0;|"));
            }
        };
        said.clear();
        way.leave(s);
        ASSERT_FALSE(s.isNull()) << "the screen waits for the machine's word";
        EXPECT_TRUE(s->LabelEstado->text().startsWith(QStringLiteral("(SALIENDO")))
            << s->LabelEstado->text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return s.isNull(); })) << said.join(u'\n').toStdString();
        sim.onMessage = nullptr;
        exchangeSettled(sim, *tcp);
        flushEvents();
        EXPECT_EQ(heldAtCancel, 1) << "the week stays in course while its blister's end is awaited";
        EXPECT_EQ(sim.receivedNamed(QStringLiteral("CANCEL")).size(), cancels + 1) << "one CANCEL";
        EXPECT_EQ(count(QStringLiteral("Recarga")), loads + 1) << "stored once";
        EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), starts) << "no other resident's blister";
        EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 0) << "the week goes free once the blister is stored";
        EXPECT_TRUE(said.join(u'|').contains(QStringLiteral("ANTES DE CANCELARLO"))) << said.join(u'|').toStdString();
    }
}

// The program ends (its windows freed, as on a logout) while the machine
// fills a resident's blister: the machine is told to cancel, and the
// blister is left to this workstation's note with its week held, never
// dropped with its week let go.
TEST_F(CategoryLoadScreenTest, TheProgramEndingUnderARunLeavesItsBlisterToTheNoteWithItsWeekHeld)
{
    sim.sendClose = false;
    QPointer<TFormCategoriaCarga> s = open();
    ASSERT_TRUE(s);
    PatientLoadController& p = s->controller()->patientLoad();
    p.timing.safetyMs = 600000;
    s->edtFecha->setDate(hoy);
    ASSERT_TRUE(waitUntil([&] { return s->Inicio->isEnabled(); }));
    s->Inicio->click();
    ASSERT_TRUE(waitUntil([&] {
        return p.run().state() == RunState::Filling && !sim.filling() && sim.statusCode == QLatin1String("3");
    })) << said.join(u'\n').toStdString();
    const qsizetype starts = sim.receivedNamed(QStringLiteral("STARTU")).size();
    delete s.data();
    EXPECT_TRUE(sim.waitForMessage(QStringLiteral("CANCEL")));
    flushEvents();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(count(QStringLiteral("CargaEnCurso")), 1)
        << "the week stays in course while its blister's end is unknown";
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("STARTU")).size(), starts) << "no other resident's blister";
}

} // namespace
} // namespace qorv::test

// The needs screen offscreen on a database from the real schema: a
// category's patients computed, boxes handed out (and refused), the lists
// printed to PDF; the analysis dialog over what the screen computed.
#include "CatalogueUiFixture.h"

#include "app/ui/DateField.h"
#include "app/ui/QorvScreen.h"
#include "catalogue/ui/DlgAnalisisRobot.h"
#include "catalogue/ui/FormNecesidades.h"
#include "catalogue/ui/SmallDialogs.h"
#include "labels/LabelOutput.h"
#include "support/TestDates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Fixture for the needs screen: two patients of category 5 share one treatment on medication 10,
// and a profile 1 user is logged in before the screen is built. Whatever the screen prints lands
// as PDF files in a temporary folder, so a test can read back its text.
class NeedsScreen : public CatalogueUiTest {
protected:
    void SetUp() override
    {
        // The base must run first because everything below uses its data module. A fatal failure
        // there leaves just that function, so it is asked for here before dm is used.
        CatalogueUiTest::SetUp();
        if (HasFatalFailure())
            return;
        insert(QStringLiteral("MediAgru"),
               {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
                {QStringLiteral("IDAgruAgru"), QStringLiteral("GG1")},
                {QStringLiteral("DescAgruAgru"), QStringLiteral("OMEPRAZOL")}});
        // Shared by medications 10 and 11: boxes of 28 units and the same group G1. That makes 11
        // a product a test can hand out for the prescribed 10.
        const QVariantMap comun{{QStringLiteral("SPD"), true},
                                {QStringLiteral("Unidades"), 28},
                                {QStringLiteral("Definido"), true},
                                {QStringLiteral("IDMedAgru"), QStringLiteral("G1")}};
        addMedication(10, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPSULAS"), comun);
        addMedication(11, QStringLiteral("OMEPRAZOL GENERICO"), QStringLiteral("20 MG 28 CAPSULAS"), comun);
        // The patients below carry this code 5 in CodCategoria, and computeFourWeeks looks it up
        // in the combo, so the three places must agree.
        dm->CategoriasAdd(5, QStringLiteral("RESIDENCIA SOL"));
        for (const auto& [nombre, ref] : {std::pair{"ANA GARCIA", "R1"}, std::pair{"LUIS PEREZ", "R2"}}) {
            const int p = addPatient(QLatin1String(nombre),
                                     {{QStringLiteral("RefPaciente"), QLatin1String(ref)},
                                      {QStringLiteral("CodCategoria"), 5},
                                      {QStringLiteral("IConInven"), 1}});
            // The expected numbers rest on this dose. 1-1-0-0 is 2 units a day, so four weeks need
            // 2 x 28 = 56 units, which is 2 boxes of 28 for each patient.
            insert(QStringLiteral("SPD"),
                   {{QStringLiteral("idPaciente"), p},
                    {QStringLiteral("idMedicamento"), 10},
                    {QStringLiteral("Dosis"), QStringLiteral("1-1-0-0:D:D:1")},
                    {QStringLiteral("DosisS1"), QStringLiteral("1-1-0-0:D:D:1")},
                    {QStringLiteral("Cantidad"), 0.0},
                    {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                    {QStringLiteral("IactTrat"), 1}});
        }
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        // The login comes before the screen is made. If it fails, the ASSERT ends SetUp and gtest
        // skips the test body, while TearDown still runs and finds screen null.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        ScreenContext context;
        // A borrowed pointer: the data module has to outlive the screen, which is what the order
        // in TearDown keeps.
        context.dataModule = dm.get();
        context.profile = 1;
        screen = std::make_unique<TFormNecesidades>(context);
        // Sends the screen's documents to pdfs instead of a viewer. Its files() then lists them in
        // the order they were printed, and the tests index into that list.
        screen->documentViewer = [this](const labels::Document& d) {
            QString error;
            return pdfs.print(d, QString(), false, &error);
        };
        screen->resize(1280, 760);
        // The window has to be shown, even offscreen: isVisible() is false for a child of a hidden
        // window, and the tests check it on the print labels.
        screen->show();
        flushEvents();
    }

    void TearDown() override
    {
        // The screen goes before the base class cleans up, since its context points into the data
        // module.
        screen.reset();
        CatalogueUiTest::TearDown();
    }

    // Fills in the category, the patients and the number of weeks, then starts the computation
    // with Label14. The click comes last because the computation works from what the fields hold
    // at that moment. A test that needs more medication or treatments must insert them before
    // calling this.
    void computeFourWeeks()
    {
        // findData looks for the category's code, not its position. For a code missing from the
        // combo it gives -1, which would leave nothing selected.
        screen->CodCategoria->setCurrentIndex(screen->CodCategoria->findData(5));
        screen->Checkall->click();
        screen->NSem->setText(QStringLiteral("4"));
        screen->Label14->click();
        flushEvents();
        // Every line plans: no message names one.
        EXPECT_TRUE(screen->controller().problemas.empty());
        flushEvents();
    }

    // Returns the text of a PDF through the external pdftotext program: -layout keeps the columns
    // in place and "-" writes to standard output. If the program cannot start or prints nothing,
    // the result is empty and the callers' contains() checks fail.
    QString pdfText(const QString& file)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The order of these three members matters: pdfs is built from out.path(), and destruction
    // runs backwards, so the folder is deleted, with the PDFs in it, after its users are gone.
    QTemporaryDir out;
    labels::PdfOutput pdfs{out.path()};
    std::unique_ptr<TFormNecesidades> screen;
};

// Follows one hand-out from start to end: compute what is missing, get refused for 0 boxes, hand
// out 3 of the 4 missing, then print what is planned and what was assigned. Each stage builds on
// the state the previous one left on the screen.
TEST_F(NeedsScreen, ComputesHandsOutBoxesAndPrintsToPdf)
{
    // The state before any computation: one week proposed, and the label that prints the loads
    // hidden until there is something to print.
    EXPECT_EQ(screen->NSem->text(), QStringLiteral("1"));
    EXPECT_FALSE(screen->Lcarga->isVisible());
    computeFourWeeks();
    // One line for two patients, because the line stands for the medication. Number 11, of the
    // same group, gets no line as nobody is treated with it.
    ASSERT_EQ(screen->GMedFalta->rowCount(), 1);
    EXPECT_EQ(screen->GMedFalta->item(0, 1)->text(), QStringLiteral("OMEPRAZOL 20 MG 28 CAPSULAS"));
    // 2 patients x 56 units = 112 units, and 112 / 28 = 4 boxes.
    EXPECT_EQ(screen->GMedFalta->item(0, 3)->text(), QStringLiteral("4"));
    // No row was clicked: the computation itself chose the first line.
    EXPECT_EQ(screen->edtCodigo->text(), QStringLiteral("10"));
    ASSERT_EQ(screen->GPacFalta->rowCount(), 2);
    EXPECT_TRUE(screen->Lcarga->isVisible());
    EXPECT_TRUE(screen->LImprimir->isVisible());
    screenshot(screen.get(), QStringLiteral("needs-screen.png"));

    // "0" boxes: refused on its field, nothing written.
    screen->EDTCodigoR->setText(QStringLiteral("11"));
    // The boxes handed out are of medication 11 while the chosen line is still 10, so the hand-out
    // covers a product other than the prescribed one.
    screen->edtLote->setText(QStringLiteral("L77"));
    const QDate expiry = expiryInYears();
    // The first day of the month is given on purpose. The stored date checked below must be
    // expiry, the month's last day, so the two differ unless the screen converts it.
    screen->setCaducidad(QDate(expiry.year(), expiry.month(), 1));
    screen->Edtcajas->setText(QStringLiteral("0"));
    QString refused;
    // The hook is set before the click because a modal dialog runs its own event loop: the lines
    // after the click would not be reached until something closes it.
    whenModal([&](QWidget* m) {
        if (auto* t = m->findChild<QLabel*>(QStringLiteral("Text")))
            refused = t->text();
        m->close();
    });
    screen->Label12->click();
    flushEvents();
    EXPECT_EQ(refused, QStringLiteral("CANTIDAD DE CAJAS A REPARTIR INCORRECTA"));
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);

    // Just the number of boxes is typed again. Code, lot and expiry must have survived the
    // refusal, as the rows checked below carry L77.
    screen->Edtcajas->setText(QStringLiteral("3"));
    screen->Label12->click();
    flushEvents();
    const auto rows = dm->rows(
        QStringLiteral("SELECT Lote AS Lote, Caducidad AS Caducidad FROM Inventario WHERE TipoAsignacion = 1"));
    // Each box is a stock row of its own, so 3 boxes give 3 rows and not one row with a quantity
    // of 3.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value(QStringLiteral("Lote")).toString(), QStringLiteral("L77"));
    EXPECT_EQ(dbToDate(rows[0].value(QStringLiteral("Caducidad"))), expiry) << "a month means its last day";
    // An emptied field keeps a second click from repeating the same hand-out.
    EXPECT_TRUE(screen->Edtcajas->text().isEmpty());
    EXPECT_EQ(screen->GPacFalta->rowCount(), 1) << "recomputed: one patient still misses a box";

    // The planned loads and, since today, what was handed out.
    screen->Lcarga->click();
    // Printing the loads asks nothing, but Label18 opens a date dialog first, so its hook has to
    // be waiting. The proposed day is accepted as it stands, and it covers the boxes just handed
    // out.
    whenModal([](QWidget* m) {
        auto* d = qobject_cast<TDlgSelectFecha*>(m);
        ASSERT_NE(d, nullptr);
        d->btnAceptar->click();
    });
    screen->Label18->click();
    flushEvents();
    // Files follow the order of the clicks: 0 is the planned loads from Lcarga, 1 the assignments
    // from Label18.
    ASSERT_EQ(pdfs.files().size(), 2);
    const QString cargas = pdfText(pdfs.files().at(0));
    EXPECT_TRUE(cargas.contains(QStringLiteral("CARGAS PLANIFICADAS")));
    EXPECT_TRUE(cargas.contains(QStringLiteral("LUIS PEREZ")));
    EXPECT_TRUE(cargas.contains(QStringLiteral("PERIODO")));
    const QString reparto = pdfText(pdfs.files().at(1));
    EXPECT_TRUE(reparto.contains(QStringLiteral("ASIGNACION DE MEDICAMENTOS")));
    EXPECT_TRUE(reparto.contains(QStringLiteral("L77")));
    EXPECT_TRUE(reparto.contains(QStringLiteral("ANA GARCIA")));
}

// IMPRIMIR of "A LOS PACIENTES" with nothing assigned since the day chosen
// says so, rather than doing nothing.
TEST_F(NeedsScreen, PrintingTheAssignmentsWhenThereAreNoneSaysSo)
{
    // Computed but with nothing handed out, so there are missing boxes and no assignment to print.
    computeFourWeeks();
    QString said;
    whenModal([&](QWidget* m) {
        auto* d = qobject_cast<TDlgSelectFecha*>(m);
        ASSERT_NE(d, nullptr);
        // The second hook is set from within the first, just before accepting, because the message
        // appears as a result of that click and the date dialog is still the open one until then.
        whenModal([&](QWidget* message) {
            if (auto* t = message->findChild<QLabel*>(QStringLiteral("Text")))
                said = t->text();
            message->close();
        });
        d->btnAceptar->click();
    });
    screen->Label18->click();
    flushEvents();
    EXPECT_TRUE(said.contains(QStringLiteral("NO HAY NADA QUE IMPRIMIR"))) << said.toStdString();
    EXPECT_TRUE(pdfs.files().isEmpty());
}

// CADUCIDAD is typed as people write an expiry: a month and year (either
// year form) stand for the month's last day; a text that reads as no date
// is refused as such, never as a missing expiry, and hands out nothing.
TEST_F(NeedsScreen, AnExpiryTypedIsHandedOutAndOneThatDoesNotReadIsRefused)
{
    computeFourWeeks();
    ASSERT_EQ(screen->GMedFalta->rowCount(), 1);
    const QDate expiry = expiryInYears();
    // Typed texts come from the computed expiry so that they stay in the future. With 2029-06-30
    // they would be 13/2029, which has no such month, and 6-29 for the short form.
    struct Case {
        const char* name;
        QString typed;
        QString refusal; // empty: handed out
    } cases[] = {{"unreadable", QStringLiteral("13/%1").arg(expiry.year()), QStringLiteral("EL FORMATO ES INCORRECTO")},
                 {"month and year", monthText(expiry), QString()},
                 {"month and short year", expiry.toString(QStringLiteral("M-yy")), QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared against a count taken in each pass, since the boxes of earlier cases stay in
        // the table. The two accepted cases use 2 of the 4 missing boxes, so the line for
        // medication 10 is still there for the last one.
        const int before = count(QStringLiteral("Inventario"));
        screen->EDTCodigoR->setText(QStringLiteral("11"));
        screen->edtLote->setText(QStringLiteral("L77"));
        // Clears what the previous case left; the keys below would otherwise be added to an
        // existing date. Typing key by key goes through the field's own reading of text, which
        // setCaducidad would bypass.
        screen->edtCaducidad->setDate(QDate());
        screen->edtCaducidad->edit->setFocus();
        QTest::keyClicks(screen->edtCaducidad->edit, c.typed);
        screen->Edtcajas->setText(QStringLiteral("1"));
        QString said;
        QPointer<QTimer> hook = whenModal([&said](QWidget* m) {
            if (auto* t = m->findChild<QLabel*>(QStringLiteral("Text")))
                said = t->text();
            m->close();
        });
        screen->Label12->click();
        flushEvents();
        // In an accepted case no dialog opens and the hook is still armed. Left alone, it would
        // fire on a later dialog and write into a said that no longer exists. Once the timer has
        // gone by itself the QPointer is null, and deleting null does nothing.
        delete hook.data(); // none came
        // One check serves both outcomes: with no message said stays empty, and an empty QString
        // equals the null one of an accepted case.
        EXPECT_EQ(said, c.refusal);
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(count(QStringLiteral("Inventario")), before) << "nothing handed out";
            continue;
        }
        ASSERT_EQ(count(QStringLiteral("Inventario")), before + 1);
        const QVariant stored = dm->fgleerdato(
            QStringLiteral("SELECT Caducidad FROM Inventario ORDER BY idInventario DESC LIMIT 1"));
        EXPECT_EQ(dbToDate(stored), expiry) << "a month means its last day";
    }
}

// A title click on either grid of the missing medication sorts it (again
// on the same title the other way), the clicked title in maroon and the one
// before back in the scheme's colour; the chosen medication stays chosen.
TEST_F(NeedsScreen, ATitleClickSortsTheMissingMedicationAndItsPatients)
{
    // A second medication for the sort to move: its name comes before OMEPRAZOL while its code 12
    // comes after 10, so the two columns give opposite orders.
    addMedication(
        12, QStringLiteral("ACETILSALICILICO"), QStringLiteral("100 MG 30 COMP"),
        {{QStringLiteral("SPD"), true}, {QStringLiteral("Unidades"), 30}, {QStringLiteral("Definido"), true}});
    const int ana = dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Paciente WHERE RefPaciente = 'R1'")).toInt();
    // Ana alone takes it, 1 a day: 28 units in four weeks, which makes it a second line of missing
    // medication without changing the patients of medication 10.
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 12},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
            {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
            {QStringLiteral("Cantidad"), 0.0},
            {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
            {QStringLiteral("IactTrat"), 1}});
    computeFourWeeks();
    ASSERT_EQ(screen->GMedFalta->rowCount(), 2);
    const QColor maroon(0x80, 0, 0), scheme(0x4E, 0x68, 0x9A);
    const auto titleColour = [](QorvGrid* grid, int column) {
        return grid->model()->headerData(column, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color();
    };
    // Clicks with the real mouse path, on the header's viewport. The section's position there
    // already allows for horizontal scrolling; 4 pixels further in lands inside the title.
    const auto click = [](QorvGrid* grid, int column) {
        QHeaderView* header = grid->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
        flushEvents();
    };
    // The medication clicked first is the one the hand-out is for.
    int omeprazol = screen->GMedFalta->item(0, 0)->text() == QStringLiteral("10") ? 0 : 1;
    // The row is looked up, not assumed, because the order before the first title click is not
    // what is tested.
    screen->GMedFalta->selectRow(omeprazol);
    QTest::mouseClick(screen->GMedFalta->viewport(), Qt::LeftButton, {},
                      screen->GMedFalta->visualRect(screen->GMedFalta->model()->index(omeprazol, 1)).center());
    flushEvents();
    ASSERT_EQ(screen->edtCodigo->text(), QStringLiteral("10"));

    struct Step {
        int column;
        const char* firstCode;
    };
    // Titles clicked in turn: by name 12 then 10, by code 10 then 12. The third step shows that a
    // newly clicked title starts ascending again, even after a descending one.
    for (const Step& step : {Step{1, "12"}, Step{1, "10"}, Step{0, "10"}, Step{0, "12"}}) {
        SCOPED_TRACE(std::to_string(step.column) + " " + step.firstCode);
        click(screen->GMedFalta, step.column);
        EXPECT_EQ(screen->GMedFalta->item(0, 0)->text(), QLatin1String(step.firstCode));
        EXPECT_EQ(titleColour(screen->GMedFalta, step.column), maroon);
        // With columns 0 and 1 alone in play, 1 - column is the other title, which must have lost
        // its maroon.
        EXPECT_EQ(titleColour(screen->GMedFalta, 1 - step.column), scheme);
        // Still the chosen medication, on whichever row it now is.
        ASSERT_GE(screen->GMedFalta->currentRow(), 0);
        // The selection must follow the medication and not the row number: in these steps code 10
        // moves between rows 0 and 1.
        EXPECT_EQ(screen->GMedFalta->item(screen->GMedFalta->currentRow(), 0)->text(), QStringLiteral("10"));
        EXPECT_EQ(screen->edtCodigo->text(), QStringLiteral("10"));
    }

    // The chosen medication is still 10, so its two patients are listed and not just Ana, who
    // takes 12 as well.
    ASSERT_EQ(screen->GPacFalta->rowCount(), 2);
    for (const auto& [column, firstName] :
         {std::pair{1, "ANA GARCIA"}, std::pair{1, "LUIS PEREZ"}, std::pair{0, "ANA GARCIA"}}) {
        click(screen->GPacFalta, column);
        EXPECT_EQ(screen->GPacFalta->item(0, 1)->text(), QLatin1String(firstName)) << column;
        EXPECT_EQ(titleColour(screen->GPacFalta, column), maroon);
        EXPECT_EQ(titleColour(screen->GPacFalta, 1 - column), scheme);
    }
    screenshot(screen.get(), QStringLiteral("needs-screen-sorted.png"));
}

// Opens the analysis dialog directly on the tables the screen's controller computed, and walks
// through its three tabs. The dialog is a local object, so it is gone before TearDown removes the
// screen.
TEST_F(NeedsScreen, AnalysisDialogOverTheComputation)
{
    computeFourWeeks();
    auto& c = screen->controller();
    ASSERT_EQ(c.gruposNecesitan.rowCount(), c.settings().modoTodo ? 1 : 0);
    // A copy, so that the line added below stays out of the controller's own table.
    MemTable grupos = c.gruposNecesitan.clone();
    if (grupos.rowCount() == 0) // outside workshop mode the screen makes no group summary
        grupos.append({{QStringLiteral("IdMedicamento"), QStringLiteral("GG1")},
                       {QStringLiteral("Medicamento"), QStringLiteral(" OMEPRAZOL")},
                       {QStringLiteral("Faltan"), 112.0}});
    // The group line has 112 units missing in either mode: 2 patients x 2 a day x 28 days, the
    // same need the screen shows as 4 boxes.
    TDlgAnalisisRobot dlg(*dm, c.pacientes, grupos, c.carga);
    dlg.show();
    flushEvents();
    EXPECT_EQ(dlg.TBcajas->value(), 1) << "50, or every group when there are fewer";
    EXPECT_EQ(dlg.LNummedi->text(), QStringLiteral("1"));
    dlg.btnCalcularRobot->click();
    flushEvents();
    // With the single group chosen, both patients are covered, and each counts for one blister.
    EXPECT_EQ(dlg.lNumpaci->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.Lnumblis->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.DBGrid2->item(0, 0)->foreground().color(), QColor(0, 128, 0));
    screenshot(&dlg, QStringLiteral("needs-analysis.png"));

    // Nothing analysed yet: every share is 0.
    dlg.PageControl1->setCurrentIndex(1);
    dlg.btnAnalizar->click();
    flushEvents();
    EXPECT_EQ(dlg.EdtNT->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.JTD->text(), QStringLiteral("0"));
    screenshot(&dlg, QStringLiteral("needs-analysis-cavities.png"));
    QStringList captions;
    // Searches the second tab alone. The caption holds a non-ASCII sign, so this also fails if the
    // text's encoding is damaged on the way to the label.
    for (const QLabel* l : dlg.PageControl1->widget(1)->findChildren<QLabel*>())
        captions << l->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("Nº de Blisteres"))) << captions.join(u'|').toStdString();
    dlg.PageControl1->setCurrentIndex(2);
    dlg.btnCalcularCoste->click();
    flushEvents();
    EXPECT_EQ(dlg.CosteMedio->text(), QStringLiteral("0"));
    screenshot(&dlg, QStringLiteral("needs-analysis-cost.png"));
    dlg.close();
}

} // namespace
} // namespace qorv::test

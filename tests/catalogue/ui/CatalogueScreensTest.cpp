// The catalogue's screens offscreen: the master screen's search, views,
// scans, delete and printed list; the editor; the picker; the GTIN,
// single-value, date and loading dialogs; the agency dialog over HTTPS; and
// a medication from the file to a scan the picker accepts.
#include "CatalogueUiFixture.h"
#include "app/ui/AppScreens.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvForm.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "catalogue/MedicationStore.h"
#include "catalogue/MedicinesAgency.h"
#include "catalogue/ui/CatalogueScreens.h"
#include "catalogue/ui/CatalogueUi.h"
#include "catalogue/ui/ChoiceShape.h"
#include "catalogue/ui/DlgMedicamento.h"
#include "catalogue/ui/DlgMedicamentoEditar.h"
#include "catalogue/ui/DlgRestCimaMedicamento.h"
#include "catalogue/ui/FormMedicamentos.h"
#include "catalogue/ui/SmallDialogs.h"
#include "labels/PdfTools.h"
#include "labels/Render.h"
#include "settings/UpdateCheck.h"
#include "support/ComboMouse.h"
#include "support/TestDates.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// A GS1 pack of the generic (national code 6543214), lot L77, expiring
// years after today.
const QDate kPackExpiry = expiryInYears();
// Element 01 with the 14-digit GTIN, 17 with the expiry as yyMMdd and 10 with the lot. The lot has
// no fixed length and stands last, so it needs no separator after it. The expiry is worked out
// once for the whole run, so the code and the dates expected from it agree.
QString packCode()
{
    return QStringLiteral("0108470006543214") + QStringLiteral("17") + kPackExpiry.toString(QStringLiteral("yyMMdd"))
        + QStringLiteral("10L77");
}

// Finds a widget by class and object name. It uses EXPECT because ASSERT can only return from a
// void function, so a wrong name is reported but still gives null, and a caller that dereferences
// the result would crash.
template <class W>
W* child(QWidget* parent, const char* name)
{
    W* w = parent->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void pressAceptar(QWidget* dlg, const char* name = "btnAceptar")
{
    QPushButton* b = child<QPushButton>(dlg, name);
    if (b)
        b->click();
}

// Joins the words of the PDF with single blanks, so a text of two words can be looked for when its
// words follow each other in the page.
QString allWords(const QString& pdf)
{
    QStringList words;
    for (const auto& w : labels::test::pdfWords(pdf))
        words << w.text;
    return words.join(u' ');
}

// Opens the master screen over four medications. The form pointer must be null whenever the form
// is closed, because TearDown presses the exit of any form still set.
class MasterScreen : public CatalogueUiTest {
protected:
    void SetUp() override
    {
        CatalogueUiTest::SetUp();
        // The name filter and the hand-made view are held by the data module and not by the form,
        // so they are set back before a test opens the screen.
        dm->FiltroMedicamentos.clear();
        dm->SoloMedicamentosManuales = false;
        addMedication(1, QStringLiteral("IBUPROFENO"), QStringLiteral("600 MG 40 COMP"),
                      {{QStringLiteral("PVP"), 3.5}});
        addMedication(2, QStringLiteral("PARACETAMOL"), QStringLiteral("1 G 20 COMP"),
                      {{QStringLiteral("iManual"), 1}});
        // Its name has nothing of IBU; only the user's description has it, so a search for that
        // text finds this row just when the description is searched too.
        addMedication(3, QStringLiteral("X"), QStringLiteral("Y"),
                      {{QStringLiteral("DescUsuario"), QStringLiteral("IBUPROFENO MIO")},
                       {QStringLiteral("iManual"), 1},
                       {QStringLiteral("Definido"), true},
                       {QStringLiteral("SPD"), true},
                       {QStringLiteral("Unidades"), 30}});
        addMedication(6543214, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"));
    }
    void TearDown() override
    {
        // The form works on the data module, so it is closed before the base class takes the
        // fixture down. A test that closes it itself sets the pointer to null, or it would be
        // closed a second time through a stale pointer.
        if (form)
            form->SalirClick();
        CatalogueUiTest::TearDown();
    }
    int rows() const { return form->DBGrid1->model()->rowCount(); }
    TFormMedicamentos* form = nullptr;
};

TEST_F(MasterScreen, SearchViewsScansDeleteAndPrint)
{
    form = ShowFormMedicamentos(nullptr);
    ASSERT_NE(form, nullptr);
    flushEvents();
    EXPECT_EQ(rows(), 4);
    // Only hand-made medications are printed, so printing stays off while the view shows the whole
    // catalogue.
    EXPECT_FALSE(form->Imprimir2->isEnabled());
    EXPECT_FALSE(form->Cargar1->menuAction()->isVisible()) << "only for Chile";
    form->resize(1000, 560);
    screenshot(form, QStringLiteral("catalogue-master.png"));

    // Typed in lower case, it finds medication 1 by its name and medication 3 by the user's
    // description.
    QTest::keyClicks(form->EdtNombre, QStringLiteral("ibu"));
    EXPECT_EQ(rows(), 2);
    form->MVerMediManual->trigger();
    // The search and the view work together: of the two rows found, only medication 3 was made by
    // hand.
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(form->Imprimir2->isEnabled());
    // The view was chosen through MVerMediManual, and this other menu entry for the same view must
    // follow it.
    EXPECT_TRUE(form->VerMediManual->isChecked());
    // A filter that leaves no hand-made medication leaves nothing to print.
    QTest::keyClicks(form->EdtNombre, QStringLiteral("zz"));
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(form->Imprimir2->isEnabled());
    // Two backspaces turn "ibuzz" back into "ibu", so the row and the printing have to come back
    // without the view being chosen again.
    QTest::keyClick(form->EdtNombre, Qt::Key_Backspace);
    QTest::keyClick(form->EdtNombre, Qt::Key_Backspace);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(form->Imprimir2->isEnabled());
    EXPECT_FALSE(form->MVermeditodos->isChecked());

    // The printed list: the manual medications that pass the filter.
    QString pdf;
    // Takes the place of the printer: the document is written to a PDF whose words are then read.
    // It holds local variables by reference, so the list may be printed only while this test body
    // runs.
    form->reportOutput = [&](const labels::Document& doc) {
        pdf = folder.file(QStringLiteral("lista.pdf"));
        QString error;
        return labels::writePdf(doc, pdf, &error);
    };
    form->Imprimir2->trigger();
    // An empty path means that the hook was not called and nothing was sent to print.
    ASSERT_FALSE(pdf.isEmpty());
    const QString words = allWords(pdf);
    EXPECT_TRUE(words.contains(QStringLiteral("IBUPROFENO MIO"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("MANUALMENTE"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("DENOMINACION")));
    // PARACETAMOL was made by hand but does not match the search; "40 COMP" belongs to medication
    // 1, which matches but was not made by hand. Together the two checks cover both conditions of
    // the list.
    EXPECT_FALSE(words.contains(QStringLiteral("PARACETAMOL")));
    EXPECT_FALSE(words.contains(QStringLiteral("40 COMP")));

    form->QuitarFiltro1->trigger();
    EXPECT_TRUE(form->EdtNombre->text().isEmpty());
    EXPECT_EQ(rows(), 2) << "the manual view stays";
    form->VerMediTodos->trigger();
    EXPECT_EQ(rows(), 4);

    // The code box and a scan from the machine move the grid.
    QTest::keyClicks(form->EdtPaciente, QStringLiteral("2"));
    EXPECT_EQ(form->currentId(), 2);
    // The 13 digits from the machine are the prefix 847000 and the seven-digit national code; only
    // the code goes into the box, in place of the 2 typed before.
    deliverMachineBarcode(QStringLiteral("8470006543214"));
    EXPECT_EQ(form->EdtPaciente->text(), QStringLiteral("6543214"));
    EXPECT_EQ(form->currentId(), 6543214);

    // A medication from the file cannot be deleted.
    QString error;
    // The hook is set before the action that opens the dialog, because a modal dialog runs its own
    // event loop and the trigger returns only once it is closed. The tests below follow the same
    // order.
    whenModal([&](QWidget* dlg) {
        error = child<QLabel>(dlg, "Text")->text();
        dlg->close();
    });
    form->Borrar1->trigger();
    EXPECT_TRUE(error.contains(QStringLiteral("SOLO SE PUEDEN BORRAR"))) << error.toStdString();
    EXPECT_TRUE(MedicationStore(dm->mainDb()).exists(6543214));

    // "No" keeps the row and a working grid; "Si" deletes it.
    form->selectId(2);
    whenModal([](QWidget* dlg) { child<QPushButton>(dlg, "Label1")->click(); });
    form->Borrar1->trigger();
    EXPECT_TRUE(MedicationStore(dm->mainDb()).exists(2));
    EXPECT_EQ(form->currentId(), 2);
    whenModal([](QWidget* dlg) { child<QPushButton>(dlg, "lblAceptar")->click(); });
    form->Borrar1->trigger();
    EXPECT_FALSE(MedicationStore(dm->mainDb()).exists(2));
    EXPECT_EQ(rows(), 3);
}

// In Spain and Portugal the code box and a scan find the medicine under the
// form of its code the catalogue holds: a pack's seven-digit national code
// the six digits typed by hand, and six digits the seven a catalogue file
// brought. Elsewhere a code finds only itself.
TEST_F(MasterScreen, TheCodeBoxAndAScanFindAMedicineByEitherFormOfItsCode)
{
    // Stored with six digits. Its check digit is 8, so a pack carries 8470007123408 and the full
    // national code is 7123408.
    addMedication(712340, QStringLiteral("SIMVASTATINA"), QStringLiteral("20 MG"));
    struct Case {
        const char* pais;
        QString code;
        bool scanned;
        int found; // 0: the grid stays where it was
    } const cases[] = {
        {"0", QStringLiteral("8470007123408"), true, 712340},
        {"0", QStringLiteral("7123408"), false, 712340},
        {"0", QStringLiteral("654321"), false, 6543214},
        {"0", QStringLiteral("7123409"), false, 0}, // not its check digit
        {"1", QStringLiteral("7123408"), false, 712340},
        {"3", QStringLiteral("7123408"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pais) + " " + c.code.toStdString());
        // Written before the form opens, so the screen of each case works under its own country.
        inikeys::Country.write(QLatin1String(c.pais));
        form = ShowFormMedicamentos(nullptr);
        ASSERT_NE(form, nullptr);
        flushEvents();
        // The grid is put on a row that no case looks for, so a code that finds nothing is seen by
        // the grid still standing on 1.
        form->selectId(1);
        form->EdtPaciente->clear();
        if (c.scanned)
            deliverMachineBarcode(c.code);
        else
            form->EdtPaciente->setText(c.code); // whole, as a reader types it: six of its digits alone find 712340
        EXPECT_EQ(form->currentId(), c.found ? c.found : 1);
        form->SalirClick();
        // Without this the next failure or TearDown would use the form that was just closed.
        form = nullptr;
        flushEvents();
    }
}
TEST_F(MasterScreen, TheLoadMenuOfChileLoadsAFile)
{
    // The country is set before the screen opens, because the load menu is shown only for Chile.
    inikeys::Country.write(QStringLiteral("10"));
    // The M record brings the medication 900 and the G record a pack code for it, so both the row
    // count and the stored codes are checked after one load.
    folder.write(QStringLiteral("cl.med"), "M;900;NUEVO CHILE;10 COMP;1.5;10;1\nG;900;7800000000009\n");
    form = ShowFormMedicamentos(nullptr);
    // Answers the question for a file, so no file dialog opens and waits for a user.
    form->fileChooser = [this] { return folder.file(QStringLiteral("cl.med")); };
    flushEvents();
    EXPECT_TRUE(form->Cargar1->menuAction()->isVisible());
    form->Importar1->trigger();
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(MedicationStore(dm->mainDb()).gtins(900), QStringList{QStringLiteral("7800000000009")});
}

// On a 1366 x 768 screen the editor, opened from the master shown in the
// main window, lies within the main window and the screen with every field
// whole, also once the pill's description shows and widens it.
TEST_F(MasterScreen, TheEditorFitsInsideTheMainWindowOnALaptopScreen)
{
    // Builds the program's own way into the screen: the openers are registered and given the data
    // module before the main window is opened. The table is declared before the window and
    // outlives it.
    ScreenOpeners screens;
    registerAppScreens(screens);
    registerCatalogueScreens(screens);
    screens.setDataModule(dm.get());
    auto* window = qobject_cast<TFCargasFichero*>(screens.open(screenname::Main));
    ASSERT_NE(window, nullptr);
    window->Medicamentos1->trigger();
    flushEvents();
    form = qobject_cast<TFormMedicamentos*>(currentScreen());
    ASSERT_NE(form, nullptr);
    form->selectId(3);
    ASSERT_EQ(form->currentId(), 3);
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QStringList placed;
    // Goes through the states of one editor. A failed ASSERT leaves only this lambda and not the
    // test, so each state reached is written to "placed" and the test looks at that list
    // afterwards.
    const auto check = [&](TDlgMedicamentoEditar* dlg) {
        ASSERT_NE(dlg, nullptr);
        const auto fits = [&](const char* state) {
            flushEvents();
            SCOPED_TRACE(state);
            // The frame is included, since a title bar outside the screen would be as bad as a
            // field outside it.
            const QRect frame = formbehaviour::framedGeometry(dlg);
            const QRect main = formbehaviour::framedGeometry(window);
            EXPECT_TRUE(room.contains(frame)) << "the screen";
            EXPECT_TRUE(main.contains(frame)) << "the main window";
            // A dialog smaller than its minimum size hint would have to squeeze or cut its
            // contents.
            EXPECT_GE(dlg->width(), dlg->minimumSizeHint().width()) << "no field cut";
            EXPECT_GE(dlg->height(), dlg->minimumSizeHint().height()) << "no field cut";
            placed << QString::fromLatin1(state);
            // On a loaded machine the placement can land a moment after the
            // show; it is waited for, not raced.
            const QRect title(form->Label1->mapToGlobal(QPoint(0, 0)), form->Label1->size());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !formbehaviour::framedGeometry(dlg).intersects(title); }))
                << "the master's title stays readable";
        };
        fits("opened");
        // The panel may already be open for a medication stored as blistered, so the button is
        // pressed only when it is hidden, and both dialogs reach the same state.
        if (!dlg->PanelDetalle->isVisible())
            dlg->QorvSi->click();
        ASSERT_TRUE(dlg->PanelDetalle->isVisible());
        fits("with the pill's description");
        // The panel for the active ingredient is not taken for granted; its two answers are tried
        // only where it shows.
        if (dlg->PanelPA->isVisible()) {
            dlg->PASi->click();
            fits("an active ingredient");
            dlg->PANo->click();
            fits("no active ingredient");
        }
        // Hiding the description and showing it again changes the size twice, and the dialog must
        // fit after shrinking and after growing back.
        dlg->QorvNo->click();
        fits("not blistered");
        dlg->QorvSi->click();
        fits("blistered again");
        screenshot(dlg, QStringLiteral("catalogue-editor-full.png"));
        // The dialog has to be closed here, or its event loop would never give control back to the
        // call that opened it.
        dlg->reject();
    };
    // The master's buttons are pressed in the main window.
    QApplication::setActiveWindow(window);
    whenModal([&](QWidget* w) { check(qobject_cast<TDlgMedicamentoEditar*>(w)); });
    form->EditarClick();
    // A full pass writes at least four states. Asking for two makes sure that the hook ran and got
    // past the opening to the widened dialog.
    EXPECT_GE(placed.size(), 2);
    // Emptied so that the new-medication dialog is judged by its own states and not by those of
    // the first one.
    placed.clear();
    QApplication::setActiveWindow(window);
    whenModal([&](QWidget* w) { check(qobject_cast<TDlgMedicamentoEditar*>(w)); });
    form->NuevoClick();
    EXPECT_GE(placed.size(), 2);
    // The master lies inside the main window and would be destroyed with it, so it is closed and
    // its pointer cleared before the window is deleted.
    form->SalirClick();
    form = nullptr;
    delete window;
}

TEST_F(MasterScreen, OpensFromTheMainWindowMenuThroughTheTable)
{
    ScreenOpeners screens;
    registerAppScreens(screens);
    registerCatalogueScreens(screens);
    screens.setDataModule(dm.get());
    EXPECT_TRUE(screens.contains(screenname::Medicamentos));
    EXPECT_TRUE(catalogueBarcodeFileHooks().loadMedicationFile)
        << "the start-up's barcode check loads through the catalogue";
    // The cast gives null when the table opened something else or nothing, which the ASSERT stops
    // on.
    auto* window = qobject_cast<TFCargasFichero*>(screens.open(screenname::Main));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Medicamentos1->isVisible());
    window->Medicamentos1->trigger();
    flushEvents();
    form = qobject_cast<TFormMedicamentos*>(currentScreen());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(window->isAncestorOf(form)) << "shown inside the main window";
    EXPECT_EQ(rows(), 4);
    form->SalirClick();
    form = nullptr;

    // The small dialogs answer other subsystems through the table.
    QVariantMap answer;
    whenModal([](QWidget* dlg) {
        child<QLineEdit>(dlg, "vCampoEdit")->setText(QStringLiteral("42"));
        // Only the press of the mouse is sent, without a release, so the dialog has to answer to
        // the press itself. The other tests of this dialog do the same.
        QTest::mousePress(child<QPushButton>(dlg, "btnAceptar"), Qt::LeftButton);
    });
    // The context comes from the table and gets its arguments added. The result travels as a
    // pointer to the local map, which therefore has to live until open returns.
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("caption"), QStringLiteral("CANTIDAD")},
                   {QStringLiteral("label"), QStringLiteral("UNIDADES")},
                   {QStringLiteral("result"), QVariant::fromValue(&answer)}};
    // The dialog has been answered and closed by the time open returns, so there is no widget to
    // hand back, only the map filled in.
    EXPECT_EQ(screens.open(screenname::EditField, c), nullptr);
    EXPECT_EQ(answer.value(QStringLiteral("accepted")), true);
    EXPECT_EQ(answer.value(QStringLiteral("value")), QStringLiteral("42"));
    delete window;
}

// Starts without medications of its own; each test adds the ones it needs.
class Dialogs : public CatalogueUiTest {};

TEST_F(Dialogs, EditorCompletesAMedicationAndDrawsItsPill)
{
    // Stored without the blister mark, so the editor opens with the pill's description hidden.
    addMedication(6543214, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"), {{QStringLiteral("Unidades"), 28}});
    bool sawPicture = false;
    QStringList errors;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamentoEditar*>(w);
        ASSERT_NE(dlg, nullptr);
        // The code identifies the row being edited, so it cannot be changed here; a new medication
        // has this box enabled.
        EXPECT_FALSE(dlg->edtCodigo->isEnabled());
        EXPECT_FALSE(dlg->edtNombre->isEnabled()) << "a medication of the file keeps its name";
        EXPECT_FALSE(dlg->PanelDetalle->isVisible());
        EXPECT_TRUE(dlg->PInfo->isVisible()) << "Spain shows INFO";
        EXPECT_FALSE(dlg->PGTIN->isVisible());
        dlg->QorvSi->click();
        EXPECT_TRUE(dlg->PanelDetalle->isVisible());
        dlg->shapes.value(EditorShape::Redonda)->click();
        dlg->colours.value(EditorColour::Amarilla)->click();
        dlg->Ranura->click();
        QTest::keyClicks(dlg->EdtTexto, QStringLiteral("O2"));
        // Read before accepting, because the picture must be drawn while the fields are being
        // filled and not only after saving.
        sawPicture = !dlg->ImgPasti->pixmap().isNull();
        // Emptied on purpose: the first ACEPTAR must be refused and leave the editor open with the
        // other fields kept.
        dlg->edtUnidades->clear();
        // Set inside the first hook, so it serves the error that the press below brings up. It
        // closes the error before it fills in the units and presses again, since the editor is
        // blocked while the error is open.
        whenModal([&](QWidget* error) {
            errors << child<QLabel>(error, "Text")->text();
            error->close();
            QTest::keyClicks(dlg->edtUnidades, QStringLiteral("28"));
            screenshot(dlg, QStringLiteral("catalogue-editor.png"));
            pressAceptar(dlg);
        });
        pressAceptar(dlg);
    });
    EXPECT_TRUE(ShowMedicamentoEditar(6543214));
    EXPECT_TRUE(sawPicture);
    // Exactly one error: the first press was refused and the second one was accepted.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO"));
    // Read back from the database, so the checks cover what was stored and not what the dialog
    // showed.
    const MedicationRecord m = MedicationStore(dm->mainDb()).find(6543214).value();
    EXPECT_TRUE(m.SPD);
    EXPECT_TRUE(m.Definido);
    EXPECT_EQ(m.Shape, 1);
    EXPECT_EQ(m.Color, QStringLiteral("AMARILLA"));
    EXPECT_EQ(m.Ranura, 1);
    EXPECT_EQ(m.TextPastilla, QStringLiteral("O2"));
    EXPECT_EQ(m.Unidades, 28);
}

TEST_F(Dialogs, EditorNewMedicationRefusesAnExistingCode)
{
    addMedication(77, QStringLiteral("A"), QStringLiteral("B"));
    QString error;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamentoEditar*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->edtCodigo->isEnabled());
        // No units are typed in this test and the 0 passes, while the test above, where QorvSi was
        // pressed, is refused with the box empty.
        EXPECT_EQ(dlg->edtUnidades->text(), QStringLiteral("0"));
        QTest::keyClicks(dlg->edtCodigo, QStringLiteral("77"));
        QTest::keyClicks(dlg->edtNombre, QStringLiteral("NUEVO"));
        QTest::keyClicks(dlg->edtDescripcion, QStringLiteral("X"));
        // The dialog pointer is a local of the outer hook, so the inner one takes a copy of it and
        // does not depend on that variable still being there when it runs.
        whenModal([&, dlg](QWidget* e) {
            error = child<QLabel>(e, "Text")->text();
            e->close();
            // setText replaces the refused 77; typing would add to it. The name and description
            // stay as they were entered.
            dlg->edtCodigo->setText(QStringLiteral("78"));
            pressAceptar(dlg);
        });
        pressAceptar(dlg);
    });
    // Receives the code under which the medication was stored, which is the corrected 78 and not
    // the one typed first.
    int id = 0;
    EXPECT_TRUE(ShowMedicamentoNuevo(true, &id));
    EXPECT_EQ(error, QStringLiteral("CÓDIGO MEDICAMENTO YA EXISTENTE"));
    EXPECT_EQ(id, 78);
    EXPECT_TRUE(MedicationStore(dm->mainDb()).find(78).value().manual());
}

// A name pasted longer than the catalogue keeps is not cut in the box: the
// editor says so, and the name shortened by the pharmacist is stored.
TEST_F(Dialogs, EditorSaysANameIsTooLongInsteadOfCuttingIt)
{
    const QString longName = QStringLiteral("AMOXICILINA/ACIDO CLAVULANICO NORMON 875/125 MG EFG");
    // Guards the test data: the name has 51 characters, one more than the limit, and a shorter one
    // would prove nothing.
    ASSERT_GT(longName.size(), 50);
    QString error, shown;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamentoEditar*>(w);
        ASSERT_NE(dlg, nullptr);
        QTest::keyClicks(dlg->edtCodigo, QStringLiteral("79"));
        // A line edit with a maximum length cuts what setText gives it, just as it cuts a paste,
        // so reading the text back shows whether the box has such a limit.
        dlg->edtNombre->setText(longName);
        shown = dlg->edtNombre->text();
        QTest::keyClicks(dlg->edtDescripcion, QStringLiteral("40 COMP"));
        whenModal([&, dlg](QWidget* e) {
            error = child<QLabel>(e, "Text")->text();
            e->close();
            // 38 characters, which is within the limit, so the second press stores it.
            dlg->edtNombre->setText(QStringLiteral("AMOXICILINA/CLAVULANICO NORMON 875/125"));
            pressAceptar(dlg);
        });
        pressAceptar(dlg);
    });
    // The null pointer shows that a caller with no use for the new code may leave it out.
    EXPECT_TRUE(ShowMedicamentoNuevo(true, nullptr));
    EXPECT_EQ(shown, longName);
    EXPECT_EQ(error, QStringLiteral("EL TEXTO ES DEMASIADO LARGO: NOMBRE (MAXIMO 50 CARACTERES)"));
    EXPECT_EQ(MedicationStore(dm->mainDb()).find(79).value().Medicamento,
              QStringLiteral("AMOXICILINA/CLAVULANICO NORMON 875/125"));
}

TEST_F(Dialogs, PickerTakesAPack)
{
    addMedication(6543214, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), true}});
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamento*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("INTRODUCIR MEDICAMENTO"));
        // The last argument of the call asks for the medication given in code, so the box and the
        // list already stand on it before anything is scanned.
        EXPECT_EQ(dlg->edtCodigo->text(), QStringLiteral("6543214")) << "the expected medication";
        EXPECT_EQ(dlg->DBLookupComboBox1->currentData().toInt(), 6543214);
        dlg->barcode(packCode());
        EXPECT_EQ(dlg->edtLote->text(), QStringLiteral("L77"));
        screenshot(dlg, QStringLiteral("catalogue-picker.png"));
        pressAceptar(dlg);
    });
    // code goes in as the expected medication and comes out as the chosen one; the other texts are
    // filled by the picker.
    QString code = QStringLiteral("6543214"), lot, serial, expiry, real;
    // An ASSERT, because the texts checked below are the picker's answer only when it was
    // accepted.
    ASSERT_TRUE(SelectMedicamento(true, code, lot, serial, expiry, real, true));
    EXPECT_EQ(code, QStringLiteral("6543214"));
    // The pack read is the medication that was asked for, so both codes are the same.
    EXPECT_EQ(real, QStringLiteral("6543214"));
    EXPECT_EQ(lot, QStringLiteral("L77"));
    EXPECT_EQ(expiry, dayText(kPackExpiry));

    QString error;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamento*>(w);
        dlg->edtCodigo->setText(QStringLiteral("999"));
        // A refused code leaves the picker open, so the hook closes the error first and then the
        // picker itself.
        whenModal([&, dlg](QWidget* e) {
            error = child<QLabel>(e, "Text")->text();
            e->close();
            dlg->reject();
        });
        pressAceptar(dlg);
    });
    EXPECT_FALSE(SelectMedicamento(true, code, lot, serial, expiry, real, false));
    EXPECT_EQ(error, QStringLiteral("MEDICAMENTO INEXITENTE"));
}

// A pack whose code goes on with an element the reader's table does not
// know is taken with its lot and expiry; a scan that does not read is
// refused saying why.
TEST_F(Dialogs, PickerReadsAPackUpToAnUnknownElementAndSaysWhyAScanDoesNotRead)
{
    addMedication(6543214, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), true}});
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamento*>(w);
        ASSERT_NE(dlg, nullptr);
        // The separator 0x1D ends the lot, which has no fixed length. Without it the unknown
        // element would be read as part of the lot, L77240XYZ.
        dlg->barcode(packCode() + QChar(0x1D) + QStringLiteral("240XYZ"));
        EXPECT_EQ(dlg->edtLote->text(), QStringLiteral("L77"));
        if (dlg->edtLote->text().isEmpty()) {
            dlg->reject(); // ACEPTAR would ask for the lot
            return;
        }
        pressAceptar(dlg);
    });
    QString code, lot, serial, expiry, real;
    // Reading stops at the unknown element without losing the ones before it, so the lot and the
    // expiry still arrive.
    ASSERT_TRUE(SelectMedicamento(true, code, lot, serial, expiry, real, false));
    EXPECT_EQ(code, QStringLiteral("6543214"));
    EXPECT_EQ(lot, QStringLiteral("L77"));
    EXPECT_EQ(expiry, dayText(kPackExpiry));

    QString error;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamento*>(w);
        ASSERT_NE(dlg, nullptr);
        // The GTIN's check digit misread.
        dlg->barcode(QStringLiteral("0108470006543215") + QStringLiteral("10L77"));
        whenModal([&, dlg](QWidget* e) {
            error = child<QLabel>(e, "Text")->text();
            e->close();
            dlg->reject();
        });
        pressAceptar(dlg);
    });
    EXPECT_FALSE(SelectMedicamento(true, code, lot, serial, expiry, real, false));
    // Only the beginning is compared; the reason that follows the colon is left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("MEDICAMENTO INEXITENTE\nCODIGO LEIDO NO VALIDO: ")))
        << error.toStdString();
}

TEST_F(Dialogs, AScannedPackIsNotBookedToAnotherMedicationWithoutAsking)
{
    addMedication(6543214, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), true}});
    addMedication(7123456, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), true}});
    QStringList questions;
    QString error;
    // Starts as true and is joined with each choice, so it ends true only if the list worked both
    // times.
    bool chosen = true;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamento*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->barcode(packCode());
        // An ASSERT, since the questions below only make sense once a pack with its lot has been
        // read.
        ASSERT_EQ(dlg->edtLote->text(), QStringLiteral("L77"));
        // The list is searched by the medication code held as item data, so the place of the entry
        // does not matter.
        const int enalapril = dlg->DBLookupComboBox1->findData(7123456);
        // CANCELAR keeps the scanned medication with its lot and expiry.
        whenModal([&](QWidget* q) {
            questions << child<QLabel>(q, "Text")->text();
            child<QPushButton>(q, "Label1")->click();
        });
        // The call stands before the "and", so the mouse choice is made even when an earlier one
        // failed; the other way round it would be skipped and its hook left waiting.
        chosen = chooseWithMouse(dlg->DBLookupComboBox1, enalapril) && chosen;
        flushEvents();
        // After the refusal the list has to go back too: if it stayed on the other medication, the
        // screen would show one medicine with the code and lot of another.
        EXPECT_EQ(dlg->edtCodigo->text(), QStringLiteral("6543214"));
        EXPECT_EQ(dlg->DBLookupComboBox1->currentData().toInt(), 6543214);
        EXPECT_EQ(dlg->edtLote->text(), QStringLiteral("L77"));
        EXPECT_EQ(dlg->edtCaducidad->text(), dayText(kPackExpiry));
        // ACEPTAR on the question: the other medication, without the
        // scanned lot and expiry, which it now needs of its own.
        whenModal([&](QWidget* q) {
            questions << child<QLabel>(q, "Text")->text();
            child<QPushButton>(q, "lblAceptar")->click();
        });
        chosen = chooseWithMouse(dlg->DBLookupComboBox1, enalapril) && chosen;
        flushEvents();
        // The code follows the new choice, and the lot and the expiry are emptied because they
        // belong to the pack that was read.
        EXPECT_EQ(dlg->edtCodigo->text(), QStringLiteral("7123456"));
        EXPECT_TRUE(dlg->edtLote->text().isEmpty());
        EXPECT_TRUE(dlg->edtCaducidad->text().isEmpty());
        // ACEPTAR now fails for the missing lot, which proves that the scanned one is not kept
        // somewhere behind the empty box.
        whenModal([&, dlg](QWidget* e) {
            error = child<QLabel>(e, "Text")->text();
            e->close();
            dlg->reject();
        });
        pressAceptar(dlg);
    });
    QString code, lot, serial, expiry, real;
    EXPECT_FALSE(SelectMedicamento(true, code, lot, serial, expiry, real, false));
    EXPECT_TRUE(chosen) << "the list opened and closed on the mouse";
    // One question for each choice: the first answer is not remembered for the second.
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions.front().startsWith(QStringLiteral("EL ENVASE LEÍDO ES OMEPRAZOL")))
        << questions.front().toStdString();
    EXPECT_EQ(error, QStringLiteral("Obligatorio introducir LOTE medicamento"));
}

TEST_F(Dialogs, GtinCodesThroughTheSingleValueDialog)
{
    addMedication(5, QStringLiteral("A"), QStringLiteral("B"));
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMediCamentoGtin*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("5"));
        EXPECT_EQ(dlg->lMediDesc->text(), QStringLiteral("A B"));
        EXPECT_FALSE(dlg->btnModificar->isEnabled()) << "no code to change yet";
        EXPECT_FALSE(dlg->btnBorrar->isEnabled());
        whenModal([&, dlg](QWidget* field) {
            EXPECT_EQ(field->windowTitle(), QStringLiteral("GTIN ADD"));
            // Typed as a scan gives it, with element 01 and 14 digits; it is stored as
            // 8470006543214, without the 01 and the leading zero.
            QTest::keyClicks(child<QLineEdit>(field, "vCampoEdit"), QStringLiteral("0108470006543214"));
            QTest::mousePress(child<QPushButton>(field, "btnAceptar"), Qt::LeftButton);
            // The value dialog is still closing at this point. The checks wait until the code
            // dialog is active again and has its row, because before that the list would still be
            // empty.
            whenActiveAgain(
                dlg, QStringLiteral("the code dialog with the new code"),
                [dlg] { return dlg->DBGridInventario->rowCount() > 0; },
                [dlg] {
                    EXPECT_EQ(dlg->DBGridInventario->rowCount(), 1);
                    EXPECT_EQ(dlg->currentGtin(), QStringLiteral("8470006543214"));
                    EXPECT_TRUE(dlg->btnModificar->isEnabled());
                    EXPECT_TRUE(dlg->btnBorrar->isEnabled());
                    screenshot(dlg, QStringLiteral("catalogue-gtin.png"));
                    pressAceptar(dlg);
                });
        });
        // Opens the value dialog and returns only after it is closed, so the hook for it is set
        // above.
        dlg->btnNuevo->click();
    });
    EXPECT_TRUE(ShowMedicamentoGtin(5, QStringLiteral("A B")));
    EXPECT_EQ(MedicationStore(dm->mainDb()).gtins(5), QStringList{QStringLiteral("8470006543214")});
}

TEST_F(Dialogs, SingleValueDialog)
{
    QString value;
    whenModal([](QWidget* dlg) { child<QPushButton>(dlg, "btnCancelar")->click(); });
    EXPECT_FALSE(EditField(QStringLiteral("C"), QStringLiteral("L"), QStringLiteral("INICIAL"), value));
    // The value was empty before the call, so cancelling still leaves the initial text in it; only
    // the returned false tells that it was not accepted.
    EXPECT_EQ(value, QStringLiteral("INICIAL"));

    QString refused;
    whenModal([&](QWidget* dlg) {
        // An empty box is refused, which keeps the dialog open for the scan that follows.
        child<QLineEdit>(dlg, "vCampoEdit")->clear();
        whenModal([&, dlg](QWidget* e) {
            refused = child<QLabel>(e, "Text")->text();
            e->close();
            // Sent after the error is closed, so that it reaches the value dialog and not the
            // message above it.
            deliverMachineBarcode(QStringLiteral("SCAN123"));
            // There is no content to wait for, so the condition is always true and only the return
            // of the dialog to the front counts.
            whenActiveAgain(
                dlg, QStringLiteral("the value dialog after its refusal"), [] { return true; },
                [dlg] { QTest::mousePress(child<QPushButton>(dlg, "btnAceptar"), Qt::LeftButton); });
        });
        QTest::mousePress(child<QPushButton>(dlg, "btnAceptar"), Qt::LeftButton);
    });
    EXPECT_TRUE(EditField(QStringLiteral("C"), QStringLiteral("L"), QStringLiteral("X"), value));
    EXPECT_EQ(refused, QStringLiteral("EL DATO A INTRODUCIR ES INCORRECTO"));
    EXPECT_EQ(value, QStringLiteral("SCAN123")) << "a scan from the machine fills the box";
}

TEST_F(Dialogs, DateDialog)
{
    // The start date comes as text with the day first, so 10/01/2024 is 10 January. The end has no
    // value at all, which must show as an empty picker.
    QVariant start = QStringLiteral("10/01/2024"), end;
    QString refused;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgSelectFecha*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->edtFecha->date(), QDate(2024, 1, 10));
        // A QDateEdit holds a date at all times and cannot be empty, so "shown" records whether
        // that date counts.
        EXPECT_FALSE(TDlgSelectFecha::picker(dlg->EDTFechaFF).shown);
        screenshot(dlg, QStringLiteral("catalogue-date.png"));
        // What the user sees: the given start date, an end picker showing
        // nothing (it counts as empty) and, once a day is chosen in its
        // calendar, that day, even when it is the one it held already.
        const auto text = [](QDateEdit* e) { return e->findChild<QLineEdit*>()->text(); };
        EXPECT_EQ(text(dlg->edtFecha), QStringLiteral("10/01/2024"));
        EXPECT_EQ(text(dlg->EDTFechaFF).trimmed(), QString());
        // Choosing the date already held changes nothing, so Qt sends no dateChanged for it; the
        // picker has to react to the click in the calendar.
        emit dlg->EDTFechaFF->calendarWidget()->clicked(dlg->EDTFechaFF->date());
        EXPECT_TRUE(TDlgSelectFecha::picker(dlg->EDTFechaFF).shown);
        EXPECT_EQ(text(dlg->EDTFechaFF), dlg->EDTFechaFF->date().toString(QStringLiteral("dd/MM/yyyy")));
        TDlgSelectFecha::setShown(dlg->EDTFechaFF, false);
        EXPECT_EQ(text(dlg->EDTFechaFF).trimmed(), QString());
        // A key on a picker that shows nothing brings its date back to edit.
        QTest::keyClick(dlg->EDTFechaFF, Qt::Key_Up);
        EXPECT_TRUE(TDlgSelectFecha::picker(dlg->EDTFechaFF).shown);
        EXPECT_FALSE(text(dlg->EDTFechaFF).trimmed().isEmpty());
        // Hidden once more, so that ACEPTAR meets an empty end date and refuses it.
        TDlgSelectFecha::setShown(dlg->EDTFechaFF, false);
        whenModal([&, dlg](QWidget* e) {
            refused = child<QLabel>(e, "Text")->text();
            e->close();
            // Setting a date from code also makes the picker count as filled, or the second press
            // would be refused like the first.
            dlg->EDTFechaFF->setDate(QDate(2024, 2, 1));
            pressAceptar(dlg);
        });
        pressAceptar(dlg);
    });
    EXPECT_TRUE(
        SelectFecha(QStringLiteral("FECHAS"), QStringLiteral("DESDE"), QStringLiteral("HASTA"), false, start, end));
    EXPECT_EQ(refused, QStringLiteral("INTRODUCIR FECHA VALIDA"));
    // Both values come back as text with the day first, the form in which the start was given.
    EXPECT_EQ(start, QStringLiteral("10/01/2024"));
    EXPECT_EQ(end, QStringLiteral("01/02/2024"));

    whenModal([](QWidget* dlg) { child<QPushButton>(dlg, "btnCancelar")->click(); });
    EXPECT_FALSE(SelectFecha(QStringLiteral("F"), QStringLiteral("D"), QString(), true, start, end));
    // A cancelled call still overwrites both dates, here with today's, so a caller has to look at
    // the returned value before using them.
    EXPECT_EQ(start, QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(end, start);
}

TEST_F(Dialogs, LoadingDialogRunsOnceAndReportsAStop)
{
    // The first record is good and the second ends in an x where the first has a 1, so the load
    // fails after it has already read a valid medication.
    folder.write(QStringLiteral("ok.med"), "M;10;A;B;1\nM;11;C;D;x\n");
    addMedication(10, QStringLiteral("OLD"), QStringLiteral("B"));
    QString error;
    // The load runs by itself once the dialog shows; its error comes next.
    whenModalOf<TDlgError>([&](TDlgError* e) {
        error = e->Text->text();
        e->close();
    });
    const CatalogueLoadReport bad = ShowDlgLOADMedicamentos(kFicheroMedicamentos,
                                                            folder.file(QStringLiteral("ok.med")));
    EXPECT_EQ(bad.outcome, CatalogueLoadReport::Outcome::Failed);
    EXPECT_TRUE(error.contains(QStringLiteral("ok.med"))) << error.toStdString();
    // The good first record must not remain either: a load that fails leaves the catalogue as it
    // was.
    EXPECT_EQ(MedicationStore(dm->mainDb()).find(10)->Medicamento, QStringLiteral("OLD"));

    folder.write(QStringLiteral("es.txt"), "x;1;2;3\nx;4;5;6\n");
    // Kind 0 is read with another layout; each of the two lines becomes a row of ES_Barcode.
    const CatalogueLoadReport good = ShowDlgLOADMedicamentos(0, folder.file(QStringLiteral("es.txt")));
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(count(QStringLiteral("ES_Barcode")), 2);

    // The check of the missing file runs once the dialog shows, from the
    // dialog's own loop, which may be the very turn that runs a hook: the
    // hook takes the dialog only once its CERRAR is offered, rather than
    // wait inside the dialog's loop (and hold the check up).
    whenModalFits(
        QStringLiteral("the loading dialog with nothing to load, CERRAR offered"),
        [](QWidget* w) {
            auto* dlg = qobject_cast<TDlgLOADMedicamentos*>(w);
            return dlg && dlg->btnCerrar->isEnabled();
        },
        [](QWidget* w) { qobject_cast<TDlgLOADMedicamentos*>(w)->btnCerrar->click(); });
    // A missing file has an outcome of its own, apart from the Failed of a file that cannot be
    // loaded.
    EXPECT_EQ(ShowDlgLOADMedicamentos(kFicheroMedicamentos, folder.file(QStringLiteral("missing.med"))).outcome,
              CatalogueLoadReport::Outcome::FileMissing);
}

TEST_F(Dialogs, AgencyDialogOverHttps)
{
    const ThrowawayCertificate cert = makeThrowawayCertificate();
    ASSERT_FALSE(cert.isNull());
    // The server runs on this machine with the certificate just made, so the dialog goes through
    // real HTTPS without reaching the agency.
    LoopbackHttpServer server(cert.certificate, cert.key);
    server.serve(QStringLiteral("/cima/rest/medicamento"),
                 R"({"nombre":"OMEPRAZOL QORV 20 mg CAPSULAS DURAS GASTRORRESISTENTES EFG","nregistro":"65432",
                     "pactivos":"OMEPRAZOL","labtitular":"Laboratorio Q","cpresc":"Medicamento Sujeto A Prescripción Médica",
                     "comerc":true,"psum":false,"notas":true,
                     "docs":[{"tipo":1,"urlHtml":"https://cima.example/ft.html"},{"tipo":2,"urlHtml":"https://cima.example/p.html"}],
                     "atcs":[{"codigo":"A02BC01","nombre":"omeprazol","nivel":5}],
                     "principiosActivos":[{"id":1,"codigo":"101","nombre":"OMEPRAZOL","cantidad":"20","unidad":"mg","orden":1}],
                     "excipientes":[{"id":2,"nombre":"SACAROSA","cantidad":"","unidad":"","orden":2}],
                     "viasAdministracion":[{"id":48,"nombre":"VÍA ORAL"}],
                     "formaFarmaceutica":{"nombre":"CÁPSULA DURA GASTRORRESISTENTE"},
                     "formaFarmaceuticaSimplificada":{"nombre":"CÁPSULA"}})");
    server.serve(
        QStringLiteral("/cima/rest/notas"),
        R"([{"tipo":1,"num":"2021/01","referencia":"MUH","asunto":"Nota","url":"https://cima.example/n","fecha":1609459200000}])");
    // The address of the service is read from the ini file, so this line sends the queries to the
    // local server; it has to be written before the first one.
    folder.write(QStringLiteral("Qorv.ini"), "[VERSION]\r\nCIMASERVER=" + server.url(QString()).toUtf8() + "\r\n");
    // A named object lives to the end of the test, while an unnamed one would be destroyed on this
    // same line, before any query.
    TrustedCertificate trust(cert.certificate);
    QList<QUrl> opened;
    // Collects the addresses instead of opening a browser. It keeps a reference to the local list,
    // so it is taken away again once the dialog that uses it is closed.
    setCimaDocumentOpener([&](const QUrl& u) { opened << u; });

    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgRestCimaMedicamento*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->CN->isVisible());
        EXPECT_TRUE(dlg->Nombre->text().startsWith(QStringLiteral("OMEPRAZOL QORV")));
        EXPECT_TRUE(dlg->comerc->isChecked());
        EXPECT_TRUE(dlg->notas->isChecked());
        EXPECT_TRUE(dlg->PageControl1->isTabVisible(dlg->PageControl1->indexOf(dlg->DBGrid5)));
        EXPECT_FALSE(dlg->PageControl1->isTabVisible(dlg->PageControl1->indexOf(dlg->DBGrid6)));
        EXPECT_EQ(dlg->DBGrid5->rowCount(), 1);
        EXPECT_EQ(dlg->DBGrid2->rowCount(), 1);
        EXPECT_FALSE(dlg->Button2->isEnabled()) << "no kind of document chosen yet";
        // Choosing the leaflet selects the document of type 2, so the address opened must be the
        // one ending in p.html and not that of the data sheet.
        dlg->Prospecto->setChecked(true);
        EXPECT_TRUE(dlg->Button2->isEnabled());
        dlg->Button2->click();
        screenshot(dlg, QStringLiteral("catalogue-agency.png"));
        dlg->Button3->click();
    });
    ConsultarCIMA(QStringLiteral("6543214"));
    setCimaDocumentOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://cima.example/p.html"));
    // The service is asked with six digits: the check digit at the end of 6543214 is dropped.
    EXPECT_EQ(server.requests().value(0).query, QStringLiteral("cn=654321"));

    // Only the data sheet published: the leaflet's button is not offered.
    server.serve(
        QStringLiteral("/cima/rest/medicamento"),
        R"({"nombre":"OMEPRAZOL QORV","nregistro":"65432","docs":[{"tipo":1,"urlHtml":"https://cima.example/ft.html"}]})");
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgRestCimaMedicamento*>(w);
        ASSERT_NE(dlg, nullptr);
        // Both kinds are tried in the same dialog, so the button has to follow the choice from not
        // offered to offered and cannot stay as it was first set.
        const struct {
            QRadioButton* tipo;
            bool offered;
        } casos[] = {{dlg->Prospecto, false}, {dlg->FichaTecnica, true}};
        for (const auto& c : casos) {
            c.tipo->setChecked(true);
            EXPECT_EQ(dlg->Button2->isEnabled(), c.offered) << c.tipo->objectName().toStdString();
        }
        dlg->Button3->click();
    });
    ConsultarCIMA(QStringLiteral("6543214"));

    // No name in the reply: the message instead of the dialog.
    server.serve(QStringLiteral("/cima/rest/medicamento"), R"({"nregistro":"1"})");
    QString shown;
    whenModal([&](QWidget* box) {
        // Looks for the label of a Qt message box and then for that of the program's own dialogs.
        // With neither, the object name is kept, so a failure tells which window came up.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label)
            label = box->findChild<QLabel*>(QStringLiteral("Text"));
        shown = label ? label->text() : box->objectName();
        box->close();
    });
    ConsultarCIMA(QStringLiteral("6543214"));
    EXPECT_EQ(shown, QStringLiteral("No se han econtrado datos del medicamento"));
}

// A medication from the file, completed in the editor, given a pack code;
// a scan of that pack is accepted by the picker (Chile reads packs by GTIN).
TEST_F(Dialogs, FromTheFileToAScanThePickerAccepts)
{
    // Set before the load and the editor, because the GTIN panel that this test needs is hidden
    // under Spain.
    inikeys::Country.write(QStringLiteral("10"));
    folder.write(QStringLiteral("m.med"), "M;123456;ASPIRINA;100 MG 30 COMP;2.10;30;\n");
    ASSERT_TRUE(ShowDlgLOADMedicamentos(kFicheroMedicamentos, folder.file(QStringLiteral("m.med"))).ok());

    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamentoEditar*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->PGTIN->isVisible());
        dlg->QorvSi->click();
        dlg->shapes.value(EditorShape::Redonda)->click();
        dlg->edtUnidades->setText(QStringLiteral("30"));
        // Three dialogs lie on one another: the editor, the code dialog and the value dialog. Each
        // hook is set just before the press that opens the next one, and they close from the top
        // down.
        whenModal([&, dlg](QWidget* gtin) {
            whenModal([gtin](QWidget* field) {
                QTest::keyClicks(child<QLineEdit>(field, "vCampoEdit"), QStringLiteral("7801234567897"));
                QTest::mousePress(child<QPushButton>(field, "btnAceptar"), Qt::LeftButton);
                // The code dialog is accepted only once its new row is there, so the pack code is
                // stored before the editor goes on.
                whenActiveAgain(
                    gtin, QStringLiteral("the code dialog with the new code"),
                    [gtin] { return qobject_cast<TDlgMediCamentoGtin*>(gtin)->DBGridInventario->rowCount() > 0; },
                    [gtin] { pressAceptar(gtin); });
            });
            child<QPushButton>(gtin, "btnNuevo")->click();
        });
        // Returns after the code dialog is closed, so the editor is accepted with the pack code
        // already added.
        dlg->btnGtin->click();
        pressAceptar(dlg);
    });
    // An ASSERT, since the picker below depends on the medication being completed and marked as
    // blistered.
    ASSERT_TRUE(ShowMedicamentoEditar(123456));
    EXPECT_TRUE(MedicationStore(dm->mainDb()).find(123456)->SPD);

    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedicamento*>(w);
        ASSERT_NE(dlg, nullptr);
        // A bare 13-digit code names the medication through the stored GTIN but carries neither
        // lot nor expiry, so these two are filled in by hand.
        dlg->barcode(QStringLiteral("7801234567897"));
        EXPECT_EQ(dlg->edtCodigo->text(), QStringLiteral("123456"));
        dlg->edtLote->setText(QStringLiteral("A1"));
        // Entered as a month only; the picker completes it to a full day, which has to be the day
        // that expiryInYears gives for the same month.
        dlg->edtCaducidad->setText(monthText(expiryInYears(4)));
        pressAceptar(dlg);
    });
    QString code, lot, serial, expiry, real;
    ASSERT_TRUE(SelectMedicamento(true, code, lot, serial, expiry, real, false));
    EXPECT_EQ(code, QStringLiteral("123456"));
    EXPECT_EQ(expiry, dayText(expiryInYears(4)));
}

} // namespace
} // namespace qorv::test

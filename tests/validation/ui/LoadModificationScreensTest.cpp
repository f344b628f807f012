// Changing a filled load from the validation screen, offscreen: MODIFICAR
// shown only where a load may change, the dose editor (edit, delete, add
// from stock, the checks, accept) and the wizard through its pages to
// ACEPTAR, on loads planned and saved by the program.
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/UiTestHelpers.h"
#include "data/LoadPlanning.h"
#include "data/LoadSaveTestSupport.h"
#include "loading/core/MachineClaim.h"
#include "machine/DispenserTcp.h"
#include "support/WaitFor.h"
#include "support/dispenser/SimulatedDispenser.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DlgBorradoBlister.h"
#include "validation/ui/DlgModBlisterRedondo.h"
#include "validation/ui/DlgModBlisterWizar.h"
#include "validation/ui/DlgNuevoMedicamento.h"
#include "validation/ui/ValidationScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace qorv::test {
namespace {

void shotMod(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    flushEvents();
    w->grab().save(QDir(dir).filePath(QLatin1String(name)));
}

// Answers the next message box: keeps its text and answers yes.
void answerNext(QStringList* texts)
{
    // Arms one answer for one window, so call it before the step that opens the message, once per
    // message expected. The list must outlive the answer, since its address is kept until the
    // window shows.
    whenModal([texts](QWidget* w) {
        if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
            texts->append(l->text());
        // A message dialog must end with kAnswerYes, so it is tried before the plain QDialog case,
        // which just accepts.
        if (auto* c = qobject_cast<TDlgConfirm*>(w))
            c->done(kAnswerYes);
        else if (auto* d = qobject_cast<QDialog*>(w))
            d->accept();
    });
}

class LoadModificationScreens : public LoadSaveTest {
protected:
    // Builds the load the tests change: medicine 100 at breakfast and 200 at dinner, one pill a
    // day from Monday to Sunday. Seven of the 30 pills of medicine 100 go into the blister, which
    // leaves 23. Medicine 400 has stock but no treatment line, so it can be added by hand.
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente();
        dm->setIdPacienteActivo(pac);
        ajustes.iCarporLote = 0;
        for (auto [med, pos] : {std::pair{100, "1-0-0-0:D:D:1"}, std::pair{200, "0-0-1-0:D:D:1"}})
            lineaSpd(pac, med, 30,
                     {{QStringLiteral("Dosis"), QLatin1String(pos)}, {QStringLiteral("DosisS1"), QLatin1String(pos)}});
        inv100 = stock(pac, 100, 30, QStringLiteral("L100"), QDate(2030, 1, 1),
                       {{QStringLiteral("IdMedicamentoReal"), 100}});
        stock(pac, 200, 30, QStringLiteral("L200"), QDate(2030, 1, 1), {{QStringLiteral("IdMedicamentoReal"), 200}});
        inv400 = stock(pac, 400, 10, QStringLiteral("L400"), QDate(2030, 1, 1),
                       {{QStringLiteral("IdMedicamentoReal"), 400}});
        TRecarga r;
        r.idPaciente = pac;
        PlanificarRecarga(r, LeerDatosPlanificacion(*dm, pac), lunes, lunes.addDays(6), 0, ajustes);
        carga = guardar(r, lunes);
        // Marks the load as validated, so a test can see that a change clears the validation.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET IdValidador = :u, FechaValidado = :f"),
                 {{QStringLiteral("u"), dm->Usuario()->id}, {QStringLiteral("f"), QDateTime(lunes, QTime(9, 0))}});
        servicios.screens = &screens;
        vajustes.tipoBlister = 0;
    }

    // Reads the load afresh from the database, so a test that alters the tables opens a new screen
    // to see the result. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    std::unique_ptr<TDlgValCargaV2> screen(bool autoCerrar = false)
    {
        ValidationData d;
        EXPECT_TRUE(PrepararDatosValidacion(*dm, carga, d));
        auto s = std::make_unique<TDlgValCargaV2>(*dm, d, autoCerrar, servicios, vajustes);
        s->show();
        return s;
    }
    // The medicine's dose string, with the counts in cell order. The query names no load, so its
    // answer is clear only while the database holds a single one.
    QString dosisDe(int med)
    {
        return valor(QStringLiteral("SELECT DOSIS FROM RecargaLinea WHERE IDMEDICAMENTO = :m"),
                     {{QStringLiteral("m"), med}})
            .toString();
    }

    const QDate lunes{2024, 3, 4};
    int pac = 0, carga = 0, inv100 = 0, inv400 = 0;
    ScreenOpeners screens;
    ValidationServices servicios;
    ValidationSettings vajustes;
};

// Takes three cases in turn: a load that may change, a user without the right, and a returned
// load. The refusal is checked for both ways in, the method A_ModManual and the button, with one
// answer armed for each message.
TEST_F(LoadModificationScreens, ModificarIsShownOnlyWhereTheLoadMayChange)
{
    auto s = screen();
    EXPECT_TRUE(s->LModificar->isVisible());
    EXPECT_EQ(s->LModificar->text(), QStringLiteral("MODIFICAR"));
    EXPECT_TRUE(s->MModificar->menuAction()->isVisible());
    EXPECT_EQ(s->MAsistido->text(), QStringLiteral("ASISTIDO"));
    EXPECT_EQ(s->MANUAL1->text(), QStringLiteral("MANUAL"));
    EXPECT_FALSE(screen(true)->LModificar->isVisible()) << "auto-close mode";

    // A user of profile 2 is told and nothing opens.
    addUser(QStringLiteral("Aux"), QStringLiteral("aux"), 2);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QStringLiteral("x")));
    QStringList mensajes;
    answerNext(&mensajes);
    s->A_ModManual();
    answerNext(&mensajes);
    QTest::mouseClick(s->LModificar, Qt::LeftButton);
    ASSERT_EQ(mensajes.size(), 2);
    EXPECT_EQ(mensajes[0], QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION"));

    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaRetornado = :f"),
             {{QStringLiteral("f"), lunes.addDays(7)}});
    // The screen already open was built from the earlier data, so a second one is opened to read
    // the return date.
    auto r = screen();
    EXPECT_FALSE(r->LModificar->isVisible());
    EXPECT_FALSE(r->MModificar->menuAction()->isVisible());
    // Equal dumps before and after show that the call wrote nothing. No answer is armed, since no
    // window should open.
    const QString antes = volcado();
    r->A_ModManual(); // nothing opens: a returned load never changes
    EXPECT_EQ(volcado(), antes);
}

// The editing runs inside the hook, because A_ModManual blocks while the editor is open. Medicine
// 100 is edited, 200 deleted and 400 added; then the saved doses, the stock and the validation
// screen are compared with what was done.
TEST_F(LoadModificationScreens, TheEditorEditsDeletesAddsFromStockAndTheScreenShowsTheChange)
{
    auto s = screen();
    EXPECT_FALSE(s->LValidadoPor->text().isEmpty());
    EXPECT_FALSE(s->LBlisterMani->isVisible());
    QStringList mensajes;
    // A failed ASSERT in a lambda leaves only the lambda, so this flag, set near its end, tells
    // the test whether the steps were reached.
    bool editado = false;
    whenModal([&](QWidget* w) {
        auto* e = qobject_cast<TDlgModBlisterRedondo*>(w);
        ASSERT_NE(e, nullptr) << w->metaObject()->className();
        EXPECT_TRUE(e->windowTitle().startsWith(QStringLiteral("Maria Lopez   ")));
        flushEvents();
        EXPECT_TRUE(unreachableOnLaptop(e).isEmpty()) << unreachableOnLaptop(e).join(u',').toStdString();
        {
            // A long name and posology wrap inside the editor: CANCELAR stays on a laptop's screen.
            const QString antes = e->LMEDICAMENTO->text();
            // Puts a long text straight into the label to stretch the layout; the old text is
            // given back afterwards so the later steps see the line as loaded.
            e->LMEDICAMENTO->setText(QStringLiteral("AMOXICILINA/ACIDO CLAVULANICO NORMON 875 MG/125 MG COMPRIMIDOS "
                                                    "RECUBIERTOS CON PELICULA EFG, 30 COMPRIMIDOS"));
            flushEvents();
            EXPECT_LE(e->minimumSizeHint().width(), kLaptopScreen.width());
            EXPECT_TRUE(unreachableOnLaptop(e).isEmpty()) << unreachableOnLaptop(e).join(u',').toStdString();
            e->LMEDICAMENTO->setText(antes);
        }
        // One row per medicine of the load, with 100 shown first. Its total is one breakfast pill
        // on seven days, 7, and the stock left is 30 - 7 = 23.
        ASSERT_EQ(e->DBGrid1->rowCount(), 2);
        EXPECT_EQ(e->celda(1)->objectName(), QStringLiteral("D1"));
        EXPECT_EQ(e->celda(1)->text(), QStringLiteral("1"));
        EXPECT_EQ(e->LTotal->text(), QStringLiteral("7"));
        EXPECT_EQ(e->LInventario->text(), QStringLiteral("23"));

        // Bad input stays on the line with a message.
        e->celda(2)->setText(QStringLiteral("x"));
        // Changing the row is what checks the edited line, so the answer is armed just before it.
        // A letter gives the format message and the grid stays on row 0.
        answerNext(&mensajes);
        e->DBGrid1->setCurrentCell(1, 0);
        EXPECT_EQ(e->DBGrid1->currentRow(), 0) << "the edited line stays selected";
        // 24 is one more than the 23 pills left in stock, so the format is right but the stock
        // check refuses it.
        e->celda(2)->setText(QStringLiteral("24"));
        answerNext(&mensajes);
        e->DBGrid1->setCurrentCell(1, 0);
        EXPECT_EQ(e->DBGrid1->currentRow(), 0);

        // Clicking the line shown drops what was not kept.
        QTest::mouseClick(e->DBGrid1->viewport(), Qt::LeftButton, {},
                          e->DBGrid1->visualItemRect(e->DBGrid1->item(0, 1)).center());
        EXPECT_TRUE(e->celda(2)->text().isEmpty());
        EXPECT_EQ(e->LTotal->text(), QStringLiteral("7"));

        // "+1" refreshes the total; the line is kept when another is shown.
        e->celda(2)->clear();
        // Cell 1 goes from 1 to 2 and the total from 7 to 8. That is within the stock, so this
        // time the row change keeps the line and moves on.
        e->Sumar(1, 1);
        EXPECT_EQ(e->celda(1)->text(), QStringLiteral("2"));
        EXPECT_EQ(e->LTotal->text(), QStringLiteral("8"));
        e->DBGrid1->setCurrentCell(1, 0);
        EXPECT_EQ(e->DBGrid1->currentRow(), 1);
        EXPECT_EQ(e->LIDMedicamento->text(), QStringLiteral("200")) << "the shown line is the selected row";

        // BORRAR, after asking.
        answerNext(&mensajes);
        QTest::mouseClick(e->BBorrar, Qt::LeftButton);
        // The total drops to 0 at once, but the row stays in the grid, in red: the added medicine
        // becomes the third row, and the dose is gone from the load after the editor is accepted.
        EXPECT_EQ(e->LTotal->text(), QStringLiteral("0"));
        EXPECT_EQ(e->DBGrid1->item(1, 1)->foreground().color(), QColor(Qt::red));

        // AÑADIR from the patient's stock.
        whenModal([&](QWidget* w2) {
            // A second hook inside the first, armed before BAnadir opens its dialog. The three
            // stock rows are 100, 200 and 400, so index 2 picks 400, which is not yet in the load.
            auto* n = qobject_cast<TDlgNuevoMedicamento*>(w2);
            ASSERT_NE(n, nullptr) << w2->metaObject()->className();
            EXPECT_EQ(n->pagina(), PaginaNuevoMedicamento::Inventario);
            ASSERT_EQ(n->DBGridInventario->rowCount(), 3);
            n->DBGridInventario->selectRow(2);
            // The posology does not fill the blister: cell 1 is saved as 0, and the pills go in
            // through cells 5 and 9, breakfast on Tuesday and Wednesday.
            n->EDTPosologia->setText(QStringLiteral("1-0-0-0"));
            shotMod(n, "add-medicine-dialog.png");
            QTest::mouseClick(n->BAceptar, Qt::LeftButton);
        });
        QTest::mouseClick(e->BAnadir, Qt::LeftButton);
        ASSERT_EQ(e->DBGrid1->rowCount(), 3);
        EXPECT_EQ(e->DBGrid1->currentRow(), 2);
        EXPECT_EQ(e->LIDMedicamento->text(), QStringLiteral("400"));
        EXPECT_EQ(e->LInventario->text(), QStringLiteral("10"));
        e->celda(5)->setText(QStringLiteral("1"));
        e->celda(9)->setText(QStringLiteral("1"));
        shotMod(e, "dose-editor.png");
        editado = true;
        answerNext(&mensajes); // what was saved is said, not left to the list
        QTest::mouseClick(e->BAceptar, Qt::LeftButton);
    });
    s->A_ModManual();
    ASSERT_TRUE(editado);
    // Four messages in order: wrong format, not enough stock, the question before deleting, and
    // the save. The third is counted but its text is not compared.
    ASSERT_EQ(mensajes.size(), 4);
    EXPECT_EQ(mensajes[0], QStringLiteral("EL FORMATO ES INCORRECTO"));
    EXPECT_EQ(mensajes[1], QStringLiteral("SE HAN INTRODUCIDO EN EL BLISTER MAS PASTILLAS QUE EN EL INVENTARIO"));
    EXPECT_EQ(mensajes[3], QStringLiteral("CARGA MODIFICADA CORRECTAMENTE"));

    EXPECT_TRUE(dosisDe(100).startsWith(QStringLiteral("2;0;0;0;1;")));
    EXPECT_TRUE(dosisDe(200).isEmpty()) << "deleted";
    EXPECT_TRUE(dosisDe(400).startsWith(QStringLiteral("0;0;0;0;1;0;0;0;1;")));
    // One pill more of 100 takes its stock from 23 to 22; the two pills of 400 take it from 10 to
    // 8.
    EXPECT_DOUBLE_EQ(cantidadStock(inv100), 22);
    EXPECT_DOUBLE_EQ(cantidadStock(inv400), 8);
    EXPECT_TRUE(s->LBlisterMani->isVisible());
    EXPECT_TRUE(s->LValidadoPor->text().isEmpty()) << "validated again before it is handed out";
    EXPECT_TRUE(s->LValidado->text().isEmpty());
}

// Changes the treatment after the load was saved, so the wizard has differences to walk through:
// 100 goes from 1 to 2 at breakfast and 200 moves from dinner to night. That gives three change
// pages, and ACEPTAR is off until the last one is finished.
TEST_F(LoadModificationScreens, TheWizardGoesThroughItsPagesToAceptar)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Dosis = :d, DosisS1 = :d WHERE idMedicamento = 100"),
             {{QStringLiteral("d"), QStringLiteral("2-0-0-0:D:D:1")}});
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Dosis = :d, DosisS1 = :d WHERE idMedicamento = 200"),
             {{QStringLiteral("d"), QStringLiteral("0-0-0-1:D:D:1")}});
    auto s = screen();
    // With no active patient, the name the wizard shows must come from the load itself.
    dm->setIdPacienteActivo(0);
    bool visto = false;
    whenModal([&](QWidget* w) {
        auto* z = qobject_cast<TDlgModBlisterWizar*>(w);
        ASSERT_NE(z, nullptr) << w->metaObject()->className();
        EXPECT_EQ(z->LPaciente->text(), QStringLiteral("Maria Lopez"));
        EXPECT_FALSE(z->BTAceptar->isEnabled());
        shotMod(z, "modification-wizard.png");
        QTest::mouseClick(z->Button2, Qt::LeftButton);
        ASSERT_EQ(z->paginas->currentIndex(), 1);
        EXPECT_EQ(z->LDireccion->text(), QStringLiteral("AÑADIR"));
        EXPECT_EQ(z->LIdMedicamento->text(), QStringLiteral("100"));
        // The page shows the difference, not the dose: 2 wanted less 1 in the blister leaves 1 to
        // add at Monday breakfast.
        EXPECT_EQ(z->dibujo->cell(1).text, QStringLiteral("1"));
        EXPECT_TRUE(z->dibujo->cell(3).text.isEmpty());
        // Its captions spelt right: SIGUIENTE, CANCELAR, PREPARADO.
        EXPECT_EQ(z->BTSig->text(), QStringLiteral("SIGUIENTE"));
        EXPECT_EQ(z->Button9->text(), QStringLiteral("CANCELAR"));
        QStringList captions;
        for (const QLabel* l : z->findChildren<QLabel*>())
            captions << l->text();
        EXPECT_TRUE(captions.contains(QStringLiteral("PREPARADO :"))) << captions.join(u'|').toStdString();
        for (const QString& c : captions)
            EXPECT_FALSE(c.contains(QStringLiteral("PREPERADO")) || c.contains(QStringLiteral("CALCELAR")))
                << c.toStdString();
        QTest::mouseClick(z->BTSig, Qt::LeftButton);
        EXPECT_EQ(z->LDireccion->text(), QStringLiteral("QUITAR"));
        EXPECT_EQ(z->dibujo->cell(3).text, QStringLiteral("1"));
        shotMod(z, "modification-wizard-page.png");
        flushEvents();
        EXPECT_TRUE(unreachableOnLaptop(z).isEmpty()) << unreachableOnLaptop(z).join(u',').toStdString();
        // Goes back from page 2 to page 1, so it takes two steps forward to reach the last page
        // and a third to finish.
        QTest::mouseClick(z->Button4, Qt::LeftButton);
        EXPECT_EQ(z->NPag(), 1);
        QTest::mouseClick(z->BTSig, Qt::LeftButton);
        QTest::mouseClick(z->BTSig, Qt::LeftButton);
        EXPECT_EQ(z->BTSig->text(), QStringLiteral("FINALIZAR"));
        QTest::mouseClick(z->BTSig, Qt::LeftButton);
        EXPECT_EQ(z->paginas->currentIndex(), 0);
        ASSERT_TRUE(z->BTAceptar->isEnabled());
        visto = true;
        QTest::mouseClick(z->BTAceptar, Qt::LeftButton);
    });
    QTest::mouseClick(s->LModificar, Qt::LeftButton);
    ASSERT_TRUE(visto);
    // The change is saved as a new load in place of the old: still one row, but under another id.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1);
    EXPECT_NE(valor(QStringLiteral("SELECT idRecarga FROM Recarga")).toInt(), carga);
    EXPECT_TRUE(dosisDe(100).startsWith(QStringLiteral("2;0;0;0;2;")));
    EXPECT_TRUE(s->LBlisterMani->isVisible()) << "the screen shows the new load";
    EXPECT_TRUE(s->LValidadoPor->text().isEmpty());
}

// Whether a label's text reads whole where the window shows it: inside the
// window, on one line or wrapped at words over the lines it is tall for.
::testing::AssertionResult readsWhole(const QLabel* l, const QWidget* window)
{
    // The label's rectangle in the window's coordinates. It is tested first, because text that
    // fits its label still cannot be read if the label runs past the window's edge.
    const QRect inWindow(l->mapTo(window, QPoint(0, 0)), l->size());
    if (!window->rect().contains(inWindow))
        return ::testing::AssertionFailure() << "\"" << l->text().toStdString() << "\" past the window's edge";
    const QFontMetrics fm = l->fontMetrics();
    const int width = l->contentsRect().width();
    // A wrapped label needs room for its widest word, taken here as a piece between spaces; a
    // label on one line needs room for the whole text.
    const QStringList pieces = l->wordWrap() ? l->text().split(u' ') : QStringList{l->text()};
    for (const QString& p : pieces)
        if (fm.horizontalAdvance(p) > width)
            return ::testing::AssertionFailure()
                << "\"" << p.toStdString() << "\" cut at " << width << " px in \"" << l->text().toStdString() << '"';
    // Words that fit may still need more lines than the label is tall for, so the height needed at
    // the present width is compared last.
    if (l->wordWrap() && l->heightForWidth(l->width()) > l->height())
        return ::testing::AssertionFailure() << "\"" << l->text().toStdString() << "\" needs "
                                             << l->heightForWidth(l->width()) << " px of " << l->height();
    return ::testing::AssertionSuccess();
}

// A change page of the wizard names the medicine whole, with the longest
// name and description the catalogue writes.
TEST_F(LoadModificationScreens, TheWizardsChangePageNamesTheMedicineWhole)
{
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Medicamento SET Medicamento = :m, Descripcion = :d WHERE idMedicamento = 100"),
             {{QStringLiteral("m"), QStringLiteral("ACIDO ACETILSALICILICO/CLOPIDOGREL CINFA 100 MG/75")},
              {QStringLiteral("d"), QStringLiteral("MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG 28 COMPRIMIDOS")}});
    // The raised dose gives the wizard a change to make for medicine 100, the first page it then
    // shows.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Dosis = :d, DosisS1 = :d WHERE idMedicamento = 100"),
             {{QStringLiteral("d"), QStringLiteral("2-0-0-0:D:D:1")}});
    auto s = screen();
    dm->setIdPacienteActivo(0);
    bool visto = false;
    whenModal([&](QWidget* w) {
        auto* z = qobject_cast<TDlgModBlisterWizar*>(w);
        ASSERT_NE(z, nullptr) << w->metaObject()->className();
        QTest::mouseClick(z->Button2, Qt::LeftButton);
        ASSERT_EQ(z->paginas->currentIndex(), 1);
        ASSERT_EQ(z->LIdMedicamento->text(), QStringLiteral("100"));
        flushEvents();
        visto = true;
        EXPECT_EQ(z->LNombre->text(), QStringLiteral("ACIDO ACETILSALICILICO/CLOPIDOGREL CINFA 100 MG/75"));
        EXPECT_TRUE(readsWhole(z->LNombre, z));
        EXPECT_TRUE(readsWhole(z->LDescripcion, z));
        EXPECT_TRUE(unreachableOnLaptop(z).isEmpty()) << unreachableOnLaptop(z).join(u',').toStdString();
        z->reject();
    });
    QTest::mouseClick(s->LModificar, Qt::LeftButton);
    EXPECT_TRUE(visto);
}

// A delivered load: the wizard asks the days not to modify through the
// registered take and day selector, in its mode 1; cancelling it changes
// nothing.
TEST_F(LoadModificationScreens, ADeliveredLoadAsksTheDaysNotToModifyThroughTheDaySelector)
{
    // The delivery date is what makes the wizard ask which days to leave alone; the doses stay as
    // planned.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = :f"),
             {{QStringLiteral("f"), QDateTime(lunes, QTime(12, 0))}});
    screens.setDataModule(dm.get());
    registerBorradoBlisterScreen(screens);
    auto s = screen();
    bool asked = false;
    QString caption;
    whenModal([&](QWidget* w) {
        auto* z = qobject_cast<TDlgModBlisterWizar*>(w);
        ASSERT_NE(z, nullptr) << w->metaObject()->className();
        // Armed inside the wizard's hook and before the click on Button2, which opens the selector
        // over the wizard. The caption is read before the dialog is rejected.
        whenModalOf<TDlgBorradoBlisTer>([&](TDlgBorradoBlisTer* d) {
            asked = true;
            caption = d->Label1->text();
            d->reject();
        });
        QTest::mouseClick(z->Button2, Qt::LeftButton);
        EXPECT_EQ(z->paginas->currentIndex(), 0) << "cancelled: nothing planned";
        EXPECT_FALSE(z->BTAceptar->isEnabled());
        z->reject();
    });
    QTest::mouseClick(s->LModificar, Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_EQ(caption, QStringLiteral("INDICAR LOS DIAS QUE NO HAY QUE MODIFICAR")) << "mode 1";
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1);
    // The id is compared as well as the count, because a replaced load would also leave one row.
    EXPECT_EQ(valor(QStringLiteral("SELECT idRecarga FROM Recarga")).toInt(), carga);
}

// Opens the editor by itself for three blister kinds and reads the order of the cells from their
// positions: cells 1 and 4 are breakfast and night of one day, cells 1 and 5 breakfast on two days
// running.
TEST_F(LoadModificationScreens, TheEditorsPagesFollowTheBlisterKind)
{
    // Square from the back: night at the left, breakfast at the right;
    // square from the front: breakfast at the left. Monday is the top row.
    struct Caso {
        int tipo;
        const char* prefijo;
        bool desayunoALaDerecha;
    };
    for (const Caso& c : {Caso{1, "C", true}, Caso{2, "B", false}, Caso{7, "B", false}}) {
        std::optional<CopiaCarga> k = LeerCopiaCarga(*dm, carga);
        ASSERT_TRUE(k.has_value());
        TDlgModBlisterRedondo e(*k, c.tipo, {});
        e.show();
        flushEvents();
        EXPECT_EQ(e.celda(1)->objectName(), QLatin1String(c.prefijo) + QStringLiteral("1")) << c.tipo;
        EXPECT_EQ(e.celda(1)->x() > e.celda(4)->x(), c.desayunoALaDerecha) << c.tipo;
        EXPECT_LT(e.celda(1)->y(), e.celda(5)->y()) << c.tipo;
        EXPECT_TRUE(e.celda(28)->isVisible());
    }
}

// The scan is typed as keys and then taken apart by SalirCodigo. Aceptar is tried first without a
// posology, which is refused with a message, then with one, which gives the line.
TEST_F(LoadModificationScreens, TheAddMedicineDialogReadsAScanTypedIntoTheCodeField)
{
    addMedication(6543214, QStringLiteral("PARACETAMOL"), QStringLiteral("1 G 40 COMP"), {{QStringLiteral("SPD"), 1}});
    const int otro = addPatient(QStringLiteral("Sin Stock"));
    NuevoMedicamentoAjustes a;
    a.pais = QStringLiteral("0");
    TDlgNuevoMedicamento n(*dm, otro, a);
    n.show();
    EXPECT_EQ(n.pagina(), PaginaNuevoMedicamento::Codigo) << "a patient without stock rows";
    // The scanner types the whole GS1 code; the field keeps what it keeps.
    n.edtCodigo->setFocus();
    // After 01 come the 14 digits 08470006543214, whose last seven are the code 6543214; after 17
    // the date 270630, shown as 30/06/2027; after 10 the lot, here with an apostrophe.
    QTest::keyClicks(n.edtCodigo, QStringLiteral("01084700065432141727063010LOTE'1"));
    n.SalirCodigo();
    EXPECT_EQ(n.edtCodigo->text(), QStringLiteral("6543214"));
    EXPECT_EQ(n.edtLote->text(), QStringLiteral("LOTE'1"));
    EXPECT_EQ(n.edtCaducidad->text(), QStringLiteral("30/06/2027"));
    EXPECT_EQ(n.DBLookupComboBox1->currentData().toInt(), 6543214) << "the list follows the code";
    n.CPorcion->setCurrentIndex(2);
    QStringList mensajes;
    answerNext(&mensajes);
    n.Aceptar();
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0], QStringLiteral("NO HAY TRATAMIENTO DEFINIDO"));
    n.EDTPosologia->setText(QStringLiteral("1/2-0-0-0"));
    n.Aceptar();
    ASSERT_EQ(n.result(), QDialog::Accepted);
    const LineaEdicion l = n.linea();
    EXPECT_EQ(l.idMedicamento, 6543214);
    // The field still shows the apostrophe, but the line's lot comes without it: LOTE'1 becomes
    // LOTE1.
    EXPECT_EQ(l.lote, QStringLiteral("LOTE1"));
    EXPECT_TRUE(l.Medicamento.startsWith(QStringLiteral("(1/2)PARACETAMOL")));
    EXPECT_EQ(l.Descripcion, QStringLiteral("1 G 40 COMP"));
    // Zero because the medicine was given by its code and not picked from a stock row.
    EXPECT_EQ(l.idInventario, 0);
}

// In Spain a catalogue typed by hand holds a medicine's six digits (712340)
// while its pack carries the seven-digit national code (7123408): the
// validation screen's add-medicine dialog finds it by either, typed or
// scanned, shows its name and adds the line under the catalogue's code.
TEST_F(LoadModificationScreens, TheAddMedicineDialogFindsASixDigitMedicineByItsPacksNationalCode)
{
    // The three codes all carry 7123408; without its last digit that is 712340, the number in the
    // catalogue. A new dialog is opened for each case, so no field keeps a value from the case
    // before.
    addMedication(712340, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"), {{QStringLiteral("SPD"), 1}});
    const int otro = addPatient(QStringLiteral("Sin Stock"));
    NuevoMedicamentoAjustes a;
    a.pais = QStringLiteral("0");
    struct Case {
        const char* how;
        QString code;
        bool scanned;
    } const cases[] = {
        {"national code typed", QStringLiteral("7123408"), false},
        {"EAN-13 scanned", QStringLiteral("8470007123408"), true},
        {"GS1 DataMatrix scanned", QStringLiteral("010847000712340817270630") + QStringLiteral("10L7"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TDlgNuevoMedicamento n(*dm, otro, a);
        n.show();
        ASSERT_EQ(n.pagina(), PaginaNuevoMedicamento::Codigo);
        if (c.scanned) {
            n.CodigoLeido(c.code);
        } else {
            n.edtCodigo->setText(c.code);
            n.SalirCodigo();
        }
        EXPECT_EQ(n.DBLookupComboBox1->currentData().toInt(), 712340) << "the list shows the medicine";
        n.edtLote->setText(QStringLiteral("L7"));
        n.edtCaducidad->setText(QStringLiteral("30/06/2027"));
        n.EDTPosologia->setText(QStringLiteral("1-0-0-0"));
        QStringList mensajes;
        // No message is expected, but one would block the test if nothing closed it; the hook
        // notes its text so the check below can show it.
        QPointer<QTimer> refused = whenModal([&mensajes](QWidget* w) {
            if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
                mensajes << l->text();
            w->close();
        });
        n.Aceptar();
        // When no message came the hook is still armed, so its timer is removed before it can
        // catch a later window or write to a list that no longer exists. If the timer is already
        // gone the pointer is null and this does nothing.
        delete refused.data();
        EXPECT_EQ(mensajes, QStringList());
        ASSERT_EQ(n.result(), QDialog::Accepted);
        const LineaEdicion l = n.linea();
        EXPECT_EQ(l.idMedicamento, 712340);
        EXPECT_EQ(l.IdMedicamentoR, 712340);
        EXPECT_TRUE(l.Medicamento.startsWith(QStringLiteral("OMEPRAZOL"))) << l.Medicamento.toStdString();
        EXPECT_EQ(l.Descripcion, QStringLiteral("20 MG 28 CAPS"));
    }
}

// One machine, one run: the add-medicine dialog listens to the machine's
// scanner only while it holds the machine. While a run holds it, a scan is
// the run's (the dialog says why it does not take it; a typed code still
// works); while the dialog holds it, no run starts; closed, it lets go.
TEST_F(LoadModificationScreens, TheAddMedicineDialogHoldsTheMachineWhoseScannerItUses)
{
    addMedication(6543214, QStringLiteral("PARACETAMOL"), QStringLiteral("1 G 40 COMP"), {{QStringLiteral("SPD"), 1}});
    const int otro = addPatient(QStringLiteral("Sin Stock"));
    NuevoMedicamentoAjustes a;
    a.pais = QStringLiteral("0");
    SimulatedDispenser sim;
    TDispenserTCP tcp(sim.loopbackConfig());
    const QString scan = QStringLiteral("01084700065432141727063010LOTE1");
    // Waits until the window is really active before the test looks at who holds the machine; a
    // window just shown may not be active yet.
    const auto shownActive = [](QWidget& w) {
        w.show();
        w.activateWindow();
        return waitFor([&w] { return w.isActiveWindow(); });
    };
    // Its value is not used: the address alone names the owner when claiming and releasing.
    int run = 0; // another screen's run

    ASSERT_TRUE(claimMachine(&tcp, &run));
    {
        TDlgNuevoMedicamento n(*dm, otro, a, &tcp);
        ASSERT_TRUE(shownActive(n));
        EXPECT_TRUE(n.LMaquinaOcupada->isVisible());
        emit tcp.barcodeRead(scan);
        EXPECT_TRUE(n.edtCodigo->text().isEmpty()) << "the run's scan stays the run's";
        EXPECT_EQ(machineOwner(&tcp), &run);
    }
    // Closing the dialog must not free a machine that another owner holds.
    EXPECT_EQ(machineOwner(&tcp), &run);
    releaseMachine(&tcp, &run);

    {
        TDlgNuevoMedicamento n(*dm, otro, a, &tcp);
        ASSERT_TRUE(shownActive(n));
        EXPECT_FALSE(n.LMaquinaOcupada->isVisible());
        EXPECT_EQ(machineOwner(&tcp), static_cast<const void*>(&n));
        // The claim that worked above now fails because the dialog is the owner.
        EXPECT_FALSE(claimMachine(&tcp, &run)) << "no run starts while the dialog listens";
        emit tcp.barcodeRead(scan);
        EXPECT_EQ(n.edtCodigo->text(), QStringLiteral("6543214"));
        EXPECT_EQ(n.edtLote->text(), QStringLiteral("LOTE1"));
    }
    // The dialog gave the machine back when its block ended and it was destroyed.
    EXPECT_EQ(machineOwner(&tcp), nullptr);
}

} // namespace
} // namespace qorv::test

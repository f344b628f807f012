// The follow-up dialogs offscreen: the ICD-10 picker's search, a survey
// signed with synthetic strokes and then read only, the problem editor's
// ACEPTAR without and with a medicine, and the parameter chart's points.
// With QORV_SCREENSHOTS set to a folder the dialogs are saved there.
#include "TestDataDir.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "care/Cie10Store.h"
#include "care/DiagnosisStore.h"
#include "care/IncidentStore.h"
#include "care/ParameterStore.h"
#include "care/PrmStore.h"
#include "care/ResourceUseStore.h"
#include "care/SurveyStore.h"
#include "care/ui/CareScreens.h"
#include "care/ui/CareUi.h"
#include "care/ui/CareUiTestSupport.h"
#include "care/ui/Cie10Picker.h"
#include "care/ui/DiagnosisDialogs.h"
#include "care/ui/DlgTabMaestras.h"
#include "care/ui/FollowUpDialogs.h"
#include "care/ui/ParameterDialogs.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace qorv::test {
namespace {

// Shows the widget, lets pending events run and saves what it paints. The widget stays visible
// afterwards, so a check that needs an unshown dialog belongs before the call.
void saveShot(QWidget* w, const char* name)
{
    // An unset variable and one set to an empty string count the same here, so an ordinary run
    // returns before it touches the widget.
    if (qEnvironmentVariableIsEmpty("QORV_SCREENSHOTS"))
        return;
    w->show();
    flushEvents();
    // A picture that cannot be written does not fail the test, because the result of save() is not
    // looked at.
    w->grab().save(QDir(qEnvironmentVariable("QORV_SCREENSHOTS")).filePath(QLatin1String(name)));
}

// The error box: keeps its text and closes it.
ModalScript::Action keepError(QStringList* texts)
{
    // The texts are appended, so `errors` must be empty beforehand in a test that compares the
    // whole list with one message. That comparison also pins that the box has a single label with
    // text. The list has to outlive the script, which is why the tests pass the fixture's member.
    return [texts](QWidget* w) {
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts->append(l->text());
        // Closing the box ends its modal loop, and the click or call that opened it can then
        // return to the test.
        w->close();
    };
}

// Gives the tests a database module, the global pointer and preferences the dialogs work with, one
// patient, and a screen opener in which the treatment dialog is replaced by a scripted answer.
// googletest builds a new fixture object for each test, so the counter and the error list start
// empty.
class FollowUpDialogsTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next lines already use `dm`. If the assertion on
        // the preferences fails, googletest skips the test body but still runs TearDown.
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        // A borrowed pointer: `dm` keeps the ownership, and TearDown clears the global before the
        // base class takes its turn. Many dialogs here are built without a data module argument,
        // so this has to be set before a test creates one.
        DM = dm.get();
        paciente = addPatient(QStringLiteral("PACIENTE PRUEBA"));
        screens.setDataModule(dm.get());
        registerCareScreens(screens);
        // The patient treatment dialog as a picker that always chooses one line.
        screens.add(screenname::PatientTreatmentDialog, [this](const ScreenContext& c) -> QWidget* {
            // Runs in place of the dialog: it counts the request, writes the answer into the
            // caller's map and returns no widget, so nothing modal opens and no script is needed.
            // `this` is captured, so `lineaElegida` is read when the screen is asked for and a
            // test may set it after SetUp.
            ++lineasPedidas;
            // The answer goes back through the arguments, since the return value is the widget:
            // the caller must pass a pointer to its own map under "result".
            auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>();
            out->insert(QStringLiteral("accepted"), true);
            out->insert(QStringLiteral("ID"), lineaElegida);
            // The same id the tests give to addMedication and to the SPD row. A test that goes
            // through this picker has to use 1000001 for its medicine, or the line and its
            // medicine would not belong together.
            out->insert(QStringLiteral("IDMedicamento"), 1000001);
            return nullptr;
        });
    }
    void TearDown() override
    {
        // Undone in reverse: the globals that lead to the fixture's objects go first, then the
        // preferences, which were created on the connection of `dm`, and the base class comes
        // last.
        setCareScreens(nullptr);
        DM = nullptr;
        FreePreferences();
        DataModuleTest::TearDown();
    }
    ScreenOpeners screens;
    int paciente = 0;
    // Id of the SPD row the replaced treatment dialog answers with. It is 0 until the test has
    // inserted its row.
    int lineaElegida = 0;
    // How often the treatment dialog was asked for. It tells a second request that linked nothing
    // new from a request that was not made.
    int lineasPedidas = 0;
    // Filled by keepError and not emptied between two scripts of the same test, so a test that
    // reads a second message has to clear it first.
    QStringList errors;
};

// Types into both search boxes and reads the filtered model after the keystrokes, without pressing
// Enter or a button. The imported list has five rows, and "45" must leave three: YY1.45, where it
// stands at the end, and ZZ45.0 and ZZ45.9, where it stands in the middle.
TEST_F(FollowUpDialogsTest, ThePickerFindsAFragmentAnywhereAndTakesAQuoteAsText)
{
    QFile f(QStringLiteral(QORV_TEST_DATA_DIR "/cie10/ficticio.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ImportarCie10(dm->cie10Db(), f.readAll()).ok);
    TDlgSelectCIE10 dlg;
    // isVisibleTo asks whether the label would show if the dialog did. The dialog has not been
    // shown yet, so isVisible() would be false for the label in either case.
    EXPECT_FALSE(dlg.LVacia->isVisibleTo(&dlg)) << "a list is installed";
    EXPECT_EQ(dlg.DBGrid1->model()->rowCount(), 5);
    QTest::keyClicks(dlg.EdtCod, QStringLiteral("45"));
    QStringList codigos;
    for (int r = 0; r < dlg.DBGrid1->model()->rowCount(); ++r)
        codigos << dlg.DBGrid1->model()->index(r, 0).data().toString();
    EXPECT_EQ(codigos, (QStringList{QStringLiteral("YY1.45"), QStringLiteral("ZZ45.0"), QStringLiteral("ZZ45.9")}));
    // The code box is emptied and the full count checked before the description is typed, so the
    // single row found next is the work of the description filter alone.
    dlg.EdtCod->clear();
    EXPECT_EQ(dlg.DBGrid1->model()->rowCount(), 5) << "cleared: the whole list again";
    // The quote must reach the search as an ordinary character, and the lower case "d'a" must find
    // "D'ALGO". No row is selected by hand: with one match left, CODCIE() and DESCCIE() already
    // answer it.
    QTest::keyClicks(dlg.EdtDesc, QStringLiteral("d'a"));
    ASSERT_EQ(dlg.DBGrid1->model()->rowCount(), 1);
    EXPECT_EQ(dlg.CODCIE(), QStringLiteral("YY1.45"));
    EXPECT_EQ(dlg.DESCCIE(), QStringLiteral("PRUEBA D'ALGO FICTICIO"));
    dlg.EdtDesc->clear();
    QTest::keyClicks(dlg.EdtDesc, QStringLiteral("ficticio"));
    EXPECT_EQ(dlg.DBGrid1->model()->rowCount(), 3);
    saveShot(&dlg, "care-icd10.png");

    runQuery(dm->cie10Db(), QStringLiteral("DELETE FROM CIE10_FINALES"));
    // A new picker, built after the rows are gone, because the label is checked on a dialog that
    // starts with an empty list.
    TDlgSelectCIE10 vacio;
    EXPECT_TRUE(vacio.LVacia->isVisibleTo(&vacio)) << "an empty list says so";
}

// Enter in a search box shows the list it filtered instead of taking the
// first match; Enter in the list takes the row chosen there.
TEST_F(FollowUpDialogsTest, EnterInThePickerSearchShowsTheListAndEnterThereTakesTheRow)
{
    QFile f(QStringLiteral(QORV_TEST_DATA_DIR "/cie10/ficticio.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ImportarCie10(dm->cie10Db(), f.readAll()).ok);
    // A fresh dialog for each box: the first round ends with the result Accepted, which would
    // spoil the check that Enter in the search leaves the result at 0.
    for (const char* campo : {"EdtCod", "EdtDesc"}) {
        SCOPED_TRACE(campo);
        TDlgSelectCIE10 dlg;
        dlg.show();
        dlg.activateWindow();
        // hasFocus() is true only inside the active window, so without this wait the focus check
        // further down could fail for reasons that have nothing to do with the picker.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        auto* edit = dlg.findChild<QLineEdit*>(QLatin1String(campo));
        edit->setFocus();
        // Both texts leave more than one row: "ZZ45" matches ZZ45.0 and ZZ45.9, and "ficticio"
        // matches three descriptions. The test needs a second row to move to.
        QTest::keyClicks(edit, QLatin1String(edit == dlg.EdtCod ? "ZZ45" : "ficticio"));
        ASSERT_GE(dlg.DBGrid1->model()->rowCount(), 2);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()) << "Enter in the search does not close the picker";
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_TRUE(dlg.DBGrid1->hasFocus()) << "the list it filtered is where Enter goes";
        // One step down from the first row gives the second. Taking that one shows that Enter
        // returns the row chosen in the list, which the first match alone could not tell apart.
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Down);
        const QString segundo = dlg.DBGrid1->model()->index(1, 0).data().toString();
        QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.CODCIE(), segundo);
    }
}

// Follows one survey through its life: refused while a question is open, scored, signed, stored,
// read back with its signature checked, and at last shown in the patient's list, where both ways
// of deleting must leave it. The steps build on each other, so their order matters.
TEST_F(FollowUpDialogsTest, ASurveySignedOnScreenIsReadOnlyAfterwards)
{
    Encuesta e;
    e.idPaciente = paciente;
    e.fecha = QDate(2024, 5, 6);
    auto dlg = std::make_unique<TDGLOsaEncuesta>(e);
    dlg->show();
    EXPECT_TRUE(dlg->btnFirma->isVisible()) << "Firma Paciente shows whatever Firma_Encuesta says";
    {
        // ACEPTAR with the third question unanswered.
        for (int i : {0, 1, 3})
            dlg->RP[i]->setCurrentIndex(i == 1 ? 1 : 0);
        // The script must exist before the click. The error box runs its own event loop inside
        // mouseClick, and the script's timer, firing in that loop, is what closes the box and lets
        // the click return. The later scripts of this file follow the same order.
        ModalScript script({keepError(&errors)});
        QTest::mouseClick(dlg->btnAceptar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(errors, QStringList{QStringLiteral("Selecciona una respuesta")});
        // Questions 0, 1 and 3 were answered, so the focus must land on RP[2], the one left open.
        // focusWidget() is used because it does not need the dialog to be the active window.
        EXPECT_EQ(dlg->focusWidget(), dlg->RP[2]);
        EXPECT_EQ(count(QStringLiteral("OSA_Encuesta")), 0);
    }
    dlg->RP[2]->setCurrentIndex(0);
    QTest::mouseClick(dlg->btnVerResultado, Qt::LeftButton);
    EXPECT_EQ(dlg->LResultado->text(), QStringLiteral("Adherente"));
    saveShot(dlg.get(), "care-survey.png");
    {
        // Two windows show one after the other, and the actions are taken in that order: first the
        // choice of how to sign, then the capture window, where signV draws. Swapping them would
        // fail the type check at the head of each action.
        ModalScript script({
            [](QWidget* w) {
                auto* d = qobject_cast<TDlgFirmas*>(w);
                ASSERT_NE(d, nullptr);
                QTest::mouseClick(d->Label5, Qt::LeftButton);
                QTest::mouseClick(d->Aceptar, Qt::LeftButton);
            },
            signV(),
        });
        QTest::mouseClick(dlg->btnFirma, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    // An assertion rather than an expectation, because the rest of the test rests on a survey that
    // is signed.
    ASSERT_FALSE(dlg->vfirma.isEmpty());
    EXPECT_FALSE(dlg->Panel->isEnabled()) << "what was signed can no longer change";
    QTest::mouseClick(dlg->btnAceptar, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    const MemTable lista = EncuestasPaciente(*dm, paciente);
    ASSERT_EQ(lista.rowCount(), 1);
    const auto stored = LeerEncuesta(*dm, lista.value(0, QStringLiteral("IDEncuesta")).toInt());
    // Both answers are needed: a survey without a signature could also count as not tampered with,
    // so `present` shows that there was something to verify.
    EXPECT_FALSE(VerificarFirmaEncuesta(*stored).manipulada);
    EXPECT_TRUE(VerificarFirmaEncuesta(*stored).present);
    // Built from the stored record, not from the dialog that signed it, so the locked panel and
    // the answers come from the database. RP[1] was set to index 1 above and must read "SI" again.
    TDGLOsaEncuesta again(*stored);
    EXPECT_FALSE(again.Panel->isEnabled());
    EXPECT_EQ(again.RP[1]->currentText(), QStringLiteral("SI"));

    // The patient's list: the signed survey, which "Eliminar" leaves without a word.
    ScreenContext c = screens.context();
    TPaciente_Osa_Encuestas pantalla(c, QString::number(paciente));
    ASSERT_EQ(pantalla.DBGrid1->rowCount(), 1);
    EXPECT_EQ(pantalla.DBGrid1->item(0, pantalla.lista.fieldIndex(QStringLiteral("LResultado")))->text(),
              QStringLiteral("Adherente"));
    pantalla.DBGrid1->selectRow(0);
    // No script is waiting here. A message or confirmation would keep the click from returning, so
    // reaching the next line with the row still there shows that nothing was asked.
    QTest::mouseClick(pantalla.btnEliminar, Qt::LeftButton);
    EXPECT_EQ(count(QStringLiteral("OSA_Encuesta")), 1);
    // The pop-up's Eliminar leaves it as well.
    ASSERT_NE(pantalla.findChild<QAction*>(QStringLiteral("PEliminar")), nullptr);
    pantalla.findChild<QAction*>(QStringLiteral("PEliminar"))->trigger();
    EXPECT_EQ(count(QStringLiteral("OSA_Encuesta")), 1);
    pantalla.resize(900, 400);
    saveShot(&pantalla, "care-survey-list.png");
}

// ACEPTAR does two things in turn: it stores the problem, then refuses to close while no medicine
// is linked. The dialog therefore stays open on a record that already exists, and the second
// ACEPTAR must update that record instead of adding another.
TEST_F(FollowUpDialogsTest, TheProblemEditorWantsAMedicineBeforeItCloses)
{
    addMedication(1000001, QStringLiteral("MEDA"), QStringLiteral("10 MG"));
    // The active treatment line that the replaced treatment dialog will hand out. It must be in
    // the table before the medicine button is pressed.
    lineaElegida = int(insert(QStringLiteral("SPD"),
                              {{QStringLiteral("idPaciente"), paciente},
                               {QStringLiteral("idMedicamento"), 1000001},
                               {QStringLiteral("IactTrat"), 1},
                               {QStringLiteral("Inicio"), QDate(2024, 1, 1)}}));
    Prm p;
    p.idPaciente = paciente;
    TDlgOsa_PRM dlg(p, true);
    dlg.show();
    ASSERT_GT(dlg.TextoInci->count(), 1) << "the master texts are seeded";
    // findText gives -1 for a text that is not in the list, and setting -1 would leave the combo
    // without a choice, so the wording must match the seeded master text exactly, accent included.
    dlg.TextoInci->setCurrentIndex(dlg.TextoInci->findText(QStringLiteral("Interacción entre medicamentos")));
    dlg.FECINI->setDate(QDate(2024, 5, 1));
    {
        ModalScript script({keepError(&errors)});
        QTest::mouseClick(dlg.btnAceptar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(errors, QStringList{QStringLiteral("Introducir al menos un medicamento")});
    EXPECT_TRUE(dlg.isVisible()) << "the editor stays open";
    EXPECT_EQ(count(QStringLiteral("OSA_PRM")), 1) << "the problem itself is stored";
    QTest::mouseClick(dlg.btnAnadirMedicamento, Qt::LeftButton);
    // The second time from the grid's pop-up, "Añadir" > "Medicamento".
    ASSERT_NE(dlg.findChild<QAction*>(QStringLiteral("PMediAnadirMedicamento")), nullptr);
    dlg.findChild<QAction*>(QStringLiteral("PMediAnadirMedicamento"))->trigger();
    // Two requests and one row: the count proves that the pop-up entry asked for a line as the
    // button did, so the single row below is a duplicate left out and not an entry that did
    // nothing.
    EXPECT_EQ(lineasPedidas, 2);
    EXPECT_EQ(dlg.cdsDPrm.rowCount(), 1) << "the same line twice links its medicine once";
    // On a medicine row the pop-up offers what fits a medicine.
    dlg.GridMedicamentos->selectRow(0);
    // The menu is not opened, which keeps a pop-up out of the test. Emitting its signal runs what
    // is connected to it, and the visibility of the actions can then be read without a menu on
    // screen.
    emit dlg.PopupMedicamentos->aboutToShow();
    for (const auto& [name, shown] : {std::pair{"PMediBorrarMedicamento", true}, std::pair{"PMediVerTratamiento", true},
                                      std::pair{"PMediBorrarDiagnostico", false}})
        EXPECT_TRUE(dlg.findChild<QAction*>(QLatin1String(name))
                    && dlg.findChild<QAction*>(QLatin1String(name))->isVisible() == shown)
            << name;
    for (const char* name : {"PInterAnadir", "PInterEditar", "PInterBorrar"})
        EXPECT_NE(dlg.findChild<QAction*>(QLatin1String(name)), nullptr) << name;
    saveShot(&dlg, "care-problem.png");
    QTest::mouseClick(dlg.btnAceptar, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(count(QStringLiteral("OSA_PRM")), 1) << "the second ACEPTAR edits the same problem";
    EXPECT_EQ(count(QStringLiteral("OSA_PRM_Medi")), 1);
}

// Puts a diagnosis and a medicine in the same grid and checks that the pop-up follows the origin
// of the selected row, then deletes the diagnosis link through it. The interventions grid stands
// for the opposite case, a menu asked for with no row to act on.
TEST_F(FollowUpDialogsTest, TheProblemGridsMenusOfferWhatFitsTheRow)
{
    addMedication(1000001, QStringLiteral("MEDA"), QStringLiteral("10 MG"));
    lineaElegida = int(insert(QStringLiteral("SPD"),
                              {{QStringLiteral("idPaciente"), paciente},
                               {QStringLiteral("idMedicamento"), 1000001},
                               {QStringLiteral("IactTrat"), 1},
                               {QStringLiteral("Inicio"), QDate(2024, 1, 1)}}));
    Diagnostico d;
    d.idPaciente = paciente;
    d.inicio = QDate(2024, 2, 1);
    d.codigo = QStringLiteral("I10");
    d.descripcion = QStringLiteral("HIPERTENSION");
    const int idDiag = GuardarDiagnostico(*dm, d);
    Prm p;
    p.idPaciente = paciente;
    TDlgOsa_PRM dlg(p, true);
    dlg.show();
    EXPECT_EQ(dlg.property("helpContext").toInt(), 163);
    // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
    // value. The name in the message tells which entry was not found.
    const auto entry = [&dlg](const char* name) {
        QAction* a = dlg.findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    };
    dlg.TextoInci->setCurrentIndex(dlg.TextoInci->findText(QStringLiteral("Interacción entre medicamentos")));
    dlg.FECINI->setDate(QDate(2024, 5, 1));
    // "Añadir" > "Medicamento" stores the problem and links the chosen line.
    entry("PMediAnadirMedicamento")->trigger();
    ASSERT_GT(dlg.idPrm(), 0);
    VincularDiagnosticoPrm(*dm, dlg.idPrm(), idDiag);
    // The link was made directly in the store, behind the dialog's back, so its lists have to be
    // loaded again before the grid can show the second row.
    dlg.CargarListas();
    ASSERT_EQ(dlg.cdsDPrm.rowCount(), 2); // the diagnosis first, then the medicine

    // The menu of each row shows the entries of its origin.
    const struct {
        int row;
        // Whether the row comes from a medicine. The delete entry for diagnoses must be shown
        // exactly when this is false.
        bool medicine;
    } rows[] = {{0, false}, {1, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        dlg.GridMedicamentos->seleccionarFila(r.row);
        // The request is made by hand at the same point for both rows while the selection changes,
        // so a difference in the entries can come only from the selected row.
        emit dlg.GridMedicamentos->customContextMenuRequested(QPoint(-1, -1));
        EXPECT_EQ(entry("PMediBorrarMedicamento")->isVisible(), r.medicine);
        EXPECT_EQ(entry("PMediVerTratamiento")->isVisible(), r.medicine);
        EXPECT_EQ(entry("PMediBorrarDiagnostico")->isVisible(), !r.medicine);
        // Closed before the next round, so that the next request starts from a closed menu.
        dlg.PopupMedicamentos->close();
    }
    // "Borrar Diagnóntico" on the diagnosis row, confirmed: the link goes,
    // the diagnosis stays.
    dlg.GridMedicamentos->seleccionarFila(0);
    emit dlg.GridMedicamentos->customContextMenuRequested(QPoint(-1, -1));
    dlg.PopupMedicamentos->close();
    {
        // The entry opens a confirmation inside trigger(), so the answer is scripted beforehand.
        // The click goes to lblAceptar, the label that serves as the button of this box.
        ModalScript script({[](QWidget* w) {
            auto* confirm = qobject_cast<TDlgConfirm*>(w);
            ASSERT_NE(confirm, nullptr);
            QTest::mouseClick(confirm->lblAceptar, Qt::LeftButton);
        }});
        entry("PMediBorrarDiagnostico")->trigger();
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(count(QStringLiteral("OSA_PRM_Diag")), 0);
    EXPECT_EQ(count(QStringLiteral("OSA_Diagnosticos")), 1);
    EXPECT_EQ(dlg.cdsDPrm.rowCount(), 1);

    // The interventions' menu edits only a row that is there.
    emit dlg.GridIntervenciones->customContextMenuRequested(QPoint(5, 5));
    // With no interventions the two entries are disabled rather than hidden, unlike the medicine
    // grid's, which are checked by visibility.
    EXPECT_FALSE(entry("PInterEditar")->isEnabled());
    EXPECT_FALSE(entry("PInterBorrar")->isEnabled());
    dlg.PopupIntervenciones->close();
}

// One upper limit, no lower limit and three monthly results. The same data is checked in both
// orders the dialog uses: oldest first along the chart and most recent first in the grid.
TEST_F(FollowUpDialogsTest, TheChartDrawsTheResultsAndTheLimitsThatExist)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("glucosa");
    p.maximo = QStringLiteral("110");
    const int idParam = GuardarParametro(*dm, p, QLocale::c());
    // Chosen around the limit of 110: 95 lies below it, 120 above it and 110 exactly on it. Only
    // 120 may be marked.
    const double valores[] = {95, 120, 110};
    for (int i = 0; i < 3; ++i)
        insert(QStringLiteral("OSA_Param_Paci_Result"),
               {{QStringLiteral("IDPaciente"), paciente},
                {QStringLiteral("IDParam"), idParam},
                {QStringLiteral("Fecha"), QDate(2024, 1 + i, 1)},
                {QStringLiteral("Valor"), valores[i]}});
    TDlgShowParamAnalisis dlg(paciente, idParam, -1);
    const auto series = dlg.Chart->chart()->series();
    // Results, upper limit and lower limit, in that order. The third series exists even though the
    // parameter has no lower limit; it is just left without points, so the indexes stay the same.
    ASSERT_EQ(series.size(), 3);
    const auto puntos = qobject_cast<QLineSeries*>(series[0])->points();
    ASSERT_EQ(puntos.size(), 3);
    // The horizontal position is the number of the result and not its date: January is 0, February
    // 1 and March 2, evenly spaced whatever the days between them.
    EXPECT_EQ(puntos[0], QPointF(0, 95)) << "time runs left to right, while the grid lists the most recent first";
    EXPECT_EQ(puntos[1], QPointF(1, 120));
    EXPECT_EQ(puntos[2], QPointF(2, 110));
    const auto ejes = dlg.Chart->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(ejes.size(), 1);
    auto* ejeX = qobject_cast<QCategoryAxis*>(ejes[0]);
    ASSERT_TRUE(ejeX);
    EXPECT_EQ(ejeX->categoriesLabels(),
              (QStringList{QStringLiteral("01/01/2024"), QStringLiteral("01/02/2024"), QStringLiteral("01/03/2024")}));
    // The first label ends at 0, which is where the first point lies, so dates and points share
    // the same positions.
    EXPECT_EQ(ejeX->endValue(QStringLiteral("01/01/2024")), 0);
    EXPECT_EQ(qobject_cast<QLineSeries*>(series[1])->count(), 3) << "upper limit";
    EXPECT_EQ(qobject_cast<QLineSeries*>(series[2])->count(), 0) << "no lower limit, no line";
    // The index is a row of the grid, most recent first: row 0 is March with 110, row 1 February
    // with 120 and row 2 January with 95. Counting in the chart's order would give the wrong
    // result for a row.
    EXPECT_FALSE(dlg.fueraDeLimites(0)) << "equal to the limit is not red";
    EXPECT_TRUE(dlg.fueraDeLimites(1));
    EXPECT_FALSE(dlg.fueraDeLimites(2));
    EXPECT_EQ(dlg.DBGrid1->item(1, dlg.resultados.fieldIndex(QStringLiteral("valor")))->foreground().color(),
              QColor(Qt::red));
    saveShot(&dlg, "care-chart.png");
}

// A parameter with one result draws it: a line needs two points, so the
// result shows as a point in the chart as it is drawn.
TEST_F(FollowUpDialogsTest, TheChartOfOneResultDrawsIt)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("colesterol");
    const int idParam = GuardarParametro(*dm, p, QLocale::c());
    insert(QStringLiteral("OSA_Param_Paci_Result"),
           {{QStringLiteral("IDPaciente"), paciente},
            {QStringLiteral("IDParam"), idParam},
            {QStringLiteral("Fecha"), QDate(2024, 5, 1)},
            {QStringLiteral("Valor"), 180}});
    TDlgShowParamAnalisis dlg(paciente, idParam, -1);
    dlg.resize(900, 600);
    dlg.show();
    flushEvents();
    // The check reads the painted pixels because the series would hold its one point whether or
    // not something is drawn for it.
    const QImage drawn = dlg.Chart->grab().toImage();
    const QColor result(0, 64, 128);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Counts a pixel when its three channel differences add up to less than 30. For
            // example (10, 70, 130) gives 10 + 6 + 2 = 18 and counts, while white gives 255 + 191
            // + 127 = 573 and does not. The margin lets slightly blended pixels in.
            inked += std::abs(c.red() - result.red()) + std::abs(c.green() - result.green())
                    + std::abs(c.blue() - result.blue())
                < 30;
        }
    // A few stray pixels of a similar colour are not enough: the mark must cover at least five.
    EXPECT_GT(inked, 4) << "the one result is not drawn";
}

// The value axis steps in round numbers (1, 2 or 5 times a power of ten)
// and reaches past the highest value drawn, whatever the values.
TEST_F(FollowUpDialogsTest, TheChartValueAxisStepsInRoundNumbers)
{
    // One parameter with its results and limits. An empty limit text means that the parameter has
    // no such limit, so the cases cover both limits, the upper alone and the lower alone.
    struct Caso {
        const char* nombre;
        QList<double> valores;
        QString minimo, maximo;
    };
    const QList<Caso> casos = {
        {"HBA1C", {8.2, 6.5}, QStringLiteral("4"), QStringLiteral("7")},
        {"COLESTEROL", {243, 198, 201}, QString(), QStringLiteral("200")},
        {"POTASIO", {0.35, 0.41}, QStringLiteral("0.3"), QString()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ParametroAnalitico p;
        p.descripcion = QLatin1String(caso.nombre);
        p.minimo = caso.minimo;
        p.maximo = caso.maximo;
        const int idParam = GuardarParametro(*dm, p, QLocale::c());
        for (int i = 0; i < caso.valores.size(); ++i)
            insert(QStringLiteral("OSA_Param_Paci_Result"),
                   {{QStringLiteral("IDPaciente"), paciente},
                    {QStringLiteral("IDParam"), idParam},
                    {QStringLiteral("Fecha"), QDate(2026, 12, 15 + i)},
                    {QStringLiteral("Valor"), caso.valores[i]}});
        TDlgShowParamAnalisis dlg(paciente, idParam, -1);
        const auto ejes = dlg.Chart->chart()->axes(Qt::Vertical);
        ASSERT_EQ(ejes.size(), 1);
        const auto* ejeY = qobject_cast<QValueAxis*>(ejes[0]);
        ASSERT_TRUE(ejeY);
        ASSERT_GE(ejeY->tickCount(), 2);
        // The ticks include both ends, so there is one step fewer than ticks: an axis from 0 to 10
        // with 6 ticks has a step of 10 / 5 = 2.
        const double paso = (ejeY->max() - ejeY->min()) / (ejeY->tickCount() - 1);
        // The power of ten at or below the step, which leaves its leading figure. A step of 50 has
        // a logarithm of about 1.7, so the scale is 10 and the figure 5; for 0.05 the scale is
        // 0.01 and the figure is again 5.
        const double escala = std::pow(10.0, std::floor(std::log10(paso)));
        const double mantisa = paso / escala;
        // 10 is accepted besides 1, 2 and 5 because of rounding: if the logarithm of an exact
        // power of ten comes out a hair too low, floor() takes the power below it and the figure
        // becomes 10 instead of 1.
        EXPECT_TRUE(std::abs(mantisa - 1) < 1e-9 || std::abs(mantisa - 2) < 1e-9 || std::abs(mantisa - 5) < 1e-9
                    || std::abs(mantisa - 10) < 1e-9)
            << "step " << paso;
        // The axis starts at 0 even where the lower limit is 4 or 0.3 and the results lie well
        // above it.
        EXPECT_EQ(ejeY->min(), 0);
        for (double v : caso.valores)
            EXPECT_LE(v, ejeY->max());
    }
}

// The value axis writes its decimals with the sign the grid beside it
// shows, the workstation's comma where it is one.
TEST_F(FollowUpDialogsTest, TheChartValueAxisWritesDecimalsAsTheGridBesideIt)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("POTASIO");
    const int idParam = GuardarParametro(*dm, p, QLocale::c());
    for (int i = 0; i < 2; ++i)
        insert(QStringLiteral("OSA_Param_Paci_Result"),
               {{QStringLiteral("IDPaciente"), paciente},
                {QStringLiteral("IDParam"), idParam},
                {QStringLiteral("Fecha"), QDate(2026, 12, 15 + i)},
                {QStringLiteral("Valor"), i == 0 ? 0.35 : 0.41}});
    // A workstation that writes a decimal point: the program writes its own
    // decimal comma in the grid and on the chart alike.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The default locale belongs to the whole process. A destructor puts it back even when an
    // assertion leaves the test early, so later tests do not inherit the decimal point.
    struct Restore {
        QLocale l;
        ~Restore() { QLocale::setDefault(l); }
    } restore{before};
    TDlgShowParamAnalisis dlg(paciente, idParam, -1);
    dlg.show();
    flushEvents();
    // What the grid shows of a result.
    QString shown;
    // The model holds the number; the separator appears when the view's delegate turns it into
    // text, so the delegate is asked with the view's own locale. If no column is titled
    // "Resultado", `shown` stays empty and the next assertion fails.
    for (int c = 0; c < dlg.DBGrid1->model()->columnCount(); ++c)
        if (dlg.DBGrid1->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Resultado"))
            if (auto* d = qobject_cast<QStyledItemDelegate*>(dlg.DBGrid1->itemDelegate()))
                shown = d->displayText(dlg.DBGrid1->model()->index(0, c).data(), dlg.DBGrid1->locale());
    ASSERT_TRUE(shown.contains(u',')) << shown.toStdString();
    // The axis labels drawn.
    QStringList labels;
    // The labels are text items of the chart's scene. The pattern keeps figures with a decimal
    // part, so "0,35" or "0.35" is taken, while a plain "0" and a date such as "15/12/2026" are
    // left out.
    for (QGraphicsItem* item : dlg.Chart->scene()->items())
        if (auto* t = dynamic_cast<QGraphicsTextItem*>(item); t && t->isVisible())
            if (const QString text = t->toPlainText();
                text.contains(QRegularExpression(QStringLiteral("^[0-9]+[.,][0-9]+$"))))
                labels << text;
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(labels.isEmpty());
    for (const QString& l : labels)
        EXPECT_FALSE(l.contains(u'.')) << l.toStdString();
}

// A year of monthly results in a chart narrower than their dates side by
// side: every date written is whole, none overlaps the next, and the most
// recent is written.
TEST_F(FollowUpDialogsTest, TheChartWritesItsDatesWholeAcrossWhenTheyCrowd)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("HBA1C");
    const int idParam = GuardarParametro(*dm, p, QLocale::c());
    // Twelve results, from 10/01/2024 with 6.0 to 10/12/2024 with 7.1. The last one is the date
    // that must be written.
    for (int m = 0; m < 12; ++m)
        insert(QStringLiteral("OSA_Param_Paci_Result"),
               {{QStringLiteral("IDPaciente"), paciente},
                {QStringLiteral("IDParam"), idParam},
                {QStringLiteral("Fecha"), QDate(2024, 1 + m, 10)},
                {QStringLiteral("Valor"), 6.0 + m / 10.0}});
    TDlgShowParamAnalisis dlg(paciente, idParam, -1);
    dlg.resize(700, 420);
    dlg.show();
    ASSERT_TRUE(test::waitFor([&] { return dlg.Chart->isVisible() && dlg.Chart->chart()->plotArea().width() > 0; }));
    const QRegularExpression date(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"));
    QList<QRectF> written;
    QStringList texts;
    // The labels the chart settles on once its plot has its width.
    ASSERT_TRUE(test::waitFor([&] {
        // Emptied on each attempt, because the chart may still be moving its labels. Rectangles
        // left from an earlier attempt would later look like dates that overlap.
        written.clear();
        texts.clear();
        for (QGraphicsItem* item : dlg.Chart->scene()->items())
            if (auto* t = dynamic_cast<QGraphicsTextItem*>(item);
                t && t->isVisible() && t->toPlainText().contains(u'/')) {
                // The two lists grow together, so texts[i] names the label whose rectangle is
                // written[i]. The labels are picked by their slash and not by the full pattern, so
                // a date cut short is still collected and then caught by the check below.
                written << t->sceneBoundingRect();
                texts << t->toPlainText();
            }
        return texts.contains(QStringLiteral("10/12/2024"));
    })) << texts.join(u',').toStdString();
    for (const QString& t : texts)
        EXPECT_TRUE(date.match(t).hasMatch()) << t.toStdString();
    for (int i = 0; i < written.size(); ++i)
        for (int j = i + 1; j < written.size(); ++j)
            EXPECT_FALSE(written[i].intersects(written[j]))
                << texts[i].toStdString() << " over " << texts[j].toStdString();
}

// The chooser of an analytic parameter opens centred on the main window,
// asked from the main window or from a screen inside it.
TEST_F(FollowUpDialogsTest, TheParameterChooserOpensCentredOnTheMainWindow)
{
    QWidget main;
    main.setGeometry(140, 60, 1100, 640);
    auto* screen = new QWidget(&main);
    screen->setGeometry(10, 40, 1080, 590);
    main.show();
    flushEvents();
    // The screen's own middle lies 15 pixels lower than that of the main window, 394 against 379
    // on the vertical, so the two callers are not at the same place. The chooser is measured
    // against the main window in both rounds.
    for (QWidget* asking : {&main, screen}) {
        SCOPED_TRACE(asking == &main ? "main window" : "screen inside");
        QPoint centre;
        bool seen = false;
        // Registered before the call, since ElegirParametroAnalitico does not return until its
        // window is closed. The position is taken while the window is up, and `seen` tells a
        // window at that place from one that did not open.
        whenModal([&](QWidget* w) {
            seen = true;
            centre = w->geometry().center();
            w->close();
        });
        ElegirParametroAnalitico(asking);
        ASSERT_TRUE(seen);
        const QPoint off = centre - main.geometry().center();
        EXPECT_LE(std::abs(off.x()), 2) << centre.x() << "," << centre.y();
        // geometry() leaves out the window frame, so the height of a title bar can shift the
        // vertical middle. Sideways, two pixels are enough for rounding.
        EXPECT_LE(std::abs(off.y()), formbehaviour::kTitleBarAllowance) << centre.x() << "," << centre.y();
    }
}

// Whatever the workstation's number format, a parameter's limit reads the
// same in the chooser's grid as in the box that edits it.
TEST_F(FollowUpDialogsTest, ALimitReadsAlikeInTheChooserAndInItsBoxWhateverTheNumberFormat)
{
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    for (const QLocale& workstation :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Spanish, QLocale::Spain)}) {
        SCOPED_TRACE(workstation.name().toStdString());
        QLocale::setDefault(workstation);
        // The second round must start without the first round's parameter, because the chooser is
        // expected to hold exactly one row.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM OSA_ParamAnalisis"));
        ParametroAnalitico p;
        p.descripcion = QStringLiteral("GLUCOSA");
        // The limit is written as it would be typed at that workstation, and GuardarParametro
        // below reads it with the same locale. Mixing two formats here would change the number or
        // have it refused.
        p.minimo = TextoLimiteTecleado(70.5, workstation);
        p.maximo = QStringLiteral("110");
        const int id = GuardarParametro(*dm, p, workstation);
        TFormParamAnalisis chooser;
        chooser.show();
        flushEvents();
        ASSERT_EQ(chooser.DBGrid1->rowCount(), 1);
        const QAbstractItemModel* m = chooser.DBGrid1->model();
        // The column is looked up by its title, either the caption or the plain field name. If
        // neither is there the index stays invalid, and the assertion stops the test before the
        // delegate is asked.
        QModelIndex vmin;
        for (int c = 0; c < m->columnCount(); ++c)
            if (const QString h = m->headerData(c, Qt::Horizontal).toString();
                h == QStringLiteral("L. Inferior") || h == QStringLiteral("Vmin"))
                vmin = m->index(0, c);
        ASSERT_TRUE(vmin.isValid());
        auto* delegate = qobject_cast<QStyledItemDelegate*>(chooser.DBGrid1->itemDelegateForIndex(vmin));
        ASSERT_NE(delegate, nullptr);
        const QString inGrid = delegate->displayText(vmin.data(), chooser.DBGrid1->locale());
        // Read back with the program's own number format and not with the workstation's, which is
        // what makes the box show the same text in both rounds.
        const std::optional<ParametroAnalitico> edited = LeerParametro(*dm, id, FormatoNumerosCuidado());
        ASSERT_TRUE(edited);
        TDlgParamAnalisis box(*edited);
        // Two checks, since each leaves a gap: grid and box could agree on "70.5" and be equally
        // wrong, so the text itself is pinned as well.
        EXPECT_EQ(inGrid, box.VMin->text());
        // The program's decimal comma, whatever the workstation's format.
        EXPECT_EQ(inGrid, QStringLiteral("70,5"));
    }
}

// With no row to take, the dialog must stay open and vIDParam keep its 0. The second half hands
// that 0 to the store, which must refuse to link it, so the rule holds even for a caller that does
// not look at the dialog's result.
TEST_F(FollowUpDialogsTest, TheParameterChooserOnAnEmptyListChoosesNothing)
{
    TFormParamAnalisis dlg;
    dlg.show();
    QTest::mouseClick(dlg.btnAceptar, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible()) << "no row: ACEPTAR does not close with a parameter 0";
    EXPECT_EQ(dlg.vIDParam, 0);
    // The lambda is called on the spot, so the diagnosis is filled in and stored in one expression
    // and no half-filled record remains in the test.
    const int idDiag = GuardarDiagnostico(*dm, [&] {
        Diagnostico d;
        d.idPaciente = paciente;
        d.inicio = QDate(2024, 1, 1);
        d.codigo = QStringLiteral("ZZ9.1");
        d.descripcion = QStringLiteral("PRUEBA");
        return d;
    }());
    EXPECT_FALSE(VincularParametroDiagnostico(*dm, idDiag, dlg.vIDParam));
    EXPECT_EQ(count(QStringLiteral("OSA_Diag_Param")), 0);
}

// The second argument opens the incident for viewing. The fields are locked, the button reads
// CERRAR, and pressing it ends with Rejected, so a caller that acts on Accepted sees no change.
TEST_F(FollowUpDialogsTest, TheSummarysViewOfAnIncidentIsReadOnly)
{
    addMedication(1000001, QStringLiteral("MEDA"), QStringLiteral("10 MG"));
    Incidencia i;
    i.idPaciente = paciente;
    i.idMedicamento = 1000001;
    i.fecha = QDate(2024, 5, 1);
    i.texto = QStringLiteral("náuseas");
    const int id = GuardarIncidencia(*dm, i);
    TdlgOsa_MEDI_INCI dlg(*LeerIncidencia(*dm, id), true);
    dlg.show();
    EXPECT_FALSE(dlg.Fecha->isEnabled());
    EXPECT_FALSE(dlg.IdMedicamento->isEnabled());
    EXPECT_TRUE(dlg.texto->isReadOnly());
    EXPECT_EQ(dlg.btnAceptar->text(), QStringLiteral("CERRAR"));
    EXPECT_EQ(dlg.DescMedi->text(), QStringLiteral("MEDA   10 MG"));
    QTest::mouseClick(dlg.btnAceptar, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(LeerIncidencia(*dm, id)->texto, QStringLiteral("náuseas"));
}

// One episode of resource use is created, edited and then left without its diagnosis. The blocks
// share the id of the stored row, and each opens a new dialog on what the database holds at that
// moment, so they cannot be reordered.
TEST_F(FollowUpDialogsTest, TheResourceUseDialogWithAPresetADeletedAndAnEditedDiagnosis)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.inicio = QDate(2024, 2, 1);
    d.codigo = QStringLiteral("ZZ9.1");
    d.descripcion = QStringLiteral("PRUEBA DIAGNOSTICO FICTICIO UNO");
    const int idDiag = GuardarDiagnostico(*dm, d);

    // Opened from the summary with its diagnosis: the diagnosis cannot change.
    UsoRecurso nuevo;
    nuevo.idPaciente = paciente;
    nuevo.idDiag = idDiag;
    nuevo.codigo = d.codigo;
    nuevo.descripcion = d.descripcion;
    int idUso = 0;
    {
        TDlgOsa_Uso_RecursoSanitario dlg(nuevo, true);
        EXPECT_FALSE(dlg.CodDiag->isEnabled());
        EXPECT_FALSE(dlg.DescDiag->isEnabled());
        EXPECT_FALSE(dlg.btnBuscar->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.CodDiag->text(), QStringLiteral("ZZ9.1"));
        ASSERT_FALSE(dlg.recursos.isEmpty());
        // No resource chosen: refused, nothing stored.
        dlg.FECINI->setDate(QDate(2024, 3, 4));
        dlg.IDRecurso->setCurrentIndex(-1);
        {
            ModalScript script({keepError(&errors)});
            // Guardar() is called directly to see its answer. The message box opens inside it, so
            // the script is needed here as it is for a click.
            EXPECT_FALSE(dlg.Guardar());
            EXPECT_TRUE(script.done());
        }
        EXPECT_EQ(errors.value(0), QStringLiteral("Seleccionar un recurso"));
        EXPECT_EQ(count(QStringLiteral("Osa_UsoRecursos")), 0);
        dlg.IDRecurso->setCurrentIndex(0);
        dlg.FECFIN->setDate(QDate(2024, 3, 4)); // the same day as the start: accepted
        dlg.Notas->setPlainText(QStringLiteral("urgencias"));
        dlg.btnAceptar->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // The dialog does not hand out the new id here, so it is read from the table. MAX is
        // enough because the refused attempt stored nothing and this is the only row.
        idUso = dm->fgleerdato(QStringLiteral("SELECT MAX(IDUsoRecurso) FROM Osa_UsoRecursos")).toInt();
    }
    std::optional<UsoRecurso> guardado = LeerUsoRecurso(*dm, idUso);
    ASSERT_TRUE(guardado);
    EXPECT_EQ(guardado->idDiag, idDiag);
    // A second dialog is built just to look up the code of the first resource, the one that index
    // 0 chose above. The list, and with it the expected code, comes from the database.
    EXPECT_EQ(guardado->idRecurso, TDlgOsa_Uso_RecursoSanitario(nuevo, true).recursos.front().CODIGO);
    EXPECT_EQ(guardado->notas, QStringLiteral("URGENCIAS"));
    EXPECT_EQ(guardado->fin, QDate(2024, 3, 4));

    // The diagnosis corrected afterwards: the episode shows its new code and
    // keeps what it holds; an edit of the notes stores them.
    Diagnostico corregido = *LeerDiagnostico(*dm, idDiag);
    corregido.codigo = QStringLiteral("ZZ9.2");
    GuardarDiagnostico(*dm, corregido);
    {
        TDlgOsa_Uso_RecursoSanitario dlg(*LeerUsoRecurso(*dm, idUso), false);
        // The episode was stored with ZZ9.1 and the diagnosis was corrected later, so the new code
        // can come only through the link to the diagnosis.
        EXPECT_EQ(dlg.CodDiag->text(), QStringLiteral("ZZ9.2"));
        EXPECT_TRUE(dlg.btnBuscar->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.Notas->toPlainText(), QStringLiteral("URGENCIAS"));
        dlg.Notas->setPlainText(QStringLiteral("urgencias y ingreso"));
        // Blanks the end date that was stored as 4 March. After saving it must read back as an
        // invalid date, while the row count stays at one.
        dlg.btnBlanquearFin->click();
        dlg.btnAceptar->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    guardado = LeerUsoRecurso(*dm, idUso);
    EXPECT_EQ(guardado->notas, QStringLiteral("URGENCIAS Y INGRESO"));
    EXPECT_FALSE(guardado->fin.isValid());
    EXPECT_EQ(count(QStringLiteral("Osa_UsoRecursos")), 1) << "edited, not added";

    // The diagnosis deleted: empty code and description, and no save until
    // another diagnosis is chosen.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Osa_Diagnosticos WHERE IDDiag = :d"),
             {{QStringLiteral("d"), idDiag}});
    {
        TDlgOsa_Uso_RecursoSanitario dlg(*LeerUsoRecurso(*dm, idUso), false);
        EXPECT_TRUE(dlg.CodDiag->text().isEmpty());
        EXPECT_TRUE(dlg.DescDiag->text().isEmpty());
        // `errors` still holds the message about the missing resource from the first block, and
        // value(0) would read that one.
        errors.clear();
        ModalScript script({keepError(&errors)});
        dlg.btnAceptar->click();
        EXPECT_TRUE(script.done());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(errors.value(0), QString::fromUtf8("Introducir Diagnóstico"));
    }
    // The refused save must leave the stored row as it was, so the notes of the last accepted edit
    // are still there.
    EXPECT_EQ(LeerUsoRecurso(*dm, idUso)->notas, QStringLiteral("URGENCIAS Y INGRESO"));
}

// Three ways in: the dialog built directly with its linked medicine, its BUSCAR button with the
// picker, and the opener as a user who is not a pharmacist. The login comes last because it
// changes the rights for whatever follows in the test.
TEST_F(FollowUpDialogsTest, TheDiagnosisDialogAndTheRightsOfItsPaths)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.inicio = QDate(2024, 2, 1);
    d.codigo = QStringLiteral("ZZ9.1");
    d.descripcion = QStringLiteral("PRUEBA DIAGNOSTICO FICTICIO UNO");
    d.notas = QStringLiteral("control trimestral");
    const int id = GuardarDiagnostico(*dm, d);
    addMedication(1000001, QStringLiteral("METFORMINA QORV"), QStringLiteral(" 850 MG 50 COMPRIMIDOS"));
    const int idSPD = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("idPaciente"), paciente},
                                  {QStringLiteral("idMedicamento"), 1000001},
                                  {QStringLiteral("IactTrat"), 1},
                                  {QStringLiteral("Inicio"), QDate(2024, 2, 1)}}));
    ASSERT_TRUE(VincularLineaDiagnostico(*dm, id, idSPD, paciente));
    TDlgOsa_Diagnosticos dlg(*LeerDiagnostico(*dm, id));
    EXPECT_EQ(dlg.medicamentos.rowCount(), 1);
    EXPECT_EQ(dlg.CodDiag->text(), QStringLiteral("ZZ9.1"));
    saveShot(&dlg, "care-diagnosis.png");

    // BUSCAR: the picker, filtered by "45", then by a quote; its choice fills the code.
    QFile f(QStringLiteral(QORV_TEST_DATA_DIR "/cie10/ficticio.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ImportarCie10(dm->cie10Db(), f.readAll()).ok);
    int con45 = 0, conComilla = 0;
    {
        // The action works the picker while mouseClick is still waiting, and leaves the counts in
        // locals that are compared after the click returns. Only YY1.45 has a quote in its
        // description, so it is the one row left when btnAceptar is pressed and no selection is
        // needed.
        ModalScript script({[&](QWidget* w) {
            auto* picker = qobject_cast<TDlgSelectCIE10*>(w);
            ASSERT_NE(picker, nullptr);
            QTest::keyClicks(picker->EdtCod, QStringLiteral("45"));
            con45 = picker->DBGrid1->model()->rowCount();
            picker->EdtCod->clear();
            QTest::keyClicks(picker->EdtDesc, QStringLiteral("'"));
            conComilla = picker->DBGrid1->model()->rowCount();
            QTest::mouseClick(picker->btnAceptar, Qt::LeftButton);
        }});
        QTest::mouseClick(dlg.btnBuscar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(con45, 3);
    EXPECT_EQ(conComilla, 1);
    EXPECT_EQ(dlg.CodDiag->text(), QStringLiteral("YY1.45"));
    EXPECT_EQ(dlg.DescDiag->text(), QStringLiteral("PRUEBA D'ALGO FICTICIO"));

    // Nobody but a pharmacist opens a follow-up dialog, whatever the path.
    addUser(QStringLiteral("AUX"), QStringLiteral("aux"), 0);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    // From here to the end of the test the script stands ready for the warning. It is created
    // after the login, so the message it catches is the one for the new user.
    ModalScript script({keepError(&errors)});
    screens.open(screenname::DiagnosisEdit, [&] {
        ScreenContext c = screens.context();
        c.arguments.insert(QStringLiteral("idDiag"), id);
        return c;
    }());
    EXPECT_TRUE(script.done()) << "refused with the warning, no dialog";
    // No other script of this test has written to `errors`, so one entry means one message.
    ASSERT_EQ(errors.size(), 1);
}

// A diagnosis typed whole (62 characters, wider than its box) reads from
// its first letter once the pharmacist moves on to the notes.
TEST_F(FollowUpDialogsTest, ALongDiagnosisTypedShowsFromItsStartOnceLeft)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.inicio = QDate(2024, 2, 1);
    TDlgOsa_Diagnosticos dlg(d);
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return dlg.isActiveWindow(); }));
    const QString texto = QStringLiteral("DIABETES MELLITUS TIPO 2 CON COMPLICACIONES CIRCULATORIAS PERI");
    ASSERT_EQ(texto.size(), 62);
    dlg.DescDiag->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return dlg.DescDiag->hasFocus(); }));
    QTest::keyClicks(dlg.DescDiag, texto);
    // Makes sure the test means something: a text that fitted its box would show from its first
    // letter wherever the cursor stood.
    EXPECT_GT(dlg.DescDiag->fontMetrics().horizontalAdvance(texto), dlg.DescDiag->width());
    dlg.Notas->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return !dlg.DescDiag->hasFocus(); }));
    EXPECT_EQ(dlg.DescDiag->text(), texto);
    // Typing leaves the cursor after the last letter, at 62, with the box scrolled to the end.
    // Position 0 is what brings the start back into view.
    EXPECT_EQ(dlg.DescDiag->cursorPosition(), 0) << "shown from its first letter";
}

TEST_F(FollowUpDialogsTest, TheDiagnosisListOffersModifyAndDeleteOnlyOnARow)
{
    TPaciente_Osa_Diagnosticos lista(paciente, false);
    ASSERT_EQ(lista.DBGrid1->rowCount(), 0);
    // Collects seven flags in a fixed order: the buttons for new, modify and delete, then modify
    // in the menu and the pop-up, then delete in both. A missing action counts as not offered, so
    // it fails the last check instead of stopping the test.
    const auto offered = [&] {
        QList<bool> out{lista.btnNuevo->isEnabled(), lista.btnModificar->isEnabled(), lista.btnEliminar->isEnabled()};
        for (const char* name : {"MModificar", "PModificar", "MEliminar", "PEliminar"}) {
            QAction* a = lista.findChild<QAction*>(QLatin1String(name));
            out << (a && a->isEnabled());
        }
        return out;
    };
    EXPECT_EQ(offered(), QList<bool>({true, false, false, false, false, false, false}));
    Diagnostico d;
    d.idPaciente = paciente;
    d.inicio = QDate(2024, 2, 1);
    d.codigo = QStringLiteral("ZZ9.1");
    d.descripcion = QStringLiteral("PRUEBA");
    GuardarDiagnostico(*dm, d);
    // The diagnosis was stored without the list knowing. Choosing the view of the whole list makes
    // it load again.
    lista.findChild<QAction*>(QStringLiteral("TodosLosDiagnosticos1"))->trigger();
    ASSERT_EQ(lista.DBGrid1->rowCount(), 1);
    // No row was selected by the test, so the list itself must make the first row current after
    // loading; otherwise modify and delete would still be off.
    EXPECT_EQ(offered(), QList<bool>(7, true));
}

TEST_F(FollowUpDialogsTest, TheDiagnosisListsMenusChooseTheViewAndActOnTheRow)
{
    const auto diagnostico = [&](const char* codigo, QDate inicio, QDate fin) {
        Diagnostico d;
        d.idPaciente = paciente;
        d.inicio = inicio;
        d.fin = fin;
        d.codigo = QLatin1String(codigo);
        d.descripcion = QStringLiteral("PRUEBA ") + QLatin1String(codigo);
        return GuardarDiagnostico(*dm, d);
    };
    // One diagnosis still open and one that ended on 20 January, so the two views differ by
    // exactly one row.
    diagnostico("ZZ9.1", QDate(2024, 2, 1), QDate());
    diagnostico("ZZ9.2", QDate(2024, 1, 1), QDate(2024, 1, 20));

    TPaciente_Osa_Diagnosticos lista(paciente, false);
    EXPECT_EQ(lista.DBGrid1->rowCount(), 1) << "open diagnoses first";
    auto* todos = lista.findChild<QAction*>(QStringLiteral("TodosLosDiagnosticos1"));
    auto* abiertos = lista.findChild<QAction*>(QStringLiteral("DiagnosticosAbiertos1"));
    ASSERT_TRUE(todos && abiertos);
    EXPECT_TRUE(abiertos->isChecked());
    todos->trigger();
    EXPECT_EQ(lista.DBGrid1->rowCount(), 2);
    EXPECT_TRUE(todos->isChecked());
    EXPECT_FALSE(abiertos->isChecked()) << "a choice of one";

    // The same entries in the menu and on the grid's pop-up, on this list
    // and on the parameter chooser.
    TFormParamAnalisis parametros;
    const struct {
        QWidget* list;
        QAbstractItemView* grid;
        // The part of the action names that menu and pop-up share. With "M" or "P" in front,
        // "Nuevo" gives MNuevo for the menu and PNuevo for the pop-up.
        QStringList entries;
    } casos[] = {{&lista, lista.DBGrid1, {"Nuevo", "Modificar", "Eliminar"}},
                 {&parametros, parametros.DBGrid1, {"Nuevo", "Editar", "Borrar"}}};
    for (const auto& c : casos) {
        ASSERT_NE(c.list->findChild<QMenuBar*>(QStringLiteral("MainMenu1")), nullptr)
            << c.list->objectName().toStdString();
        for (const QString& e : c.entries)
            for (const char* where : {"M", "P"})
                ASSERT_NE(c.list->findChild<QAction*>(QLatin1String(where) + e), nullptr)
                    << c.list->objectName().toStdString() << e.toStdString();
        EXPECT_EQ(c.grid->contextMenuPolicy(), Qt::CustomContextMenu) << c.list->objectName().toStdString();
    }
    // The second row is ZZ9.2, the one that started earlier. After the deletion ZZ9.1 must remain,
    // which shows that the entry acts on the selected row and not on the first.
    lista.DBGrid1->selectRow(1);
    ASSERT_NE(lista.findChild<QAction*>(QStringLiteral("PEliminar")), nullptr);
    {
        // Answers the confirmation with result 1, the value of QDialog::Accepted, without naming
        // the class of the box or its buttons.
        ModalScript script({[](QWidget* w) { qobject_cast<QDialog*>(w)->done(1); }});
        lista.findChild<QAction*>(QStringLiteral("PEliminar"))->trigger();
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(lista.DBGrid1->rowCount(), 1);
    EXPECT_EQ(lista.DBGrid1->valorActual(QStringLiteral("CodDiag")).toString(), QStringLiteral("ZZ9.1"));

    ParametroAnalitico p;
    p.descripcion = QStringLiteral("GLUCOSA");
    p.maximo = QStringLiteral("110");
    GuardarParametro(*dm, p, QLocale(QLocale::Spanish, QLocale::Spain));
    // The chooser was built before the parameter existed, so it has to load again to show it.
    parametros.Cargar();
    ASSERT_EQ(parametros.DBGrid1->rowCount(), 1);
    ASSERT_NE(parametros.findChild<QAction*>(QStringLiteral("PBorrar")), nullptr);
    {
        ModalScript script({[](QWidget* w) { qobject_cast<QDialog*>(w)->done(1); }});
        parametros.findChild<QAction*>(QStringLiteral("PBorrar"))->trigger();
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(parametros.DBGrid1->rowCount(), 0);
}

// Where the decimal separator is the comma, a limit typed "150.000" is a
// format error, not a lower limit of 150 under which a platelet count of
// 120000 would never show red; the same limit typed whole is taken.
// A workshop run (-TODO) that opens a new record's editor harvests its
// captions but not its title, NUEVO, which the editor sets from what it
// edits: a stored record opened afterwards, in the workshop or not, is
// still titled EDITAR.
TEST_F(FollowUpDialogsTest, AWorkshopRunLeavesEachEditorTheTitleOfWhatItEdits)
{
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    // Capture mode and program arguments are shared by the whole process. The guard resets both
    // however the test ends, so a later test does not run as a workshop.
    const auto restore = qScopeGuard([] {
        Lenguaje()->setFormStringsCapture(false);
        setProgramArguments({});
    });
    using Make = std::function<std::unique_ptr<QDialog>(bool nuevo)>;
    const int pac = paciente;
    const struct {
        const char* name;
        // Builds the editor for a new record or for a stored one. The two differ in the id alone,
        // 0 against 1 (the problem editor is told by its second argument as well), and the test
        // stores no records: the title has to follow from what the editor is given.
        Make make;
    } cases[] = {
        {"problem",
         [pac](bool nuevo) {
             Prm p;
             p.idPaciente = pac;
             p.idPrm = nuevo ? 0 : 1;
             return std::unique_ptr<QDialog>(new TDlgOsa_PRM(p, nuevo));
         }},
        {"incident",
         [pac](bool nuevo) {
             Incidencia i;
             i.idPaciente = pac;
             i.idInci = nuevo ? 0 : 1;
             return std::unique_ptr<QDialog>(new TdlgOsa_MEDI_INCI(i, false));
         }},
        {"resource use",
         [pac](bool nuevo) {
             UsoRecurso u;
             u.idPaciente = pac;
             u.idUsoRecurso = nuevo ? 0 : 1;
             return std::unique_ptr<QDialog>(new TDlgOsa_Uso_RecursoSanitario(u, false));
         }},
        {"survey",
         [pac](bool nuevo) {
             Encuesta e;
             e.idPaciente = pac;
             e.idEncuesta = nuevo ? 0 : 1;
             return std::unique_ptr<QDialog>(new TDGLOsaEncuesta(e));
         }},
        {"diagnosis",
         [pac](bool nuevo) {
             Diagnostico d;
             d.idPaciente = pac;
             d.idDiag = nuevo ? 0 : 1;
             return std::unique_ptr<QDialog>(new TDlgOsa_Diagnosticos(d));
         }},
        {"parameter",
         [](bool nuevo) {
             ParametroAnalitico p;
             p.idParam = nuevo ? 0 : 1;
             return std::unique_ptr<QDialog>(new TDlgParamAnalisis(p));
         }},
        {"master text", [](bool nuevo) { return std::unique_ptr<QDialog>(new TDlgTabMaestras(1, nuevo ? 0 : 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments and the capture are set before the editor is made, so its construction and
        // its first showing both run in workshop mode.
        setProgramArguments({QStringLiteral("-TODO")});
        Lenguaje()->setFormStringsCapture(true);
        QString form;
        {
            const std::unique_ptr<QDialog> fresh = c.make(true);
            fresh->show();
            flushEvents();
            // The object name is kept because the harvested entries start with it, and the dialog
            // itself is gone by the time they are read.
            form = fresh->objectName();
            EXPECT_EQ(fresh->windowTitle(), QStringLiteral("NUEVO"));
        }
        const QStringList harvested = Lenguaje()->FicLenguaje();
        EXPECT_TRUE(std::any_of(harvested.begin(), harvested.end(), [&](const QString& e) {
            return e.startsWith(form + QLatin1Char('.'));
        })) << "the editor's captions are harvested";
        // Looks for the entry with its equals sign, so it concerns the title of the form itself
        // and not a caption whose name merely begins alike.
        EXPECT_FALSE(std::any_of(harvested.begin(), harvested.end(), [&](const QString& e) {
            return e.startsWith(form + QStringLiteral(".windowTitle="));
        })) << "its title is not";
        // The stored record is opened in both modes, right after the new one was harvested. A
        // title remembered from the first editor would show up here as NUEVO.
        for (bool workshop : {true, false}) {
            SCOPED_TRACE(workshop ? "workshop" : "normal");
            setProgramArguments(workshop ? QStringList{QStringLiteral("-TODO")} : QStringList{});
            Lenguaje()->setFormStringsCapture(workshop);
            const std::unique_ptr<QDialog> stored = c.make(false);
            stored->show();
            flushEvents();
            EXPECT_EQ(stored->windowTitle(), QStringLiteral("EDITAR"));
        }
    }
}

TEST_F(FollowUpDialogsTest, ALimitWithAPointIsRefusedWhereTheCommaIsDecimal)
{
    TDlgParamAnalisis dlg(ParametroAnalitico{});
    // Set on the dialog itself, so the test does not depend on the default locale of the machine.
    // It must be in place before ACEPTAR reads the limits.
    dlg.locale = QLocale(QLocale::Spanish, QLocale::Spain);
    dlg.show();
    QTest::keyClicks(dlg.DescParam, QStringLiteral("plaquetas"));
    QTest::keyClicks(dlg.VMin, QStringLiteral("150.000"));
    QTest::keyClicks(dlg.VMax, QStringLiteral("450000"));
    {
        ModalScript script({keepError(&errors)});
        QTest::mouseClick(dlg.btnAceptar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(errors, QStringList{QStringLiteral("EL DATO A INTRODUCIR ES INCORRECTO: LIMITE INFERIOR")});
    // The focus goes back to the box with the error, and nothing was stored, although the
    // description and the upper limit were acceptable.
    EXPECT_EQ(dlg.focusWidget(), dlg.VMin);
    EXPECT_EQ(count(QStringLiteral("OSA_ParamAnalisis")), 0);

    // setText replaces the refused text; typing with keyClicks would have added to it.
    dlg.VMin->setText(QStringLiteral("150000"));
    QTest::mouseClick(dlg.btnAceptar, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto rows = dm->rows(QStringLiteral("SELECT IDParam FROM OSA_ParamAnalisis"));
    ASSERT_EQ(rows.size(), 1u);
    // Read back with the same locale it was typed in. The text comes out as "150000", without a
    // grouping sign, so a later edit does not run into the format that was just refused.
    const auto p = LeerParametro(*dm, rows.front().value(QStringLiteral("IDParam")).toInt(), dlg.locale);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->minimo, QStringLiteral("150000"));
}

} // namespace
} // namespace qorv::test

// The treatment screens offscreen on the real schema: the screen in the
// patient workspace with a line created in the editor, modified, refused to
// a non-administrator, printed and closed; each page of the editor composed
// and refused; the patient treatment dialog picking a line; and a line
// saved from the screen planned into the 28 cells of a blister. With
// QORV_SCREENSHOTS set to a folder the screens are saved there.
#include "app/ui/DateField.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QorvScreen.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "base/net/BackgroundCall.h"
#include "care/DiagnosisStore.h"
#include "data/LoadPlanning.h"
#include "labels/Page.h"
#include "labels/ui/LabelScreens.h"
#include "machine/Recarga.h"
#include "patients/DoctorsList.h"
#include "patients/ui/DlgPacienteTratamiento.h"
#include "patients/ui/DlgTratamientoEditar.h"
#include "patients/ui/DoctorsDialog.h"
#include "patients/ui/DrugInfoCalls.h"
#include "patients/ui/FormPacienteTratamiento.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientScreens.h"
#include "patients/ui/PatientUi.h"
#include "patients/ui/PatientWorkspace.h"
#include "patients/ui/StartScreen.h"
#include "rules/DrugInformation.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/ComboMouse.h"
#include "support/ModalHooks.h"
#include "support/RealMouse.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"
#include "support/data/SignatureKeyPeer.h"
#include "support/http/DrugInfoPeer.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace qorv::test {
namespace {

// Answers the next message: keeps its text, presses yes (or no). Deleting
// the hook returned cancels it.
QPointer<QTimer> answer(QString* text, bool yes = true)
{
    // The hook runs once the next modal window is up, so it must be armed before the click that
    // opens that window: the click does not return until the window closes. `text` is written at
    // that later moment and must still be alive then; null means the message is not wanted.
    return whenModal([text, yes](QWidget* dlg) {
        if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("Text")); l && text)
            *text = l->text();
        // In the message window `lblAceptar` is the yes button and `Label1` the no button. A
        // window that has neither is closed instead, because one left open would keep the test
        // waiting in its modal loop.
        auto* b = dlg->findChild<QPushButton*>(yes ? QStringLiteral("lblAceptar") : QStringLiteral("Label1"));
        if (b)
            b->click();
        else
            dlg->close();
    });
}

// The fixture builds the program around the data module: language, preferences, two users, two
// medications, one patient, the screen registry and the main window. Tests open a screen, arm a
// hook for the modal window that will follow, click, and then read the SPD table or the grid. The
// hooks come first because a modal window blocks the click that opened it.
class TreatmentScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The language object and the preferences are globals that the screens read, so both are
        // created before any screen or window is.
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        Preferences->ofNombre = QStringLiteral("Farmacia del Sol");
        Preferences->Pais = QStringLiteral("0");
        // The last argument sets the user's level. The tests rely on `farma` being allowed to
        // change a treatment and on `aux` being refused.
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 0);
        // The two medications differ in their `SPD` flag, which decides how the editor opens.
        // 712345 is blistered and shows the dose pages at once; 654321 is not, and shows a free
        // text whose programme pages stay hidden until asked for.
        addMedication(712345, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 28}, {QStringLiteral("Definido"), 1}});
        addMedication(654321, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"),
                      {{QStringLiteral("SPD"), 0}});
        ana = addPatient(QStringLiteral("ANA LOPEZ RUIZ"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                          {QStringLiteral("IConInven"), 0},
                          {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                          {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)},
                          {QStringLiteral("FechaAlta"), QDate(2023, 1, 9)}});
        login(QStringLiteral("farma"));
        registerLabelScreens(screens);
        registerPatientScreens(screens);
        // The medication picker answers with the medication `picked`.
        screens.add(screenname::SelectMedicamento, [this](const ScreenContext& c) -> QWidget* {
            if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>()) {
                out->insert(QStringLiteral("accepted"), picked > 0);
                out->insert(QStringLiteral("code"), QString::number(picked));
            }
            // There is no widget to show, because the answer has already been written into the
            // caller's map.
            return nullptr;
        });
        screens.setDataModule(dm.get());
        // The window takes the registry in its constructor and the registry is then told of the
        // window, so the two calls keep this order.
        window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        screens.setMainWindow(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
        flushEvents();
        // The patient is made the current one here, since the screens that are opened without an
        // id work on the selected patient.
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(ana)));
    }
    void TearDown() override
    {
        // The window goes first. As a member it would otherwise outlive this method, and its
        // widgets would be destroyed after the preferences they read had been freed.
        window.reset();
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // An ASSERT in a helper leaves only the helper. After a failed login the calling test is
    // marked as failed but carries on with the user it had.
    void login(const QString& user) { ASSERT_TRUE(dm->Usuario_CheckLogin(user, QString())); }
    void shot(QWidget* w, const char* name)
    {
        // Without the environment variable the method returns at once, so an ordinary run writes
        // no files.
        const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        flushEvents();
        w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
    }
    QVariantMap spd(const QString& where = QStringLiteral("1=1"))
    {
        // The highest id comes first, so with the default condition this is the line inserted
        // last. An empty table gives an empty map, which callers can test with isEmpty().
        const auto r = dm->rows(QStringLiteral("SELECT * FROM SPD WHERE ") + where
                                + QStringLiteral(" ORDER BY id DESC"));
        return r.empty() ? QVariantMap() : r.front();
    }
    // Runs `fill` in the editor when it shows, then ACEPTAR.
    void inEditor(std::function<void(TDlgTratamientoEditarv2*)> fill, bool accept = true)
    {
        // `fill` and `accept` are captured by value because the hook runs after inEditor has
        // returned. What `fill` itself captures by reference must live until the click that opens
        // the editor returns, which holds for locals of the test. With `accept` false the editor
        // is left through its cancel button.
        whenModal([fill, accept](QWidget* w) {
            auto* dlg = qobject_cast<TDlgTratamientoEditarv2*>(w);
            ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
            fill(dlg);
            if (accept)
                dlg->Aceptar->click();
            else
                dlg->BtCancel->click();
        });
    }

    ScreenOpeners screens;
    std::unique_ptr<TFCargasFichero> window;
    std::vector<labels::Document> printed;
    int ana = 0;
    int picked = 0;
};

// The steps share one line of treatment and depend on their order. Creating it gives MODIFICAR
// something to change, the refusals need it still there, and the final deletion expects it to be
// the only row in SPD.
TEST_F(TreatmentScreensTest, InTheWorkspaceALineIsCreatedModifiedRefusedPrintedAndClosed)
{
    TMenuPaciente* menu = AbrirMenuPaciente();
    ASSERT_NE(menu, nullptr);
    flushEvents();
    // The menu hosts one screen at a time. The cast of its hosted screen gives null if the action
    // opened something else, which the ASSERT below catches.
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->IDPaciCode, QString::number(ana));
    EXPECT_EQ(screen->DBGTratamiento->rowCount(), 0);
    // No line: nothing to modify or delete is offered.
    EXPECT_FALSE(screen->TratamientoModificar->isEnabled());
    EXPECT_FALSE(screen->TratamientoBorrar->isEnabled());

    // INTRODUCIR MEDICAMENTO: the picked medication gets a new line.
    picked = 712345;
    inEditor([](TDlgTratamientoEditarv2* e) {
        // `LAdd` tells the two uses of the editor apart: it is hidden while a new line is made and
        // visible when a stored line is modified, as the MODIFICAR step checks.
        EXPECT_FALSE(e->LAdd->isVisible());
        // Each click adds one unit to its take. One at breakfast and one at dinner give 1-0-1-0,
        // in the order breakfast, lunch, dinner, night. `RBD1` with 1 in `Dnum` means every single
        // day and adds D:D:1, so the stored dose is 1-0-1-0:D:D:1.
        e->findChild<QPushButton*>(QStringLiteral("DesayunoMas"))->click();
        e->findChild<QPushButton*>(QStringLiteral("CenaMas"))->click();
        e->RBD1->setChecked(true);
        e->Dnum->setText(QStringLiteral("1"));
        e->edtMedico->setEditText(QStringLiteral("DRA. GIL"));
    });
    screen->Medicamento->click();
    flushEvents();
    QVariantMap row = spd();
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value(QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-1-0:D:D:1"));
    EXPECT_EQ(row.value(QStringLiteral("idPaciente")).toInt(), ana);
    ASSERT_EQ(screen->DBGTratamiento->rowCount(), 1);
    EXPECT_EQ(screen->DBGTratamiento->item(0, 1)->text(), QStringLiteral("ENALAPRIL 20 MG 28 COMP"));
    EXPECT_EQ(screen->DBGTratamiento->item(0, 0)->foreground().color(), QColor(0, 0, 255));
    shot(window.get(), "treatment-screen.png");
    EXPECT_TRUE(screen->TratamientoModificar->isEnabled());
    EXPECT_TRUE(screen->TratamientoBorrar->isEnabled());

    // MODIFICAR: the night take added.
    inEditor([](TDlgTratamientoEditarv2* e) {
        EXPECT_TRUE(e->LAdd->isVisible());
        // The counter must already hold the stored breakfast dose when the editor opens. The click
        // on night then changes 1-0-1-0 into 1-0-1-1 without touching the other takes.
        EXPECT_EQ(e->takeCounters[0]->text(), QStringLiteral("1"));
        e->findChild<QPushButton*>(QStringLiteral("NocheMas"))->click();
    });
    screen->TratamientoModificar->click();
    flushEvents();
    EXPECT_EQ(spd().value(QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-1-1:D:D:1"));
    // The grid shows the posology as people read it, not the stored code.
    EXPECT_EQ(screen->DBGTratamiento->item(0, 4)->text(), QStringLiteral("1-0-1-1"));

    // A non-administrator may neither modify nor delete.
    login(QStringLiteral("aux"));
    QString refusal;
    answer(&refusal);
    screen->TratamientoModificar->click();
    flushEvents();
    EXPECT_EQ(refusal, QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
    // The text is cleared because both refusals use the same words: without this, a deletion that
    // said nothing would still pass on the message kept from MODIFICAR.
    refusal.clear();
    answer(&refusal);
    screen->TratamientoBorrar->click();
    flushEvents();
    EXPECT_EQ(refusal, QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
    EXPECT_EQ(count(QStringLiteral("SPD")), 1);
    // The deletion at the end must succeed, so the user with permission logs in again.
    login(QStringLiteral("farma"));

    // IMPRIMIR: the printed treatment with its access-log row.
    screen->documentViewer = [this](const labels::Document& d) {
        // The viewer callback replaces the print preview: it keeps the document for the checks and
        // reports it as handled.
        printed.push_back(d);
        return true;
    };
    screen->Label1->click();
    flushEvents();
    ASSERT_EQ(printed.size(), 1u);
    ASSERT_FALSE(printed[0].pages.empty());
    EXPECT_NE(printed[0].pages[0].find(QStringLiteral("QRMedicamento")), nullptr);
    // The action logged is the word Listado followed by the document's title, and one print must
    // leave exactly one such row.
    EXPECT_EQ(
        dm->fgleerdato(
              QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'Listado TRATAMIENTO DEL PACIENTE'"))
            .toInt(),
        1);

    // Closing stores a version; again without a change stores none.
    const int before = count(QStringLiteral("SPDHIST"));
    // Going to another page of the menu closes the treatment screen, and it is this closing that
    // stores the version in SPDHIST.
    menu->ejecutar(PatientAction::Ficha);
    flushEvents();
    EXPECT_GT(count(QStringLiteral("SPDHIST")), before);
    const int after = count(QStringLiteral("SPDHIST"));
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    menu->ejecutar(PatientAction::Ficha);
    flushEvents();
    EXPECT_EQ(count(QStringLiteral("SPDHIST")), after);

    // BORRAR, confirmed.
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    // The menu has left the treatment and come back since `screen` was taken, so the pointer is
    // fetched again instead of using one that belonged to a closed screen.
    screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    // Null, because only the yes matters here and not the words of the question.
    answer(nullptr);
    screen->TratamientoBorrar->click();
    flushEvents();
    EXPECT_EQ(count(QStringLiteral("SPD")), 0);
    EXPECT_EQ(screen->DBGTratamiento->rowCount(), 0);
}

// Another workstation saves the line while the editor shows it: ACEPTAR
// writes nothing over it, says so, and the editor shows the line as it now
// stands for the change to be made again.
TEST_F(TreatmentScreensTest, ALineSavedElsewhereWhileTheEditorShowsItIsSaidAndShownAnew)
{
    // The line goes straight into the table, so its id is known and the other workstation can
    // address it.
    const int id = int(insert(QStringLiteral("SPD"),
                              {{QStringLiteral("idPaciente"), ana},
                               {QStringLiteral("idMedicamento"), 712345},
                               {QStringLiteral("Inicio"), QDate(2026, 3, 1)},
                               {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                               {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                               {QStringLiteral("IactTrat"), 1}}));
    TMenuPaciente* menu = AbrirMenuPaciente();
    ASSERT_NE(menu, nullptr);
    flushEvents();
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->DBGTratamiento->rowCount(), 1);
    screen->DBGTratamiento->selectRow(0);

    OtherWorkstation other;
    QString said, notesShown, doctorShown;
    bool stillOpen = false;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgTratamientoEditarv2*>(w);
        ASSERT_NE(dlg, nullptr);
        // The moment matters: the editor has already loaded the line and has not yet saved it. Had
        // the notes changed before the editor opened, they would simply have been loaded and there
        // would be no conflict to report.
        other.exec(QStringLiteral("UPDATE SPD SET Notas = 'TOMAR CON COMIDA' WHERE id = :id"),
                   {{QStringLiteral("id"), id}});
        // This is the change that must lose. After the message the doctor's box is empty again and
        // the stored `Medico` stays empty, while the other workstation's notes appear in the
        // editor and remain in the table.
        dlg->edtMedico->setEditText(QStringLiteral("DR. PEREZ"));
        // Armed from inside the editor's own hook, because the message opens on top of the editor
        // while the click on ACEPTAR is still running.
        answer(&said, true);
        dlg->Aceptar->click();
        flushEvents();
        // The editor's state is read here and compared after it has closed; the cancel below then
        // lets the click on MODIFICAR return.
        stillOpen = dlg->isVisible();
        notesShown = dlg->MemoNotas->toPlainText();
        doctorShown = dlg->edtMedico->currentText();
        dlg->BtCancel->click();
    });
    screen->TratamientoModificar->click();
    flushEvents();
    EXPECT_TRUE(said.contains(QStringLiteral("OTRO PUESTO"))) << said.toStdString();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(notesShown, QStringLiteral("TOMAR CON COMIDA"));
    EXPECT_TRUE(doctorShown.isEmpty());
    EXPECT_EQ(spd().value(QStringLiteral("Notas")).toString(), QStringLiteral("TOMAR CON COMIDA"));
    EXPECT_TRUE(spd().value(QStringLiteral("Medico")).toString().isEmpty());
}

// This is the entry point of the second program, not a check in its own right. runPeer starts it
// by its test name with a role, which peerRole() returns. In an ordinary run the role is empty and
// the test is skipped.
TEST(TreatmentScreensPeer, Run)
{
    if (peerRole().isEmpty()) {
        GTEST_SKIP() << "run by the two-program tests only";
    }
    runSignatureKeyPeer();
}

// This workstation runs since before another one made the pharmacy's
// signature key with its first signature. Here the doctors list is opened
// and closed from a line's MEDICO box, and a doctor typed there is added:
// the signature still verifies at a workstation started afterwards, and
// this one now holds the stored key.
// A doctor's name typed whole (50 characters, wider than its box) reads
// from its first letter once the pharmacist moves on, as a name the editor
// was given does.
TEST_F(TreatmentScreensTest, ALongDoctorTypedShowsFromItsStartOnceLeft)
{
    TMenuPaciente* menu = AbrirMenuPaciente();
    ASSERT_NE(menu, nullptr);
    flushEvents();
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    picked = 712345;
    const QString doctor = QStringLiteral("DRA. MARIA DEL CARMEN FERNANDEZ DE LA TORRE GARCIA");
    ASSERT_EQ(doctor.size(), 50);
    int cursor = -1;
    bool wider = false;
    inEditor([&](TDlgTratamientoEditarv2* e) {
        // Key presses and focus changes count only in the active window, so the test waits for the
        // editor to become active before it gives the box the focus.
        e->activateWindow();
        EXPECT_TRUE(waitFor([e] { return e->isActiveWindow(); }));
        QLineEdit* box = e->edtMedico->lineEdit();
        e->edtMedico->setFocus();
        EXPECT_TRUE(waitFor([e] { return e->edtMedico->hasFocus(); }));
        box->clear();
        // The name is typed key by key, which leaves the cursor after its last letter and the box
        // scrolled to the end. A cursor at 0 afterwards can therefore only come from what the
        // editor does when the field is left.
        QTest::keyClicks(e->edtMedico, doctor);
        // Measured with the box's own font. If the name fitted, a cursor at the start would say
        // nothing about which part of it is visible.
        wider = box->fontMetrics().horizontalAdvance(doctor) > box->width();
        // Leaving a doctor not in the list asks to add it: no.
        answer(nullptr, false);
        // Moving the focus is what triggers the question, so the answer had to be armed before
        // this line.
        e->Dnum->setFocus();
        EXPECT_TRUE(waitFor([e] { return !e->edtMedico->hasFocus(); }));
        EXPECT_EQ(box->text(), doctor);
        cursor = box->cursorPosition();
        // A take and a repetition are filled in because ACEPTAR refuses a line without them, and
        // the test goes on to read the stored doctor.
        e->findChild<QPushButton*>(QStringLiteral("DesayunoMas"))->click();
        e->RBD1->setChecked(true);
        e->Dnum->setText(QStringLiteral("1"));
    });
    screen->Medicamento->click();
    flushEvents();
    EXPECT_TRUE(wider) << "the name is wider than its box";
    EXPECT_EQ(cursor, 0) << "shown from its first letter";
    EXPECT_EQ(spd().value(QStringLiteral("Medico")).toString(), doctor) << "stored whole";
}

TEST_F(TreatmentScreensTest, TheDoctorsListSavedHereKeepsTheSignatureKeyMadeElsewhere)
{
    const QString firma = folder.file(QStringLiteral("firma.txt"));
    QString said;
    // Another process makes the key and signs first; the file carries its signature to the process
    // that verifies it at the end.
    ASSERT_TRUE(runPeer(QStringLiteral("TreatmentScreensPeer.Run"), QStringLiteral("sign"), {firma}, &said))
        << said.toStdString();
    // This is the situation under test: the key is already in the database, while the preferences
    // loaded here before it was made still hold none.
    ASSERT_TRUE(Preferences->FirmaClave.isEmpty());

    TMenuPaciente* menu = AbrirMenuPaciente();
    ASSERT_NE(menu, nullptr);
    flushEvents();
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    picked = 712345;
    bool listShown = false;
    QString asked;
    inEditor(
        [&](TDlgTratamientoEditarv2* e) {
            // The double click in the doctor's box opens the list as a second modal window above
            // the editor. Its hook is armed first, and `Label7` closes the list again.
            whenModalOf<TdlgMedicos>([&](TdlgMedicos* list) {
                listShown = true;
                list->Label7->click();
            });
            QTest::mouseDClick(e->edtMedico->lineEdit(), Qt::LeftButton);
            flushEvents();
            // The list has gone: the editor is the window typed into again.
            e->activateWindow();
            ASSERT_TRUE(waitFor([e] { return e->isActiveWindow(); }));
            e->edtMedico->setFocus();
            ASSERT_TRUE(waitFor([e] { return e->edtMedico->hasFocus(); }));
            e->edtMedico->setEditText(QStringLiteral("DR. NUEVO"));
            // Yes adds the doctor to the shared list, which saves the preferences from this
            // program. That save must not put this program's empty key over the stored one.
            answer(&asked, true);
            QTest::keyClick(e->edtMedico, Qt::Key_Tab);
            flushEvents();
        },
        false);
    // The editor was cancelled, so no line is saved. The doctor added to the list does not depend
    // on that and is expected in the preferences below.
    screen->Medicamento->click();
    flushEvents();
    EXPECT_TRUE(listShown);
    EXPECT_TRUE(asked.contains(QStringLiteral("MEDICO"))) << asked.toStdString();
    EXPECT_TRUE(Preferences->ListaMedicos.contains(QStringLiteral("DR. NUEVO")));
    // After the save the key is no longer empty here, which shows that the stored one was taken
    // over. The verification that follows runs in a fresh process, so it relies on what the
    // database holds and not on this program's memory.
    EXPECT_FALSE(Preferences->FirmaClave.isEmpty());
    ASSERT_TRUE(runPeer(QStringLiteral("TreatmentScreensPeer.Run"), QStringLiteral("verify"), {firma}, &said))
        << said.toStdString();
}

// A click on a title of either list sorts it; the clicked title turns
// maroon and the one sorted before goes back to the scheme's colour.
TEST_F(TreatmentScreensTest, ATitleClickSortsTheListsAndMarksTheTitleMaroon)
{
    // Inventory handling is switched on before the screen opens, because the inventory grid's
    // titles are clicked as well as the treatment's.
    Preferences->iGestionarInventario = true;
    for (const int med : {712345, 654321})
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("Inicio"), QDate(2024, 3, 4)},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                {QStringLiteral("IactTrat"), 1}});
    TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
    ASSERT_NE(screen, nullptr);
    flushEvents();
    const QColor maroon(0x80, 0, 0), scheme(0x4E, 0x68, 0x9A);
    for (QorvGrid* grid : {screen->DBGTratamiento, screen->DBGInventario}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        QHeaderView* header = grid->horizontalHeader();
        // The colour is read from the header's model data and not from pixels, so the result does
        // not depend on how the style paints the title.
        const auto titleColour = [grid](int column) {
            return grid->model()->headerData(column, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color();
        };
        const auto click = [header](int column) {
            // A header receives its mouse events through its viewport. The point lies four pixels
            // inside the column's left edge, converted to viewport coordinates, and halfway down
            // the title.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
            flushEvents();
        };
        // Two different titles are clicked in turn, so each is seen both marked and returned to
        // the scheme's colour.
        click(1);
        EXPECT_EQ(titleColour(1), maroon);
        EXPECT_EQ(titleColour(0), scheme);
        click(0);
        EXPECT_EQ(titleColour(0), maroon);
        EXPECT_EQ(titleColour(1), scheme);
    }
    // The medication column sorts by name: OMEPRAZOL after ENALAPRIL, then before.
    QHeaderView* header = screen->DBGTratamiento->horizontalHeader();
    // The loop left this grid sorted by column 0. The first click on column 1 therefore starts a
    // new order by name and the second reverses it. With two lines of different names, the first
    // row must change between them.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 4, header->height() / 2));
    flushEvents();
    const QString first = screen->DBGTratamiento->item(0, 1)->text();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 4, header->height() / 2));
    flushEvents();
    EXPECT_NE(screen->DBGTratamiento->item(0, 1)->text(), first);
    shot(screen, "treatment-sorted-title.png");
}

// With the analysis running by itself (IValTrataAuto 1) the loopback
// drug-information service is asked again after a line is deleted, after
// the editor of a line closes and after a medication is introduced, and
// what it answers shows.
TEST_F(TreatmentScreensTest, TheAutomaticAnalysisRunsAgainAfterEachChangeOfTheLines)
{
    BotPlusPeer service;
    ASSERT_FALSE(service.cert.isNull());
    // A busy machine must not turn a slow answer into a service that is down.
    service.settings.timeoutMs = 20000;
    const QString path = QStringLiteral("/WebServiceBDM.asmx");
    const QByteArray quiet = soapReply(QString());
    // This reply holds one record, an interaction between the two medicines, while the quiet reply
    // holds none. The `Label3` notice stays hidden after the quiet one and appears after this one.
    const QByteArray serious = soapReply(
        QStringLiteral("<Registro><SignificacionClinica>Amplia "
                       "evidencia/Evitar</SignificacionClinica><CodigoMedicamento1>712345</CodigoMedicamento1>"
                       "<Medicamento1>ENALAPRIL</Medicamento1><CodigoMedicamento2>654321</"
                       "CodigoMedicamento2><Medicamento2>OMEPRAZOL</Medicamento2>"
                       "</Registro>"));
    service.peer->server().answerSequence("POST", path, {quiet});
    // The client is a program-wide setting that points into the local `service`. `reset` is
    // declared after `service`, so it is destroyed before it, as locals are destroyed in reverse
    // order.
    setProgramDrugInfo(service.client.get());
    // An analysis still asking the service when the test ends would ask one
    // that is gone: the service goes only once none runs.
    DrugInfoServiceReset reset;
    // `Bot_activo` turns the service on and `IValTrataAuto` makes the analysis start by itself.
    // Both are set before the screen opens, because the first analysis checked is the one that
    // opening it starts.
    Preferences->Bot_activo = 1;
    Preferences->IValTrataAuto = 1;
    // Two active lines, each with a pack whose seven-digit code is asked by its first six.
    std::vector<int> lines;
    for (const auto& [med, real] : {std::pair{712345, 7123453}, std::pair{654321, 6543214}}) {
        lines.push_back(int(insert(QStringLiteral("SPD"),
                                   {{QStringLiteral("idPaciente"), ana},
                                    {QStringLiteral("idMedicamento"), med},
                                    {QStringLiteral("Inicio"), QDate(2024, 3, 4)},
                                    {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                    {QStringLiteral("IactTrat"), 1}})));
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("IdMedicamentoReal"), real},
                {QStringLiteral("Lote"), QStringLiteral("L1")},
                {QStringLiteral("CantidadRestante"), 28},
                {QStringLiteral("FechaAsignacion"), QDate(2024, 3, 1)}});
    }
    const auto asked = [&service] { return int(service.peer->server().requests().size()); };
    // Waits until the service was asked after `before` and that analysis
    // has finished and shown its answer (when `shown`, its interaction).
    const auto askedAfter = [&](TFormPacienteTratamiento* screen, int before, bool shown) {
        // Counting requests alone would be too early, since the service records a call before the
        // screen has its answer. The wait therefore also needs the background calls to have ended
        // and, where an interaction is expected, its notice to be showing.
        EXPECT_TRUE(waitFor([&] {
            return asked() > before && backgroundCallsRunning(QStringLiteral("druginfo-call")) == 0
                && (!shown || !screen->Label3->isHidden());
        })) << "asked "
            << asked() << " times, " << before << " before";
        flushEvents();
        // The new total is handed back to serve as the starting point of the next step.
        return asked();
    };

    TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
    ASSERT_NE(screen, nullptr);
    // Starting from 0 requests: opening the screen is enough to make the service be asked once.
    int before = askedAfter(screen, 0, false);
    EXPECT_GE(before, 1);
    EXPECT_TRUE(screen->Label3->isHidden());

    // BORRAR: the service is asked again and its interaction shows.
    service.peer->server().answerSequence("POST", path, {serious});
    // The reply was switched to the serious one after the first analysis ended, so its notice can
    // only come from a new call. The service answers with this fixed text whichever lines are
    // sent, which is why the interaction appears although one line remains.
    screen->selectRow(screen->DBGTratamiento->rowCount() - 1);
    answer(nullptr);
    screen->TratamientoBorrar->click();
    EXPECT_GT(askedAfter(screen, before, true), before);
    EXPECT_EQ(count(QStringLiteral("SPD")), 1);
    EXPECT_FALSE(screen->Label3->isHidden());
    shot(screen, "treatment-analysed-again.png");

    // MODIFICAR, closed without a change: asked again.
    before = asked();
    // Nothing is filled in and the editor is cancelled, so the stored line does not change;
    // closing the editor is enough to start the analysis.
    inEditor([](TDlgTratamientoEditarv2*) {}, false);
    screen->selectRow(0);
    screen->TratamientoModificar->click();
    EXPECT_GT(askedAfter(screen, before, false), before);

    // INTRODUCIR MEDICAMENTO, the picker left: asked again.
    before = asked();
    // With 0 the picker reports that nothing was accepted. No line is made, and the service is
    // still asked again.
    picked = 0;
    screen->Medicamento->click();
    EXPECT_GT(askedAfter(screen, before, false), before);
}

// The workshop mode (-TODO) collects the editor's captions, never the
// doses a line showed: after a 1-0-1-0 line was opened there, a 0-0-0-1
// line opens with its own doses in the normal mode and ACEPTAR with nothing
// touched stores them as they were. A language file that already holds
// doses under the counters' keys changes nothing either.
TEST_F(TreatmentScreensTest, TheDoseCountersShowTheLinesOwnDosesAfterTheWorkshopMode)
{
    addMedication(700123, QStringLiteral("AMLODIPINO"), QStringLiteral("5 MG 30 COMP"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 30}, {QStringLiteral("Definido"), 1}});
    TMenuPaciente* menu = AbrirMenuPaciente();
    ASSERT_NE(menu, nullptr);
    flushEvents();
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    // Creates a line from the screen by clicking each named button once. The names are captured by
    // value because the hook outlives the statement that arms it. Breakfast and dinner give
    // 1-0-1-0 and night alone gives 0-0-0-1, each repeated daily.
    const auto addLine = [&](int medication, std::vector<const char*> steps) {
        picked = medication;
        inEditor([steps](TDlgTratamientoEditarv2* e) {
            for (const char* step : steps)
                e->findChild<QPushButton*>(QLatin1String(step))->click();
            e->RBD1->setChecked(true);
            e->Dnum->setText(QStringLiteral("1"));
        });
        screen->Medicamento->click();
        flushEvents();
    };
    addLine(712345, {"DesayunoMas", "CenaMas"});
    addLine(700123, {"NocheMas"});
    const auto doseOf = [&](int medication) {
        return dm
            ->fgleerdato(QStringLiteral("SELECT Dosis FROM SPD WHERE idMedicamento = :m"),
                         {{QStringLiteral("m"), medication}})
            .toString();
    };
    ASSERT_EQ(doseOf(712345), QStringLiteral("1-0-1-0:D:D:1"));
    ASSERT_EQ(doseOf(700123), QStringLiteral("0-0-0-1:D:D:1"));
    // The row is looked up by the start of the medicine's name, so the test does not depend on the
    // order in which the grid lists the two lines.
    const auto rowOf = [&](const QString& name) {
        for (int r = 0; r < screen->DBGTratamiento->rowCount(); ++r)
            if (screen->DBGTratamiento->item(r, 1)->text().startsWith(name))
                return r;
        return -1;
    };
    // Joins the four counters with hyphens, which is the form of the dose before its repetition
    // rule, so the result can be compared with the stored text by eye.
    const auto countersOf = [](TDlgTratamientoEditarv2* e) {
        QStringList out;
        for (QLabel* l : e->takeCounters)
            out << l->text();
        return out.join(QLatin1Char('-'));
    };

    // The 1-0-1-0 line opened in the workshop mode with the harvest on.
    setProgramArguments({QStringLiteral("-TODO")});
    // The capture is on only while this one editor is opened and closed. It and the program
    // argument are both put back before the normal mode is checked, or the second half would still
    // run in the workshop mode.
    Lenguaje()->setFormStringsCapture(true);
    screen->DBGTratamiento->selectRow(rowOf(QStringLiteral("ENALAPRIL")));
    QString shown;
    // The editor is cancelled, so this visit can affect the later ones only through the language
    // entries it collects.
    inEditor([&shown, countersOf](TDlgTratamientoEditarv2* e) { shown = countersOf(e); }, false);
    screen->TratamientoModificar->click();
    flushEvents();
    Lenguaje()->setFormStringsCapture(false);
    setProgramArguments({});
    EXPECT_EQ(shown, QStringLiteral("1-0-1-0"));
    // No collected entry may belong to the editor and be keyed to one of its `Label...` counters.
    // Such an entry would hold a dose as if it were a caption and would be applied to the next
    // line opened.
    for (const QString& entry : Lenguaje()->FicLenguaje())
        EXPECT_FALSE(entry.contains(QStringLiteral(".Label"))
                     && entry.startsWith(QStringLiteral("DlgTratamientoEditar")))
            << entry.toStdString();

    // The 0-0-0-1 line in the normal mode: its own doses, stored unchanged.
    const QStringList oldHarvest = {QStringLiteral("DlgTratamientoEditarv2.LabelDesayuno.text=1||||||||"),
                                    QStringLiteral("DlgTratamientoEditarv2.LabelCena.text=1||||||||"),
                                    QStringLiteral("DlgTratamientoEditarv2.LabelNoche.text=0||||||||")};
    // The second pass adds entries that hold 1 for breakfast and dinner and 0 for night. If the
    // editor applied them, the 0-0-0-1 line would show 1-0-1-0, and ACEPTAR would store that wrong
    // dose.
    for (const bool withOldHarvest : {false, true}) {
        SCOPED_TRACE(withOldHarvest ? "a language file holding doses" : "after the workshop mode");
        if (withOldHarvest)
            Lenguaje()->setEntries(Lenguaje()->FicLenguaje() + oldHarvest);
        screen->DBGTratamiento->selectRow(rowOf(QStringLiteral("AMLODIPINO")));
        shown.clear();
        // ACEPTAR is pressed with nothing touched, so what gets stored is whatever the counters
        // hold. That turns a wrong display into a wrong dose in the table, which the last check
        // would catch.
        inEditor([&shown, countersOf](TDlgTratamientoEditarv2* e) { shown = countersOf(e); });
        screen->TratamientoModificar->click();
        flushEvents();
        EXPECT_EQ(shown, QStringLiteral("0-0-0-1"));
        EXPECT_EQ(doseOf(700123), QStringLiteral("0-0-0-1:D:D:1"));
    }
}

TEST_F(TreatmentScreensTest, NoInterfaceIsSaidOnlyWhileTheDrugInformationServiceIsOff)
{
    TMenuPaciente* menu = AbrirMenuPaciente();
    ASSERT_NE(menu, nullptr);
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    // Off, then switched on and the screen filled again.
    for (const int activo : {0, 1}) {
        SCOPED_TRACE(activo);
        Preferences->Bot_activo = activo;
        // The same screen is filled again after the preference changes, so the second pass also
        // checks that a notice shown in the first one goes away.
        screen->UILoadFromDS();
        // Visibility and text are checked together: the label may be hidden while it keeps its old
        // text, or be visible with another notice.
        const bool sinInterfase = !screen->Lavisos->isHidden()
            && screen->Lavisos->text() == QStringLiteral("Sin Interfase con BotPlus");
        EXPECT_EQ(sinInterfase, activo == 0);
    }
}

TEST_F(TreatmentScreensTest, EachEditorPageComposesAndRefuses)
{
    // One case of the table. `fill` works the editor's controls before ACEPTAR; then exactly one
    // of `stored` and `message` is set, for a line that is saved or one that is refused. A null
    // `shot` takes no picture.
    struct Page {
        const char* what;
        std::function<void(TDlgTratamientoEditarv2*)> fill;
        const char* stored; // null: refused with `message`
        const char* message;
        const char* shot;
    };
    const Page pages[] = {
        {"DIAS without a criterion",
         [](TDlgTratamientoEditarv2* e) { e->findChild<QPushButton*>(QStringLiteral("DesayunoMas"))->click(); },
         nullptr, "SELECCIONAR UN CRITERIO DE REPETICION", nullptr},
        {"DIAS runs",
         [](TDlgTratamientoEditarv2* e) {
             // Lunch gets one unit, and the fraction at index 2 gives breakfast a half, written
             // 0,5. The runs of 21 days on and 7 off complete the rule as 0,5-1-0-0:D:R:21:7.
             e->findChild<QPushButton*>(QStringLiteral("ComidaMas"))->click();
             e->takeFractions[0]->setCurrentIndex(2);
             e->RBD2->setChecked(true);
             e->DnumT->setText(QStringLiteral("21"));
             e->DnumD->setText(QStringLiteral("7"));
         },
         "0,5-1-0-0:D:R:21:7", nullptr, "treatment-editor-days.png"},
        {"MENSUAL untouched day",
         [](TDlgTratamientoEditarv2* e) {
             // The dose and the number of months are given but the day of the month is left
             // untouched, so that missing day is the one reason for the refusal.
             e->findChild<QPushButton*>(QStringLiteral("NocheMas"))->click();
             e->PSPD->setCurrentIndex(2);
             e->RBM1->setChecked(true);
             e->M1num->setText(QStringLiteral("1"));
         },
         nullptr, "FALTA INDICAR EL DIA DEL MES", nullptr},
        {"MENSUAL k-th weekday",
         [](TDlgTratamientoEditarv2* e) {
             e->PSPD->setCurrentIndex(2);
             e->findChild<QPushButton*>(QStringLiteral("DesayunoMas"))->click();
             e->RBM2->setChecked(true);
             // The stored figures count from 1 while the lists count from 0: index 4 is stored as
             // 5 and index 7 as 8. With one month as the interval the rule ends in M:P:5:8:1.
             e->M2NCur->setCurrentIndex(4);
             e->M2DetCur->setCurrentIndex(7);
             e->M2num->setText(QStringLiteral("1"));
         },
         "1-0-0-0:M:P:5:8:1", nullptr, "treatment-editor-monthly.png"},
        {"SEMANAL empty", [](TDlgTratamientoEditarv2* e) { e->PSPD->setCurrentIndex(1); }, nullptr,
         "NO SE HA ESPECIFICADO NINGUNA TOMA", nullptr},
        {"SEMANAL stamped",
         [](TDlgTratamientoEditarv2* e) {
             e->PSPD->setCurrentIndex(1);
             // On the weekly page the amount is set first and then stamped. A double click on a
             // row's caption fills that take for the seven days, and one on a cell fills just that
             // cell. The cells run day by day with four takes each, so cell 3 is Monday night and
             // the text starts 1-0-0-1.
             e->findChild<QPushButton*>(QStringLiteral("DosisMas"))->click();
             QTest::mouseDClick(e->rowCaptions[0], Qt::LeftButton);
             QTest::mouseDClick(e->cells[3], Qt::LeftButton);
         },
         "1-0-0-1-1-0-0-0-1-0-0-0-1-0-0-0-1-0-0-0-1-0-0-0-1-0-0-0:T", nullptr, "treatment-editor-weekly.png"},
    };
    for (const Page& p : pages) {
        QString message;
        bool shotTaken = false;
        whenModal([&, p](QWidget* w) {
            auto* e = qobject_cast<TDlgTratamientoEditarv2*>(w);
            ASSERT_NE(e, nullptr);
            p.fill(e);
            flushEvents();
            if (p.shot && !shotTaken) {
                shot(e, p.shot);
                shotTaken = true;
            }
            // The message hook is armed only for the cases that must be refused. In the others no
            // message comes, and a hook left waiting would answer a later window.
            if (!p.stored)
                answer(&message, true);
            e->Aceptar->click();
            if (!p.stored) {
                flushEvents();
                EXPECT_TRUE(e->isVisible()) << p.what; // refused: still open
                // A refusal leaves the editor open, so it is cancelled here; otherwise the call
                // below would not return.
                e->BtCancel->click();
            }
        });
        int saved = 0;
        const bool ok = EditarLineaTratamiento(0, ana, 712345, false, false, &saved);
        flushEvents();
        if (p.stored) {
            EXPECT_TRUE(ok) << p.what;
            EXPECT_EQ(spd(QStringLiteral("id = %1").arg(saved)).value(QStringLiteral("Dosis")).toString(),
                      QLatin1String(p.stored))
                << p.what;
        } else {
            EXPECT_FALSE(ok) << p.what;
            EXPECT_EQ(message, QLatin1String(p.message)) << p.what;
        }
    }
    // Three of the six cases are stored; the refused ones must have left no row behind.
    EXPECT_EQ(count(QStringLiteral("SPD")), 3);

    // A non-blistered line: free text, PROGRAMAR composes its programme.
    whenModal([&](QWidget* w) {
        auto* e = qobject_cast<TDlgTratamientoEditarv2*>(w);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->edtDosis->isVisible());
        EXPECT_FALSE(e->PCMenu->isVisible());
        // The programme pages of a line outside the blister start hidden. This click shows them
        // and turns the button's own text into DESPROGRAMAR.
        e->lProg->click();
        EXPECT_TRUE(e->PCMenu->isVisible());
        EXPECT_EQ(e->lProg->text(), QStringLiteral("DESPROGRAMAR"));
        // One unit at night with `RBD3`, the even days, gives 0-0-0-1:D:P. The rule is stored in
        // `DosisS2`, while the text typed for the label stays in `Dosis`.
        e->findChild<QPushButton*>(QStringLiteral("NocheMas"))->click();
        e->RBD3->setChecked(true);
        e->edtDosisEtiqueta->setText(QStringLiteral("1 CAPSULA LOS DIAS PARES"));
        flushEvents();
        shot(e, "treatment-editor-programmed.png");
        e->Aceptar->click();
    });
    int saved = 0;
    ASSERT_TRUE(EditarLineaTratamiento(0, ana, 654321, false, false, &saved));
    const QVariantMap row = spd(QStringLiteral("id = %1").arg(saved));
    EXPECT_EQ(row.value(QStringLiteral("DosisS2")).toString(), QStringLiteral("0-0-0-1:D:P"));
    EXPECT_EQ(row.value(QStringLiteral("Dosis")).toString(), QStringLiteral("1 CAPSULA LOS DIAS PARES"));

    // Read-only: ACEPTAR answers true and nothing is written.
    const int lines = count(QStringLiteral("SPD"));
    whenModal([](QWidget* w) {
        auto* e = qobject_cast<TDlgTratamientoEditarv2*>(w);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->edtMedico->isEnabled());
        e->Aceptar->click();
    });
    // The fourth argument opens the stored line for reading. The medication may be 0 because the
    // line already has its own. The call returns false even though ACEPTAR was pressed, and the
    // number of rows stays the same.
    EXPECT_FALSE(EditarLineaTratamiento(saved, ana, 0, true));
    EXPECT_EQ(count(QStringLiteral("SPD")), lines);
}

TEST_F(TreatmentScreensTest, AFractionChosenWithTheMouseIsWhatTheWeeklyCellsGet)
{
    QStringList seen;
    whenModal([&](QWidget* w) {
        auto* e = qobject_cast<TDlgTratamientoEditarv2*>(w);
        ASSERT_NE(e, nullptr);
        QTabBar* tabs = e->PSPD->tabBar();
        // The page is chosen by a click on its tab, so it is reached through the same mouse events
        // as in use and not by setting the index.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        flushEvents();
        ASSERT_EQ(e->PSPD->currentIndex(), 1);
        ASSERT_TRUE(chooseWithMouse(e->DosisPar, 2)); // 1/2
        seen << e->DosisPar->currentText();
        QTest::mouseDClick(e->rowCaptions[0], Qt::LeftButton); // every breakfast
        flushEvents();
        // The list is read again after the stamp, to see that stamping did not change the chosen
        // fraction. Cell 24 is Sunday's breakfast, six days of four takes further on, so cells 0
        // and 24 show that the whole row was filled.
        seen << e->DosisPar->currentText() << e->cells[0]->text() << e->cells[24]->text();
        // The button adds a whole unit to the fraction already chosen: a half plus one is the 1,5
        // expected in Monday's night cell.
        QTest::mouseClick(e->findChild<QPushButton*>(QStringLiteral("DosisMas")), Qt::LeftButton);
        QTest::mouseDClick(e->cells[3], Qt::LeftButton); // Monday night: one and a half
        flushEvents();
        seen << e->cells[3]->text();
        QTest::mouseClick(e->Aceptar, Qt::LeftButton);
    });
    int saved = 0;
    ASSERT_TRUE(EditarLineaTratamiento(0, ana, 712345, false, false, &saved));
    EXPECT_EQ(seen, (QStringList{"1/2", "1/2", "0,5", "0,5", "1,5"}));
    // Monday is 0,5-0-0-1,5 and the six other days are 0,5-0-0-0. The days are joined with hyphens
    // and closed with :T, the mark of a weekly table.
    QStringList week;
    for (int day = 0; day < 7; ++day)
        week << QStringLiteral("0,5-0-0-") + (day == 0 ? QStringLiteral("1,5") : QStringLiteral("0"));
    EXPECT_EQ(spd(QStringLiteral("id = %1").arg(saved)).value(QStringLiteral("Dosis")).toString(),
              week.join(u'-') + QStringLiteral(":T"));
}

// The editor at a laptop's size: each switch's and take's name shows whole
// and the weekly grid's four take rows are of one height.
TEST_F(TreatmentScreensTest, TheWeeklyGridShowsEachTakeWholeInRowsOfOneHeight)
{
    QStringList cut;
    QList<int> heights;
    whenModal([&](QWidget* w) {
        auto* e = qobject_cast<TDlgTratamientoEditarv2*>(w);
        ASSERT_NE(e, nullptr);
        e->resize(960, 700);
        QTabBar* tabs = e->PSPD->tabBar();
        // The weekly page must be the visible one before anything is measured, since its labels
        // get their real sizes only when they are laid out.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        flushEvents();
        // A caption is cut when its text, measured in its own font, is wider than the room inside
        // the label. The cut texts are collected so that a failure names them.
        const auto whole = [&](QLabel* caption) {
            if (caption->fontMetrics().horizontalAdvance(caption->text()) > caption->contentsRect().width())
                cut << caption->text();
        };
        for (QLabel* caption : e->rowCaptions) {
            whole(caption);
            heights << caption->height();
        }
        // The switches above the grid ("TRATAMIENTO AC" was cut).
        for (const char* panel : {"PanelActivo", "PanelSPD", "PTomaextra", "PanelCargaManual"})
            whole(e->findChild<QWidget*>(QLatin1String(panel))->findChild<QLabel*>());
        e->close();
    });
    // The window is closed without saving, so no place is given for the id of a stored line.
    EditarLineaTratamiento(0, ana, 712345, false, false, nullptr);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u',').toStdString();
    ASSERT_EQ(heights.size(), 4);
    for (int h : heights)
        EXPECT_LE(h, heights[1] + 4) << "the first take's row is as high as the others";
}

// The same choice with the pointer moved through the X server, both ways a
// person picks from a list: click to open and click the item, or press,
// drag onto the item and release. Runs on the xcb platform with xdotool
// (QT_QPA_PLATFORM=xcb under xvfb-run); skipped offscreen.
TEST_F(TreatmentScreensTest, AFractionPickedWithARealPointerIsWhatTheWeeklyCellsGet)
{
    if (!realMouseAvailable())
        GTEST_SKIP() << "needs the xcb platform and xdotool";
    for (const bool drag : {false, true}) {
        SCOPED_TRACE(drag ? "press, drag and release" : "click and click");
        QStringList seen;
        whenModal([&](QWidget* w) {
            auto* e = qobject_cast<TDlgTratamientoEditarv2*>(w);
            ASSERT_NE(e, nullptr);
            // A real pointer reaches whatever window is on top at that point of the screen, so the
            // editor is raised as well as activated.
            e->activateWindow();
            e->raise();
            ASSERT_TRUE(waitFor([e] { return e->isActiveWindow(); }));
            QTabBar* tabs = e->PSPD->tabBar();
            realClick(tabs, tabs->tabRect(1).center());
            ASSERT_TRUE(waitFor([e] { return e->PSPD->currentIndex() == 1; }));
            QComboBox* list = e->DosisPar;
            const QPoint onList = list->rect().center();
            QAbstractItemView* view = list->view();
            // Where the item shows once the list is open (its row in the
            // middle of the list's width).
            const auto itemAt = [&] {
                return QPoint(view->viewport()->width() / 2, view->visualRect(view->model()->index(2, 0)).center().y());
            };
            if (drag) {
                const QPoint g = list->mapToGlobal(onList);
                // The button is pressed and not released in this call. The list opens under the
                // held button, and the release is sent separately once the pointer is over the
                // item.
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()),
                                   QStringLiteral("mousedown"), QStringLiteral("1")});
                ASSERT_TRUE(waitFor([view] { return view->isVisible(); }));
                const QPoint to = view->viewport()->mapToGlobal(itemAt());
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
                // The list follows the pointer: the item under it is the current one.
                ASSERT_TRUE(waitFor([view] { return view->currentIndex().row() == 2; }));
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
            } else {
                realClick(list, onList);
                ASSERT_TRUE(waitFor([view] { return view->isVisible(); }));
                realClick(view->viewport(), itemAt());
            }
            // The release (or the click) on the item picks it and closes the list.
            ASSERT_TRUE(waitFor([view] { return !view->isVisible(); }));
            seen << list->currentText();
            // The cell's text is kept before the double click. The events travel through the X
            // server and arrive later, so the test waits for the text to change instead of reading
            // it at once.
            const QString unstamped = e->cells[0]->text();
            realClick(e->cells[0], e->cells[0]->rect().center(), 2);
            // The double click stamps the cell.
            EXPECT_TRUE(waitFor([e, unstamped] { return e->cells[0]->text() != unstamped; }));
            seen << list->currentText() << e->cells[0]->text();
            QTest::mouseClick(e->Aceptar, Qt::LeftButton);
        });
        int saved = 0;
        ASSERT_TRUE(EditarLineaTratamiento(0, ana, 712345, false, false, &saved));
        EXPECT_EQ(seen, (QStringList{"1/2", "1/2", "0,5"}));
        // The first six takes cover Monday and Tuesday's breakfast and lunch. Tuesday's breakfast
        // being 0 shows that the double click stamped one cell and not the whole row.
        EXPECT_TRUE(spd(QStringLiteral("id = %1").arg(saved))
                        .value(QStringLiteral("Dosis"))
                        .toString()
                        .startsWith(QStringLiteral("0,5-0-0-0-0-0")));
    }
}

TEST_F(TreatmentScreensTest, TheDialogPicksALineOfThePatientOrARelatedOne)
{
    // Sharing the same `CodRelPaci` is what makes the two patients related.
    dm->rows(QStringLiteral("UPDATE Paciente SET CodRelPaci = 'CASA' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), ana}});
    const int luis = addPatient(QStringLiteral("LUIS"), {{QStringLiteral("CodRelPaci"), QStringLiteral("CASA")}});
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 712345},
            {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
            {QStringLiteral("IactTrat"), 1}});
    const int luisLine = int(insert(QStringLiteral("SPD"),
                                    {{QStringLiteral("idPaciente"), luis},
                                     {QStringLiteral("idMedicamento"), 654321},
                                     {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                                     {QStringLiteral("Dosis"), QStringLiteral("UNO")},
                                     {QStringLiteral("IactTrat"), 0}}));
    QVariantMap result;
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<TdlgPacienteTratamiento*>(w);
        ASSERT_NE(d, nullptr);
        // The dialog starts with Ana's line and Luis's, although his is inactive: this first list
        // includes related patients and does not filter by activity.
        ASSERT_EQ(d->lineas().size(), 2u);
        shot(d, "treatment-dialog.png");
        // "Proxima Carga" keeps the patient's own active line only.
        d->LVer->setCurrentIndex(1);
        EXPECT_EQ(d->lineas().size(), 1u);
        d->LVer->setCurrentIndex(0);
        ASSERT_EQ(d->lineas().size(), 1u); // own lines until the next full reload
        d->CargarTratamiento();
        ASSERT_EQ(d->lineas().size(), 2u);
        d->selectRow(1);
        // The signal is sent by hand with the current cell, which selectRow has just set. Row 1 is
        // the related patient's line.
        emit d->DBGridTratamiento->doubleClicked(d->DBGridTratamiento->currentIndex());
    });
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("idPaciente"), ana},
                   {QStringLiteral("tipoOpen"), 0},
                   {QStringLiteral("result"), QVariant::fromValue(&result)}};
    // The call blocks until the dialog closes, so `result` can be a local whose address travels in
    // the arguments. The dialog fills in `accepted` and the line's `ID`.
    screens.open(screenname::PatientTreatmentDialog, c);
    EXPECT_TRUE(result.value(QStringLiteral("accepted")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("ID")).toInt(), luisLine);
}

// Opened for one line (the care summary's "Ver Tratamiento"), the dialog
// stands on that line, whichever place it takes in the list.
TEST_F(TreatmentScreensTest, TheDialogOpensOnTheLineItIsAskedFor)
{
    addMedication(600007, QStringLiteral("AMOXICILINA"), QStringLiteral("500 MG"));
    std::vector<int> lines;
    for (const int code : {712345, 600007})
        lines.push_back(int(insert(QStringLiteral("SPD"),
                                   {{QStringLiteral("idPaciente"), ana},
                                    {QStringLiteral("idMedicamento"), code},
                                    {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                                    {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                    {QStringLiteral("IactTrat"), 1}})));
    // The two lines are asked for in turn. A dialog that opened on a fixed row, whatever it was
    // asked for, would fail on one of them.
    for (const int line : {lines.back(), lines.front()}) {
        SCOPED_TRACE(line);
        QVariantMap result;
        whenModal([](QWidget* w) {
            auto* d = qobject_cast<TdlgPacienteTratamiento*>(w);
            ASSERT_NE(d, nullptr);
            // ACEPTAR is pressed without selecting anything, so the id returned is that of the row
            // the dialog opened on.
            d->Aceptar->click();
        });
        ScreenContext c = screens.context();
        c.arguments = {{QStringLiteral("idPaciente"), ana},
                       {QStringLiteral("tipoOpen"), 0},
                       {QStringLiteral("idLinea"), QString::number(line)},
                       {QStringLiteral("result"), QVariant::fromValue(&result)}};
        screens.open(screenname::PatientTreatmentDialog, c);
        EXPECT_EQ(result.value(QStringLiteral("ID")).toInt(), line);
    }
}

// A click on a column title sorts the lines by it (the next click on the
// same title the other way) and turns that title maroon; the title sorted
// before goes back to the scheme's colour.
TEST_F(TreatmentScreensTest, AColumnTitleClickSortsTheDialogAndMarksTheTitle)
{
    addMedication(600007, QStringLiteral("AMOXICILINA"), QStringLiteral("500 MG"));
    const QDate today = QDate::currentDate();
    const struct {
        int med;
        int daysAgo;
    } lines[] = {{712345, 10}, {654321, 30}, {600007, 20}};
    // The sample is chosen so that the two columns sort differently. By name the order is
    // AMOXICILINA, ENALAPRIL, OMEPRAZOL; by start date it is OMEPRAZOL from 30 days ago,
    // AMOXICILINA from 20 and ENALAPRIL from 10.
    for (const auto& l : lines)
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), l.med},
                {QStringLiteral("Inicio"), today.addDays(-l.daysAgo)},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                {QStringLiteral("IactTrat"), 1}});
    QList<QList<int>> orders;
    QList<QList<QColor>> colours;
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<TdlgPacienteTratamiento*>(w);
        ASSERT_NE(d, nullptr);
        QHeaderView* header = d->DBGridTratamiento->horizontalHeader();
        // After each click the order of the medications and the colours of the first three titles
        // are recorded. They are compared once the dialog has closed.
        const auto click = [&](int section) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
            QList<int> order;
            for (const QVariantMap& r : d->lineas())
                order << rowValue(r, "idMedicamento").toInt();
            orders << order;
            QList<QColor> c;
            for (int s = 0; s < 3; ++s)
                c << d->DBGridTratamiento->model()
                         ->headerData(s, Qt::Horizontal, Qt::ForegroundRole)
                         .value<QBrush>()
                         .color();
            colours << c;
        };
        click(1); // MEDICAMENTO, ascending
        click(1); // descending
        click(2); // F. INICIO
        shot(d, "treatment-dialog-sorted.png");
        d->reject();
    });
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("idPaciente"), ana}, {QStringLiteral("tipoOpen"), 1}};
    screens.open(screenname::PatientTreatmentDialog, c);
    ASSERT_EQ(orders.size(), 3);
    EXPECT_EQ(orders[0], (QList<int>{600007, 712345, 654321}));
    EXPECT_EQ(orders[1], (QList<int>{654321, 712345, 600007}));
    // The first click on another column starts in ascending order even though the column before it
    // was left descending.
    EXPECT_EQ(orders[2], (QList<int>{654321, 600007, 712345}));
    const QColor maroon(0x80, 0, 0), scheme(0x4E, 0x68, 0x9A);
    EXPECT_EQ(colours[0], (QList<QColor>{scheme, maroon, scheme}));
    EXPECT_EQ(colours[1], (QList<QColor>{scheme, maroon, scheme}));
    EXPECT_EQ(colours[2], (QList<QColor>{scheme, scheme, maroon}));
}

TEST_F(TreatmentScreensTest, AStoredVersionShowsItsOwnLineReadOnly)
{
    const int line = int(insert(QStringLiteral("SPD"),
                                {{QStringLiteral("idPaciente"), ana},
                                 {QStringLiteral("idMedicamento"), 712345},
                                 {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                                 {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                 {QStringLiteral("IactTrat"), 1}}));
    // The version refers to today's line through the same `Id` but has two units at breakfast
    // instead of one. The dose read later therefore tells which of the two tables the dialog used.
    insert(QStringLiteral("SPDHIST"),
           {{QStringLiteral("Idversion"), 3},
            {QStringLiteral("FechaActualizacion"), QDateTime(QDate(2026, 2, 1), QTime(9, 0))},
            {QStringLiteral("Idpaciente"), ana},
            {QStringLiteral("Id"), line},
            {QStringLiteral("Idmedicamento"), 712345},
            {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
            {QStringLiteral("Dosis"), QStringLiteral("2-0-0-0:D:D:1")},
            {QStringLiteral("IactTrat"), 1}});
    // Today's line changed since the version, then deleted: the version's
    // own line shows either way, read-only.
    for (const char* today : {"changed", "deleted"}) {
        if (QLatin1String(today) == QLatin1String("deleted"))
            dm->rows(QStringLiteral("DELETE FROM SPD WHERE id = :id"), {{QStringLiteral("id"), line}});
        QString dosis;
        bool consulta = false;
        whenModal([&](QWidget* w) {
            auto* d = qobject_cast<TdlgPacienteTratamiento*>(w);
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->lineas().size(), 1u) << today;
            d->selectRow(0);
            // Armed before the line is opened, since the editor runs as a modal window above the
            // dialog. Whatever window comes up is closed, so an unexpected one cannot block the
            // test; in that case `dosis` stays empty and the check fails.
            whenModal([&](QWidget* e) {
                if (auto* editor = qobject_cast<TDlgTratamientoEditarv2*>(e)) {
                    dosis = editor->editor.Dosis;
                    consulta = editor->editor.ModoConsulta;
                }
                e->close();
            });
            d->ConsultarTratamiento();
            d->reject();
        });
        ScreenContext c = screens.context();
        // The version number travels as text. With it the dialog lists the lines stored in that
        // version, which is why the second pass still finds one after today's line is deleted.
        c.arguments = {{QStringLiteral("idPaciente"), ana},
                       {QStringLiteral("version"), QStringLiteral("3")},
                       {QStringLiteral("tipoOpen"), 1}};
        screens.open(screenname::PatientTreatmentDialog, c);
        EXPECT_EQ(dosis, QStringLiteral("2-0-0-0:D:D:1")) << today;
        EXPECT_TRUE(consulta) << today;
    }
}

// The choice between medications and groupings is a preference: when the
// database refuses to store it, both the screen and the dialog say so and
// keep in memory what the database holds.
TEST_F(TreatmentScreensTest, AGroupingChoiceTheDatabaseRefusesIsSaid)
{
    QSqlQuery q(dm->mainDb());
    // The trigger makes SQLite abort each update of a CONF row with an error, while reading the
    // table still works. This gives a save that fails for certain, without touching the program's
    // code.
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER conf_cerrada BEFORE UPDATE ON CONF "
                                      "BEGIN SELECT RAISE(ABORT, 'solo lectura'); END")));
    Preferences->Trataver = 0;
    const QString refused = QStringLiteral("NO SE HAN PODIDO GUARDAR LAS PREFERENCIAS");

    TMenuPaciente* menu = AbrirMenuPaciente();
    ASSERT_NE(menu, nullptr);
    flushEvents();
    menu->ejecutar(PatientAction::Tratamiento);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
    ASSERT_NE(screen, nullptr);
    QString message;
    answer(&message);
    screen->setGrouping(true);
    flushEvents();
    EXPECT_TRUE(message.startsWith(refused)) << message.toStdString();
    // The choice was made in memory before the save failed, or never made; either way the value
    // must be 0 again, as in the database.
    EXPECT_EQ(Preferences->Trataver, 0);

    QString dialogMessage;
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<TdlgPacienteTratamiento*>(w);
        ASSERT_NE(d, nullptr);
        answer(&dialogMessage, true);
        // The same preference is changed from the dialog's own button. Its message hook is armed
        // just before, inside the hook that handles the dialog.
        d->rbaGRU->click();
        flushEvents();
        d->reject();
    });
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("idPaciente"), ana}, {QStringLiteral("tipoOpen"), 0}};
    screens.open(screenname::PatientTreatmentDialog, c);
    EXPECT_TRUE(dialogMessage.startsWith(refused)) << dialogMessage.toStdString();
    EXPECT_EQ(Preferences->Trataver, 0);
}

// The circle in the title answers only when it has related patients to
// list; otherwise it is not offered as a button that does nothing.
TEST_F(TreatmentScreensTest, TheRelatedPatientsCircleIsAButtonOnlyWhenThereAreSome)
{
    for (const bool relacionado : {false, true}) {
        SCOPED_TRACE(relacionado);
        if (relacionado) {
            dm->rows(QStringLiteral("UPDATE Paciente SET CodRelPaci = 'CASA' WHERE idPaciente = :p"),
                     {{QStringLiteral("p"), ana}});
            addPatient(QStringLiteral("LUIS"), {{QStringLiteral("CodRelPaci"), QStringLiteral("CASA")}});
        }
        TMenuPaciente* menu = AbrirMenuPaciente();
        ASSERT_NE(menu, nullptr);
        flushEvents();
        menu->ejecutar(PatientAction::Tratamiento);
        flushEvents();
        auto* screen = qobject_cast<TFormPacienteTratamiento*>(menu->hostedScreen());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->SAViso->isEnabled(), relacionado);
        QString aviso;
        // The message is waited for only in the pass with a related patient. In the other pass the
        // click falls on a disabled widget, which ignores it, so `aviso` stays empty.
        if (relacionado)
            whenModal([&](QWidget* w) {
                if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
                    aviso = l->text();
                w->close();
            });
        QTest::mouseClick(screen->SAViso, Qt::LeftButton);
        flushEvents();
        EXPECT_EQ(aviso.contains(QStringLiteral("LUIS")), relacionado) << aviso.toStdString();
        // The menu is closed so that the next pass opens the treatment anew and reads the relation
        // added at its start.
        menu->cerrar();
        flushEvents();
    }
}

TEST_F(TreatmentScreensTest, EndToEndFromTheMenuToTheBlisterCells)
{
    // The patient found; TRATAMIENTO from the menu.
    AbrirMenuPacienteActual();
    flushEvents();
    screens.open(screenname::PatientTreatment);
    flushEvents();
    auto* screen = qobject_cast<TFormPacienteTratamiento*>(currentScreen());
    ASSERT_NE(screen, nullptr);
    picked = 712345;
    const QDate start = QDate::currentDate();
    inEditor([start](TDlgTratamientoEditarv2* e) {
        e->edtFechaInicioTratamiento->setDate(start);
        e->PSPD->setCurrentIndex(1);
        // One unit is stamped on the breakfast row. Choosing the fraction 1/2 then makes the
        // amount one and a half, and the minus button takes a unit off, which leaves the half
        // stamped on the night row.
        e->findChild<QPushButton*>(QStringLiteral("DosisMas"))->click();
        QTest::mouseDClick(e->rowCaptions[0], Qt::LeftButton);
        e->DosisPar->setCurrentIndex(2);
        e->findChild<QPushButton*>(QStringLiteral("DosisMenos"))->click();
        QTest::mouseDClick(e->rowCaptions[3], Qt::LeftButton);
    });
    screen->Medicamento->click();
    flushEvents();
    ASSERT_EQ(count(QStringLiteral("SPD")), 1);

    // The planner turns the saved line into the week's cells.
    dm->setIdPacienteActivo(ana);
    TRecarga load;
    // Gives the Monday of the following week. On a Wednesday, day 3, it adds 1 - 3 + 7 = 5 days;
    // on a Sunday, day 7, it adds 1. The week planned therefore starts after the line's first day,
    // and no cell is empty because of the start date.
    const QDate monday = start.addDays(1 - start.dayOfWeek() + 7);
    const PlanOutcome o = RecargaGetFromInventario(*dm, load, monday, monday.addDays(6), 0);
    EXPECT_TRUE(o.problems.empty());
    QStringList cells;
    for (int d = 0; d < load.DosisCount(); ++d)
        cells << load.GetDosis(d)->strDosis;
    // One dose a portion: whole tablets at breakfast, halves at night.
    QString whole, half;
    for (int day = 0; day < 7; ++day) {
        // Seven days of four takes make the 28 cells. The half tablets are a dose of their own
        // whose cells also hold 1, because a cell counts portions and not tablets.
        whole += QStringLiteral("1;0;0;0;");
        half += QStringLiteral("0;0;0;1;");
    }
    EXPECT_TRUE(cells.contains(whole)) << cells.join(u'|').toStdString();
    EXPECT_TRUE(cells.contains(half)) << cells.join(u'|').toStdString();
}

// The editor's "SEGUIMIENTO" page: the pharmacist links a diagnosis of the
// patient to the line (the line is stored first); others never see it.
TEST_F(TreatmentScreensTest, TheFollowUpPageLinksADiagnosisForThePharmacistOnly)
{
    // The follow-up option is written to the settings before the editor is opened, since the
    // page's visibility is read from the editor inside the hook.
    inikeys::FollowUp.write(QStringLiteral("1"));
    Diagnostico d;
    d.idPaciente = ana;
    d.inicio = QDate(2024, 1, 1);
    d.codigo = QStringLiteral("ZZ9.1");
    d.descripcion = QStringLiteral("PRUEBA DIAGNOSTICO FICTICIO");
    const int idDiag = GuardarDiagnostico(*dm, d);
    int chooserPatient = 0;
    // The chooser is replaced by one that answers at once with the diagnosis stored above. It also
    // notes which patient it was opened for, so that the argument can be checked.
    screens.add(screenname::SelectDiagnosis, [&](const ScreenContext& c) -> QWidget* {
        chooserPatient = c.arguments.value(QStringLiteral("idPaciente")).toInt();
        c.arguments.value(QStringLiteral("result"))
            .value<QVariantMap*>()
            ->insert(QStringLiteral("idDiag"), QString::number(idDiag));
        return nullptr;
    });
    const int idSPD = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("idPaciente"), ana},
                                  {QStringLiteral("idMedicamento"), 712345},
                                  {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                                  {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:1")},
                                  {QStringLiteral("DosisEtiqueta"), QStringLiteral("1-0-0-0")},
                                  {QStringLiteral("SPDP"), 1},
                                  {QStringLiteral("IactTrat"), 1}}));
    bool shown = false;
    int rows = -1;
    inEditor(
        [&](TDlgTratamientoEditarv2* e) {
            shown = e->PCMenu->isTabVisible(1);
            // Triggering the action runs the whole link: the chooser is asked, the pair is stored
            // and the grid is filled again, so its row count can be read on the next line.
            e->actAnadirDiag->trigger();
            rows = e->DBGDiag->rowCount();
            // No title is cut ("Código CIE-1(").
            e->PCMenu->setCurrentIndex(1);
            flushEvents();
            const QHeaderView* h = e->DBGDiag->horizontalHeader();
            for (int c = 0; c < h->count(); ++c)
                EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << c;
        },
        false);
    // The editor is cancelled, yet the link and the line's version are found afterwards: both are
    // stored when the diagnosis is added and do not wait for ACEPTAR.
    EditarLineaTratamiento(idSPD, ana, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(chooserPatient, ana);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(MedicamentosDiagnostico(*dm, idDiag).rowCount(), 1);
    EXPECT_EQ(count(QStringLiteral("SPDHIST")), 1) << "the line's version at the link";

    login(QStringLiteral("aux"));
    // `shown` is still true from the pharmacist's visit, so the final check passes only if this
    // second editor really opened and reported the page as hidden.
    inEditor([&](TDlgTratamientoEditarv2* e) { shown = e->PCMenu->isTabVisible(1); }, false);
    EditarLineaTratamiento(idSPD, ana, 0, true);
    EXPECT_FALSE(shown) << "an assistant never sees the follow-up page";
}

// A doctor typed in MEDICO is put in upper case, and one not in the list is
// offered for it, when the field is left the way people leave it: with Tab
// or by clicking another field.
TEST_F(TreatmentScreensTest, ADoctorTypedIsUpperCasedAndOfferedForTheListWhenTheFieldIsLeft)
{
    struct Case {
        const char* name;
        const char* typed;
        bool byTab;
        bool addIt;
        const char* stored;
    } cases[] = {{"Tab, added", "dr. nuevox", true, true, "DR. NUEVOX"},
                 {"click away, not added", "dra. otra", false, false, "DRA. OTRA"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again in each pass, because the first case adds its doctor to the list.
        const QStringList before = ListaMedicosPreferencias();
        QString asked, shown;
        inEditor([&](TDlgTratamientoEditarv2* e) {
            e->findChild<QPushButton*>(QStringLiteral("DesayunoMas"))->click();
            e->RBD1->setChecked(true);
            e->Dnum->setText(QStringLiteral("1"));
            e->activateWindow();
            e->edtMedico->setFocus();
            ASSERT_TRUE(waitFor([e] { return e->edtMedico->hasFocus(); }));
            QTest::keyClicks(e->edtMedico->lineEdit(), QLatin1String(c.typed));
            // The hook is kept so it can be cancelled. If the question did not come, the hook
            // would otherwise stay armed and answer some later window.
            QPointer<QTimer> hook = answer(&asked, c.addIt);
            if (c.byTab)
                QTest::keyClick(e->edtMedico, Qt::Key_Tab);
            else
                QTest::mouseClick(e->LAVISO, Qt::LeftButton);
            EXPECT_TRUE(waitFor([&asked] { return !asked.isEmpty(); }));
            delete hook.data(); // none came: no later window is answered
            EXPECT_FALSE(e->edtMedico->hasFocus());
            shown = e->edtMedico->currentText();
        });
        EditarLineaTratamiento(0, ana, 712345);
        EXPECT_EQ(asked, QStringLiteral("¿DESEA AÑADIR ESTE MEDICO A LA LISTA DE MEDICOS?"));
        EXPECT_EQ(shown, QLatin1String(c.stored));
        // The doctor is stored in the line in both cases: refusing to add the name to the list
        // does not take it out of the line.
        EXPECT_EQ(spd().value(QStringLiteral("Medico")).toString(), QLatin1String(c.stored));
        QStringList expected = before;
        if (c.addIt)
            expected << QLatin1String(c.stored);
        EXPECT_EQ(ListaMedicosPreferencias(), expected);
    }
}

// A doctor too long for any line or record (51 and 58 characters) is not
// offered for the shared list nor added to it when the field is left: it is
// refused there, naming the field, and CONF.Medicos stays as it was.
TEST_F(TreatmentScreensTest, ADoctorTooLongForAnyLineNeverEntersTheDoctorsList)
{
    // The first length is one character over the limit, so the boundary itself is checked as well
    // as a name well beyond it.
    for (const int length : {AnchoMedico() + 1, 58}) {
        SCOPED_TRACE(length);
        // The prefix takes four characters, so the rest is filled up to exactly the length wanted.
        const QString typed = QStringLiteral("dr. ") + QString(length - 4, u'x');
        const QString storedBefore = dm->fgleerdato(QStringLiteral("SELECT Medicos FROM CONF")).toString();
        const QStringList before = ListaMedicosPreferencias();
        QString said;
        inEditor(
            [&](TDlgTratamientoEditarv2* e) {
                e->activateWindow();
                e->edtMedico->setFocus();
                ASSERT_TRUE(waitFor([e] { return e->edtMedico->hasFocus(); }));
                QTest::keyClicks(e->edtMedico->lineEdit(), typed);
                // "yes" to any question: only a refusal keeps it out.
                QPointer<QTimer> hook = answer(&said, true);
                QTest::keyClick(e->edtMedico, Qt::Key_Tab);
                EXPECT_TRUE(waitFor([&said] { return !said.isEmpty(); }));
                delete hook.data();
            },
            false);
        EditarLineaTratamiento(0, ana, 712345);
        EXPECT_EQ(said, MedicoDemasiadoLargo(typed.toUpper()));
        EXPECT_TRUE(said.contains(QLatin1String("MEDICO"))) << said.toStdString();
        // Both copies are compared, the list in memory here and the stored column below, because a
        // refused name could have reached one without the other.
        EXPECT_EQ(ListaMedicosPreferencias(), before);
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Medicos FROM CONF")).toString(), storedBefore);
    }
}

// FIN's calendar, opened with the mouse, follows the keyboard as INICIO's
// does: the arrows move the day and Enter takes it. Keys go where a real
// keyboard's go, to the focus of the popup that holds the keyboard.
TEST_F(TreatmentScreensTest, FinsCalendarTakesTheArrowsAndEnter)
{
    const QDate end = QDate::currentDate().addDays(60);
    QDate taken;
    inEditor(
        [&](TDlgTratamientoEditarv2* e) {
            DateField* fin = e->edtFechaFinTratamiento;
            fin->setDate(end);
            // Waits until the calendar is on the screen and then plays the keys. It is armed
            // before the mouse click, and that click is still in progress while the calendar is
            // open.
            whenReady(
                QStringLiteral("FIN's calendar"), [fin] { return fin->calendar() && fin->calendar()->isVisible(); },
                [] {
                    QWidget* popup = QApplication::activePopupWidget();
                    ASSERT_NE(popup, nullptr) << "the calendar holds the keyboard";
                    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Return}) {
                        // A popup takes the keyboard, and inside it the keys belong to the widget
                        // that has the focus. The popup itself is used when none has it.
                        QWidget* to = popup->focusWidget() ? popup->focusWidget() : popup;
                        QTest::keyClick(to, key);
                    }
                });
            QTest::mouseClick(fin->button, Qt::LeftButton);
            taken = fin->date();
        },
        false);
    EditarLineaTratamiento(0, ana, 712345);
    // One press of the right arrow moves one day on and Enter takes it, so a calendar that ignored
    // the keys would leave the date 60 days ahead instead of 61.
    EXPECT_EQ(taken, end.addDays(1));
}

// A switch of the line (TOMA EXTRA, CARGA MANUAL, ACTIVO) clears the
// posology it changes the meaning of, never the doctor, the dates or the
// notes the user typed before it.
TEST_F(TreatmentScreensTest, ASwitchKeepsTheDoctorDatesAndNotesTyped)
{
    const QDate end = QDate::currentDate().addDays(90);
    struct Case {
        const char* name;
        std::vector<const char*> switches;
    } cases[] = {{"TOMA EXTRA Si then No", {"T5Si", "T5No"}},
                 {"CARGA MANUAL Si", {"CMSi"}},
                 {"ACTIVO No then Si", {"STraActNo", "STraActSi"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownDoctor, shownNotes;
        QDate shownEnd;
        inEditor([&](TDlgTratamientoEditarv2* e) {
            // The three fields are filled before the switches are pressed, because losing what was
            // already typed is what is being checked.
            e->edtMedico->setEditText(QStringLiteral("DR. TECLEADO"));
            e->MemoNotas->setPlainText(QStringLiteral("TOMAR CON AGUA"));
            e->edtFechaFinTratamiento->setDate(end);
            for (const char* name : c.switches) {
                auto* button = e->findChild<QPushButton*>(QLatin1String(name));
                ASSERT_NE(button, nullptr) << name;
                button->click();
            }
            shownDoctor = e->edtMedico->currentText();
            shownNotes = e->MemoNotas->toPlainText();
            shownEnd = e->edtFechaFinTratamiento->date();
            // The dose is composed after the switches: they clear the posology, so one entered
            // earlier would be gone and ACEPTAR would refuse the line.
            e->findChild<QPushButton*>(QStringLiteral("DesayunoMas"))->click();
            e->RBD1->setChecked(true);
            e->Dnum->setText(QStringLiteral("1"));
        });
        EditarLineaTratamiento(0, ana, 712345);
        EXPECT_EQ(shownDoctor, QStringLiteral("DR. TECLEADO"));
        EXPECT_EQ(shownNotes, QStringLiteral("TOMAR CON AGUA"));
        EXPECT_EQ(shownEnd, end);
        const QVariantMap row = spd();
        EXPECT_EQ(row.value(QStringLiteral("Medico")).toString(), QStringLiteral("DR. TECLEADO"));
        EXPECT_EQ(row.value(QStringLiteral("Notas")).toString(), QStringLiteral("TOMAR CON AGUA"));
        EXPECT_EQ(dbToDate(row.value(QStringLiteral("Fin"))), end);
    }
}

// FIN is typed as people type a date, in the workstation's short form or
// as bare digits; an end date that does not read is refused, never stored
// as no end date; an empty FIN is a line with no end.
TEST_F(TreatmentScreensTest, AnEndDateTypedIsStoredAndOneThatDoesNotReadIsRefused)
{
    const QDate end = QDate::currentDate().addDays(400);
    struct Case {
        const char* name;
        QString typed;
        QDate stored; // invalid: no end date
        bool refused;
    } cases[] = {{"short date", end.toString(QStringLiteral("dd/MM/yyyy")), end, false},
                 {"bare digits", end.toString(QStringLiteral("ddMMyyyy")), end, false},
                 {"unreadable", QStringLiteral("31/13/2027"), QDate(), true},
                 {"empty", QString(), QDate(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = count(QStringLiteral("SPD"));
        QString said;
        bool stayedOpen = false;
        // ACEPTAR is pressed inside this function because a refusal leaves the editor open and its
        // state has to be read then. The line is stored at that click, so the cancel pressed
        // afterwards by inEditor undoes nothing.
        inEditor(
            [&](TDlgTratamientoEditarv2* e) {
                e->findChild<QPushButton*>(QStringLiteral("DesayunoMas"))->click();
                e->RBD1->setChecked(true);
                e->Dnum->setText(QStringLiteral("1"));
                auto* fin = e->edtFechaFinTratamiento->findChild<QLineEdit*>();
                ASSERT_NE(fin, nullptr);
                fin->setFocus();
                // The date is typed as keys into the field's own text box, so the parsing of typed
                // text is what runs. For the empty case no key is sent and FIN stays blank.
                QTest::keyClicks(fin, c.typed);
                QPointer<QTimer> hook = answer(&said);
                e->Aceptar->click();
                flushEvents();
                delete hook.data(); // no message came
                stayedOpen = e->isVisible();
            },
            false);
        EditarLineaTratamiento(0, ana, 712345);
        EXPECT_EQ(stayedOpen, c.refused);
        if (c.refused) {
            EXPECT_EQ(said, QStringLiteral("EL FORMATO ES INCORRECTO"));
            // The unreadable date must stop the whole save. Storing the line without its end would
            // turn a typing mistake into a treatment that does not finish.
            EXPECT_EQ(count(QStringLiteral("SPD")), before) << "nothing stored";
            continue;
        }
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        ASSERT_EQ(count(QStringLiteral("SPD")), before + 1);
        // Null in `Fin` stands for a treatment with no end, which is what the empty case must
        // store; the two readable forms must both give the same date.
        const QVariant fin = spd().value(QStringLiteral("Fin"));
        if (c.stored.isValid())
            EXPECT_EQ(dbToDate(fin), c.stored);
        else
            EXPECT_TRUE(fin.isNull()) << fin.toString().toStdString();
    }
}

} // namespace
} // namespace qorv::test

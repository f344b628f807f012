// The exchange screens offscreen: export and import from the patient list,
// CONECTAR of the interface settings against a loopback wholesaler, the
// care-home review applying its actions, the identifier dialog and the
// printed interface.
#include "TestDataDir.h"
#include "app/ui/InterfaceDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "base/net/BackgroundCall.h"
#include "interfaces/druginfo/ui/InteractionScreens.h"
#include "interfaces/exchange/CareHomeInterface.h"
#include "interfaces/exchange/ui/DlgInterfaceResidencias.h"
#include "interfaces/exchange/ui/DlgOpcionesImp.h"
#include "interfaces/exchange/ui/ExchangeScreens.h"
#include "interfaces/exchange/ui/PosWaitDialog.h"
#include "labels/Render.h"
#include "patients/ui/DispensationImportUi.h"
#include "patients/ui/DlgTratamientoEditar.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientScreens.h"
#include "rules/SharedUtils.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/FileDialogProbe.h"
#include "support/ModalHooks.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"
#include "support/http/LoopbackHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>

#include <csignal>

namespace qorv::test {
namespace {

// Runs `action` on each modal window that shows next, until it returns
// false.
QPointer<QTimer> whileModal(std::function<bool(QWidget*)> action)
{
    // The watcher made here serves one window; when that window comes, the lambda arms a fresh one
    // with the same action, so the chain goes on window by window. The pointer handed back belongs
    // to the first watcher, not to those armed later.
    return whenModal([action](QWidget* modal) {
        // Armed before the action, which may open the next window itself.
        QPointer<QTimer> next = whileModal(action);
        // False breaks the chain by deleting the watcher armed a moment ago. If a window opened
        // inside the action has already used that watcher up, the QPointer reads null and the
        // delete does nothing; the chain then ends by what the action returned for that inner
        // window.
        if (!action(modal))
            delete next.data();
    });
}

// Saves a picture of the widget in the folder named by QORV_SCREENSHOTS. Without that variable it
// returns at once, so an ordinary run writes no pictures and the tests can call it freely between
// their checks.
void shot(QWidget* w, const char* name)
{
    const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    // Pending layout and paint events run first, so the picture shows the window as the user would
    // see it and not half laid out.
    flushEvents();
    w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
}

// Builds seven dose lines of record type 05, one a day from 4 to 10 March 2024, at 0800.
// weekOf("7", "700001", "1,00") starts with "05;7;700001;PRODUCTO 700001;0800;1,00;" and its first
// line ends in 20240304, its last in 20240310. The quantity is text with a decimal comma.
QStringList weekOf(const QString& resident, const QString& code, const QString& quantity)
{
    QStringList out;
    // The four values go to one arg() call, which fills the places in a single pass; %2 stands
    // twice in the pattern, for the code and within the product's name.
    for (int d = 0; d < 7; ++d)
        out << QStringLiteral("05;%1;%2;PRODUCTO %2;0800;%3;;;;;;;;;;;;;;;;;;DR HOUSE;20240304;;%4")
                   .arg(resident, code, quantity, QDate(2024, 3, 4).addDays(d).toString(QStringLiteral("yyyyMMdd")));
    return out;
}

// The common ground of the tests: a data module with a logged-in user, the patient ANA, four
// medicines, the registered screens and a shown main window. Tests that need a care-home interface
// call storeInterface() themselves, since others must start without one.
class ExchangeScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal failure in the base SetUp leaves that function but not this one; without this
        // check the lines below would use a data module that may not exist.
        if (HasFatalFailure())
            return;
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        // Preferences is a global that several tests write to directly; it is made anew here and
        // freed in TearDown, so a test's changes don't reach the next one.
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        // The user logs in by login name with an empty password. The user's name, FARMACEUTICA,
        // and not the login, is what a later test expects as the author of a loaded interface.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        // These values tie ANA to the files the tests write: IDPaResi 7 and category 3 match
        // resident 7 of the care-home file, the DNI stands in the point-of-sale lines, and R100
        // comes back as IMPR100 after an import.
        ana = addPatient(QStringLiteral("ANA LOPEZ RUIZ"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                          {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                          {QStringLiteral("IDPaResi"), QStringLiteral("7")},
                          {QStringLiteral("CodCategoria"), 3}});
        // Seven-digit codes, while the care-home file names six-digit ones: 700001 there is
        // 7000013 here, 800002 is 8000029 and 600004 is 6000045. The fourth, 9000035, has no
        // counterpart in the file, which is what makes its treatment line an ended one.
        for (int code : {7000013, 8000029, 6000045, 9000035})
            addMedication(code, QStringLiteral("MED%1").arg(code), QStringLiteral("10 MG"),
                          {{QStringLiteral("Definido"), 1}, {QStringLiteral("SPD"), 1}});
        registerPatientScreens(screens);
        registerExchangeScreens(screens);
        registerDrugInfoScreens(screens);
        screens.setDataModule(dm.get());
        // The window keeps a pointer to the screens and the screens are told of the window, so the
        // two must be there together for as long as a test opens anything.
        window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        screens.setMainWindow(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
        flushEvents();
    }
    void TearDown() override
    {
        // The chooser and the report output are set through free functions and outlive a test.
        // Empty functions put them back, or a later test could call a lambda whose captured locals
        // are gone.
        setExchangeFileChooser({});
        setExchangeReportOutput({});
        // The window goes while the preferences and the data module are still there; the order
        // here is the reverse of SetUp.
        window.reset();
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // A stored interface: ANA (resident 7) with an unchanged, a new, a
    // changed and an ended product, LUIS (8) not linked.
    void storeInterface()
    {
        // Inserts one active treatment line for ANA (IactTrat 1) and gives back its id, which the
        // tests need to find the same line again after an action has rewritten it.
        const auto line = [this](int med, const QString& dosis) {
            return int(insert(QStringLiteral("SPD"),
                              {{QStringLiteral("idPaciente"), ana},
                               {QStringLiteral("idMedicamento"), med},
                               {QStringLiteral("Dosis"), dosis},
                               {QStringLiteral("IactTrat"), 1},
                               {QStringLiteral("SPDP"), 1}}));
        };
        // The file gives one unit at 0800 for seven days, which reads as 1-0-0-0:D:D:1. So 7000013
        // is unchanged, 6000045 goes from 2 to 1 and is changed, 9000035 is missing from the file
        // and is ended, and 8000029 has no line here and is new.
        line(7000013, QStringLiteral("1-0-0-0:D:D:1"));
        changed = line(6000045, QStringLiteral("2-0-0-0:D:D:1"));
        ended = line(9000035, QStringLiteral("1-0-0-0:D:D:1"));
        // The file opens with an 01 record naming the home, has an 03 record for each resident
        // with the dose lines after it, and closes with 99. The 7 is ANA's IDPaResi; no patient
        // from SetUp has 8, so LUIS stays unlinked.
        QStringList lines{QStringLiteral("01;R;RESIDENCIA SOL;;;;;;;;1"), QStringLiteral("03;7;ANA;LOPEZ")};
        lines << weekOf(QStringLiteral("7"), QStringLiteral("700001"), QStringLiteral("1,00"))
              << weekOf(QStringLiteral("7"), QStringLiteral("800002"), QStringLiteral("1,00"))
              << weekOf(QStringLiteral("7"), QStringLiteral("600004"), QStringLiteral("1,00"))
              << QStringLiteral("03;8;LUIS;GIL")
              << weekOf(QStringLiteral("8"), QStringLiteral("700001"), QStringLiteral("0,50")) << QStringLiteral("99;");
        // Written as Latin-1 with CRLF line ends, the last line included.
        folder.write(QStringLiteral("resi.txt"), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        QList<ResiDetail> d;
        // An ASSERT leaves just this function, and needs it to return void. The category 3 passed
        // here is the one ANA has, as an IDPaResi counts within its category.
        ASSERT_EQ(ImportarResiplus(*dm, folder.file(QStringLiteral("resi.txt")), QString(), 3, d),
                  ResiplusResult::Read);
        ReemplazarInterfaceResi(*dm, folder.file(QStringLiteral("resi.txt")), QStringLiteral("RESIDENCIA SOL"), d,
                                QStringLiteral("farma"));
    }
    // Reads one value. The map's keys are the placeholders' names without the colon: {"p", ana}
    // fills :p.
    QVariant value(const QString& sql, const QVariantMap& p = {}) { return dm->fgleerdato(sql, p); }
    // Gives the first row whose column 0 holds the action code, or -1 if there is none. The codes
    // met in these tests are MM for an unchanged line, NM new, CM changed, TB ended and PN for a
    // resident not linked. Rows move when the table is rebuilt, so look the row up again after an
    // action.
    int rowOf(QTableWidget* g, const QString& accion)
    {
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 0)->text() == accion)
                return r;
        return -1;
    }

    // Declared before the window, so it is destroyed after it: the window holds a pointer to it.
    ScreenOpeners screens;
    std::unique_ptr<TFCargasFichero> window;
    // Ids: ana is the patient's, set in SetUp; changed and ended are those of two SPD lines and
    // stay 0 until storeInterface() has run.
    int ana = 0, changed = 0, ended = 0;
};

// A round trip: ANA is exported to a file and that same file is imported again, which must add a
// second patient and not overwrite the first.
TEST_F(ExchangeScreensTest, ThePatientListExportsAndImportsAPatient)
{
    auto* list = qobject_cast<TFormPacientes*>(screens.open(screenname::PatientList));
    ASSERT_NE(list, nullptr);
    flushEvents();
    EXPECT_TRUE(list->Exportar1->isVisible());
    EXPECT_TRUE(list->PopExportar->isVisible());
    EXPECT_TRUE(list->Importar1->isVisible());
    // The export takes the patient in hand, so the list must stand on ANA before the menu entry is
    // triggered.
    ASSERT_TRUE(list->gotoId(ana));

    QStringList texts;
    // Two message windows are expected. The text is added before the picture is named, so the size
    // is 1 for the question and 2 for the closing message; at 2 the chain ends.
    whileModal([&texts](QWidget* w) {
        if (auto* t = w->findChild<QLabel*>(QStringLiteral("Text")))
            texts << t->text();
        // The README's pictures of the transfer: the question, then where
        // the patient's folder went.
        shot(w, texts.size() < 2 ? "exchange-transfer-question.png" : "exchange-transfer-done.png");
        if (auto* b = w->findChild<QPushButton*>(QStringLiteral("lblAceptar")))
            b->click();
        return texts.size() < 2;
    });
    list->Exportar1->trigger();
    flushEvents();
    // Checked with ASSERT because the next line indexes texts[1].
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("EXPORTACION FINALIZADA")));
    // Both the folder and the file take the patient's name, the file with _DB.txt after it; the
    // import's chooser must offer that same ending.
    const QString file = folder.file(QStringLiteral("EXPORT_DATA/ANA LOPEZ RUIZ/ANA LOPEZ RUIZ_DB.txt"));
    ASSERT_TRUE(QFile::exists(file));

    // Stands in for the file dialog: it checks the filter asked for and answers with the file just
    // exported.
    setExchangeFileChooser([file](const QString&, const QString& filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("*_DB.txt")));
        return file;
    });
    const int patients = count(QStringLiteral("Paciente"));
    // Windows other than the options dialog are passed over and left open for their own code. In
    // the options, the patient is ticked from the start and the loads are not; Label1 is the
    // button that goes on with the import.
    whileModal([](QWidget* w) {
        auto* dlg = qobject_cast<TDlgOpcionesImp*>(w);
        if (!dlg)
            return true;
        EXPECT_TRUE(dlg->IImpPaci->isChecked());
        EXPECT_FALSE(dlg->IImpCargas->isChecked());
        shot(dlg, "exchange-import-options.png");
        dlg->Label1->click();
        return false;
    });
    list->Importar1->trigger();
    flushEvents();
    // R100 is taken by ANA, so the copy is stored as a new patient under IMPR100. Both checks are
    // needed: the first shows that one patient was added, the second that it is the renamed one.
    EXPECT_EQ(count(QStringLiteral("Paciente")), patients + 1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE refPaciente = 'IMPR100'")).toInt(), 1);
}

// The same button is pressed twice, first against a service that answers 500 and then against one
// that answers 200, to see both the error window and the message of success.
TEST_F(ExchangeScreensTest, ConectarTestsTheWholesalerService)
{
    LoopbackHttpServer server;
    const QString path = QStringLiteral("/Restful/webrestful/service/getProductosPaciente");
    // The error page carries a script on purpose: its words must show in the window, the script's
    // source must not.
    server.answer("POST", path, 500, "<html><body><p>Servicio caido</p><script>x()</script></body></html>",
                  "text/html");
    TDlgCongInterface dlg;
    dlg.fill();
    // Set after fill(), so that the address filled in from the settings can't replace that of the
    // loopback server.
    dlg.COFA_URL->setText(server.url(path));
    QString page, caption;
    // The window is read and closed inside the action, since the click below does not come back
    // while a modal window is open.
    whileModal([&page, &caption](QWidget* w) {
        if (auto* view = w->findChild<QTextBrowser*>(QStringLiteral("WError"))) {
            page = view->toPlainText();
            caption = w->windowTitle();
        }
        w->close();
        return false;
    });
    dlg.Label7->click();
    flushEvents();
    EXPECT_TRUE(page.contains(QStringLiteral("Servicio caido")));
    EXPECT_FALSE(page.contains(QStringLiteral("x()")));
    EXPECT_EQ(caption, QStringLiteral("Web Service Error"));
    // One request for one press: a 500 is told to the user and not tried again.
    ASSERT_EQ(server.recorded().size(), 1);

    // The same path now answers with an empty JSON list, which is enough for the connection to
    // count as correct.
    server.answer("POST", path, 200, "[]");
    QString text;
    whileModal([&text](QWidget* w) {
        if (auto* t = w->findChild<QLabel*>(QStringLiteral("Text")))
            text = t->text();
        w->close();
        return false;
    });
    dlg.Label7->click();
    flushEvents();
    EXPECT_EQ(text, QStringLiteral("Conexion Correcta"));
}

TEST_F(ExchangeScreensTest, TheReviewAppliesNewChangedAndEndedRows)
{
    storeInterface();
    // The workspace holds another patient: each action opens the treatment
    // editor on the resident's own line all the same.
    const int other = addPatient(QStringLiteral("OTRO"), {{QStringLiteral("refPaciente"), QStringLiteral("R200")}});
    // The active patient is made a different one from the resident, so an action that wrote to or
    // opened the active patient's treatment would be caught by the checks on ana below.
    dm->setIdPacienteActivo(other);
    // What an editor showed, copied while it was open; the editor itself is gone by the time the
    // values are compared.
    struct Opened {
        int idSPD;
        QString patient, medication, dosis;
    };
    QList<Opened> editors;
    // Every editor is cancelled, yet the database checks below expect the new values: the action
    // has written its line before the editor opens. The chain ends at the third editor, one for
    // each of the three actions.
    whileModal([&editors](QWidget* w) {
        auto* editor = qobject_cast<TDlgTratamientoEditarv2*>(w);
        if (!editor)
            return true;
        editors.append({editor->editor.idSPD, editor->editor.idpacienteTra, editor->editor.CodigoMedicamento,
                        editor->editor.Dosis});
        editor->reject();
        return editors.size() < 3;
    });
    // The dialog reads the interface stored by storeInterface(), so that call has to come first.
    TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
    dlg.show();
    flushEvents();
    // ANA is the one linked resident and LUIS the one that isn't; the two tables keep them apart.
    ASSERT_EQ(dlg.DBGPaciTra->rowCount(), 1);
    ASSERT_EQ(dlg.DBGPaciNoTra->rowCount(), 1);
    dlg.selectResident(dlg.DBGPaciTra, 0);
    // Only the changes: the unchanged row is hidden.
    EXPECT_EQ(rowOf(dlg.DBGMovPaci, QStringLiteral("MM")), -1);
    shot(&dlg, "exchange-carehome-review.png");

    // For a new line just the matching button is on, and the code shown is the catalogue's
    // 8000029, not the 800002 of the file.
    dlg.selectDetail(rowOf(dlg.DBGMovPaci, QStringLiteral("NM")));
    EXPECT_TRUE(dlg.BTNew->isEnabled());
    EXPECT_FALSE(dlg.BTUpdate->isEnabled());
    EXPECT_EQ(dlg.IDMedicamento->text(), QStringLiteral("8000029"));
    dlg.BTNew->click();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p AND idMedicamento = 8000029"),
                    {{QStringLiteral("p"), ana}})
                  .toInt(),
              1);

    // The applied row has left the table, so the next one is looked up by its code and not by a
    // remembered row number.
    dlg.selectDetail(rowOf(dlg.DBGMovPaci, QStringLiteral("CM")));
    EXPECT_TRUE(dlg.BTUpdate->isEnabled());
    dlg.BTUpdate->click();
    // The line keeps its id and its dose goes from 2-0-0-0 to 1-0-0-0, the quantity in the file.
    EXPECT_EQ(value(QStringLiteral("SELECT Dosis FROM SPD WHERE id = :s"), {{QStringLiteral("s"), changed}}).toString(),
              QStringLiteral("1-0-0-0:D:D:1"));

    dlg.selectDetail(rowOf(dlg.DBGMovPaci, QStringLiteral("TB")));
    EXPECT_TRUE(dlg.BTDelete->isEnabled());
    dlg.BTDelete->click();
    // An ended line is switched off with IactTrat 0 and not deleted; the editor opened on it
    // afterwards still finds its medicine.
    EXPECT_EQ(value(QStringLiteral("SELECT IactTrat FROM SPD WHERE id = :s"), {{QStringLiteral("s"), ended}}).toInt(),
              0);
    // Three rows were applied and the unchanged one is hidden, so nothing is left to show for ANA.
    EXPECT_EQ(dlg.DBGMovPaci->rowCount(), 0);
    // The editor opened after each action, on the line just written.
    const int created = value(QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = 8000029"),
                              {{QStringLiteral("p"), ana}})
                            .toInt();
    // ASSERT, because the lines below index the list. The order of the editors is the order of the
    // presses: new, changed, ended.
    ASSERT_EQ(editors.size(), 3);
    const QString anaId = QString::number(ana);
    EXPECT_EQ(editors[0].idSPD, created);
    EXPECT_EQ(editors[0].patient, anaId);
    EXPECT_EQ(editors[0].medication, QStringLiteral("8000029"));
    EXPECT_EQ(editors[0].dosis, QStringLiteral("1-0-0-0:D:D:1"));
    EXPECT_EQ(editors[1].idSPD, changed);
    EXPECT_EQ(editors[1].patient, anaId);
    EXPECT_EQ(editors[1].medication, QStringLiteral("6000045"));
    EXPECT_EQ(editors[2].idSPD, ended);
    EXPECT_EQ(editors[2].patient, anaId);
    EXPECT_EQ(editors[2].medication, QStringLiteral("9000035"));

    // Unticking "Ver solo los cambios" keeps the resident in view: the
    // not-linked one, although the linked one comes back to its list.
    dlg.selectResident(dlg.DBGPaciNoTra, 0);
    // Kept to compare with later: LUIS's rows are the same in number whether or not the box is
    // ticked, as none of them is a settled one.
    const int luisRows = dlg.DBGMovPaci->rowCount();
    ASSERT_GT(luisRows, 0);
    dlg.CBCambios->setChecked(false);
    flushEvents();
    ASSERT_EQ(dlg.DBGPaciTra->rowCount(), 1);
    EXPECT_EQ(dlg.DBGMovPaci->rowCount(), luisRows);
    EXPECT_EQ(dlg.DBGMovPaci->item(0, 0)->text(), QStringLiteral("PN"));
    dlg.selectResident(dlg.DBGPaciTra, 0);
    // The unchanged row plus the three applied ones: with the box unticked, settled rows are
    // listed too.
    EXPECT_EQ(dlg.DBGMovPaci->rowCount(), 4);
    dlg.CBCambios->setChecked(true);
    flushEvents();
    EXPECT_EQ(dlg.DBGPaciTra->rowCount(), 0); // every row of Ana's applied: she drops out
    // With ANA gone from the list in hand, the view goes to LUIS, the resident still listed.
    EXPECT_EQ(dlg.DBGMovPaci->rowCount(), luisRows);
    dlg.CBCambios->setChecked(false);
    flushEvents();

    // The not-linked resident's rows enable nothing.
    dlg.selectResident(dlg.DBGPaciNoTra, 0);
    dlg.selectDetail(0);
    EXPECT_FALSE(dlg.BTNew->isEnabled() || dlg.BTUpdate->isEnabled() || dlg.BTDelete->isEnabled());

    labels::Document printed;
    // The report is caught as a document instead of being shown or printed; true tells the caller
    // that it was taken.
    setExchangeReportOutput([&printed](const labels::Document& doc) {
        printed = doc;
        return true;
    });
    dlg.Imprimir();
    ASSERT_FALSE(printed.pages.empty());
    QString error;
    const QString pdf = folder.file(QStringLiteral("interface.pdf"));
    // The check goes through a real PDF, so it covers the drawing of the text and not just the
    // data put into the document.
    ASSERT_TRUE(labels::writePdf(printed, pdf, &error)) << error.toStdString();
    QProcess text;
    // Needs the pdftotext program on the machine; "-" as the target makes it write to standard
    // output.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(qorv::test::faultLimitMs()));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("INTERFACE DE RESIDENCIAS")));
    EXPECT_TRUE(out.contains(QStringLiteral("LUIS GIL")));
}

// "Ver solo los cambios" rebuilds the lists around the resident in hand.
TEST_F(ExchangeScreensTest, ShowingEveryRowKeepsTheResidentInHand)
{
    storeInterface();
    // Here the resident in hand is the unlinked one. On opening, the box is ticked, so ANA has
    // rows of her own that the rebuilt view could wrongly jump to.
    TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
    dlg.show();
    flushEvents();
    ASSERT_EQ(dlg.DBGPaciNoTra->rowCount(), 1);
    dlg.selectResident(dlg.DBGPaciNoTra, 0);
    ASSERT_GE(rowOf(dlg.DBGMovPaci, QStringLiteral("PN")), 0);
    // False comes first because the box starts ticked: setChecked() with the value it already has
    // emits nothing, and the lists would not be rebuilt. The two rounds cover both directions.
    for (bool only : {false, true}) {
        SCOPED_TRACE(only);
        dlg.CBCambios->setChecked(only);
        flushEvents();
        EXPECT_GE(rowOf(dlg.DBGMovPaci, QStringLiteral("PN")), 0);
        // The selection in the resident table is checked as well as the rows, since one could be
        // right without the other.
        EXPECT_EQ(dlg.DBGPaciNoTra->currentRow(), 0);
    }
}

// The product edits show the colours of the row in hand, not of one shown
// before, in the form's own type.
TEST_F(ExchangeScreensTest, TheProductEditsTakeTheColoursOfTheRowShown)
{
    storeInterface();
    // ExisteDB 0 marks the new row's product as one the catalogue lacks; that is what turns its
    // code and name red.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE InterfaceResiPatDet SET ExisteDB = 0 WHERE Accion = 'NM'"));
    TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
    dlg.show();
    flushEvents();
    dlg.selectResident(dlg.DBGPaciTra, 0);
    const auto text = [](QLineEdit* e) { return e->palette().color(QPalette::Text); };
    // Red and normal rows alternate, so a colour left over from the row before shows up in either
    // direction: CM after NM must lose the red, and the second NM must get it back.
    const struct {
        const char* accion;
        bool productRed;
    } cases[] = {{"NM", true}, {"CM", false}, {"NM", true}, {"TB", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accion);
        const int row = rowOf(dlg.DBGMovPaci, QLatin1String(c.accion));
        ASSERT_GE(row, 0);
        dlg.selectDetail(row);
        // The dose edits are not red for any of the rows, so their colour serves below as the
        // normal one, whatever palette the platform gives.
        EXPECT_NE(text(dlg.NDosis), QColor(Qt::red));
        EXPECT_EQ(text(dlg.VDosis), text(dlg.NDosis));
        for (QLineEdit* e : {dlg.IDMedicamento, dlg.Medicamento})
            EXPECT_EQ(text(e), c.productRed ? QColor(Qt::red) : text(dlg.NDosis));
        // Setting the colours must not change the type: the product's name has the same font as a
        // plain field of the form.
        EXPECT_EQ(dlg.Medicamento->font(), dlg.Fecini->font());
    }
}

// A code typed over an unknown product stays to be mended; a row once
// applied leaves the panel empty and every button off, so a second press
// never applies the row that slides into its place unseen.
TEST_F(ExchangeScreensTest, AnAppliedRowArmsNoOtherRowAndAnUnknownCodeStaysTyped)
{
    storeInterface();
    QStringList messages;
    // Two kinds of window come here: the treatment editor, which is cancelled, and messages, whose
    // text is kept. It returns true throughout, as the number of windows is itself checked through
    // messages.
    whileModal([&messages](QWidget* w) {
        if (auto* editor = qobject_cast<TDlgTratamientoEditarv2*>(w)) {
            editor->reject();
        } else if (auto* text = w->findChild<QLabel*>(QStringLiteral("Text"))) {
            messages << text->text();
            w->close();
        }
        return true;
    });
    TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
    dlg.show();
    flushEvents();
    dlg.selectResident(dlg.DBGPaciTra, 0);
    const int nm = rowOf(dlg.DBGMovPaci, QStringLiteral("NM"));
    ASSERT_GE(nm, 0);
    dlg.selectDetail(nm);
    // Counts ANA's lines for the product, so it can be asked before and after each press: 0 after
    // the refused code, 1 after the right one.
    const auto created = [this] {
        return value(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p AND idMedicamento = 8000029"),
                     {{QStringLiteral("p"), ana}})
            .toInt();
    };

    // None of the four catalogue codes from SetUp, so the press must end in a message and write
    // nothing.
    dlg.IDMedicamento->setText(QStringLiteral("1234567"));
    dlg.BTNew->click();
    flushEvents();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("MEDICAMENTO INEXITENTE"))) << messages[0].toStdString();
    // The typed code and the enabled button must both survive the refusal; otherwise the user
    // would have to select the row again and start over.
    EXPECT_EQ(dlg.IDMedicamento->text(), QStringLiteral("1234567"));
    EXPECT_TRUE(dlg.BTNew->isEnabled());
    EXPECT_EQ(created(), 0);

    // The right code is typed over the wrong one and pressed again without a new selection, which
    // shows that the panel still stood for the same row.
    dlg.IDMedicamento->setText(QStringLiteral("8000029"));
    dlg.BTNew->click();
    flushEvents();
    EXPECT_EQ(created(), 1);
    // The changed and the ended row are still there and one of them is current. That makes the
    // next checks count: the buttons are off although a row is selected.
    ASSERT_GT(dlg.DBGMovPaci->rowCount(), 0);
    EXPECT_GE(dlg.DBGMovPaci->currentRow(), 0);
    EXPECT_FALSE(dlg.BTNew->isEnabled() || dlg.BTUpdate->isEnabled() || dlg.BTDelete->isEnabled());
    EXPECT_TRUE(dlg.IDMedicamento->text().isEmpty());
    EXPECT_TRUE(dlg.Accion->text().isEmpty());
}

// In translation mode every dialog's texts go to the language file when it
// is created and are put back at every open: the row the detail panel
// showed must not come back at the next open, with another row selected.
TEST_F(ExchangeScreensTest, TheDetailPanelShowsTheSelectedRowAfterAnOpenInTranslationMode)
{
    // The arguments and the capture flag belong to the whole program. Putting them back in a
    // destructor does it even when an ASSERT leaves the test early; being declared first, it goes
    // after the dialogs below, which so close while the mode is still on.
    struct TranslationMode {
        TranslationMode()
        {
            setProgramArguments({QStringLiteral("-TODO")});
            Lenguaje()->setFormStringsCapture(true);
        }
        ~TranslationMode()
        {
            Lenguaje()->setFormStringsCapture(false);
            setProgramArguments({});
        }
    } mode;
    storeInterface();
    const auto panelOf = [](TDlgInterfaceResidencias& dlg) {
        return QStringList{dlg.IDMedicamento->text(), dlg.Medicamento->text(), dlg.NDosis->text(), dlg.VDosis->text()};
    };
    // Picks the columns that match the panel's four edits in order: 1 code, 2 name, 3 new dose, 6
    // old dose. There must be a current row, which the callers check first, because item() gives
    // null for row -1.
    const auto selectedRow = [](TDlgInterfaceResidencias& dlg) {
        const int r = dlg.DBGMovPaci->currentRow();
        return QStringList{dlg.DBGMovPaci->item(r, 1)->text(), dlg.DBGMovPaci->item(r, 2)->text(),
                           dlg.DBGMovPaci->item(r, 3)->text(), dlg.DBGMovPaci->item(r, 6)->text()};
    };
    QString firstCode;
    {
        // The inner block destroys this dialog before the second one is made, so the second open
        // is a true one, with the first one's texts already captured.
        TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
        dlg.show();
        flushEvents();
        ASSERT_GE(dlg.DBGMovPaci->currentRow(), 0);
        EXPECT_EQ(panelOf(dlg), selectedRow(dlg));
        firstCode = dlg.IDMedicamento->text();
        // An empty code would make the update below match nothing, and the second half would prove
        // nothing.
        ASSERT_FALSE(firstCode.isEmpty());
    }
    // That row is settled elsewhere: the next open selects another one.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE InterfaceResiPatDet SET Accion = 'MM' WHERE IDMedicamento = :m"),
             {{QStringLiteral("m"), firstCode}});
    TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
    dlg.show();
    flushEvents();
    ASSERT_GE(dlg.DBGMovPaci->currentRow(), 0);
    EXPECT_NE(selectedRow(dlg).first(), firstCode);
    EXPECT_EQ(panelOf(dlg), selectedRow(dlg));
    // Nothing of a row reached the language file.
    for (const QString& e : Lenguaje()->FicLenguaje())
        EXPECT_FALSE(e.startsWith(QStringLiteral("DlgInterfaceResidencias.IDMedicamento.text"))
                     || e.startsWith(QStringLiteral("DlgInterfaceResidencias.NDosis.text")))
            << e.toStdString();
}

TEST_F(ExchangeScreensTest, CargarInterfaceImportsForTheChosenCategoryAndKeepsItForAnotherFile)
{
    // Gives category 3 a name in TabMaestras, where CodTab 0 holds the categories. The dialog's
    // box is filled from there, and findData(3) below depends on it.
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 3},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
    // Called for the file and the treatment lines it leaves behind. The three deletes then empty
    // the stored interface, so the rows seen later can come from nothing but the dialog's own
    // load.
    storeInterface();
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM InterfaceResi"));
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM InterfaceResiPat"));
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM InterfaceResiPatDet"));
    TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
    dlg.show();
    flushEvents();
    QString file = folder.file(QStringLiteral("resi.txt"));
    // Captures the variable by reference: when file is given another name further down, the same
    // chooser answers with that.
    setExchangeFileChooser([&file](const QString&, const QString&) { return file; });
    // No category chosen: said, nothing read.
    QString said;
    whileModal([&said](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            said = box->text();
        w->close();
        return false;
    });
    dlg.CargarInterface();
    flushEvents();
    EXPECT_EQ(said, QStringLiteral("Seleccionar una categoria para cargar el fichero"));
    // The box is set by the category's code, not by its place in the list, which depends on the
    // entries before it.
    dlg.CodCategoria->setCurrentIndex(dlg.CodCategoria->findData(3));
    dlg.CargarInterface();
    EXPECT_EQ(dlg.DBGPaciTra->rowCount(), 1);
    EXPECT_EQ(dlg.DBGPaciNoTra->rowCount(), 1);
    // The author stored is the user's name and not the login farma, unlike in storeInterface(),
    // which passes the login by hand.
    EXPECT_EQ(value(QStringLiteral("SELECT Autor FROM InterfaceResi")).toString(), QStringLiteral("FARMACEUTICA"));

    // Three lines without any of the record types the care-home file has, so the reader must
    // refuse it.
    folder.write(QStringLiteral("other.txt"), "no\r\nes\r\nuno\r\n");
    file = folder.file(QStringLiteral("other.txt"));
    whileModal([&said](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            said = box->text();
        w->close();
        return false;
    });
    dlg.CargarInterface();
    flushEvents();
    EXPECT_EQ(said, QStringLiteral("No es un fichero con Formato Resiplus"));
    // A refused file leaves the interface loaded before in place and in view.
    EXPECT_EQ(dlg.DBGPaciTra->rowCount(), 1);
}

// "Cargar Interface" with the program's own dialog, taken into the program
// folder and cancelled: the data module keeps its locks on the database,
// so no other program takes the write-ahead log away under it.
TEST_F(ExchangeScreensTest, CargarInterfacesDialogOverTheProgramFolderLeavesTheDatabaseItsLocks)
{
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 3},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
    TDlgInterfaceResidencias dlg(*dm, &screens, window.get());
    dlg.show();
    flushEvents();
    dlg.CodCategoria->setCurrentIndex(dlg.CodCategoria->findData(3));
    // The locks counted are this process's own on the database file. POSIX drops all of a
    // process's locks on a file as soon as it closes any descriptor of that file, so a file dialog
    // that merely opened and closed data.dat would lose them without an error.
    const QString database = folder.file(QStringLiteral("data.dat"));
    const int before = ownPosixLocks(database);
    // Without a lock to begin with, the comparison after the dialog would hold for nothing.
    ASSERT_GT(before, 0);
    // Shared, because the visit is filled in from the dialog's own event loop, while this test
    // waits in trigger().
    auto visit = std::make_shared<FileDialogVisit>();
    // Armed before the trigger, which does not return until the dialog has been closed.
    visitNextFileDialog(folder.path(), visit);
    auto* cargar = dlg.findChild<QAction*>(QStringLiteral("CargarInterface1"));
    ASSERT_NE(cargar, nullptr);
    cargar->trigger();
    // Both are checked so that the test can't pass with a dialog that did not open or did not get
    // into the folder.
    EXPECT_TRUE(visit->came);
    EXPECT_TRUE(visit->entered);
    EXPECT_GE(ownPosixLocks(database), before);
    // In write-ahead mode SQLite keeps its locks for the log on the -shm file, so that one is
    // checked too.
    EXPECT_GT(ownPosixLocks(database + QStringLiteral("-shm")), 0);
}

TEST_F(ExchangeScreensTest, TheCareHomeScreensImportStoresTheFileAsTheInterfaceAndPrintsIt)
{
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 3},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
    // As in the load test, this is called for resi.txt; the tables are emptied after it so that
    // the counts below start from 0.
    storeInterface();
    const QString file = folder.file(QStringLiteral("resi.txt"));
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM InterfaceResiPatDet"));
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM InterfaceResiPat"));
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM InterfaceResi"));
    QStringList printed;
    // Keeps the title of each report and takes the place of the printer, so the number of reports
    // can be counted.
    setExchangeReportOutput([&printed](const labels::Document& d) {
        printed << d.title;
        return true;
    });
    // Nothing chosen: nothing stored, nothing printed.
    setExchangeFileChooser([](const QString&, const QString&) { return QString(); });
    ScreenContext c = screens.context();
    // The screen has no dialog of its own to ask for the category here; it gets it as an argument
    // of the context.
    c.arguments = {{QStringLiteral("categoria"), 3}};
    screens.open(QStringLiteral("ImportarResiplus"), c);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM InterfaceResi")).toInt(), 0);
    EXPECT_TRUE(printed.isEmpty());
    setExchangeFileChooser([file](const QString&, const QString&) { return file; });
    screens.open(QStringLiteral("ImportarResiplus"), c);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM InterfaceResi")).toInt(), 1);
    // The interface stores the category's description, looked up from code 3, not the code itself.
    EXPECT_EQ(value(QStringLiteral("SELECT Categoria FROM InterfaceResi")).toString(),
              QStringLiteral("RESIDENCIA SOL"));
    EXPECT_EQ(printed.size(), 1);
}

TEST_F(ExchangeScreensTest, TheWaitForThePointOfSaleProgramCanBeCancelled)
{
    PosSettings s;
    s.activo = true;
    s.runprog = QStringLiteral(QORV_TEST_DATA_DIR "/exchange/qpos_l.sh");
    // Long enough for the cancel to come well before the wait runs out; otherwise the result could
    // be a timeout instead of Cancelled.
    s.waitSeconds = 60;
    bool shown = false;
    whileModal([&shown](QWidget* w) {
        if (auto* d = qobject_cast<QProgressDialog*>(w)) {
            shown = true;
            d->cancel();
            return false;
        }
        return true;
    });
    qint64 pid = 0;
    EXPECT_EQ(EjecutarProgramaInterfaseConEspera(s, window.get(), &pid), PosWait::Cancelled);
    EXPECT_TRUE(shown);
    // The program may still be running after the cancel, so the test ends it. The check on pid
    // matters: kill() with 0 would signal the test's own process group.
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
}

// IMPORTAR with the point-of-sale program: its wait shows in the cancellable
// dialog while the import runs off the screen's thread, and a program that
// cannot be started or does not end in time is told to the pharmacist.
TEST_F(ExchangeScreensTest, TheImportShowsThePointOfSaleWaitAndTellsAProgramThatFailed)
{
    const QString script = folder.file(QStringLiteral("qpos_t.sh"));
    // Sleeps 4 seconds against the 1 second wait of its case, so it outlives the wait but ends by
    // itself soon after.
    folder.write(QStringLiteral("qpos_t.sh"), "#!/bin/sh\nsleep 4\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // One that never ends by itself, telling its process id.
    const QString endless = folder.file(QStringLiteral("qpos_e.sh"));
    // The shell writes its own id ($$) to a file before it starts looping, as the import gives the
    // test no other way to learn which process to end.
    folder.write(QStringLiteral("qpos_e.sh"),
                 "#!/bin/sh\necho $$ > \"" + folder.file(QStringLiteral("qpos_e.pid")).toUtf8()
                     + "\"\nwhile :; do sleep 0.2; done\n");
    QFile::setPermissions(endless, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString notAProgram = folder.file(QStringLiteral("qpos_x.txt"));
    // Plain text without the permission to execute, so the start itself fails and there is no wait
    // to show.
    folder.write(QStringLiteral("qpos_x.txt"), "not a program\n");
    // The point-of-sale source is on and the wholesaler's off. No sales file is written, so each
    // import is to close with the message that nothing was found, whatever became of the program.
    Preferences->intinv_activo = 1;
    Preferences->intinv_NixFarma = 1;
    Preferences->intinv_filedir = folder.file(QStringLiteral("pos"));
    Preferences->cofa_activo = 0;
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(ana)));
    const struct Case {
        const char* what;
        QString program;
        QByteArray wait; // INTINV_ESPERA, seconds
        bool cancel;
        QString notice; // empty: nothing told of the program
    } cases[] = {
        {"not startable", notAProgram, "60", false,
         QStringLiteral("No se ha podido iniciar el programa del punto de venta: ") + notAProgram},
        {"outlives the wait", script, "1", false,
         QStringLiteral("El programa del punto de venta no ha terminado en el tiempo de espera: qpos_t.sh (1 s)")},
        {"cancelled", endless, "60", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences->intinv_runprog = c.program;
        // The wait is read from Qorv.ini, not from a field of Preferences, so the file is written
        // afresh for each case before the import starts.
        folder.write(QStringLiteral("Qorv.ini"), "[PREFERENCES]\r\nINTINV_ESPERA=" + c.wait + "\r\n");
        bool waitShown = false;
        QStringList told;
        whileModal([&](QWidget* w) {
            // Told apart by its object name, because the import can show another progress dialog;
            // that one is passed over below. The wait is cancelled just in the case that asks for
            // it, and runs its course in the others.
            if (w->objectName() == QLatin1String("DlgEsperaPrograma")) {
                waitShown = true;
                shot(w, "exchange-pos-wait.png");
                if (c.cancel)
                    static_cast<QProgressDialog*>(w)->cancel();
                return true;
            }
            if (qobject_cast<QProgressDialog*>(w))
                return true;
            // Most messages have a label called Text; for a window without one the title is kept,
            // so that an unexpected window still shows up in the failure output.
            const QLabel* t = w->findChild<QLabel*>(QStringLiteral("Text"));
            told << (t ? t->text() : w->windowTitle());
            w->close();
            // The last word of the import: nothing found.
            return !told.last().startsWith(QStringLiteral("No se han encontrado"));
        });
        // Returns before the import is done, as the work runs in the background. The waitFor()
        // below keeps the event loop going until the closing message has been seen.
        ImportarDispensacionesPantalla(window.get(), ana, {});
        EXPECT_TRUE(
            waitFor([&] { return !told.isEmpty() && told.last().startsWith(QStringLiteral("No se han encontrado")); }));
        flushEvents();
        if (c.program == endless) {
            // The program tells its id once the shell has run its first line.
            qint64 pid = 0;
            // The file may not exist yet or still be empty; toLongLong() then gives 0 and the wait
            // goes on. Ids of 1 and below are refused, since kill() would reach far more than this
            // script with them.
            EXPECT_TRUE(waitFor([&] {
                pid = folder.read(QStringLiteral("qpos_e.pid")).trimmed().toLongLong();
                return pid > 1;
            }));
            EXPECT_GT(pid, 1);
            if (pid > 1)
                ::kill(pid_t(pid), SIGTERM);
        }
        // The wait shows for a program that did start; the one that can't be started goes straight
        // to its notice.
        EXPECT_EQ(waitShown, c.program != notAProgram);
        ASSERT_FALSE(told.isEmpty());
        // Cancelling was the user's own choice, so nothing is said of the program. For the
        // failures the notice must come first, before the result of the import.
        if (c.notice.isEmpty())
            EXPECT_FALSE(told.join(u'|').contains(QStringLiteral("programa del punto de venta")))
                << told.join(u'|').toStdString();
        else
            EXPECT_EQ(told.first(), c.notice);
        // The program ended (no sales): nothing found.
        EXPECT_TRUE(told.last().startsWith(QStringLiteral("No se han encontrado medicamentos")))
            << told.join(u'|').toStdString();
        // The next case rewrites the preferences and TearDown frees them, so the background call
        // has to be over before going on.
        EXPECT_TRUE(waitFor([] { return backgroundCallsRunning(QStringLiteral("dispensation-import")) == 0; }));
    }
}

// A Spanish pharmacy whose catalogue holds six-digit codes sells a generic
// of the treated medicine's group and an ointment no line treats. The point
// of sale's file gives each code its check digit; IMPORTAR finds the
// catalogue's medicines all the same: the generic waits as pending in the
// reconciliation, named as the catalogue names it there and in the
// movements report, and settles into the treatment's stock; "AÑADIR
// TRATAMIENTO" makes the ointment's line and takes its pack into stock.
TEST_F(ExchangeScreensTest, APointOfSaleSaleOfASixDigitCatalogueMedicineIsNamedAndSettled)
{
    insert(QStringLiteral("MediAgru"), {{QStringLiteral("IDMedAgru"), QStringLiteral("G9")}});
    // Both medicines are in group G9 with 28 units a pack; ANA's line has 654301 and the sale is
    // of 654306. The shared group is what lets one stand in for the other.
    for (const auto& [code, name] : {std::pair{654301, "ENALAPRIL CINFA"}, std::pair{654306, "ENALAPRIL NORMON"}})
        addMedication(code, QLatin1String(name), QStringLiteral("20 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1},
                       {QStringLiteral("Unidades"), 28},
                       {QStringLiteral("IDMedAgru"), QStringLiteral("G9")},
                       {QStringLiteral("Definido"), 1}});
    // No group and SPD 0: nothing links the ointment to a treatment line, so it has to show up
    // among the products without one.
    addMedication(654309, QStringLiteral("POMADA"), QStringLiteral("30 G"),
                  {{QStringLiteral("SPD"), 0}, {QStringLiteral("Unidades"), 1}, {QStringLiteral("Definido"), 1}});
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 654301},
            {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
            {QStringLiteral("IactTrat"), 1},
            {QStringLiteral("SPDP"), 1}});
    Preferences->Pais = QStringLiteral("0");
    Preferences->intinv_activo = 1;
    Preferences->intinv_NixFarma = 1;
    // No program to run, so no wait; the import goes straight to the file in the pos folder.
    Preferences->intinv_runprog.clear();
    Preferences->intinv_filedir = folder.file(QStringLiteral("pos"));
    Preferences->cofa_activo = 0;
    QDir().mkpath(folder.file(QStringLiteral("pos")));
    // Ten minutes ago, so the sale is a recent one whenever the test runs.
    const QString sold = QDateTime::currentDateTime().addSecs(-600).toString(QStringLiteral("yyyyMMddHHmmss"));
    // And a product the catalogue holds in neither form.
    folder.write(QStringLiteral("pos/ventas.txt"),
                 ("A;" + sold + ";12345678Z;654306;L77;0;;2\r\nA;" + sold + ";12345678Z;999990;L78;0;;1\r\nA;" + sold
                  + ";12345678Z;654309;L79;0;;1\r\n")
                     .toLatin1());
    // The code as the screens are to show it: 999990 times ten plus its check digit, seven digits
    // in all. The test works the digit out with the program's own function instead of writing it
    // down.
    const QString unknown = QString::number(999990 * 10 + DigitoControl6(999990).value_or(0));
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(ana)));

    const QString name = QStringLiteral("ENALAPRIL NORMON 20 MG 28 COMP");
    QStringList shown, told, finished;
    QString editorFor;
    QStringList printed;
    // -1 means the stock was not counted at all, which a failed check then tells apart from a
    // count of 0.
    int stock = -1;
    whileModal([&](QWidget* w) {
        if (qobject_cast<QProgressDialog*>(w))
            return true;
        // This window opens from within the action, by the click on Label9 further down; the
        // watcher armed beforehand takes it. Accepting it saves the new line for the ointment.
        if (auto* editor = qobject_cast<TDlgTratamientoEditarv2*>(w)) {
            editorFor = editor->editor.CodigoMedicamento;
            editor->Aceptar->click();
            return true;
        }
        auto* dlg = qobject_cast<TDlgMedInterfaceDet*>(w);
        if (!dlg) {
            // Any other window is unexpected: its text is kept for the check that told is empty,
            // and it is closed so that the test does not hang.
            const QLabel* t = w->findChild<QLabel*>(QStringLiteral("Text"));
            told << (t ? t->text() : w->windowTitle());
            w->close();
            return true;
        }
        if (dlg->DBGNoTra->rowCount() == 1) {
            for (int c = 0; c < dlg->DBGNoTra->columnCount(); ++c)
                shown << dlg->DBGNoTra->item(0, c)->text();
            // Read before any action, as settling and adding a treatment may change this table.
            // Columns 2 and 3 are the code and the name.
            for (int r = 0; r < dlg->GMedFalta->rowCount(); ++r)
                finished << dlg->GMedFalta->item(r, 2)->text() + u'|' + dlg->GMedFalta->item(r, 3)->text();
            dlg->seleccionarGrupo(0);
            // Taken after the group is selected: the treated medicine, 654301, that the sold
            // 654306 is to be settled against.
            shown << dlg->IdMedicamentoTra->text();
            // Has to be set before Label8 is clicked, which produces the movements report; it
            // collects the field with the code and the name, joining a text that was broken over
            // several lines.
            dlg->documentViewer = [&printed](const labels::Document& d) {
                for (const labels::Page& p : d.pages)
                    for (const labels::Item& i : p.items)
                        if (i.name == QLatin1String("DMedicamento Venta")) // a long name goes on over lines
                            printed << (i.kind == labels::ItemKind::Memo ? i.lines.join(u' ') : i.text);
                return true;
            };
            dlg->Label8->click();
            // Row 1 of the actions is the one that settles the sale into the treatment's stock;
            // Label14 carries it out on the group selected above.
            dlg->LAccion->setCurrentRow(1);
            dlg->Label14->click();
            // The stock rows stand under the treated medicine with the one really sold beside it,
            // so both codes are in the condition. There is a row for each pack: two sold, two
            // rows.
            stock = dm->fgleerdato(
                          QStringLiteral(
                              "SELECT COUNT(*) FROM Inventario WHERE idPaciente = :p AND idMedicamento = 654301 "
                              "AND IdMedicamentoReal = 654306"),
                          {{QStringLiteral("p"), ana}})
                        .toInt();
            // The ointment is found by its code, and rowCount() is asked again on each turn
            // because the click can change the table under the loop.
            for (int r = 0; r < dlg->GMedFalta->rowCount(); ++r)
                if (dlg->GMedFalta->item(r, 2)->text() == QLatin1String("654309")) {
                    dlg->GMedFalta->setCurrentCell(r, 2);
                    dlg->Label9->click();
                }
        }
        dlg->Label7->click();
        return false;
    });
    // The callback is the import's last sign to the screen. The wait for the background call comes
    // after it, so that TearDown frees nothing still in use.
    bool reloaded = false;
    ImportarDispensacionesPantalla(window.get(), ana, [&] { reloaded = true; });
    EXPECT_TRUE(waitFor([&] { return reloaded; }));
    EXPECT_TRUE(waitFor([] { return backgroundCallsRunning(QStringLiteral("dispensation-import")) == 0; }));
    flushEvents();
    EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
    // The five cells of the pending row (reference, patient, code, name, packs) and then the
    // treated medicine's code. Code and name are the catalogue's own six-digit ones.
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("R100"), QStringLiteral("ANA LOPEZ RUIZ"), QStringLiteral("654306"), name,
                           QStringLiteral("2"), QStringLiteral("654301")}));
    // Every line named: the one the catalogue lacks says so.
    const QString none = QStringLiteral("El medicamento con la referencia") + unknown + QStringLiteral(" no Existe");
    EXPECT_EQ(finished, (QStringList{unknown + u'|' + none, QStringLiteral("654309|POMADA 30 G")}));
    EXPECT_EQ(
        printed,
        (QStringList{QStringLiteral("654306 ") + name, QStringLiteral("654309 POMADA 30 G"), unknown + u' ' + none}));
    EXPECT_EQ(stock, 2) << "two packs into the treatment's stock";
    EXPECT_EQ(editorFor, QStringLiteral("654309"));
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p AND idMedicamento = 654309"),
                       {{QStringLiteral("p"), ana}})
            .toInt(),
        1);
    // One pack sold, one stock row: adding the treatment also takes in the pack that led to it.
    EXPECT_EQ(dm->fgleerdato(
                    QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idPaciente = :p AND idMedicamento = 654309"),
                    {{QStringLiteral("p"), ana}})
                  .toInt(),
              1);
}

TEST_F(ExchangeScreensTest, TheIdentifierDialogLinksAResident)
{
    const int luis = addPatient(QStringLiteral("LUIS GIL"), {{QStringLiteral("CodCategoria"), 3}});
    // The third argument is the name to start with, so the list opens already filtered to LUIS;
    // ANA is in the same category but does not show.
    TDlgPacienteResidenciaList dlg(*dm, &screens, QStringLiteral("LUIS"), window.get());
    dlg.show();
    flushEvents();
    ASSERT_EQ(dlg.DBGPacientes->rowCount(), 1);
    shot(&dlg, "exchange-identifiers.png");
    // Another patient of the category has 7: refused, the cell shows what is stored.
    dlg.DBGPacientes->item(0, 3)->setText(QStringLiteral("7"));
    flushEvents();
    EXPECT_TRUE(
        value(QStringLiteral("SELECT IDPaResi FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), luis}})
            .isNull());
    EXPECT_EQ(dlg.DBGPacientes->item(0, 3)->text(), QString());
    // 8 is free within the category, so it is stored straight away, without a button to confirm
    // it.
    dlg.DBGPacientes->item(0, 3)->setText(QStringLiteral("8"));
    EXPECT_EQ(
        value(QStringLiteral("SELECT IDPaResi FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), luis}})
            .toString(),
        QStringLiteral("8"));
    // A percent sign typed by the user is text to look for, not an SQL wildcard; as a wildcard it
    // would list every patient.
    dlg.Nombre->setText(QStringLiteral("%"));
    EXPECT_EQ(dlg.DBGPacientes->rowCount(), 0);
    // Cleared first because the filters work together; with the % still there, the identifier 8
    // would find no one.
    dlg.Nombre->clear();
    dlg.IDParesi->setText(QStringLiteral("8"));
    EXPECT_EQ(dlg.DBGPacientes->rowCount(), 1);
}

// The order a title gives stays through the filters, and a record opened
// from the list comes back on its own patient: the next key typed writes
// the identifier of that patient, not of whoever took its row.
TEST_F(ExchangeScreensTest, TheIdentifierListKeepsItsTitleOrderAndComesBackToThePatientOpened)
{
    for (const char* name : {"BEA", "CARLOS", "DAVID"})
        addPatient(QString::fromLatin1(name), {{QStringLiteral("CodCategoria"), 3}});
    TDlgPacienteResidenciaList dlg(*dm, &screens, QString(), window.get());
    dlg.show();
    flushEvents();
    // Reads the names from top to bottom out of column 2, so that a comparison covers the order as
    // well as the content.
    const auto shown = [&dlg] {
        QStringList names;
        for (int r = 0; r < dlg.DBGPacientes->rowCount(); ++r)
            names << dlg.DBGPacientes->item(r, 2)->text();
        return names;
    };
    const QStringList descending{QStringLiteral("DAVID"), QStringLiteral("CARLOS"), QStringLiteral("BEA"),
                                 QStringLiteral("ANA LOPEZ RUIZ")};
    // The header's signal is emitted directly in place of a mouse click. The first click on a
    // title sorts descending.
    emit dlg.DBGPacientes->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(shown(), descending);
    // Typing and clearing the filter rebuilds the list twice; the order must outlast both.
    dlg.RefPaciente->setText(QStringLiteral("R"));
    dlg.RefPaciente->clear();
    EXPECT_EQ(shown(), descending);

    const int carlos = int(descending.indexOf(QStringLiteral("CARLOS")));
    // Whatever the record asks on the way is answered; the list stays.
    whileModal([&dlg](QWidget* modal) {
        if (modal != &dlg)
            modal->close();
        return true;
    });
    emit dlg.DBGPacientes->cellDoubleClicked(carlos, 2);
    flushEvents();
    EXPECT_EQ(shown(), descending);
    // The row is asked for first, since item() would give null for -1. The patient is compared by
    // name, because the row number alone could be right with someone else in it.
    ASSERT_GE(dlg.DBGPacientes->currentRow(), 0);
    EXPECT_EQ(dlg.DBGPacientes->item(dlg.DBGPacientes->currentRow(), 2)->text(), QStringLiteral("CARLOS"));
}

TEST_F(ExchangeScreensTest, TheIdentifierDialogFiltersThePatientsWithoutACategoryAndOpensANewOne)
{
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 3},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
    addPatient(QStringLiteral("BEA SIN CATEGORIA"));
    addPatient(QStringLiteral("LUIS GIL"), {{QStringLiteral("CodCategoria"), 3}});
    const auto shown = [](TDlgPacienteResidenciaList& d) {
        QStringList names;
        for (int r = 0; r < d.DBGPacientes->rowCount(); ++r)
            names << d.DBGPacientes->item(r, 2)->text();
        return names;
    };
    TDlgPacienteResidenciaList dlg(*dm, &screens, QString(), window.get());
    // No category chosen: every patient.
    EXPECT_EQ(dlg.CodCategoria->currentIndex(), -1);
    // Kept to compare with once the choice of category has been erased again.
    const QStringList all = shown(dlg);
    EXPECT_TRUE(all.contains(QStringLiteral("BEA SIN CATEGORIA")));
    EXPECT_TRUE(all.contains(QStringLiteral("LUIS GIL")));
    // Entry 0: the patients without a category, only.
    dlg.CodCategoria->setCurrentIndex(0);
    EXPECT_EQ(shown(dlg), QStringList{QStringLiteral("BEA SIN CATEGORIA")});
    // The choice erased as the pharmacist would: every patient again.
    ASSERT_NE(dlg.CodCategoria->lineEdit(), nullptr);
    dlg.CodCategoria->lineEdit()->selectAll();
    // A real key press and not clear(), so that the path of the user's own editing is tested;
    // emptying the text must also drop the chosen entry to -1.
    QTest::keyClick(dlg.CodCategoria->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(dlg.CodCategoria->currentIndex(), -1);
    EXPECT_EQ(shown(dlg).size(), all.size());
    // A category typed by name is chosen; a text naming none leaves the choice.
    dlg.CodCategoria->lineEdit()->setText(QStringLiteral("residencia sol"));
    emit dlg.CodCategoria->lineEdit()->editingFinished();
    EXPECT_EQ(dlg.CodCategoria->currentData().toInt(), 3);
    const QStringList sol = shown(dlg);
    EXPECT_TRUE(sol.contains(QStringLiteral("LUIS GIL")));
    EXPECT_FALSE(sol.contains(QStringLiteral("BEA SIN CATEGORIA")));
    // Typed as the pharmacist types it, then Enter.
    dlg.CodCategoria->lineEdit()->selectAll();
    QTest::keyClick(dlg.CodCategoria->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(dlg.CodCategoria->lineEdit(), QStringLiteral("RESIDENCIA SOL"));
    QTest::keyClick(dlg.CodCategoria->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dlg.CodCategoria->currentData().toInt(), 3);
    EXPECT_EQ(shown(dlg), sol);
    // A name that matches no category is put back to the one chosen before, and the list stays as
    // it was.
    dlg.CodCategoria->lineEdit()->setText(QStringLiteral("NINGUNA"));
    emit dlg.CodCategoria->lineEdit()->editingFinished();
    EXPECT_EQ(dlg.CodCategoria->currentText(), QStringLiteral("RESIDENCIA SOL"));
    EXPECT_EQ(shown(dlg), sol);

    // A click on a title sorts by it, descending first, and the order holds
    // when the filter changes.
    addPatient(QStringLiteral("ANA SOL"), {{QStringLiteral("CodCategoria"), 3}});
    // The expected order is worked out from the names shown, so the check does not depend on which
    // patients the filter lets through.
    const auto sorted = [](QStringList names, bool descending) {
        std::sort(names.begin(), names.end());
        if (descending)
            std::reverse(names.begin(), names.end());
        return names;
    };
    // ANA SOL was stored behind the dialog's back; the list has to be read again before she can
    // show in it.
    dlg.FiltrarPacientes();
    const QStringList unsorted = shown(dlg);
    ASSERT_GE(unsorted.size(), 2);
    QHeaderView* titles = dlg.DBGPacientes->horizontalHeader();
    emit titles->sectionClicked(2);
    EXPECT_EQ(shown(dlg), sorted(unsorted, true));
    dlg.Nombre->setText(QStringLiteral("L"));
    // Compared with itself sorted: the filter may change who is listed, but not the order.
    EXPECT_EQ(shown(dlg), sorted(shown(dlg), true));
    // The second click on the same title turns the order to ascending. The filter is cleared after
    // it, so the new order has to hold through that as well.
    emit titles->sectionClicked(2);
    dlg.Nombre->clear();
    EXPECT_EQ(shown(dlg), sorted(unsorted, false));

    // "Nuevo" opens the record of a new patient; the list then shows it last.
    ASSERT_GT(dlg.CodCategoria->findData(3), 0);
    dlg.CodCategoria->setCurrentIndex(dlg.CodCategoria->findData(3));
    // Shown just now, because isVisible() is false for a button whose window is hidden.
    dlg.show();
    ASSERT_TRUE(dlg.BNuevo->isVisible());
    QString opened;
    // The new patient is stored while the record is open, as saving it would do. Once the record
    // closes, the list has to read the patients again to find her.
    whileModal([&](QWidget* modal) {
        opened = modal->objectName();
        // What saving the record stores, then the record goes.
        addPatient(QStringLiteral("ZOE NUEVA"), {{QStringLiteral("CodCategoria"), 3}});
        modal->close();
        return false;
    });
    dlg.BNuevo->click();
    EXPECT_EQ(opened, QStringLiteral("DlgFichaPaciente"));
    const QStringList after = shown(dlg);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_TRUE(after.contains(QStringLiteral("ZOE NUEVA")));
    EXPECT_FALSE(after.contains(QStringLiteral("BEA SIN CATEGORIA")));
    // The names are in ascending order at this point, which puts ZOE NUEVA last; the current row
    // must be hers, not the one selected before.
    EXPECT_EQ(dlg.DBGPacientes->currentRow(), dlg.DBGPacientes->rowCount() - 1);
}

} // namespace
} // namespace qorv::test

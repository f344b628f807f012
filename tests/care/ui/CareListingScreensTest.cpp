// The follow-up lists and the inventory query offscreen: new, edit and
// delete through the record dialogs, the summary's tabs with the chart and
// the read-only view of an incident a returned cell tells, a value typed in
// the analysis results, a scan that runs the inventory query and its report.
// With QORV_SCREENSHOTS set to a folder the screens are saved there.
#include "CareUiTestSupport.h"

#include "app/ui/ListingParts.h"
#include "app/ui/ScannerHook.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "care/DiagnosisStore.h"
#include "care/FollowUp.h"
#include "care/IncidentStore.h"
#include "care/ParameterStore.h"
#include "care/PrmStore.h"
#include "care/ResourceUseStore.h"
#include "care/ui/AnalysisResultsScreen.h"
#include "care/ui/CareScreens.h"
#include "care/ui/CareUi.h"
#include "care/ui/DiagnosisSummaryScreen.h"
#include "care/ui/FollowUpDialogs.h"
#include "care/ui/IncidentListScreen.h"
#include "care/ui/InventoryQueryScreen.h"
#include "care/ui/ParameterDialogs.h"
#include "care/ui/PrmListScreen.h"
#include "care/ui/ResourceUseListScreen.h"
#include "data/DataModule.h"
#include "labels/DocumentExport.h"
#include "labels/LabelOutput.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/FileDialogProbe.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>

#include <functional>
#include <map>
#include <optional>
#include <type_traits>

namespace qorv::test {
namespace {

// Does nothing unless QORV_SCREENSHOTS is set, so ordinary runs skip the drawing. When it is set
// the screen is left shown at 1100 x 650, and the caller goes on with it in that state.
void listadoShot(QWidget* w, const char* name)
{
    if (qEnvironmentVariableIsEmpty("QORV_SCREENSHOTS"))
        return;
    w->resize(1100, 650);
    // The widget is shown and its pending events are handled before the grab, so that the layout
    // has settled at the new size.
    w->show();
    flushEvents();
    w->grab().save(QDir(qEnvironmentVariable("QORV_SCREENSHOTS")).filePath(QLatin1String(name)));
}

// Makes the answer to a modal dialog: it clicks the button with that object name. A dialog without
// such a button is closed instead, so that the code waiting behind it gets control back and the
// test can fail rather than hang.
ModalScript::Action pulsar(const char* button)
{
    // The pointer itself is captured, not the text, so the name must outlive the action; the
    // callers pass string literals.
    return [button](QWidget* w) {
        if (auto* b = w->findChild<QPushButton*>(QLatin1String(button)))
            b->click();
        else
            w->close();
    };
}

// Sets up the care screens over a test database with two patients and one medicine. The screens
// are opened for paciente while the data module stands on otro, so a screen that read the patient
// from the data module would show the wrong records.
class CareListingScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        // The global DM is pointed at the fixture's own module for the length of a test; TearDown
        // sets it back to null.
        DM = dm.get();
        paciente = addPatient(QStringLiteral("PACIENTE PRUEBA"),
                              {{QStringLiteral("refPaciente"), QStringLiteral("R1")}});
        otro = addPatient(QStringLiteral("OTRO PACIENTE"), {{QStringLiteral("refPaciente"), QStringLiteral("R2")}});
        addMedication(1000001, QStringLiteral("ASPIRINA"), QStringLiteral("100 MG"));
        screens.setDataModule(dm.get());
        // The screens get their printer from this factory. Each call makes a new Impresora that
        // writes down its work in the fixture, so the tests can look at documents after the
        // printer is gone.
        registerCareScreens(screens, CareScreenServices{[this](QWidget*) {
                                return std::unique_ptr<labels::LabelOutput>(std::make_unique<Impresora>(this));
                            }});
        // The data module follows the other patient, as when its workspace is in front.
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(otro)));
    }
    // The globals are cleared before the base fixture is torn down, so that none of them is left
    // pointing at objects of a finished test.
    void TearDown() override
    {
        setCareScreens(nullptr);
        DM = nullptr;
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // The context a screen gets when the patient workspace opens it: marked as hosted and carrying
    // the patient number as text. The copy is changed, so the context kept by screens stays as it
    // was.
    ScreenContext hosted()
    {
        ScreenContext c = screens.context();
        c.arguments = {{QStringLiteral("hosted"), true}, {QStringLiteral("IDPaciCode"), QString::number(paciente)}};
        return c;
    }
    // Opens a screen by its registered name and hands it to the test, which deletes it on leaving.
    // A name that gives no widget, or one of another class, comes back as null; the callers assert
    // on that first.
    template <class T>
    std::unique_ptr<T> abrir(const QString& name)
    {
        return std::unique_ptr<T>(qobject_cast<T*>(screens.open(name, hosted())));
    }
    // A printer that makes PDF files in the test's own folder and keeps a copy of what it was
    // given.
    struct Impresora : labels::PdfOutput {
        explicit Impresora(CareListingScreensTest* t)
            : PdfOutput(t->folder.file(QStringLiteral("pdf")))
            , test(t)
        {
            // The folder is made here, before the first print needs it.
            QDir().mkpath(t->folder.file(QStringLiteral("pdf")));
        }
        // The document and the preview flag are noted before the PDF is made, so they are on
        // record even when writing it fails. The result and the error text are those of PdfOutput.
        bool print(const labels::Document& doc, const QString& printer, bool preview, QString* error) override
        {
            test->previews << preview;
            test->impresos.push_back(doc);
            return PdfOutput::print(doc, printer, preview, error);
        }
        // Not owned: the fixture outlives the printers it hands to its screens.
        CareListingScreensTest* test;
    };
    ScreenOpeners screens;
    int paciente = 0, otro = 0;
    // What was printed, in order; the entry of previews at the same position tells whether that
    // document was asked for as a preview.
    std::vector<labels::Document> impresos;
    QList<bool> previews;
};

// Every follow-up list of the workspace: "Archivo > Cerrar", its records'
// own menu and the grid's pop-up with the same entries.
TEST_F(CareListingScreensTest, EachFollowUpListHasItsMenuAndPopUp)
{
    const QStringList registros{QStringLiteral("Nuevo"), QStringLiteral("Modificar"), QStringLiteral("Eliminar")};
    using Abrir = std::function<ListaSeguimientoPaciente*(const ScreenContext&, const QString&)>;
    // Turns a class into a function that builds it. The class travels as an empty type_identity
    // tag, since a lambda argument cannot be a type itself; decltype(tipo)::type takes it out
    // again. Four classes then fit in one table.
    const auto de = [](auto tipo) -> Abrir {
        return [](const ScreenContext& c, const QString& code) { return new typename decltype(tipo)::type(c, code); };
    };
    // The captions are compared character by character, which is why Encuesta keeps its trailing
    // space. The incident list is the one with a fourth entry, Imprimir.
    const struct {
        const char* screen;
        Abrir abrir;
        const char* menu;
        QStringList entries;
    } casos[] = {
        {"PRM", de(std::type_identity<TPaciente_Osa_PRM>{}), "PRM", registros},
        {"Usorecursos", de(std::type_identity<TPaciente_Osa_Usorecursos>{}), "Uso de Recursos", registros},
        {"Encuestas", de(std::type_identity<TPaciente_Osa_Encuestas>{}), "Encuesta ", registros},
        {"Medi_Inci", de(std::type_identity<TPaciente_Osa_Medi_Inci>{}), "Incidencias",
         registros + QStringList{QStringLiteral("Imprimir")}},
    };
    const auto captions = [](const QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << a->text();
        return out;
    };
    for (const auto& c : casos) {
        // Built straight from the class and not through its registered name, so this test does not
        // depend on the registration of the four screens.
        std::unique_ptr<ListaSeguimientoPaciente> lista(c.abrir(hosted(), QString::number(paciente)));
        ASSERT_NE(lista, nullptr) << c.screen;
        QMenuBar* bar = lista->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
        ASSERT_NE(bar, nullptr) << c.screen;
        // The number is asserted before the entries are read by position, and it also rules out a
        // third menu.
        ASSERT_EQ(bar->actions().size(), 2) << c.screen;
        EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("Archivo")) << c.screen;
        EXPECT_EQ(bar->actions()[1]->text(), QLatin1String(c.menu)) << c.screen;
        // Both menus are checked for null here because captions() reads through the pointer.
        ASSERT_TRUE(lista->MenuRegistros && lista->PopupMenu1) << c.screen;
        EXPECT_EQ(captions(lista->MenuRegistros), c.entries) << c.screen;
        EXPECT_EQ(captions(lista->PopupMenu1), c.entries) << c.screen;
        // With this policy Qt sends customContextMenuRequested on a right click, the signal a
        // pop-up has to be opened from.
        EXPECT_EQ(lista->DBGrid1->contextMenuPolicy(), Qt::CustomContextMenu) << c.screen;
    }
}

TEST_F(CareListingScreensTest, ThePrmListEditsAndDeletesThroughTheEditor)
{
    // One problem for each patient: a list or a delete that ignored the patient would show up in
    // the counts below.
    for (int who : {paciente, otro}) {
        Prm p;
        p.idPaciente = who;
        p.inicio = QDate(2024, 2, 1);
        p.texto = QStringLiteral("Error en la receta");
        p.estado = 0;
        GuardarPrm(*dm, p);
    }
    auto lista = abrir<TPaciente_Osa_PRM>(QStringLiteral("Paciente_Osa_PRM"));
    ASSERT_NE(lista, nullptr);
    ASSERT_EQ(lista->DBGrid1->rowCount(), 1) << "its own patient, not the data module's";
    // The record was stored with estado 0, and a problem in that state is written in red.
    EXPECT_EQ(lista->DBGrid1->item(0, 0)->foreground().color(), QColor(Qt::red));
    lista->DBGrid1->selectRow(0);
    {
        // The script has to exist before the click: the click opens a modal dialog and does not
        // return until the dialog has closed. Its action runs with the dialog as w, and done()
        // tells afterwards that the dialog really came.
        ModalScript script({[](QWidget* w) {
            auto* dlg = qobject_cast<TDlgOsa_PRM*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->ESTADO->setCurrentIndex(dlg->ESTADO->findText(QStringLiteral("RESUELTO")));
            dlg->FECFIN->setDate(QDate(2024, 2, 5));
            dlg->btnCancelar->click();
        }});
        QTest::mouseClick(lista->btnModificar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    {
        // Eliminar asks first; lblAceptar is the button that says yes.
        ModalScript script({pulsar("lblAceptar")});
        QTest::mouseClick(lista->btnEliminar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(lista->DBGrid1->rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("Osa_PRM")), 1) << "the other patient's problem stays";
}

// What acts on a row is offered only while a row is current: on an empty
// list the buttons and the entries that edit or delete a record are off,
// and they follow the rows as records come and go.
TEST_F(CareListingScreensTest, EachFollowUpListOffersTheRowActionsOnlyOnARow)
{
    using Abrir = std::function<ListaSeguimientoPaciente*(const ScreenContext&, const QString&)>;
    // The same device as in the menu test: the class goes in as a tag and comes out as a function
    // that builds the list.
    const auto de = [](auto tipo) -> Abrir {
        return [](const ScreenContext& c, const QString& code) { return new typename decltype(tipo)::type(c, code); };
    };
    const struct {
        const char* screen;
        Abrir abrir;
    } casos[] = {
        {"PRM", de(std::type_identity<TPaciente_Osa_PRM>{})},
        {"Usorecursos", de(std::type_identity<TPaciente_Osa_Usorecursos>{})},
        {"Encuestas", de(std::type_identity<TPaciente_Osa_Encuestas>{})},
        {"Medi_Inci", de(std::type_identity<TPaciente_Osa_Medi_Inci>{})},
    };
    // Takes seven flags in a fixed order: the buttons Nuevo, Modificar and Eliminar, then the menu
    // and pop-up entries for Modificar and for Eliminar.
    const auto offered = [](ListaSeguimientoPaciente* l) {
        QList<bool> out{l->btnNuevo->isEnabled(), l->btnModificar->isEnabled(), l->btnEliminar->isEnabled()};
        for (const char* name : {"MModificar", "PModificar", "MEliminar", "PEliminar"}) {
            QAction* a = l->findChild<QAction*>(QLatin1String(name));
            // An entry that cannot be found counts as not offered, so it is the checks for seven
            // trues that prove the entries exist.
            out << (a && a->isEnabled());
        }
        return out;
    };
    // Nuevo needs no row, so it stays on over an empty list; the six flags after it are off.
    const QList<bool> onlyNew{true, false, false, false, false, false, false};
    for (const auto& c : casos) {
        std::unique_ptr<ListaSeguimientoPaciente> lista(c.abrir(hosted(), QString::number(paciente)));
        ASSERT_NE(lista, nullptr) << c.screen;
        ASSERT_EQ(lista->DBGrid1->rowCount(), 0) << c.screen;
        EXPECT_EQ(offered(lista.get()), onlyNew) << c.screen;
    }

    // From here on one list goes through the whole round: a record on opening, the same record
    // selected, then none.
    Prm p;
    p.idPaciente = paciente;
    p.inicio = QDate(2024, 2, 1);
    p.texto = QStringLiteral("Error en la receta");
    GuardarPrm(*dm, p);
    // casos[0] is the PRM list, the one that shows the problem just stored.
    std::unique_ptr<ListaSeguimientoPaciente> lista(casos[0].abrir(hosted(), QString::number(paciente)));
    ASSERT_EQ(lista->DBGrid1->rowCount(), 1);
    // The list stands on its first record: no click is needed first.
    EXPECT_EQ(lista->DBGrid1->currentRow(), 0);
    EXPECT_EQ(offered(lista.get()), QList<bool>(7, true)) << "on opening";
    lista->DBGrid1->selectRow(0);
    EXPECT_EQ(offered(lista.get()), QList<bool>(7, true));
    {
        // Deleting through the button reloads the list, and the flags must follow by themselves:
        // nothing is clicked or selected afterwards.
        ModalScript script({pulsar("lblAceptar")});
        QTest::mouseClick(lista->btnEliminar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    ASSERT_EQ(lista->DBGrid1->rowCount(), 0);
    EXPECT_EQ(offered(lista.get()), onlyNew) << "the last record gone, nothing is left to act on";
}

TEST_F(CareListingScreensTest, TheIncidentListAddsEditsAndDeletes)
{
    auto lista = abrir<TPaciente_Osa_Medi_Inci>(QStringLiteral("Paciente_Osa_Medi_Inci"));
    ASSERT_NE(lista, nullptr);
    EXPECT_EQ(lista->DBGrid1->rowCount(), 0);
    // Stored directly and not through the screen, so the open list knows nothing of it until
    // Cargar reads it in.
    Incidencia i;
    i.idPaciente = paciente;
    i.idMedicamento = 1000001;
    i.fecha = QDate(2024, 4, 2);
    i.texto = QStringLiteral("náuseas");
    GuardarIncidencia(*dm, i);
    lista->Cargar();
    ASSERT_EQ(lista->DBGrid1->rowCount(), 1);
    // Standing on its first row, the list offers Modificar and Eliminar.
    EXPECT_TRUE(lista->btnModificar->isEnabled());
    EXPECT_TRUE(lista->btnEliminar->isEnabled());
    lista->DBGrid1->selectRow(0);
    {
        // The action changes the text and accepts; the list must then show the new text without
        // the test calling Cargar again.
        ModalScript script({[](QWidget* w) {
            auto* dlg = qobject_cast<TdlgOsa_MEDI_INCI*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->texto->setPlainText(QStringLiteral("náuseas y mareo"));
            dlg->btnAceptar->click();
        }});
        QTest::mouseClick(lista->btnModificar, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    // lista->lista is the table behind the grid. Reading it shows what the screen holds now, not
    // just what was saved.
    EXPECT_EQ(lista->lista.value(0, QStringLiteral("Texto")).toString(), QStringLiteral("náuseas y mareo"));
    {
        // Label1 is the button that says no: the question comes and the record stays.
        ModalScript script({pulsar("Label1")});
        QTest::mouseClick(lista->btnEliminar, Qt::LeftButton);
    }
    EXPECT_EQ(lista->DBGrid1->rowCount(), 1) << "a no keeps it";
    {
        ModalScript script({pulsar("lblAceptar")});
        QTest::mouseClick(lista->btnEliminar, Qt::LeftButton);
    }
    EXPECT_EQ(lista->DBGrid1->rowCount(), 0);
}

// The incident list's own menus: "Archivo > Cerrar" first, then
// "Incidencias" with Nuevo, Modificar, Eliminar and Imprimir, the same
// entries in the grid's pop-up; the printout shows a long incident whole.
TEST_F(CareListingScreensTest, TheIncidentListIsRunFromItsMenuAndPopUpAndPrintsWhole)
{
    auto lista = abrir<TPaciente_Osa_Medi_Inci>(QStringLiteral("Paciente_Osa_Medi_Inci"));
    ASSERT_NE(lista, nullptr);
    // A text far too long for one printed line, made of numbered words so that a missing piece can
    // be told from its neighbours.
    QString largo;
    // Words are added until 900 characters are reached: palabra1 to palabra9 give 81, palabra10 to
    // palabra91 another 820, so 901 with the last space and 900 once trimmed.
    for (int i = 1; largo.size() < 900; ++i)
        largo += QStringLiteral("palabra%1 ").arg(i);
    largo = largo.trimmed();
    // Two incidents on different days, a short one and the long one, so there is a second row to
    // choose and a page with both.
    for (const auto& [texto, dia] : {std::pair{QStringLiteral("náuseas"), 2}, std::pair{largo, 3}}) {
        Incidencia i;
        i.idPaciente = paciente;
        i.idMedicamento = 1000001;
        i.fecha = QDate(2024, 4, dia);
        i.texto = texto;
        GuardarIncidencia(*dm, i);
    }
    lista->Cargar();
    ASSERT_EQ(lista->DBGrid1->rowCount(), 2);

    QMenuBar* bar = lista->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("Archivo"));
    EXPECT_EQ(bar->actions()[1]->text(), QStringLiteral("Incidencias"));
    const auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << a->text();
        return out;
    };
    listadoShot(lista.get(), "incident-list-menus.png");
    const QStringList entries{QStringLiteral("Nuevo"), QStringLiteral("Modificar"), QStringLiteral("Eliminar"),
                              QStringLiteral("Imprimir")};
    EXPECT_EQ(captions(lista->MenuRegistros), entries);
    EXPECT_EQ(captions(lista->PopupMenu1), entries);
    EXPECT_EQ(captions(bar->actions()[0]->menu()), QStringList{QStringLiteral("Cerrar")});
    // Finds a menu entry by object name. The expectation inside names the entry that is missing,
    // which the failing trigger() after it would not.
    const auto entry = [&lista](const char* name) {
        QAction* a = lista->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    };

    // Nuevo opens the incident dialog (left without saving).
    {
        // Closing the dialog without accepting must add nothing; the row count is checked right
        // after.
        ModalScript script({[](QWidget* w) {
            EXPECT_NE(qobject_cast<TdlgOsa_MEDI_INCI*>(w), nullptr);
            w->close();
        }});
        entry("MNuevo")->trigger();
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(lista->DBGrid1->rowCount(), 2);

    // Modificar from the pop-up edits the row chosen.
    lista->DBGrid1->selectRow(1);
    // The record number is noted before the edit, because the list is loaded again afterwards and
    // the row may then stand elsewhere.
    const int elegida = lista->lista.value(1, QStringLiteral("IDInci")).toInt();
    {
        ModalScript script({[](QWidget* w) {
            auto* dlg = qobject_cast<TdlgOsa_MEDI_INCI*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->texto->setPlainText(QStringLiteral("náuseas y mareo"));
            dlg->btnAceptar->click();
        }});
        entry("PModificar")->trigger();
        EXPECT_TRUE(script.done());
    }
    // Found again by its number; a negative row would mean that the edited record has left the
    // list.
    const int fila = lista->lista.locate(QStringList{QStringLiteral("IDInci")}, QVariantList{elegida});
    ASSERT_GE(fila, 0);
    EXPECT_EQ(lista->lista.value(fila, QStringLiteral("Texto")).toString(), QStringLiteral("náuseas y mareo"));

    // Imprimir: every word of the long incident is on the printout.
    std::vector<labels::Document> docs;
    // With reportOutput set the report is handed to this function, so the test can read the
    // document itself.
    lista->reportOutput = [&docs](const labels::Document& d) { docs.push_back(d); };
    entry("MImprimir")->trigger();
    ASSERT_EQ(docs.size(), 1u);
    // The long text may be broken over lines and pages, so the lines of every Texto item are
    // gathered from all pages in order and joined with spaces.
    QStringList printed;
    for (const labels::Page& page : docs[0].pages)
        for (const labels::Item& item : page.items)
            if (item.name == QLatin1String("Texto"))
                printed << item.lines.join(u' ');
    // simplified() turns each run of white space into one space, so the joined lines can be
    // compared with the text as typed, where single spaces part the words.
    EXPECT_TRUE(printed.join(u' ').simplified().contains(largo)) << printed.join(u'|').toStdString();
    // With the screenshots wanted, the same document is also written as a PDF to their folder.
    if (!qEnvironmentVariableIsEmpty("QORV_SCREENSHOTS")) {
        QString error;
        labels::PdfOutput(qEnvironmentVariable("QORV_SCREENSHOTS")).print(docs[0], QString(), false, &error);
    }

    // Eliminar from the menu, confirmed.
    lista->DBGrid1->selectRow(0);
    {
        ModalScript script({pulsar("lblAceptar")});
        entry("MEliminar")->trigger();
    }
    EXPECT_EQ(lista->DBGrid1->rowCount(), 1);

    // Archivo > Cerrar leaves the list.
    lista->show();
    flushEvents();
    // The events are handled before and after the trigger, so that the window is really up first
    // and the closing is finished when visibility is checked.
    entry("Exit1")->trigger();
    flushEvents();
    EXPECT_FALSE(lista->isVisible());
}

// The problems' and the resource episodes' lists have their own menu too:
// "Archivo > Cerrar", then the records' menu, whose entries the grid's
// pop-up repeats; they print nothing, so offer no "Imprimir".
TEST_F(CareListingScreensTest, TheProblemAndResourceListsAreRunFromTheirMenus)
{
    Prm p;
    p.idPaciente = paciente;
    p.inicio = QDate(2024, 2, 1);
    p.texto = QStringLiteral("Error en la receta");
    p.estado = 0;
    GuardarPrm(*dm, p);
    // The master tables must be in place before a resource is taken from them: front() below needs
    // a list with at least one entry.
    AsegurarMaestrosSeguimiento(*dm);
    Diagnostico d;
    d.idPaciente = paciente;
    d.inicio = QDate(2024, 1, 1);
    d.codigo = QStringLiteral("I10");
    d.descripcion = QStringLiteral("HIPERTENSION");
    UsoRecurso u;
    u.idPaciente = paciente;
    u.inicio = QDate(2024, 3, 1);
    u.idRecurso = CargarRecursosSanitarios(*dm).front().CODIGO;
    // The diagnosis is saved first because the episode carries its number; the next call then
    // fills the code and description of the episode from that number.
    u.idDiag = GuardarDiagnostico(*dm, d);
    TextosDiagnostico(*dm, u.idDiag, u.codigo, u.descripcion);
    GuardarUsoRecurso(*dm, u);

    // The screen, the caption of its second menu and the table behind it. The table is counted at
    // the end to show that the record is gone from the database too.
    const struct {
        const char* screen;
        const char* menu;
        const char* table;
    } cases[] = {
        {"Paciente_Osa_PRM", "PRM", "Osa_PRM"},
        {"Paciente_Osa_Usorecursos", "Uso de Recursos", "Osa_UsoRecursos"},
    };
    const auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << a->text();
        return out;
    };
    // Opened by registered name this time and held as the common base class, which has all that is
    // used here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        std::unique_ptr<ListaSeguimientoPaciente> lista(
            qobject_cast<ListaSeguimientoPaciente*>(screens.open(QLatin1String(c.screen), hosted())));
        ASSERT_NE(lista, nullptr);
        ASSERT_EQ(lista->DBGrid1->rowCount(), 1);
        QMenuBar* bar = lista->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->actions().size(), 2);
        EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("Archivo"));
        EXPECT_EQ(bar->actions()[1]->text(), QString::fromUtf8(c.menu));
        const QStringList entries{QStringLiteral("Nuevo"), QStringLiteral("Modificar"), QStringLiteral("Eliminar")};
        ASSERT_NE(lista->MenuRegistros, nullptr);
        EXPECT_EQ(captions(lista->MenuRegistros), entries);
        EXPECT_EQ(captions(lista->PopupMenu1), entries);
        // Eliminar from the pop-up, confirmed.
        lista->DBGrid1->selectRow(0);
        {
            // The entry asks just as the button does, so the yes is prepared before it is
            // triggered.
            ModalScript script({pulsar("lblAceptar")});
            lista->findChild<QAction*>(QStringLiteral("PEliminar"))->trigger();
            EXPECT_TRUE(script.done());
        }
        EXPECT_EQ(lista->DBGrid1->rowCount(), 0);
        EXPECT_EQ(count(QLatin1String(c.table)), 0);
    }
}

TEST_F(CareListingScreensTest, TheSummaryShowsEveryTabOfTheDiagnosis)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    const int diag = GuardarDiagnostico(*dm, d);
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("GLUCOSA");
    p.minimo = QStringLiteral("70");
    p.maximo = QStringLiteral("110");
    const int glucosa = GuardarParametro(*dm, p, QLocale::c());
    VincularParametroDiagnostico(*dm, diag, glucosa);
    // Four results against limits of 70 and 110: 95 within, 140 above, one without a value and 60
    // below. The empty one must appear neither in the list nor in the chart, which leaves three.
    for (auto [dia, valor] : std::vector<std::pair<int, QVariant>>{{1, 95.0}, {2, 140.0}, {3, QVariant()}, {4, 60.0}})
        insert(QStringLiteral("OSA_Param_Paci_Result"),
               {{QStringLiteral("IDPaciente"), paciente},
                {QStringLiteral("IDParam"), glucosa},
                {QStringLiteral("Fecha"), QDate(2024, 2, dia)},
                {QStringLiteral("Valor"), valor}});
    // A treatment line of the medicine linked to the diagnosis, and a returned cell of it.
    const int linea = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("IDPaciente"), paciente},
                                  {QStringLiteral("IdMedicamento"), 1000001},
                                  {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                                  {QStringLiteral("Dosis"), QStringLiteral("1-0-0")},
                                  {QStringLiteral("Iacttrat"), 1}}));
    // This link is what brings the medicine into the tab of the diagnosis; the line alone belongs
    // to the patient's treatment.
    ASSERT_TRUE(VincularLineaDiagnostico(*dm, diag, linea, paciente));
    const int carga = addLoad(paciente, {{QStringLiteral("BFRefRecarga"), QStringLiteral("B-1")}});
    // No incident is stored here. The comment of a returned cell names medicine 1000001, which is
    // linked to the diagnosis, and the summary must make an incident row out of that.
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), carga},
            {QStringLiteral("idToma"), 1},
            {QStringLiteral("Comentario"), QStringLiteral("|1000001|ASPIRINA|1")}});
    Prm prm;
    prm.idPaciente = paciente;
    prm.inicio = QDate(2024, 2, 1);
    prm.texto = QStringLiteral("Error en la receta");
    const int idPrm = GuardarPrm(*dm, prm);
    VincularDiagnosticoPrm(*dm, idPrm, diag);

    auto resumen = abrir<TPaciente_Osa_Diagnosticos_Resumen>(QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"));
    ASSERT_NE(resumen, nullptr);
    ASSERT_EQ(resumen->GridDiagnosticos->rowCount(), 1);
    EXPECT_TRUE(resumen->LTitulo->text().endsWith(QStringLiteral(" - DIABETES")));
    EXPECT_EQ(resumen->GridMedicamentos->rowCount(), 1);
    EXPECT_GE(resumen->GridEvolucion->rowCount(), 1);
    ASSERT_EQ(resumen->GridIncidencias->rowCount(), 1);
    // The number -1 marks an incident that has no record of its own, as opposed to one saved in
    // OSA_MediInci.
    EXPECT_EQ(resumen->CDSINCI.value(0, QStringLiteral("IDINCI")).toInt(), -1);
    EXPECT_EQ(resumen->GridParametros->rowCount(), 1);
    EXPECT_EQ(resumen->GridAnalisis->rowCount(), 3) << "the empty result is not listed";
    EXPECT_EQ(resumen->Grafico->puntos(), 3) << "a point per result";
    // Row 1 is the middle one of three by date, so it is the 140 whether the list runs forwards or
    // backwards. Being above 110, it is written in red.
    EXPECT_EQ(resumen->GridAnalisis->item(1, resumen->CDSEvoAnalisis.fieldIndex(QStringLiteral("valor")))
                  ->foreground()
                  .color(),
              QColor(Qt::red));
    EXPECT_EQ(resumen->GridPRM->rowCount(), 1);
    // The problem was saved without touching its estado, so its colour must be the one for a
    // missing state.
    EXPECT_EQ(resumen->GridPRM->item(0, 0)->foreground().color(), ColorEstadoPrm(QVariant()));

    // Every title shows whole on screen, rows or none: a grid sized before
    // it shows still makes room for its titles.
    resumen->resize(1366, 768);
    // Column widths are checked on a window that is really shown, after its events, since sizes
    // set before that may still change.
    resumen->show();
    flushEvents();
    // Every CareGrid in the summary is searched out, so a grid added later is checked as well.
    // cutColumnTitles gives the titles that do not fit, and the message lists them.
    for (CareGrid* grid : resumen->findChildren<CareGrid*>())
        EXPECT_TRUE(test::cutColumnTitles(grid).isEmpty()) << test::cutColumnTitles(grid).join(u',').toStdString();

    // The incident a returned cell tells: shown, nothing editable.
    resumen->GridIncidencias->selectRow(0);
    {
        // Read inside the dialog, which is gone once the click returns, and checked outside after
        // that.
        bool soloLectura = false;
        ModalScript script({[&](QWidget* w) {
            auto* dlg = qobject_cast<TdlgOsa_MEDI_INCI*>(w);
            ASSERT_NE(dlg, nullptr);
            soloLectura = !dlg->Fecha->isEnabled() && !dlg->IdMedicamento->isEnabled() && dlg->texto->isReadOnly();
            // Accept is pressed on purpose: the count of OSA_MediInci after it must still be 0, so
            // looking at such an incident does not turn it into a stored one.
            dlg->btnAceptar->click();
        }});
        QTest::mouseClick(resumen->btnEditarIncidencia, Qt::LeftButton);
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(soloLectura);
    }
    EXPECT_EQ(count(QStringLiteral("OSA_MediInci")), 0);
    resumen->Paginas->setCurrentIndex(2);
    listadoShot(resumen.get(), "care-summary.png");

    // "Todos los diagnosticos" lists the closed ones as well.
    Diagnostico cerrado = d;
    cerrado.codigo = QStringLiteral("I10");
    cerrado.descripcion = QStringLiteral("HTA");
    // The end date is what makes this diagnosis a closed one; the rest is copied from the open
    // one.
    cerrado.fin = QDate(2024, 1, 31);
    GuardarDiagnostico(*dm, cerrado);
    auto* todos = resumen->findChild<QAction*>(QStringLiteral("TodosLosDiagnosticos1"));
    ASSERT_NE(todos, nullptr) << "Diagnostico > Ver > Todos los diagnosticos";
    // The menu entry and the Ver box must move together: the box goes to its second choice, the
    // mark leaves the entry for the open ones, and the second diagnosis appears.
    todos->trigger();
    EXPECT_EQ(resumen->Ver->currentIndex(), 1);
    EXPECT_FALSE(resumen->findChild<QAction*>(QStringLiteral("DiagnosticosAbiertos1"))->isChecked());
    EXPECT_EQ(resumen->GridDiagnosticos->rowCount(), 2);

    // Each list's actions from its pop-up; the diagnoses' also from the menu.
    const auto captions = [](const QMenu* m) {
        // Entries that open a submenu are left out, so Ver does not appear among those expected of
        // the Diagnostico menu below.
        QStringList out;
        for (QAction* a : m->actions())
            if (!a->menu())
                out << a->text();
        return out;
    };
    // Each pop-up with the grid it belongs to: the entries are compared in order, and the grid
    // must have the policy that lets the pop-up be opened.
    const struct {
        const char* popup;
        QAbstractItemView* grid;
        QStringList entries;
    } popups[] = {
        {"PopupMenu1", resumen->GridDiagnosticos, {"Nuevo", "Modificar", "Eliminar"}},
        {"PopupMedicamentos",
         resumen->GridMedicamentos,
         {"Añadir", "Borrar", "Ver Tratamiento actual del paciente (COMPLETO)"}},
        {"PopupIncidencias", resumen->GridIncidencias, {"Añadir", "Editar"}},
        {"PopupRecursos", resumen->GridRecursos, {"Nuevo", "Modificar", "Eliminar"}},
        {"PopupParametros", resumen->GridParametros, {"Añadir", "Borrar"}},
    };
    for (const auto& c : popups) {
        auto* m = resumen->findChild<QMenu*>(QLatin1String(c.popup));
        ASSERT_NE(m, nullptr) << c.popup;
        EXPECT_EQ(captions(m), c.entries) << c.popup;
        EXPECT_EQ(c.grid->contextMenuPolicy(), Qt::CustomContextMenu) << c.popup;
    }
    auto* menu = resumen->findChild<QMenu*>(QStringLiteral("Diagnostico1"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{"Nuevo", "Modificar", "Eliminar"}));
    EXPECT_NE(resumen->findChild<QAction*>(QStringLiteral("Exit1")), nullptr) << "Archivo > Cerrar";

    // A double click on the title shows the blister-cell check only in
    // workshop mode.
    for (const bool taller : {false, true}) {
        // The program arguments are global. They are set for each pass and emptied after the loop,
        // so that later tests do not run in workshop mode.
        setProgramArguments(taller ? QStringList{QStringLiteral("-TODO")} : QStringList{});
        QStringList vistos;
        {
            ModalScript script({[&](QWidget* w) {
                if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
                    vistos << l->text();
                w->close();
            }});
            QTest::mouseDClick(resumen->LTitulo, Qt::LeftButton);
            if (taller)
                EXPECT_TRUE(script.done());
        }
        // The text of the label is compared whole, as it stands.
        EXPECT_EQ(vistos, taller ? QStringList{QStringLiteral("21/03/2017$0")} : QStringList{}) << taller;
    }
    setProgramArguments({});
}

// The title the patient workspace gives the summary (its caption in
// capitals) is followed by " - " and the diagnosis on show, and by the one
// clicked later.
TEST_F(CareListingScreensTest, TheSummaryTitleIsTheOpenersTitleAndTheDiagnosisShown)
{
    for (const char* texto : {"DIABETES", "HTA"}) {
        Diagnostico d;
        d.idPaciente = paciente;
        // The code is the first three letters of the text, DIA and HTA, so the two records differ
        // in code as well as in description.
        d.codigo = QString::fromLatin1(texto).left(3);
        d.descripcion = QString::fromLatin1(texto);
        d.inicio = QDate(2024, 1, 1);
        GuardarDiagnostico(*dm, d);
    }
    auto resumen = abrir<TPaciente_Osa_Diagnosticos_Resumen>(QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"));
    ASSERT_NE(resumen, nullptr);
    ASSERT_EQ(resumen->GridDiagnosticos->rowCount(), 2);
    // The diagnosis that is current on opening; the test takes it from the grid and does not rely
    // on which of the two comes first.
    const QString primero = resumen->GridDiagnosticos->valorActual(QStringLiteral("DescDiag")).toString();
    // Done before the window is shown, as the opener would: the summary must take this text as its
    // base and add the diagnosis to it.
    resumen->LTitulo->setText(QStringLiteral("DIAGNÓSTICOS"));
    resumen->resize(900, 700);
    resumen->show();
    // The title is complete once the window is up, and the click further down needs the grid at
    // its final place.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(resumen.get()));
    EXPECT_EQ(resumen->LTitulo->text(), QStringLiteral("DIAGNÓSTICOS - ") + primero);

    QTableView* grid = resumen->GridDiagnosticos;
    // A hidden column has no area on screen and a click on it would miss, so the first visible one
    // is looked for.
    int columna = 0;
    while (grid->isColumnHidden(columna))
        ++columna;
    const QModelIndex otro = grid->model()->index(1, columna);
    // Sent to the viewport, the part of a table view that receives the mouse, at the centre of the
    // cell in its coordinates.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(otro).center());
    const QString segundo = resumen->GridDiagnosticos->valorActual(QStringLiteral("DescDiag")).toString();
    EXPECT_NE(segundo, primero);
    // The base title is kept apart from the diagnosis: the new name replaces the earlier one and
    // is not added behind it.
    EXPECT_EQ(resumen->LTitulo->text(), QStringLiteral("DIAGNÓSTICOS - ") + segundo);
}

// The summary's menus: "Archivo > Cerrar", "Diagnostico" with its "Ver"
// entries checked as the list shown, and a pop-up on each working grid.
TEST_F(CareListingScreensTest, TheSummaryIsRunFromItsMenusAndPopUps)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    const int diag = GuardarDiagnostico(*dm, d);
    // A copy with an end date: closed, and therefore missing from the list until all diagnoses are
    // asked for.
    Diagnostico cerrado = d;
    cerrado.codigo = QStringLiteral("I10");
    cerrado.descripcion = QStringLiteral("HTA");
    cerrado.fin = QDate(2024, 1, 31);
    GuardarDiagnostico(*dm, cerrado);
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("GLUCOSA");
    // GuardarParametro gives the number of the new parameter, which goes straight into the link,
    // so that the parameters tab has a row to remove later.
    VincularParametroDiagnostico(*dm, diag, GuardarParametro(*dm, p, QLocale::c()));

    auto resumen = abrir<TPaciente_Osa_Diagnosticos_Resumen>(QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"));
    ASSERT_NE(resumen, nullptr);
    QMenuBar* bar = resumen->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("Archivo"));
    EXPECT_EQ(bar->actions()[1]->text(), QStringLiteral("Diagnostico"));
    const auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << a->text();
        return out;
    };
    // These captions include the entries that open a submenu, so Ver is expected as the fourth in
    // the Diagnostico menu.
    const struct {
        QMenu* menu;
        QStringList entries;
    } menus[] = {
        {resumen->MenuDiagnostico, {"Nuevo", "Modificar", "Eliminar", "Ver"}},
        {resumen->PopupMenu1, {"Nuevo", "Modificar", "Eliminar"}},
        {resumen->PopupMedicamentos, {"Añadir", "Borrar", "Ver Tratamiento actual del paciente (COMPLETO)"}},
        {resumen->PopupIncidencias, {"Añadir", "Editar"}},
        {resumen->PopupRecursos, {"Nuevo", "Modificar", "Eliminar"}},
        {resumen->PopupParametros, {"Añadir", "Borrar"}},
    };
    for (const auto& m : menus)
        EXPECT_EQ(captions(m.menu), m.entries) << m.menu->objectName().toStdString();

    // The two entries work as a pair: the list holds 1 diagnosis with the first checked and 2 with
    // the other, and choosing one takes the mark off its partner.
    QAction* verAbiertos = resumen->findChild<QAction*>(QStringLiteral("DiagnosticosAbiertos1"));
    QAction* verTodos = resumen->findChild<QAction*>(QStringLiteral("TodosLosDiagnosticos1"));
    ASSERT_TRUE(verAbiertos && verTodos);
    // Ver: the open diagnoses at first, then all, the entry checked as shown.
    EXPECT_EQ(resumen->GridDiagnosticos->rowCount(), 1);
    EXPECT_TRUE(verAbiertos->isChecked());
    verTodos->trigger();
    EXPECT_EQ(resumen->GridDiagnosticos->rowCount(), 2);
    EXPECT_TRUE(verTodos->isChecked());
    EXPECT_FALSE(verAbiertos->isChecked());
    verAbiertos->trigger();
    EXPECT_EQ(resumen->GridDiagnosticos->rowCount(), 1);

    // The parameters' pop-up "Borrar", confirmed, unlinks the parameter.
    ASSERT_EQ(resumen->GridParametros->rowCount(), 1);
    // Borrar acts on the current row, so the parameter is selected before the entry is triggered.
    resumen->GridParametros->selectRow(0);
    {
        ModalScript script({pulsar("lblAceptar")});
        resumen->findChild<QAction*>(QStringLiteral("PParamBorrar"))->trigger();
        EXPECT_TRUE(script.done());
    }
    // The link is gone from its table and the row from the grid; the first shows the database, the
    // second the reload.
    EXPECT_EQ(count(QStringLiteral("OSA_Diag_Param")), 0);
    EXPECT_EQ(resumen->GridParametros->rowCount(), 0);
}

// A right click on a row makes that row current before the pop-up opens, so
// that its entries act on the row clicked, not on one chosen before.
TEST_F(CareListingScreensTest, APopUpActsOnTheRowRightClicked)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.inicio = QDate(2024, 1, 1);
    // The same object is saved twice with another code. It carries no record number, so each save
    // makes a new diagnosis, as the row count of 2 confirms.
    for (const char* codigo : {"E11", "I10"}) {
        d.codigo = QLatin1String(codigo);
        d.descripcion = QLatin1String(codigo);
        GuardarDiagnostico(*dm, d);
    }
    auto resumen = abrir<TPaciente_Osa_Diagnosticos_Resumen>(QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"));
    ASSERT_NE(resumen, nullptr);
    CareGrid* grid = resumen->GridDiagnosticos;
    ASSERT_EQ(grid->rowCount(), 2);
    // Both directions are tried, since a pop-up that always took one particular row would pass one
    // of them by chance.
    for (const int row : {1, 0}) {
        // The other row is made current first: for row 1 that is 0, for row 0 it is 1. Without it
        // the row might be current already and the check would prove nothing.
        grid->seleccionarFila(1 - row);
        // columnAt(2) gives the column lying two pixels from the left edge, a visible one, so the
        // point is inside the row on screen.
        const QPoint at = grid->visualRect(grid->model()->index(row, grid->columnAt(2))).center();
        // The signal Qt sends for a right click under the custom policy is emitted directly; the
        // grid's handler then does the rest.
        emit grid->customContextMenuRequested(at);
        EXPECT_EQ(grid->currentRow(), row);
        // The pop-up is put away so that the second pass starts without one open.
        resumen->PopupMenu1->close();
    }
}

// The summary's own buttons: a medicine and a parameter taken off the
// diagnosis after the question (a no keeps them), the medicine linked again
// through the treatment picker, the diagnosis deleted with its tabs.
TEST_F(CareListingScreensTest, TheSummaryLinksUnlinksAndDeletes)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    const int diag = GuardarDiagnostico(*dm, d);
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("GLUCOSA");
    VincularParametroDiagnostico(*dm, diag, GuardarParametro(*dm, p, QLocale::c()));
    const int linea = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("IDPaciente"), paciente},
                                  {QStringLiteral("IdMedicamento"), 1000001},
                                  {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                                  {QStringLiteral("Iacttrat"), 1}}));
    // The link is asserted because the whole test rests on the medicine being there at the start.
    ASSERT_TRUE(VincularLineaDiagnostico(*dm, diag, linea, paciente));
    // The patient treatment dialog as a picker that chooses that line.
    int pedidas = 0;
    // Takes the place of the treatment dialog under its registered name, so the summary reaches it
    // by the same way as the real one.
    screens.add(screenname::PatientTreatmentDialog, [&](const ScreenContext& c) -> QWidget* {
        ++pedidas;
        // The caller passes the address of its own map under the name result; the answer is
        // written into that map. Returning null then means that there is no window to show.
        auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>();
        out->insert(QStringLiteral("accepted"), true);
        out->insert(QStringLiteral("ID"), linea);
        return nullptr;
    });

    auto resumen = abrir<TPaciente_Osa_Diagnosticos_Resumen>(QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"));
    ASSERT_NE(resumen, nullptr);
    ASSERT_EQ(resumen->GridMedicamentos->rowCount(), 1);
    ASSERT_EQ(resumen->GridParametros->rowCount(), 1);
    // Presses a button and answers the question it brings. The value returned is false when no
    // dialog came, so a button that acted without asking is caught as well.
    const auto responder = [](QPushButton* boton, const char* respuesta) {
        ModalScript script({pulsar(respuesta)});
        QTest::mouseClick(boton, Qt::LeftButton);
        return script.done();
    };
    EXPECT_TRUE(responder(resumen->btnBorrarMedicamento, "Label1"));
    EXPECT_EQ(resumen->GridMedicamentos->rowCount(), 1) << "a no keeps it";
    ASSERT_NE(resumen->findChild<QAction*>(QStringLiteral("PMediBorrar")), nullptr);
    {
        // The second question is answered with yes and reached through the pop-up, which must lead
        // to the same question and the same removal.
        ModalScript script({pulsar("lblAceptar")});
        resumen->findChild<QAction*>(QStringLiteral("PMediBorrar"))->trigger();
        EXPECT_TRUE(script.done()) << "the pop-up's Borrar asks as the button does";
    }
    EXPECT_EQ(resumen->GridMedicamentos->rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("OSA_Diag_SPD")), 0);
    // The stub hands back the number of the line just unlinked, so the grid goes from 0 to 1
    // again.
    QTest::mouseClick(resumen->btnAnadirMedicamento, Qt::LeftButton);
    EXPECT_EQ(pedidas, 1);
    EXPECT_EQ(resumen->GridMedicamentos->rowCount(), 1) << "the picked line is the diagnosis's again";
    EXPECT_TRUE(responder(resumen->btnBorrarParametro, "lblAceptar"));
    EXPECT_EQ(resumen->GridParametros->rowCount(), 0);

    // Deleting the diagnosis must empty the tabs that hung on it, with nothing else selected by
    // the test.
    EXPECT_TRUE(responder(resumen->btnEliminar, "lblAceptar"));
    EXPECT_EQ(resumen->GridDiagnosticos->rowCount(), 0);
    EXPECT_EQ(resumen->GridMedicamentos->rowCount(), 0) << "no diagnosis, no medicines";
    EXPECT_EQ(count(QStringLiteral("OSA_Diagnosticos")), 0);
    // The picker's count stays at 1: with no current diagnosis the button stops before the
    // treatment is opened at all.
    QTest::mouseClick(resumen->btnAnadirMedicamento, Qt::LeftButton);
    EXPECT_EQ(pedidas, 1) << "nothing to link to without a diagnosis";
}

// "Ver Tratamiento actual del paciente (COMPLETO)" opens the treatment on
// the line chosen in the medicines grid, not on the patient's first line.
TEST_F(CareListingScreensTest, TheWholeTreatmentOpensOnTheMedicineChosen)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    const int diag = GuardarDiagnostico(*dm, d);
    std::vector<int> lineas;
    // Two lines of one medicine that differ in their start, so that the line number alone tells
    // which one was asked for.
    for (int i = 0; i < 2; ++i) {
        lineas.push_back(int(insert(QStringLiteral("SPD"),
                                    {{QStringLiteral("IDPaciente"), paciente},
                                     {QStringLiteral("IdMedicamento"), 1000001},
                                     {QStringLiteral("Inicio"), QDate(2024, 1, 1 + i)},
                                     {QStringLiteral("Iacttrat"), 1}})));
        ASSERT_TRUE(VincularLineaDiagnostico(*dm, diag, lineas.back(), paciente));
    }
    QStringList pedidas;
    screens.add(screenname::PatientTreatmentDialog, [&](const ScreenContext& c) -> QWidget* {
        pedidas << c.arguments.value(QStringLiteral("idLinea")).toString();
        return nullptr;
    });
    auto resumen = abrir<TPaciente_Osa_Diagnosticos_Resumen>(QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"));
    ASSERT_NE(resumen, nullptr);
    ASSERT_EQ(resumen->GridMedicamentos->rowCount(), 2);
    QStringList esperadas;
    // Row 1 is taken first: a summary that opened on the first line whatever was chosen would fail
    // at once.
    for (const int row : {1, 0}) {
        resumen->GridMedicamentos->seleccionarFila(row);
        esperadas << resumen->GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toString();
        QTest::mouseClick(resumen->btnVerTratamiento, Qt::LeftButton);
    }
    EXPECT_EQ(pedidas, esperadas);
    // Guards the test itself: were both numbers equal, the comparison above could not tell the
    // right line from the wrong one.
    EXPECT_NE(esperadas.front(), esperadas.back());
}

TEST_F(CareListingScreensTest, AnalysisResultsTypedAndRefused)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("GLUCOSA");
    p.minimo = QStringLiteral("70");
    p.maximo = QStringLiteral("110");
    const int glucosa = GuardarParametro(*dm, p, QLocale::c());
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    // A new analysis date offers the parameters linked to the patient's diagnoses, so without this
    // link there would be no row to type in.
    VincularParametroDiagnostico(*dm, GuardarDiagnostico(*dm, d), glucosa);

    auto pantalla = abrir<TPaciente_Osa_Analisis>(QStringLiteral("Paciente_Osa_Analisis"));
    ASSERT_NE(pantalla, nullptr);
    EXPECT_EQ(pantalla->GridFechas->rowCount(), 0);
    // Without a date nothing can be deleted nor charted.
    const auto offered = [&] {
        // Five flags: the two buttons, the two Eliminar entries and the entry that opens the
        // evolution. One that is not found counts as off.
        QList<bool> out{pantalla->btnEliminar->isEnabled(), pantalla->btnEvolucion->isEnabled()};
        for (const char* name : {"MEliminar", "PEliminar", "PResEvolucion"}) {
            QAction* a = pantalla->findChild<QAction*>(QLatin1String(name));
            out << (a && a->isEnabled());
        }
        return out;
    };
    EXPECT_EQ(offered(), QList<bool>(5, false));
    QStringList errores;
    {
        // Nuevo with a blank date gives a message and adds nothing; its text is kept so that it
        // can be checked once the dialog has closed.
        ModalScript script({[&](QWidget* w) {
            if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
                errores << l->text();
            w->close();
        }});
        QTest::mouseClick(pantalla->btnNuevo, Qt::LeftButton);
        EXPECT_TRUE(script.done());
    }
    ASSERT_EQ(errores.size(), 1);
    EXPECT_TRUE(errores.front().contains(QStringLiteral("Introducir fecha"), Qt::CaseInsensitive))
        << errores.front().toStdString();

    pantalla->FECHA->setDate(QDate(2024, 5, 2));
    QTest::mouseClick(pantalla->btnNuevo, Qt::LeftButton);
    // The new date becomes current at once and its results are shown, one row for the one linked
    // parameter, still without a value.
    ASSERT_EQ(pantalla->GridFechas->rowCount(), 1);
    ASSERT_EQ(pantalla->GridResultados->model()->rowCount(), 1);
    EXPECT_TRUE(pantalla->FECHA->date().isNull()) << "the picker goes back to blank";
    EXPECT_EQ(offered(), QList<bool>(5, true));

    // Values are typed through the model, as the grid's editor would do it; column 0 holds the
    // parameter and column 1 the value.
    QAbstractItemModel* m = pantalla->GridResultados->model();
    const QModelIndex valor = m->index(0, 1);
    // Typed with the decimal comma, shown back with it.
    ASSERT_TRUE(m->setData(valor, QStringLiteral("150,5")));
    // The stored value is read from the database as the number 150.5, whatever way it was typed.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Valor FROM OSA_Param_Paci_Result")).toDouble(), 150.5);
    EXPECT_EQ(m->data(valor).toString(), QStringLiteral("150,5"));
    EXPECT_EQ(m->data(valor, Qt::EditRole).toString(), QStringLiteral("150,5"));
    // 150.5 lies above the limit of 110, hence the red.
    EXPECT_EQ(m->data(valor, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    {
        // Text that is no number brings a message, which is closed here; setData answers false and
        // the value in the database stays.
        ModalScript script({[](QWidget* w) { w->close(); }});
        EXPECT_FALSE(m->setData(valor, QStringLiteral("mucho")));
    }
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Valor FROM OSA_Param_Paci_Result")).toDouble(), 150.5)
        << "the stored value kept";
    // Clearing the cell stores a null and not a 0, so an empty result can be told from a measured
    // zero.
    ASSERT_TRUE(m->setData(valor, QString()));
    EXPECT_TRUE(dm->fgleerdato(QStringLiteral("SELECT Valor FROM OSA_Param_Paci_Result")).isNull());
    ASSERT_TRUE(m->setData(valor, QStringLiteral("95")));
    listadoShot(pantalla.get(), "care-analysis.png");

    pantalla->GridFechas->selectRow(0);
    {
        ModalScript script({pulsar("lblAceptar")});
        QTest::mouseClick(pantalla->btnEliminar, Qt::LeftButton);
    }
    EXPECT_EQ(pantalla->GridFechas->rowCount(), 0);
    // Deleting the date takes its result rows out of the table, and with no date left the five
    // actions go off again.
    EXPECT_EQ(count(QStringLiteral("OSA_Param_Paci_Result")), 0);
    EXPECT_EQ(offered(), QList<bool>(5, false));
}

// A result is read and written in the program's language as the limit
// boxes beside it are: where the point groups thousands, "7.500" is
// refused rather than stored as 7,5; in English a result reads "7.5".
TEST_F(CareListingScreensTest, AnalysisResultsReadAndWriteNumbersAsTheLimitBoxes)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("PLAQUETAS");
    p.maximo = QStringLiteral("450000");
    const int plaquetas = GuardarParametro(*dm, p, QLocale::c());
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("D69");
    d.descripcion = QStringLiteral("TROMBOPENIA");
    d.inicio = QDate(2024, 1, 1);
    VincularParametroDiagnostico(*dm, GuardarDiagnostico(*dm, d), plaquetas);
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    // The language is global too; the guard puts it back to 0 even when an assertion leaves the
    // test early.
    const auto restore = qScopeGuard([] { setIdioma(0); });

    // One text typed in one language: what must be stored and what the cell must then read.
    struct Case {
        int idioma;
        const char* typed;
        std::optional<double> stored; // nothing: refused, the value before kept
        const char* shown;
    };
    // In language 0 the comma is the decimal sign, yet 7.5 passes, as no group of thousands has
    // one digit. 7.500 could be 7500 or 7.5, so it is refused, and so is 1,250 in language 3,
    // where the comma groups.
    const Case cases[] = {
        {0, "7,5", 7.5, "7,5"},          {0, "7.5", 7.5, "7,5"},
        {0, "7.500", std::nullopt, "3"}, {0, "150.000", std::nullopt, "3"},
        {0, "150000", 150000, "150000"}, {3, "7.5", 7.5, "7.5"},
        {3, "1,250", std::nullopt, "3"}, {3, "0.25", 0.25, "0.25"},
    };
    auto pantalla = abrir<TPaciente_Osa_Analisis>(QStringLiteral("Paciente_Osa_Analisis"));
    ASSERT_NE(pantalla, nullptr);
    pantalla->FECHA->setDate(QDate(2024, 5, 2));
    QTest::mouseClick(pantalla->btnNuevo, Qt::LeftButton);
    ASSERT_EQ(pantalla->GridResultados->model()->rowCount(), 1);
    QAbstractItemModel* m = pantalla->GridResultados->model();
    const QModelIndex valor = m->index(0, 1);
    const auto stored = [&] { return dm->fgleerdato(QStringLiteral("SELECT Valor FROM OSA_Param_Paci_Result")); };
    for (const Case& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        SCOPED_TRACE(QStringLiteral("%1 in language %2").arg(typed).arg(c.idioma).toStdString());
        setIdioma(c.idioma);
        // Every case starts from 3, which none of them types, so a refused text shows 3 afterwards
        // and cannot be mistaken for a value left by the case before.
        ASSERT_TRUE(m->setData(valor, QStringLiteral("3")));
        QStringList refusals;
        {
            // The action collects the message if one comes. For an accepted text none is expected,
            // which the number of refusals checks.
            ModalScript script({[&](QWidget* w) {
                if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
                    refusals << l->text();
                w->close();
            }});
            EXPECT_EQ(m->setData(valor, typed), c.stored.has_value());
        }
        // value_or(3) reads: the new number when the text was accepted, otherwise the 3 put there
        // before.
        EXPECT_EQ(stored().toDouble(), c.stored.value_or(3));
        EXPECT_EQ(m->data(valor).toString(), QLatin1String(c.shown));
        EXPECT_EQ(m->data(valor, Qt::EditRole).toString(), QLatin1String(c.shown)) << "edited as shown";
        EXPECT_EQ(refusals.size(), c.stored ? 0 : 1);
        // The limit box beside it takes the same text alike.
        ParametroAnalitico limite = p;
        limite.maximo = typed;
        // ComprobarParametro gives something when it objects, hence the negation. Both ways of
        // typing a number must agree on which texts are good.
        EXPECT_EQ(!ComprobarParametro(limite, FormatoNumerosCuidado()), c.stored.has_value());
    }
}

TEST_F(CareListingScreensTest, AnalysisResultsFollowTheCurrentDateAndEliminarNamesIt)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("GLUCOSA");
    const int glucosa = GuardarParametro(*dm, p, QLocale::c());
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    VincularParametroDiagnostico(*dm, GuardarDiagnostico(*dm, d), glucosa);
    // Two dates with values that cannot be confused, 150 on the newer and 90 on the older, so the
    // value on show tells which date is current.
    for (const auto& [dia, valor] : {std::pair{QDate(2024, 5, 2), 150}, std::pair{QDate(2024, 4, 1), 90}})
        insert(QStringLiteral("OSA_Param_Paci_Result"),
               {{QStringLiteral("IDPaciente"), paciente},
                {QStringLiteral("IDParam"), glucosa},
                {QStringLiteral("Fecha"), dia},
                {QStringLiteral("Valor"), valor}});
    auto pantalla = abrir<TPaciente_Osa_Analisis>(QStringLiteral("Paciente_Osa_Analisis"));
    ASSERT_NE(pantalla, nullptr);
    ASSERT_EQ(pantalla->GridFechas->rowCount(), 2);
    QAbstractItemModel* m = pantalla->GridResultados->model();
    // Gives the value shown if there is exactly one result row, and an empty text otherwise, so
    // that it can be called in either state.
    const auto mostrado = [&] { return m->rowCount() == 1 ? m->index(0, 1).data().toString() : QString(); };
    EXPECT_EQ(m->rowCount(), 0) << "no date is current yet";

    // A click on the newest date, then the arrow key down to the older one.
    QTest::mouseClick(pantalla->GridFechas->viewport(), Qt::LeftButton, {},
                      pantalla->GridFechas->visualRect(pantalla->GridFechas->model()->index(0, 0)).center());
    EXPECT_EQ(mostrado(), QStringLiteral("150"));
    // Key presses go to the grid with the focus. The arrow changes the current row without a
    // click, and the results must follow that change too.
    pantalla->GridFechas->setFocus();
    QTest::keyClick(pantalla->GridFechas, Qt::Key_Down);
    ASSERT_EQ(pantalla->GridFechas->currentRow(), 1);
    EXPECT_EQ(mostrado(), QStringLiteral("90")) << "the date reached by the keys shows its own results";

    // The menu "Analisis" and the dates' pop-up hold Nuevo and Eliminar;
    // the results' pop-up opens the evolution.
    for (const char* name : {"MNuevo", "MEliminar", "PNuevo", "PEliminar", "PResEvolucion"})
        ASSERT_NE(pantalla->findChild<QAction*>(QLatin1String(name)), nullptr) << name;
    EXPECT_NE(pantalla->findChild<QMenu*>(QStringLiteral("Analisis1")), nullptr);
    EXPECT_NE(pantalla->findChild<QAction*>(QStringLiteral("Exit1")), nullptr) << "Archivo > Cerrar";

    // "Eliminar" (here from the dates' pop-up) asks about that date by name
    // and deletes it alone.
    QStringList preguntas;
    {
        // Notes the question and then says yes, so its wording can be checked after the deletion.
        ModalScript script({[&](QWidget* w) {
            if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
                preguntas << l->text();
            if (auto* b = w->findChild<QPushButton*>(QStringLiteral("lblAceptar")))
                b->click();
        }});
        pantalla->findChild<QAction*>(QStringLiteral("PEliminar"))->trigger();
    }
    ASSERT_EQ(preguntas.size(), 1);
    // The date is the current one, the older of the two, written day first.
    EXPECT_TRUE(preguntas.front().contains(QStringLiteral("01/04/2024"))) << preguntas.front().toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM OSA_Param_Paci_Result WHERE Valor = 150")).toInt(),
              1);
    EXPECT_EQ(count(QStringLiteral("OSA_Param_Paci_Result")), 1);
    EXPECT_EQ(pantalla->GridFechas->rowCount(), 1);
    // The remaining date is listed but not made current, so the results of one date do not appear
    // where another was just deleted.
    EXPECT_EQ(m->rowCount(), 0) << "after the reload no date is current and nothing is shown";
}

// The row of the results grid that shows `parametro`; -1 when none does.
int filaParametro(TPaciente_Osa_Analisis& pantalla, const QString& parametro)
{
    // Goes by the name in column 0, since the position of a parameter may change when the results
    // are loaded again.
    QAbstractItemModel* m = pantalla.GridResultados->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == parametro)
            return r;
    return -1;
}

// Makes the date current in the dates grid, which shows its results.
void mostrarFecha(TPaciente_Osa_Analisis& pantalla, const QDate& fecha)
{
    // The row is looked up in the table behind the grid. A failed assertion leaves this helper
    // alone, and the calling test goes on with a failure already noted.
    const int row = pantalla.fechas.locate({QStringLiteral("Fecha")}, {fecha});
    ASSERT_GE(row, 0) << fecha.toString(Qt::ISODate).toStdString();
    pantalla.GridFechas->selectRow(row);
    // Confirms that the screen took over the date, on which both typing and deleting depend.
    ASSERT_EQ(pantalla.fechaMostrada, fecha);
}

// The other desk: a program of its own on the same program folder, with
// the analysis results screen of patient args[0]. For each group of the
// rest (date, action, parameter, value) it makes the date current, then
// "type" types the value in that parameter's row and "delete" deletes the
// date, answering yes.
TEST(AnalysisResultsPeer, Run)
{
    // In an ordinary run there is no peer role and the test skips itself; it does its work when
    // another test starts this program as the second desk.
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    // Both programs run from the test executable, so the name is set to Qorv while this one works
    // and is set back at the end.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        // Opened inside a block of its own, so that the module is destroyed before the name is set
        // back.
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        ASSERT_TRUE(CreatePreferences(other.mainDb().connectionName()));
        DM = &other;
        ScreenOpeners screens;
        screens.setDataModule(&other);
        registerCareScreens(screens);
        ScreenContext c = screens.context();
        c.arguments = {{QStringLiteral("hosted"), true}, {QStringLiteral("IDPaciCode"), args.value(0)}};
        std::unique_ptr<TPaciente_Osa_Analisis> pantalla(
            qobject_cast<TPaciente_Osa_Analisis*>(screens.open(QStringLiteral("Paciente_Osa_Analisis"), c)));
        EXPECT_TRUE(pantalla);
        // args[0] is the patient, so groups start at 1 and take four entries each. With four cases
        // there are 17 entries and i runs 1, 5, 9, 13; the test on i + 3 leaves out a group that
        // is not complete.
        for (int i = 1; pantalla && i + 3 < args.size(); i += 4) {
            mostrarFecha(*pantalla, QDate::fromString(args[i], Qt::ISODate));
            if (args[i + 1] == QLatin1String("delete")) {
                // Eliminar is called directly and blocks on its question, so the yes is prepared
                // first. The parameter and value of such a group are not read.
                ModalScript script({pulsar("lblAceptar")});
                pantalla->Eliminar();
                EXPECT_TRUE(script.done());
                continue;
            }
            const int row = filaParametro(*pantalla, args[i + 2]);
            ASSERT_GE(row, 0);
            QAbstractItemModel* m = pantalla->GridResultados->model();
            EXPECT_TRUE(m->setData(m->index(row, 1), args[i + 3]));
        }
        // The screen goes first, while the module and the preferences it was built on are still
        // there; the globals are cleared after it.
        pantalla.reset();
        setCareScreens(nullptr);
        DM = nullptr;
        FreePreferences();
    }
    setExecutableNameOverride(QString());
}

// Two desks on one patient's results: each case on a date of its own,
// shown here before the other desk types a value or deletes the date; then
// this desk types (or only leaves the cell it opened). A value typed over
// one changed elsewhere is refused and told and the date shown as it
// stands; a date deleted elsewhere is told and does not come back.
TEST_F(CareListingScreensTest, AnalysisValuesTypedAtTwoDesks)
{
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    const int diag = GuardarDiagnostico(*dm, d);
    // The number of each parameter by name, needed to read single values straight from the table.
    std::map<std::string, int> idParam;
    for (const char* nombre : {"GLUCOSA", "COLESTEROL"}) {
        ParametroAnalitico p;
        p.descripcion = QLatin1String(nombre);
        idParam[nombre] = GuardarParametro(*dm, p, QLocale::c());
        VincularParametroDiagnostico(*dm, diag, idParam[nombre]);
    }
    // What must come of the typing: written, nothing written, refused with a message, or told that
    // the date is gone.
    enum class Espera { Guardado, Intacto, Rechazado, Borrado };
    // One meeting of the two desks. The other desk acts on GLUCOSA in every case, while teclea
    // says where this one types.
    struct Caso {
        const char* que;
        const char* otroHace;
        const char* teclea; // the parameter this desk types in
        const char* valor; // what it types; empty: leaves the cell as shown
        Espera espera;
    };
    // The first case shows that the check goes by cell: a value typed elsewhere in GLUCOSA does
    // not hinder one for COLESTEROL on the same date.
    const Caso casos[] = {
        {"another cell typed elsewhere stays", "type", "COLESTEROL", "200", Espera::Guardado},
        {"the same cell typed elsewhere: refused and told", "type", "GLUCOSA", "90", Espera::Rechazado},
        {"a cell opened and left as shown writes nothing", "type", "GLUCOSA", "", Espera::Intacto},
        {"a date deleted elsewhere: told, and it does not come back", "delete", "GLUCOSA", "90", Espera::Borrado},
    };
    // One screen for each case, all kept open together, so that each still holds what it read
    // before the other desk went to work.
    std::vector<std::unique_ptr<TPaciente_Osa_Analisis>> pantallas;
    QStringList peerArgs{QString::number(paciente)};
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const QDate fecha(2024, 5, int(i) + 1);
        // NuevaFechaAnalisis gives something when it fails, so a false result is the good one.
        // Case 0 gets the first day, case 1 the second, and so on.
        ASSERT_FALSE(NuevaFechaAnalisis(*dm, paciente, fecha));
        // A group of four for the other desk: date, action, parameter and value. The delete case
        // passes the last two as well, so that the groups keep their length.
        peerArgs << fecha.toString(Qt::ISODate) << QLatin1String(casos[i].otroHace) << QStringLiteral("GLUCOSA")
                 << QStringLiteral("150");
    }
    // All the dates must be on show before the other desk starts; a screen opened later would read
    // the new values and find no conflict.
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        pantallas.push_back(abrir<TPaciente_Osa_Analisis>(QStringLiteral("Paciente_Osa_Analisis")));
        ASSERT_TRUE(pantallas.back());
        mostrarFecha(*pantallas.back(), QDate(2024, 5, int(i) + 1));
    }
    QString said;
    // The other program does its whole list of changes in this one call. Its output is kept in
    // said and printed if it fails.
    ASSERT_TRUE(runPeer(QStringLiteral("AnalysisResultsPeer.Run"), QStringLiteral("desk"), peerArgs, &said))
        << said.toStdString();

    // Reads the value from the database and not from a screen, as the screens here may hold an
    // older one.
    const auto almacenado = [&](const QDate& fecha, const char* parametro) {
        return dm->fgleerdato(
            QStringLiteral("SELECT Valor FROM OSA_Param_Paci_Result WHERE IDPaciente = :p AND Fecha = :f "
                           "AND IDParam = :i"),
            {{QStringLiteral("p"), paciente},
             {QStringLiteral("f"), fecha},
             {QStringLiteral("i"), idParam.at(parametro)}});
    };
    QStringList avisos;
    // One closer for each case is more than needed, as two of the four give a message; an
    // unexpected message is then closed and counted rather than left to block the test.
    ModalScript script(std::deque<ModalScript::Action>(std::size(casos), [&avisos](QWidget* w) {
        if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
            avisos << l->text();
        w->close();
    }));
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.que);
        TPaciente_Osa_Analisis& pantalla = *pantallas[i];
        const QDate fecha(2024, 5, int(i) + 1);
        const int row = filaParametro(pantalla, QLatin1String(c.teclea));
        ASSERT_GE(row, 0);
        QAbstractItemModel* m = pantalla.GridResultados->model();
        // The cell as this screen still shows it, from before the other desk typed.
        const QString mostrado = m->index(row, 1).data().toString();
        const qsizetype antes = avisos.size();
        // With no value in the case the shown text is given back unchanged, as when a cell is
        // opened and left. That must not write, or the 150 of the other desk would be lost.
        m->setData(m->index(row, 1), *c.valor ? QString::fromLatin1(c.valor) : mostrado);
        const bool avisa = c.espera == Espera::Rechazado || c.espera == Espera::Borrado;
        // The message may come after setData has returned, so the test waits until it has been
        // noted and no modal window is left. Where none is due, the pending events are handled so
        // that a stray one would show.
        if (avisa)
            EXPECT_TRUE(waitFor([&] { return avisos.size() > antes && !QApplication::activeModalWidget(); }))
                << "nothing said";
        else
            flushEvents();
        EXPECT_EQ(avisos.size(), antes + (avisa ? 1 : 0)) << avisos.join(u'|').toStdString();
        const QString aviso = avisos.size() > antes ? avisos.back() : QString();
        // What is stored decides each case: the other desk's 150 must survive in the first three,
        // whichever way this desk's typing ended.
        switch (c.espera) {
        case Espera::Guardado:
            EXPECT_EQ(almacenado(fecha, "COLESTEROL").toDouble(), 200.0);
            EXPECT_EQ(almacenado(fecha, "GLUCOSA").toDouble(), 150.0) << "the other desk's value stays";
            break;
        case Espera::Intacto:
            EXPECT_EQ(almacenado(fecha, "GLUCOSA").toDouble(), 150.0) << "the other desk's value stays";
            break;
        case Espera::Rechazado:
            EXPECT_TRUE(aviso.contains(QStringLiteral("CAMBIADO EN OTRO PUESTO"))) << aviso.toStdString();
            EXPECT_EQ(almacenado(fecha, "GLUCOSA").toDouble(), 150.0) << "nothing written";
            // The row is searched again because the date has been reloaded; the cell must now read
            // 150 and neither the old text nor the 90 typed here.
            EXPECT_EQ(m->index(filaParametro(pantalla, QStringLiteral("GLUCOSA")), 1).data().toString().toStdString(),
                      "150")
                << "shown as it stands";
            break;
        case Espera::Borrado:
            EXPECT_TRUE(aviso.contains(QStringLiteral("BORRADO EN OTRO PUESTO"))) << aviso.toStdString();
            // Typing on a deleted date must not bring its row back: the date is missing from the
            // database, then from the list on screen, and its results are empty.
            EXPECT_FALSE(FechasAnalisis(*dm, paciente).contains(fecha)) << "the date does not come back";
            EXPECT_LT(pantalla.fechas.locate({QStringLiteral("Fecha")}, {fecha}), 0) << "nor is it listed";
            EXPECT_EQ(m->rowCount(), 0);
            break;
        }
    }
}

// "Archivo > Cerrar" and "Analisis" (Nuevo, Eliminar); the dates grid's
// pop-up repeats the two, the results grid's opens the evolution chart.
TEST_F(CareListingScreensTest, AnalysisResultsAreRunFromTheirMenus)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("GLUCOSA");
    const int glucosa = GuardarParametro(*dm, p, QLocale::c());
    Diagnostico d;
    d.idPaciente = paciente;
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    d.inicio = QDate(2024, 1, 1);
    // The parameter is tied to a diagnosis of the patient so that the date added from the menu
    // below comes with a result row.
    VincularParametroDiagnostico(*dm, GuardarDiagnostico(*dm, d), glucosa);
    insert(QStringLiteral("OSA_Param_Paci_Result"),
           {{QStringLiteral("IDPaciente"), paciente},
            {QStringLiteral("IDParam"), glucosa},
            {QStringLiteral("Fecha"), QDate(2024, 4, 1)},
            {QStringLiteral("Valor"), 90}});
    auto pantalla = abrir<TPaciente_Osa_Analisis>(QStringLiteral("Paciente_Osa_Analisis"));
    ASSERT_NE(pantalla, nullptr);
    QMenuBar* bar = pantalla->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("Archivo"));
    EXPECT_EQ(bar->actions()[1]->text(), QStringLiteral("Analisis"));
    const auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << a->text();
        return out;
    };
    // The menu and the pop-up of the dates must offer the same two entries in the same order.
    const QStringList entries{QStringLiteral("Nuevo"), QStringLiteral("Eliminar")};
    EXPECT_EQ(captions(pantalla->MenuAnalisis), entries);
    EXPECT_EQ(captions(pantalla->PopupFechas), entries);
    const auto entry = [&pantalla](const char* name) {
        QAction* a = pantalla->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    };

    // Analisis > Nuevo: the picked date with its due parameter, shown.
    pantalla->FECHA->setDate(QDate(2024, 5, 2));
    entry("MNuevo")->trigger();
    ASSERT_EQ(pantalla->GridFechas->rowCount(), 2);
    ASSERT_EQ(pantalla->GridResultados->model()->rowCount(), 1);

    // The results' pop-up opens the parameter's evolution.
    {
        // The class name of the dialog is noted, which shows that the evolution chart opened and
        // not some other window.
        QStringList seen;
        ModalScript script({[&seen](QWidget* w) {
            seen << QString::fromLatin1(w->metaObject()->className());
            w->close();
        }});
        entry("PResEvolucion")->trigger();
        EXPECT_TRUE(script.done());
        EXPECT_EQ(seen, QStringList{QStringLiteral("qorv::TDlgShowParamAnalisis")});
    }

    // The dates' pop-up "Eliminar" on the older date, confirmed.
    pantalla->GridFechas->selectRow(1);
    {
        // Row 1 is the older date, as the newest stands first, so the 90 stored at the start is
        // the value that must go.
        ModalScript script({pulsar("lblAceptar")});
        entry("PEliminar")->trigger();
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(pantalla->GridFechas->rowCount(), 1);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM OSA_Param_Paci_Result WHERE Valor = 90")).toInt(), 0);
    // What is left is the result row of the date added from the menu.
    EXPECT_EQ(count(QStringLiteral("OSA_Param_Paci_Result")), 1);
}

TEST_F(CareListingScreensTest, AScanRunsTheInventoryQueryAndTheReportPrints)
{
    // The first lot, with 10, belongs to otro; the next two, with 11 and 12, to paciente. The
    // numbers differ so that single quantities can be found in the export.
    for (int i = 0; i < 3; ++i)
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), i ? paciente : otro},
                {QStringLiteral("idMedicamento"), 1000001},
                {QStringLiteral("Lote"), QStringLiteral("L%1").arg(i)},
                {QStringLiteral("CantidadRestante"), 10 + i}});
    addMedication(1000002, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"));
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), paciente},
            {QStringLiteral("idMedicamento"), 1000002},
            {QStringLiteral("Lote"), QStringLiteral("LX")},
            {QStringLiteral("CantidadRestante"), 39.5}});
    // The plain context, without a patient: the query covers the whole stock, so lots of both
    // patients are expected, 3 + 1 = 4.
    ScreenContext c = screens.context();
    TFormCInventario pantalla(
        c, [this](QWidget*) { return std::unique_ptr<labels::LabelOutput>(std::make_unique<Impresora>(this)); });
    EXPECT_EQ(pantalla.DBGrid1->rowCount(), 4);
    // Titled in the listings' large bold type, as the screens beside it.
    {
        // A bare window with a listing title gives the measure, so the test holds the two titles
        // equal without writing down a size of its own.
        QWidget listing;
        listing.setWindowTitle(QStringLiteral("CARGAS REALIZADAS"));
        const QFont listada = listingTitle(&listing)->font();
        EXPECT_TRUE(pantalla.lblTitulo->font().bold());
        EXPECT_EQ(pantalla.lblTitulo->font().pixelSize(), listada.pixelSize());
    }
    EXPECT_TRUE(scannerHookedBy(&pantalla));
    // A scan goes to the screen that has hooked the scanner. It must fill in the code and run the
    // query by itself, leaving the one lot of 1000002.
    deliverScannedCode(QStringLiteral("1000002"));
    EXPECT_EQ(pantalla.Medicamento->text(), QStringLiteral("1000002"));
    EXPECT_EQ(pantalla.DBGrid1->rowCount(), 1);

    // A code that is not a number: refused, the list stays.
    pantalla.Medicamento->setText(QStringLiteral("10X"));
    {
        // The message about the code is closed here, as the query waits for it before it returns
        // false.
        ModalScript script({[](QWidget* w) { w->close(); }});
        EXPECT_FALSE(pantalla.ConsultarInventario());
    }
    EXPECT_EQ(pantalla.DBGrid1->rowCount(), 1);
    // "Quitar Filtro", here from the grid's pop-up "Filtro".
    auto* quitar = pantalla.findChild<QAction*>(QStringLiteral("QuitarFiltro1"));
    ASSERT_NE(quitar, nullptr);
    ASSERT_NE(pantalla.findChild<QAction*>(QStringLiteral("AplicarFiltro1")), nullptr);
    EXPECT_EQ(pantalla.DBGrid1->contextMenuPolicy(), Qt::CustomContextMenu);
    // Taking the filter off brings back all four lots, also with the unusable code still typed a
    // moment before.
    quitar->trigger();
    EXPECT_EQ(pantalla.DBGrid1->rowCount(), 4);
    EXPECT_NE(pantalla.findChild<QAction*>(QStringLiteral("Exit1")), nullptr) << "Archivo > Cerrar";
    // A title click sorts by its column and marks that title.
    emit pantalla.DBGrid1->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(pantalla.DBGrid1->sortedColumn(), 2);
    // The button prints through the Impresora made by the factory given to the constructor, so the
    // document lands in impresos, marked as a preview.
    QTest::mouseClick(pantalla.btnImprimir, Qt::LeftButton);
    ASSERT_EQ(impresos.size(), 1u);
    EXPECT_TRUE(previews.front());
    EXPECT_EQ(impresos.front().title, QStringLiteral("INVENTARIO DE MEDICAMENTOS"));
    // The half tablet prints with the decimal comma.
    QStringList impreso;
    // The rows are put into one flat list of cells, enough to ask whether a quantity appears in
    // the form wanted.
    for (const QStringList& fila : labels::documentRows(impresos.front()))
        impreso << fila;
    EXPECT_TRUE(impreso.contains(QStringLiteral("39,5"))) << impreso.join(u'|').toStdString();
    EXPECT_FALSE(impreso.contains(QStringLiteral("39.5")));
    listadoShot(&pantalla, "care-inventory.png");

    // The export, named without its extension: written with it, the
    // quantities as numbers, and the pharmacist is told where it went.
    QStringList avisos;
    {
        // Prepared before the export, which ends with a message that would otherwise wait for an
        // answer.
        ModalScript script({[&](QWidget* w) {
            if (auto* l = w->findChild<QLabel*>(QStringLiteral("Text")))
                avisos << l->text();
            w->close();
        }});
        // The name is given without .xlsx; the file must be found with it, and the message must
        // give that full path.
        pantalla.Exportar(folder.file(QStringLiteral("stock")));
        EXPECT_TRUE(script.done());
    }
    const QString xlsx = folder.file(QStringLiteral("stock.xlsx"));
    ASSERT_TRUE(QFile::exists(xlsx));
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos.front().contains(QDir::toNativeSeparators(xlsx))) << avisos.front().toStdString();
    // An xlsx file is a zip archive with one XML file for each sheet. The unzip program, which
    // must be installed, writes the first sheet to its output with -p.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    unzip.waitForFinished(qorv::test::faultLimitMs());
    const QString hoja = QString::fromUtf8(unzip.readAllStandardOutput());
    // The part [^>t]* lets no t attribute through, and that attribute marks a cell held as text. A
    // match therefore means a real number, written 39.5 with a point as the file format wants,
    // though the printout uses the comma.
    EXPECT_TRUE(hoja.contains(QRegularExpression(QStringLiteral("<c r=\"[A-Z]+[0-9]+\"[^>t]*><v>39.5</v>"))))
        << hoja.toStdString();
    // A whole quantity is checked as well: 11 is written without decimals.
    EXPECT_TRUE(hoja.contains(QRegularExpression(QStringLiteral("<c r=\"[A-Z]+[0-9]+\"[^>t]*><v>11</v>"))));
}

// EXPORTAR's dialog, taken into the program folder and cancelled: the data
// module keeps its locks on the database (no other program may take the
// write-ahead log away under it), and nothing is written.
TEST_F(CareListingScreensTest, TheInventoryExportDialogOverTheProgramFolderLeavesTheDatabaseItsLocks)
{
    ScreenContext c = screens.context();
    TFormCInventario pantalla(
        c, [this](QWidget*) { return std::unique_ptr<labels::LabelOutput>(std::make_unique<Impresora>(this)); });
    pantalla.show();
    const QString database = folder.file(QStringLiteral("data.dat"));
    // On POSIX systems, closing any descriptor of a file drops all the locks the process holds on
    // it. A dialog that merely opened and closed the files it lists would take the database's
    // locks away unnoticed, so they are counted before and after.
    const int before = ownPosixLocks(database);
    // Without a lock to begin with, the comparison at the end would pass for nothing.
    ASSERT_GT(before, 0);
    // The names in the folder as they are before the dialog, to be compared with those found after
    // it.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    // Shared between the test and the visit that goes on inside the dialog; it records whether the
    // dialog came and whether the folder was entered.
    auto visit = std::make_shared<FileDialogVisit>();
    // Arranged before the click, which does not return while the dialog is open.
    visitNextFileDialog(folder.path(), visit);
    pantalla.btnExportar->click();
    EXPECT_TRUE(visit->came);
    // Had the dialog not gone into the folder, the locks would not have been put to the test at
    // all.
    EXPECT_TRUE(visit->entered);
    EXPECT_GE(ownPosixLocks(database), before);
    // The -shm file belongs to SQLite's write-ahead log and carries locks of its own, so it is
    // checked apart from the database.
    EXPECT_GT(ownPosixLocks(database + QStringLiteral("-shm")), 0);
    // Cancelling must leave no export and no stray file behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), files);
}

} // namespace
} // namespace qorv::test

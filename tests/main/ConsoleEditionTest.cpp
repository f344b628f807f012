// The load-file console in the main window as the program opens it, with
// every part's screens in the table: a patient made from the load list is
// edited in a window of its own over the console, a label with no printer
// installed opens in the preview, and a service stopped by the operator
// stays stopped when the program starts again.
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/StartUp.h"
#include "app/ui/UiTestHelpers.h"
#include "base/IniFile.h"
#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/MemTable.h"
#include "data/TreatmentHistory.h"
#include "loading/console/ConsoleSettings.h"
#include "loading/console/LoadFileConsole.h"
#include "loading/ui/ConsoleView.h"
#include "loading/ui/DlgQorvCargaParameters.h"
#include "main/ProgramScreens.h"
#include "patients/TreatmentChanges.h"
#include "settings/Seguridad.h"
#include "settings/Settings.h"
#include "settings/UpdateCheckPrompterFake.h"
#include "support/PeerProcess.h"
#include "support/RealMouse.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace qorv {
namespace {

using test::waitFor;

// Answers every modal window that comes while it lives, noting its class and
// its text, by what `answer` does (null: closed).
class ModalAnswers {
public:
    explicit ModalAnswers(std::function<void(QWidget*)> answer = {})
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == m_busy)
                return;
            m_busy = modal;
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (auto* text = modal->findChild<QLabel*>(QStringLiteral("Text")))
                texts << text->text();
            if (m_answer)
                m_answer(modal);
            else
                modal->close();
            m_busy = nullptr;
        });
        m_timer.start();
    }
    QStringList seen;
    QStringList texts;

private:
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_busy;
};

QByteArray loadFileOf(const QString& ref, const QString& name)
{
    return QStringLiteral(
               "R1;%1;%2;30/06/2025;00120050;30/06/2025;06/07/2025;\r\n"
               "R2;6543210;ENALAPRIL 20 MG;28 COMP;1-0-0-0-1-0-0-0-1-0-0-0-1-0-0-0-1-0-0-0-1-0-0-0-1-0-0-0-;\r\n"
               "L1;%1;%2;00120050;29/06/2025;30/06/2025;06/07/2025;FARMACIA CENTRAL;910000000;DR. LOPEZ;920000000;\r\n"
               "L2;6543210;ENALAPRIL 20 MG;28 COMP;1 EN EL DESAYUNO;1;0;\r\n")
        .arg(ref, name)
        .toLatin1();
}

class ConsoleEditionTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        // No printer on this machine's spooler is ever asked: the labels'
        // way with no printer installed is what is tested.
        qputenv("CUPS_SERVER", folder.file(QStringLiteral("no-cups.sock")).toLocal8Bit());
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        QDir().mkpath(in());
        QDir().mkpath(folder.file(QStringLiteral("OUT")));
        for (const auto& [key, value] :
             std::initializer_list<std::pair<const char*, QString>>{{"DIRCARGA", in()},
                                                                    {"DIRLOGTRATA", folder.file(QStringLiteral("OUT"))},
                                                                    {"IRSERVICIO", QStringLiteral("0")},
                                                                    {"DBEXITS", QStringLiteral("1")},
                                                                    {"SAVECARDB", QStringLiteral("1")},
                                                                    {"ILOTCADU", QStringLiteral("1")},
                                                                    {"GESTLABEL", QStringLiteral("1")},
                                                                    {"PRINTLABEL", QStringLiteral("1")}})
            IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
        program.screens().setDataModule(dm.get());
    }
    void TearDown() override
    {
        delete program.screens().mainWindow();
        test::flushEvents();
        setSeguridad(nullptr);
        qunsetenv("CUPS_SERVER");
        DataModuleTest::TearDown();
    }

    QString in() const { return folder.file(QStringLiteral("IN")); }
    void drop(const QString& name, const QByteArray& bytes) const
    {
        QFile f(QDir(in()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The console edition's window, opened as the program opens it, with
    // the file of the load folder listed whole (Buscar Cargas Disponibles).
    TFCargasFichero* openWindow(int loads = 1)
    {
        auto* window = qobject_cast<TFCargasFichero*>(program.screens().open(screenname::Main));
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        // Out of service mode the folder is read when the operator asks.
        EXPECT_TRUE(waitFor([&] { return window->findChild<ConsoleView*>() && window->BuscarCargas1->isEnabled(); }));
        window->BuscarCargas1->trigger();
        EXPECT_TRUE(waitFor([&] {
            auto* view = window->findChild<ConsoleView*>();
            return view && view->console()->loads().size() == loads;
        })) << "the load file was not listed: "
            << [&] {
                   QStringList files;
                   if (auto* view = window->findChild<ConsoleView*>())
                       for (const ConsoleFile& f : view->console()->files())
                           files << f.NomFic + QStringLiteral(" ") + f.reason;
                   return files.join('|').toStdString();
               }();
        test::flushEvents();
        return window;
    }
    LoadFileConsole* consoleOf(TFCargasFichero* window) const
    {
        auto* view = window->findChild<ConsoleView*>();
        return view ? view->console() : nullptr;
    }

    ProgramScreens program;
};

// A load whose patient is not in the database: "¿QUIERES CREAR UN NUEVO
// PACIENTE?", yes. The new patient's record opens in a window of its own
// over the console, saves as the console made it (its birth date not
// known), and the console, with its lists, is there all along: the load
// then shows its lines, checked again with the patient found.
TEST_F(ConsoleEditionTest, APatientMadeFromTheLoadListIsEditedOverTheConsole)
{
    drop(QStringLiteral("A.Qorv"), loadFileOf(QStringLiteral("7777"), QStringLiteral("NUEVA, ANA")));
    TFCargasFichero* window = openWindow();
    ASSERT_NE(window, nullptr);
    LoadFileConsole* console = consoleOf(window);
    ASSERT_EQ(console->loads().size(), 1);
    ASSERT_EQ(console->loads().at(0).IInvenerror, 1) << "the patient is not in the database";

    int recordShown = 0;
    bool listsUnderTheRecord = false;
    ModalAnswers answers([&](QWidget* modal) {
        if (auto* question = qobject_cast<TDlgConfirm*>(modal)) {
            question->lblAceptar->click();
            return;
        }
        if (modal->objectName() == QLatin1String("DlgFichaPaciente")) {
            listsUnderTheRecord = window->PCargas->isVisible() && window->DBGridPacientes->isVisible();
            if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty()) {
                window->grab().save(QDir(dir).filePath(QStringLiteral("console-new-patient-under.png")));
                modal->grab().save(QDir(dir).filePath(QStringLiteral("console-new-patient-record.png")));
            }
            // ACEPTAR once; a record it refuses is left with CANCELAR.
            const char* button = recordShown++ == 0 ? "btnAceptar" : "btnCancelar";
            if (auto* b = modal->findChild<QPushButton*>(QLatin1String(button)))
                b->click();
            return;
        }
        modal->close();
    });
    const QModelIndex load = window->DBGridPacientes->model()->index(0, 1);
    window->DBGridPacientes->setCurrentIndex(load);
    Q_EMIT window->DBGridPacientes->doubleClicked(load);
    test::flushEvents();

    // Nothing else is said: no date refused in the record the console made.
    EXPECT_EQ(answers.texts.join('|').toStdString(),
              "EL PACIENTE NO EXISTE EN LA BASE DE DATOS|¿QUIERES CREAR UN NUEVO PACIENTE?");
    EXPECT_EQ(recordShown, 1) << answers.seen.join('|').toStdString();
    EXPECT_TRUE(listsUnderTheRecord);
    const auto made = dm->rows(QStringLiteral("SELECT refPaciente, Nombre FROM Paciente WHERE refPaciente = '7777'"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].value(QStringLiteral("Nombre")).toString(), QStringLiteral("NUEVA, ANA"));

    // The console stays the console: its lists shown, no screen in their
    // place, the load found with its patient and its lines shown.
    EXPECT_TRUE(waitFor([&] { return window->PCargas->isVisible(); }));
    EXPECT_EQ(currentScreen(), nullptr);
    EXPECT_TRUE(window->DBGridFicheros->isVisible());
    ASSERT_EQ(console->loads().size(), 1);
    EXPECT_NE(console->loads().at(0).IInvenerror, 1);
    EXPECT_EQ(window->DBGridRecarga->model()->rowCount(), 1);
    EXPECT_EQ(console->currentLoadRow(), 0);
}

// Out of service mode, Configurar > Parametros: "MODO SERVICIO?" SI, ACEPTAR.
// The service starts: its timer runs, the circle reads EN ESPERA and
// Servicio > Parar stops it. A service the operator stopped on this
// workstation reads PARADO with Servicio > Iniciar instead, and serves
// nothing until it is started.
class ConsoleServiceSwitchTest : public ConsoleEditionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConsoleServiceSwitchTest, ServiceModeSwitchedOnInTheSettingsStartsTheServiceOrShowsItStopped)
{
    const bool stoppedHere = GetParam();
    ASSERT_TRUE(recordarServicioParado(stoppedHere));
    drop(QStringLiteral("A.Qorv"), loadFileOf(QStringLiteral("7777"), QStringLiteral("NUEVA, ANA")));
    TFCargasFichero* window = openWindow();
    ASSERT_NE(window, nullptr);
    LoadFileConsole* console = consoleOf(window);
    ASSERT_FALSE(console->serviceTimerActive());

    bool accepted = false;
    ModalAnswers answers([&](QWidget* modal) {
        if (auto* settings = qobject_cast<TDlgQorvCargaParameters*>(modal)) {
            settings->IRServicio->setCurrentIndex(1); // SI
            settings->Aceptar->click();
            accepted = true;
            return;
        }
        modal->close();
    });
    window->Parametros1->trigger();
    ASSERT_TRUE(waitFor([&] { return accepted; }));
    test::flushEvents();
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join('|').toStdString();
    EXPECT_EQ(IniFile(ownIniPath()).readString(QStringLiteral("VERSION"), QStringLiteral("IRSERVICIO")),
              QStringLiteral("1"));
    if (stoppedHere) {
        EXPECT_FALSE(console->serviceTimerActive());
        EXPECT_EQ(window->TSemaforo->text(), QStringLiteral("PARADO"));
        EXPECT_TRUE(window->ServicioIniciar1->isEnabled());
    } else {
        EXPECT_TRUE(console->serviceTimerActive()) << "the service serves";
        EXPECT_EQ(window->TSemaforo->text(), QStringLiteral("EN ESPERA"));
        EXPECT_TRUE(window->ServicioParar1->isEnabled());
        EXPECT_FALSE(window->ServicioIniciar1->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(StoppedHereOrNot, ConsoleServiceSwitchTest, ::testing::Bool());

// The load list with the real pointer under a window manager, as on a
// pharmacy's desktop, by a double click on a load's row or a click on its
// tick box. Either takes the load's tick away (and gives it back); on the
// load of a patient not in the database either says so and offers to make
// the patient. Made, that load stays the one selected in the list, with its
// lines shown.
class ConsoleLoadListPointerTest : public ConsoleEditionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConsoleLoadListPointerTest, ALoadIsTickedOrItsPatientMadeAndItStaysSelected)
{
    const bool tickBox = GetParam();
    const test::WindowManager manager;
    if (!manager.running())
        GTEST_SKIP() << manager.why.toStdString();
    const int gomez = addPatient(QStringLiteral("GOMEZ, EVA"),
                                 {{QStringLiteral("refPaciente"), QStringLiteral("1234")},
                                  {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)}});
    addMedication(6543210, QStringLiteral("ENALAPRIL 20 MG"), QStringLiteral("28 COMP"), {{QStringLiteral("SPD"), 1}});
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), gomez},
            {QStringLiteral("idMedicamento"), 6543210},
            {QStringLiteral("CantidadRestante"), 28},
            {QStringLiteral("Lote"), QStringLiteral("L1")},
            {QStringLiteral("Caducidad"), QDate::currentDate().addYears(2)}});
    drop(QStringLiteral("A.Qorv"),
         loadFileOf(QStringLiteral("1234"), QStringLiteral("GOMEZ, EVA"))
             + loadFileOf(QStringLiteral("7777"), QStringLiteral("NUEVA, ANA")));
    TFCargasFichero* window = openWindow(2);
    ASSERT_NE(window, nullptr);
    window->resize(1366, 768);
    window->activateWindow();
    ASSERT_TRUE(waitFor([window] { return window->isActiveWindow(); }))
        << "the window manager gives the program the focus";
    LoadFileConsole* console = consoleOf(window);
    ASSERT_EQ(console->loads().size(), 2);
    ASSERT_TRUE(console->loads().at(0).Selected);
    ASSERT_EQ(console->loads().at(0).IInvenerror, 0) << "the first load's stock is there";
    ASSERT_EQ(console->loads().at(1).IInvenerror, 1) << "the second load's patient is not in the database";
    QTableView* list = window->DBGridPacientes;
    // Clicks a person makes one after the other, not a double click.
    QElapsedTimer sinceLast;
    const auto choose = [&](int row) {
        waitFor([&] { return !sinceLast.isValid() || sinceLast.elapsed() > QApplication::doubleClickInterval(); });
        const auto done = qScopeGuard([&] { sinceLast.start(); });
        const QModelIndex at = list->model()->index(row, tickBox ? 4 : 1);
        list->scrollTo(at);
        test::flushEvents();
        if (!tickBox)
            return test::realClick(list->viewport(), list->visualRect(at).center(), 2);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualRect(at);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        return test::realClick(list->viewport(), box.center());
    };

    ModalAnswers answers([&](QWidget* modal) {
        if (auto* question = qobject_cast<TDlgConfirm*>(modal)) {
            question->lblAceptar->click();
            return;
        }
        if (modal->objectName() == QLatin1String("DlgFichaPaciente")) {
            if (auto* b = modal->findChild<QPushButton*>(QStringLiteral("btnAceptar")))
                b->click();
            return;
        }
        modal->close();
    });
    ASSERT_TRUE(choose(0));
    EXPECT_FALSE(console->loads().at(0).Selected) << "the tick goes";
    ASSERT_TRUE(choose(0));
    EXPECT_TRUE(console->loads().at(0).Selected) << "and comes back";
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join('|').toStdString();

    ASSERT_TRUE(choose(1));
    ASSERT_TRUE(waitFor([&] { return console->loads().size() == 2 && console->loads().at(1).IInvenerror != 1; }))
        << answers.texts.join('|').toStdString();
    test::flushEvents();
    EXPECT_EQ(answers.texts.join('|').toStdString(),
              "EL PACIENTE NO EXISTE EN LA BASE DE DATOS|¿QUIERES CREAR UN NUEVO PACIENTE?");
    EXPECT_EQ(dm->rows(QStringLiteral("SELECT idPaciente FROM Paciente WHERE refPaciente = '7777'")).size(), 1u);
    EXPECT_EQ(console->currentLoadRow(), 1) << "the load the patient was made for stays the one shown";
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex())) << "and selected in the list";
    EXPECT_EQ(window->DBGridRecarga->model()->rowCount(), 1) << "its lines shown";
}

INSTANTIATE_TEST_SUITE_P(DoubleClickOrTickBox, ConsoleLoadListPointerTest, ::testing::Bool());

// With no printer installed, "Imprimir Etiqueta" of the load list opens the
// label in the preview, as the full edition does, rather than only saying
// there is no printer.
TEST_F(ConsoleEditionTest, ALabelWithNoPrinterInstalledOpensInThePreview)
{
    addPatient(QStringLiteral("GOMEZ, EVA"),
               {{QStringLiteral("refPaciente"), QStringLiteral("1234")},
                {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)}});
    drop(QStringLiteral("A.Qorv"), loadFileOf(QStringLiteral("1234"), QStringLiteral("GOMEZ, EVA")));
    TFCargasFichero* window = openWindow();
    ASSERT_NE(window, nullptr);
    LoadFileConsole* console = consoleOf(window);
    console->LoadClicked(0);
    ASSERT_TRUE(window->ImprimirEtiqueta1->isVisible());
    ModalAnswers answers;
    window->ImprimirEtiqueta1->trigger();
    EXPECT_TRUE(waitFor([&] { return !answers.seen.isEmpty(); })) << "nothing was shown";
    test::flushEvents();
    EXPECT_EQ(answers.seen, QStringList{QStringLiteral("qorv::labels::LabelPreviewDialog")})
        << answers.seen.join('|').toStdString() << ": " << answers.texts.join('|').toStdString();
}

// A Spanish pharmacy's file names the patient's medicine by the six digits
// its catalogue holds (the reading adds the check digit). The console's
// load, after one made at the patient's load screen, is the catalogue's
// medicine and records the treatment version it was made on: the
// delivery's "CAMBIOS EN EL TRATAMIENTO" finds no change where there is
// none, rather than calling the patient's active line "BORRADO".
TEST_F(ConsoleEditionTest, AConsoleLoadAfterAScreenLoadListsNoTreatmentChangeWhereThereIsNone)
{
    const int p = addPatient(QStringLiteral("GOMEZ, EVA"),
                             {{QStringLiteral("refPaciente"), QStringLiteral("1234")},
                              {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)}});
    addMedication(654321, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 28}, {QStringLiteral("Definido"), 1}});
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), p},
            {QStringLiteral("idMedicamento"), 654321},
            {QStringLiteral("IactTrat"), 1},
            {QStringLiteral("Inicio"), QDate(2025, 1, 1)},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:1")}});
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), p},
            {QStringLiteral("idMedicamento"), 654321},
            {QStringLiteral("IdMedicamentoReal"), 654321},
            {QStringLiteral("Lote"), QStringLiteral("L1")},
            {QStringLiteral("Caducidad"), QDate(2030, 1, 31)},
            {QStringLiteral("CantidadRestante"), 28}});
    CargaCDSHistorico(*dm, p);
    const int screenLoad = addLoad(p,
                                   {{QStringLiteral("FechaRealizado"), QDateTime(QDate(2025, 6, 23), QTime(10, 0))}});
    UPDSPDHISTCarga(*dm, p, screenLoad);
    QByteArray file = loadFileOf(QStringLiteral("1234"), QStringLiteral("GOMEZ, EVA"));
    file.replace("6543210", "654321");
    drop(QStringLiteral("A.Qorv"), file);
    TFCargasFichero* window = openWindow();
    ASSERT_NE(window, nullptr);
    LoadFileConsole* console = consoleOf(window);
    EXPECT_EQ(console->loads().at(0).IInvenerror, 0) << "the stock of the catalogue's medicine counts";

    const int id = console->GuardarCargaComoRecarga(1);
    ASSERT_GT(id, screenLoad);
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT GROUP_CONCAT(IDMEDICAMENTO) FROM RecargaLinea WHERE IDRECARGA = :r"),
                       {{QStringLiteral("r"), id}})
            .toString(),
        QStringLiteral("654321"));
    EXPECT_EQ(VersionTratamientoDeRecarga(*dm, id), VersionTratamientoDeRecarga(*dm, screenLoad));
    MemTable changes;
    DiferenciasRecargaAnterior(*dm, id, changes);
    QStringList listed;
    for (int r = 0; r < changes.rowCount(); ++r)
        listed << changes.value(r, QStringLiteral("idmedicamento")).toString() + u' '
                + changes.value(r, QStringLiteral("Desccambio")).toString().trimmed();
    EXPECT_TRUE(listed.isEmpty()) << listed.join('|').toStdString();
}

// The full edition serves the load folder as the console edition does; a
// pharmacy keeps one of them out with its Servicio > Parar, which this
// workstation remembers: that edition starts again stopped, the other
// serves as before, and Servicio > Iniciar ends it. Each step is a start of
// the program of its own.
TEST(ConsoleServiceAcrossStarts, AServiceStoppedByTheOperatorStaysStoppedAfterARestart)
{
    const QString role = test::peerRole();
    if (role == QLatin1String("program")) {
        const QStringList a = test::peerArguments();
        qputenv("QORV_HOME", a.value(0).toLocal8Bit());
        setExecutableNameOverride(a.value(1));
        setProgramArguments({});
        test::RecordingPrompter quiet;
        quiet.answer = false;
        quiet.cancelAfterPauses = 0;
        ProgramScreens program;
        StartupOptions options;
        options.dispenserPort = 0;
        options.prompter = &quiet;
        options.screens = &program.screens();
        QorvStartup startup(options);
        ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
        TFCargasFichero* window = startup.mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitFor([&] { return window->findChild<ConsoleView*>() != nullptr; }));
        test::flushEvents();
        LoadFileConsole* console = window->findChild<ConsoleView*>()->console();
        const auto state = [&] {
            return window->TSemaforo->text() + (console->serviceTimerActive() ? QStringLiteral("+timer") : QString())
                + (window->ServicioIniciar1->isEnabled() ? QStringLiteral("+iniciar") : QString());
        };
        std::printf("before=%s\n", qPrintable(state()));
        if (a.value(2) == QLatin1String("parar"))
            window->ServicioParar1->trigger();
        else if (a.value(2) == QLatin1String("iniciar"))
            window->ServicioIniciar1->trigger();
        test::flushEvents();
        std::printf("after=%s\n", qPrintable(state()));
        std::fflush(stdout);
        return;
    }
    if (!role.isEmpty())
        GTEST_SKIP() << "another program's role";

    const test::TempProgramFolder folder;
    folder.write(QStringLiteral("Qorv.ini"),
                 "[VERSION]\r\nIPBIND=127.0.0.1\r\nIPDISCOVERY=127.0.0.1\r\n"
                 "IPMAQUINA=127.0.0.1\r\nLENGUAJE=0\r\nPAIS=0\r\n");
    folder.write(QStringLiteral("Qorv_Dosarion.ini"),
                 "[VERSION]\r\nIPBIND=127.0.0.1\r\nIPDISCOVERY=127.0.0.1\r\n"
                 "IPMAQUINA=127.0.0.1\r\nLENGUAJE=0\r\nPAIS=0\r\n");
    const QString waiting = QStringLiteral("EN ESPERA+timer");
    const QString stopped = QStringLiteral("PARADO+iniciar");
    const struct {
        const char* edition;
        const char* action;
        QString before;
        QString after;
    } steps[] = {
        {"Qorv", "parar", waiting, stopped},     {"Qorv", "", stopped, stopped}, // started again: still stopped
        {"Qorv_Dosarion", "", waiting, waiting}, // the other edition serves
        {"Qorv", "iniciar", stopped, waiting},   {"Qorv", "", waiting, waiting},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.edition) + " " + s.action);
        QString said;
        ASSERT_TRUE(test::runPeer(
            QStringLiteral("ConsoleServiceAcrossStarts.AServiceStoppedByTheOperatorStaysStoppedAfterARestart"),
            QStringLiteral("program"), {folder.path(), QString::fromLatin1(s.edition), QString::fromLatin1(s.action)},
            &said))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("before=") + s.before + u'\n')) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("after=") + s.after + u'\n')) << said.toStdString();
    }
}

} // namespace
} // namespace qorv

// The start-up sequence on an empty program folder: the databases created,
// the first-run dialog, the main window; a second start handing over; a
// machine port that is taken.
#include "UiTestHelpers.h"
#include "app/ui/AppScreens.h"
#include "app/ui/FirstRunDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MissingDatabaseDialog.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/StartUp.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateCheckPrompterFake.h"
#include "support/PeerProcess.h"
#include "support/RestoreWaitProbe.h"
#include "support/TempProgramFolder.h"

#include "rules/DrugInformation.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::whenModal;

class StartUpTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv"));
        setProgramArguments({});
        // Logging on, as a workshop installation has it; the machine link
        // on loopback only.
        folder.write(QStringLiteral("Qorv.ini"),
                     "[TALLER]\r\nTEST=1\r\n[VERSION]\r\nIPBIND=127.0.0.1\r\nIPDISCOVERY=127.0.0.1\r\n"
                     "IPMAQUINA=127.0.0.1\r\n");
    }
    void TearDown() override
    {
        setIdioma(0);
        LogSetEnabled(false);
        setExecutableNameOverride(QString());
    }
    // Answers the update check and the machine checks without dialogs: no
    // server answers here, and a modal message would stop the test.
    test::RecordingPrompter quiet;
    // The screens as src/main registers them (the frame's own).
    ScreenOpeners screens = [] {
        ScreenOpeners s;
        registerAppScreens(s);
        return s;
    }();
    StartupOptions loopbackOptions()
    {
        quiet.answer = false;
        quiet.cancelAfterPauses = 0;
        StartupOptions o;
        o.dispenserPort = 0;
        o.prompter = &quiet;
        o.screens = &screens;
        return o;
    }
    static void choose(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
};

TEST_F(StartUpTest, FirstStartCreatesTheDatabasesAsksLanguageAndOpensTheMainWindow)
{
    // The drug-information service is set up from the settings read at start.
    struct FakeDrugInfo : DrugInteractionService {
        bool habilitado() const override { return false; }
        QList<Message> mensajes(const QString&) override { return {}; }
        bool disponible() const override { return true; }
        QList<Interaccion> interacciones(const QStringList&) override { return {}; }
        QList<InteraccionInfo> interaccionInfo(const QStringList&) override { return {}; }
        void ajustesGuardados() override { withPreferences << (Preferences != nullptr); }
        QList<bool> withPreferences;
    } drugInfo;
    setProgramDrugInfo(&drugInfo);
    // A language file with English texts, as English is chosen below (a
    // language without texts is refused).
    {
        QFile lng(folder.file(QStringLiteral("Qorv.lng")));
        ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        lng.write(QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode(QStringLiteral("CAPTION_SI=SI|||YES|||||\r\n"))));
    }
    bool firstRunShown = false;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgSelectLanguaje*>(w);
        ASSERT_NE(dlg, nullptr) << "the first modal window is the first-run dialog";
        firstRunShown = true;
        choose(dlg->cbIdioma, 3);
        choose(dlg->CblPais, 2);
        dlg->Aceptar->click();
    });
    QorvStartup startup(loopbackOptions());
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    EXPECT_TRUE(firstRunShown);

    for (DatabaseKind kind : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10}) {
        ASSERT_NE(DM, nullptr);
        const QFileInfo file(DM->filePath(kind));
        EXPECT_TRUE(file.exists()) << file.filePath().toStdString();
        EXPECT_EQ(QDir(file.absolutePath()), QDir(folder.path()));
        EXPECT_TRUE(DM->isOpen(kind));
    }
    const IniFile ini(ownIniPath());
    EXPECT_EQ(ini.readInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), -1), 3);
    EXPECT_EQ(ini.readString(QStringLiteral("VERSION"), QStringLiteral("PAIS")), QStringLiteral("2"));
    EXPECT_EQ(Idioma(), 3);
    // The country chosen reaches the preferences the barcode rules read.
    ASSERT_NE(Preferences, nullptr);
    EXPECT_EQ(Preferences->Pais, QStringLiteral("2"));
    EXPECT_TRUE(DM->fgleerdato(QStringLiteral("SELECT Param FROM CONF")).toString().contains(QStringLiteral("Pais=2")));

    TFCargasFichero* window = startup.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window, FCargasFichero());
    ASSERT_NE(startup.dispenser(), nullptr);
    EXPECT_TRUE(startup.dispenser()->isListening());
    EXPECT_EQ(startup.dispenser()->config().listenAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(startup.dispenser()->config().discoveryTarget, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(startup.dispenser()->config().machineAddress, QStringLiteral("127.0.0.1"));

    const QString log = test::logText();
    const int boot = log.indexOf(QStringLiteral(": BOOT: Inicio"));
    const int dialog = log.indexOf(QStringLiteral(": BOOT: Execute_Registro_ini"));
    const int shown = log.indexOf(QStringLiteral(": FORM: FCargasFichero"));
    EXPECT_TRUE(boot >= 0 && dialog > boot && shown > dialog) << log.toStdString();
    EXPECT_EQ(drugInfo.withPreferences, QList<bool>{true});
    // Outside the workshop nothing harvests captions: a label printed now
    // must not add keys to the language file.
    EXPECT_FALSE(FormStringsCapture());
    setProgramDrugInfo(nullptr);
}

TEST_F(StartUpTest, SecondStartBringsTheFirstWindowForwardAndEnds)
{
    IniFile(ownIniPath()).writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
    QorvStartup first(loopbackOptions());
    ASSERT_EQ(first.run(), StartupResult::MainWindowShown);
    first.mainWindow()->showMinimized();
    // The first start's page check behind its window ends (and logs so).
    ASSERT_TRUE(
        test::waitFor([] { return test::logText().contains(QStringLiteral(": BOOT: Bases de datos comprobadas")); }));
    test::flushEvents();
    QSignalSpy raised(first.instance(), &SingleInstance::raiseRequested);
    const QByteArray logBefore = folder.read(QFileInfo(LogFilePath()).fileName());

    QorvStartup second(loopbackOptions());
    EXPECT_EQ(second.run(), StartupResult::AnotherInstance);
    EXPECT_EQ(second.mainWindow(), nullptr);
    // The hand-over reaches the first start through its local socket.
    ASSERT_TRUE(test::waitFor([&] { return raised.count() > 0; }));
    test::flushEvents();
    EXPECT_FALSE(first.mainWindow()->isMinimized());
    EXPECT_TRUE(first.mainWindow()->isVisible());
    EXPECT_EQ(folder.read(QFileInfo(LogFilePath()).fileName()), logBefore) << "the second start writes nothing";
}

TEST_F(StartUpTest, ATakenMachinePortIsShownAndTheProgramGoesOn)
{
    IniFile(ownIniPath()).writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    StartupOptions options = loopbackOptions();
    options.dispenserPort = other.serverPort();

    QString shownText;
    whenModal([&](QWidget* dlg) {
        shownText = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
        dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
    });
    QorvStartup startup(options);
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    EXPECT_EQ(shownText, QStringLiteral("EL PUERTO IP ESTA SIENDO UTILIZADO POR OTRO PROGRAMA"));
    ASSERT_NE(startup.dispenser(), nullptr);
    EXPECT_FALSE(startup.dispenser()->isListening());
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": F_ERROR:") + shownText));
    // The socket's own words are kept for whoever reads the log.
    EXPECT_TRUE(test::logText().contains(startup.dispenser()->listenErrorText()));
    EXPECT_TRUE(startup.mainWindow()->isVisible());
}

TEST_F(StartUpTest, NoUpdateServerIsToldBesideTheMainWindowNotBeforeIt)
{
    IniFile(ownIniPath()).writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
    // The update servers are the defaults, which the loopback guard refuses:
    // no server answers.
    struct Watcher : test::RecordingPrompter {
        QList<bool> windowShown;
        void message(const QString& text) override
        {
            windowShown << (FCargasFichero() && FCargasFichero()->isVisible());
            RecordingPrompter::message(text);
        }
    } watcher;
    StartupOptions options = loopbackOptions();
    options.prompter = &watcher;
    QorvStartup startup(options);
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    EXPECT_EQ(watcher.messages, QStringList{QStringLiteral("NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES")});
    EXPECT_EQ(watcher.windowShown, QList<bool>{true}) << "told once the window is there";
}

TEST_F(StartUpTest, TheMessageBoxOfTheUpdateCheckLeavesTheMainWindowUsable)
{
    IniFile(ownIniPath()).writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
    // The program's own dialogs: no answering prompter.
    StartupOptions options;
    options.dispenserPort = 0;
    options.screens = &screens;
    QorvStartup startup(options);
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown) << "reached without a click";
    test::flushEvents();
    auto* box = startup.mainWindow()->findChild<QMessageBox*>(QStringLiteral("StartupMessage"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES"));
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    box->close();
}

TEST_F(StartUpTest, ADatabaseSetUpOnAnAbsentShareIsAskedForNotCreated)
{
    IniFile(ownIniPath()).writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
    QTemporaryDir share;
    const QString missing = share.filePath(QStringLiteral("data.dat"));
    IniFile(sharedIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("BDfile"), missing);

    QString shownText;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgBaseDatosNoEncontrada*>(w);
        ASSERT_NE(dlg, nullptr) << "the first modal window asks about the missing database";
        shownText = dlg->Text->text();
        const QString docs = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
        if (!docs.isEmpty())
            dlg->grab().save(QDir(docs).filePath(QStringLiteral("missing-database.png")));
        dlg->btnSalir->click();
    });
    QorvStartup startup(loopbackOptions());
    EXPECT_EQ(startup.run(), StartupResult::DatabaseFailed);
    EXPECT_TRUE(shownText.contains(missing)) << shownText.toStdString();
    EXPECT_EQ(startup.mainWindow(), nullptr);
    EXPECT_TRUE(QDir(share.path()).isEmpty());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("data.dat"))));
}

// QORV_HOME may name a folder that does not exist yet (a new installation):
// the start makes it and creates the databases there; a folder that cannot
// be made is named and the start ends before any file is written.
TEST_F(StartUpTest, AProgramFolderThatDoesNotExistYetIsMadeOrNamed)
{
    const QByteArray home = qgetenv("QORV_HOME");
    const QString fresh = folder.file(QStringLiteral("nueva/farmacia"));
    qputenv("QORV_HOME", QFile::encodeName(fresh));
    {
        whenModal([](QWidget* w) {
            if (auto* dlg = qobject_cast<TDlgSelectLanguaje*>(w)) {
                choose(dlg->cbIdioma, 0);
                choose(dlg->CblPais, 0);
                dlg->Aceptar->click();
            } else {
                w->close();
            }
        });
        QorvStartup startup(loopbackOptions());
        EXPECT_EQ(startup.run(), StartupResult::MainWindowShown);
        EXPECT_TRUE(QFileInfo(fresh).isDir());
        for (const char* name : {"data.dat", "dataH.dat", "DataCIE10.dat"})
            EXPECT_TRUE(QFile::exists(QDir(fresh).filePath(QLatin1String(name)))) << name;
    }

    // Under a plain file nothing can be made.
    folder.write(QStringLiteral("unfichero"), "x");
    const QString impossible = folder.file(QStringLiteral("unfichero/farmacia"));
    qputenv("QORV_HOME", QFile::encodeName(impossible));
    QString shownText;
    whenModal([&](QWidget* dlg) {
        if (auto* text = dlg->findChild<QLabel*>(QStringLiteral("Text")))
            shownText = text->text();
        if (auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar")))
            ok->click();
        else
            dlg->close();
    });
    {
        QorvStartup startup(loopbackOptions());
        EXPECT_EQ(startup.run(), StartupResult::ProgramFolderMissing);
        EXPECT_EQ(startup.mainWindow(), nullptr);
    }
    qputenv("QORV_HOME", home);
    EXPECT_TRUE(shownText.contains(impossible)) << shownText.toStdString();
}

TEST_F(StartUpTest, AStartOpensItsSettingsFilesAHandfulOfTimes)
{
    // An installation that has run before: the second start finds its
    // settings in place and writes nothing new into them.
    folder.write(QStringLiteral("Qorv.ini"),
                 "[TALLER]\r\nTEST=1\r\n[VERSION]\r\nIPBIND=127.0.0.1\r\nIPDISCOVERY=127.0.0.1\r\n"
                 "IPMAQUINA=127.0.0.1\r\nLENGUAJE=0\r\nPAIS=0\r\n");
    {
        QorvStartup first(loopbackOptions());
        ASSERT_EQ(first.run(), StartupResult::MainWindowShown);
    }
    // The files' times a clock tick behind: a file read within a tick of
    // its last write is read again to be sure, which is not what is
    // counted here. Not a wait for an event: the clock only has to move on,
    // and a slow machine only moves it further.
    QThread::msleep(60);
    const quint64 opened = IniFile::readCount();
    QorvStartup startup(loopbackOptions());
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    // Some hundred keys are read; each file is opened again only when it changed.
    EXPECT_LE(IniFile::readCount() - opened, 4u) << IniFile::readCount() - opened;
}

// The second program: a restore in its last step, holding the database's
// gate (args: the database) until told to go on.
TEST(StartUpGatePeer, Run)
{
    if (test::peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    ASSERT_TRUE(test::holdGateAsARestore(test::peerArguments().value(0)));
}

// A start while another program's restore holds the database's gate: the
// user sees that a restore is under way while the program waits (the
// window keeps being painted), and the program opens the database once the
// restore is done.
TEST_F(StartUpTest, AStartThatWaitsForARestoreShowsItAndOpensOnceItIsDone)
{
    IniFile(ownIniPath()).writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
    QProcess restore;
    test::startPeer(restore, QStringLiteral("StartUpGatePeer.Run"), QStringLiteral("restore"),
                    {folder.file(QStringLiteral("data.dat"))});
    ASSERT_TRUE(test::waitPeerReady(restore));
    test::RestoreWaitProbe probe;
    probe.onWaitSeen = [&] { test::releasePeer(restore); };
    probe.arm();
    QorvStartup startup(loopbackOptions());
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    EXPECT_TRUE(probe.waitText.contains(QStringLiteral("RESTAURANDO UNA COPIA DE LA BASE DE DATOS")))
        << probe.waitText.toStdString();
    EXPECT_TRUE(probe.message.isEmpty()) << probe.message.toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && qobject_cast<TDlgEsperaRestauracion*>(w)) << "the waiting window is gone";
    EXPECT_TRUE(DM->isOpen(DatabaseKind::Main));
    EXPECT_TRUE(restore.waitForFinished(test::faultLimitMs()));
}

// A restore that outlasts the wait: the program ends saying that a restore
// is under way, not that the (sound) database file has problems.
TEST_F(StartUpTest, AStartThatOutwaitsARestoreNamesTheRestore)
{
    IniFile(ownIniPath()).writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
    QProcess restore;
    test::startPeer(restore, QStringLiteral("StartUpGatePeer.Run"), QStringLiteral("restore"),
                    {folder.file(QStringLiteral("data.dat"))});
    ASSERT_TRUE(test::waitPeerReady(restore));
    const auto limit = qScopeGuard([before = gateWaitLimit()] { setGateWaitLimit(before); });
    // Long enough that a busy machine shows the waiting window and moves
    // its progress before the wait ends; short enough to outwait here.
    setGateWaitLimit(6000);
    test::RestoreWaitProbe probe;
    probe.arm();
    QorvStartup startup(loopbackOptions());
    EXPECT_EQ(startup.run(), StartupResult::DatabaseFailed);
    EXPECT_TRUE(probe.waitText.contains(QStringLiteral("RESTAURANDO UNA COPIA DE LA BASE DE DATOS")))
        << probe.waitText.toStdString();
    EXPECT_EQ(probe.message, restoreUnderWayText());
    EXPECT_TRUE(probe.message.contains(QStringLiteral("RESTAURANDO"))) << probe.message.toStdString();
    EXPECT_EQ(startup.mainWindow(), nullptr);
    EXPECT_TRUE(test::finishPeer(restore));
}

TEST(StartUpDisplay, AdviceNamesXvfb)
{
    const QString advice = noDisplayAdvice(QStringLiteral("/opt/qorv/Qorv"));
    EXPECT_TRUE(advice.contains(QStringLiteral("needs a graphical display")));
    EXPECT_TRUE(advice.contains(QStringLiteral("xvfb-run -a /opt/qorv/Qorv")));
}

} // namespace
} // namespace qorv

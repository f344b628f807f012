// The updater's two dialogs driven offscreen against an update server on
// 127.0.0.1, and the whole run of host mode 1 through the module list.
// QORV_SCREENSHOT_DIR=docs makes them save their pictures.
#include "UpdateServerFixture.h"
#include "UpdaterTestSupport.h"
#include "support/ModalHooks.h"

#include "app/ui/VersionsDialog.h"
#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "settings/UpdaterLaunch.h"
#include "support/data/DataFixture.h"
#include "updater/UpdaterRun.h"
#include "updater/ui/UpdateDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace qorv;
using namespace qorv::test;

namespace {

// Builds a shell script that appends its arguments as one line to ran.txt beside itself and ends
// with exitCode. ran.txt thus shows how often and with what the script was run, and a missing
// ran.txt that it never was.
QByteArray installerScript(int exitCode)
{
    return QByteArray("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/ran.txt\"\nexit ") + QByteArray::number(exitCode)
        + "\n";
}

// Adds to the server fixture a program folder holding both databases, a settings row and a
// language file, and ways to act on a dialog while its exec() blocks the test body.
class UpdateDialogsTest : public UpdateServerTest {
protected:
    void SetUp() override
    {
        UpdateServerTest::SetUp();
        setExecutableFolderOverride(folder.path());
        setExecutableNameOverride("Update");
        createDatabaseFile(folder.file("data.dat"), DatabaseKind::Main);
        createDatabaseFile(folder.file("dataH.dat"), DatabaseKind::History);
        // CONF is emptied first so that the row inserted next is the only one. Its text sets
        // Idioma=2 and has no Pais line, and the mode 1 test relies on both.
        execOn(folder.file("data.dat"), "DELETE FROM CONF");
        execOn(folder.file("data.dat"), "INSERT INTO CONF (Param) VALUES (?)", {QStringLiteral("Otra=1\r\nIdioma=2")});
        CreateLenguaje(folder.file("Qorv.lng"));
    }
    void TearDown() override
    {
        // The overrides are set through free functions and so outlive the fixture object. Empty
        // strings take them back before the next test.
        setExecutableFolderOverride(QString());
        setExecutableNameOverride(QString());
        UpdateServerTest::TearDown();
    }

    // Every package of a full update, with the versions the server lists.
    void serveFullUpdate()
    {
        // The package is the built-in schema with each line's number replaced, so "0|T|..."
        // becomes "12|T|...", plus one line that adds the column Nuevo to MEDICAMENTO. That column
        // is what proves the schema was applied.
        servePackage(
            "BD_12.upd",
            toCp1252(asVersion(Schema::builtInText(DatabaseKind::Main), 12) + "12|T|[MEDICAMENTO]|[Nuevo]|11|30|||\n"));
        // Two M lines, which must end up as two rows of MEDICAMENTO.
        servePackage("MED_7.upd", toCp1252("M;1;ASPIRINA;500 MG;1;1;G\r\nM;2;IBUPROFENO;600 MG;2;1;G\r\n"));
        servePackage("GTIN_3.upd", toCp1252("x;123456;VMP;VMPP\r\n"));
        servePackage("Qorv_9.upd", installerScript(0));
        servePackage("UPDATE_4.upd", "the new updater");
        servePackage("MAQ_35.upd", "machine software 35");
        servePackage("MPIC_2.upd", "pic firmware");
        serveVersions(
            {{"BD", "12"}, {"MED", "7"}, {"GTIN", "3"}, {"Qorv", "9"}, {"UPDATE", "4"}, {"MAQ", "35"}, {"MPIC", "2"}});
    }

    // Runs `fn` in the dialog's own loop once its list has been loaded.
    static void whenLoaded(UpdateDialogBase* dialog, std::function<void()> fn)
    {
        // The zero timer lets the code that emitted listLoaded finish before fn runs, so fn may
        // click buttons or close the dialog. The dialog is the context of both connection and
        // timer, so nothing fires after it is destroyed, and a second load does not run fn again.
        // Call this before exec(), which returns only when the dialog has closed.
        QObject::connect(
            dialog, &UpdateDialogBase::listLoaded, dialog, [dialog, fn] { QTimer::singleShot(0, dialog, fn); },
            Qt::SingleShotConnection);
    }
    // Only queues the click; the caller must still run exec(). The button has to live as long as
    // the dialog, since its bare pointer is captured.
    static void pressWhenShown(UpdateDialogBase* dialog, QPushButton* button)
    {
        whenLoaded(dialog, [button] { button->click(); });
    }
    // Runs `fn` with the version viewer once it is the modal window.
    static void whenViewerShows(std::function<void(TDlgViewVersions*)> fn)
    {
        test::whenModalOf<TDlgViewVersions>(std::move(fn));
    }

    void screenshot(QWidget* w, const char* name)
    {
        const QString docs = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
        // An unset variable reads as an empty string, so an ordinary run saves no picture.
        if (!docs.isEmpty())
            w->grab().save(QDir(docs).filePath(QString::fromLatin1(name)));
    }

    // Gives the version recorded in Qorv.ini. The tests compare it with QString() to show that a
    // package left no version behind.
    QString version(const char* key) const { return readIni("Qorv.ini", QString::fromLatin1(key)); }
};

// Goes through runUpdater itself with hooks in place of the clock, the start of the host and the
// showing of the dialog. The lambdas only record what they see, and most checks follow once the
// run has returned.
TEST_F(UpdateDialogsTest, ModeOneRunThroughTheListInstallsEverythingAndRestartsTheHost)
{
    serveFullUpdate();
    QStringList started;
    QStringList listShown;
    int languageShown = -1;
    upd::UpdaterRunHooks hooks;
    // A fixed day makes the LASTVIEW value written to Update.ini predictable.
    hooks.today = QDate(2026, 12, 14);
    // Records the call instead of starting a process. Returning true reports a successful start,
    // which the run answers with HostRestarted.
    hooks.startHost = [&](const QString& program, const QString& argument) {
        started << program << argument;
        return true;
    };
    // The test builds the dialog here so that it can reach its widgets, but uses the data module
    // handed over by the run. Mode 1 must ask for the list, not the grid.
    hooks.showDialog = [&](bool grid, TDMU* dmu) {
        EXPECT_FALSE(grid);
        TUMain dialog;
        dialog.setDataModule(dmu);
        whenLoaded(&dialog, [&] {
            for (int i = 0; i < dialog.ListBox1->count(); ++i)
                listShown << dialog.ListBox1->item(i)->text();
            // Read while the dialog is open, so it is the language in force when the list was
            // shown. The value 2 is in none of the arguments passed to runUpdater, so it can only
            // come from the CONF row.
            languageShown = Idioma();
            screenshot(&dialog, "updater-list.png");
            dialog.lblAceptar->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    };
    EXPECT_EQ(upd::runUpdater({"-p", "0", "5", "1"}, hooks), upd::UpdaterRunResult::HostRestarted);

    // Seven packages are served but five lines are expected: the schema and the bar codes have
    // none of their own. The version checks further down show that those two are installed all the
    // same.
    EXPECT_EQ(listShown,
              (QStringList{"SOFTWARE DE MAQUINA", "FICHERO MEDICAMENTOS", "SOFTWARE DOSARION",
                           "SOFTWARE DOSARION (UPDATE.EXE)", "FIRMWARE ELECTRONICA MAQUINA"}));
    EXPECT_EQ(languageShown, 2) << "the settings' language wins over argument 2";
    EXPECT_EQ(updaterRunState().country, QStringLiteral("0")) << "settings without Pais: not argument 3";
    EXPECT_EQ(prompter.messages, QStringList{"Actualización realizada con exito."});

    // Schema and catalogue changed; every version where it belongs.
    withDatabase(folder.file("data.dat"),
                 [](QSqlDatabase& db) { EXPECT_TRUE(db.record("MEDICAMENTO").contains("Nuevo")); });
    EXPECT_EQ(tableRows(folder.file("data.dat"), "MEDICAMENTO").size(), 2);
    // The package line was x;123456;VMP;VMPP. Its first field does not reach the table; the other
    // three become the row's columns.
    EXPECT_EQ(tableRows(folder.file("data.dat"), "ES_BARCODE"), QStringList{"CN=123456|VMP=VMP|VMPP=VMPP"});
    const struct {
        const char* key;
        const char* value;
    } versions[] = {{"BD", "12"},    {"MED", "7"},  {"GTIN", "3"}, {"Qorv", "9"},
                    {"UPDATE", "4"}, {"MAQ", "35"}, {"MPIC", "2"}};
    for (const auto& v : versions)
        EXPECT_EQ(version(v.key), QString::fromLatin1(v.value)) << v.key;
    // The script appends, so a single line proves that it ran once, with /VERYSILENT as its only
    // argument.
    EXPECT_EQ(folder.read("ran.txt"), QByteArray("/VERYSILENT\n"));
    // The new updater is left beside the program as UPDATE.UPD and does not replace Update during
    // the run; the swap at the end of this test does that.
    EXPECT_EQ(folder.read("UPDATE.UPD"), QByteArray("the new updater"));
    // The version becomes part of the file name: MAQ_35.upd is stored as Qorv_Version_35.tar.gz.
    EXPECT_EQ(folder.read("Qorv_Version_35.tar.gz"), QByteArray("machine software 35"));
    EXPECT_TRUE(updateFolderFiles().isEmpty()) << updateFolderFiles().join(' ').toStdString();
    EXPECT_EQ(readIni("Update.ini", "LASTVIEW"), QStringLiteral("20261214"));
    // The host is started from the program folder and gets back the switch that was the run's
    // first argument.
    EXPECT_EQ(started, (QStringList{folder.file("Qorv"), "-p"}));

    // The main program's next start puts the new updater in place.
    folder.write("Update", "the old updater");
    ProcessWait wait;
    // Reports the updater as no longer running, so the swap can go ahead at once.
    wait.running = [](const QString&) { return false; };
    EXPECT_EQ(swapUpdaterReplacement(wait), UpdaterSwap::Swapped);
    EXPECT_EQ(folder.read("Update"), QByteArray("the new updater"));
    EXPECT_FALSE(QFile::exists(folder.file("UPDATE.UPD")));
}

// Each case breaks one package and lists only that one, so the failure message and the unchanged
// database can be put down to it.
TEST_F(UpdateDialogsTest, RefusedPackagesInstallNothingAndSayUpdateFailed)
{
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // The schema reply announces 999999 bytes but carries four. The catalogue is replaced on the
    // server directly, past servePackage, so the checksum recorded for the good content no longer
    // fits. The machine software keeps its content and gets another checksum instead.
    const Case cases[] = {
        {"truncated schema",
         [&] { server.serveRaw(base(1) + "BD_12.upd", "HTTP/1.1 200 OK\r\nContent-Length: 999999\r\n\r\n0|T|"); }},
        {"corrupt catalogue", [&] { server.serve(base(1) + "MED_7.upd", "M;1;X;Y;1;1;G\r\n"); }},
        {"machine software with a wrong checksum", [&] { checksums["MAQ_35"] = QString(64, '0'); }},
    };
    // Holds the schema and all rows, so even a partly applied package would show. One copy serves
    // all cases because none may change the database.
    const QString before = databaseContents(folder.file("data.dat"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise a checksum altered by an earlier case would still be there for the next one.
        checksums.clear();
        servePackage(
            "BD_12.upd",
            toCp1252(asVersion(Schema::builtInText(DatabaseKind::Main), 12) + "12|T|[MEDICAMENTO]|[Nuevo]|11|30|||\n"));
        servePackage("MED_7.upd", "M;1;ASPIRINA;500 MG;1;1;G\r\n");
        servePackage("MAQ_35.upd", "machine software 35");
        // Has to come after the good packages are served, or they would overwrite the damage, and
        // before serveVersions, so that an altered checksum is in place when the list is served.
        c.spoil();
        // Only the spoilt package is listed as newer.
        QMap<QString, QString> listed;
        const QString what = QString::fromLatin1(c.what);
        // The words of the case name choose the listed package: "truncated schema" lists only BD.
        // A renamed case must keep its keyword, or nothing is offered.
        if (what.contains("schema"))
            listed["BD"] = "12";
        if (what.contains("catalogue"))
            listed["MED"] = "7";
        if (what.contains("machine"))
            listed["MAQ"] = "35";
        serveVersions(listed);
        updaterRunState().baseUrl = server.url(base(1));
        // The prompter gathers messages across cases; clearing it lets the count of one below
        // stand for this case alone.
        prompter.messages.clear();
        TDMU dmu;
        ASSERT_TRUE(dmu.open());
        TUMain dialog;
        dialog.setDataModule(&dmu);
        pressWhenShown(&dialog, dialog.lblAceptar);
        dialog.exec();
        ASSERT_EQ(prompter.messages.size(), 1);
        EXPECT_TRUE(prompter.messages[0].startsWith("ACTUALIZACION INCORRECTA")) << prompter.messages[0].toStdString();
        EXPECT_EQ(version("BD"), QString());
        EXPECT_EQ(version("MED"), QString());
        EXPECT_EQ(version("MAQ"), QString());
        EXPECT_FALSE(QFile::exists(folder.file("Qorv_Version_35.tar.gz")));
        // Closed before databaseContents opens its own connection to the same file.
        dmu.close();
        EXPECT_EQ(databaseContents(folder.file("data.dat")), before);
    }
}

// Here a good package, MPIC, is listed beside the bad MAQ. The good one must still be installed,
// while the message reports failure and names only the bad one.
TEST_F(UpdateDialogsTest, APackageNotInstalledMakesTheRunFailAndIsNamedEvenWhenAnotherInstalled)
{
    // Declared outside the loop because the last case's lambda refers to it and the dialog fetches
    // from it after that lambda has returned.
    LoopbackHttpServer plain;
    struct Case {
        const char* what;
        std::function<void()> spoil; // what happens to MAQ_35.upd
        const char* why; // in the message beside its name
    };
    const Case cases[] = {
        {"wrong checksum", [&] { checksums["MAQ_35"] = QString(64, 'f'); }, "suma de comprobación"},
        {"not found", [&] { server.serveStatus(base(1) + "MAQ_35.upd", 404, "no"); }, "descargar"},
        {"a plain-http server",
         [&] {
             // The same list and packages from a server without TLS: its
             // checksums prove nothing for the machine software.
             const QByteArray list = "[VERSION]\r\nMAQ=35\r\nMPIC=2\r\n[SHA256]\r\nMAQ_35="
                 + checksums["MAQ_35"].toUtf8() + "\r\nMPIC_2=" + checksums["MPIC_2"].toUtf8() + "\r\n";
             plain.serve("/p/update.ini", list);
             plain.serve("/p/MAQ_35.upd", "machine software 35");
             plain.serve("/p/MPIC_2.upd", "pic firmware");
             // Sends the updater to the plain server. The checksums in its list are right, so only
             // the missing https can make MAQ fail, while MPIC is still accepted from there.
             setShared("UPDSERVER_URL", plain.url("/p/"));
         },
         "https"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checksums.clear();
        // Starts each case without a server override; only the plain-http case sets one.
        setShared("UPDSERVER_URL", QString());
        servePackage("MAQ_35.upd", "machine software 35");
        servePackage("MPIC_2.upd", "pic firmware");
        c.spoil();
        serveVersions({{"MAQ", "35"}, {"MPIC", "2"}});
        // The previous case left MPIC at 2. Without going back to 1, the listed 2 would not be
        // newer and the check for 2 would pass with nothing installed.
        setIni("Qorv.ini", "MPIC", "1");
        prompter.messages.clear();
        TUMain dialog;
        pressWhenShown(&dialog, dialog.lblAceptar);
        dialog.exec();
        EXPECT_EQ(version("MPIC"), QStringLiteral("2")) << "the good package is installed";
        EXPECT_EQ(version("MAQ"), QString());
        EXPECT_FALSE(QFile::exists(folder.file("Qorv_Version_35.tar.gz")));
        ASSERT_EQ(prompter.messages.size(), 1);
        const QString& m = prompter.messages[0];
        EXPECT_TRUE(m.startsWith("ACTUALIZACION INCORRECTA")) << m.toStdString();
        EXPECT_TRUE(m.contains("MAQ_35.upd")) << m.toStdString();
        // The expected words contain "ó", which takes two bytes in UTF-8; reading them as Latin-1
        // would give two wrong characters and never match.
        EXPECT_TRUE(m.contains(QString::fromUtf8(c.why))) << m.toStdString();
        EXPECT_FALSE(m.contains("MPIC")) << m.toStdString();
    }
}

// Two packages are offered and the second row is unticked, so one run shows both an installed and
// a skipped package.
TEST_F(UpdateDialogsTest, GridInstallsTheTickedRows)
{
    updaterRunState().switchArg = "-TODO";
    setShared("MAQ", "1");
    servePackage("MAQ_35.upd", "machine software 35", base(1, true));
    servePackage("OTROS_2.upd", installerScript(0), base(1, true));
    serveVersions({{"MAQ", "35"}, {"OTROS", "2"}}, base(1, true));
    updaterRunState().baseUrl = server.url(base(1, true));

    TUMainUpdate dialog;
    QStringList rows;
    QString caption, serverText;
    whenLoaded(&dialog, [&] {
        // Column 0 holds the name and column 1 the SI text; column 2 carries the tick box. Row 1
        // is OTROS, as the expected rows below confirm.
        for (int r = 0; r < dialog.DBGrid1->rowCount(); ++r)
            rows << dialog.DBGrid1->item(r, 0)->text() + '|' + dialog.DBGrid1->item(r, 1)->text();
        caption = dialog.windowTitle();
        serverText = dialog.Servidor->text();
        screenshot(&dialog, "updater-grid.png");
        // Untick the other installers: only the machine software goes in.
        dialog.DBGrid1->item(1, 2)->setCheckState(Qt::Unchecked);
        dialog.lblAceptar->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(rows, (QStringList{"Software de Maquina|SI", "Otras actualizaciones|SI"}));
    EXPECT_EQ(caption, QStringLiteral("ACTUALIZACION DE SOFTWARE (BETA) (DESARROLLO)"));
    EXPECT_EQ(serverText, "Server : " + server.url(base(1, true)));
    EXPECT_EQ(prompter.messages, QStringList{"Actualización realizada con exito."});
    EXPECT_EQ(version("MAQ"), QStringLiteral("35"));
    EXPECT_EQ(version("OTROS"), QString());
    // An unticked package is not even downloaded, let alone run.
    EXPECT_EQ(server.requestCount(base(1, true) + "OTROS_2.upd"), 0);
    EXPECT_FALSE(QFile::exists(folder.file("ran.txt")));
}

TEST_F(UpdateDialogsTest, GridWithEveryRowUntickedOrCancelledInstallsNothing)
{
    updaterRunState().switchArg = "-TODO";
    servePackage("MAQ_35.upd", "machine software 35", base(1, true));
    serveVersions({{"MAQ", "35"}}, base(1, true));
    updaterRunState().baseUrl = server.url(base(1, true));
    {
        TUMainUpdate dialog;
        whenLoaded(&dialog, [&] {
            // Emits the grid's signal directly, which runs the connected slot without a simulated
            // mouse. The row starts ticked, so one toggle must leave Install false in the data set
            // behind the grid.
            dialog.DBGrid1->cellDoubleClicked(0, 0); // a double click toggles the row
            EXPECT_FALSE(dialog.CDSUpdate.value(0, "Install").toBool());
            dialog.lblAceptar->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted) << "the dialog closes";
    }
    {
        TUMainUpdate dialog;
        // Label1 is the cancel button: the dialog ends as Rejected with its row still ticked.
        pressWhenShown(&dialog, dialog.Label1);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    // Covers both dialogs above: neither reports success or failure, fetches the package or
    // records a version.
    EXPECT_TRUE(prompter.messages.isEmpty());
    EXPECT_EQ(server.requestCount(base(1, true) + "MAQ_35.upd"), 0);
    EXPECT_EQ(version("MAQ"), QString());
}

// Escape is tried first, because the Enter part downloads and installs the package and a request
// count of zero could no longer be expected.
TEST_F(UpdateDialogsTest, EnterInTheGridInstallsAndEscapeCancels)
{
    updaterRunState().switchArg = "-TODO";
    setShared("MAQ", "1");
    servePackage("MAQ_35.upd", "machine software 35", base(1, true));
    serveVersions({{"MAQ", "35"}}, base(1, true));
    updaterRunState().baseUrl = server.url(base(1, true));
    {
        TUMainUpdate dialog;
        whenLoaded(&dialog, [&] {
            dialog.DBGrid1->setFocus();
            // The key goes to the grid, not to the dialog, so this also shows that the grid does
            // not swallow it.
            QTest::keyClick(dialog.DBGrid1, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    EXPECT_EQ(server.requestCount(base(1, true) + "MAQ_35.upd"), 0) << "Escape downloads nothing";
    {
        TUMainUpdate dialog;
        whenLoaded(&dialog, [&] {
            dialog.DBGrid1->setFocus();
            QTest::keyClick(dialog.DBGrid1, Qt::Key_Return);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(prompter.messages, QStringList{"Actualización realizada con exito."});
    EXPECT_EQ(version("MAQ"), QStringLiteral("35"));
}

TEST_F(UpdateDialogsTest, InfoShowsTheChangeLogSinceTheInstalledBuild)
{
    updaterRunState().switchArg = "-TODO";
    updaterRunState().baseUrl = server.url(base(1, true));
    serveVersions({{"MAQ", "35"}}, base(1, true));
    // The installed build is 1200, the last part of 2.0.5.1200. Of the log below only the
    // 2.0.5.1300 section is newer, so the viewer must leave out both the heading text and the 1200
    // notes.
    setShared("Qorv_SV", "1200");
    server.serve(base(1, true) + "Version_Xolt.log",
                 "|||*\ncabecera\n|*|2.0.5.1300\n- nuevo\n|*|2.0.5.1200\n- viejo\n");
    TUMainUpdate dialog;
    QString shown, caption;
    whenLoaded(&dialog, [&] {
        // Must be set up before Label7 is clicked: the click opens the viewer as a modal window,
        // and this callback is what closes it so that the click can return.
        whenViewerShows([&](TDlgViewVersions* viewer) {
            shown = viewer->MVersiones->toPlainText();
            caption = viewer->windowTitle();
            screenshot(viewer, "updater-changelog.png");
            viewer->btnAceptar->click();
        });
        dialog.Label7->click();
        dialog.Label1->click();
    });
    dialog.exec();
    EXPECT_EQ(shown, QStringLiteral("2.0.5.1300\n- nuevo")) << "the notes start on the first line";
    EXPECT_EQ(caption, QStringLiteral("ACTUALIZACIONES REALIZADAS"));

    // The console edition has no change log to show.
    updaterRunState().hostMode = 2;
    // Removes the copy fetched for the first dialog; otherwise the last check would find that file
    // and say nothing about the console edition.
    QFile::remove(folder.file("UPDATE/Version_Xolt.log"));
    // The first dialog already asked for the log, so the count is compared with this value and not
    // with zero.
    const int asked = server.requestCount(base(1, true) + "Version_Xolt.log");
    TUMainUpdate console;
    whenLoaded(&console, [&] {
        console.Label7->click(); // returns at once: nothing is fetched or shown
        console.Label1->click();
    });
    console.exec();
    EXPECT_EQ(server.requestCount(base(1, true) + "Version_Xolt.log"), asked);
    EXPECT_FALSE(QFile::exists(folder.file("UPDATE/Version_Xolt.log")));
}

} // namespace

// The running program against a fake cloud on 127.0.0.1 over https (a
// certificate the test makes and trusts): from the main window's settings
// screen the interface dialog logs the pharmacy in, and the data module's
// scheduler then posts a load saved afterwards, once.
#include "app/ui/InterfaceDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/SettingsScreen.h"
#include "app/ui/StartUp.h"
#include "app/ui/UiTestHelpers.h"
#include "base/db/Database.h"
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/SyncScheduler.h"
#include "interfaces/cloud/CloudClient.h"
#include "main/ProgramCloud.h"
#include "main/ProgramScreens.h"
#include "settings/CloudLogin.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/UpdateCheckPrompterFake.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::waitFor;

// Gives each test a program folder, an https server on its own thread and settings that lead the
// program to it. The tests then start the real program and work it through its widgets.
class CloudEndToEndTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running; without a certificate no
        // https request could succeed.
        ASSERT_FALSE(cert.isNull());
        setExecutableNameOverride(QStringLiteral("Qorv"));
        setProgramArguments({});
        // Put together at run time because the server's address is known only once the cloud
        // member exists. It has to be on disk before startup.run().
        folder.write(QStringLiteral("Qorv.ini"),
                     "[TALLER]\r\nTEST=1\r\n[VERSION]\r\nIPBIND=127.0.0.1\r\nIPDISCOVERY=127.0.0.1\r\n"
                     "IPMAQUINA=127.0.0.1\r\nLENGUAJE=0\r\nPAIS=0\r\nWEBQorv=1\r\n[INSTALACION]\r\nNUBEPRUEBAS="
                         + cloud->url(QStringLiteral("/nube/")).toUtf8() + "\r\n");
        // The same token is looked for later, in the stored preferences and in the Authorization
        // header of the upload.
        cloud->answer("POST", QStringLiteral("/nube/sync/auth"), 200, "{\"jwtToken\":\"tok-e2e\"}");
        // A cloud that takes every load it is sent.
        cloud->answerWith("POST", QStringLiteral("/nube/sync/carga"), [](const test::LoopbackHttpServer::Request& r) {
            // The request is an array of patients, each with its "cargas"; the reply is one flat
            // array with an entry per load. Load 5 gets the token "T5". A body that is not a JSON
            // array gives an empty reply.
            QJsonArray reply;
            for (const QJsonValue patient : QJsonDocument::fromJson(r.body).array())
                for (const QJsonValue load : patient.toObject().value(QStringLiteral("cargas")).toArray()) {
                    // toString() gives an empty string for a JSON number, so the test gets the
                    // token it waits for only if the program sends the id as a string.
                    const QString id = load.toObject().value(QStringLiteral("cargaId")).toString();
                    reply.append(QJsonObject{{QStringLiteral("cargaId"), id},
                                             {QStringLiteral("token"), QStringLiteral("T") + id},
                                             {QStringLiteral("tomas"), QJsonValue::Null}});
                }
            return test::LoopbackHttpServer::response(200, QJsonDocument(reply).toJson(QJsonDocument::Compact),
                                                      "application/json");
        });
        installCloudServices();
    }
    void TearDown() override
    {
        // These settings belong to the process and not to the fixture, so they are put back here;
        // otherwise the next test would start with this one's login and scheduler.
        setCloudLogin({});
        setCloudScheduler({});
        setCloudMessageSink({});
        setSyncJobs({});
        setIdioma(0);
        LogSetEnabled(false);
        setExecutableNameOverride(QString());
    }

    // Counts requests by path, whatever they carried or were answered.
    int syncCargaPosts() { return cloud.server().requestCount(QStringLiteral("/nube/sync/carga")); }

    // The order of these members matters: they are built from top to bottom, and both the trust
    // and the server take their certificate from cert. They go in reverse, the server before the
    // certificate it uses.
    test::ThrowawayCertificate cert = test::makeThrowawayCertificate();
    test::TrustedCertificate trusted{cert.certificate};
    test::HttpServerThread cloud{cert.certificate, cert.key};
    test::RecordingPrompter quiet;
};

TEST_F(CloudEndToEndTest, TheInterfaceDialogLogsInAndTheSchedulerPostsASavedLoadOnce)
{
    quiet.answer = false;
    quiet.cancelAfterPauses = 0;
    // Declared before startup, which is given a pointer to its screens, and so destroyed after it.
    // The prompter belongs to the fixture and lives longer still.
    ProgramScreens program;
    StartupOptions options;
    options.dispenserPort = 0;
    options.prompter = &quiet;
    options.screens = &program.screens();
    QorvStartup startup(options);
    // Asserted because the main window and DM are used from here on.
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    ASSERT_NE(DM, nullptr);

    // Settings screen, from the main window's menu; the pharmacy's tax id.
    startup.mainWindow()->Preferencias1->trigger();
    // The screen need not be current as soon as the menu action returns, so it is waited for.
    ASSERT_TRUE(waitFor([] { return qobject_cast<TFormPreferencias*>(currentScreen()) != nullptr; }));
    auto* settings = qobject_cast<TFormPreferencias*>(currentScreen());
    ASSERT_NE(settings, nullptr);
    qobject_cast<QLineEdit*>(settings->control(QStringLiteral("edtNif")))->setText(QStringLiteral("B12345678"));

    // INTERFACE saves the screen and opens the dialog; CONECTAR logs in.
    int step = 0;
    QString said;
    // The click on Interface further down does not return until the dialog closes, so the dialog
    // has to be worked from a timer that fires inside its event loop.
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (step == 0) {
            if (auto* dlg = qobject_cast<TDlgCongInterface*>(modal)) {
                // The tax id typed on the settings screen has reached the dialog without being
                // entered again.
                EXPECT_EQ(dlg->edtNif->text(), QStringLiteral("B12345678"));
                dlg->ECodTalvo->setText(QStringLiteral("TALVO1"));
                dlg->BConectar->click();
                step = 1;
            }
        } else if (step == 1) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Kept for comparison after the dialog has closed; the box is gone once accepted.
                said = box->text();
                box->accept();
                step = 2;
            }
        } else if (step == 2) {
            if (auto* dlg = qobject_cast<TDlgCongInterface*>(modal)) {
                // The button offers the opposite action once the pharmacy is connected.
                EXPECT_EQ(dlg->BConectar->text(), QStringLiteral("DESCONECTAR"));
                dlg->Cancelar->click(); // the connection is saved already
                step = 3;
                driver.stop();
            }
        }
    });
    driver.start();
    // Only a fault keeps the dialog open this long: closed then, the test
    // ends and says which step it stood at.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // Started before the click, since nothing after the click runs while the dialog is open.
    guard.start(test::faultLimitMs());
    settings->Interface->click();
    guard.stop();
    EXPECT_EQ(step, 3);
    EXPECT_EQ(said, QString::fromUtf8("La farmacia se ha conectado a la web correctamente"));
    const auto logins = cloud.server().recorded();
    // The server lists every request, so a size of one also shows that no load had been posted
    // before one was saved.
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].path, QStringLiteral("/nube/sync/auth"));
    EXPECT_EQ(QJsonDocument::fromJson(logins[0].body).object().value(QStringLiteral("nif")).toString(),
              QStringLiteral("B12345678"));
    ASSERT_NE(Preferences, nullptr);
    EXPECT_EQ(Preferences->oFarmaciaWeb, QStringLiteral("1"));
    EXPECT_EQ(Preferences->oTokenFarmacia, QStringLiteral("tok-e2e"));
    ASSERT_NE(DM->syncScheduler(), nullptr);
    // The rest of the test waits for the scheduler's passes, so it has to be running by now
    // without a restart of the program.
    EXPECT_TRUE(DM->syncScheduler()->started());
    EXPECT_FALSE(DM->syncScheduler()->paused());

    // A load of a web patient saved now goes at the scheduler's next pass.
    QSqlDatabase db = DM->mainDb();
    // PacienteWEB is what makes this a web patient. The id returned here is compared with the one
    // in the posted body.
    const int patient = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                      {{QStringLiteral("Nombre"), QStringLiteral("PACIENTE WEB")},
                                       {QStringLiteral("Iactivo"), 1},
                                       {QStringLiteral("PacienteWEB"), true}}));
    const int load = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                                   {{QStringLiteral("idPaciente"), patient},
                                    {QStringLiteral("FechaInicio"), QDate::currentDate()},
                                    {QStringLiteral("FechaFin"), QDate::currentDate().addDays(6)},
                                    {QStringLiteral("Estado"), 0}}));
    // The row went straight into the table, so the test makes the program's save call itself.
    RecargaSyncSave(*DM, nullptr, QDate::currentDate(), QDate::currentDate(), load);
    // Queries the database at each call, so the wait below sees the token as soon as it has been
    // written.
    auto tokenOf = [&] {
        return readValue(db, QStringLiteral("SELECT idWEBRecarga FROM Recarga WHERE idRecarga = :r"),
                         {{QStringLiteral("r"), load}})
            .toString();
    };
    // Waiting for the stored token rather than for the request covers the way back too: for load 5
    // the reply's "T5" has to end up in that row.
    ASSERT_TRUE(waitFor([&] { return tokenOf() == QStringLiteral("T%1").arg(load); }));
    // Two further passes, each with no worker left running, and it has not
    // gone again.
    SyncScheduler* scheduler = DM->syncScheduler();
    // Taken after the token is stored, so only later passes count: from 9 the wait goes on until
    // 11 or more, with no load being sent.
    const long posted = scheduler->passes();
    ASSERT_TRUE(waitFor([&] { return scheduler->passes() >= posted + 2 && !scheduler->loadBusy(); }));
    EXPECT_EQ(syncCargaPosts(), 1);
    const auto posts = cloud.server().recorded();
    // No request may have followed the load's own, because the last one recorded is taken for it.
    const QJsonArray body = QJsonDocument::fromJson(posts.constLast().body).array();
    ASSERT_EQ(body.size(), 1);
    EXPECT_EQ(body[0].toObject().value(QStringLiteral("idPaciente")).toString(), QString::number(patient));
    // Token and tax id both come from the login, which ties the upload to the pharmacy connected
    // above.
    EXPECT_EQ(posts.constLast().headers.value("authorization"), QByteArray("Bearer tok-e2e"));
    EXPECT_EQ(posts.constLast().headers.value("x-pharmacy-id"), QByteArray("B12345678"));
    // Closed while startup and program still exist; both are destroyed as the test returns.
    CloseFormsOfClass(std::type_index(typeid(TFormPreferencias)));
}

// A new installation: the settings screen's NIF is empty, the pharmacy types
// its tax id in the interface dialog, connects and accepts, then leaves the
// settings screen. The tax id the connection stored stays: the screen shows
// what the dialog stored and does not write its empty field back over it.
TEST_F(CloudEndToEndTest, TheTaxIdTheConnectionStoredOutlivesLeavingTheSettingsScreen)
{
    quiet.answer = false;
    quiet.cancelAfterPauses = 0;
    ProgramScreens program;
    StartupOptions options;
    options.dispenserPort = 0;
    options.prompter = &quiet;
    options.screens = &program.screens();
    QorvStartup startup(options);
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    startup.mainWindow()->Preferencias1->trigger();
    ASSERT_TRUE(waitFor([] { return qobject_cast<TFormPreferencias*>(currentScreen()) != nullptr; }));
    auto* settings = qobject_cast<TFormPreferencias*>(currentScreen());
    ASSERT_NE(settings, nullptr);
    // The starting point the test depends on: with a tax id already here, the checks at the end
    // would pass without the dialog having stored anything.
    ASSERT_TRUE(qobject_cast<QLineEdit*>(settings->control(QStringLiteral("edtNif")))->text().isEmpty());

    int step = 0;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Looked at first and at any step, because a box lies over the dialog and holds it up.
        // Returning leaves step as it was, so the number of boxes does not matter.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->accept();
            return;
        }
        auto* dlg = qobject_cast<TDlgCongInterface*>(modal);
        if (!dlg)
            return;
        if (step == 0) {
            // Typed with a space on either side; the screen and the stored settings must both end
            // up with the bare "B12345678".
            dlg->edtNif->setText(QStringLiteral(" B12345678 "));
            dlg->ECodTalvo->setText(QStringLiteral("TALVO1"));
            dlg->BConectar->click();
            // The button's text is checked as well as the step, so ticks that come before the
            // login has gone through do nothing.
            step = 1;
        } else if (step == 1 && dlg->BConectar->text() == QLatin1String("DESCONECTAR")) {
            dlg->Aceptar->click();
            step = 2;
            driver.stop();
        }
    });
    driver.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(test::faultLimitMs());
    settings->Interface->click();
    guard.stop();
    // Asserted because the checks below mean something only if the dialog connected and was
    // accepted.
    ASSERT_EQ(step, 2);
    // The settings screen that was open all along now shows the new id, without being opened
    // again.
    EXPECT_EQ(qobject_cast<QLineEdit*>(settings->control(QStringLiteral("edtNif")))->text(),
              QStringLiteral("B12345678"));
    // Left by its close button.
    ASSERT_TRUE(settings->close());
    // Loads the preferences anew, so the values compared are those that were stored and not what
    // was left in memory.
    LoadPreferences();
    ASSERT_NE(Preferences, nullptr);
    EXPECT_EQ(Preferences->oNIF, QStringLiteral("B12345678"));
    EXPECT_EQ(Preferences->oFarmaciaWeb, QStringLiteral("1"));
}

} // namespace
} // namespace qorv

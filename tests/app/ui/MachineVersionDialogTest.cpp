/*
 * Drives the machine version dialog, the start-up question about an old machine and the plain
 * update messages as a user would, then checks results, texts and what reached a stub machine. The
 * presses are armed with whenModal before the blocking call, because they have to come from inside
 * the dialog's own event loop. The download is either a lambda that writes a small file or a
 * loopback server that takes the request and leaves it hanging. The stub records the package paths
 * it is given, so an empty list shows that nothing was sent.
 */
#include "app/ui/MachineVersionDialog.h"

#include "UiTestHelpers.h"
#include "base/ProgramFolder.h"
#include "settings/UpdateCheck.h"
#include "support/TempProgramFolder.h"
#include "support/http/LoopbackHttpServer.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::test;
using qorv::test::LoopbackHttpServer;

namespace {

// A machine held in memory. It reports version until a package is installed and newVersion from
// then on, so one flag takes it from 2.5 to 3.1 with the defaults.
class MachineStub : public MachineSoftwareService {
public:
    double machineSoftwareVersion() override { return installed ? newVersion : version; }
    bool machineWaiting() override { return true; }
    // The second string and the callback are ignored. The installation succeeds at once, and the
    // very next version query already gives newVersion.
    bool installPackage(const QString& path, const QString&, const std::function<bool()>&) override
    {
        installedFrom << path;
        installed = true;
        return true;
    }
    QString defaultMaintenancePassword() const override { return QStringLiteral("maint"); }

    double version = 2.5;
    // Set equal to version, this gives a machine that takes the package but shows no change of
    // version.
    double newVersion = 3.1;
    bool installed = false;
    // Gets one entry per call, so its size also tells whether a package was sent twice.
    QStringList installedFrom;
};

class MachineVersionDialogTest : public ProgramFolderTest {
protected:
    // The name is held outside the fixture, so TearDown has to undo it for the tests that follow
    // in the same process.
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv_Dosarion")); }
    void TearDown() override { setExecutableNameOverride(QString()); }

    // Swaps the dialog's download for a local one and shortens its poll to 20 ms. The lambda
    // captures the fixture, so the dialog must not outlive it; the tests keep the dialog as a
    // local.
    void fakeServer(TDlgNewMquinaVersion& dialog)
    {
        dialog.upgrade().pollMs = 20;
        dialog.upgrade().download = [this](const QString& name, const QString& target) {
            downloaded = target;
            QFile f(target);
            // Opening is not enough: a write that stores nothing counts as a failed download. The
            // file is closed by its destructor before the caller sees the result.
            return f.open(QIODevice::WriteOnly) && f.write("tarball") > 0;
        };
    }

    MachineStub machine;
    QString downloaded;
};

TEST_F(MachineVersionDialogTest, ShowsTheMessageAndCancels)
{
    QString caption, text, text2;
    bool progressVisible = true;
    // Everything is copied out while the dialog is up, since MostrarCambioVersionMaquina gives
    // back only a result code.
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<TDlgNewMquinaVersion*>(w);
        ASSERT_NE(d, nullptr);
        caption = d->windowTitle();
        text = d->Text->text();
        text2 = d->Text2->text();
        progressVisible = d->ProgressBar1->isVisible();
        d->findChild<QPushButton*>(QStringLiteral("Label1"))->click();
    });
    const int result = MostrarCambioVersionMaquina(QStringLiteral("LA VERSION DE SOFTWARE MAQUINA INSTALADA ES :  2.5"),
                                                   true, machine);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(caption, QStringLiteral("CONFIRMACIONES"));
    EXPECT_EQ(text, QStringLiteral("LA VERSION DE SOFTWARE MAQUINA INSTALADA ES :  2.5"));
    EXPECT_EQ(text2,
              QStringLiteral("ATENCION !!!!!!!!!\n\r\n\rASEGURESE QUE LA MAQUINA ESTA EN POSICION DE ESPERANDO CARGA"));
    EXPECT_FALSE(progressVisible);
    EXPECT_TRUE(machine.installedFrom.isEmpty());
}

TEST_F(MachineVersionDialogTest, ContinueWithAMachineAlreadyAtThreeClosesWithOk)
{
    // At 3.0 the press is expected to close the dialog with nothing to fetch, so no download is
    // faked here.
    machine.version = 3.0;
    TDlgNewMquinaVersion dialog(machine);
    whenModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST_F(MachineVersionDialogTest, ContinueUploadsTheDownloadedPackageAndClosesWhenTheMachineReportsThree)
{
    TDlgNewMquinaVersion dialog(machine);
    fakeServer(dialog);
    // This press goes through btnAceptar, while the cancelling tests use lblAceptar, so both
    // buttons are covered as a way to start the update.
    whenModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("btnAceptar"))->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_EQ(machine.installedFrom.size(), 1);
    EXPECT_TRUE(machine.installedFrom.at(0).endsWith(QLatin1String("UPDATE/Qorv_Version_1833.tar.gz")));
    // The local copy has to be gone once the dialog closes. The path is still known because the
    // fake download kept its target.
    EXPECT_FALSE(QFile::exists(downloaded));
    EXPECT_EQ(dialog.Text2->text(), QStringLiteral("ACTUALIZANDO A LA VERSION : 3.1"));
}

TEST_F(MachineVersionDialogTest, CancelEndsTheWaitForTheNewVersion)
{
    machine.newVersion = 2.5; // the machine never reports the new version
    TDlgNewMquinaVersion dialog(machine);
    fakeServer(dialog);
    bool hiddenWhileRunning = false;
    whenModal([&](QWidget* w) {
        auto* d = static_cast<TDlgNewMquinaVersion*>(w);
        // Once the package is on the machine the dialog waits for the new
        // version, which never comes: then it is cancelled.
        whenReady(
            QStringLiteral("the dialog waiting for the new version"),
            [this, d = QPointer<TDlgNewMquinaVersion>(d)] {
                // Both conditions are needed: running() is true during the download as well, and
                // this cancel has to land in the wait after the installation. The QPointer covers
                // a dialog destroyed while the condition is still being polled.
                return d && d->running() && !machine.installedFrom.isEmpty();
            },
            [d, &hiddenWhileRunning] {
                // Read just before the cancel, while the update runs: the accept button must be
                // out of sight and the progress bar, hidden when the dialog opens, must show.
                hiddenWhileRunning = !d->lblAceptar->isVisible() && d->ProgressBar1->isVisible();
                d->Label1->click();
            });
        // Pressed after whenReady is armed, so the poll is already pending whatever the click does
        // before it returns.
        d->lblAceptar->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(hiddenWhileRunning);
    EXPECT_FALSE(dialog.running());
    EXPECT_EQ(machine.installedFrom.size(), 1);
}

// Update servers that take the request and never answer: CANCELAR ends the
// request in flight and closes the dialog, tries no other server, shows no
// message about the update it cancelled and sends nothing to the machine.
TEST_F(MachineVersionDialogTest, CancelEndsADownloadFromServersThatNeverAnswer)
{
    LoopbackHttpServer server;
    // Both channels hang, so the test does not depend on which of them the program asks for first.
    for (const QString& channel : {QStringLiteral("Qorv"), QStringLiteral("Qorv_BETA")})
        server.serveNothing(QStringLiteral("/e/") + channel + QStringLiteral("/update.ini"));
    // All three hosts lead to the same server, so a move to the second or third host would show up
    // as a further recorded request.
    inikeys::UpdServerHost1.write(server.url(QStringLiteral("/e/")));
    inikeys::UpdServerHost2.write(server.url(QStringLiteral("/e/")));
    inikeys::UpdServerHost3.write(server.url(QStringLiteral("/e/")));
    resetChosenUpdateServer();
    // The limits are shared by the whole process, so they are saved here and put back as soon as
    // exec() returns.
    const DownloadLimits before = downloadLimits();
    DownloadLimits quick = before;
    quick.stallTimeoutMs = 3000; // bounds the test on a build that ignores the cancel
    setDownloadLimits(quick);

    TDlgNewMquinaVersion dialog(machine);
    dialog.upgrade().pollMs = 20;
    QStringList otherWindows; // every window but the dialog that asked for the user
    bool pressed = false;
    QTimer watch;
    // Ticks inside the dialog's event loop and does two jobs: it notes and closes any other modal
    // window, which would otherwise keep exec() from returning, and it presses the cancel once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != &dialog && modal->isVisible()) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            const QLabel* text = modal->findChild<QLabel*>(QStringLiteral("Text"));
            otherWindows << (box ? box->text() : text ? text->text() : modal->objectName());
            modal->close();
        }
        // Waits for a recorded request rather than for a length of time, so the cancel hits a
        // request that is really in flight.
        if (dialog.running()
            && server.requestCount(QStringLiteral("/e/Qorv/update.ini"))
                    + server.requestCount(QStringLiteral("/e/Qorv_BETA/update.ini"))
                > 0
            && !pressed) {
            // Set before the click: if the click runs events, a nested tick must not press again.
            pressed = true;
            dialog.Label1->click(); // CANCELAR once the request hangs
        }
    });
    watch.start(20);
    whenModal([](QWidget* w) { static_cast<TDlgNewMquinaVersion*>(w)->lblAceptar->click(); });
    const int result = dialog.exec();
    watch.stop();
    setDownloadLimits(before);

    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog.running());
    // One request over all hosts and both channels; trying one more server after the cancel would
    // make it 2.
    EXPECT_EQ(server.recorded().size(), 1);
    EXPECT_TRUE(otherWindows.isEmpty()) << otherWindows.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(machine.installedFrom.isEmpty());
}

// The start-up's question about an old machine is the continue question of
// the common dialogs: its accept button says "CONTINUAR".
TEST_F(MachineVersionDialogTest, StartUpQuestionIsTheContinueQuestion)
{
    DialogUpdatePrompter prompter;
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        QString question, accept;
        whenModal([&](QWidget* w) {
            question = w->findChild<QLabel*>(QStringLiteral("Text"))->text();
            auto* b = w->findChild<QPushButton*>(yes ? QStringLiteral("lblAceptar") : QStringLiteral("Label1"));
            accept = w->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->text();
            b->click();
        });
        QStringList dialogs;
        // The last argument takes the place of the version dialog and only records its message.
        // Refusing must return false and leave the list empty; accepting must return true and call
        // it once.
        EXPECT_EQ(ComprobarVersionMaquinaInicio(machine, prompter, [&](const QString& m) { dialogs << m; }), yes);
        EXPECT_EQ(question, QStringLiteral("SE REQUIERE CAMBIO DE VERSION SOFTWARE DE MAQUINA.\n\r¿QUIERE CONTINUAR?"));
        EXPECT_EQ(accept, QStringLiteral("CONTINUAR"));
        EXPECT_EQ(dialogs.size(), yes ? 1 : 0);
    }
}

// "NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES" and the address tried
// come in a plain message box under the program's title.
TEST_F(MachineVersionDialogTest, UpdateMessagesArePlainMessageBoxes)
{
    DialogUpdatePrompter prompter;
    QString title, text;
    bool plain = false;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        plain = box != nullptr;
        if (box) {
            title = box->windowTitle();
            text = box->text();
        }
        // Closed whatever its kind, since message() does not return while the window is open.
        w->close();
    });
    prompter.message(QStringLiteral("NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES"));
    EXPECT_TRUE(plain);
    EXPECT_EQ(title, QApplication::applicationDisplayName());
    EXPECT_EQ(text, QStringLiteral("NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES"));
}

} // namespace

// The start-up check of the machine's software version and the procedure
// of the version dialog.
#include "settings/UpdateCheckMachine.h"

#include "UpdateCheckPrompterFake.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::RecordingPrompter;
using Result = MachineVersionUpgrade::Result;

namespace {

// Stands in for the machine and its link. It reports the old version until an install has worked
// and enough version reads have passed, and records each install with the password and file size
// it got. Assigning a fresh object resets all counters and hooks at once.
class FakeMachineService : public MachineSoftwareService {
public:
    double machineSoftwareVersion() override
    {
        ++versionPolls;
        // versionPolls counts each read, including those before the install. With
        // newVersionAfterPolls at 4 the fifth read is the first that can return 3.1; at 0 any read
        // after the install does.
        if (installed && versionPolls > newVersionAfterPolls)
            return newVersion;
        return version;
    }
    // Each poll of a busy machine uses up one busyPolls and answers false; at zero it answers true
    // from then on.
    bool machineWaiting() override { return busyPolls > 0 ? (--busyPolls, false) : true; }
    bool installPackage(const QString& path, const QString& password, const std::function<bool()>& cancelled) override
    {
        installs << QFileInfo(path).fileName() + QLatin1Char(' ') + password;
        // Runs before cancelled() is asked, so a press made in the hook is visible to this same
        // upload.
        if (onInstall)
            onInstall();
        cancelSeen = cancelled && cancelled();
        // The file is opened during the call, which proves it still exists while it is sent; -1
        // marks one that could not be read.
        QFile f(path);
        sizes << (f.open(QIODevice::ReadOnly) ? f.size() : -1);
        installed = installWorks;
        return installWorks;
    }
    QString defaultMaintenancePassword() const override { return QStringLiteral("maint"); }

    double version = 2.5;
    double newVersion = 3.1;
    int newVersionAfterPolls = 0;
    int versionPolls = 0;
    int busyPolls = 0;
    bool installWorks = true;
    bool installed = false;
    QStringList installs;
    QList<qint64> sizes;
    std::function<void()> onInstall; // what the user does while the upload runs
    bool cancelSeen = false; // the upload was told the user cancelled
};

class UpdateCheckMachineTest : public qorv::test::ProgramFolderTest {
protected:
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv_Dosarion")); }
    void TearDown() override { setExecutableNameOverride(QString()); }

    // Builds the procedure with the fakes wired in. Its functions capture the fixture, not the
    // returned object, so they stay valid after the return, and they read onDownload and
    // serverHasPackage only when they run; a test may set these after calling upgrade().
    MachineVersionUpgrade upgrade()
    {
        MachineVersionUpgrade u(service, prompter);
        u.download = [this](const QString& name, const QString& target) {
            downloads << name;
            // Called before the outcome is decided, so a press can fall into a download that then
            // fails.
            if (onDownload)
                onDownload();
            if (!serverHasPackage)
                return false;
            QFile f(target);
            // Writing no bytes gives 0, so an empty package counts as a successful download here
            // and the procedure itself has to reject it.
            return f.open(QIODevice::WriteOnly) && f.write(packageBytes) >= 0;
        };
        u.onProgress = [this](const QString& text) { progress << text; };
        return u;
    }

    FakeMachineService service;
    RecordingPrompter prompter;
    bool serverHasPackage = true;
    QByteArray packageBytes = "tarball";
    QStringList downloads, progress;
    std::function<void()> onDownload; // what the user does while the download runs
};

TEST_F(UpdateCheckMachineTest, StartUpOffersTheUpdateOnlyBelowVersionThree)
{
    // The question comes for versions above 0 and below 3; 0 stands for no machine. The shown text
    // keeps at least one decimal: 1 becomes 1.0, while 2.95 is not rounded.
    const struct {
        double version;
        bool asked;
        const char* shown;
    } cases[] = {{2.5, true, "2.5"}, {1, true, "1.0"}, {2.95, true, "2.95"},
                 {3, false, ""},     {4.1, false, ""}, {0, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        prompter.questions.clear();
        service.version = c.version;
        QStringList dialogs;
        const bool shown = ComprobarVersionMaquinaInicio(service, prompter, [&](const QString& m) { dialogs << m; });
        EXPECT_EQ(shown, c.asked);
        EXPECT_EQ(prompter.questions.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(dialogs,
                      QStringList{QStringLiteral("LA VERSION DE SOFTWARE MAQUINA INSTALADA ES :  ")
                                  + QString::fromLatin1(c.shown)});
        }
    }
    service.version = 2.5;
    prompter.answer = false;
    int dialogs = 0;
    // A declined question returns false and the dialog function is not called.
    EXPECT_FALSE(ComprobarVersionMaquinaInicio(service, prompter, [&](const QString&) { ++dialogs; }));
    EXPECT_EQ(dialogs, 0);
}

TEST_F(UpdateCheckMachineTest, UploadPasswordIsPasoOrTheMaintenancePassword)
{
    EXPECT_EQ(machineUploadPassword(service), QStringLiteral("maint"));
    inikeys::WorkshopPassword.write(QStringLiteral("taller"));
    EXPECT_EQ(machineUploadPassword(service), QStringLiteral("taller"));

    auto u = upgrade();
    EXPECT_EQ(u.run(), Result::Accepted);
    EXPECT_EQ(service.installs, QStringList{QStringLiteral("Qorv_Version_1833.tar.gz taller")});
}

TEST_F(UpdateCheckMachineTest, ProcedureDownloadsUploadsWaitsAndDeletesThePackage)
{
    service.busyPolls = 2;
    service.newVersionAfterPolls = 4;
    auto u = upgrade();
    EXPECT_EQ(u.run(), Result::Accepted);
    EXPECT_EQ(progress, QStringList{QStringLiteral("ACTUALIZANDO A LA VERSION : 3.1")});
    // The two busy polls produce one error, not one for each poll.
    EXPECT_EQ(prompter.errors, QStringList{QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")});
    EXPECT_EQ(downloads, QStringList{QStringLiteral("Qorv_Version_1833.tar.gz")});
    // The seven bytes of tarball, read while the package was in the work folder; after the run it
    // is gone.
    EXPECT_EQ(service.sizes, QList<qint64>{7});
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE/Qorv_Version_1833.tar.gz"))));
    EXPECT_GT(prompter.pauseCount, 2);
}

TEST_F(UpdateCheckMachineTest, ProcedureStopsWithoutSendingOnBadDownloads)
{
    // These two runs end before any download: 3.0 needs no upgrade, and at 0 there is nothing to
    // upgrade.
    service.version = 3.0;
    EXPECT_EQ(upgrade().run(), Result::Accepted); // already there
    service.version = 0;
    EXPECT_EQ(upgrade().run(), Result::StayOpen); // no machine
    EXPECT_TRUE(downloads.isEmpty());

    service.version = 2.5;
    serverHasPackage = false;
    EXPECT_EQ(upgrade().run(), Result::StayOpen);
    serverHasPackage = true;
    // The download now succeeds with an empty file, which must be refused like a failed one.
    packageBytes.clear();
    EXPECT_EQ(upgrade().run(), Result::StayOpen);
    EXPECT_TRUE(
        prompter.errors.last().startsWith(QLatin1String("ACTUALIZACION IMPOSIBLE, PROBLEMAS DESCARGA DE FICHERO ")));
    EXPECT_TRUE(service.installs.isEmpty());
    EXPECT_EQ(prompter.pauseCount, 0); // no pointless wait for a version that cannot come
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE/Qorv_Version_1833.tar.gz"))));

    packageBytes = "tarball";
    service.installWorks = false;
    EXPECT_EQ(upgrade().run(), Result::StayOpen);
    EXPECT_EQ(service.installs.size(), 1);
}

TEST_F(UpdateCheckMachineTest, WaitsAreBoundedAndCancellable)
{
    service.newVersionAfterPolls = 1000000; // the machine never reports 3
    auto u = upgrade();
    u.waitLimitMs = 5000;
    EXPECT_EQ(u.run(), Result::StayOpen);
    // A 5000 ms limit ends after five pauses, one for each 1000 ms.
    EXPECT_EQ(prompter.pauseCount, 5);
    EXPECT_EQ(prompter.errors.size(), 1);

    prompter.pauseCount = 0;
    // The fake's third pause is the first with a count above 2, so it returns false and pauseCount
    // ends at 3.
    prompter.cancelAfterPauses = 2;
    auto cancelled = upgrade();
    EXPECT_EQ(cancelled.run(), Result::Cancelled);
    EXPECT_EQ(prompter.pauseCount, 3);

    prompter.pauseCount = 0;
    prompter.cancelAfterPauses = 1;
    service.busyPolls = 1000000; // cancelled while waiting for the machine to become idle
    EXPECT_EQ(upgrade().run(), Result::Cancelled);
    EXPECT_EQ(service.installs.size(), 2); // the two earlier runs; the busy machine got nothing
}

// CANCELAR pressed while a step runs (the download and the upload pump
// events, an error waits for the user) is not lost when that step then
// stops the procedure by itself: the dialog closes with Cancel at once.
TEST_F(UpdateCheckMachineTest, CancelDuringAStepThatStopsTheProcedureStillCancels)
{
    enum Step { Download, Install, ErrorShown };
    // Each row would end in StayOpen by itself; cancelIn says during which step the user presses,
    // and the press must turn the result into Cancelled.
    const struct {
        const char* path;
        Step cancelIn;
        bool serverHasPackage;
        QByteArray bytes;
        bool installWorks;
        int waitLimitMs;
    } cases[] = {
        {"failed download", Download, false, "tarball", true, 15000},
        {"empty package", Download, true, "", true, 15000},
        {"refused upload", Install, true, "tarball", false, 15000},
        {"wait limit", ErrorShown, true, "tarball", true, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        service = FakeMachineService{};
        service.installWorks = c.installWorks;
        // The new version never arrives, which the wait-limit row needs to run into its 3000 ms.
        service.newVersionAfterPolls = 1000000;
        serverHasPackage = c.serverHasPackage;
        packageBytes = c.bytes;
        // Prompter and fixture outlive a row, so hooks from an earlier row are dropped before this
        // one; the service's hook went with the replaced object.
        prompter.onError = nullptr;
        onDownload = nullptr;
        auto u = upgrade();
        u.waitLimitMs = c.waitLimitMs;
        const std::function<void()> press = [&u] { u.cancel(); };
        switch (c.cancelIn) {
        case Download:
            onDownload = press;
            break;
        case Install:
            service.onInstall = press;
            break;
        case ErrorShown:
            prompter.onError = press;
            break;
        }
        EXPECT_EQ(u.run(), Result::Cancelled);
    }
    // Without a press the same paths keep the dialog open for a retry.
    service = FakeMachineService{};
    serverHasPackage = false;
    onDownload = nullptr;
    EXPECT_EQ(upgrade().run(), Result::StayOpen);
}

} // namespace

namespace {

// A package whose download ends after CANCELAR is thrown away unsent, and a
// CANCELAR pressed during the upload reaches the upload, which then orders
// nothing: no error is shown for a cancel the user asked for.
TEST_F(UpdateCheckMachineTest, NothingIsSentOrShownAfterCancel)
{
    auto u = upgrade();
    // The download itself succeeds with a good package, so the press alone keeps it from being
    // sent.
    onDownload = [&u] { u.cancel(); };
    EXPECT_EQ(u.run(), Result::Cancelled);
    EXPECT_TRUE(service.installs.isEmpty());
    EXPECT_TRUE(prompter.errors.isEmpty());
    EXPECT_TRUE(prompter.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE/Qorv_Version_1833.tar.gz"))));

    onDownload = nullptr;
    auto v = upgrade();
    service.onInstall = [&v] { v.cancel(); };
    // The fake upload reports success, yet the result is Cancelled because the press came while it
    // ran.
    EXPECT_EQ(v.run(), Result::Cancelled);
    EXPECT_EQ(service.installs.size(), 1);
    EXPECT_TRUE(service.cancelSeen);
    EXPECT_EQ(prompter.pauseCount, 0); // no wait for a version after a cancelled upload
    EXPECT_TRUE(prompter.errors.isEmpty());
}

} // namespace

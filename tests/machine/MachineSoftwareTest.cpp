/*
 * Runs the machine software update against fake transfers and a fake link, from the package name
 * to the order that installs it. The security level picks the transfer: 1 copies over SSH and 0
 * over FTP, and another level sends nothing. The link and both uploaders write to one shared
 * journal, so a test can prove that the install order follows a completed copy and is absent after
 * a failure or a cancel. The later tests cover the steps around the copy: comparing versions,
 * asking the user, waiting for the machine, and keeping or deleting the package file.
 */
#include "machine/MachineSoftwareUpdate.h"

#include "MachineSoftwareFakes.h"
#include "base/IniFile.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "settings/Settings.h"
#include "settings/UpdateCheckPrompterFake.h"
#include "support/TempProgramFolder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::test;

namespace {

const QString kPackage = QStringLiteral("Qorv_Version_1833.tar.gz");

// The second SSH login stays empty, so a test that needs one sets it. The words repeat across user
// names and passwords on purpose: the log test depends on a user name that is also a password.
MachineLogins testLogins()
{
    MachineLogins l;
    l.ssh1 = {QStringLiteral("mivostrela"), QStringLiteral("ssh-one")};
    l.ftpUser = QStringLiteral("zqeb");
    l.ftpPasswords = {QStringLiteral("zqeb"), QStringLiteral("mivostrela")};
    l.maintenancePassword = QStringLiteral("mivostrela");
    return l;
}

class MachineSoftwareTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        // Version 3.1 with level 1 sends the tests down the SSH path unless they call machine()
        // again with another level.
        link.machine(QStringLiteral("3.1"), QStringLiteral("1"));
        ssh.accepted << QStringLiteral("mivostrela/ssh-one");
        ftp.accepted << QStringLiteral("zqeb/mivostrela");
        // With one second per poll, a wait limit in milliseconds divided by 1000 is the number of
        // pauses to expect.
        updater.pollMs = 1000;
        updater.setMessages(&prompter);
    }
    void TearDown() override { setExecutableNameOverride(QString()); }

    // Returns the full path of a package written to the temporary program folder. A successful
    // update deletes the file, so a test that goes on has to call this again.
    QString package(const QString& name = kPackage, const QByteArray& bytes = "tarball")
    {
        folder.write(name, bytes);
        return folder.file(name);
    }

    // Declaration order matters here: the link and the uploaders keep a reference to the journal,
    // and the updater is built from all three, so each must exist before the next is constructed.
    Journal journal;
    FakeMachineLink link{journal};
    RecordingUploader ssh{journal, QStringLiteral("ssh")};
    RecordingUploader ftp{journal, QStringLiteral("ftp")};
    RecordingPrompter prompter; // also the updater's own prompter
    MachineSoftwareUpdater updater{link, ssh, ftp, testLogins()};
};

// One further number after a dash is allowed and ignored, so "18-33" gives 18. A second dash,
// missing digits, another prefix or ending, or a number too large for an int gives -1. Upper and
// lower case are treated alike.
TEST(MachinePackageName, VersionIsTheNumberAfterTheSecondUnderscore)
{
    const struct {
        const char* name;
        int version;
    } cases[] = {
        {"Qorv_Version_1833.tar.gz", 1833},
        {"Qorv_Version_18-33.tar.gz", 18},
        {"Qorv_Version_5-1.tar.gz", 5},
        {"qorv_version_20.TAR.GZ", 20},
        {"Qorv_Version_.tar.gz", -1},
        {"Qorv_Version_abc.tar.gz", -1},
        {"Qorv_Version_1-2-3.tar.gz", -1},
        {"Qorv_Version_-5.tar.gz", -1},
        {"Qorv_Version_12.zip", -1},
        {"Other_Version_12.tar.gz", -1},
        {"Qorv_Version_99999999999.tar.gz", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(machinePackageVersion(QString::fromLatin1(c.name)), c.version) << c.name;
}

TEST_F(MachineSoftwareTest, LoginsAreSettingsWithTheMachineDefaultsAndStoredEnciphered)
{
    const MachineLogins defaults = MachineLogins::fromSettings();
    EXPECT_EQ(defaults.ssh1.user, QStringLiteral("mivostrela"));
    EXPECT_EQ(defaults.ssh1.password, QStringLiteral("Tev42ko@Rm7u3"));
    // The second SSH login has no built-in default and counts as unusable until it is set.
    EXPECT_FALSE(defaults.ssh2.usable());
    EXPECT_EQ(defaults.ftpUser, QStringLiteral("zqeb"));
    EXPECT_EQ(defaults.ftpPasswords, (QStringList{QStringLiteral("zqeb"), QStringLiteral("mivostrela")}));
    EXPECT_EQ(defaults.maintenancePassword, QStringLiteral("mivostrela"));

    // The password is written enciphered because fromSettings deciphers it, while the user name
    // below is stored as plain text.
    inikeys::MachineSshPassword1.write(CifrarTexto(QStringLiteral("changed")));
    inikeys::MachineSshUser2.write(QStringLiteral("second"));
    EXPECT_EQ(MachineLogins::fromSettings().ssh1.password, QStringLiteral("changed"));
    EXPECT_EQ(MachineLogins::fromSettings().ssh2.user, QStringLiteral("second"));

    // A stored password that does not decipher ("k" is half a character
    // pair) gives the default, not the cipher's failure marker.
    inikeys::MachineSshPassword1.write(QStringLiteral("k"));
    EXPECT_EQ(MachineLogins::fromSettings().ssh1.password, QStringLiteral("Tev42ko@Rm7u3"));
}

TEST_F(MachineSoftwareTest, EmptyBoardIdTenTimesGivesSecurityLevelZero)
{
    // 100 empty answers are more than the updater will wait for: it stops after the tenth request
    // and stores level 0 in the link.
    link.emptyBoardIdAnswers = 100;
    EXPECT_EQ(updater.EsperarInfoMaquina(), 0);
    EXPECT_EQ(link.infoRequests, 10);
    EXPECT_EQ(link.level, 0);

    // Three empty answers are followed by a complete one, so the fourth request ends the wait and
    // returns the fixture's level 1.
    link.emptyBoardIdAnswers = 3;
    link.infoRequests = 0;
    EXPECT_EQ(updater.EsperarInfoMaquina(), 1);
    EXPECT_EQ(link.infoRequests, 4);
}

TEST_F(MachineSoftwareTest, VersionReaders)
{
    link.machine(QStringLiteral("2.5"), QStringLiteral("0"));
    // The two readers parse the same field but leave the number in different places:
    // VersionSoftMaquina in softVersion, LeerVersionMaquina in vuPC.
    EXPECT_DOUBLE_EQ(updater.VersionSoftMaquina(), 2.5);
    EXPECT_DOUBLE_EQ(link.softVersion, 2.5);
    EXPECT_DOUBLE_EQ(updater.LeerVersionMaquina(), 2.5);
    EXPECT_DOUBLE_EQ(link.vuPC, 2.5);

    link.info.ver_uPc = QStringLiteral("2,5"); // not a number with "."
    EXPECT_EQ(updater.VersionSoftMaquina(), 0);
    link.info.ver_uPc = QStringLiteral("4.0");
    // Even a well-formed version counts as 0 when the record has no board id.
    link.info.idDigi.clear();
    EXPECT_EQ(updater.VersionSoftMaquina(), 0);
    link.answers = false;
    EXPECT_EQ(updater.LeerVersionMaquina(), 0);
    EXPECT_EQ(updater.LeerInfoMaquina(), QStringLiteral("0"));
}

// --- UpdateSystem: the copy, then the order -------------------------------------------

TEST_F(MachineSoftwareTest, SshCopiesToTheFirstLoginsHomeThenOrdersTheInstallation)
{
    // The caller's "pw" does not show up in the journal, because the first stored SSH login is
    // accepted before anything else is tried.
    const QString pkg = package();
    EXPECT_TRUE(updater.UpdateSystem(pkg, QStringLiteral("pw")).ok());
    EXPECT_EQ(journal.events,
              (QStringList{
                  QStringLiteral("ssh login mivostrela/ssh-one"),
                  QStringLiteral("ssh upload mivostrela /home/mivostrela/") + kPackage,
                  QStringLiteral("order UPDATESYSTEM;|"),
              }));
}

TEST_F(MachineSoftwareTest, SshSecondLoginGoesToTheFirstLoginsHome)
{
    MachineLogins logins = testLogins();
    logins.ssh2 = {QStringLiteral("other"), QStringLiteral("two")};
    MachineSoftwareUpdater second(link, ssh, ftp, logins);
    second.setMessages(&prompter);
    // Replacing the accepted set makes the first login fail, which forces the second. The target
    // folder must still be the first user's home, although the copy runs as "other".
    ssh.accepted = {QStringLiteral("other/two")};
    EXPECT_TRUE(second.UpdateSystem(package(), QString()).ok());
    EXPECT_EQ(journal.events,
              (QStringList{
                  QStringLiteral("ssh login mivostrela/ssh-one"),
                  QStringLiteral("ssh login other/two"),
                  QStringLiteral("ssh upload other /home/mivostrela/") + kPackage,
                  QStringLiteral("order UPDATESYSTEM;|"),
              }));
}

// A refused login is worth another attempt, so two are counted. A changed host key or an
// unreachable machine would fail the same way for any login, so the updater stops after one.
TEST_F(MachineSoftwareTest, SshFailuresSendNoOrder)
{
    const struct {
        const char* what;
        // Applied after the good login has been added, so each case breaks exactly one thing in a
        // setup that would otherwise succeed.
        std::function<void(RecordingUploader&)> setUp;
        UpdateSystemResult::Outcome outcome;
        int logins;
    } cases[] = {
        {"every login refused", [](RecordingUploader& u) { u.accepted.clear(); },
         UpdateSystemResult::Outcome::LoginRefused, 2},
        {"host key changed", [](RecordingUploader& u) { u.loginStatus = UploadResult::Status::HostKeyMismatch; },
         UpdateSystemResult::Outcome::HostKeyRejected, 1},
        {"machine unreachable", [](RecordingUploader& u) { u.loginStatus = UploadResult::Status::Unreachable; },
         UpdateSystemResult::Outcome::CopyFailed, 1},
        {"copy broke off", [](RecordingUploader& u) { u.uploadStatus = UploadResult::Status::TransferFailed; },
         UpdateSystemResult::Outcome::CopyFailed, 1},
    };
    const QString pkg = package();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Journal, link and uploaders are new for each case, so events and failures do not carry
        // over. Only the prompter is shared, which is why its totals are checked after the loop.
        Journal j;
        FakeMachineLink l(j);
        l.machine(QStringLiteral("3.1"), QStringLiteral("1"));
        RecordingUploader s(j, QStringLiteral("ssh")), f(j, QStringLiteral("ftp"));
        s.accepted << QStringLiteral("mivostrela/ssh-one");
        c.setUp(s);
        MachineSoftwareUpdater u(l, s, f, testLogins());
        u.setMessages(&prompter);
        const UpdateSystemResult r = u.UpdateSystem(pkg, QString());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(j.events.contains(QStringLiteral("order UPDATESYSTEM;|")));
        EXPECT_EQ(j.events.filter(QStringLiteral("ssh login")).size(), c.logins);
    }
    EXPECT_TRUE(
        prompter.messages.contains(QStringLiteral("Problemas conexion al dispositivo, Usuario / Password Incorrecto")));
    // The refused login is shown as a message; the other three cases give one error each.
    EXPECT_EQ(prompter.errors.size(), 3);
}

// CANCELAR before or during the copy: no order to install, no message.
TEST_F(MachineSoftwareTest, CancelledCopySendsNoOrderAndShowsNothing)
{
    const QString pkg = package();
    for (const bool duringCopy : {false, true}) {
        SCOPED_TRACE(duringCopy);
        journal.events.clear();
        // In the first pass the cancel is already set and no upload starts. In the second it is
        // set from inside the upload, which still reports success, so the updater has to ask again
        // between the copy and the order.
        bool pressed = !duringCopy;
        ssh.onUpload = [&pressed] { pressed = true; };
        const UpdateSystemResult r = updater.UpdateSystem(pkg, QStringLiteral("pw"), [&pressed] { return pressed; });
        EXPECT_EQ(r.outcome, UpdateSystemResult::Outcome::Cancelled);
        EXPECT_FALSE(journal.events.contains(QStringLiteral("order UPDATESYSTEM;|")));
        EXPECT_EQ(journal.events.filter(QStringLiteral("upload")).size(), duringCopy ? 1 : 0);
    }
    EXPECT_TRUE(prompter.errors.isEmpty());
    EXPECT_TRUE(prompter.messages.isEmpty());
}

TEST_F(MachineSoftwareTest, FtpTriesTheMaintenancePasswordsThenTheCallersAndPicksTheFolderByVersion)
{
    // 3.0 is the boundary: versions below it take /tmp/, and 3.0 itself already takes
    // /home/default/.
    const struct {
        const char* version;
        const char* folder;
    } cases[] = {{"2.9", "/tmp/"}, {"3.0", "/home/default/"}, {"5.1", "/home/default/"}};
    const QString pkg = package();
    for (const auto& c : cases) {
        journal.events.clear();
        link.machine(QString::fromLatin1(c.version), QStringLiteral("0"));
        // Only the caller's password is accepted, so the journal must show both stored passwords
        // refused first, in their listed order.
        ftp.accepted = {QStringLiteral("zqeb/caller")};
        EXPECT_TRUE(updater.UpdateSystem(pkg, QStringLiteral("caller")).ok());
        EXPECT_EQ(journal.events,
                  (QStringList{
                      QStringLiteral("ftp login zqeb/zqeb"),
                      QStringLiteral("ftp login zqeb/mivostrela"),
                      QStringLiteral("ftp login zqeb/caller"),
                      QStringLiteral("ftp upload zqeb ") + QString::fromLatin1(c.folder) + kPackage,
                      QStringLiteral("order UPDATESYSTEM;|"),
                  }))
            << c.version;
    }
}

TEST_F(MachineSoftwareTest, FtpFailuresAndOtherSecurityLevelsSendNoOrder)
{
    const QString pkg = package();
    link.machine(QStringLiteral("3.0"), QStringLiteral("0"));
    ftp.accepted.clear();
    EXPECT_EQ(updater.UpdateSystem(pkg, QStringLiteral("x")).outcome, UpdateSystemResult::Outcome::LoginRefused);
    EXPECT_TRUE(journal.events.filter(QStringLiteral("upload")).isEmpty());

    // The login now succeeds with the first stored password, so the failure can only come from the
    // copy.
    ftp.accepted << QStringLiteral("zqeb/zqeb");
    ftp.uploadStatus = UploadResult::Status::TransferFailed;
    EXPECT_EQ(updater.UpdateSystem(pkg, QStringLiteral("x")).outcome, UpdateSystemResult::Outcome::CopyFailed);

    // Level 2 has no transfer of its own, so the updater gives up before any login and the journal
    // stays empty.
    link.machine(QStringLiteral("3.0"), QStringLiteral("2"));
    journal.events.clear();
    EXPECT_EQ(updater.UpdateSystem(pkg, QStringLiteral("x")).outcome,
              UpdateSystemResult::Outcome::UnknownSecurityLevel);
    EXPECT_TRUE(journal.events.isEmpty());

    // The level is still 2, so the NoMachine outcome shows that the connection is checked before
    // the level.
    link.connected = false;
    EXPECT_EQ(updater.UpdateSystem(pkg, QStringLiteral("x")).outcome, UpdateSystemResult::Outcome::NoMachine);
    EXPECT_FALSE(journal.events.contains(QStringLiteral("order UPDATESYSTEM;|")));
}

// --- One package: checks, waits, MAQ ------------------------------------------------------

TEST_F(MachineSoftwareTest, PackageSentMaqWrittenAndWaitForTheNewBuild)
{
    const QString pkg = package();
    link.versionText = QStringLiteral("3.1.20");
    link.newVersionText = QStringLiteral("3.1.1833");
    // The fake gives the old text for three requests and the new one from the fourth. One request
    // is spent on comparing versions before the copy, so the fourth is reached after three pauses.
    link.versionAfterPolls = 3;
    // An older number is stored first, so that reading 1833 afterwards proves the update wrote the
    // version taken from the package name.
    inikeys::MaqVersion.write(QStringLiteral("5"));

    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QStringLiteral("mivostrela"), false, prompter),
              PackageUpload::Installed);
    // The package is removed once it has been sent; otherwise the next start-up would find it
    // waiting and offer it again.
    EXPECT_FALSE(QFile::exists(pkg));
    EXPECT_EQ(inikeys::MaqVersion.read(), QStringLiteral("1833"));
    EXPECT_EQ(prompter.notices.size(), 1);
    EXPECT_EQ(prompter.pauseCount, 3); // polled until the machine told the new build
    EXPECT_EQ(prompter.questions.size(), 1);
    EXPECT_TRUE(
        prompter.questions.at(0).startsWith(QLatin1String("SE REQUIERE CAMBIO DE VERSION SOFTWARE DE MAQUINA.\n\r")));
}

// The fake keeps answering 3.1.20, so only the limit can end the wait: 5000 ms at 1000 ms per poll
// is five pauses. The result is still Installed, because the order has already been sent.
TEST_F(MachineSoftwareTest, WaitForTheNewBuildIsBounded)
{
    const QString pkg = package();
    link.versionText = QStringLiteral("3.1.20");
    updater.versionWaitLimitMs = 5000;
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::Installed);
    EXPECT_EQ(prompter.pauseCount, 5);
}

TEST_F(MachineSoftwareTest, NoVersionTextSendsAndShowsTheMessageOnce)
{
    const QString pkg = package();
    // With no version text there is nothing to compare before the copy and nothing to watch for
    // after it, so the package is sent and no pause is made.
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::Installed);
    EXPECT_EQ(prompter.notices.size(), 1);
    EXPECT_EQ(prompter.pauseCount, 0);
    EXPECT_TRUE(journal.events.contains(QStringLiteral("order UPDATESYSTEM;|")));
}

TEST_F(MachineSoftwareTest, SameVersionOnTheMachineDeletesThePackageWithoutSending)
{
    const QString pkg = package();
    // The last part of the machine's version, 1833, is compared with the number in the package
    // name.
    link.versionText = QStringLiteral("3.1.1833");
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::AlreadyInstalled);
    EXPECT_FALSE(QFile::exists(pkg));
    EXPECT_TRUE(journal.events.filter(QStringLiteral("upload")).isEmpty());

    const QString again = package();
    // The third argument, true, sends the package even though the machine already reports the same
    // version.
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(again, QString(), true, prompter), PackageUpload::Installed);
}

// The file and the stored version change only after a successful copy, so a failed one can be
// tried again later with the same package.
TEST_F(MachineSoftwareTest, FailedUploadKeepsPackageAndMaq)
{
    const QString pkg = package();
    inikeys::MaqVersion.write(QStringLiteral("5"));
    ssh.uploadStatus = UploadResult::Status::TransferFailed;
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::Failed);
    EXPECT_EQ(folder.read(kPackage), QByteArray("tarball"));
    EXPECT_EQ(inikeys::MaqVersion.read(), QStringLiteral("5"));
    EXPECT_FALSE(journal.events.contains(QStringLiteral("order UPDATESYSTEM;|")));
    EXPECT_EQ(prompter.errors.size(), 1);
}

// An uploader whose answers repeat the user, the password and the folder,
// as real transfer libraries may do in their error texts.
class EchoingUploader : public RecordingUploader {
public:
    using RecordingUploader::RecordingUploader;
    UploadResult login(const QString& host, const QString& user, const QString& password) override
    {
        // The base class still records the call and decides the status. Only the detail text is
        // replaced, so it carries the password on success as well as on failure.
        UploadResult r = RecordingUploader::login(host, user, password);
        r.detail = QStringLiteral("refused ") + user + QLatin1Char('/') + password;
        return r;
    }
    UploadResult upload(const QString& host, const QString& user, const QString& password, const QString& remotePath,
                        const QString& localFile) override
    {
        UploadResult r = RecordingUploader::upload(host, user, password, remotePath, localFile);
        r.detail = remotePath + QStringLiteral(" as ") + user + QLatin1Char('/') + password;
        return r;
    }
};

TEST_F(MachineSoftwareTest, NoMachinePasswordReachesTheLog)
{
    // The first SSH user is the maintenance word and the FTP user one of the
    // FTP passwords: user names and home folders are passwords too.
    LogSetEnabled(true);
    const QString pkg = package();
    EchoingUploader s(journal, QStringLiteral("ssh")), f(journal, QStringLiteral("ftp"));
    MachineSoftwareUpdater u(link, s, f, testLogins());
    u.setMessages(&prompter);

    // The four runs cover a refused SSH login, an SSH success, a broken SSH copy and a broken FTP
    // copy, so each of these paths writes to the log with a detail text full of secrets.
    EXPECT_EQ(u.UpdateSystem(pkg, QStringLiteral("caller")).outcome, UpdateSystemResult::Outcome::LoginRefused);
    s.accepted << QStringLiteral("mivostrela/ssh-one");
    EXPECT_TRUE(u.UpdateSystem(pkg, QStringLiteral("caller")).ok());
    s.uploadStatus = UploadResult::Status::TransferFailed;
    EXPECT_EQ(u.UpdateSystem(pkg, QStringLiteral("caller")).outcome, UpdateSystemResult::Outcome::CopyFailed);
    // Level 0 switches the same updater to FTP, where the caller's password is the last one tried.
    link.machine(QStringLiteral("3.0"), QStringLiteral("0"));
    f.accepted << QStringLiteral("zqeb/caller");
    f.uploadStatus = UploadResult::Status::TransferFailed;
    EXPECT_EQ(u.UpdateSystem(pkg, QStringLiteral("caller")).outcome, UpdateSystemResult::Outcome::CopyFailed);
    LogSetEnabled(false);

    QFile logFile(LogFilePath());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    // These lines must be present in masked form. Without them an empty log would pass the search
    // for secrets below.
    EXPECT_TRUE(log.contains(QStringLiteral("login as ********")));
    EXPECT_TRUE(log.contains(QStringLiteral("package copied to /home/********/") + kPackage));
    EXPECT_TRUE(log.contains(QStringLiteral("F_ERROR")));
    // The list holds user names as well as passwords, which is why the home folder in the copied
    // path has to be masked too.
    for (const char* secret : {"mivostrela", "ssh-one", "zqeb", "caller"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret << "\n" << log.toStdString();
}

TEST_F(MachineSoftwareTest, UploadFailuresAreShownByTheUploadsOwnPrompter)
{
    // The start-up hands its own prompter to the upload; the refused logins
    // must reach the user there, not only the updater's own one.
    RecordingPrompter startUp;
    const QString pkg = package();
    ssh.accepted.clear();
    // The prompter passed here replaces the one given to setMessages for the length of this call,
    // including the UpdateSystem step inside it.
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, startUp), PackageUpload::Failed);
    EXPECT_EQ(startUp.messages,
              QStringList{QStringLiteral("Problemas conexion al dispositivo, Usuario / Password Incorrecto")});
    EXPECT_TRUE(prompter.messages.isEmpty());
    EXPECT_EQ(folder.read(kPackage), QByteArray("tarball"));

    // Outside an upload the updater's own prompter is used again.
    updater.UpdateSystem(pkg, QString());
    // The count is 1 because the refusal during the upload went only to startUp.
    EXPECT_EQ(prompter.messages.size(), 1);
}

TEST_F(MachineSoftwareTest, PackageKeptWhenTheMachineCannotTakeItNowOrTheUserDeclines)
{
    const QString pkg = package();
    // A machine at version 1.9, or one that does not answer, defers the package before the user is
    // asked, so no question is recorded for either.
    link.machine(QStringLiteral("1.9"), QStringLiteral("1"));
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::Deferred);
    link.answers = false;
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::Deferred);
    EXPECT_TRUE(prompter.questions.isEmpty());

    link.answers = true;
    link.machine(QStringLiteral("3.1"), QStringLiteral("1"));
    prompter.answer = false;
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::Declined);
    EXPECT_TRUE(QFile::exists(pkg));
    EXPECT_TRUE(journal.events.isEmpty());

    // "new" is not a number, so no version can be read from the name. The file is kept and nothing
    // is sent, even though the user would now agree.
    const QString badName = package(QStringLiteral("Qorv_Version_new.tar.gz"));
    prompter.answer = true;
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(badName, QString(), false, prompter), PackageUpload::BadName);
    EXPECT_TRUE(QFile::exists(badName));
    EXPECT_TRUE(journal.events.isEmpty());
}

TEST_F(MachineSoftwareTest, BusyMachineIsWaitedForWithABoundAndACancel)
{
    const QString pkg = package();
    link.busyPolls = 3; // the status says "not waiting" three times
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(pkg, QString(), false, prompter), PackageUpload::Installed);
    // The error appears once for the whole wait, not once for each of the three busy answers.
    EXPECT_EQ(prompter.errors, QStringList{QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")});
    EXPECT_EQ(prompter.pauseCount, 3);

    const QString second = package();
    prompter.pauseCount = 0;
    // The machine now stays busy for longer than any wait, so the limit decides: 4000 ms at 1000
    // ms per poll gives four pauses and a deferred package.
    link.busyPolls = 1000000;
    updater.idleWaitLimitMs = 4000;
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(second, QString(), false, prompter), PackageUpload::Deferred);
    EXPECT_EQ(prompter.pauseCount, 4);
    EXPECT_TRUE(QFile::exists(second));

    prompter.pauseCount = 0;
    prompter.cancelAfterPauses = 2;
    // The limit is raised to sixty pauses so that the cancel, and not the limit, ends this wait.
    // It does so at the third pause.
    updater.idleWaitLimitMs = 60000;
    EXPECT_EQ(updater.ActualizarSoftwareMaquina(second, QString(), false, prompter), PackageUpload::Cancelled);
    EXPECT_EQ(prompter.pauseCount, 3);
    EXPECT_TRUE(QFile::exists(second));
}

TEST_F(MachineSoftwareTest, StartUpUploadStopsAtAnEmptyPackage)
{
    package(QStringLiteral("Qorv_Version_1700.tar.gz"), QByteArray());
    package(QStringLiteral("Qorv_Version_1833.tar.gz"), "tarball");
    folder.write(QStringLiteral("unrelated.tar.gz"), "x");
    // The empty 1700 package is handled before 1833. It is reported and deleted, and the run ends
    // there, so the good package is left untouched and no login is made.
    updater.uploadWaitingPackages(QString(), prompter);
    EXPECT_EQ(prompter.errors.size(), 1);
    EXPECT_TRUE(prompter.errors.at(0).endsWith(QLatin1String(" Qorv_Version_1700.tar.gz")));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Qorv_Version_1700.tar.gz"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Qorv_Version_1833.tar.gz"))));
    EXPECT_TRUE(journal.events.isEmpty());

    // With the empty file gone, the second run reaches 1833 and sends it. The unrelated archive
    // has the right ending but not the expected name, so both runs leave it alone.
    updater.uploadWaitingPackages(QString(), prompter);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Qorv_Version_1833.tar.gz"))));
    EXPECT_TRUE(journal.events.contains(QStringLiteral("order UPDATESYSTEM;|")));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("unrelated.tar.gz"))));
}

} // namespace

/*
 * Runs the FTP and SSH uploaders against fake servers on loopback and checks the status each
 * attempt returns together with what the server really received. The fixture writes one binary
 * package into a temporary program folder, and the tests send it and compare the stored bytes with
 * the payload. That same folder holds the known host keys, so separately built key stores share
 * their records within a test. Logging is on while a fixture test runs, which lets the tests look
 * for passwords in the log file.
 */
#include "machine/UploaderFtp.h"
#include "machine/UploaderHostKeys.h"
#include "machine/UploaderSsh.h"

#include "UploaderFakeSshServer.h"
#include "base/Log.h"
#include "support/FakeFtpServer.h"
#include "support/LoopbackPort.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::test;
using S = UploadResult::Status;

namespace {

class UploaderTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The password checks search the log file, so they would prove nothing with logging off.
        LogSetEnabled(true);
        // payload is a member initializer, so it is already built when SetUp runs.
        folder.write(QStringLiteral("Qorv_Version_1833.tar.gz"), payload);
        package = folder.file(QStringLiteral("Qorv_Version_1833.tar.gz"));
    }
    void TearDown() override { LogSetEnabled(false); }
    // Gives an empty array, not a failure, when the log file cannot be opened.
    QByteArray log() const
    {
        QFile f(LogFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    UploaderTimeouts quick{3000, 5};
    // Binary bytes, a NUL among them: the length is the literal's, less its end.
    static constexpr char kChunk[] = "\x1f\x8b binary \r\n\0 data";
    // The chunk is 18 bytes, so the payload is 90000 bytes. Without the explicit length the copy
    // would stop at the NUL, after 12 bytes.
    QByteArray payload = QByteArray(kChunk, sizeof kChunk - 1).repeated(5000);
    QString package;
};

TEST_F(UploaderTest, HostKeyTrustOnFirstUse)
{
    UploaderHostKeys keys;
    EXPECT_EQ(keys.path(), folder.file(QStringLiteral("machine_known_hosts")));
    EXPECT_EQ(keys.check(QStringLiteral("127.0.0.1"), 22, QStringLiteral("ssh-ed25519 SHA256:one")),
              UploaderHostKeys::Verdict::FirstContact);
    // The first check has recorded the key, so the same question now gets a different answer.
    EXPECT_EQ(keys.check(QStringLiteral("127.0.0.1"), 22, QStringLiteral("ssh-ed25519 SHA256:one")),
              UploaderHostKeys::Verdict::Known);
    EXPECT_EQ(keys.check(QStringLiteral("127.0.0.1"), 22, QStringLiteral("ssh-ed25519 SHA256:two")),
              UploaderHostKeys::Verdict::Mismatch);
    // Records go by host and port together: the key just rejected on port 22 is a first contact on
    // 2222.
    EXPECT_EQ(keys.check(QStringLiteral("127.0.0.1"), 2222, QStringLiteral("ssh-ed25519 SHA256:two")),
              UploaderHostKeys::Verdict::FirstContact);
    // A new object finds the key on disk, and it is still the first one: a mismatch does not
    // overwrite the record.
    EXPECT_EQ(UploaderHostKeys().stored(QStringLiteral("127.0.0.1"), 22), QStringLiteral("ssh-ed25519 SHA256:one"));
}

TEST(UploaderFtpUrl, AbsolutePathsAndEncodedNames)
{
    // In an FTP URL the slash after the port is only a separator, and the path starts from the
    // login directory. The encoded %2F supplies the leading slash that makes it absolute.
    EXPECT_EQ(UploaderFtp::remoteUrl(QStringLiteral("127.0.0.1"), 21,
                                     QStringLiteral("/home/default/Qorv_Version_1833.tar.gz")),
              QStringLiteral("ftp://127.0.0.1:21/%2Fhome/default/Qorv_Version_1833.tar.gz"));
    // A bare # would start a fragment and cut the name short, so it travels as %23, and the space
    // as %20.
    EXPECT_EQ(UploaderFtp::remoteUrl(QStringLiteral("127.0.0.1"), 2121, QStringLiteral("/tmp/a b#c.tar.gz")),
              QStringLiteral("ftp://127.0.0.1:2121/%2Ftmp/a%20b%23c.tar.gz"));
}

TEST_F(UploaderTest, DestinationsOutsideLoopbackAndClosedPortsFail)
{
    UploaderFtp ftp(closedLoopbackPort(), quick);
    UploaderSsh ssh(closedLoopbackPort(), UploaderHostKeys(), quick);
    // Both uploaders point at a closed port, so Refused rather than Unreachable shows that the
    // address itself was turned down.
    EXPECT_EQ(ftp.login(QStringLiteral("192.0.2.7"), QStringLiteral("u"), QStringLiteral("p")).status, S::Refused);
    EXPECT_EQ(ssh.upload(QStringLiteral("192.0.2.7"), QStringLiteral("u"), QStringLiteral("p"),
                         QStringLiteral("/tmp/x"), package)
                  .status,
              S::Refused);
    EXPECT_EQ(ftp.login(QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("p")).status, S::Unreachable);
    EXPECT_EQ(ssh.login(QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("p")).status, S::Unreachable);
    // The port is closed here too, so FileUnreadable shows that the package is examined before a
    // failed connection is reported.
    EXPECT_EQ(ftp.upload(QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("p"),
                         QStringLiteral("/tmp/x"), folder.file(QStringLiteral("missing.tar.gz")))
                  .status,
              S::FileUnreadable);
}

TEST_F(UploaderTest, FtpLogsInPassivelyAndStoresTheFileWholeUnderTheAbsolutePath)
{
    FakeFtpServer server({QStringLiteral("zqeb/secret-ftp")});
    UploaderFtp ftp(server.port(), quick);
    EXPECT_EQ(ftp.login(QStringLiteral("127.0.0.1"), QStringLiteral("zqeb"), QStringLiteral("wrong")).status,
              S::LoginRefused);
    // The same uploader logs in right after a refusal, so a failed login must leave nothing behind
    // that blocks the next.
    EXPECT_TRUE(ftp.login(QStringLiteral("127.0.0.1"), QStringLiteral("zqeb"), QStringLiteral("secret-ftp")).ok());

    const UploadResult r = ftp.upload(QStringLiteral("127.0.0.1"), QStringLiteral("zqeb"), QStringLiteral("secret-ftp"),
                                      QStringLiteral("/home/default/Qorv_Version_1833.tar.gz"), package);
    ASSERT_TRUE(r.ok()) << r.detail.toStdString();
    EXPECT_EQ(server.files().value(QStringLiteral("/home/default/Qorv_Version_1833.tar.gz")), payload);
    const QStringList commands = server.commands();
    // Binary mode matters because an ASCII transfer may translate the line ending inside the
    // payload.
    EXPECT_TRUE(commands.contains(QStringLiteral("TYPE I")));
    // PORT and EPRT would ask the server to connect back; in passive mode the client opens the
    // data connection.
    EXPECT_TRUE(commands.filter(QRegularExpression(QStringLiteral("^PORT|^EPRT"))).isEmpty());
    EXPECT_FALSE(log().contains("secret-ftp"));
}

TEST_F(UploaderTest, FtpBrokenTransferIsAFailure)
{
    FakeFtpServer server({QStringLiteral("zqeb/zqeb")});
    // Far below the 90000 bytes of the package, so the break falls in the middle of the transfer.
    server.breakTransferAfter(1000);
    UploaderFtp ftp(server.port(), quick);
    const UploadResult r = ftp.upload(QStringLiteral("127.0.0.1"), QStringLiteral("zqeb"), QStringLiteral("zqeb"),
                                      QStringLiteral("/tmp/Qorv_Version_1833.tar.gz"), package);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(server.files().isEmpty());
}

// CANCELAR during a copy ends it: the machine never holds the whole
// package, and a cancel made before the copy sends nothing at all.
TEST_F(UploaderTest, CancelEndsTheCopyInFlight)
{
    FakeFtpServer ftpServer({QStringLiteral("zqeb/zqeb")});
    FakeSshServer sshServer({QStringLiteral("mivostrela/secret-ssh")});
    UploaderFtp ftp(ftpServer.port(), quick);
    UploaderSsh ssh(sshServer.port(), UploaderHostKeys(), quick);
    const QString path = QStringLiteral("/tmp/Qorv_Version_1833.tar.gz");
    // value() gives an empty array for a path the server does not hold, so a missing file and an
    // empty one look alike here.
    const auto stored = [&](bool viaSsh) {
        return viaSsh ? sshServer.files().value(path) : ftpServer.files().value(path);
    };
    for (const bool viaSsh : {false, true}) {
        SCOPED_TRACE(viaSsh ? "ssh" : "ftp");
        // The two classes are siblings, so one branch is cast to the base to give the conditional
        // a common type.
        Uploader& uploader = viaSsh ? static_cast<Uploader&>(ssh) : ftp;
        const QString user = viaSsh ? QStringLiteral("mivostrela") : QStringLiteral("zqeb");
        const QString password = viaSsh ? QStringLiteral("secret-ssh") : QStringLiteral("zqeb");
        for (const int asksBeforeCancel : {0, 3}) {
            SCOPED_TRACE(asksBeforeCancel);
            int asked = 0;
            // With 0 the first ask already cancels; with 3 the asks counted 1, 2 and 3 let the
            // copy go on and the fourth ends it.
            uploader.setCancelCheck([&] { return ++asked > asksBeforeCancel; });
            const UploadResult r = uploader.upload(QStringLiteral("127.0.0.1"), user, password, path, package);
            EXPECT_EQ(r.status, S::Cancelled) << r.detail.toStdString();
            // A partial file may remain after a cancel in mid-copy, but not the complete package.
            EXPECT_NE(stored(viaSsh), payload);
            if (asksBeforeCancel == 0)
                EXPECT_TRUE(stored(viaSsh).isEmpty());
        }
        // The last check refers to counters of the loop that has ended, so it must be removed
        // before the next upload calls it.
        uploader.setCancelCheck(nullptr);
        // A cancelled uploader has to stay usable: the same object now delivers the whole package.
        ASSERT_TRUE(uploader.upload(QStringLiteral("127.0.0.1"), user, password, path, package).ok());
        EXPECT_EQ(stored(viaSsh), payload);
    }
}

TEST_F(UploaderTest, SshChecksTheHostKeyBeforeAnyPasswordAndCopiesByScp)
{
    FakeSshServer server({QStringLiteral("mivostrela/secret-ssh")});
    UploaderSsh ssh(server.port(), UploaderHostKeys(), quick);

    EXPECT_EQ(ssh.login(QStringLiteral("127.0.0.1"), QStringLiteral("mivostrela"), QStringLiteral("wrong")).status,
              S::LoginRefused);
    // The key is on record although the login failed, so storing it does not depend on the
    // password being accepted.
    EXPECT_FALSE(UploaderHostKeys().stored(QStringLiteral("127.0.0.1"), server.port()).isEmpty()); // first contact

    const UploadResult r = ssh.upload(QStringLiteral("127.0.0.1"), QStringLiteral("mivostrela"),
                                      QStringLiteral("secret-ssh"),
                                      QStringLiteral("/home/mivostrela/Qorv_Version_1833.tar.gz"), package);
    ASSERT_TRUE(r.ok()) << r.detail.toStdString();
    EXPECT_EQ(server.files().value(QStringLiteral("/home/mivostrela/Qorv_Version_1833.tar.gz")), payload);

    server.replaceHostKey();
    // Earlier logins have left auth events, so the test compares counts instead of expecting none.
    const int authsBefore = server.events().filter(QStringLiteral("auth")).size();
    // The password is the correct one, which leaves the changed host key as the reason for the
    // failure.
    EXPECT_EQ(ssh.login(QStringLiteral("127.0.0.1"), QStringLiteral("mivostrela"), QStringLiteral("secret-ssh")).status,
              S::HostKeyMismatch);
    EXPECT_EQ(server.events().filter(QStringLiteral("auth")).size(), authsBefore); // no password went out
    EXPECT_FALSE(log().contains("secret-ssh"));
}

} // namespace

// The built updater program, copied beside a stub of the main program in a
// folder of its own, run against an update server on 127.0.0.1.
#include "UpdateProgramPath.h"
#include "UpdateServerFixture.h"
#include "support/WaitFor.h"

#include "support/data/DataFixture.h"

#include <QDate>
#include <QProcess>

using namespace qorv;
using namespace qorv::test;

namespace {

using UpdateProgramTest = UpdateServerTest;

TEST_F(UpdateProgramTest, RunsBesideItsHostWritesLastViewAndRestartsTheHostWithTheSwitch)
{
    const QString program = folder.file("Update");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QORV_UPDATE_PROGRAM), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    folder.write("Qorv", "#!/bin/sh\necho \"started $@\" > \"$(dirname \"$0\")/host.txt\"\n");
    QFile::setPermissions(folder.file("Qorv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    createDatabaseFile(folder.file("data.dat"), DatabaseKind::Main);
    setShared("LOG", "1");
    setShared("MAQ", "7");
    // A plain server of its own: the program runs in a process that does
    // not trust the test's certificate. Nothing newer: no dialog.
    LoopbackHttpServer plain;
    plain.serve("/p/update.ini", "[VERSION]\r\nMAQ=7\r\n");
    setShared("UPDSERVER_URL", plain.url("/p/"));

    QProcess run;
    run.setProgram(program);
    run.setArguments({"-p", "0", "0", "1"});
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start();
    ASSERT_TRUE(run.waitForStarted(qorv::test::faultLimitMs()));
    ASSERT_TRUE(waitFor([&] { return run.state() == QProcess::NotRunning; })) << "the updater did not end";
    EXPECT_EQ(run.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder.file("host.txt")); }));
    EXPECT_EQ(folder.read("host.txt"), QByteArray("started -p\n"));
    EXPECT_EQ(IniFile(folder.file("Update.ini")).readString("VERSION", "LASTVIEW"),
              QDate::currentDate().toString("yyyyMMdd"));
    EXPECT_EQ(plain.requestCount("/p/update.ini"), 2) << "found the server, then asked what is newer";
    EXPECT_TRUE(QString::fromUtf8(folder.read("Update.log")).contains(": UPD: host restarted: ")) << "its own log";
}

} // namespace

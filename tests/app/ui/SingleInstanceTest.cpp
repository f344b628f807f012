// One running copy per program folder: a second start hands over to the
// first, which is asked to come to the front.
#include "base/ProgramFolder.h"
#include "app/ui/SingleInstance.h"
#include "support/TempProgramFolder.h"
#include "UiTestHelpers.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qorv {
namespace {

class SingleInstanceTest : public test::ProgramFolderTest {
protected:
    void TearDown() override { setExecutableNameOverride(QString()); }
};

TEST_F(SingleInstanceTest, SecondStartHandsOverToTheFirst)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    SingleInstance first;
    ASSERT_FALSE(first.CheckPreviousInstance());
    EXPECT_TRUE(first.isFirst());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second;
    EXPECT_TRUE(second.CheckPreviousInstance());
    EXPECT_FALSE(second.isFirst());
    EXPECT_TRUE(raised.wait(3000));
    EXPECT_EQ(raised.count(), 1);
}

TEST_F(SingleInstanceTest, OtherExecutableNamesAndFoldersRunSideBySide)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    SingleInstance full;
    ASSERT_FALSE(full.CheckPreviousInstance());

    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    SingleInstance console;
    EXPECT_FALSE(console.CheckPreviousInstance());

    setExecutableNameOverride(QStringLiteral("Qorv"));
    test::TempProgramFolder otherFolder; // a copy of the program elsewhere
    SingleInstance copy;
    EXPECT_FALSE(copy.CheckPreviousInstance());
    EXPECT_NE(copy.serverName(), full.serverName());
}

TEST_F(SingleInstanceTest, TheLockIsFreedAtExit)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        SingleInstance first;
        ASSERT_FALSE(first.CheckPreviousInstance());
        EXPECT_TRUE(QFileInfo::exists(first.lockFilePath()));
    }
    SingleInstance next;
    EXPECT_FALSE(next.CheckPreviousInstance());
}

TEST_F(SingleInstanceTest, UnknownRequestsDoNotRaiseTheWindow)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    SingleInstance first;
    ASSERT_FALSE(first.CheckPreviousInstance());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    QLocalSocket socket;
    socket.connectToServer(first.serverName());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("QUIT\n");
    socket.waitForBytesWritten(2000);
    test::settle(200);
    EXPECT_EQ(raised.count(), 0);
}

} // namespace
} // namespace qorv

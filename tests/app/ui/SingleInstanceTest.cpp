// One running copy per program folder: a second start hands over to the
// first, which is asked to come to the front.
#include "UiTestHelpers.h"
#include "app/ui/SingleInstance.h"
#include "base/ProgramFolder.h"
#include "support/TempProgramFolder.h"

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
    ASSERT_TRUE(test::waitFor([&] { return raised.count() > 0; }));
    test::flushEvents();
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
    ASSERT_TRUE(socket.waitForConnected(test::faultLimitMs()));
    socket.write("QUIT\n");
    ASSERT_TRUE(socket.waitForBytesWritten(test::faultLimitMs()));
    // A second start after it: once its request has raised the window, the
    // first start has had the unknown one, which came before.
    SingleInstance second;
    EXPECT_TRUE(second.CheckPreviousInstance());
    ASSERT_TRUE(test::waitFor([&] { return raised.count() > 0; }));
    test::flushEvents();
    EXPECT_EQ(raised.count(), 1) << "the second start's request alone";
}

} // namespace
} // namespace qorv

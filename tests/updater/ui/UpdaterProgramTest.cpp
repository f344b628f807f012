// The updater program started while another program's restore holds the
// database's gate: the user sees that a restore is under way while it
// waits, and a restore that outlasts the wait is named in the program's
// language, never shown as a fault of the database file.
#include "support/PeerProcess.h"
#include "support/RestoreWaitProbe.h"
#include "support/TempProgramFolder.h"
#include "support/data/DataFixture.h"

#include "base/db/DatabaseGate.h"
#include "updater/ui/UpdaterProgram.h"

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::test;

namespace {

// The second program: a restore in its last step, holding the database's
// gate (args: the database) until told to go on.
TEST(UpdaterGatePeer, Run)
{
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    ASSERT_TRUE(holdGateAsARestore(peerArguments().value(0)));
}

using UpdaterProgramTest = ProgramFolderTest;

TEST_F(UpdaterProgramTest, AnUpdaterThatOutwaitsARestoreShowsTheWaitAndNamesTheRestore)
{
    createDatabaseFile(folder.file(QStringLiteral("data.dat")), DatabaseKind::Main);
    QProcess restore;
    startPeer(restore, QStringLiteral("UpdaterGatePeer.Run"), QStringLiteral("restore"),
              {folder.file(QStringLiteral("data.dat"))});
    ASSERT_TRUE(waitPeerReady(restore));
    const auto limit = qScopeGuard([before = gateWaitLimit()] { setGateWaitLimit(before); });
    // Long enough that a busy machine shows the waiting window and moves
    // its progress before the wait ends; short enough to outwait here.
    setGateWaitLimit(6000);
    RestoreWaitProbe probe;
    probe.arm();
    // Host mode 1: the updater opens the main database first.
    EXPECT_EQ(
        upd::runUpdaterProgram({QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")}),
        upd::UpdaterRunResult::DatabaseFailed);
    EXPECT_TRUE(probe.waitText.contains(QStringLiteral("RESTAURANDO UNA COPIA DE LA BASE DE DATOS")))
        << probe.waitText.toStdString();
    EXPECT_EQ(probe.message, restoreUnderWayText());
    EXPECT_TRUE(finishPeer(restore));
}

} // namespace

// What programs stopped dead leave beside the main database, and what the
// next start of the program makes of it: a killed backup's half-written
// copy and a killed program's in-use mark go; what a live program holds
// stays. Tried with real second programs, killed.
#include "base/FileHold.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/DatabaseUsers.h"
#include "data/DataModule.h"
#include "settings/DatabaseBackup.h"
#include "support/PeerProcess.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

using namespace qorv;

namespace {

const QString PeerTest = QStringLiteral("StartLeftoversPeer.Run");
const QString PeerConnection = QStringLiteral("leftovers_peer");

QStringList hidden(const QString& folder, const QString& pattern)
{
    QStringList names = QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    names.sort();
    return names;
}

// Waits until a file whose name ends in `suffix` is created in the folder
// watched by `watch`.
bool waitForCreated(int watch, const QByteArray& suffix)
{
    alignas(inotify_event) char events[8192];
    for (;;) {
        const ssize_t n = ::read(watch, events, sizeof events);
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len > 0 && QByteArray(e->name).endsWith(suffix))
                return true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

void killPeer(QProcess& p)
{
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(-1);
}

} // namespace

// The other program, by role:
// - "holder": opens the main database as the program does (its mark beside
//   it), then waits;
// - "backup": takes backups one after the other until it is killed;
// - "hold": holds a file, as a backup writing its copy holds its hold.
TEST(StartLeftoversPeer, Run)
{
    const QString role = test::peerRole();
    if (role.isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QString path = test::peerArguments().value(0);
    if (role == QLatin1String("hold")) {
        const FileHold hold = FileHold::tryHold(path);
        ASSERT_TRUE(hold.held());
        test::peerReadyThenWait();
        return;
    }
    ASSERT_TRUE(markDatabaseUse(path));
    ASSERT_TRUE(openDatabaseFile(PeerConnection, path, false, DatabaseKind::Main).ok());
    test::peerReadyThenWait();
    if (role == QLatin1String("backup")) {
        for (;;)
            CopiaSeguridadBD(QSqlDatabase::database(PeerConnection, false), BackupKind::User);
    }
    QSqlDatabase::database(PeerConnection, false).close();
    QSqlDatabase::removeDatabase(PeerConnection);
    forgetDatabaseUse(path);
}

class StartLeftoversTest : public test::ProgramFolderTest {
protected:
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv")); }
    void TearDown() override { setExecutableNameOverride(QString()); }
};

TEST_F(StartLeftoversTest, TheNextStartClearsWhatKilledProgramsLeftAndKeepsWhatLiveOnesHold)
{
    QString path;
    QString backups;
    {
        // A first start makes the database; enough rows that a copy takes a
        // while to write.
        TDM dm;
        ASSERT_EQ(dm.Open(), OpenStatus::Opened);
        path = dm.filePath(DatabaseKind::Main);
        backups = carpetaBackup(dm.mainDb());
        QSqlDatabase db = dm.mainDb();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE filler (x TEXT)")));
        ASSERT_TRUE(db.transaction());
        q.prepare(QStringLiteral("INSERT INTO filler VALUES (?)"));
        for (int i = 0; i < 20000; ++i) {
            q.addBindValue(QString(200, QChar(u'a' + i % 26)));
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(db.commit());
    }
    ASSERT_TRUE(QDir().mkpath(backups));

    // A backup killed while it writes its copy.
    {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(backups).constData(), IN_CREATE), 0);
        QProcess backup;
        test::startPeer(backup, PeerTest, QStringLiteral("backup"), {path});
        ASSERT_TRUE(test::waitPeerReady(backup));
        test::releasePeer(backup);
        ASSERT_TRUE(waitForCreated(watch, ".part"));
        killPeer(backup);
        ::close(watch);
    }
    ASSERT_FALSE(hidden(backups, QStringLiteral(".*.part")).isEmpty()) << "the killed backup left its half copy";

    // A program killed with the database open, and one still working.
    QProcess killed;
    test::startPeer(killed, PeerTest, QStringLiteral("holder"), {path});
    ASSERT_TRUE(test::waitPeerReady(killed));
    killPeer(killed);
    QProcess live;
    test::startPeer(live, PeerTest, QStringLiteral("holder"), {path});
    ASSERT_TRUE(test::waitPeerReady(live));
    const QString marks = QStringLiteral(".data.dat.*.inuse");
    // The killed backup's, the killed program's and the live one's.
    ASSERT_EQ(hidden(QFileInfo(path).absolutePath(), marks).size(), 3);

    {
        TDM dm;
        ASSERT_EQ(dm.Open(), OpenStatus::Opened);
        EXPECT_TRUE(hidden(backups, QStringLiteral(".*.part*")).isEmpty())
            << hidden(backups, QStringLiteral(".*")).join(u' ').toStdString();
        // Its own mark and the live program's.
        const QStringList left = hidden(QFileInfo(path).absolutePath(), marks);
        EXPECT_EQ(left.size(), 2) << left.join(u' ').toStdString();
        EXPECT_TRUE(left.join(u' ').contains(QStringLiteral(".%1.inuse").arg(live.processId())));
        EXPECT_FALSE(left.join(u' ').contains(QStringLiteral(".%1.inuse").arg(killed.processId())));
        const QList<DatabaseUser> others = otherDatabaseUsers(path);
        ASSERT_EQ(others.size(), 1);
        EXPECT_EQ(others.front().pid, live.processId());
    }
    EXPECT_TRUE(test::finishPeer(live));
}

// A copy being written by a live program (here or on another workstation)
// is no leftover: only a copy whose writer is gone is cleared.
TEST_F(StartLeftoversTest, AHalfCopyIsClearedOnlyWhenNobodyWritesIt)
{
    const QString backups = folder.file(QStringLiteral("backup"));
    ASSERT_TRUE(QDir().mkpath(backups));
    folder.write(QStringLiteral("backup/.Data_20261214_101010.dat.pc1.11.part"), "half");
    folder.write(QStringLiteral("backup/.Data_20261214_101010.dat.pc1.11.part-journal"), "half");
    folder.write(QStringLiteral("backup/.Data_20261214_111111.dat.pc2.22.part"), "being written");
    folder.write(QStringLiteral("backup/.Data_20261214_111111.dat.pc2.22.part.hold"), "");
    folder.write(QStringLiteral("backup/.Data_20261214_121212.dat.pc3.33.part.hold"), "");
    folder.write(QStringLiteral("backup/Data_20261214_090909.dat"), "whole copy");
    QProcess writer;
    test::startPeer(writer, PeerTest, QStringLiteral("hold"),
                    {folder.file(QStringLiteral("backup/.Data_20261214_111111.dat.pc2.22.part.hold"))});
    ASSERT_TRUE(test::waitPeerReady(writer));

    EXPECT_EQ(clearDeadBackupParts(backups), 1);
    EXPECT_EQ(hidden(backups, QStringLiteral("*")),
              (QStringList{QStringLiteral(".Data_20261214_111111.dat.pc2.22.part"),
                           QStringLiteral(".Data_20261214_111111.dat.pc2.22.part.hold"),
                           QStringLiteral("Data_20261214_090909.dat")}));
    EXPECT_TRUE(test::finishPeer(writer));
    EXPECT_EQ(clearDeadBackupParts(backups), 1);
    EXPECT_EQ(hidden(backups, QStringLiteral("*")), QStringList{QStringLiteral("Data_20261214_090909.dat")});
}

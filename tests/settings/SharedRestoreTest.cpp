// Restores and backups of a database that other programs may hold at the
// same time (the other edition on the same program folder, another
// workstation), tried with real second programs.
#include "base/db/Database.h"
#include "base/db/DatabaseGate.h"
#include "base/db/DatabaseUsers.h"
#include "settings/DatabaseBackup.h"
#include "settings/DatabaseRestore.h"
#include "support/PeerProcess.h"
#include "support/PlantedFifo.h"
#include "support/TempProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

using namespace qorv;

namespace {

const QString PeerTest = QStringLiteral("SharedRestorePeer.Run");
const QString PeerConnection = QStringLiteral("peer_main");

bool openMain(const QString& name, const QString& path)
{
    return openDatabaseFile(name, path, false, DatabaseKind::Main).ok();
}

void closeConnection(const QString& name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool setParam(const QString& connection, const QString& value)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("UPDATE CONF SET Param = ?"));
    q.addBindValue(value);
    return q.exec();
}

// What the file says, read by a connection of its own; "error: ..." when it
// does not open as this program's main database or fails its page check.
QString paramOf(const QString& path)
{
    const QString name = QStringLiteral("shared_peek");
    QString value;
    if (!openMain(name, path)) {
        value = QStringLiteral("error: does not open");
    } else {
        QSqlQuery q(QSqlDatabase::database(name, false));
        value = q.exec(QStringLiteral("SELECT Param FROM CONF")) && q.next() ? q.value(0).toString()
                                                                             : QStringLiteral("error: no CONF");
    }
    closeConnection(name);
    const OpenOutcome check = checkDatabaseIntegrity(path);
    if (!check.ok())
        value = QStringLiteral("error: ") + check.detail;
    return value;
}

} // namespace

// The second program, by role:
// - "holder": opens the main database as the program does (its mark beside
//   it), then waits;
// - "plain": opens it with SQLite alone, as a program that leaves no mark;
// - "restorer": restores a backup over it and ends abruptly at one step;
// - "backup": takes backups of it one after the other until it is killed;
// - "opener": starts as the program does (through the restore's gate),
//   writes "opener" and stops dead with the database open. It says
//   "waiting" when it finds a restore replacing the file, and "written".
TEST(SharedRestorePeer, Run)
{
    const QString role = test::peerRole();
    if (role.isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = test::peerArguments();
    const QString path = args.value(0);
    if (role == QLatin1String("holder") || role == QLatin1String("plain")) {
        if (role == QLatin1String("holder")) {
            ASSERT_TRUE(markDatabaseUse(path));
            ASSERT_TRUE(openMain(PeerConnection, path));
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), PeerConnection);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
        }
        {
            QSqlQuery q(QSqlDatabase::database(PeerConnection, false));
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT Param FROM CONF")) && q.next());
        }
        test::peerReadyThenWait();
        closeConnection(PeerConnection);
        forgetDatabaseUse(path);
    } else if (role == QLatin1String("restorer")) {
        const int stopAt = args.value(2).toInt();
        setRestoreStepHook([stopAt](RestoreStep step) {
            if (int(step) == stopAt)
                ::_exit(7); // as a power cut would: nothing after it runs
        });
        ASSERT_TRUE(openMain(PeerConnection, path));
        const RestoreOutcome r = RestaurarCopia(QSqlDatabase::database(PeerConnection, false), args.value(1),
                                                [] { QSqlDatabase::database(PeerConnection, false).close(); });
        setRestoreStepHook({});
        closeConnection(PeerConnection);
        ASSERT_TRUE(r.ok) << r.detail.toStdString();
    } else if (role == QLatin1String("opener")) {
        std::fputs(DatabaseGate::closedByOther(path) ? "waiting\n" : "entering\n", stdout);
        std::fflush(stdout);
        QString why;
        ASSERT_TRUE(enterDatabase(path, &why)) << why.toStdString();
        ASSERT_TRUE(openMain(PeerConnection, path));
        ASSERT_TRUE(setParam(PeerConnection, QStringLiteral("opener")));
        std::fputs("written\n", stdout);
        std::fflush(stdout);
        ::_exit(0); // its write-ahead log stays beside the file it opened
    } else if (role == QLatin1String("backup")) {
        ASSERT_TRUE(openMain(PeerConnection, path));
        test::peerReadyThenWait();
        for (;;)
            CopiaSeguridadBD(QSqlDatabase::database(PeerConnection, false), BackupKind::User);
    }
}

class SharedRestoreTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        path = folder.file(QStringLiteral("data.dat"));
        QString error;
        ASSERT_TRUE(createDatabase(path, DatabaseKind::Main, &error)) << error.toStdString();
        ASSERT_TRUE(openMain(kConn, path));
        ASSERT_TRUE(setParam(kConn, QStringLiteral("backed up")));
        const BackupResult b = CopiaSeguridadBD(QSqlDatabase::database(kConn, false), BackupKind::Scheduled);
        ASSERT_TRUE(b.ok);
        backup = b.target;
        ASSERT_TRUE(setParam(kConn, QStringLiteral("current")));
    }
    void TearDown() override { closeConnection(kConn); }

    RestoreOutcome restore()
    {
        if (!QSqlDatabase::database(kConn, false).isOpen())
            EXPECT_TRUE(openMain(kConn, path));
        return RestaurarCopia(QSqlDatabase::database(kConn, false), backup,
                              [] { QSqlDatabase::database(kConn, false).close(); });
    }

    static inline const QString kConn = QStringLiteral("shared_restore_main");
    QString path;
    QString backup;
};

TEST_F(SharedRestoreTest, ARestoreIsRefusedWhileAnotherProgramHoldsTheDatabaseNamingIt)
{
    const QString programName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const struct {
        const char* role;
        QString named; // what the refusal names
    } cases[] = {
        {"holder", programName + QStringLiteral(" (") + QSysInfo::machineHostName() + QLatin1Char(')')},
        {"plain", QStringLiteral("OTRO PROGRAMA")},
    };
    for (const auto& c : cases) {
        QProcess peer;
        test::startPeer(peer, PeerTest, QString::fromLatin1(c.role), {path});
        ASSERT_TRUE(test::waitPeerReady(peer)) << c.role;

        const RestoreOutcome refused = restore();
        EXPECT_FALSE(refused.ok) << c.role;
        EXPECT_TRUE(refused.message.contains(c.named)) << c.role << ": " << refused.message.toStdString();
        EXPECT_TRUE(refused.message.contains(QStringLiteral("CIERRE ANTES"))) << refused.message.toStdString();
        EXPECT_EQ(paramOf(path), QStringLiteral("current")) << c.role;
        EXPECT_TRUE(test::finishPeer(peer)) << c.role;
    }
    // Once they have ended, the restore goes through.
    const RestoreOutcome r = restore();
    EXPECT_TRUE(r.ok) << r.detail.toStdString();
    closeConnection(kConn);
    EXPECT_EQ(paramOf(path), QStringLiteral("backed up"));
}

TEST_F(SharedRestoreTest, TheMarkOfAProgramThatDiedDoesNotHoldTheRestoreBack)
{
    QProcess peer;
    test::startPeer(peer, PeerTest, QStringLiteral("holder"), {path});
    ASSERT_TRUE(test::waitPeerReady(peer));
    ASSERT_EQ(otherDatabaseUsers(path).size(), 1);
    peer.kill();
    peer.waitForFinished(-1);
    const QStringList marks =
        QDir(folder.path()).entryList({QStringLiteral(".data.dat.*.inuse")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(marks.size(), 1) << "the dead program's mark stays until someone finds it";

    EXPECT_TRUE(otherDatabaseUsers(path).isEmpty());
    EXPECT_TRUE(
        QDir(folder.path()).entryList({QStringLiteral(".data.dat.*.inuse")}, QDir::Files | QDir::Hidden).isEmpty());
    const RestoreOutcome r = restore();
    EXPECT_TRUE(r.ok) << r.detail.toStdString();
    closeConnection(kConn);
    EXPECT_EQ(paramOf(path), QStringLiteral("backed up"));
}

// The program doing the restore stops dead at each step in turn; the next
// start finds the old database or the new one, whole, with no log of the
// other beside it.
TEST_F(SharedRestoreTest, ARestoreStoppedAtAnyStepLeavesTheOldOrTheNewDatabase)
{
    const struct {
        RestoreStep step;
        const char* found;
    } cases[] = {
        {RestoreStep::Checked, "current"},           {RestoreStep::SafetyCopyTaken, "current"},
        {RestoreStep::ConnectionsClosed, "current"}, {RestoreStep::LogEnded, "current"},
        {RestoreStep::Replaced, "backed up"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(openMain(kConn, path));
        ASSERT_TRUE(setParam(kConn, QStringLiteral("current")));
        closeConnection(kConn);

        QString said;
        EXPECT_FALSE(
            test::runPeer(PeerTest, QStringLiteral("restorer"), {path, backup, QString::number(int(c.step))}, &said))
            << "the restorer did not stop at step " << int(c.step);
        EXPECT_TRUE(QFileInfo::exists(path)) << int(c.step);
        EXPECT_EQ(paramOf(path), QLatin1String(c.found)) << int(c.step);
    }
}

// A program started in the restore's last moment, between its last check
// and its rename: it waits until the file is replaced and works on the
// restored one, whose next open finds it whole with that program's write.
TEST_F(SharedRestoreTest, AProgramStartedInTheRestoresLastMomentWorksOnTheRestoredFile)
{
    QProcess opener;
    QByteArray said;
    setRestoreStepHook([&](RestoreStep step) {
        if (step != RestoreStep::LogEnded)
            return;
        test::startPeer(opener, PeerTest, QStringLiteral("opener"), {path});
        opener.closeWriteChannel();
        // Until it has written, or waits to come in.
        while (!said.contains("written\n") && !said.contains("waiting\n") && opener.waitForReadyRead(-1))
            said += opener.readAllStandardOutput();
    });
    const RestoreOutcome r = restore();
    setRestoreStepHook({});
    closeConnection(kConn);
    ASSERT_TRUE(opener.waitForFinished(-1));
    said += opener.readAllStandardOutput();
    EXPECT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(opener.exitCode(), 0) << opener.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains("waiting\n")) << said.toStdString();
    EXPECT_EQ(paramOf(path), QStringLiteral("opener"));
}

// The copy restored, and every other, keeps its content: the copy of what
// the database held before the restore, taken in the same second as a
// copy of that name, takes a name of its own. Every second the restore
// may take holds a copy already.
TEST_F(SharedRestoreTest, ARestoreNeverReplacesACopyTakenInTheSameSecond)
{
    const QString backups = QFileInfo(backup).absolutePath();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList sameSecond;
    for (int s = 0; s < 60; ++s) {
        const QString name =
            QStringLiteral("Data_%1.dat").arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd_HHmmss")));
        ASSERT_TRUE(QFile::copy(backup, QDir(backups).filePath(name)));
        sameSecond << name;
    }
    closeConnection(kConn);
    QString said;
    EXPECT_TRUE(test::runPeer(PeerTest, QStringLiteral("restorer"),
                              {path, QDir(backups).filePath(sameSecond.first()), QStringLiteral("-1")}, &said))
        << said.toStdString();
    EXPECT_EQ(paramOf(path), QStringLiteral("backed up"));
    for (const QString& name : sameSecond)
        EXPECT_EQ(paramOf(QDir(backups).filePath(name)), QStringLiteral("backed up")) << name.toStdString();
    QStringList before;
    for (const QString& name : listarCopias(backups))
        if (!sameSecond.contains(name) && paramOf(QDir(backups).filePath(name)) == QLatin1String("current"))
            before << name;
    EXPECT_EQ(before.size(), 1) << "the database as it was, under a name of its own";
}

TEST(SharedBackupList, OnlyWholeCopiesAreOffered)
{
    test::TempProgramFolder folder;
    for (const char* name : {"Data_20240101_101010.dat", ".Data_20240101_111111.dat.123.part",
                             ".Data_20240101_111111.dat.123.part-journal", "Data_20240101_121212.dat-journal",
                             "Data_20240101_121212.dat-wal", "Data_20240101_121212.dat-shm", ".hidden.dat"})
        folder.write(QString::fromLatin1(name), "x");
    QDir().mkpath(folder.file(QStringLiteral("sub")));
    EXPECT_EQ(listarCopias(folder.path()), QStringList{QStringLiteral("Data_20240101_101010.dat")});
}

// A backup killed at any moment leaves nothing the restore list offers but
// whole copies: the program taking backups is killed the moment anything
// appears in the backup folder.
TEST_F(SharedRestoreTest, AKilledBackupLeavesNoCopyThatIsNotWhole)
{
    // Enough rows that a copy takes a while to write.
    {
        QSqlDatabase db = QSqlDatabase::database(kConn, false);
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
    const QString backups = carpetaBackup(QSqlDatabase::database(kConn, false));
    const QStringList before = listarCopias(backups);
    for (int round = 0; round < 3; ++round) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(backups).constData(), IN_CREATE | IN_MOVED_TO), 0);
        QProcess peer;
        test::startPeer(peer, PeerTest, QStringLiteral("backup"), {path});
        ASSERT_TRUE(test::waitPeerReady(peer));
        test::releasePeer(peer);
        char events[4096];
        ASSERT_GT(::read(watch, events, sizeof events), 0);
        ::kill(pid_t(peer.processId()), SIGKILL);
        peer.waitForFinished(-1);
        ::close(watch);

        for (const QString& name : listarCopias(backups)) {
            if (before.contains(name))
                continue;
            const QString copy = QDir(backups).filePath(name);
            EXPECT_TRUE(checkDatabaseIntegrity(copy).ok()) << name.toStdString();
            EXPECT_EQ(paramOf(copy), QStringLiteral("current")) << name.toStdString();
        }
    }
}

// The gate beside the database planted as what is not a plain file: a
// program starting (a second program, through the gate) never waits on it
// and goes in, and a restore is refused naming the gate, not a program to
// close; what a link points at is left as it was.
TEST_F(SharedRestoreTest, AGatePlantedAsAFifoLinkOrFolderIsNamedAndHangsNothing)
{
    const QString gate = folder.file(QStringLiteral(".data.dat.gate"));
    const QString outside = folder.file(QStringLiteral("outside.txt"));
    for (const char* kind : {"fifo", "link", "folder"}) {
        SCOPED_TRACE(kind);
        QFile::remove(gate);
        QDir(gate).removeRecursively();
        {
            QFile f(outside);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept\n");
        }
        std::unique_ptr<test::PlantedFifo> fifo;
        if (QByteArray(kind) == "fifo") {
            fifo = std::make_unique<test::PlantedFifo>(gate);
            ASSERT_TRUE(fifo->made());
        } else if (QByteArray(kind) == "link") {
            ASSERT_TRUE(QFile::link(outside, gate));
        } else {
            ASSERT_TRUE(QDir().mkdir(gate));
        }
        const RestoreOutcome refused = restore();
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.message.contains(QStringLiteral(".data.dat.gate"))) << refused.message.toStdString();
        EXPECT_FALSE(refused.message.contains(QStringLiteral("CIERRE ANTES"))) << refused.message.toStdString();

        QProcess opener;
        test::startPeer(opener, PeerTest, QStringLiteral("opener"), {path});
        opener.closeWriteChannel();
        ASSERT_TRUE(opener.waitForFinished(-1));
        const QByteArray said = opener.readAllStandardOutput() + opener.readAllStandardError();
        EXPECT_EQ(opener.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("written\n")) << said.toStdString();
        if (fifo)
            EXPECT_FALSE(fifo->done()) << "a program waited on the planted gate";
        EXPECT_EQ(paramOf(path), QStringLiteral("opener"));
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "kept\n");
    }
    QFile::remove(gate);
    QDir(gate).removeRecursively();
}

// The updater and a restore on one database, in two programs: the updater
// comes in through the restore's gate and leaves its mark like the program,
// so an upgrade is never made to the file a restore puts aside nor recorded
// over the file it puts back, and a restore is refused while the updater
// holds the database, naming it.
#include "UpdaterTestSupport.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/db/DatabaseUsers.h"
#include "settings/DatabaseBackup.h"
#include "settings/DatabaseRestore.h"
#include "support/PeerProcess.h"
#include "support/TempProgramFolder.h"
#include "support/data/DataFixture.h"
#include "updater/DatabaseUpdate.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::test;

namespace {

const QString PeerTest = QStringLiteral("UpdateAndRestorePeer.Run");
const QString Connection = QStringLiteral("update_restore_main");

void closeConnection(const QString& name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// True when the process `pid` has the restore's gate beside `database` open
// (it is waiting at it, or passing it).
bool atTheGate(qint64 pid, const QString& database)
{
    const QString gate = QLatin1Char('.') + QFileInfo(database).fileName() + QStringLiteral(".gate");
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().endsWith(QLatin1Char('/') + gate))
            return true;
    return false;
}

} // namespace

// The second program, by role, in the program folder of the first:
// - "upgrade": applies the package (args: package, ini) and ends;
// - "updater": opens the updater's data module, says ready and waits.
TEST(UpdateAndRestorePeer, Run)
{
    const QString role = peerRole();
    if (role.isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    if (role == QLatin1String("upgrade")) {
        QString message;
        ASSERT_TRUE(ApplyDatabaseUpdate(12, args.value(0), args.value(1), nullptr, &message)) << message.toStdString();
    } else if (role == QLatin1String("updater")) {
        TDMU dmu;
        QString error;
        ASSERT_TRUE(dmu.open(&error)) << error.toStdString();
        peerReadyThenWait();
    }
}

class UpdateAndRestoreTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        path = folder.file(QStringLiteral("data.dat"));
        ini = folder.file(QStringLiteral("Qorv.ini"));
        createDatabaseFile(path, DatabaseKind::Main);
        execOn(path, QStringLiteral("UPDATE CONF SET Param = 'backed up'"));
        ASSERT_TRUE(openDatabaseFile(Connection, path, false, DatabaseKind::Main).ok());
        const BackupResult b = CopiaSeguridadBD(QSqlDatabase::database(Connection, false), BackupKind::Scheduled);
        ASSERT_TRUE(b.ok);
        backup = b.target;
        QSqlQuery q(QSqlDatabase::database(Connection, false));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE CONF SET Param = 'current'")));

        QDir().mkpath(folder.file(QStringLiteral("UPDATE")));
        package = folder.file(QStringLiteral("UPDATE/BD_12.upd"));
        QFile f(package);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(toCp1252(asVersion(Schema::builtInText(DatabaseKind::Main), 12)
                         + QStringLiteral("12|T|[MEDICAMENTO]|[Nuevo]|11|30|||\n")));
    }
    void TearDown() override { closeConnection(Connection); }

    RestoreOutcome restore()
    {
        if (!QSqlDatabase::database(Connection, false).isOpen())
            EXPECT_TRUE(openDatabaseFile(Connection, path, false, DatabaseKind::Main).ok());
        return RestaurarCopia(QSqlDatabase::database(Connection, false), backup,
                              [] { QSqlDatabase::database(Connection, false).close(); });
    }

    // What data.dat holds: its CONF value, the schema version it records
    // and whether the package's new column is there.
    std::string state()
    {
        QString out;
        withDatabase(path, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT Param FROM CONF"));
            out = q.next() ? q.value(0).toString() : QStringLiteral("?");
            q.exec(QStringLiteral("PRAGMA user_version"));
            out += QStringLiteral(", version ") + (q.next() ? q.value(0).toString() : QStringLiteral("?"));
            out += db.record(QStringLiteral("MEDICAMENTO")).contains(QStringLiteral("Nuevo"))
                ? QStringLiteral(", upgraded")
                : QString();
        });
        return out.toStdString();
    }
    QString recorded() const { return IniFile(ini).readString(QStringLiteral("VERSION"), QStringLiteral("BD")); }

    QString path, ini, backup, package;
};

// The updater starts between the restore's last check and its rename: it
// waits at the gate and upgrades the restored file, and BD is recorded
// over the file that holds the upgrade.
TEST_F(UpdateAndRestoreTest, AnUpgradeStartedInTheRestoresLastMomentUpgradesTheRestoredFile)
{
    QProcess updater;
    setRestoreStepHook([&](RestoreStep step) {
        if (step != RestoreStep::LogEnded)
            return;
        startPeer(updater, PeerTest, QStringLiteral("upgrade"), {package, ini});
        updater.closeWriteChannel();
        ASSERT_TRUE(updater.waitForStarted(-1));
        // Until it waits at the gate, or has done its work without.
        while (updater.state() != QProcess::NotRunning && !atTheGate(updater.processId(), path))
            updater.waitForFinished(20);
    });
    const RestoreOutcome r = restore();
    setRestoreStepHook({});
    closeConnection(Connection);
    ASSERT_TRUE(updater.state() == QProcess::NotRunning || updater.waitForFinished(-1));
    EXPECT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardOutput().toStdString();
    EXPECT_EQ(state(), "backed up, version 12, upgraded");
    EXPECT_EQ(recorded(), QStringLiteral("12"));
    EXPECT_FALSE(QFileInfo::exists(package));
}

// While the updater holds the database (its window is up), a restore is
// refused naming it, and the database stays as it was.
TEST_F(UpdateAndRestoreTest, ARestoreIsRefusedWhileTheUpdaterHoldsTheDatabaseNamingIt)
{
    QProcess updater;
    startPeer(updater, PeerTest, QStringLiteral("updater"));
    ASSERT_TRUE(waitPeerReady(updater));
    const RestoreOutcome refused = restore();
    const QString named = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(" (")
        + QSysInfo::machineHostName() + QLatin1Char(')');
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.contains(named)) << refused.message.toStdString();
    EXPECT_TRUE(finishPeer(updater));
    closeConnection(Connection);
    EXPECT_EQ(state(), "current, version 0");

    // Once the updater has ended, its mark is gone and the restore goes through.
    const RestoreOutcome r = restore();
    closeConnection(Connection);
    EXPECT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(state(), "backed up, version 0");
}

// Run in this program, the updater leaves no mark behind once done: a
// restore after it goes through.
TEST_F(UpdateAndRestoreTest, AnUpgradeLeavesNoMarkBehind)
{
    closeConnection(Connection);
    QString message;
    ASSERT_TRUE(ApplyDatabaseUpdate(12, package, ini, nullptr, &message)) << message.toStdString();
    EXPECT_FALSE(holdsDatabaseUse(path));
    {
        TDMU dmu;
        ASSERT_TRUE(dmu.open());
        EXPECT_TRUE(holdsDatabaseUse(path));
    }
    EXPECT_FALSE(holdsDatabaseUse(path));
    EXPECT_EQ(state(), "current, version 12, upgraded");
}

// The updater upgrades and ends; then copies are restored, the one from
// before the upgrade and one from after it. Each time the schema version
// recorded for the updater is the restored file's, the user is told when
// the upgrade goes back, and the updater offers and applies it again.
TEST_F(UpdateAndRestoreTest, TheVersionRecordedForTheUpdaterFollowsTheRestoredCopy)
{
    closeConnection(Connection);
    const QString before = backup;
    const QByteArray packageText = folder.read(QStringLiteral("UPDATE/BD_12.upd"));
    QString said;
    ASSERT_TRUE(runPeer(PeerTest, QStringLiteral("upgrade"), {package, ini}, &said)) << said.toStdString();
    ASSERT_EQ(state(), "current, version 12, upgraded");
    ASSERT_EQ(recorded(), QStringLiteral("12"));
    QString after;
    {
        ASSERT_TRUE(openDatabaseFile(Connection, path, false, DatabaseKind::Main).ok());
        const BackupResult b = CopiaSeguridadBD(QSqlDatabase::database(Connection, false), BackupKind::User);
        ASSERT_TRUE(b.ok);
        after = b.target;
        closeConnection(Connection);
    }
    // The server's list, as the updater compares it with what is recorded.
    folder.write(QStringLiteral("server.ini"), "[VERSION]\r\nBD=12\r\n");
    const auto upgradeOffered = [&] {
        return upd::ServerVersionIfNewer(upd::installedVersionsIni(upd::hostIniPath()),
                                         folder.file(QStringLiteral("server.ini")), QStringLiteral("VERSION"),
                                         QStringLiteral("BD"));
    };
    ASSERT_FALSE(upgradeOffered());

    const struct {
        const char* name;
        QString copy;
        std::string state;
        QString recorded;
        bool toldUpgradeAgain;
    } cases[] = {
        {"the copy from before the upgrade", before, "backed up, version 0", QStringLiteral("0"), true},
        {"the copy from after it", after, "current, version 12, upgraded", QStringLiteral("12"), false},
    };
    for (const auto& c : cases) {
        backup = c.copy;
        const RestoreOutcome r = restore();
        closeConnection(Connection);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.detail.toStdString();
        EXPECT_EQ(state(), c.state) << c.name;
        EXPECT_EQ(recorded(), c.recorded) << c.name;
        EXPECT_EQ(upgradeOffered(), c.toldUpgradeAgain) << c.name;
        EXPECT_EQ(r.message.contains(QStringLiteral("LA PROXIMA ACTUALIZACION VOLVERA A APLICAR LA VERSION 12")),
                  c.toldUpgradeAgain)
            << c.name << ": " << r.message.toStdString();
    }

    // Back to the copy from before the upgrade: the next update applies it
    // again to the restored file.
    backup = before;
    ASSERT_TRUE(restore().ok);
    closeConnection(Connection);
    folder.write(QStringLiteral("UPDATE/BD_12.upd"), packageText);
    ASSERT_TRUE(runPeer(PeerTest, QStringLiteral("upgrade"), {package, ini}, &said)) << said.toStdString();
    EXPECT_EQ(state(), "backed up, version 12, upgraded");
    EXPECT_EQ(recorded(), QStringLiteral("12"));
}

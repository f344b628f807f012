/*
 * Exercises the database copy against a real SQLite file in a temporary program folder. The
 * fixture opens a small database in write-ahead mode with two patients, and the tests ask for
 * copies through that open connection. Results are checked three ways: the returned BackupResult,
 * the file on disk, which is reopened on a connection of its own, and the program log. Failures
 * are provoked by a blocked folder, an open transaction and a closed database.
 */
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/DatabaseBackup.h"

#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Holds the main connection by name only. Tests fetch a handle when they need one, so none
// outlives TearDown, which has to release the connection.
class DatabaseBackupTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The tests read Qorv.log, so the program name is fixed here; the test binary has another
        // name.
        setExecutableNameOverride(QStringLiteral("Qorv"));
        LogSetEnabled(true);
        QDir().mkpath(folder.file(QStringLiteral("db")));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        // The database sits in a db subfolder because the copies are expected beside it, in
        // db/backup.
        db.setDatabaseName(folder.file(QStringLiteral("db/data.dat")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Paciente (idPaciente INTEGER PRIMARY KEY, Nombre TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Recarga (IdRecarga INTEGER PRIMARY KEY)")));
        // Rows still in the write-ahead log must reach the copy too.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Paciente (Nombre) VALUES ('ANA'), ('LUIS')")));
    }
    void TearDown() override
    {
        {
            // The false keeps Qt from reopening a connection that a test has already closed.
            QSqlDatabase db = QSqlDatabase::database(kConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
        LogSetEnabled(false);
        setExecutableNameOverride(QString());
    }
    QSqlDatabase db() const { return QSqlDatabase::database(kConnection, false); }

    static inline const QString kConnection = QStringLiteral("backup_main");
};

// Returns -1 when the file cannot be opened or has no Paciente table, so a broken copy is not
// mistaken for an empty one, which gives 0. The query and the handle live in the inner block so
// that both are gone before the connection is removed.
int countPatients(const QString& path)
{
    int n = -1;
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backup_read"));
        copy.setDatabaseName(path);
        if (copy.open()) {
            QSqlQuery q(copy);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM Paciente")) && q.next())
                n = q.value(0).toInt();
            copy.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("backup_read"));
    return n;
}

TEST_F(DatabaseBackupTest, EveryKindCopiesTheOpenDatabase)
{
    struct Case {
        BackupKind kind;
        const char* namePattern;
        bool shown;
    } cases[] = {
        {BackupKind::Scheduled, R"(^Data_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}_backup\.dat$)", false},
        {BackupKind::User, R"(^Data_\d{8}_\d{6}\.dat$)", true},
        {BackupKind::BeforeUpgrade, R"(^Data_ActBD_\d{8}_\d{6}\.dat$)", false},
    };
    // The kinds differ in file name and in whether the user is shown the result; the message and
    // the contents are the same.
    for (const Case& c : cases) {
        const BackupResult r = CopiaSeguridadBD(db(), c.kind);
        ASSERT_TRUE(r.ok) << int(c.kind);
        EXPECT_EQ(r.message, QStringLiteral("BACKUP REALIZADA CORRECTAMENTE"));
        EXPECT_EQ(r.showToUser, c.shown);
        const QFileInfo target(r.target);
        EXPECT_EQ(target.absolutePath(), QDir(folder.file(QStringLiteral("db/backup"))).absolutePath());
        EXPECT_TRUE(QRegularExpression(QLatin1String(c.namePattern)).match(target.fileName()).hasMatch())
            << target.fileName().toStdString();
        EXPECT_EQ(countPatients(r.target), 2);
        // Qt reports the rights of the current user next to those of the owner, so the user bits
        // are masked out. Any group or other bit left over makes the comparison fail.
        EXPECT_EQ(QFile::permissions(r.target) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << "a copy of every patient's data is readable by its owner only";
    }
    const QByteArray log = folder.read(QStringLiteral("Qorv.log"));
    // The number in brackets tells the kinds apart; a user's copy is logged as (2).
    EXPECT_TRUE(log.contains(": BACKUP: BACKUP REALIZADA CORRECTAMENTE (1)"));
    EXPECT_TRUE(log.contains(": BACKUP: BACKUP REALIZADA CORRECTAMENTE (2)"));
    EXPECT_TRUE(log.contains(": BACKUP: BACKUP REALIZADA CORRECTAMENTE (3)"));
}

TEST_F(DatabaseBackupTest, AFailedCopyIsReportedAsFailure)
{
    // The backup folder cannot be made: a file stands in its place.
    folder.write(QStringLiteral("db/backup"), "not a folder");
    BackupResult r = CopiaSeguridadBD(db(), BackupKind::User);
    EXPECT_FALSE(r.ok);
    // Said with its reason, naming the folder.
    const QString said = QStringLiteral("BACKUP NO SE HA PODIDO REALIZAR: NO SE PUEDE CREAR LA CARPETA DE COPIAS ")
        + QDir::toNativeSeparators(folder.file(QStringLiteral("db/backup")));
    EXPECT_EQ(r.message, said);
    EXPECT_TRUE(folder.read(QStringLiteral("Qorv.log")).contains(": BACKUP: " + said.toUtf8() + " (2)"));
    // With the blocking file gone the folder can be made, so the next failure comes from the open
    // transaction alone.
    QFile::remove(folder.file(QStringLiteral("db/backup")));

    // A copy cannot be taken while a transaction is open; nothing half-made stays.
    QSqlDatabase handle = db();
    ASSERT_TRUE(handle.transaction());
    r = CopiaSeguridadBD(handle, BackupKind::Scheduled);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(r.target));
    // SQLite's own words stay in the log; the user reads the program's.
    EXPECT_EQ(r.message,
              QStringLiteral("BACKUP NO SE HA PODIDO REALIZAR: NO SE HA PODIDO ESCRIBIR LA COPIA EN LA CARPETA ")
                  + QDir::toNativeSeparators(folder.file(QStringLiteral("db/backup")))
                  + QStringLiteral(" (EL DETALLE ESTA EN EL REGISTRO DEL PROGRAMA)"));
    // Ends the transaction so that the connection can be closed for the last case.
    handle.rollback();

    // No open database, no copy.
    handle.close();
    EXPECT_FALSE(CopiaSeguridadBD(handle, BackupKind::BeforeUpgrade).ok);
}

TEST_F(DatabaseBackupTest, ARelativeDatabaseBacksUpBesideTheExecutable)
{
    // This connection is never opened: the backup folder follows from the database name alone. A
    // relative name is resolved against the program folder, not the working directory.
    QSqlDatabase rel = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("relative"));
    rel.setDatabaseName(QStringLiteral("data.dat"));
    EXPECT_EQ(QDir(carpetaBackup(rel)).absolutePath(), QDir(folder.file(QStringLiteral("backup"))).absolutePath());
    // Assigning an empty handle lets go of the connection, which must happen before it is removed
    // by name.
    rel = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("relative"));
}

} // namespace
} // namespace qorv

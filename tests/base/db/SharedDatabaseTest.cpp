// One database file held by two programs at once: a second connection of
// this program (a background call's, a check's) must not take this
// program's locks away, or the other program's end removes the write-ahead
// log under it and later writes are lost.
#include "base/db/Database.h"
#include "support/PeerProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

const QString PeerTest = QStringLiteral("SharedDatabasePeer.Run");

bool exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql);
}

QStringList column(QSqlDatabase db, const QString& sql)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {QStringLiteral("error: ") + q.lastError().text()};
    while (q.next())
        out << q.value(0).toString();
    return out;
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

} // namespace

// The other program: a plain SQLite reader that opens the file, reads and
// ends, as the console edition or any tool would.
TEST(SharedDatabasePeer, Run)
{
    if (test::peerRole() != QLatin1String("reader"))
        GTEST_SKIP() << "run by the two-program tests only";
    const QString path = test::peerArguments().value(0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM t")) && q.next()) << q.lastError().text().toStdString();
        std::printf("rows %d\n", q.value(0).toInt());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
}

TEST(SharedDatabase, SecondConnectionAndOutsideReaderLeaveTheLogAndEveryWriteSurvives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data.dat"));
    const QString main = QStringLiteral("shared_main");
    const QString worker = QStringLiteral("shared_worker");
    ASSERT_TRUE(openDatabaseFile(main, path, true).ok());
    QSqlDatabase db = QSqlDatabase::database(main, false);
    ASSERT_TRUE(exec(db, QStringLiteral("CREATE TABLE t (x TEXT)")));
    ASSERT_TRUE(exec(db, QStringLiteral("INSERT INTO t VALUES ('before')")));

    // A background call opens and closes a connection of its own.
    ASSERT_TRUE(openDatabaseFile(worker, path, false).ok());
    EXPECT_EQ(column(QSqlDatabase::database(worker, false), QStringLiteral("SELECT x FROM t")),
              QStringList{QStringLiteral("before")});
    closeConnection(worker);

    // The other program opens the file, reads and ends: the main connection
    // still holds it, so the log stays.
    QString said;
    ASSERT_TRUE(test::runPeer(PeerTest, QStringLiteral("reader"), {path}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("rows 1"))) << said.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));

    // A write after it survives both programs' ends.
    ASSERT_TRUE(exec(db, QStringLiteral("INSERT INTO t VALUES ('after')")));
    ASSERT_TRUE(test::runPeer(PeerTest, QStringLiteral("reader"), {path}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("rows 2"))) << said.toStdString();
    db = QSqlDatabase();
    closeConnection(main);

    ASSERT_TRUE(openDatabaseFile(main, path, false).ok());
    db = QSqlDatabase::database(main, false);
    EXPECT_EQ(column(db, QStringLiteral("SELECT x FROM t ORDER BY rowid")),
              (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    EXPECT_EQ(column(db, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    db = QSqlDatabase();
    closeConnection(main);
}

// What is not a database is still refused untouched, now that SQLite reads
// the header.
TEST(SharedDatabase, EmptyOrForeignFileIsRefusedUntouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a database at all\n")},
        {"long foreign", QByteArray(8192, 'x')},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        for (bool create : {false, true}) {
            const OpenOutcome o = openDatabaseFile(QStringLiteral("shared_foreign"), path, create);
            EXPECT_EQ(o.failure, OpenFailure::NotADatabase) << c.name;
            EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("shared_foreign"))) << c.name;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes) << c.name;
        f.close();
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))) << c.name;
    }
}

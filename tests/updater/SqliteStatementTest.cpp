// The catalogue import's statements on SQLite's own interface must store,
// read and fail exactly as the same statements run through Qt's driver:
// each case runs both ways on one connection and compares.
#include "updater/SqliteStatement.h"
#include "updater/UpdaterData.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <limits>

namespace qorv::test {
namespace {

// Checks the import's own SQLite statements against Qt's driver by running the same work both ways
// on one in-memory database. SetUp opens a named Qt connection, creates the table and takes the
// raw SQLite handle from it; the statements under test use that handle while exec() and stored()
// go through Qt. The handle belongs to the Qt connection, so statements must be finished before
// TearDown closes it. Expected types, texts and error messages are taken from Qt at run time and
// are not written down here.
class SqliteStatementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        // The named constraint refuses texts over 5 characters and puts its name into the error.
        // any_ has no declared type, so SQLite keeps each value in the type it was bound with.
        exec(QStringLiteral("CREATE TABLE t (k INTEGER, txt TEXT(5) CONSTRAINT \"width t.txt 5\" CHECK (length(txt) <= 5), "
                            "num NUMERIC, any_)"));
        handle = sqliteHandleOf(db);
    }
    void TearDown() override
    {
        // Only temporary copies of the connection are used, and they are gone before
        // removeDatabase, which Qt needs in order to let the connection go.
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }
    static QSqlDatabase db() { return QSqlDatabase::database(kName, false); }
    static void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Shows the storage type and the raw bytes, so NULL ("null:") and empty text ("text:") stay
    // apart. A missing row gives a null string.
    static QString stored(int k)
    {
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT typeof(txt) || ':' || hex(txt) FROM t WHERE k = %1").arg(k));
        return q.next() ? q.value(0).toString() : QString();
    }

    static inline const QString kName = QStringLiteral("sqlite_statement_test");
    sqlite3* handle = nullptr;
};

TEST_F(SqliteStatementTest, StoresTextsAsQtBindsThem)
{
    const QString texts[] = {
        QString(), QStringLiteral(""), QStringLiteral("ABC"), QStringLiteral("Ñandú"), QStringLiteral("€5"),
        QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"), QStringLiteral("\U0001F600"),  // a pair of surrogates
        QString(QChar(0xD800)) + QStringLiteral("x"),                                                  // a lone one
    };
    SqliteStatement insert(handle, QStringLiteral("INSERT INTO t (k, txt) VALUES (?, ?)"));
    int k = 0;
    for (const QString& text : texts) {
        // Qt would store a null QString as NULL, so its side binds an empty text instead. This
        // sets the rule for bindText: a null string is stored as empty text.
        exec(QStringLiteral("INSERT INTO t (k, txt) VALUES (?, ?)"), {k, text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text)});
        // Each text takes two keys, the even one written by Qt and the odd one by the statement.
        // These binds count from 1, while Qt's bindValue counts from 0.
        insert.bindWhole(1, k + 1);
        insert.bindText(2, text);
        insert.run();
        EXPECT_EQ(stored(k + 1).toStdString(), stored(k).toStdString()) << "text " << k / 2;
        k += 2;
    }
}

TEST_F(SqliteStatementTest, ReadsColumnsAsQtsDriver)
{
    const QVariant values[] = {QVariant(), QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("Ñandú"),
                               qint64(42), 2.5, std::numeric_limits<double>::max(), QByteArray("\x00\xff", 2)};
    int k = 0;
    for (const QVariant& v : values)
        exec(QStringLiteral("INSERT INTO t (k, any_) VALUES (?, ?)"), {k++, v});
    SqliteStatement select(handle, QStringLiteral("SELECT any_ FROM t WHERE k = ?"));
    for (k = 0; k < int(std::size(values)); ++k) {
        SCOPED_TRACE(k);
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT any_ FROM t WHERE k = %1").arg(k)) && q.next());
        const QVariant qt = q.value(0);
        // Two calls of next() are checked, one with the row and one at the end, and done() then
        // readies the statement for the next key.
        select.bindWhole(1, k);
        ASSERT_TRUE(select.next());
        const QVariant own = select.value(0);
        EXPECT_EQ(own.typeId(), qt.typeId());
        EXPECT_EQ(own.isNull(), qt.isNull());
        EXPECT_EQ(own, qt);
        // As the import compares a stored text: the variant's text.
        const QString text = qt.isNull() ? QString() : qt.toString();
        EXPECT_TRUE(select.textEquals(0, text));
        // One letter more must not match, so comparing only the stored length would not be enough.
        EXPECT_FALSE(select.textEquals(0, text + QStringLiteral("x")));
        // A null string matches just those values whose text is empty, NULL among them.
        EXPECT_EQ(select.textEquals(0, QString()), text.isEmpty());
        EXPECT_FALSE(select.next());
        select.done();
    }
}

TEST_F(SqliteStatementTest, FailuresReadAsQtsErrors)
{
    QSqlQuery q(db());
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO t (k, txt) VALUES (?, ?)")));
    q.bindValue(0, 1);
    // Eight characters against a limit of 5. The query stays alive because its last error is the
    // expected text further down.
    q.bindValue(1, QStringLiteral("too wide"));
    ASSERT_FALSE(q.exec());

    SqliteStatement insert(handle, QStringLiteral("INSERT INTO t (k, txt) VALUES (?, ?)"));
    insert.bindWhole(1, 1);
    insert.bindText(2, QStringLiteral("too wide"));
    QString why;
    EXPECT_FALSE(insert.tryRun(&why));
    EXPECT_EQ(why.toStdString(), q.lastError().text().toStdString());
    // Nothing of the refused row stays, and the statement serves again.
    insert.bindWhole(1, 2);
    insert.bindText(2, QStringLiteral("fits"));
    EXPECT_TRUE(insert.tryRun(&why));
    // 66 69 74 73 are the bytes of "fits".
    EXPECT_EQ(stored(2), QStringLiteral("text:66697473"));
    EXPECT_EQ(stored(1), QString());
    insert.bindWhole(1, 3);
    insert.bindText(2, QStringLiteral("too wide"));
    try {
        insert.run();
        ADD_FAILURE() << "a refused row was not reported";
    } catch (const UpdateError& e) {
        // run() puts the SQL text before the reason. why still holds the first refusal's text, so
        // the successful tryRun between must not have changed it.
        EXPECT_EQ(e.text().toStdString(), "INSERT INTO t (k, txt) VALUES (?, ?): " + why.toStdString());
    }

    QSqlQuery bad(db());
    ASSERT_FALSE(bad.prepare(QStringLiteral("SELECT nothing FROM t")));
    try {
        // The statement is prepared in its constructor, so a wrong column is reported there and
        // not at the first run.
        SqliteStatement(handle, QStringLiteral("SELECT nothing FROM t"));
        ADD_FAILURE() << "a statement that does not prepare was not reported";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.text().toStdString(), "SELECT nothing FROM t: " + bad.lastError().text().toStdString());
    }
}

TEST_F(SqliteStatementTest, RefusesAConnectionThatIsNotOpen)
{
    QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite_statement_closed"));
    EXPECT_THROW(sqliteHandleOf(closed), UpdateError);
    // The local copy has to be released before the connection can be removed by name.
    closed = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("sqlite_statement_closed"));
}

} // namespace
} // namespace qorv::test

// The bulk writers' statement on the connection's own SQLite handle: each
// value stored and read exactly as QSqlQuery stores and reads it, values
// kept for the next run, and failures reported in the driver's own words.
#include "base/db/Database.h"
#include "data/SqliteStatement.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qorv {
namespace {

// Gives a test its own database file on a named connection. Tests fetch the handle through db()
// when they need it and do not keep one in the fixture, so that TearDown can remove the connection
// after the test's own queries and statements are gone.
class SqliteStatementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        {
            // The handle ends with this block and leaves the open connection registered under its
            // name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath(QStringLiteral("t.db")));
            ASSERT_TRUE(db.open());
        }
        // Column v has no declared type, so SQLite keeps a value in the storage class it was bound
        // with. With a type such as TEXT a bound number would be converted, and a wrong bind could
        // go unseen.
        run(QStringLiteral("CREATE TABLE T (k INTEGER PRIMARY KEY, v, w TEXT)"));
    }
    void TearDown() override { QSqlDatabase::removeDatabase(name); }

    // The false keeps Qt from opening a closed connection as a side effect of asking for it.
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // the failure recorded.
    void run(const QString& sql)
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    // What SQLite holds: its type, its literal and a text's bytes.
    QString stored(int k)
    {
        QSqlQuery q(db());
        // The text a gives "text 'a' 61". The hex part is needed because quote ends a text at an
        // embedded zero character, while hex shows the bytes after it. For NULL hex gives an empty
        // text, so the joined result is "null NULL " and not NULL itself.
        q.exec(QStringLiteral("SELECT typeof(v) || ' ' || quote(v) || ' ' || hex(v) FROM T WHERE k = %1").arg(k));
        return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

    QTemporaryDir dir;
    const QString name = QStringLiteral("sqlite-statement-test");
};

// Stores a value through QSqlQuery, then through the variant bind and, where a case has one,
// through the typed bind, and compares what SQLite holds in the rows. An empty function in the
// last field means there is no typed bind to try.
TEST_F(SqliteStatementTest, EveryValueIsStoredAsQSqlQueryStoresIt)
{
    const struct {
        const char* what;
        QVariant value;
        std::function<void(SqliteStatement&, int)> typed; // the typed bind of the same value, if any
    } cases[] = {
        {"invalid", QVariant(), [](SqliteStatement& s, int p) { s.bindNull(p); }},
        {"null text", QVariant(QString()), [](SqliteStatement& s, int p) { s.bind(p, QStringView()); }},
        {"empty text", QVariant(QStringLiteral("")), [](SqliteStatement& s, int p) { s.bind(p, QStringView(u"", 0)); }},
        {"accents", QStringLiteral("ÑANDÚ café €"),
         [](SqliteStatement& s, int p) { s.bind(p, QStringLiteral("ÑANDÚ café €")); }},
        {"outside the BMP", QStringLiteral("P\U0001F48A"),
         [](SqliteStatement& s, int p) { s.bind(p, QStringView(u"P\U0001F48A")); }},
        {"zero inside", QString(QStringLiteral("a%1b")).arg(QChar(0)), {}},
        {"lone surrogates", QStringView(u"x\xD800y\xDC00").toString(), {}},
        {"every width", QStringView(u"\x7F\x80\x7FF\x800\xD7FF\xE000\xFFFF").toString(), {}},
        {"int", QVariant(-42), [](SqliteStatement& s, int p) { s.bind(p, -42); }},
        {"int64", QVariant(std::numeric_limits<qint64>::min()),
         [](SqliteStatement& s, int p) { s.bind(p, std::numeric_limits<qint64>::min()); }},
        {"true", QVariant(true), [](SqliteStatement& s, int p) { s.bind(p, true); }},
        {"false", QVariant(false), [](SqliteStatement& s, int p) { s.bind(p, false); }},
        {"double", QVariant(0.1), [](SqliteStatement& s, int p) { s.bind(p, 0.1); }},
        {"large double", QVariant(1e300), [](SqliteStatement& s, int p) { s.bind(p, 1e300); }},
        {"uint", QVariant(4000000000u), {}},
        {"date", QVariant(QDate(2024, 2, 29)), {}},
        {"date-time", QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9))), {}},
        {"bytes", QVariant(QByteArray("\x00\xFF", 2)), {}},
    };
    SqliteStatement insert(db(), QStringLiteral("INSERT INTO T (k, v) VALUES (?, ?)"));
    QSqlQuery q(db());
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO T (k, v) VALUES (?, ?)")));
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        q.bindValue(0, ++k);
        // QSqlQuery gets the value after dbValue, while the statement below gets the plain
        // variant. Its bind therefore has to arrive at the same stored form by itself, for
        // instance for dates.
        q.bindValue(1, dbValue(c.value));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        // The row written through Qt is the reference for the one or two rows that follow it.
        const QString qt = stored(k);
        insert.bind(0, ++k);
        insert.bind(1, c.value);
        EXPECT_EQ(insert.exec(), 1);
        EXPECT_EQ(stored(k).toStdString(), qt.toStdString());
        if (c.typed) {
            // The key moves on before each insert, so a case with a typed bind takes three rows
            // and one without takes two.
            insert.bind(0, ++k);
            c.typed(insert, 1);
            insert.exec();
            EXPECT_EQ(stored(k).toStdString(), qt.toStdString());
        }
    }
    // These two pin the result itself, as the loop shows only that both ways agree. The first
    // three cases take three rows each, so row 1 is Qt's row for the invalid variant and row 7 its
    // row for the empty text, which must stay a text and not become NULL.
    EXPECT_EQ(stored(1).toStdString(), "null NULL ");
    EXPECT_EQ(stored(7).toStdString(), "text '' ");
}

TEST_F(SqliteStatementTest, ValuesStayBoundForTheNextRunAndRowsReadBack)
{
    SqliteStatement insert(db(), QStringLiteral("INSERT INTO T (k, v, w) VALUES (?, ?, ?)"));
    {
        const QString gone = QStringLiteral("CAÑA %1").arg(7); // a text that ends before the run
        // The view does not own its characters and the string is destroyed at the end of this
        // block, so the statement must have its own copy by the time it runs.
        insert.bind(2, QStringView(gone));
    }
    // Position 1 is bound once for all four rows. The loop changes just the key, and row 4 then
    // replaces the text but keeps 2.5.
    insert.bind(1, 2.5);
    for (int k = 1; k <= 3; ++k) {
        insert.bind(0, k);
        EXPECT_EQ(insert.exec(), 1);
    }
    insert.bind(0, 4);
    insert.bind(2, QStringLiteral("X"));
    insert.exec();

    // The literal NULL as fourth column gives isNull something to find in each row.
    SqliteStatement read(db(), QStringLiteral("SELECT k, v, w, NULL FROM T WHERE k >= ? ORDER BY k"));
    for (int pass = 0; pass < 2; ++pass) { // a query read to its end runs again
        // Binding again right after the last row was read must work without a call to reset.
        read.bind(0, 2);
        QStringList rows;
        while (read.next()) {
            EXPECT_TRUE(read.isNull(3));
            EXPECT_FALSE(read.textValue(2).isNull());
            rows << QStringLiteral("%1 %2 %3").arg(read.int64Value(0)).arg(read.doubleValue(1)).arg(read.textValue(2));
        }
        EXPECT_EQ(
            rows,
            (QStringList{QStringLiteral("2 2.5 CAÑA 7"), QStringLiteral("3 2.5 CAÑA 7"), QStringLiteral("4 2.5 X")}));
    }
    // Every key is at least 0, so there are rows left when the read is broken off after the first.
    read.bind(0, 0);
    ASSERT_TRUE(read.next());
    read.reset(); // left mid-read: the writer below is not held back
    SqliteStatement update(db(), QStringLiteral("UPDATE T SET v = NULL WHERE k <= ?"));
    update.bind(0, 2);
    // Keys 1 and 2 match, hence two changed rows. With 0 bound below no key matches, and the count
    // has to drop to 0.
    EXPECT_EQ(update.exec(), 2);
    update.bind(0, 0);
    EXPECT_EQ(update.exec(), 0) << "what the last run changed, not the connection's total";
}

// Reads one stored value through Qt and through the statement and expects the same variant: type,
// nullness and value. The comparisons made directly on the column are then held against what Qt
// read.
TEST_F(SqliteStatementTest, ColumnsReadAsQtsDriverReadsThem)
{
    const QVariant values[] = {QVariant(),
                               QStringLiteral(""),
                               QStringLiteral("abc"),
                               QStringLiteral("Ñandú"),
                               qint64(42),
                               2.5,
                               std::numeric_limits<double>::max(),
                               QByteArray("\x00\xff", 2)};
    QSqlQuery insert(db());
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO T (k, v) VALUES (?, ?)")));
    for (int k = 0; k < int(std::size(values)); ++k) {
        insert.bindValue(0, k);
        insert.bindValue(1, values[k]);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    SqliteStatement select(db(), QStringLiteral("SELECT v FROM T WHERE k = ?"));
    for (int k = 0; k < int(std::size(values)); ++k) {
        SCOPED_TRACE(k);
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT v FROM T WHERE k = %1").arg(k)) && q.next());
        const QVariant qt = q.value(0);
        select.bind(0, k);
        ASSERT_TRUE(select.next());
        const QVariant own = select.value(0);
        // The type is compared separately because QVariant takes an integer and a double of equal
        // value as equal.
        EXPECT_EQ(own.typeId(), qt.typeId());
        EXPECT_EQ(own.isNull(), qt.isNull());
        EXPECT_EQ(own, qt);
        // Compared where it is stored, as the variant's text.
        const QString text = qt.isNull() ? QString() : qt.toString();
        EXPECT_TRUE(select.textEquals(0, text));
        // One character more must make the difference, so a comparison that stops at the end of
        // the stored text would fail here.
        EXPECT_FALSE(select.textEquals(0, text + QStringLiteral("x")));
        // A null string counts as equal to an empty one, so this is true for the NULL column and
        // for the empty text, and false for abc.
        EXPECT_EQ(select.textEquals(0, QString()), text.isEmpty());
        // Told against every value as the driver reads it: the same type,
        // nullness and value, and nothing else.
        for (int j = 0; j < int(std::size(values)); ++j) {
            QSqlQuery other(db());
            ASSERT_TRUE(other.exec(QStringLiteral("SELECT v FROM T WHERE k = %1").arg(j)) && other.next());
            const QVariant v = other.value(0);
            // The row is compared with all the stored values, itself included. NULL and the empty
            // text must be told apart here, although textEquals treats them alike.
            EXPECT_EQ(select.readsAs(0, v), v.typeId() == qt.typeId() && v.isNull() == qt.isNull() && v == qt) << j;
        }
        // The value's text with an x added matches nothing: for 42 it is the text 42x, which
        // differs in type as well as in value.
        EXPECT_FALSE(select.readsAs(0, QVariant(qt.toString() + QStringLiteral("x"))));
        // The key finds a single row, so the second step must report the end.
        EXPECT_FALSE(select.next());
    }
}

TEST_F(SqliteStatementTest, FailuresAreReportedInTheDriversWordsAndTheStatementRunsOn)
{
    // The wording QSqlQuery gives for the same failures.
    QSqlQuery q(db());
    // SQLite looks up the table while preparing, so this already fails before anything is bound or
    // run.
    EXPECT_FALSE(q.prepare(QStringLiteral("INSERT INTO Nowhere (k) VALUES (?)")));
    const QString qtPrepare = q.lastError().text();
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO T (k) VALUES (?)")));
    q.bindValue(0, 1);
    ASSERT_TRUE(q.exec());
    // The same key is still bound, so the second run breaks the primary key. Its message is the
    // wording expected below, and row 1 stays in the table for the statement to collide with.
    EXPECT_FALSE(q.exec());
    const QString qtStep = q.lastError().text();

    try {
        SqliteStatement bad(db(), QStringLiteral("INSERT INTO Nowhere (k) VALUES (?)"));
        // Reached only if the constructor did not throw. Without this line a missing exception
        // would let the test pass.
        ADD_FAILURE() << "prepared a statement on a missing table";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text().toStdString(), qtPrepare.toStdString());
    }
    SqliteStatement insert(db(), QStringLiteral("INSERT INTO T (k) VALUES (?)"));
    insert.bind(0, 1);
    try {
        insert.exec();
        ADD_FAILURE() << "stored a second row under one key";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text().toStdString(), qtStep.toStdString());
        EXPECT_TRUE(e.text().contains(QStringLiteral("UNIQUE"))) << e.text().toStdString();
    }
    // A row refused without a throw: the same words, and nothing of it stays.
    QString why;
    // Key 1 is still bound after the throw, so this repeats the same failure and must give the
    // same words through the argument.
    EXPECT_FALSE(insert.tryExec(&why));
    EXPECT_EQ(why.toStdString(), qtStep.toStdString());
    insert.bind(0, 2);
    EXPECT_EQ(insert.exec(), 1) << "the statement is ready again after a failure";
    // The statement has a single parameter at position 0, so 1 lies past the end and -1 before the
    // start. Both are refused when bound and not left for the run.
    EXPECT_THROW(insert.bind(1, 5), DatabaseError);
    EXPECT_THROW(insert.bind(-1, QStringLiteral("x")), DatabaseError);
    // One object stands for one statement, so a text holding two is refused. The next checks do
    // the same for a connection that does not exist and for one that was added but not opened.
    EXPECT_THROW(SqliteStatement(db(), QStringLiteral("DELETE FROM T; DELETE FROM T")), DatabaseError);
    EXPECT_THROW(SqliteStatement(QSqlDatabase(), QStringLiteral("SELECT 1")), DatabaseError);
    {
        QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                        QStringLiteral("sqlite-statement-closed"));
        EXPECT_THROW(SqliteStatement(closed, QStringLiteral("SELECT 1")), DatabaseError);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sqlite-statement-closed"));
    insert.bind(0, 3);
    EXPECT_TRUE(insert.tryExec(&why));

    // A move leaves one statement to finalize; nothing is left open for the
    // connection's close.
    SqliteStatement moved = std::move(insert);
    // The moved-to object takes over the prepared statement and can bind and run at once.
    moved.bind(0, 4);
    EXPECT_EQ(moved.exec(), 1);
    QSqlQuery count(db());
    ASSERT_TRUE(count.exec(QStringLiteral("SELECT count(*) FROM T")) && count.next());
    // Keys 1 to 4 were stored once each: 1 by QSqlQuery, 2 and 3 by the statement and 4 after the
    // move. The refused attempts with key 1 added nothing.
    EXPECT_EQ(count.value(0).toInt(), 4);
}

// A statement kept for the connection: ready to run however its last read
// ended, read on after another connection changed the table, and never run
// on a handle the connection no longer has.
TEST_F(SqliteStatementTest, AKeptStatementRunsOnTheConnectionAsItIsNow)
{
    run(QStringLiteral("INSERT INTO T (k, v) VALUES (1, 'uno'), (2, 'dos')"));
    const QString leer = QStringLiteral("SELECT v FROM T WHERE k >= ? ORDER BY k");
    {
        // The statement goes back when this object ends, here with the row dos still unread.
        SqliteStatement a = SqliteStatement::kept(db(), leer);
        a.bind(0, 1);
        ASSERT_TRUE(a.next()); // left midway
    }
    {
        SqliteStatement b = SqliteStatement::kept(db(), leer);
        b.bind(0, 1);
        ASSERT_TRUE(b.next());
        // The same text is asked for again and must start at the first row. Going on from where
        // the last read stopped would give dos.
        EXPECT_EQ(b.textValue(0), QStringLiteral("uno"));
    }

    {
        const QString otra = QStringLiteral("sqlite-statement-test-other");
        {
            QSqlDatabase o = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), otra);
            o.setDatabaseName(dir.filePath(QStringLiteral("t.db")));
            ASSERT_TRUE(o.open());
            QSqlQuery q(o);
            // This write needs the earlier reads to be over. In SQLite's default journal mode a
            // statement still standing on a row would hold a lock on the file and keep the other
            // connection from committing.
            ASSERT_TRUE(q.exec(QStringLiteral("ALTER TABLE T ADD COLUMN x DEFAULT 'x'")));
            o.close();
        }
        QSqlDatabase::removeDatabase(otra);
    }
    {
        // The table has one column more than when the statement was prepared, and the read must
        // still give the value of v.
        SqliteStatement c = SqliteStatement::kept(db(), leer);
        c.bind(0, 2);
        ASSERT_TRUE(c.next());
        EXPECT_EQ(c.value(0), QVariant(QStringLiteral("dos")));
        EXPECT_FALSE(c.next());
    }

    // Closed and opened again under the same name without a word to the
    // kept statements: a temporary table only the new handle has tells
    // which handle the kept statement runs on.
    const QString temporales = QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master");
    {
        SqliteStatement antes = SqliteStatement::kept(db(), temporales);
        ASSERT_TRUE(antes.next());
        EXPECT_EQ(antes.int64Value(0), 0);
    }
    {
        QSqlDatabase d = db();
        d.close();
        ASSERT_TRUE(d.open());
    }
    // A temporary table belongs to the handle that created it, so a statement on the reopened
    // connection counts 1 where the first handle had 0.
    run(QStringLiteral("CREATE TEMP TABLE Solo (v)"));
    SqliteStatement despues = SqliteStatement::kept(db(), temporales);
    ASSERT_TRUE(despues.next());
    EXPECT_EQ(despues.int64Value(0), 1);
}

// The planner reads its rows by position through these: each must give
// what the variant of Qt's driver converts to, for whatever a column holds.
TEST_F(SqliteStatementTest, ConvertedReadsGiveWhatTheDriversVariantConvertsTo)
{
    // Beside plain values the list holds texts that are nearly dates, such as 30 February, hour 25
    // or a letter among the digits, so that the conversions are compared on input they may have to
    // reject as well as on good input.
    const QVariant values[] = {QVariant(),
                               QStringLiteral(""),
                               QStringLiteral("abc"),
                               QStringLiteral("Ñandú"),
                               QString(QChar(0xFEFF)) + QStringLiteral("7"),
                               QStringLiteral("12"),
                               QStringLiteral(" 7"),
                               QStringLiteral("1.5"),
                               QStringLiteral("2026-01-05"),
                               QStringLiteral("2026-01-05T10:30:00"),
                               QStringLiteral("2026-01-05 10:30:00"),
                               QStringLiteral("2026-02-30"),
                               QStringLiteral("2026-01-05T25:00:00"),
                               QStringLiteral("2026-01-05T10:30:00.250"),
                               QStringLiteral("2026-01-0é"),
                               QStringLiteral("05/01/2026"),
                               QStringLiteral("2026-01-05X10:30:00"),
                               QStringLiteral("2026-01-05T10:3a:00"),
                               QStringLiteral("2026-01-05T10:30:60"),
                               QStringLiteral("2026-13-05"),
                               QStringLiteral("0000-01-05"),
                               QStringLiteral("2026-01-05 "),
                               QStringLiteral("2026-01-05T10:30:00Z"),
                               qint64(42),
                               qint64(-3),
                               qint64(1) << 40,
                               2.5,
                               -0.4,
                               1e300,
                               QByteArray("12", 2),
                               QByteArray("\x00\xff", 2)};
    QSqlQuery insert(db());
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO T (k, v) VALUES (?, ?)")));
    for (int k = 0; k < int(std::size(values)); ++k) {
        insert.bindValue(0, k);
        insert.bindValue(1, values[k]);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    SqliteStatement select(db(), QStringLiteral("SELECT v FROM T WHERE k = ?"));
    for (int k = 0; k < int(std::size(values)); ++k) {
        // Names the failing value by its text, which says more than its position in the list.
        SCOPED_TRACE(values[k].toString().toStdString());
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT v FROM T WHERE k = %1").arg(k)) && q.next());
        const QVariant qt = q.value(0);
        select.bind(0, k);
        ASSERT_TRUE(select.next());
        EXPECT_EQ(select.isNull(0), qt.isNull());
        EXPECT_EQ(select.toInt(0), qt.toInt());
        const double d = select.toDouble(0);
        // NaN is not equal to itself, so two NaN results have to be accepted as a match
        // separately.
        EXPECT_TRUE(d == qt.toDouble() || (std::isnan(d) && std::isnan(qt.toDouble())));
        const QString text = select.toText(0);
        EXPECT_EQ(text.toStdString(), qt.toString().toStdString());
        // The text comparison above cannot tell a null string from an empty one, so nullness is
        // checked on its own, here and for the variant below.
        EXPECT_EQ(text.isNull(), qt.toString().isNull());
        EXPECT_EQ(select.value(0).toString().isNull(), qt.toString().isNull());
        // The expected date is whatever dbToDate makes of Qt's variant, so the two conversions
        // must agree on refused texts too.
        EXPECT_EQ(select.toDate(0), dbToDate(qt));
        // The row has been read but not the end of the query, so the statement is reset before the
        // next key is bound.
        select.reset();
    }
}

// A statement kept on the connection and borrowed run after run: each
// borrow starts from nothing bound and leaves nothing open, and the
// connection still closes cleanly and prepares it again once reopened.
TEST_F(SqliteStatementTest, AKeptStatementIsBorrowedCleanAndGoesWithItsConnection)
{
    run(QStringLiteral("INSERT INTO T (k, v) VALUES (1, 'a'), (2, 'b')"));
    // An unbound parameter is NULL in SQLite, so with nothing bound the second condition holds for
    // both rows. This makes a value left over from an earlier use visible in the result.
    const QString sql = QStringLiteral("SELECT v FROM T WHERE k = ? OR ? IS NULL ORDER BY k");
    // Borrows the statement for one read and gives it back on return. The texts are joined in key
    // order, so the two rows give a,b.
    auto rows = [&](const std::function<void(SqliteStatement&)>& bind) {
        SqliteStatement s = SqliteStatement::kept(db(), sql);
        bind(s);
        QStringList out;
        while (s.next())
            out << s.toText(0);
        return out.join(u',');
    };
    EXPECT_EQ(rows([](SqliteStatement& s) {
                  s.bind(0, 2);
                  s.bind(1, 2);
              }),
              QStringLiteral("b"));
    // Had the 2 from the call before stayed bound, this would give b again.
    EXPECT_EQ(rows([](SqliteStatement&) {}), QStringLiteral("a,b")) << "nothing stays bound";
    {
        SqliteStatement s = SqliteStatement::kept(db(), sql);
        ASSERT_TRUE(s.next()); // left mid-read
    }
    QSqlDatabase c = db();
    // The kept statement was last given back in the middle of a read. SQLite can refuse to close a
    // handle that still has unfinalized statements, so the missing error shows that none stood in
    // the way.
    c.close();
    EXPECT_FALSE(c.lastError().isValid()) << c.lastError().text().toStdString();
    ASSERT_TRUE(c.open());
    // The text is the same as before the close, but it now has to run on the new handle.
    EXPECT_EQ(rows([](SqliteStatement& s) {
                  s.bind(0, 1);
                  s.bind(1, 1);
              }),
              QStringLiteral("a"));
    EXPECT_THROW(SqliteStatement::kept(db(), QStringLiteral("SELECT * FROM Nowhere")), DatabaseError);
}

// Reads under one read transaction see the database as of one moment; made
// inside a transaction, or while another read is under way, it leaves both
// as they were.
TEST_F(SqliteStatementTest, AReadTransactionSeesOneMomentAndLeavesOthersAlone)
{
    // In WAL mode another connection can commit while a read transaction is open. With a rollback
    // journal the insert below would have to wait for that read to end.
    run(QStringLiteral("PRAGMA journal_mode=WAL"));
    run(QStringLiteral("INSERT INTO T (k, v) VALUES (1, 'a'), (2, 'b')"));
    const QString other = QStringLiteral("sqlite-statement-other");
    // The statement goes back before the count is returned, so no read of its own stays open
    // between calls. A result of -1 would mean that no row came.
    auto count = [&] {
        SqliteStatement s = SqliteStatement::kept(db(), QStringLiteral("SELECT count(*) FROM T"));
        return s.next() ? s.toInt(0) : -1;
    };
    {
        QSqlDatabase o = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        o.setDatabaseName(dir.filePath(QStringLiteral("t.db")));
        ASSERT_TRUE(o.open());
        {
            const SqliteReadTransaction moment(db());
            // Counting before the other connection writes makes sure that the moment is fixed by
            // then, even if a transaction takes its view of the database at the first read.
            EXPECT_EQ(count(), 2);
            QSqlQuery w(o);
            ASSERT_TRUE(w.exec(QStringLiteral("INSERT INTO T (k, v) VALUES (3, 'c')")))
                << w.lastError().text().toStdString();
            EXPECT_EQ(count(), 2) << "the other workstation's row comes after this moment";
        }
        // The read transaction ended with the block above, so the third row is now seen.
        EXPECT_EQ(count(), 3);
        o.close();
    }
    QSqlDatabase::removeDatabase(other);

    // A read under way goes on past the read transaction's end.
    QSqlQuery reading(db());
    // Leaves this query standing on key 1 while the read transaction below begins and ends.
    ASSERT_TRUE(reading.exec(QStringLiteral("SELECT k FROM T ORDER BY k")) && reading.next());
    {
        const SqliteReadTransaction moment(db());
        EXPECT_EQ(count(), 3);
    }
    ASSERT_TRUE(reading.next());
    // The query goes on to the next key, so the end of the read transaction neither reset it nor
    // sent it back to the start.
    EXPECT_EQ(reading.value(0).toInt(), 2);
    reading.finish();

    // Inside a transaction it neither begins nor ends one.
    {
        Transaction t(db());
        run(QStringLiteral("INSERT INTO T (k, v) VALUES (4, 'd')"));
        {
            const SqliteReadTransaction moment(db());
            // The row inserted in the open transaction is counted, as the reads belong to that
            // same transaction.
            EXPECT_EQ(count(), 4);
        }
        // Written after the inner object has ended, to show that the outer transaction is still
        // open.
        run(QStringLiteral("INSERT INTO T (k, v) VALUES (5, 'e')"));
        t.rollback();
    }
    // The rollback must take back keys 4 and 5. Had the inner object committed on its way out, key
    // 4 at least would still be there.
    EXPECT_EQ(count(), 3);
}

} // namespace
} // namespace qorv

#pragma once
// A statement prepared once on a connection's own SQLite handle and run
// again and again with values bound straight through SQLite's C API: for
// the routines that store tens of thousands of rows in one go, where Qt's
// binding (a variant and a placeholder name made for every value) costs
// more than the write, and for the lists of wide rows read again and again,
// where the driver's reading (a field list rebuilt on every run) costs more
// than the read. Values are stored as Qt's driver stores them: texts
// stored as the same UTF-8 SQLite makes of the UTF-16 Qt binds, a null text as Null,
// integers, doubles; read back as the driver reads them; failures are
// worded as the driver words them.
//
// The statement belongs to the connection it was made on and to the
// calling thread, and must end before the connection closes (make it
// where the rows are written, like a transaction guard), unless it borrows
// a statement the connection keeps (kept, below).
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qorv {

class InsertStatement;

class SqliteStatement {
public:
    // Throws DatabaseError when the connection is not an open SQLite one or
    // the SQL does not prepare.
    SqliteStatement(const QSqlDatabase& db, const QString& sql);
    // The statement kept for `sql` on `db`'s connection (base/db's
    // preparedStatement: prepared once per connection, finalized with it),
    // borrowed for one run, for a reader that runs it again and again.
    // Ending the borrow resets it and clears its values. Throws as the
    // constructor does.
    static SqliteStatement kept(const QSqlDatabase& db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Positions count from 0, as QSqlQuery's do. A value stays bound for
    // later runs until it is bound again.
    void bindNull(int pos);
    void bind(int pos, int value) { bind(pos, qint64(value)); }
    void bind(int pos, qint64 value);
    void bind(int pos, bool value) { bind(pos, qint64(value ? 1 : 0)); }
    void bind(int pos, double value);
    // The text is copied: the view need not outlive the call. A null text
    // binds Null, an empty one an empty text.
    void bind(int pos, QStringView text);
    void bind(int pos, const QString& text) { bind(pos, QStringView(text)); }
    // Any value as QSqlQuery binds it after dbValue (dates as stored text,
    // booleans 0/1, a null or invalid value or a null text as Null).
    void bind(int pos, const QVariant& value);
    // The position of a named placeholder (":name" as written in the SQL),
    // -1 when the SQL has none of that name; how many positions there are.
    int parameterPosition(const QString& name) const;
    int parameterCount() const { return int(m_texts.size()); }

    // Runs the statement to its end and makes it ready to run again;
    // returns the rows it changed. Throws DatabaseError when it fails.
    int exec();
    // Like exec, the failure worded as runCachedStatement words it (the
    // driver's text, then the SQL in brackets).
    int execNamingSql();
    // Like exec, but a row the database refuses (a text wider than its
    // column, a key taken) answers false with the driver's words in `why`;
    // the statement is ready to run again either way.
    bool tryExec(QString* why);

    // A query: the next row (false at the end, when it is ready to run
    // again). Throws DatabaseError when it fails. Columns count from 0.
    bool next();
    // The columns of the rows: read them once a row is there, as SQLite
    // prepares a statement again when another connection changed the
    // schema, and the columns may differ then.
    int columnCount() const;
    QString columnName(int column) const;
    // The same as SQLite holds it (UTF-8), valid until the next step.
    const char* columnNameUtf8(int column) const;
    bool isNull(int column) const;
    qint64 int64Value(int column) const;
    double doubleValue(int column) const;
    QString textValue(int column) const; // null for Null
    // The column as the variant Qt's driver reads it: a whole number, a
    // double, a text, bytes, or a null text for Null.
    QVariant value(int column) const;
    // The column as value(column).toInt(), toDouble(), toString() and
    // dbToDate(value(column)) give it, without a variant made for it.
    int toInt(int column) const;
    double toDouble(int column) const;
    QString toText(int column) const;
    QDate toDate(int column) const;
    // Whether the column read as text (Null as an empty text, as
    // QVariant::toString gives it) equals `text`, without copying it out.
    bool textEquals(int column, QStringView text) const;
    // Whether value(column) would give `v` again (the same type, both null
    // or the same value), told without making it: a reader that keeps the
    // rows it read before shares their values where the next rows repeat them.
    bool readsAs(int column, const QVariant& v) const;
    // Leaves a query before its end (a statement left mid-read holds the
    // database's read lock).
    void reset();

    const QString& sql() const { return m_sql; }
    // The row id of the connection's last insert (what QSqlQuery::lastInsertId gives).
    qint64 lastInsertId() const;

private:
    SqliteStatement() = default;
    // Finalizes an own statement, gives a borrowed one back.
    void release();
    // A column that is not Null, read as text.
    QString storedText(int column) const;
    [[noreturn]] void fail(const char* what);
    // Steps to the end; the rows changed, or -1 with the failure in `why`.
    int run(QString* why);
    void check(int code, int pos);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_owned = true; // false: borrowed from the connection (kept)
    QString m_sql;
    // Each position's own copy of its text, bound in place: it lives as long
    // as the binding and keeps its room for the next row's text.
    struct Text {
        std::string utf8;
        std::u16string utf16;
    };
    std::vector<Text> m_texts;
};

// Several reads on a connection seen as of one moment, the database's read
// lock taken once for all of them (each statement run on its own takes and
// leaves it, a few system calls every time): a read transaction, begun only
// when the connection is in none (inside one, its reads are of one moment
// already), ended when this ends. Make it before the statements it covers,
// and for reads only: a Transaction guard made under it cannot begin.
class SqliteReadTransaction {
public:
    // Throws DatabaseError as SqliteStatement does.
    explicit SqliteReadTransaction(const QSqlDatabase& db);
    ~SqliteReadTransaction();
    SqliteReadTransaction(const SqliteReadTransaction&) = delete;
    SqliteReadTransaction& operator=(const SqliteReadTransaction&) = delete;

private:
    QSqlDatabase m_db;
    bool m_begun = false;
};

// Inserts one row as InsertStatement::insert does (every value checked
// against its column's width and bound as QSqlQuery binds it, the failure
// worded alike), on the statement kept for its text (SqliteStatement::kept).
// The new row id.
qint64 insertKept(const QSqlDatabase& db, const InsertStatement& insert, const QVariantList& values);

} // namespace qorv

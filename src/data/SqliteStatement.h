#pragma once
// A statement prepared once on a connection's own SQLite handle and run
// again and again with values bound straight through SQLite's C API: for
// the routines that store tens of thousands of rows in one go, where Qt's
// binding (a variant and a placeholder name made for every value) costs
// more than the write. Values are stored as Qt's driver stores them: texts
// stored as the same UTF-8 SQLite makes of the UTF-16 Qt binds, a null text as Null,
// integers, doubles; failures are worded as the driver words them.
//
// The statement belongs to the connection it was made on and to the
// calling thread, and must end before the connection closes (make it
// where the rows are written, like a transaction guard).
#include "base/db/Database.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qorv {

class SqliteStatement {
public:
    // Throws DatabaseError when the connection is not an open SQLite one or
    // the SQL does not prepare.
    SqliteStatement(const QSqlDatabase& db, const QString& sql);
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
    bool isNull(int column) const;
    qint64 int64Value(int column) const;
    double doubleValue(int column) const;
    QString textValue(int column) const; // null for Null
    // The column as the variant Qt's driver reads it: a whole number, a
    // double, a text, bytes, or a null text for Null.
    QVariant value(int column) const;
    // Whether the column read as text (Null as an empty text, as
    // QVariant::toString gives it) equals `text`, without copying it out.
    bool textEquals(int column, QStringView text) const;
    // Leaves a query before its end (a statement left mid-read holds the
    // database's read lock).
    void reset();

    const QString& sql() const { return m_sql; }
    // Whether a read has stepped into rows and not been reset.
    bool busy() const;
    // The row id of the connection's last insert (what QSqlQuery::lastInsertId gives).
    qint64 lastInsertId() const;

private:
    [[noreturn]] void fail(const char* what);
    // Steps to the end; the rows changed, or -1 with the failure in `why`.
    int run(QString* why);
    void check(int code, int pos);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    // Each position's own copy of its text, bound in place: it lives as long
    // as the binding and keeps its room for the next row's text.
    struct Text {
        std::string utf8;
        std::u16string utf16;
    };
    std::vector<Text> m_texts;
};

// The statement for `sql` kept on `db`'s connection for the calling thread,
// prepared on first use and ready to run (a read left midway is reset): for
// the routines that run the same few statements every time they are called,
// where preparing them again each time costs more than the work. SQLite
// prepares a kept statement again by itself when another connection changed
// the schema; every statement here names its columns, so a column added
// elsewhere never shifts what a position reads. The statements are let go
// before the connection closes or opens again (keptBesideStatements).
// Use it at once: the next call with the same text resets it.
SqliteStatement& keptStatement(const QSqlDatabase& db, const QString& sql);

// Inserts one row as InsertStatement::insert does (every value checked
// against its column's width and bound as QSqlQuery binds it, the failure
// worded alike), on a statement kept by keptStatement. The new row id.
qint64 insertKept(const QSqlDatabase& db, const InsertStatement& insert, const QVariantList& values);

} // namespace qorv

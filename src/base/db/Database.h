#pragma once
// Opening the SQLite files, one connection per thread, transactions and the
// write helpers that every stored row goes through.
#include "base/db/Schema.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>
#include <vector>

namespace qorv {

// A database operation that failed. Data routines let it reach their caller,
// as the program's handler of unhandled errors expects.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

// File name of each database beside the program ("data.dat", "dataH.dat",
// "DataCIE10.dat") and of its link file ("data.udl", ...).
QString databaseFileName(DatabaseKind kind);
QString linkFileName(DatabaseKind kind);

// Link file: a small text file that names the database file to open instead
// of the one beside the program. It holds a line "Data Source=<path>" (lines
// starting with ";" or "#" are comments); a file with a single bare path is
// accepted too. Empty when the file cannot be read or names nothing.
QString readLinkFile(const QString& linkPath);
bool writeLinkFile(const QString& linkPath, const QString& target);

// Why a database file could not be opened. Foreign: an SQLite file that
// holds none of this program's tables for that database.
enum class OpenFailure { None, Missing, NotADatabase, Corrupt, CannotOpen, Foreign };

struct OpenOutcome {
    OpenFailure failure = OpenFailure::None;
    QString detail; // the driver's text, for the log
    bool ok() const { return failure == OpenFailure::None; }
};

// Opens `path` under `connectionName` on the calling thread: the file must
// exist and be an SQLite database (nothing is ever written to a file that is
// not one), then WAL journal, synchronous=FULL and foreign keys on. With
// `create` a missing file is created empty instead of failing. The pages are
// not checked here (see checkDatabaseIntegrity).
//
// With `expected`, before anything is written the file is compared with
// the built-in schema of that database: a file holding none of its core
// tables is refused untouched (Foreign); tables and columns the file lacks
// are added in one transaction and logged. Only then is the journal mode
// switched.
OpenOutcome openDatabaseFile(const QString& connectionName, const QString& path, bool create = false,
                             std::optional<DatabaseKind> expected = std::nullopt);

// The start-up's check of an opened file against the built-in schema of
// `kind` (see openDatabaseFile); false with `outcome` set when the file is
// refused or cannot be brought up to the schema.
bool bringToBuiltInSchema(QSqlDatabase& db, DatabaseKind kind, const QString& path, OpenOutcome* outcome);

// The schema version an upgrade recorded in the file itself (SQLite's
// user_version, written in the upgrade's own transaction); 0 for a file
// never upgraded.
int recordedSchemaVersion(QSqlDatabase db);

// SQLite's check of every page of the file (quick_check), on a read-only
// connection of its own: Corrupt with the first problem found, or None.
// It reads the whole file, so it may run on a worker thread.
OpenOutcome checkDatabaseIntegrity(const QString& path);

// True when the file's write-ahead log was left behind with content: the
// last program that had it open did not close it (it ended abruptly), or
// another one has it open now.
bool wasLeftOpen(const QString& path);

// Creates a new database file from the built-in schema; the main database
// also gets its single settings row (CONF). False with `error` set when the
// file exists already or cannot be built; a half-built file is removed.
bool createDatabase(const QString& path, DatabaseKind kind, QString* error);

// The file path the data module opened for each database (empty: not open).
void setDatabasePath(DatabaseKind kind, const QString& path);
QString databasePath(DatabaseKind kind);

// Name of the calling thread's connection to a database.
QString threadConnectionName(DatabaseKind kind);

// The calling thread's own connection to a database, opened on first use
// from the path the data module resolved. Qt connections may only be used on
// the thread that made them; background workers call this and so never share
// the user-interface thread's connection. Throws DatabaseError when the
// database is not available.
QSqlDatabase threadDatabase(DatabaseKind kind);
// Closes the calling thread's connections (a worker calls it before it ends).
void closeThreadDatabases();

// Move-only transaction guard: begins in the constructor, rolls back in the
// destructor unless commit() succeeded. Throws DatabaseError when the
// transaction cannot begin or commit.
//
// Guards nest: a guard made while another one (or a plain BEGIN) is open on
// the same connection becomes a savepoint inside it. Its commit() releases
// the savepoint, so its work becomes part of the enclosing transaction and
// is written only when the outermost guard commits; its rollback() (or its
// destructor without a commit) undoes only its own work and leaves the
// enclosing transaction open. So a routine that must be all-or-nothing on
// its own can be called from inside a larger all-or-nothing operation.
// Nested guards end in the reverse order of their making.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool active() const { return m_active; }
    // True for a guard that is a savepoint inside an enclosing transaction.
    bool nested() const { return !m_savepoint.isEmpty(); }

private:
    void undo() noexcept;
    void leave() noexcept;

    QSqlDatabase m_db;
    QString m_savepoint; // empty: the outermost transaction
    bool m_active = false;
};

// --- Values -----------------------------------------------------------------

// Dates are stored as ISO 8601 text "yyyy-MM-ddTHH:mm:ss" (a date alone at
// midnight), so that equal moments compare equal in SQL.
QString dbDateTime(const QDateTime& dt);
QString dbDate(const QDate& d);
// Converts a value for binding: dates and date-times become stored text,
// booleans 0/1, a null or invalid value a Null.
QVariant dbValue(const QVariant& v);
// Reads a stored date-time (ISO text with or without time); invalid when Null.
QDateTime dbToDateTime(const QVariant& v);
QDate dbToDate(const QVariant& v);
// The start of a stored text read digit by digit, without a time zone and
// without a format parsed again for every value (long lists read thousands):
// `date` from "yyyy-MM-dd" (invalid when the text does not start so),
// `time` from a "THH:mm:ss" or " HH:mm:ss" right after it (invalid when
// none follows).
struct StoredDateTime {
    QDate date;
    QTime time;
};
StoredDateTime readStoredDateTime(QStringView s);
// The date of a text exactly as dbDate() or dbDateTime() write it; invalid
// for any other text (a zone, milliseconds, spaces), which is read as a
// date-time instead.
QDate storedDate(QStringView s);

// The value of a column in a row map (a query's row, a table row), the
// column named in any letter case: the same column is spelt IDRECARGA in one
// table and idRecarga in another. Null when the row has no such column.
QVariant rowValue(const QVariantMap& row, const QString& column);

// --- Queries ----------------------------------------------------------------

// Prepares `sql` (named ":param" placeholders) on `db`, binds every value of
// `params` through dbValue and runs it; throws DatabaseError with the
// driver's text on failure. The result reads forward only, unless
// `forwardOnly` is false (a query model moves back and forth in it).
QSqlQuery runQuery(QSqlDatabase db, const QString& sql, const QVariantMap& params = {}, bool forwardOnly = true);

// Runs `sql` like runQuery, but through a statement prepared once per
// connection and kept: for the statements a routine runs again and again.
// The query belongs to the cache: read what is needed from it at once, and
// run nothing in between that could run the same text again (the next run
// of the same text resets it).
QSqlQuery& runCachedStatement(QSqlDatabase db, const QString& sql, const QVariantMap& params = {});
// The same with "?" placeholders, `values` bound by position.
QSqlQuery& runCachedPositional(QSqlDatabase db, const QString& sql, const QVariantList& values);
// The first column of the first row of a cached statement; Null without rows.
QVariant readValue(QSqlDatabase db, const QString& sql, const QVariantMap& params = {});

// Refuses a text longer than the width its column has in the schema, and a
// text or memo with a control character (TieneCaracterDeControl): throws
// DatabaseError naming table, column, width and length, or the character.
void checkTextWidths(DatabaseKind kind, const QString& table, const QVariantMap& values);
// The same check for a routine that stores many rows: the column looked up
// once (null when it is not a text of limited width), then each value
// checked against it.
const SchemaColumn* widthLimitedColumn(const Schema& schema, const QString& table, const QString& column);
// A text of limited width or a memo: what checkTextWidth checks (a memo
// for control characters only).
const SchemaColumn* storedTextColumn(const Schema& schema, const QString& table, const QString& column);
void checkTextWidth(const QString& table, const SchemaColumn* column, const QVariant& value);

// Inserts one row: every value bound, every text checked against its width.
// Returns the new row id (the counter's value).
qint64 insertRow(QSqlDatabase db, DatabaseKind kind, const QString& table, const QVariantMap& values);
// An insert of one row into `columns` of `table`, its SQL and the columns'
// widths worked out once: a routine that stores a row every time it runs
// keeps one as a static. Each insert checks every text against its width
// and binds every value as insertRow does, through a statement prepared
// once per connection and kept (see runCachedStatement).
class InsertStatement {
public:
    InsertStatement(DatabaseKind kind, const QString& table, const QStringList& columns);
    // The new row id (the counter's value); `values` in the order of the columns.
    qint64 insert(QSqlDatabase db, const QVariantList& values) const;
    // Throws DatabaseError unless there is a value for every column and
    // every text fits its column.
    void check(const QVariantList& values) const;
    const QString& sql() const { return m_sql; }

private:
    QString m_table;
    QString m_sql;
    std::vector<const SchemaColumn*> m_columns; // null for a column without a width
};

// Inserts many rows of one table through one statement prepared for
// `columns`: each row's values in the order of the columns, every value
// bound and every text checked against its width as insertRow does. For a
// routine that stores hundreds of rows at once.
class RowInserter {
public:
    RowInserter(QSqlDatabase db, DatabaseKind kind, const QString& table, const QStringList& columns);
    // The new row id (the counter's value).
    qint64 insert(const QVariantList& values);

private:
    QSqlQuery m_query;
    InsertStatement m_statement;
};
// Updates the rows matching `where` (SQL with named parameters from
// `whereParams`; keys must not clash with column names). Returns the number
// of rows changed.
int updateRows(QSqlDatabase db, DatabaseKind kind, const QString& table, const QVariantMap& values,
               const QString& where, const QVariantMap& whereParams = {});

} // namespace qorv

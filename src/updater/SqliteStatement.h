#pragma once
// A statement run through SQLite's own interface on the handle of an open
// Qt connection, inside whatever transaction that connection holds. The
// catalogue import runs one per line of a file of tens of thousands: Qt's
// variant per bound value and the column list it builds again on every run
// of a query cost more there than the row's own write. Values and errors
// are Qt's: a text is stored as the same UTF-8, a column reads as the
// variant Qt's SQLite driver gives, and a failure reads as that driver's
// error text.
#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qorv {

// The SQLite handle of an open connection. Throws UpdateError when the
// connection is closed or is not SQLite's.
sqlite3* sqliteHandleOf(const QSqlDatabase& db);

class SqliteStatement {
public:
    // Throws UpdateError naming the SQL when it does not prepare.
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Positions count from 1. A null text is bound as an empty one.
    void bindText(int position, const QString& value);
    void bindWhole(int position, qint64 value);
    void bindNumber(int position, double value);

    // Runs a statement that answers no row. Throws UpdateError naming the
    // SQL and the database's message.
    void run();
    // Like run, but a row the database refuses (a text wider than its
    // column) answers false with the message in `why`.
    bool tryRun(QString* why);

    // Runs a query up to its first row (false when it has none) or the next
    // one; the row's columns are read until done(). Throws UpdateError.
    bool next();
    // Ends the query: its rows and bound texts are let go.
    void done();

    // The column as SQLite converts it to a whole number.
    qint64 whole(int column) const;
    // The column as the variant Qt's driver reads it: a whole number, a
    // double, a text, bytes, or a null text.
    QVariant value(int column) const;
    // Whether the column read as text (a null one as an empty text, as
    // QVariant::toString gives it) equals `text`.
    bool textEquals(int column, QStringView text) const;

private:
    QString failure(const char* what) const;
    void clear();

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    // The UTF-8 of the texts bound, by position.
    std::vector<std::string> m_texts;
};

} // namespace qorv

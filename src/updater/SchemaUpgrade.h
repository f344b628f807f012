#pragma once
// Runs a command list (SchemaCompare.h) on an SQLite database that the
// caller holds in one transaction. New tables are created whole; columns are
// added in place where SQLite allows it; a changed column (type, width,
// nullability, default), a dropped column and a changed relation rebuild the
// table: a new table with the target definition, the kept columns copied,
// the old table dropped, the new one renamed, its indexes made again and its
// foreign keys checked. A copy that would lose data (a text wider than its new
// width, a null in a column that becomes required) fails, nothing is cut.
// The package's own SQL runs last.
#include "base/db/Schema.h"
#include "data/SchemaCompare.h"

#include <QSqlDatabase>
#include <QStringList>

namespace qorv {

// `current` is the database's schema as dumped, `target` the package's.
// Every statement is added to `log` before it runs; a failing one adds its
// error text ("dd/mm/yyyy   SQL :        <statement>\r\n             Error :
// <message>"), which `error` receives too, and stops: the caller rolls back.
bool ActSchema(QSqlDatabase& db, const Schema& current, const Schema& target, const QList<SchemaCommand>& commands,
               QStringList* log, QString* error);

// The SQL of a package's `S` line: the typographic quotes ‘ and ’ become the
// double quote, as the package's authors write them.
QString packageSql(const QString& text);

// False for package SQL that would end or open a transaction, reach another
// database file or change the connection (BEGIN, COMMIT, END, ROLLBACK,
// SAVEPOINT, RELEASE, ATTACH, DETACH, PRAGMA, VACUUM), comments and blanks
// before it aside. ActSchema refuses a list holding one before it runs
// anything.
bool packageSqlAllowed(const QString& sql);

} // namespace qorv

// The columns of a table named one by one, as the file holds them now.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace qorv {

// Every column of `table` in table order, each name quoted ("a","b"), for a
// select list in place of "*". With an `alias` each is read through it and
// keeps its bare name (A."a" AS "a",A."b" AS "b"), so a row's field names
// stay exactly as "*" or "A.*" gave them.
//
// Why not "*": the driver sizes its row from the column count it saw when
// the statement was prepared, but SQLite prepares again on a changed schema
// and then returns more columns (another workstation's upgrade added one),
// which wrote past the row. A list named here cannot grow under the driver.
// It is read again whenever the connection's schema version changed; asking
// for that version also makes the connection see another program's change.
// Throws DatabaseError when the table does not exist.
QString tableColumns(QSqlDatabase db, const QString& table, const QString& alias = {});
// The same without the columns that hold pictures and other binary values
// (declared BLOB): for readers that show a row's texts and never its
// pictures, which would otherwise copy every picture of every row read.
QString tableColumnsWithoutBlobs(QSqlDatabase db, const QString& table);

} // namespace qorv

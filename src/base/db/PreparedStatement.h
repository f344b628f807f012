#pragma once
// A statement kept on a connection for a reader that runs it through
// SQLite's own interface (data/SqliteStatement). Kept apart from Database.h:
// only those readers need it.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace qorv {

// The statement kept for `sql` on `db`'s connection beside those of
// runCachedStatement, prepared once: for a reader that binds and steps it
// through SQLite's own interface, without a variant per value, and for the
// texts without values a transaction is made of (Transaction runs those
// through Qt; each run starts from the statement reset). Qt's driver still owns it, so closing the connection finalizes it
// (the file closes cleanly) and it is prepared again on the next call. For
// a fixed set of texts: none is let go while its connection lives. Throws
// DatabaseError when `sql` does not prepare.
QSqlQuery& preparedStatement(QSqlDatabase db, const QString& sql);

} // namespace qorv

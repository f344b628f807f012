#pragma once
// The comparison of two schemas (the one a database has, the one it should
// have) and the command list that brings the first to the second. One
// command per line of text, fields separated by "|", ending with "|":
//   T|CREATE||table|column|type|size|nullability|default|
//   T|ALTER|ADD|... , T|ALTER|ALTER|... , T|ALTER|DROP|...
//   I|CREATE|uniqueness|table|index|columns|attributes|   (and I|DROP|...)
//   C|CREATE|table|relation|columns|references|           (and C|DROP|...)
//   S|sql|
// Names compare without regard to letter case; values (type, size,
// nullability, default, index attributes) compare as written.
#include "base/db/Schema.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qorv {

struct SchemaCommand {
    enum class Kind { Column, Index, Relation, Sql };
    Kind kind = Kind::Sql;
    QString action; // CREATE, ALTER or DROP
    QString operation; // columns with ALTER: ADD, ALTER or DROP
    SchemaColumn column;
    SchemaIndex index;
    SchemaRelation relation;
    QString sql;

    QString table() const;
    // The command as a line of the command list.
    QString line() const;
};

// Column, index and relation commands that turn `current` into `target`, in
// that order: for each target column, nothing when a current column is
// equal, ALTER|ALTER when the table has that column otherwise, ALTER|ADD when
// it has the table, CREATE for a table's first column (the next ones are
// ADD); then ALTER|DROP for each current column the target lacks. Indexes and
// relations: nothing when equal, DROP then CREATE when changed, CREATE when
// new, DROP when gone.
QList<SchemaCommand> compareSchemas(const Schema& current, const Schema& target);

// The package's own SQL, as the last commands.
QList<SchemaCommand> sqlCommands(const QStringList& sql);

QStringList commandLines(const QList<SchemaCommand>& commands);

} // namespace qorv

#pragma once
// The database schema as schema text: one `T` line per column and one `I`
// line per index, fields separated by "|", each line ending with "|"
// ("0|T|[PACIENTE]|[Nombre]|11|50|||"). The same text serves to create a
// database from scratch and, later, the updater's comparison.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace qorv {

enum class DatabaseKind { Main, History, Cie10 };

// Type codes of schema text.
namespace schematype {
constexpr int YesNo = 1, Byte = 2, Integer = 3, Long = 4, Counter = 5, Currency = 6, Single = 7,
              Double = 8, DateTime = 9, Binary = 10, Text = 11, OleObject = 12, Memo = 13, Guid = 14;
}

// The database type name of a type code ("TEXT" for 11); empty for an unknown code.
QString schemaTypeName(int code);

// A table or column name as an SQL identifier: in double quotes, inner
// quotes doubled.
QString quotedSqlName(const QString& name);

struct SchemaColumn {
    QString table;        // as written in the schema text (upper case)
    QString name;         // as stored
    int type = 0;
    int size = 0;         // width of a text column, else 0
    bool notNull = false;
    QString defaultValue;
};

struct SchemaIndex {
    QString table;
    QString name;
    bool unique = false;
    QStringList columns;
    QString attributes;   // "" or " WITH PRIMARY DISALLOW NULL" ...
    bool primary() const;
};

class Schema {
public:
    // Reads the `T` and `I` lines of `version`; other kinds are ignored. A
    // line whose version is not a whole number, or a T/I line with missing
    // fields or an unknown type code, makes the parse fail with `error` set.
    static Schema parse(const QString& text, int version, QString* error);
    // The schema shipped with the program for one of the three databases.
    static const Schema& builtIn(DatabaseKind kind);
    static QString builtInText(DatabaseKind kind);

    bool isEmpty() const { return m_tables.isEmpty(); }
    // Table names in order of first appearance, as written (upper case).
    QStringList tables() const { return m_tables; }
    bool hasTable(const QString& table) const;
    QList<SchemaColumn> columns(const QString& table) const;
    // Column lookup without regard to letter case; nullptr when absent.
    const SchemaColumn* column(const QString& table, const QString& column) const;
    QList<SchemaIndex> indexes(const QString& table) const;

    // SQLite statements that create every table and index.
    QStringList createStatements() const;
    // Creates every table and index in one transaction; false with `error`
    // set when a statement fails (nothing is left half-created).
    bool createIn(QSqlDatabase& db, QString* error) const;
    // Builds the plain (not unique) indexes of this schema that a database
    // made from an older one lacks, on the tables it has; returns the names
    // of those built. A database without the tables gets nothing written.
    QStringList addMissingIndexes(QSqlDatabase& db) const;
    // "CREATE [UNIQUE] INDEX [IF NOT EXISTS] <table>_<name> ON <table> (...)".
    static QString indexStatement(const SchemaIndex& ix, bool ifNotExists);

private:
    static QString columnKey(const QString& table, const QString& column);

    QStringList m_tables;
    QList<SchemaColumn> m_columns;
    QList<SchemaIndex> m_indexes;
    // Every write checks each value's width: a hash, not a walk over all
    // columns, finds its column.
    QHash<QString, qsizetype> m_columnAt; // columnKey -> position in m_columns
    QHash<QString, bool> m_tableKeys;     // lower-case table names
};

} // namespace qorv

#pragma once
// The database schema as schema text: one `T` line per column, one `I` line
// per index and one `C` line per foreign-key relation, fields separated by
// "|", each line ending with "|" ("0|T|[PACIENTE]|[Nombre]|11|50|||"). The
// same text creates a database from scratch, is what a live database dumps
// back to (fromDatabase), and is what the updater compares (SchemaCompare.h).
//
// A package may carry the lines of several databases: a `D` line
// ("12|D|dataH.dat|") starts the lines of the database it names; the lines
// before any `D` line belong to the main database.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace qorv {

enum class DatabaseKind { Main, History, Cie10 };

// Type codes of schema text.
namespace schematype {
constexpr int YesNo = 1, Byte = 2, Integer = 3, Long = 4, Counter = 5, Currency = 6, Single = 7, Double = 8,
              DateTime = 9, Binary = 10, Text = 11, OleObject = 12, Memo = 13, Guid = 14;
}

// The database type name of a type code ("TEXT" for 11); empty for an unknown code.
QString schemaTypeName(int code);

// A table or column name as an SQL identifier: in double quotes, inner
// quotes doubled.
QString quotedSqlName(const QString& name);

struct SchemaColumn {
    QString table; // as written in the schema text (upper case)
    QString name; // as stored
    int type = 0;
    int size = 0; // width of a text column, else 0
    bool notNull = false;
    QString defaultValue;
};

struct SchemaIndex {
    QString table;
    QString name;
    bool unique = false;
    QStringList columns;
    QString attributes; // "" or " WITH PRIMARY DISALLOW NULL" ...
    // The SQLite index behind it, as a dump found it; empty for the key of a
    // counter table (SQLite's own row key) and for indexes not yet created.
    QString sqlName;
    bool primary() const;
};

// A foreign-key relation: `columns` of `table` refer to `refColumns` of
// `refTable`.
struct SchemaRelation {
    QString table;
    QString name;
    QStringList columns;
    QString refTable;
    QStringList refColumns;
    // "[Ref]([a],[b])", the referenced part of a `C` line.
    QString referencesText() const;
};

class Schema {
public:
    // Reads the `T`, `I` and `C` lines of `version`; other kinds are ignored.
    // With `database` (a file name such as "dataH.dat") only the lines of that
    // database's part are read; without it every line of the version. A line
    // whose version is not a whole number, or a T/I/C line with missing
    // fields or an unknown type code, makes the parse fail with `error`
    // naming the line. A counter column is its table's key: a table without
    // a primary index gets the one Access would have ("PrimaryKey").
    static Schema parse(const QString& text, int version, QString* error, const QString& database = QString());
    // The SQL texts of the `S` lines of `version` (of `database`'s part), in
    // order; the same refusals as parse.
    static QStringList parseCommands(const QString& text, int version, QString* error,
                                     const QString& database = QString());
    // True when a `D` line of `version` names `database`.
    static bool namesDatabase(const QString& text, int version, const QString& database);

    // The schema of a live database, read from SQLite's catalogue. False
    // (with `error`) when it cannot be read: then nothing may be compared.
    static bool fromDatabase(QSqlDatabase& db, Schema* out, QString* error);
    // The schema as schema text of `version`: each table's T and I lines,
    // then every C line.
    QString text(int version) const;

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
    QList<SchemaRelation> relations(const QString& table) const;
    const QList<SchemaColumn>& allColumns() const { return m_columns; }
    const QList<SchemaIndex>& allIndexes() const { return m_indexes; }
    const QList<SchemaRelation>& allRelations() const { return m_relations; }

    // The counter column of a table (SQLite's own row key); nullptr when none.
    const SchemaColumn* keyCounter(const QString& table) const;
    // True for the primary index that SQLite's row key stands for: the
    // single-column "PrimaryKey" of a counter, with Access's attributes. It
    // has no SQLite index of its own.
    bool isRowKeyIndex(const SchemaIndex& index) const;
    // Name of the SQLite index for a schema index: the table, "_", the name,
    // and "|" with the attributes when it has any, so that a dump gives the
    // index back as it was written.
    static QString sqliteIndexName(const SchemaIndex& index);

    // SQLite statements of one table (created under `asName` when given) and
    // of its indexes; every table and index in order.
    QString createTableStatement(const QString& table, const QString& asName = QString()) const;
    QStringList createIndexStatements(const QString& table) const;
    static QString createIndexStatement(const SchemaIndex& index);
    // The SQLite definition of one column, as CREATE TABLE and ADD COLUMN
    // take it (the table's counter becomes SQLite's row key).
    QString columnDefinition(const SchemaColumn& column) const;
    QStringList createStatements() const;
    // The statements that create one table and its indexes.
    QStringList createTableStatements(const QString& table) const;
    // The statement that adds one column to an existing table. SQLite adds
    // no key and no NOT NULL without a default to a table that has rows:
    // such a column is added as a plain column of its type.
    QString addColumnStatement(const SchemaColumn& column) const;
    // Creates every table and index in one transaction; false with `error`
    // set when a statement fails (nothing is left half-created).
    bool createIn(QSqlDatabase& db, QString* error) const;
    // Builds the plain (not unique) indexes of this schema that a database
    // made from an older one lacks, on the tables it has; returns the names
    // of those built. A database without the tables gets nothing written.
    QStringList addMissingIndexes(QSqlDatabase& db) const;

    // Building a schema by hand (dumps, tests); no checks.
    void addColumn(const SchemaColumn& column);
    void addIndex(const SchemaIndex& index);
    void addRelation(const SchemaRelation& relation);

private:
    static QString columnKey(const QString& table, const QString& column);

    QStringList m_tables;
    QList<SchemaColumn> m_columns;
    QList<SchemaIndex> m_indexes;
    QList<SchemaRelation> m_relations;
    // Every write checks each value's width: a hash, not a walk over all
    // columns, finds its column.
    QHash<QString, qsizetype> m_columnAt; // columnKey -> position in m_columns
    // The start-up compares every table's columns with the file's: each
    // table's columns are found without a walk over all of them.
    QHash<QString, QList<qsizetype>> m_columnsOf; // lower-case table -> positions in m_columns, in order
    QHash<QString, bool> m_tableKeys; // lower-case table names
};

// --- What a database file lacks of a schema ------------------------------
// The start-up's check of an existing database, and the comparison the
// updater builds its schema upgrade on.

struct SchemaGap {
    QStringList missingTables; // as the schema writes them
    QList<SchemaColumn> missingColumns; // of tables the file has
    // Tables of the file that belong to the schema, as the file names them.
    QStringList presentTables;
    bool isEmpty() const { return missingTables.isEmpty() && missingColumns.isEmpty(); }
};

// Reads the file's tables and columns (nothing is written) and compares
// them with `schema`, names without regard to letter case. False with
// `error` set when the file's catalogue cannot be read.
bool compareSchema(QSqlDatabase& db, const Schema& schema, SchemaGap* gap, QString* error);

// Creates the missing tables (with their indexes) and adds the missing
// columns in one transaction: all of them or, on a failure, none.
bool fillSchemaGap(QSqlDatabase& db, const Schema& schema, const SchemaGap& gap, QString* error);

// The tables by which a file is known as one of this program's databases
// of that kind; a file that holds none of them is someone else's.
QStringList coreTables(DatabaseKind kind);

} // namespace qorv

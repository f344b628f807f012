/*
 * Turns schema text into a model of tables, columns and indexes, and turns that model into SQLite
 * statements. Parsing fills the column list together with two hashes keyed by lower-case names;
 * the lookups depend on those staying in step, so a column's position is recorded just before it
 * is appended. Statement building reads the model table by table, deciding first which counter
 * column becomes SQLite's own key, then writing the table and its remaining indexes. The
 * statements are run in one transaction for a new database, while a database that already exists
 * gets just the plain indexes it lacks. The shipped schemas are parsed once, on first use, and
 * shared from then on.
 */
#include "data/Schema.h"

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace qorv {

namespace {

// Strips one pair of brackets after trimming, so " [Nombre] " gives "Nombre"; a name lacking
// either bracket comes back merely trimmed. "[]" gives an empty name, which parse rejects for a
// table or column.
QString unbracket(const QString& name)
{
    QString n = name.trimmed();
    if (n.startsWith('[') && n.endsWith(']'))
        n = n.mid(1, n.size() - 2);
    return n;
}

// The SQLite column declaration of one schema column. Texts get a CHECK on
// their length so that no write path can store a text cut or overlong.
QString columnDeclaration(const SchemaColumn& c, bool counterIsKey)
{
    using namespace schematype;
    QString decl = quotedSqlName(c.name) + ' ';
    switch (c.type) {
    case YesNo: case Byte: case Integer: case Long: decl += QStringLiteral("INTEGER"); break;
    // SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY KEY, and a table has at most one, so
    // a further counter column is a plain INTEGER.
    case Counter:
        decl += counterIsKey ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT") : QStringLiteral("INTEGER");
        break;
    case Currency: decl += QStringLiteral("NUMERIC"); break;
    case Single: case Double: decl += QStringLiteral("REAL"); break;
    // SQLite gives text affinity to a declared type containing TEXT. Dates and memos are therefore
    // kept as text, while the declared name still tells them apart from ordinary text columns.
    case DateTime: decl += QStringLiteral("DATETEXT"); break;
    case Binary: case OleObject: decl += QStringLiteral("BLOB"); break;
    case Text: decl += QStringLiteral("TEXT"); break;
    case Memo: decl += QStringLiteral("MEMO TEXT"); break;
    case Guid: decl += QStringLiteral("TEXT"); break;
    default: decl += QStringLiteral("TEXT"); break;
    }
    // The key counter needs no NOT NULL: SQLite assigns a number itself when none is given.
    if (c.notNull && !(c.type == Counter && counterIsKey))
        decl += QStringLiteral(" NOT NULL");
    if (!c.defaultValue.isEmpty()) {
        bool isNumber = false;
        c.defaultValue.toDouble(&isNumber);
        QString def = c.defaultValue;
        // A default that reads as a number goes in bare, as in DEFAULT 0; anything else becomes a
        // string literal with its apostrophes doubled, so that a'b is written 'a''b'.
        if (!isNumber) {
            def.replace('\'', QStringLiteral("''"));
            def = '\'' + def + '\'';
        }
        decl += QStringLiteral(" DEFAULT ") + def;
    }
    // The constraint's name carries table, column and width, for instance "width PACIENTE.Nombre
    // 50", so a failed write can be traced to its column from SQLite's message. length() counts
    // characters of a text, not bytes, and a NULL passes because a CHECK fails only when its
    // result is false.
    if (c.type == Text && c.size > 0) {
        decl += QStringLiteral(" CONSTRAINT %1 CHECK (length(%2) <= %3)")
                    .arg(quotedSqlName(QStringLiteral("width %1.%2 %3").arg(c.table, c.name).arg(c.size)),
                         quotedSqlName(c.name))
                    .arg(c.size);
    }
    return decl;
}

} // namespace

QString quotedSqlName(const QString& name)
{
    QString n = name;
    n.replace('"', QStringLiteral("\"\""));
    return '"' + n + '"';
}

// The order of the names must follow the schematype codes, as code - 1 is the position. The range
// check keeps the access inside the array, and its empty result is how parse recognises an unknown
// code.
QString schemaTypeName(int code)
{
    static const char* names[] = {"YESNO", "BYTE", "INTEGER", "LONG", "COUNTER", "CURRENCY", "SINGLE",
                                  "DOUBLE", "DATE", "BINARY", "TEXT", "OLEOBJECT", "MEMO", "GUID"};
    if (code < 1 || code > 14)
        return QString();
    return QString::fromLatin1(names[code - 1]);
}

// The attributes are free text, so the word is searched for inside them: " WITH PRIMARY DISALLOW
// NULL" counts as primary.
bool SchemaIndex::primary() const
{
    return attributes.contains(QStringLiteral("PRIMARY"), Qt::CaseInsensitive);
}

Schema Schema::parse(const QString& text, int version, QString* error)
{
    Schema s;
    const QStringList lines = text.split('\n');
    int lineNo = 0;
    // Returns an empty schema, so that a caller never receives the part read before the failure.
    // lineNo is captured by reference and therefore stands at the line being read when a line is
    // refused.
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("schema line %1: %2").arg(lineNo).arg(why);
        return Schema();
    };
    for (QString line : lines) {
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // The "|" that ends a line yields one empty last field, and just that one is dropped.
        // "0|T|[PACIENTE]|[Nombre]|11|50|||" splits into nine fields and keeps eight, so the empty
        // NOT NULL and default fields stay at positions 6 and 7.
        QStringList f = line.split('|');
        if (!f.isEmpty() && f.last().isEmpty())
            f.removeLast();
        bool ok = false;
        const int v = f.value(0).trimmed().toInt(&ok);
        if (!ok)
            return fail(QStringLiteral("'%1' is not a valid integer value").arg(f.value(0)));
        // Tested before the kind and the field count, so lines of another version need nothing
        // valid beyond their version number.
        if (v != version)
            continue;
        const QString kind = f.value(1).trimmed();
        if (kind == QLatin1String("T")) {
            // Fields 2 to 4 are indexed directly and must exist. Those from 5 on are read with
            // value(), which gives an empty text when absent: size 0, NULL allowed, no default.
            if (f.size() < 5)
                return fail(QStringLiteral("column line with missing fields"));
            SchemaColumn c;
            c.table = unbracket(f[2]);
            c.name = unbracket(f[3]);
            c.type = f[4].trimmed().toInt(&ok);
            if (!ok || schemaTypeName(c.type).isEmpty())
                return fail(QStringLiteral("unknown type code '%1'").arg(f[4]));
            c.size = f.value(5).trimmed().toInt();
            c.notNull = f.value(6).contains(QStringLiteral("NOT NULL"), Qt::CaseInsensitive);
            c.defaultValue = f.value(7);
            if (c.table.isEmpty() || c.name.isEmpty())
                return fail(QStringLiteral("column line without table or column"));
            if (!s.hasTable(c.table)) {
                s.m_tables.append(c.table);
                s.m_tableKeys.insert(c.table.toLower(), true);
            }
            // Must come before the insert below, which would otherwise replace the first column's
            // position. Letter case makes no difference, so "Nombre" and "NOMBRE" in one table
            // clash.
            if (s.column(c.table, c.name))
                return fail(QStringLiteral("column %1.%2 given twice").arg(c.table, c.name));
            s.m_columnAt.insert(columnKey(c.table, c.name), s.m_columns.size());
            s.m_columns.append(c);
        } else if (kind == QLatin1String("I")) {
            if (f.size() < 6)
                return fail(QStringLiteral("index line with missing fields"));
            SchemaIndex ix;
            ix.table = unbracket(f[2]);
            ix.name = f[3].trimmed();
            ix.unique = f[4].trimmed().compare(QLatin1String("UNIQUE"), Qt::CaseInsensitive) == 0;
            for (const QString& col : f[5].split(',', Qt::SkipEmptyParts))
                ix.columns.append(unbracket(col));
            ix.attributes = f.value(6);
            s.m_indexes.append(ix);
        }
    }
    // Checked after the last line has been read, so an index line may stand before the lines of
    // its columns.
    for (const SchemaIndex& ix : s.m_indexes) {
        for (const QString& col : ix.columns) {
            if (!s.column(ix.table, col))
                return fail(QStringLiteral("index %1 names unknown column %2.%3").arg(ix.name, ix.table, col));
        }
    }
    if (error)
        error->clear();
    return s;
}

QString Schema::builtInText(DatabaseKind kind)
{
    QString name;
    switch (kind) {
    case DatabaseKind::Main: name = QStringLiteral(":/qorv/schema/main.schema"); break;
    case DatabaseKind::History: name = QStringLiteral(":/qorv/schema/history.schema"); break;
    case DatabaseKind::Cie10: name = QStringLiteral(":/qorv/schema/cie10.schema"); break;
    }
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The order of the three initialisers must match the enum, whose value is the position. Errors are
// not reported here: a text that is missing or does not parse leaves an empty schema, which
// isEmpty shows.
const Schema& Schema::builtIn(DatabaseKind kind)
{
    static const Schema schemas[3] = {parse(builtInText(DatabaseKind::Main), 0, nullptr),
                                      parse(builtInText(DatabaseKind::History), 0, nullptr),
                                      parse(builtInText(DatabaseKind::Cie10), 0, nullptr)};
    return schemas[static_cast<int>(kind)];
}

// The separator keeps the two names apart: without it, table "ab" with column "c" would share a
// key with table "a" and column "bc".
QString Schema::columnKey(const QString& table, const QString& column)
{
    return table.toLower() + u'\x1f' + column.toLower();
}

bool Schema::hasTable(const QString& table) const
{
    return m_tableKeys.contains(table.toLower());
}

QList<SchemaColumn> Schema::columns(const QString& table) const
{
    QList<SchemaColumn> out;
    for (const SchemaColumn& c : m_columns)
        if (c.table.compare(table, Qt::CaseInsensitive) == 0)
            out.append(c);
    return out;
}

// The pointer leads into m_columns, so it must not be kept across a change to the schema or beyond
// its lifetime.
const SchemaColumn* Schema::column(const QString& table, const QString& column) const
{
    const auto it = m_columnAt.constFind(columnKey(table, column));
    return it == m_columnAt.cend() ? nullptr : &m_columns.at(*it);
}

QList<SchemaIndex> Schema::indexes(const QString& table) const
{
    QList<SchemaIndex> out;
    for (const SchemaIndex& ix : m_indexes)
        if (ix.table.compare(table, Qt::CaseInsensitive) == 0)
            out.append(ix);
    return out;
}

QStringList Schema::createStatements() const
{
    QStringList out;
    for (const QString& table : m_tables) {
        const QList<SchemaColumn> cols = columns(table);
        // The counter becomes SQLite's own key when the table's primary
        // index is exactly that column.
        QString counterKey;
        // counterKey takes the column's own spelling, not the index's, because the comparisons
        // below are exact.
        for (const SchemaIndex& ix : indexes(table)) {
            if (ix.primary() && ix.columns.size() == 1) {
                const SchemaColumn* c = column(table, ix.columns.first());
                if (c && c->type == schematype::Counter)
                    counterKey = c->name;
            }
        }
        // Without such an index the first counter column still becomes the key, so that it numbers
        // itself. A primary index on other columns is then created as a UNIQUE index.
        if (counterKey.isEmpty()) {
            for (const SchemaColumn& c : cols) {
                if (c.type == schematype::Counter) {
                    counterKey = c.name;
                    break;
                }
            }
        }
        QStringList decls;
        for (const SchemaColumn& c : cols)
            decls.append(columnDeclaration(c, c.name == counterKey));
        out.append(QStringLiteral("CREATE TABLE %1 (%2)").arg(quotedSqlName(table), decls.join(QStringLiteral(", "))));
        for (const SchemaIndex& ix : indexes(table)) {
            if (ix.primary() && ix.columns.size() == 1 && ix.columns.first() == counterKey)
                continue;
            out.append(indexStatement(ix, false));
        }
    }
    return out;
}

// Index names are shared by a whole SQLite database, so the table name goes in front: two tables
// may each have an index of the same name.
QString Schema::indexStatement(const SchemaIndex& ix, bool ifNotExists)
{
    QStringList cols;
    for (const QString& c : ix.columns)
        cols.append(quotedSqlName(c));
    return QStringLiteral("CREATE %1INDEX %2%3 ON %4 (%5)")
        .arg(ix.unique || ix.primary() ? QStringLiteral("UNIQUE ") : QString(),
             ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), quotedSqlName(ix.table + '_' + ix.name),
             quotedSqlName(ix.table), cols.join(QStringLiteral(", ")));
}

QStringList Schema::addMissingIndexes(QSqlDatabase& db) const
{
    QStringList added;
    QSqlQuery q(db);
    QSet<QString> tables, indexes;
    if (!q.exec(QStringLiteral("SELECT type, lower(name) FROM sqlite_master WHERE type IN ('table', 'index')")))
        return added;
    while (q.next())
        (q.value(0).toString() == QLatin1String("table") ? tables : indexes).insert(q.value(1).toString());
    q.finish();
    for (const SchemaIndex& ix : m_indexes) {
        // Keys and unique indexes come with their tables; only the plain
        // indexes later versions of the schema added are built here.
        if (ix.primary() || ix.unique || !tables.contains(ix.table.toLower())
            || indexes.contains((ix.table + '_' + ix.name).toLower()))
            continue;
        // An index that cannot be built is left out of the result and the loop goes on; no
        // transaction is opened here, so the earlier ones are not undone.
        if (q.exec(indexStatement(ix, true)))
            added.append(ix.table + '_' + ix.name);
    }
    return added;
}

bool Schema::createIn(QSqlDatabase& db, QString* error) const
{
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    for (const QString& stmt : createStatements()) {
        if (!q.exec(stmt)) {
            if (error)
                *error = q.lastError().text() + QStringLiteral(" [") + stmt + ']';
            // Ends the failed statement first, so that it is not still active on the connection
            // during the rollback.
            q.finish();
            db.rollback();
            return false;
        }
    }
    // A failed commit can leave the transaction open, hence the rollback. The error text is read
    // before it, since a later operation may replace it.
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

} // namespace qorv

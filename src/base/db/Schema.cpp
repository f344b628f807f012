/*
 * Holds a database's structure as a model that can be read from schema text (Schema::parse) or
 * from a live SQLite file (Schema::fromDatabase), and written back as schema text or as SQL.
 * Whatever SQLite has no place for is carried in declared types, constraint names and index names,
 * so the writing side and fromDatabase must change together. compareSchema lists what a file lacks
 * against a model and fillSchemaGap adds it. Names are matched without regard to case, while
 * tables, columns and indexes keep the order in which they were added.
 */
#include "base/db/Schema.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace qorv {

namespace {

// Blanks are cut outside the brackets only, and a name without brackets passes as it is: " [ID] "
// and "ID" both give ID.
QString unbracket(const QString& name)
{
    QString n = name.trimmed();
    if (n.startsWith('[') && n.endsWith(']'))
        n = n.mid(1, n.size() - 2);
    return n;
}

QString bracket(const QString& name)
{
    return '[' + name + ']';
}

// The text is split at commas before the brackets are looked at, so a name in a list cannot hold a
// comma. Empty parts are dropped: "[A],,[B]" gives A and B.
QStringList unbracketList(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
        const QString n = unbracket(part);
        if (!n.isEmpty())
            out.append(n);
    }
    return out;
}

QString bracketList(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out.append(bracket(n));
    return out.join(',');
}

// The SQL counterpart of bracketList, which writes the form of the schema text.
QString quotedList(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out.append(quotedSqlName(n));
    return out.join(QStringLiteral(", "));
}

// The declared SQLite type of each type code. It names the schema type first
// so that a dump can give the type code back, and holds the word that gives
// SQLite the column affinity the values need (INT, TEXT, REAL, BLOB, or none
// for NUMERIC). The counter is SQLite's own row key and must be declared
// exactly "INTEGER".
QString declaredType(const SchemaColumn& c)
{
    using namespace schematype;
    switch (c.type) {
    case YesNo:
        return QStringLiteral("YESNO INTEGER");
    case Byte:
        return QStringLiteral("BYTE INTEGER");
    case Integer:
        return QStringLiteral("SHORT INTEGER");
    case Long:
        return QStringLiteral("LONG INTEGER");
    case Counter:
        return QStringLiteral("INTEGER");
    case Currency:
        return QStringLiteral("CURRENCY NUMERIC");
    case Single:
        return QStringLiteral("SINGLE REAL");
    case Double:
        // No second word is needed here: SQLite finds DOUB in the type's name and gives the column
        // REAL affinity.
        return QStringLiteral("DOUBLE");
    case DateTime:
        return QStringLiteral("DATE TEXT");
    case Binary:
        return QStringLiteral("BINARY BLOB");
    case Text:
        // SQLite does not enforce the number in TEXT(50). It is there for fromDatabase to read the
        // width back; the CHECK that columnSql adds is what holds texts to it.
        return c.size > 0 ? QStringLiteral("TEXT(%1)").arg(c.size) : QStringLiteral("TEXT");
    case OleObject:
        return QStringLiteral("OLEOBJECT BLOB");
    case Memo:
        return QStringLiteral("MEMO TEXT");
    case Guid:
        return QStringLiteral("GUID TEXT");
    default:
        return QStringLiteral("TEXT");
    }
}

// The type code of a declared SQLite type, for dumps. Declarations of
// databases made before the type code was declared (plain INTEGER, REAL,
// NUMERIC, BLOB, DATETEXT) map to the nearest code.
int typeCodeOf(const QString& declared, bool rowKey, bool autoIncrement)
{
    // Takes the first word of the declaration, the one declaredType puts there for this purpose:
    // "TEXT(50)" gives TEXT and "YESNO INTEGER" gives YESNO.
    const QString word = declared.trimmed().toUpper().section(QRegularExpression(QStringLiteral("[^A-Z0-9_]")), 0, 0,
                                                              QString::SectionSkipEmpty);
    static const QHash<QString, int> codes = {
        {QStringLiteral("YESNO"), schematype::YesNo},       {QStringLiteral("BYTE"), schematype::Byte},
        {QStringLiteral("SHORT"), schematype::Integer},     {QStringLiteral("LONG"), schematype::Long},
        {QStringLiteral("COUNTER"), schematype::Counter},   {QStringLiteral("CURRENCY"), schematype::Currency},
        {QStringLiteral("SINGLE"), schematype::Single},     {QStringLiteral("DOUBLE"), schematype::Double},
        {QStringLiteral("DATE"), schematype::DateTime},     {QStringLiteral("BINARY"), schematype::Binary},
        {QStringLiteral("TEXT"), schematype::Text},         {QStringLiteral("OLEOBJECT"), schematype::OleObject},
        {QStringLiteral("MEMO"), schematype::Memo},         {QStringLiteral("GUID"), schematype::Guid},
        {QStringLiteral("INT"), schematype::Long},          {QStringLiteral("REAL"), schematype::Double},
        {QStringLiteral("FLOAT"), schematype::Double},      {QStringLiteral("NUMERIC"), schematype::Currency},
        {QStringLiteral("DECIMAL"), schematype::Currency},  {QStringLiteral("BLOB"), schematype::OleObject},
        {QStringLiteral("DATETEXT"), schematype::DateTime}, {QStringLiteral("DATETIME"), schematype::DateTime},
        {QStringLiteral("VARCHAR"), schematype::Text},      {QStringLiteral("CHAR"), schematype::Text},
    };
    // A bare INTEGER is what declaredType writes for a counter, but it is also a plain whole
    // number in older declarations. Only an autoincrementing row key counts as a counter; any
    // other is a Long.
    if (word == QLatin1String("INTEGER"))
        return rowKey && autoIncrement ? schematype::Counter : schematype::Long;
    // A column declared without a type has BLOB affinity in SQLite, and so maps to the binary
    // object code.
    if (word.isEmpty())
        return schematype::OleObject;
    return codes.value(word, schematype::Memo);
}

// The SQLite column definition of one schema column. Texts get a CHECK on
// their length so that no write path can store a text cut or overlong.
QString columnSql(const SchemaColumn& c, bool rowKey)
{
    QString decl = quotedSqlName(c.name) + ' ' + declaredType(c);
    // SQLite accepts AUTOINCREMENT only on a column whose type is exactly INTEGER, which is why
    // declaredType gives the counter no leading word of its own.
    if (rowKey)
        decl += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    if (c.notNull)
        decl += QStringLiteral(" NOT NULL");
    if (!c.defaultValue.isEmpty()) {
        bool isNumber = false;
        c.defaultValue.toDouble(&isNumber);
        QString def = c.defaultValue;
        if (!isNumber || def.trimmed() != def) {
            def.replace('\'', QStringLiteral("''"));
            def = '\'' + def + '\'';
        }
        decl += QStringLiteral(" DEFAULT ") + def;
    }
    // For a column NAME of table A with size 50 this adds CONSTRAINT "width A.NAME 50" CHECK
    // (length("NAME") <= 50). SQLite names the constraint in the error of a refused write, so
    // table, column and limit can be told from it. A null passes, as a CHECK fails only on a false
    // result. fromDatabase also searches the table's SQL for this length(...) <= n form.
    if (c.type == schematype::Text && c.size > 0) {
        decl += QStringLiteral(" CONSTRAINT %1 CHECK (length(%2) <= %3)")
                    .arg(quotedSqlName(QStringLiteral("width %1.%2 %3").arg(c.table, c.name).arg(c.size)),
                         quotedSqlName(c.name))
                    .arg(c.size);
    }
    return decl;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Which database's part of a package each line belongs to.
class SectionTracker {
public:
    // An empty name wants the lines of every database.
    explicit SectionTracker(QString database)
        : m_wanted(std::move(database))
    {
    }
    // Called for every line of the version; true when the line is wanted.
    bool take(const QString& kind, const QStringList& fields)
    {
        // A D line opens the part of the database it names and is never wanted itself. Only the
        // last piece of a path counts, with either slash: "[dir\hist.dat]" becomes hist.dat.
        if (kind == QLatin1String("D")) {
            QString name = unbracket(fields.value(2));
            name = name.section('/', -1).section('\\', -1);
            m_current = name;
            return false;
        }
        return m_wanted.isEmpty() || sameName(m_current, m_wanted);
    }

private:
    QString m_wanted;
    // Lines ahead of the first D line belong to data.dat, so a text without D lines still answers
    // a request for that name.
    QString m_current = QStringLiteral("data.dat");
};

// `fields` keeps the whole line, version and kind included, so an index into it is the position in
// the text: fields[2] is the first value after the kind. `number` counts from 1 and serves the
// error messages.
struct Line {
    int number = 0;
    int version = 0;
    QString kind;
    QStringList fields;
};

// Splits schema text into lines of fields; false with `error` on a line
// whose version is not a whole number.
bool splitLines(const QString& text, QList<Line>* out, QString* error)
{
    // Blank lines are skipped but counted, so the number in an error is the line's place in the
    // text.
    int number = 0;
    for (QString line : text.split('\n')) {
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // Lines end with a closing bar, which leaves one empty field after the last value. Just
        // that one is removed, so that empty values before it still count: "0|T|[A]|[N]|4||||"
        // splits into nine fields and keeps eight, the number a column line needs.
        QStringList f = line.split('|');
        if (f.size() > 1 && f.last().isEmpty())
            f.removeLast();
        bool ok = false;
        const int v = f.value(0).trimmed().toInt(&ok);
        if (!ok) {
            if (error)
                *error =
                    QStringLiteral("schema line %1: '%2' is not a valid integer value").arg(number).arg(f.value(0));
            return false;
        }
        out->append({number, v, f.value(1).trimmed(), f});
    }
    return true;
}

} // namespace

// Doubling the inner quotes keeps a name from ending its own quoting: a"b becomes "a""b". The
// index names made by sqliteIndexName, with their blanks and bar, can be used in SQL only when
// quoted this way.
QString quotedSqlName(const QString& name)
{
    QString n = name;
    n.replace('"', QStringLiteral("\"\""));
    return '"' + n + '"';
}

// The names stand in the order of the codes, which start at 1: code 1 gives YESNO and 14 gives
// GUID. An empty result for any other code is what parse relies on to refuse an unknown type.
QString schemaTypeName(int code)
{
    static const char* names[] = {"YESNO",  "BYTE", "INTEGER", "LONG", "COUNTER",   "CURRENCY", "SINGLE",
                                  "DOUBLE", "DATE", "BINARY",  "TEXT", "OLEOBJECT", "MEMO",     "GUID"};
    if (code < 1 || code > 14)
        return QString();
    return QString::fromLatin1(names[code - 1]);
}

// Whether an index is primary is not stored apart: it is read from the attributes text, such as "
// WITH PRIMARY DISALLOW NULL". Changing that text can therefore change how the index is created.
bool SchemaIndex::primary() const
{
    return attributes.contains(QStringLiteral("PRIMARY"), Qt::CaseInsensitive);
}

// Gives [TABLE]([A],[B]), the form parse takes apart at the first parenthesis.
QString SchemaRelation::referencesText() const
{
    return bracket(refTable) + '(' + bracketList(refColumns) + ')';
}

// --- Reading schema text --------------------------------------------------------------

Schema Schema::parse(const QString& text, int version, QString* error, const QString& database)
{
    Schema s;
    QList<Line> lines;
    if (!splitLines(text, &lines, error))
        return Schema();
    int lineNo = 0;
    // Each refusal returns an empty Schema, never the part read so far. lineNo is captured by
    // reference, so the message names the line the loop has reached.
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("schema line %1: %2").arg(lineNo).arg(why);
        return Schema();
    };
    SectionTracker section(database);
    for (const Line& line : lines) {
        lineNo = line.number;
        if (line.version != version || !section.take(line.kind, line.fields))
            continue;
        const QStringList& f = line.fields;
        if (line.kind == QLatin1String("T")) {
            if (f.size() < 8)
                return fail(QStringLiteral("column line with missing fields"));
            SchemaColumn c;
            c.table = unbracket(f[2]);
            c.name = unbracket(f[3]);
            bool ok = false;
            c.type = f[4].trimmed().toInt(&ok);
            // toInt alone would let any whole number through, so the code must also have a name.
            if (!ok || schemaTypeName(c.type).isEmpty())
                return fail(QStringLiteral("unknown type code '%1'").arg(f[4]));
            if (!f[5].trimmed().isEmpty()) {
                c.size = f[5].trimmed().toInt(&ok);
                if (!ok || c.size < 0)
                    return fail(QStringLiteral("size '%1' is not a whole number").arg(f[5]));
            }
            // Only a text column has a width; Access gives none to the others.
            if (c.type != schematype::Text)
                c.size = 0;
            c.notNull = f[6].contains(QStringLiteral("NOT NULL"), Qt::CaseInsensitive);
            c.defaultValue = f[7];
            if (c.table.isEmpty() || c.name.isEmpty())
                return fail(QStringLiteral("column line without table or column"));
            // Both tests must come before addColumn, or the column would find itself. A second
            // counter is refused because the counter becomes the table's PRIMARY KEY, of which
            // SQLite allows one.
            if (s.column(c.table, c.name))
                return fail(QStringLiteral("column %1.%2 given twice").arg(c.table, c.name));
            if (c.type == schematype::Counter && s.keyCounter(c.table))
                return fail(QStringLiteral("table %1 has a second counter %2").arg(c.table, c.name));
            s.addColumn(c);
        } else if (line.kind == QLatin1String("I")) {
            if (f.size() < 7)
                return fail(QStringLiteral("index line with missing fields"));
            SchemaIndex ix;
            ix.table = unbracket(f[2]);
            ix.name = unbracket(f[3]);
            ix.unique = f[4].trimmed().compare(QLatin1String("UNIQUE"), Qt::CaseInsensitive) == 0;
            ix.columns = unbracketList(f[5]);
            // Kept as written, leading blank included, because sqliteIndexName puts this text into
            // the index's name and two spellings would give two names.
            ix.attributes = f[6];
            // A key is unique even when its line leaves the UNIQUE field blank.
            if (ix.primary())
                ix.unique = true;
            if (ix.table.isEmpty() || ix.name.isEmpty() || ix.columns.isEmpty())
                return fail(QStringLiteral("index line without table, name or columns"));
            // Index names need to differ only within their table, since sqliteIndexName puts the
            // table's name in front.
            for (const SchemaIndex& other : s.m_indexes)
                if (sameName(other.table, ix.table) && sameName(other.name, ix.name))
                    return fail(QStringLiteral("index %1.%2 given twice").arg(ix.table, ix.name));
            s.addIndex(ix);
        } else if (line.kind == QLatin1String("C")) {
            if (f.size() < 6)
                return fail(QStringLiteral("relation line with missing fields"));
            SchemaRelation r;
            r.table = unbracket(f[2]);
            r.name = unbracket(f[3]);
            r.columns = unbracketList(f[4]);
            const QString refs = f[5].trimmed();
            // For "[B]([ID])" the parenthesis is at 3 of 9 characters: left(3) gives [B] and
            // mid(4, 4) gives [ID]. A position of 0 would mean no table name, and -1 no
            // parenthesis at all.
            const int open = refs.indexOf('(');
            if (open <= 0 || !refs.endsWith(')'))
                return fail(QStringLiteral("relation references '%1' are not table(columns)").arg(refs));
            r.refTable = unbracket(refs.left(open));
            r.refColumns = unbracketList(refs.mid(open + 1, refs.size() - open - 2));
            // Columns are paired with the referenced ones by position, so both lists need the same
            // length.
            if (r.table.isEmpty() || r.name.isEmpty() || r.columns.isEmpty() || r.columns.size() != r.refColumns.size())
                return fail(QStringLiteral("relation line without table, name or matching columns"));
            s.addRelation(r);
        }
    }
    lineNo = 0;
    for (const SchemaIndex& ix : s.m_indexes) {
        for (const QString& col : ix.columns) {
            if (!s.column(ix.table, col))
                return fail(QStringLiteral("index %1 names unknown column %2.%3").arg(ix.name, ix.table, col));
        }
    }
    for (const SchemaRelation& r : s.m_relations) {
        for (const QString& col : r.columns) {
            if (!s.column(r.table, col))
                return fail(QStringLiteral("relation %1 names unknown column %2.%3").arg(r.name, r.table, col));
        }
    }
    // A counter is its table's key, as in Access, where an autonumber table
    // without a primary index still numbers its rows.
    for (const QString& table : s.m_tables) {
        const SchemaColumn* counter = s.keyCounter(table);
        if (!counter)
            continue;
        bool hasPrimary = false;
        for (const SchemaIndex& ix : s.m_indexes)
            hasPrimary = hasPrimary || (sameName(ix.table, table) && ix.primary());
        // The key made here has exactly the name, columns and attributes isRowKeyIndex looks for.
        // The table thus gets no separate index for it: the counter's own PRIMARY KEY does the
        // work.
        if (!hasPrimary) {
            SchemaIndex key;
            key.table = table;
            key.name = QStringLiteral("PrimaryKey");
            key.unique = true;
            key.columns = {counter->name};
            key.attributes = QStringLiteral(" WITH PRIMARY DISALLOW NULL");
            s.addIndex(key);
        }
    }
    if (error)
        error->clear();
    return s;
}

// Returns the S lines of the wanted version and database in the order of the text. An empty list
// can mean that there are none or that reading failed; `error` tells the two apart, as it is
// cleared on success.
QStringList Schema::parseCommands(const QString& text, int version, QString* error, const QString& database)
{
    QList<Line> lines;
    if (!splitLines(text, &lines, error))
        return {};
    QStringList out;
    SectionTracker section(database);
    for (const Line& line : lines) {
        if (line.version != version || !section.take(line.kind, line.fields))
            continue;
        if (line.kind == QLatin1String("S")) {
            if (line.fields.size() < 3) {
                if (error)
                    *error = QStringLiteral("schema line %1: SQL line without its text").arg(line.number);
                return {};
            }
            out.append(line.fields[2]);
        }
    }
    if (error)
        error->clear();
    return out;
}

// Only a D line that names the database counts here. The data.dat that SectionTracker assumes
// before the first D line does not, so a text without D lines names no database. A text that
// cannot be split gives false too.
bool Schema::namesDatabase(const QString& text, int version, const QString& database)
{
    QList<Line> lines;
    if (!splitLines(text, &lines, nullptr))
        return false;
    for (const Line& line : lines) {
        if (line.version != version || line.kind != QLatin1String("D"))
            continue;
        const QString name = unbracket(line.fields.value(2)).section('/', -1).section('\\', -1);
        if (sameName(name, database))
            return true;
    }
    return false;
}

// --- Dump of a live database -------------------------------------------------------------

bool Schema::fromDatabase(QSqlDatabase& db, Schema* out, QString* error)
{
    *out = Schema();
    // One query serves every statement below, and each new exec discards the rows of the one
    // before. Rows are therefore always gathered into a list or map before the next statement
    // runs.
    QSqlQuery q(db);
    auto failed = [&](const QString& what) {
        if (error)
            *error = what + QStringLiteral(": ") + q.lastError().text();
        *out = Schema();
        return false;
    };
    // The escaped underscore makes the pattern match SQLite's own tables, such as sqlite_sequence,
    // by their exact prefix. Ordering by rowid gives the tables in the order their entries stand
    // in the file.
    if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                               "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")))
        return failed(QStringLiteral("sqlite_master"));
    QList<QPair<QString, QString>> tables;
    QStringList virtualTables;
    while (q.next()) {
        const QString sql = q.value(1).toString();
        // A virtual table (the full-text index of the patients' names) is
        // the program's own machinery, made again at every open and never
        // part of a schema text; so are the tables its module keeps behind
        // it, named after it.
        if (sql.trimmed().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
            virtualTables.append(q.value(0).toString());
        else
            tables.append({q.value(0).toString(), sql});
    }
    // Done once the whole list is known, so it does not matter whether a storage table is listed
    // before or after its virtual table. With PacienteNombreTrigramas virtual,
    // PacienteNombreTrigramas_data is dropped as well.
    tables.removeIf([&](const QPair<QString, QString>& t) {
        for (const QString& v : std::as_const(virtualTables)) {
            if (t.first.startsWith(v + u'_', Qt::CaseInsensitive))
                return true;
        }
        return false;
    });

    static const QRegularExpression sizeRx(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
    // Captures the constraint's name, whether in double quotes, in brackets or bare, and then the
    // column list up to the first closing parenthesis.
    static const QRegularExpression fkNameRx(
        QStringLiteral("CONSTRAINT\\s+(\"(?:[^\"]|\"\")*\"|\\[[^\\]]*\\]|\\w+)\\s+FOREIGN\\s+KEY\\s*\\(([^)]*)\\)"),
        QRegularExpression::CaseInsensitiveOption);

    for (const auto& [name, sql] : tables) {
        // The model takes the name in capitals, while `name` keeps the file's own spelling for the
        // statements on this database.
        const QString table = name.toUpper();
        const bool autoIncrement = sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);

        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quotedSqlName(name))))
            return failed(QStringLiteral("columns of ") + name);
        struct Info {
            QString name, type, def;
            bool notNull;
            int pk;
            bool defNull;
        };
        QList<Info> infos;
        int pkCount = 0;
        while (q.next()) {
            // The rows of table_info are cid, name, type, notnull, dflt_value and pk. The default
            // is read twice, as text and as a null test, because toString alone cannot tell a
            // missing default from an empty one.
            Info i{q.value(1).toString(),   q.value(2).toString(), q.value(4).toString(),
                   q.value(3).toInt() != 0, q.value(5).toInt(),    q.value(4).isNull()};
            pkCount += i.pk > 0 ? 1 : 0;
            infos.append(i);
        }
        QString keyName;
        for (const Info& i : infos) {
            SchemaColumn c;
            c.table = table;
            c.name = i.name;
            // SQLite makes a column the row key only when it is the whole primary key and its type
            // is exactly INTEGER. The count of key columns rules out a column that is one part of
            // a longer key.
            const bool rowKey = i.pk > 0 && pkCount == 1
                && i.type.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            c.type = typeCodeOf(i.type, rowKey, autoIncrement);
            if (c.type == schematype::Counter)
                keyName = c.name;
            if (c.type == schematype::Text) {
                const auto m = sizeRx.match(i.type);
                if (m.hasMatch()) {
                    c.size = m.captured(1).toInt();
                } else {
                    // Declared before widths were: the width is in the CHECK.
                    const QRegularExpression check(QStringLiteral("length\\(%1\\)\\s*<=\\s*(\\d+)")
                                                       .arg(QRegularExpression::escape(quotedSqlName(i.name))),
                                                   QRegularExpression::CaseInsensitiveOption);
                    const auto cm = check.match(sql);
                    if (cm.hasMatch())
                        c.size = cm.captured(1).toInt();
                }
            }
            c.notNull = i.notNull;
            if (!i.defNull) {
                QString d = i.def;
                if (d.size() >= 2 && d.startsWith('\'') && d.endsWith('\'')) {
                    d = d.mid(1, d.size() - 2);
                    d.replace(QStringLiteral("''"), QStringLiteral("'"));
                }
                c.defaultValue = d;
            }
            out->addColumn(c);
        }

        // Indexes made by CREATE INDEX, in the order they were made.
        if (!q.exec(QStringLiteral("PRAGMA index_list(%1)").arg(quotedSqlName(name))))
            return failed(QStringLiteral("indexes of ") + name);
        // Origin "c" marks an index made by CREATE INDEX. Those SQLite makes by itself for a
        // UNIQUE or PRIMARY KEY constraint are left out, as they have no statement of their own.
        QHash<QString, bool> uniqueOf;
        while (q.next()) {
            if (q.value(3).toString() == QLatin1String("c"))
                uniqueOf.insert(q.value(1).toString(), q.value(2).toInt() != 0);
        }
        // index_list tells which indexes are unique but not the order they were made in, so the
        // names are read again from sqlite_master by rowid and matched with the list above.
        q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                 "AND sql IS NOT NULL ORDER BY rowid"));
        q.addBindValue(name);
        if (!q.exec())
            return failed(QStringLiteral("indexes of ") + name);
        QStringList indexNames;
        while (q.next())
            if (uniqueOf.contains(q.value(0).toString()))
                indexNames.append(q.value(0).toString());
        QList<SchemaIndex> found;
        bool hasPrimary = false;
        for (const QString& sqlName : indexNames) {
            SchemaIndex ix;
            ix.table = table;
            ix.sqlName = sqlName;
            ix.unique = uniqueOf.value(sqlName);
            // Undoes sqliteIndexName: on table A, "A_K| WITH PRIMARY" gives the name K and the
            // attributes " WITH PRIMARY". An index not named that way keeps its whole name and has
            // no attributes. sqlName holds the name in the file in either case.
            QString rest = sqlName;
            if (rest.startsWith(name + '_', Qt::CaseInsensitive))
                rest = rest.mid(name.size() + 1);
            const int bar = rest.indexOf('|');
            ix.name = bar < 0 ? rest : rest.left(bar);
            ix.attributes = bar < 0 ? QString() : rest.mid(bar + 1);
            if (!q.exec(QStringLiteral("PRAGMA index_info(%1)").arg(quotedSqlName(sqlName))))
                return failed(QStringLiteral("index ") + sqlName);
            // Keyed by the column's place in the index, so that values() returns the columns in
            // index order.
            QMap<int, QString> cols;
            while (q.next())
                cols.insert(q.value(0).toInt(), q.value(2).toString());
            ix.columns = cols.values();
            hasPrimary = hasPrimary || ix.primary();
            found.append(ix);
        }
        // createIndexStatements makes no index for a counter's plain key, so there is none in the
        // file to find. The entry is put back here, ahead of the others, unless the table has a
        // primary index of its own.
        if (!keyName.isEmpty() && !hasPrimary) {
            SchemaIndex key;
            key.table = table;
            key.name = QStringLiteral("PrimaryKey");
            key.unique = true;
            key.columns = {keyName};
            key.attributes = QStringLiteral(" WITH PRIMARY DISALLOW NULL");
            out->addIndex(key);
        }
        for (const SchemaIndex& ix : found)
            out->addIndex(ix);

        // Foreign keys; their names are only in the table's SQL.
        QHash<QString, QString> fkNames;
        for (auto it = fkNameRx.globalMatch(sql); it.hasNext();) {
            const auto m = it.next();
            QString fkName = m.captured(1);
            if (fkName.startsWith('"'))
                fkName = fkName.mid(1, fkName.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            else
                fkName = unbracket(fkName);
            QStringList cols;
            for (QString c : m.captured(2).split(',')) {
                c = c.trimmed();
                if (c.startsWith('"'))
                    c = c.mid(1, c.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
                cols.append(unbracket(c).toUpper());
            }
            fkNames.insert(cols.join(','), fkName);
        }
        if (!q.exec(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(quotedSqlName(name))))
            return failed(QStringLiteral("relations of ") + name);
        QMap<int, SchemaRelation> relations;
        while (q.next()) {
            // foreign_key_list gives one row for each column, and rows with the same id form one
            // relation. operator[] creates the relation at its first row and later rows add their
            // column pair to it.
            SchemaRelation& r = relations[q.value(0).toInt()];
            r.table = table;
            r.refTable = q.value(2).toString();
            r.columns.append(q.value(3).toString());
            r.refColumns.append(q.value(4).toString());
        }
        // SQLite numbers a table's foreign keys from the last declared to the first, so walking
        // the ids downwards gives the order of the declarations.
        for (auto it = relations.end(); it != relations.begin();) {
            --it;
            SchemaRelation r = it.value();
            QStringList key;
            for (const QString& c : r.columns)
                key.append(c.toUpper());
            // A foreign key without a named constraint gets a name from its columns: A and B give
            // FK_A_B.
            r.name = fkNames.value(key.join(','), QStringLiteral("FK_") + r.columns.join('_'));
            out->addRelation(r);
        }
    }
    if (error)
        error->clear();
    return true;
}

// Writes the lines parse reads, each with the closing bar splitLines expects. No D line is
// written, so on reading the lines count as data.dat's. Relations come after all the tables rather
// than with their own.
QString Schema::text(int version) const
{
    QString out;
    const QString v = QString::number(version);
    for (const QString& table : m_tables) {
        for (const SchemaColumn& c : columns(table)) {
            out += v + QStringLiteral("|T|") + bracket(table.toUpper()) + '|' + bracket(c.name) + '|'
                + QString::number(c.type) + '|'
                + (c.type == schematype::Text && c.size > 0 ? QString::number(c.size) : QString()) + '|'
                + (c.notNull ? QStringLiteral(" NOT NULL") : QString()) + '|' + c.defaultValue + QStringLiteral("|\n");
        }
        for (const SchemaIndex& ix : indexes(table)) {
            // The index name stands without brackets here, unlike the other names; unbracket
            // accepts both forms.
            out += v + QStringLiteral("|I|") + bracket(table.toUpper()) + '|' + ix.name + '|'
                + (ix.unique ? QStringLiteral("UNIQUE ") : QStringLiteral(" ")) + '|' + bracketList(ix.columns) + '|'
                + ix.attributes + QStringLiteral("|\n");
        }
    }
    for (const SchemaRelation& r : m_relations) {
        out += v + QStringLiteral("|C|") + bracket(r.table) + '|' + bracket(r.name) + '|' + bracketList(r.columns) + '|'
            + r.referencesText() + QStringLiteral("|\n");
    }
    return out;
}

// --- Built-in schemas and lookups ---------------------------------------------------------

QString Schema::builtInText(DatabaseKind kind)
{
    QString name;
    switch (kind) {
    case DatabaseKind::Main:
        name = QStringLiteral(":/qorv/schema/main.schema");
        break;
    case DatabaseKind::History:
        name = QStringLiteral(":/qorv/schema/history.schema");
        break;
    case DatabaseKind::Cie10:
        name = QStringLiteral(":/qorv/schema/cie10.schema");
        break;
    }
    // A resource that cannot be opened gives an empty text, which parse turns into a Schema
    // without tables and without an error.
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

const Schema& Schema::builtIn(DatabaseKind kind)
{
    // All three are parsed at the first call, whichever kind it asks for, and live until the
    // program ends, so references and column pointers taken from them stay valid. The order must
    // follow the numeric values of DatabaseKind, which index the array below. A text that does not
    // parse leaves an empty Schema in its place.
    static const Schema schemas[3] = {parse(builtInText(DatabaseKind::Main), 0, nullptr),
                                      parse(builtInText(DatabaseKind::History), 0, nullptr),
                                      parse(builtInText(DatabaseKind::Cie10), 0, nullptr)};
    return schemas[static_cast<int>(kind)];
}

void Schema::addColumn(const SchemaColumn& column)
{
    // The first column of a table also registers the table, so the spelling met first is the one
    // m_tables keeps. The lookup maps use lower case.
    if (!hasTable(column.table)) {
        m_tables.append(column.table);
        m_tableKeys.insert(column.table.toLower(), true);
    }
    const QString key = columnKey(column.table, column.name);
    // The maps hold positions in m_columns rather than pointers, since the list may move its items
    // as it grows. The first column of a name keeps its entry here, while m_columnsOf takes each
    // one added.
    if (!m_columnAt.contains(key))
        m_columnAt.insert(key, m_columns.size());
    m_columnsOf[column.table.toLower()].append(m_columns.size());
    m_columns.append(column);
}

// The separator is a control character not expected in names. It keeps table AB with column C
// apart from table A with column BC.
QString Schema::columnKey(const QString& table, const QString& column)
{
    return table.toLower() + u'\x1f' + column.toLower();
}

void Schema::addIndex(const SchemaIndex& index)
{
    m_indexes.append(index);
}

void Schema::addRelation(const SchemaRelation& relation)
{
    m_relations.append(relation);
}

bool Schema::hasTable(const QString& table) const
{
    return m_tableKeys.contains(table.toLower());
}

// Returns copies in the order the columns were added, and an empty list for an unknown table.
QList<SchemaColumn> Schema::columns(const QString& table) const
{
    QList<SchemaColumn> out;
    const auto it = m_columnsOf.constFind(table.toLower());
    if (it != m_columnsOf.cend())
        for (qsizetype at : *it)
            out.append(m_columns.at(at));
    return out;
}

// The pointer leads into m_columns: it holds only until the next addColumn or the end of the
// Schema. Null when there is no such column.
const SchemaColumn* Schema::column(const QString& table, const QString& column) const
{
    // Only the first of a column given twice is found, as a walk would find it.
    const auto it = m_columnAt.constFind(columnKey(table, column));
    return it == m_columnAt.cend() ? nullptr : &m_columns.at(*it);
}

QList<SchemaIndex> Schema::indexes(const QString& table) const
{
    QList<SchemaIndex> out;
    for (const SchemaIndex& ix : m_indexes)
        if (sameName(ix.table, table))
            out.append(ix);
    return out;
}

QList<SchemaRelation> Schema::relations(const QString& table) const
{
    QList<SchemaRelation> out;
    for (const SchemaRelation& r : m_relations)
        if (sameName(r.table, table))
            out.append(r);
    return out;
}

// Gives the table's first counter, or null. As with column(), the pointer does not outlast a
// change to the columns.
const SchemaColumn* Schema::keyCounter(const QString& table) const
{
    for (const SchemaColumn& c : m_columns)
        if (c.type == schematype::Counter && sameName(c.table, table))
            return &c;
    return nullptr;
}

// True for the one index that needs no CREATE INDEX, as the counter is already declared PRIMARY
// KEY. The match is strict because fromDatabase can only put back this exact name and attributes
// text: a key with another name or other attributes is created as a real index, or a dump would
// lose them.
bool Schema::isRowKeyIndex(const SchemaIndex& index) const
{
    const SchemaColumn* key = keyCounter(index.table);
    return key && index.columns.size() == 1 && sameName(index.columns.first(), key->name)
        && sameName(index.name, QStringLiteral("PrimaryKey")) && index.unique
        && index.attributes.simplified().compare(QLatin1String("WITH PRIMARY DISALLOW NULL"), Qt::CaseInsensitive) == 0;
}

// SQLite's index names are shared by the whole database, so the table's name goes first. The
// attributes follow a bar, as the file has no other place for them: table A, index K and " WITH
// PRIMARY" give "A_K| WITH PRIMARY". A change in this form makes existing indexes look missing to
// addMissingIndexes.
QString Schema::sqliteIndexName(const SchemaIndex& index)
{
    QString name = index.table + '_' + index.name;
    if (!index.attributes.trimmed().isEmpty())
        name += '|' + index.attributes;
    return name;
}

// --- Creating -----------------------------------------------------------------------------

QString Schema::createTableStatement(const QString& table, const QString& asName) const
{
    QStringList decls;
    for (const SchemaColumn& c : columns(table))
        decls.append(columnDefinition(c));
    for (const SchemaRelation& r : relations(table)) {
        decls.append(QStringLiteral("CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES %3 (%4)")
                         .arg(quotedSqlName(r.name), quotedList(r.columns), quotedSqlName(r.refTable),
                              quotedList(r.refColumns)));
    }
    // Whatever spelling the caller used, the table is created with the one the schema holds. A
    // given asName replaces it, with the same columns and relations under the other name.
    QString name = table;
    for (const QString& t : m_tables)
        if (sameName(t, table))
            name = t;
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(quotedSqlName(asName.isEmpty() ? name : asName), decls.join(QStringLiteral(", ")));
}

QString Schema::createIndexStatement(const SchemaIndex& ix)
{
    // A primary index made here becomes a UNIQUE index, and its name, through the attributes in
    // it, is what marks it as primary.
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(ix.unique || ix.primary() ? QStringLiteral("UNIQUE ") : QString(), quotedSqlName(sqliteIndexName(ix)),
             quotedSqlName(ix.table), quotedList(ix.columns));
}

QStringList Schema::createIndexStatements(const QString& table) const
{
    QStringList out;
    for (const SchemaIndex& ix : indexes(table))
        if (!isRowKeyIndex(ix))
            out.append(createIndexStatement(ix));
    return out;
}

// Only the table's counter is declared as row key. The column's own table name is used for the
// lookup, so it must be set.
QString Schema::columnDefinition(const SchemaColumn& column) const
{
    const SchemaColumn* key = keyCounter(column.table);
    return columnSql(column, key && sameName(key->name, column.name));
}

QStringList Schema::createStatements() const
{
    QStringList out;
    // Tables are created in schema order without sorting them by their relations: SQLite does not
    // require a referenced table to exist when the foreign key is declared.
    for (const QString& table : m_tables)
        out += createTableStatements(table);
    return out;
}

QStringList Schema::createTableStatements(const QString& table) const
{
    QStringList out{createTableStatement(table)};
    out += createIndexStatements(table);
    return out;
}

QString Schema::addColumnStatement(const SchemaColumn& column) const
{
    // SQLite refuses to add a NOT NULL column without a default to a table that has rows, so the
    // condition is dropped for such a column. Nor can ADD COLUMN make a primary key, hence the
    // false for rowKey.
    SchemaColumn c = column;
    if (c.notNull && c.defaultValue.isEmpty())
        c.notNull = false;
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quotedSqlName(c.table), columnSql(c, false));
}

QStringList Schema::addMissingIndexes(QSqlDatabase& db) const
{
    QStringList added;
    QSqlQuery q(db);
    // Existing names are read once, in lower case, and the schema's names are lowered in the same
    // way for the lookups below.
    QSet<QString> tables, indexes;
    if (!q.exec(QStringLiteral("SELECT type, lower(name) FROM sqlite_master WHERE type IN ('table', 'index')")))
        return added;
    while (q.next())
        (q.value(0).toString() == QLatin1String("table") ? tables : indexes).insert(q.value(1).toString());
    q.finish();
    for (const SchemaIndex& ix : m_indexes) {
        // Keys and unique indexes come with their tables; only the plain
        // indexes later versions of the schema added are built here.
        const QString name = sqliteIndexName(ix);
        if (ix.primary() || ix.unique || !tables.contains(ix.table.toLower()) || indexes.contains(name.toLower()))
            continue;
        // IF NOT EXISTS covers an index that another connection made after the names were read:
        // the statement then succeeds and the name is still listed as added. An index that cannot
        // be built is left out of the result and the loop goes on with the next.
        QString stmt = createIndexStatement(ix);
        stmt.replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX IF NOT EXISTS "));
        if (q.exec(stmt))
            added.append(name);
    }
    return added;
}

bool Schema::createIn(QSqlDatabase& db, QString* error) const
{
    // All statements run in one transaction, so a failure leaves none of the tables behind. The
    // caller must not have a transaction open on `db`, as SQLite does not nest them.
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    for (const QString& stmt : createStatements()) {
        if (!q.exec(stmt)) {
            // The failed statement is added to the message in brackets, since SQLite's own text
            // may not show which one it was.
            if (error)
                *error = q.lastError().text() + QStringLiteral(" [") + stmt + ']';
            q.finish();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        // A failed commit can leave the transaction open, so it is ended here before returning.
        db.rollback();
        return false;
    }
    return true;
}

// --- Comparison ------------------------------------------------------------------

bool compareSchema(QSqlDatabase& db, const Schema& schema, SchemaGap* gap, QString* error)
{
    *gap = SchemaGap();
    // Looks only for what the file lacks. Tables and columns the schema does not know are ignored,
    // and types, widths and indexes are not compared.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Every table with its columns in one statement, not one per table.
    if (!q.exec(QStringLiteral("SELECT m.name, c.name FROM sqlite_master AS m LEFT JOIN pragma_table_info(m.name) AS c "
                               "WHERE m.type = 'table'"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    QStringList fileTables;
    QList<QStringList> fileColumns;
    while (q.next()) {
        const QString table = q.value(0).toString();
        // The rows of a table come one after another, so a change of name starts the next table.
        // The LEFT JOIN gives a table without columns one row with a null column, which still
        // registers the table.
        if (fileTables.isEmpty() || fileTables.constLast() != table) {
            fileTables.append(table);
            fileColumns.append(QStringList());
        }
        if (!q.isNull(1))
            fileColumns.last().append(q.value(1).toString());
    }
    auto findTable = [&](const QString& name) -> qsizetype {
        for (qsizetype i = 0; i < fileTables.size(); ++i)
            if (fileTables[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    for (const QString& table : schema.tables()) {
        const qsizetype at = findTable(table);
        if (at < 0) {
            gap->missingTables.append(table);
            continue;
        }
        // From here on the file's own spelling is used: it goes into presentTables and into each
        // missing column, so that the ALTER TABLE names the table as it stands in the file.
        const QString& present = fileTables[at];
        gap->presentTables.append(present);
        const QStringList& columns = fileColumns[at];
        for (const SchemaColumn& c : schema.columns(table)) {
            const bool has = std::any_of(columns.cbegin(), columns.cend(),
                                         [&](const QString& f) { return f.compare(c.name, Qt::CaseInsensitive) == 0; });
            if (!has) {
                SchemaColumn missing = c;
                missing.table = present;
                gap->missingColumns.append(missing);
            }
        }
    }
    if (error)
        error->clear();
    return true;
}

bool fillSchemaGap(QSqlDatabase& db, const Schema& schema, const SchemaGap& gap, QString* error)
{
    // With nothing missing no transaction is opened, so a complete database is not locked or
    // written to.
    if (gap.isEmpty())
        return true;
    QStringList statements;
    // A missing table comes with its indexes, and its columns are not in missingColumns, because
    // compareSchema goes on to the next table once it finds one absent.
    for (const QString& table : gap.missingTables)
        statements += schema.createTableStatements(table);
    for (const SchemaColumn& c : gap.missingColumns)
        statements.append(schema.addColumnStatement(c));
    // The whole gap is filled or none of it: a statement that fails undoes those before it, and a
    // later compareSchema finds the same gap again.
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    for (const QString& stmt : statements) {
        if (!q.exec(stmt)) {
            if (error)
                *error = q.lastError().text() + QStringLiteral(" [") + stmt + ']';
            q.finish();
            db.rollback();
            return false;
        }
    }
    q.finish();
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

QStringList coreTables(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::Main:
        return {QStringLiteral("PACIENTE"), QStringLiteral("MEDICAMENTO"),  QStringLiteral("SPD"),
                QStringLiteral("RECARGA"),  QStringLiteral("RECARGALINEA"), QStringLiteral("USUARIO"),
                QStringLiteral("CONF")};
    case DatabaseKind::History:
        return {QStringLiteral("RECARGAHIST"), QStringLiteral("RECARGALINEAHIST")};
    case DatabaseKind::Cie10:
        return {QStringLiteral("CIE10_FINALES")};
    }
    // Reached for a value that no case names, and gives an empty list.
    return {};
}

} // namespace qorv

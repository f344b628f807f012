/*
 * Applies a list of schema differences to an SQLite database. ActSchema first refuses forbidden
 * package SQL, then gathers the commands into one TablePlan per table, and only then changes
 * tables: created, rebuilt, or altered in place. Foreign keys are checked next and the package's
 * SQL runs last. Runner carries the log and the latest error through all these steps, and the
 * first failure stops the rest. No transaction is opened or rolled back here, so the caller must
 * hold one.
 */
#include "updater/SchemaUpgrade.h"

#include <QDate>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace qorv {

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// What happens to one table.
struct TablePlan {
    QString table;
    bool create = false;
    // When several are set, create wins over rebuild and rebuild over the three lists, because
    // both make the table and its indexes from the target.
    bool rebuild = false;
    QList<SchemaColumn> adds;
    QList<SchemaIndex> dropIndexes;
    QList<SchemaIndex> createIndexes;
};

// Executes statements and records them with their errors in one format. The log pointer is used
// unchecked, so it must not be null, and both database and log must outlive the object.
class Runner {
public:
    Runner(QSqlDatabase& db, QStringList* log)
        : m_db(db)
        , m_log(log)
    {
    }

    bool exec(const QString& sql, QSqlQuery* result = nullptr)
    {
        m_log->append(sql);
        QSqlQuery q(m_db);
        if (!q.exec(sql)) {
            m_error = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("   SQL :        ")
                + sql + QStringLiteral("\r\n") + QStringLiteral("             Error :      ") + q.lastError().text();
            m_log->append(m_error);
            return false;
        }
        // Handed over on success only, and still before its first row, so the caller has to call
        // next().
        if (result)
            *result = std::move(q);
        return true;
    }

    // Reports a failure found by the code itself in the format exec uses. It returns false in
    // every case, so a caller can return or assign its result directly.
    bool fail(const QString& what, const QString& why)
    {
        m_error = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("   SQL :        ")
            + what + QStringLiteral("\r\n") + QStringLiteral("             Error :      ") + why;
        m_log->append(m_error);
        return false;
    }

    const QString& error() const { return m_error; }
    QSqlDatabase& db() { return m_db; }

private:
    QSqlDatabase& m_db;
    QStringList* m_log;
    QString m_error;
};

// SQLite takes ADD COLUMN for a column that may stay empty in the rows
// already there, and never for the row key.
bool addableInPlace(const SchemaColumn& c)
{
    // A required column with a default also passes, since SQLite gives that default to the rows
    // already there.
    return c.type != schematype::Counter && !(c.notNull && c.defaultValue.isEmpty());
}

// The table as the target has it, with the columns it keeps in the order
// they have now and the new ones after them, as Access adds columns.
Schema rebuiltTable(const Schema& current, const Schema& target, const QString& table)
{
    Schema result;
    QString name = table;
    for (const QString& t : target.tables())
        if (sameName(t, table))
            name = t;
    // Definitions come from the target, positions from the current table, and a column the target
    // lacks falls out here. Current a, b, c with target d, c, a gives a, c, d.
    for (const SchemaColumn& c : current.columns(table)) {
        if (const SchemaColumn* t = target.column(table, c.name)) {
            SchemaColumn kept = *t;
            kept.table = name;
            result.addColumn(kept);
        }
    }
    for (const SchemaColumn& t : target.columns(table)) {
        if (!current.column(table, t.name)) {
            SchemaColumn added = t;
            added.table = name;
            result.addColumn(added);
        }
    }
    for (SchemaIndex ix : target.indexes(table)) {
        ix.table = name;
        result.addIndex(ix);
    }
    for (SchemaRelation r : target.relations(table)) {
        r.table = name;
        result.addRelation(r);
    }
    return result;
}

QString sequenceOf(QSqlDatabase& db, const QString& table, bool* has)
{
    *has = false;
    // SQLite makes sqlite_sequence only when the first AUTOINCREMENT table is created, so a SELECT
    // on it could fail in a database without one.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"))
        || !q.next())
        return QString();
    q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
    q.addBindValue(table);
    if (q.exec() && q.next()) {
        *has = true;
        return q.value(0).toString();
    }
    return QString();
}

bool rebuild(Runner& run, const Schema& current, const Schema& target, const QString& table)
{
    const Schema result = rebuiltTable(current, target, table);
    const QString temp = QStringLiteral("qorv_rebuild_") + table;
    QStringList kept;
    for (const SchemaColumn& c : result.columns(table))
        if (current.column(table, c.name))
            kept.append(quotedSqlName(c.name));
    // Has to be read before the DROP below, because SQLite deletes a table's counter row together
    // with the table.
    bool hadSequence = false;
    const QString sequence = sequenceOf(run.db(), table, &hadSequence);

    if (!run.exec(result.createTableStatement(table, temp)))
        return false;
    // Both column lists are the same text, so values are matched by name and not by position. New
    // columns are not listed and take their defaults.
    if (!kept.isEmpty()
        && !run.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                         .arg(quotedSqlName(temp), kept.join(QStringLiteral(", ")), quotedSqlName(table))))
        return false;
    if (!run.exec(QStringLiteral("DROP TABLE %1").arg(quotedSqlName(table))))
        return false;
    if (!run.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                      .arg(quotedSqlName(temp), quotedSqlName(result.tables().value(0, table)))))
        return false;
    // The old indexes went with the old table, so their names are free again by now.
    for (const QString& stmt : result.createIndexStatements(table))
        if (!run.exec(stmt))
            return false;
    // Ids handed out before stay used: the counter never goes back below
    // the highest it reached, even when the last rows were deleted.
    if (hadSequence && result.keyCounter(table)) {
        // If the counter stood at 50 and the highest copied id is 40, the new table's counter is
        // at 40 after the copy and goes back to 50 here.
        QSqlQuery q(run.db());
        q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ? COLLATE NOCASE"));
        q.addBindValue(sequence.toLongLong());
        q.addBindValue(table);
        if (!q.exec())
            return run.fail(QStringLiteral("sqlite_sequence ") + table, q.lastError().text());
        // The count covers matched rows even if the value stays the same, so 0 means the table has
        // no counter row yet and one must be added.
        if (q.numRowsAffected() == 0) {
            q.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
            q.addBindValue(result.tables().value(0, table));
            q.addBindValue(sequence.toLongLong());
            if (!q.exec())
                return run.fail(QStringLiteral("sqlite_sequence ") + table, q.lastError().text());
        }
    }
    return true;
}

} // namespace

QString packageSql(const QString& text)
{
    QString sql = text;
    sql.replace(QChar(0x2018), QLatin1Char('"'));
    sql.replace(QChar(0x2019), QLatin1Char('"'));
    return sql;
}

namespace {

// The first keyword of a statement, past blanks and comments, in upper case.
QString firstSqlKeyword(const QString& sql)
{
    int i = 0;
    const int n = int(sql.size());
    while (i < n) {
        if (sql.at(i).isSpace() || sql.at(i) == QLatin1Char(';')) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            const int end = int(sql.indexOf(QLatin1Char('\n'), i));
            // A comment that is never closed runs to the end of the text, which leaves an empty
            // keyword.
            i = end < 0 ? n : end + 1;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    int j = i;
    while (j < n && (sql.at(j).isLetter() || sql.at(j) == QLatin1Char('_')))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

} // namespace

bool packageSqlAllowed(const QString& sql)
{
    // The upgrade runs in one transaction on the program's own connection:
    // a statement that ends or opens a transaction, reaches another file or
    // changes the connection would leave the database half upgraded.
    static const QStringList refused{QStringLiteral("BEGIN"),    QStringLiteral("COMMIT"),    QStringLiteral("END"),
                                     QStringLiteral("ROLLBACK"), QStringLiteral("SAVEPOINT"), QStringLiteral("RELEASE"),
                                     QStringLiteral("ATTACH"),   QStringLiteral("DETACH"),    QStringLiteral("PRAGMA"),
                                     QStringLiteral("VACUUM")};
    // The quotes are converted first, so the test sees the same text that ActSchema executes.
    return !refused.contains(firstSqlKeyword(packageSql(sql)));
}

bool ActSchema(QSqlDatabase& db, const Schema& current, const Schema& target, const QList<SchemaCommand>& commands,
               QStringList* log, QString* error)
{
    // Takes the log lines when the caller passes no log, as Runner needs somewhere to write.
    QStringList logSink;
    Runner run(db, log ? log : &logSink);
    // Refused before anything runs, so nothing is half done.
    for (const SchemaCommand& cmd : commands) {
        if (cmd.kind == SchemaCommand::Kind::Sql && !packageSqlAllowed(cmd.sql)) {
            run.fail(packageSql(cmd.sql),
                     QStringLiteral("transaction and connection statements are refused in a package"));
            if (error)
                *error = run.error();
            return false;
        }
    }
    QList<TablePlan> plans;
    // Maps the upper-cased table name to a position in `plans`, so "Stock" and "STOCK" share one
    // plan. A position stays valid when the list grows; a reference returned by the lambda below
    // may not, so it must not be kept across a call for another table.
    QHash<QString, int> planOf;
    QStringList sql;
    auto plan = [&](const QString& table) -> TablePlan& {
        const QString k = table.toUpper();
        auto it = planOf.constFind(k);
        if (it == planOf.constEnd()) {
            planOf.insert(k, int(plans.size()));
            TablePlan p;
            p.table = table;
            plans.append(p);
            return plans.last();
        }
        return plans[*it];
    };

    for (const SchemaCommand& cmd : commands) {
        const QString action = cmd.action.toUpper();
        switch (cmd.kind) {
        case SchemaCommand::Kind::Column: {
            TablePlan& p = plan(cmd.column.table);
            const QString op = cmd.operation.toUpper();
            if (action == QLatin1String("CREATE")) {
                // One CREATE is enough for the whole table, which is later made from the target
                // with all its columns and indexes.
                p.create = true;
            } else if (op == QLatin1String("ADD")) {
                if (!p.create) {
                    p.adds.append(cmd.column);
                    // A single column that cannot be added in place turns the whole plan into a
                    // rebuild, which brings in the other new columns too.
                    if (!addableInPlace(cmd.column))
                        p.rebuild = true;
                }
            } else if (op == QLatin1String("DROP")) {
                if (!target.hasTable(cmd.column.table)) {
                    // A package that leaves a whole table out is partial, not
                    // a reason to lose the table and its rows.
                    const bool ok = run.fail(cmd.line(),
                                             QStringLiteral("the package drops every column of table %1; "
                                                            "the table is kept")
                                                 .arg(cmd.column.table));
                    // Commands are still only being gathered, so no statement has run when this
                    // returns.
                    if (error)
                        *error = run.error();
                    return ok;
                }
                p.rebuild = true;
            } else {
                p.rebuild = true;
            }
            break;
        }
        case SchemaCommand::Kind::Index: {
            TablePlan& p = plan(cmd.index.table);
            if (p.create)
                break;
            if (action == QLatin1String("DROP")) {
                if (cmd.index.sqlName.isEmpty())
                    p.rebuild = true; // the row key has no index of its own
                // The entry with an empty name never reaches DROP INDEX, because a rebuild ignores
                // this list.
                p.dropIndexes.append(cmd.index);
            } else {
                if (target.isRowKeyIndex(cmd.index))
                    p.rebuild = true;
                p.createIndexes.append(cmd.index);
            }
            break;
        }
        case SchemaCommand::Kind::Relation:
            // Foreign keys are part of SQLite's CREATE TABLE text, so adding and dropping one both
            // mean a rebuild, which takes the relations from the target.
            if (!plan(cmd.relation.table).create)
                plan(cmd.relation.table).rebuild = true;
            break;
        case SchemaCommand::Kind::Sql:
            sql.append(cmd.sql);
            break;
        }
    }

    QStringList checked;
    bool ok = true;
    for (const TablePlan& p : plans) {
        if (!ok)
            break;
        if (p.create) {
            ok = run.exec(target.createTableStatement(p.table));
            for (const QString& stmt : target.createIndexStatements(p.table))
                ok = ok && run.exec(stmt);
            if (!target.relations(p.table).isEmpty())
                checked.append(p.table);
        } else if (p.rebuild) {
            ok = rebuild(run, current, target, p.table);
            checked.append(p.table);
        } else {
            for (const SchemaColumn& c : p.adds)
                ok = ok
                    && run.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                    .arg(quotedSqlName(p.table), target.columnDefinition(c)));
            // Drops go before creates so that a changed index can reuse its name, and both follow
            // the added columns, which a new index may cover.
            for (const SchemaIndex& ix : p.dropIndexes)
                ok = ok && run.exec(QStringLiteral("DROP INDEX %1").arg(quotedSqlName(ix.sqlName)));
            for (const SchemaIndex& ix : p.createIndexes)
                ok = ok && run.exec(Schema::createIndexStatement(ix));
        }
    }
    // Foreign keys are checked once every table stands, so that a relation
    // may name a table made later in the same list.
    for (const QString& table : checked) {
        if (!ok)
            break;
        QSqlQuery q;
        ok = run.exec(QStringLiteral("PRAGMA foreign_key_check(%1)").arg(quotedSqlName(table)), &q);
        if (ok && q.next())
            ok = run.fail(QStringLiteral("PRAGMA foreign_key_check(%1)").arg(quotedSqlName(table)),
                          QStringLiteral("row %1 of %2 refers to a row missing from %3")
                              .arg(q.value(1).toString(), table, q.value(2).toString()));
    }
    // Runs in list order on the finished tables, so this SQL can already use columns added above.
    for (const QString& s : sql) {
        if (!ok)
            break;
        ok = run.exec(packageSql(s));
    }
    if (error)
        *error = ok ? QString() : run.error();
    return ok;
}

} // namespace qorv

/*
 * Works out the commands that turn one schema into another and writes them as lines of
 * "|"-separated fields. Columns are compared first, then indexes, then relations, so a new index
 * follows the columns it needs. Within each group the target is walked in its own order, giving
 * changes and additions, and what the target lacks is dropped at the end. Items are matched by
 * table and name without regard to case, and whatever is added counts as present from then on, so
 * a name repeated in the target is not created twice.
 */
#include "data/SchemaCompare.h"

#include <QHash>

namespace qorv {

namespace {

QString bracket(const QString& name)
{
    return '[' + name + ']';
}

QString bracketList(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out.append(bracket(n));
    return out.join(',');
}

// The separator keeps "ab" + "c" apart from "a" + "bc". Upper case on both sides makes differently
// spelled names meet.
QString key(const QString& a, const QString& b)
{
    return a.toUpper() + '\x1f' + b.toUpper();
}

// Order counts: columns A,B and B,A give different keys, as they make different indexes.
QString namesKey(const QStringList& names)
{
    return names.join(',').toUpper();
}

// Names are left out because the caller has already matched them. Defaults are compared as text,
// so "0" against "0.0" counts as a change.
bool sameColumn(const SchemaColumn& a, const SchemaColumn& b)
{
    return a.type == b.type && a.size == b.size && a.notNull == b.notNull && a.defaultValue == b.defaultValue;
}

// Attributes are compared with their spacing evened out and case ignored, so a leading or doubled
// space does not cause an index to be rebuilt.
bool sameIndex(const SchemaIndex& a, const SchemaIndex& b)
{
    return a.unique == b.unique && namesKey(a.columns) == namesKey(b.columns)
        && a.attributes.simplified().compare(b.attributes.simplified(), Qt::CaseInsensitive) == 0;
}

bool sameRelation(const SchemaRelation& a, const SchemaRelation& b)
{
    return namesKey(a.columns) == namesKey(b.columns) && a.refTable.compare(b.refTable, Qt::CaseInsensitive) == 0
        && namesKey(a.refColumns) == namesKey(b.refColumns);
}

SchemaCommand columnCommand(const QString& action, const QString& operation, const SchemaColumn& c)
{
    SchemaCommand cmd;
    cmd.kind = SchemaCommand::Kind::Column;
    cmd.action = action;
    cmd.operation = operation;
    cmd.column = c;
    return cmd;
}

SchemaCommand indexCommand(const QString& action, const SchemaIndex& ix)
{
    SchemaCommand cmd;
    cmd.kind = SchemaCommand::Kind::Index;
    cmd.action = action;
    cmd.index = ix;
    return cmd;
}

SchemaCommand relationCommand(const QString& action, const SchemaRelation& r)
{
    SchemaCommand cmd;
    cmd.kind = SchemaCommand::Kind::Relation;
    cmd.action = action;
    cmd.relation = r;
    return cmd;
}

// The same rule for indexes and relations: equal, changed (DROP + CREATE),
// new (CREATE, and it counts as existing from then on), gone (DROP).
template <typename Item, typename Same>
void compareItems(QList<Item> current, const QList<Item>& target, Same same, QList<SchemaCommand>* out,
                  SchemaCommand (*make)(const QString&, const Item&))
{
    // Holds positions, not references, because current, a copy of the caller's list, grows in the
    // loop below and may move its items.
    QHash<QString, int> at;
    for (int i = 0; i < current.size(); ++i)
        at.insert(key(current[i].table, current[i].name), i);
    QHash<QString, bool> inTarget;
    for (const Item& t : target) {
        const QString k = key(t.table, t.name);
        inTarget.insert(k, true);
        const auto it = at.constFind(k);
        if (it != at.constEnd()) {
            if (!same(current[*it], t)) {
                // The DROP carries the target's definition but the sqlName of the existing item.
                // It has to come before the CREATE, as both have the same table and name.
                Item dropped = t;
                dropped.sqlNameFrom(current[*it]);
                out->append(make(QStringLiteral("DROP"), dropped));
                out->append(make(QStringLiteral("CREATE"), t));
            }
        } else {
            out->append(make(QStringLiteral("CREATE"), t));
            // Recorded before the append, so the size is the new item's position. A second target
            // item with the same key is then compared with this one.
            at.insert(k, int(current.size()));
            current.append(t);
        }
    }
    // The list now includes the items added above; their keys are in inTarget, so they are not
    // dropped again.
    for (const Item& c : current)
        if (!inTarget.contains(key(c.table, c.name)))
            out->append(make(QStringLiteral("DROP"), c));
}

// Gives indexes and relations the same interface for compareItems. The constructor is deliberately
// usable as a conversion, since compareSchemas appends plain items to lists of these.
struct IndexItem : SchemaIndex {
    IndexItem(const SchemaIndex& ix = {})
        : SchemaIndex(ix)
    {
    }
    void sqlNameFrom(const IndexItem& other) { sqlName = other.sqlName; }
};
struct RelationItem : SchemaRelation {
    RelationItem(const SchemaRelation& r = {})
        : SchemaRelation(r)
    {
    }
    // Nothing is carried over for a relation: its DROP is the target's entry as it stands.
    void sqlNameFrom(const RelationItem&) {}
};

// Matches the function pointer type compareItems expects; the command keeps only the SchemaIndex
// part of the item.
SchemaCommand makeIndex(const QString& action, const IndexItem& ix)
{
    return indexCommand(action, ix);
}

SchemaCommand makeRelation(const QString& action, const RelationItem& r)
{
    return relationCommand(action, r);
}

} // namespace

QString SchemaCommand::table() const
{
    switch (kind) {
    case Kind::Column:
        return column.table;
    case Kind::Index:
        return index.table;
    case Kind::Relation:
        return relation.table;
    case Kind::Sql:
        break;
    }
    return QString();
}

QString SchemaCommand::line() const
{
    QStringList f;
    switch (kind) {
    case Kind::Column:
        // Empty fields keep their place, so a position has one meaning throughout. Adding the text
        // column Nombre of width 50 to PACIENTE gives "T|ALTER|ADD|[PACIENTE]|[Nombre]|11|50|||",
        // where the two empty fields are NOT NULL and the default. A size is written for text
        // columns only.
        f = {QStringLiteral("T"),
             action,
             operation,
             bracket(column.table),
             bracket(column.name),
             QString::number(column.type),
             column.type == schematype::Text && column.size > 0 ? QString::number(column.size) : QString(),
             column.notNull ? QStringLiteral(" NOT NULL") : QString(),
             column.defaultValue};
        break;
    case Kind::Index:
        f = {QStringLiteral("I"),  action,     index.unique ? QStringLiteral("UNIQUE ") : QStringLiteral(" "),
             bracket(index.table), index.name, bracketList(index.columns),
             index.attributes};
        break;
    case Kind::Relation:
        f = {QStringLiteral("C"),           action,
             bracket(relation.table),       bracket(relation.name),
             bracketList(relation.columns), relation.referencesText()};
        break;
    case Kind::Sql:
        // The statement goes in unescaped, so a "|" inside it looks just like a field separator.
        f = {QStringLiteral("S"), sql};
        break;
    }
    return f.join('|') + '|';
}

QList<SchemaCommand> compareSchemas(const Schema& current, const Schema& target)
{
    QList<SchemaCommand> out;

    // Columns.
    QList<SchemaColumn> cur = current.allColumns();
    QHash<QString, int> columnAt;
    QHash<QString, bool> tableKnown;
    for (int i = 0; i < cur.size(); ++i) {
        columnAt.insert(key(cur[i].table, cur[i].name), i);
        tableKnown.insert(cur[i].table.toUpper(), true);
    }
    QHash<QString, bool> targetColumns;
    for (const SchemaColumn& t : target.allColumns()) {
        const QString k = key(t.table, t.name);
        targetColumns.insert(k, true);
        const auto it = columnAt.constFind(k);
        if (it != columnAt.constEnd()) {
            // The command carries the whole target definition, not the difference.
            if (!sameColumn(cur[*it], t))
                out.append(columnCommand(QStringLiteral("ALTER"), QStringLiteral("ALTER"), t));
            continue;
        }
        const bool known = tableKnown.contains(t.table.toUpper());
        // The first column of an unknown table creates it and the later ones are added. A new
        // table with columns A and B gives CREATE with an empty operation for A, then ALTER with
        // ADD for B, because the table is marked as known below.
        out.append(columnCommand(known ? QStringLiteral("ALTER") : QStringLiteral("CREATE"),
                                 known ? QStringLiteral("ADD") : QString(), t));
        columnAt.insert(k, int(cur.size()));
        tableKnown.insert(t.table.toUpper(), true);
        cur.append(t);
    }
    // Drops go column by column: a table absent from the target yields one DROP for each of its
    // columns and no command for the table itself.
    for (const SchemaColumn& c : cur)
        if (!targetColumns.contains(key(c.table, c.name)))
            out.append(columnCommand(QStringLiteral("ALTER"), QStringLiteral("DROP"), c));

    // Indexes, then relations.
    QList<IndexItem> curIx, tgtIx;
    for (const SchemaIndex& ix : current.allIndexes())
        curIx.append(ix);
    for (const SchemaIndex& ix : target.allIndexes())
        tgtIx.append(ix);
    compareItems<IndexItem>(
        curIx, tgtIx, [](const IndexItem& a, const IndexItem& b) { return sameIndex(a, b); }, &out, &makeIndex);
    QList<RelationItem> curRel, tgtRel;
    for (const SchemaRelation& r : current.allRelations())
        curRel.append(r);
    for (const SchemaRelation& r : target.allRelations())
        tgtRel.append(r);
    compareItems<RelationItem>(
        curRel, tgtRel, [](const RelationItem& a, const RelationItem& b) { return sameRelation(a, b); }, &out,
        &makeRelation);
    return out;
}

// Wraps ready-made statements, in the given order, so that they can stand in one list with the
// compared commands. Their table() is empty.
QList<SchemaCommand> sqlCommands(const QStringList& sql)
{
    QList<SchemaCommand> out;
    for (const QString& s : sql) {
        SchemaCommand cmd;
        cmd.kind = SchemaCommand::Kind::Sql;
        cmd.sql = s;
        out.append(cmd);
    }
    return out;
}

QStringList commandLines(const QList<SchemaCommand>& commands)
{
    QStringList out;
    for (const SchemaCommand& c : commands)
        out.append(c.line());
    return out;
}

} // namespace qorv

// The columns of a table named one by one (base/db/ColumnList.h).
#include "base/db/ColumnList.h"

#include "base/db/Database.h"
#include "base/db/Schema.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace qorv {

namespace {

// The open SQLite handle behind a connection: a connection opened again (or
// on another file) has another, so a list kept for the old one is not reused.
const void* openHandle(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    return h.isValid() && h.constData() ? *static_cast<void* const*>(h.constData()) : nullptr;
}

QString columnList(QSqlDatabase db, const QString& table, const QString& alias, bool blobs)
{
    struct Kept {
        const void* handle = nullptr;
        qint64 version = -1;
        QString columns;
    };
    // Per thread, as each thread has its own connections.
    thread_local QHash<QString, Kept> kept;
    const qint64 version = readValue(db, QStringLiteral("PRAGMA schema_version")).toLongLong();
    const void* handle = openHandle(db);
    Kept& k = kept[db.connectionName() + u'\n' + db.databaseName() + u'\n' + table + u'\n' + alias
                   + (blobs ? QString() : QStringLiteral("\n-blobs"))];
    if (k.handle == handle && k.version == version && !k.columns.isEmpty())
        return k.columns;
    QStringList columns;
    QSqlQuery q = runQuery(db, QStringLiteral("PRAGMA table_info(%1)").arg(quotedSqlName(table)));
    const QString prefix = alias.isEmpty() ? QString() : alias + u'.';
    bool found = false;
    while (q.next()) {
        found = true;
        if (!blobs && q.value(2).toString().contains(QLatin1String("BLOB"), Qt::CaseInsensitive))
            continue;
        const QString c = quotedSqlName(q.value(1).toString());
        columns << (prefix.isEmpty() ? c : prefix + c + QStringLiteral(" AS ") + c);
    }
    if (!found)
        throw DatabaseError(QStringLiteral("No table %1 in %2").arg(table, db.databaseName()));
    k = {handle, version, columns.join(u',')};
    return k.columns;
}

} // namespace

QString tableColumns(QSqlDatabase db, const QString& table, const QString& alias)
{
    return columnList(db, table, alias, true);
}

QString tableColumnsWithoutBlobs(QSqlDatabase db, const QString& table)
{
    return columnList(db, table, QString(), false);
}

} // namespace qorv

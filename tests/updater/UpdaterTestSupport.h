#pragma once
// Helpers of the updater tests: databases from the real schema in the
// test's program folder, opened for a moment, and their contents as text.
#include "base/db/Database.h"
#include "base/db/Schema.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace qorv::test {

// Runs `fn` on a connection of its own to `path`, then closes it.
inline void withDatabase(const QString& path, const std::function<void(QSqlDatabase&)>& fn)
{
    const QString name = QStringLiteral("updater_test_peek");
    {
        const OpenOutcome r = openDatabaseFile(name, path, false);
        ASSERT_TRUE(r.ok()) << r.detail.toStdString();
        QSqlDatabase db = QSqlDatabase::database(name, false);
        fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

inline void execOn(const QString& path, const QString& sql, const QVariantList& values = {})
{
    withDatabase(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(sql)) << sql.toStdString();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    });
}

// Every row of a table as "col=value|..." lines, by rowid.
inline QStringList tableRows(const QString& path, const QString& table, const QStringList& skip = {})
{
    QStringList out;
    withDatabase(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quotedSqlName(table))))
            << table.toStdString();
        while (q.next()) {
            QStringList cells;
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i) {
                if (skip.contains(rec.fieldName(i), Qt::CaseInsensitive))
                    continue;
                const QVariant v = q.value(i);
                cells.append(rec.fieldName(i).toUpper() + '=' + (v.isNull() ? QStringLiteral("<null>") : v.toString()));
            }
            out.append(cells.join('|'));
        }
    });
    return out;
}

// The schema text of a database and every row of every table.
inline QString databaseContents(const QString& path)
{
    QString out;
    QStringList tables;
    withDatabase(path, [&](QSqlDatabase& db) {
        Schema s;
        QString error;
        ASSERT_TRUE(Schema::fromDatabase(db, &s, &error)) << error.toStdString();
        out = s.text(0);
        tables = s.tables();
    });
    for (const QString& t : tables)
        out += t + QStringLiteral(":\n") + tableRows(path, t).join('\n') + '\n';
    return out;
}

// A built-in schema's text as the lines of another version.
inline QString asVersion(const QString& text, int version)
{
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = QString::number(version) + l.mid(l.indexOf('|'));
    return lines.join('\n') + '\n';
}

} // namespace qorv::test

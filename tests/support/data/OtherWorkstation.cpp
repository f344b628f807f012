#include "support/data/OtherWorkstation.h"

#include "base/db/Database.h"

#include <QSqlDriver>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <exception>

namespace qorv::test {

namespace {

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

} // namespace

OtherWorkstation::OtherWorkstation(DatabaseKind kind)
{
    static std::atomic<int> next{0};
    m_name = QStringLiteral("qorv_test_other_workstation_%1").arg(++next);
    const OpenOutcome o = openDatabaseFile(m_name, databasePath(kind));
    EXPECT_TRUE(o.ok()) << o.detail.toStdString();
}

OtherWorkstation::~OtherWorkstation()
{
    {
        QSqlDatabase d = QSqlDatabase::database(m_name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase OtherWorkstation::db() const
{
    return QSqlDatabase::database(m_name, false);
}

void OtherWorkstation::exec(const QString& sql, const QVariantMap& params)
{
    runQuery(db(), sql, params);
}

QVariant OtherWorkstation::value(const QString& sql, const QVariantMap& params)
{
    return readValue(db(), sql, params);
}

AtNextBegin::AtNextBegin(const QSqlDatabase& db, std::function<void()> write)
    : m_write(std::move(write))
{
    sqlite3* h = sqliteHandle(db);
    EXPECT_NE(h, nullptr) << "no SQLite connection under " << db.connectionName().toStdString();
    m_handle = h;
    if (h)
        sqlite3_trace_v2(h, SQLITE_TRACE_STMT, &AtNextBegin::trace, this);
}

AtNextBegin::~AtNextBegin()
{
    if (m_handle)
        sqlite3_trace_v2(static_cast<sqlite3*>(m_handle), 0, nullptr, nullptr);
}

int AtNextBegin::trace(unsigned kind, void* self, void*, void* text)
{
    auto* me = static_cast<AtNextBegin*>(self);
    const char* sql = static_cast<const char*>(text);
    if (kind != SQLITE_TRACE_STMT || me->m_fired || !sql || sqlite3_strnicmp(sql, "BEGIN IMMEDIATE", 15) != 0)
        return 0;
    me->m_fired = true;
    // Called from inside SQLite: nothing may be thrown through it.
    try {
        me->m_write();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the other workstation's write failed: " << e.what();
    }
    return 0;
}

} // namespace qorv::test

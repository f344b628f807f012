/*
 * Gives a test a second connection to the program's database file and two hooks that run a step at
 * a chosen moment of the program's own connection. The hooks sit on SQLite's trace and update
 * callbacks, which receive the hook object as a bare pointer, so the object has to stay where it
 * is until its destructor takes the callbacks off. The traced connection must still be open at
 * that point.
 */
#include "support/data/OtherWorkstation.h"

#include "base/db/Database.h"

#include <QSqlDriver>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <exception>
#include <utility>

namespace qorv::test {

namespace {

// The type name is checked before the cast, because the driver hands its handle over as an untyped
// QVariant; another driver, or none, gives null.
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
    // The counter is shared by every instance, so two of them alive in one test get different
    // connection names.
    static std::atomic<int> next{0};
    m_name = QStringLiteral("qorv_test_other_workstation_%1").arg(++next);
    const OpenOutcome o = openDatabaseFile(m_name, databasePath(kind));
    EXPECT_TRUE(o.ok()) << o.detail.toStdString();
}

OtherWorkstation::~OtherWorkstation()
{
    {
        // The false keeps Qt from opening the connection again just to close it.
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
    // SQLite keeps one trace callback per connection: a second hook of either kind on the same
    // connection replaces this one.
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
    // Set before the write runs, so a BEGIN IMMEDIATE that the write itself causes on this
    // connection does not start it again.
    me->m_fired = true;
    // Called from inside SQLite: nothing may be thrown through it.
    try {
        me->m_write();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the other workstation's write failed: " << e.what();
    }
    return 0;
}

AfterCommitOf::AfterCommitOf(const QSqlDatabase& db, const QString& table, std::function<void()> then)
    : m_table(table.toUtf8())
    , m_then(std::move(then))
{
    sqlite3* h = sqliteHandle(db);
    EXPECT_NE(h, nullptr) << "no SQLite connection under " << db.connectionName().toStdString();
    m_handle = h;
    if (!h)
        return;
    sqlite3_update_hook(h, &AfterCommitOf::updated, this);
    sqlite3_trace_v2(h, SQLITE_TRACE_PROFILE, &AfterCommitOf::trace, this);
}

AfterCommitOf::~AfterCommitOf()
{
    if (!m_handle)
        return;
    sqlite3_update_hook(static_cast<sqlite3*>(m_handle), nullptr, nullptr);
    sqlite3_trace_v2(static_cast<sqlite3*>(m_handle), 0, nullptr, nullptr);
}

void AfterCommitOf::updated(void* self, int op, const char*, const char* table, long long)
{
    auto* me = static_cast<AfterCommitOf*>(self);
    // This runs while the row goes in, before any commit, so it just notes the insert for trace to
    // act on later.
    if (op == SQLITE_INSERT && table && sqlite3_stricmp(table, me->m_table.constData()) == 0)
        me->m_inserted = true;
}

int AfterCommitOf::trace(unsigned kind, void* self, void* statement, void*)
{
    auto* me = static_cast<AfterCommitOf*>(self);
    // The profile event comes when a statement has finished, so the autocommit state read below
    // already shows its outcome.
    if (kind != SQLITE_TRACE_PROFILE || me->m_fired || !me->m_inserted)
        return 0;
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const char* sql = sqlite3_sql(stmt);
    // An insert rolled back is none.
    if (sql && sqlite3_strnicmp(sql, "ROLLBACK", 8) == 0 && sqlite3_get_autocommit(sqlite3_db_handle(stmt))) {
        // ROLLBACK TO a savepoint leaves the transaction open and autocommit off, so it does not
        // get here and the noted insert stands.
        me->m_inserted = false;
        return 0;
    }
    // The outermost commit, and it went through: no transaction is left open.
    if (!sql || sqlite3_strnicmp(sql, "COMMIT", 6) != 0 || !sqlite3_get_autocommit(sqlite3_db_handle(stmt)))
        return 0;
    me->m_fired = true;
    try {
        me->m_then();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the step after the commit failed: " << e.what();
    }
    return 0;
}

} // namespace qorv::test

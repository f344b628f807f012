#pragma once
// Two users of one database file inside one test: a connection of its own
// (another workstation, or the other edition, on the same program folder)
// and the moment its write lands between what this program read and what it
// writes.
#include "base/db/Schema.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace qorv::test {

// A connection of its own on the file the data module opened for `kind`,
// opened as the program opens it (write-ahead log, busy wait).
class OtherWorkstation {
public:
    explicit OtherWorkstation(DatabaseKind kind = DatabaseKind::Main);
    ~OtherWorkstation();
    OtherWorkstation(const OtherWorkstation&) = delete;
    OtherWorkstation& operator=(const OtherWorkstation&) = delete;

    QSqlDatabase db() const;
    // Runs one statement on its own (committed at once).
    void exec(const QString& sql, const QVariantMap& params = {});
    QVariant value(const QString& sql, const QVariantMap& params = {});

private:
    QString m_name;
};

// Runs `write` once, at the moment `db` next begins a write transaction of
// its own (the statement BEGIN IMMEDIATE, before it takes any lock; a read
// transaction's plain BEGIN passes): what another workstation
// commits just after this connection read what its write depends on, when
// that read was made before the transaction. A read made inside the
// transaction sees it. Removed when this ends.
class AtNextBegin {
public:
    AtNextBegin(const QSqlDatabase& db, std::function<void()> write);
    ~AtNextBegin();
    AtNextBegin(const AtNextBegin&) = delete;
    AtNextBegin& operator=(const AtNextBegin&) = delete;

    bool fired() const { return m_fired; }

private:
    static int trace(unsigned kind, void* self, void* statement, void* text);

    void* m_handle = nullptr;
    std::function<void()> m_write;
    bool m_fired = false;
};

// Runs `then` once, right after `db` commits a transaction that inserted a
// row into `table`: the commit done, nothing the program does after it run
// yet (a test stops the program there, as a power cut would). Removed when
// this ends.
class AfterCommitOf {
public:
    AfterCommitOf(const QSqlDatabase& db, const QString& table, std::function<void()> then);
    ~AfterCommitOf();
    AfterCommitOf(const AfterCommitOf&) = delete;
    AfterCommitOf& operator=(const AfterCommitOf&) = delete;

private:
    static int trace(unsigned kind, void* self, void* statement, void* elapsed);
    static void updated(void* self, int op, const char* database, const char* table, long long row);

    void* m_handle = nullptr;
    QByteArray m_table;
    std::function<void()> m_then;
    bool m_inserted = false;
    bool m_fired = false;
};

} // namespace qorv::test

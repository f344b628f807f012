#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "base/db/PreparedStatement.h"

#include "base/DateText.h"
#include "base/Language.h"
#include "base/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace qorv {

DatabaseError::DatabaseError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

QString databaseFileName(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::Main:
        return QStringLiteral("data.dat");
    case DatabaseKind::History:
        return QStringLiteral("dataH.dat");
    case DatabaseKind::Cie10:
        return QStringLiteral("DataCIE10.dat");
    }
    return QString();
}

QString linkFileName(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::Main:
        return QStringLiteral("data.udl");
    case DatabaseKind::History:
        return QStringLiteral("dataH.udl");
    case DatabaseKind::Cie10:
        return QStringLiteral("DataCIE10.udl");
    }
    return QString();
}

QString readLinkFile(const QString& linkPath)
{
    QFile f(linkPath);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        auto dec = QStringDecoder(QStringDecoder::Utf16LE);
        text = dec(bytes.mid(2));
    } else {
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    }
    QStringList candidates;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.startsWith('['))
            continue;
        // "Data Source=" may stand alone or inside a provider string.
        const int at = line.indexOf(QLatin1String("Data Source="), 0, Qt::CaseInsensitive);
        if (at >= 0) {
            QString rest = line.mid(at + 12);
            const int semi = rest.indexOf(';');
            if (semi >= 0)
                rest = rest.left(semi);
            return rest.trimmed();
        }
        if (!line.contains('='))
            candidates.append(line);
    }
    return candidates.size() == 1 ? candidates.first() : QString();
}

bool writeLinkFile(const QString& linkPath, const QString& target)
{
    QFile f(linkPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = QByteArrayLiteral("; Qorv database link\r\nData Source=") + target.toUtf8() + "\r\n";
    return f.write(bytes) == bytes.size() && f.flush();
}

namespace {
// Prepared statements kept per connection (connections belong to one thread).
// The driver is remembered so that a connection closed and made again under
// the same name never runs a statement of the old one.
// A node-based map: a caller still reading one statement keeps a valid
// reference while other texts are prepared and added.
struct StatementCache {
    QPointer<QSqlDriver> driver;
    std::map<QString, QSqlQuery> queries;
    std::map<QString, QSqlQuery> prepared; // see preparedStatement
};
constexpr int kMaxCachedStatements = 128;

std::map<QString, StatementCache>& statementCaches()
{
    thread_local std::map<QString, StatementCache> caches;
    return caches;
}

void forgetStatements(const QString& connectionName)
{
    statementCaches().erase(connectionName);
}
} // namespace

bool bringToBuiltInSchema(QSqlDatabase& db, DatabaseKind kind, const QString& path, OpenOutcome* outcome)
{
    const Schema& schema = Schema::builtIn(kind);
    SchemaGap gap;
    QString why;
    if (!compareSchema(db, schema, &gap, &why)) {
        outcome->failure = OpenFailure::CannotOpen;
        outcome->detail = why;
        return false;
    }
    const QStringList core = coreTables(kind);
    const bool ours = std::any_of(gap.presentTables.cbegin(), gap.presentTables.cend(),
                                  [&](const QString& t) { return core.contains(t, Qt::CaseInsensitive); });
    if (!ours) {
        outcome->failure = OpenFailure::Foreign;
        outcome->detail = QStringLiteral("%1 holds none of the tables of %2; it was left untouched")
                              .arg(path, databaseFileName(kind));
        return false;
    }
    if (gap.isEmpty())
        return true;
    if (!fillSchemaGap(db, schema, gap, &why)) {
        outcome->failure = OpenFailure::CannotOpen;
        outcome->detail = QStringLiteral("the missing tables and columns could not be added: ") + why;
        return false;
    }
    QStringList columns;
    for (const SchemaColumn& c : gap.missingColumns)
        columns.append(c.table + '.' + c.name);
    LogWrite(QStringLiteral(": BOOT: %1: tablas añadidas: %2; columnas añadidas: %3")
                 .arg(path, gap.missingTables.isEmpty() ? QStringLiteral("-") : gap.missingTables.join(','),
                      columns.isEmpty() ? QStringLiteral("-") : columns.join(',')));
    return true;
}

namespace {

// What the file the open connection `db` names holds, as SQLite reads its
// header: a foreign file fails to read as a database, an empty one has no
// page. Nothing is written. Not ok when the file holds no database, with
// `why` empty; with `why` set when it could not be read at all.
bool holdsDatabaseHeader(QSqlDatabase& db, QString* why)
{
    QSqlQuery q(db);
    bool pages = false;
    if (q.exec(QStringLiteral("PRAGMA page_count")) && q.next())
        pages = q.value(0).toLongLong() > 0;
    else if (q.lastError().nativeErrorCode() != QLatin1String("26")) // SQLITE_NOTADB
        *why = q.lastError().text();
    q.finish();
    return pages;
}

} // namespace

OpenOutcome openDatabaseFile(const QString& connectionName, const QString& path, bool create,
                             std::optional<DatabaseKind> expected)
{
    OpenOutcome out;
    const QFileInfo info(path);
    const bool existed = info.exists();
    if (!existed && !create) {
        out.failure = OpenFailure::Missing;
        out.detail = path;
        return out;
    }
    forgetStatements(connectionName);
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            out.failure = OpenFailure::CannotOpen;
            out.detail = db.lastError().text();
        } else if (QString unread; existed && !holdsDatabaseHeader(db, &unread)) {
            // SQLite would happily turn an empty or foreign file into a
            // database of its own: it is asked, before anything is written,
            // what the file holds. The header is never read by other means:
            // closing any other descriptor of the file would drop the locks
            // this process holds on it through SQLite, and another program
            // would then take the write-ahead log away under it.
            out.failure = unread.isEmpty() ? OpenFailure::NotADatabase : OpenFailure::CannotOpen;
            out.detail = unread.isEmpty() ? QStringLiteral("%1 is not a database").arg(path) : unread;
            db.close();
        } else {
            // The full page check reads the whole file: it is not made here
            // but by checkDatabaseIntegrity, when the data module asks.
            QSqlQuery q(db);
            if (expected && !bringToBuiltInSchema(db, *expected, path, &out)) {
                // refused, or not brought up to the schema: `out` says why
            } else if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
                       || !q.exec(QStringLiteral("PRAGMA synchronous=FULL"))
                       // Room for the pages a large pharmacy reads again and
                       // again (SQLite's default is 2 MB): taken only as used.
                       || !q.exec(QStringLiteral("PRAGMA cache_size=-32768"))
                       || !q.exec(QStringLiteral("PRAGMA foreign_keys=ON"))
                       // A deleted or pseudonymised patient's name is
                       // overwritten in the file too, not left readable in
                       // its free pages.
                       || !q.exec(QStringLiteral("PRAGMA secure_delete=ON"))) {
                out.failure = OpenFailure::CannotOpen;
                out.detail = q.lastError().text();
            }
            q.finish();
            if (!out.ok())
                db.close();
        }
    }
    if (!out.ok())
        QSqlDatabase::removeDatabase(connectionName);
    return out;
}

int recordedSchemaVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : 0;
}

OpenOutcome checkDatabaseIntegrity(const QString& path)
{
    OpenOutcome out;
    const QString name =
        QStringLiteral("qorv_check_%1").arg(reinterpret_cast<quintptr>(QThread::currentThread()), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read only: a check never writes, not even a journal mode.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            out.failure = OpenFailure::CannotOpen;
            out.detail = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA quick_check(1)")) || !q.next()
                || q.value(0).toString() != QLatin1String("ok")) {
                out.failure = OpenFailure::Corrupt;
                out.detail = q.lastError().isValid() ? q.lastError().text() : q.value(0).toString();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

bool wasLeftOpen(const QString& path)
{
    // A clean close checkpoints and removes the write-ahead log.
    return QFileInfo(path + QStringLiteral("-wal")).size() > 0;
}

bool createDatabase(const QString& path, DatabaseKind kind, QString* error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("%1 exists already").arg(path);
        return false;
    }
    const QString name =
        QStringLiteral("qorv_create_%1").arg(reinterpret_cast<quintptr>(QThread::currentThread()), 0, 16);
    const OpenOutcome created = openDatabaseFile(name, path, true);
    if (!created.ok()) {
        if (error)
            *error = created.detail;
        return false;
    }
    QString why;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        ok = Schema::builtIn(kind).createIn(db, &why);
        if (ok && kind == DatabaseKind::Main) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("INSERT INTO CONF (Param, Medicos, ParamSeg) VALUES ('', '', '')"));
            if (!ok)
                why = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok) {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        if (error)
            *error = why;
    }
    return ok;
}

namespace {
QMutex g_pathMutex;
QString g_paths[3];

QString kindTag(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::Main:
        return QStringLiteral("main");
    case DatabaseKind::History:
        return QStringLiteral("hist");
    case DatabaseKind::Cie10:
        return QStringLiteral("cie10");
    }
    return QString();
}

} // namespace

QString threadConnectionName(DatabaseKind kind)
{
    // Asked for every statement a thread runs: the names are made once for
    // the thread they stand for.
    struct Names {
        const QThread* thread = nullptr;
        QString names[3];
    };
    thread_local Names kept;
    const QThread* current = QThread::currentThread();
    if (kept.thread != current)
        kept = Names{current, {}};
    QString& name = kept.names[static_cast<int>(kind)];
    if (name.isEmpty())
        name = QStringLiteral("qorv_%1_%2").arg(kindTag(kind)).arg(reinterpret_cast<quintptr>(current), 0, 16);
    return name;
}

void setDatabasePath(DatabaseKind kind, const QString& path)
{
    QMutexLocker lock(&g_pathMutex);
    g_paths[static_cast<int>(kind)] = path;
}

QString databasePath(DatabaseKind kind)
{
    QMutexLocker lock(&g_pathMutex);
    return g_paths[static_cast<int>(kind)];
}

QSqlDatabase threadDatabase(DatabaseKind kind)
{
    const QString name = threadConnectionName(kind);
    const QString path = databasePath(kind);
    // One look-up of the connection list: an unknown name gives an invalid
    // connection, which is neither open nor named for the path.
    if (QSqlDatabase db = QSqlDatabase::database(name, false); db.isValid()) {
        if (db.isOpen() && db.databaseName() == path)
            return db;
        db.close();
    }
    if (path.isEmpty())
        throw DatabaseError(QStringLiteral("the database %1 is not open").arg(databaseFileName(kind)));
    const OpenOutcome r = openDatabaseFile(name, path, false);
    if (!r.ok())
        throw DatabaseError(r.detail);
    return QSqlDatabase::database(name, false);
}

void closeThreadDatabases()
{
    for (DatabaseKind k : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10}) {
        const QString name = threadConnectionName(k);
        forgetStatements(name);
        if (QSqlDatabase::contains(name)) {
            {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    }
}

// --- Transaction ---------------------------------------------------------------

namespace {
// How many guards are open on each of this thread's connections (a
// connection is used only by the thread that made it).
std::map<QString, int>& nivelesTransaccion()
{
    thread_local std::map<QString, int> niveles;
    return niveles;
}

// Runs one of the few texts a transaction is made of (its begin, commit,
// savepoints), each prepared once per connection: every write of the
// program runs them.
bool ejecutar(QSqlDatabase& db, const QString& sql, QString* why = nullptr)
{
    QSqlQuery* q = nullptr;
    try {
        q = &preparedStatement(db, sql);
    } catch (const DatabaseError& e) {
        if (why)
            *why = e.text();
        return false;
    }
    if (q->exec())
        return true;
    if (why)
        *why = q->lastError().text();
    return false;
}
} // namespace

QString TextoBaseDatosOcupada()
{
    return Lng("ERR_BASE_DATOS_OCUPADA",
               "LA BASE DE DATOS ESTA OCUPADA POR OTRO PUESTO Y NO SE HA GUARDADO NADA. "
               "INTENTELO DE NUEVO DENTRO DE UNOS SEGUNDOS.");
}

Transaction::Transaction(QSqlDatabase db)
    : m_db(std::move(db))
{
    int& nivel = nivelesTransaccion()[m_db.connectionName()];
    if (nivel == 0) {
        // The write lock is taken at the start, where SQLite's busy wait
        // applies: a transaction that read first and then tried to write
        // while a worker's connection had written would fail at once
        // instead of waiting. A read-only file takes a plain transaction.
        QString why;
        if (ejecutar(m_db, QStringLiteral("BEGIN IMMEDIATE"), &why)
            || (!why.contains(QLatin1String("locked"), Qt::CaseInsensitive)
                && !why.contains(QLatin1String("busy"), Qt::CaseInsensitive) && m_db.transaction())) {
            ++nivel;
            m_active = true;
            return;
        }
        if (!why.isEmpty()
            && (why.contains(QLatin1String("locked"), Qt::CaseInsensitive)
                || why.contains(QLatin1String("busy"), Qt::CaseInsensitive))) {
            nivelesTransaccion().erase(m_db.connectionName());
            // SQLite's own words go to the log; the user reads what happened.
            LogWrite(QStringLiteral(": ERROR: BD: cannot begin a transaction: ") + why);
            throw DatabaseError(TextoBaseDatosOcupada());
        }
    }
    // Inside a transaction already (one of ours, or a plain BEGIN that a
    // caller issued): a savepoint, undone or kept on its own.
    const QString nombre = QStringLiteral("qorv_sp_%1").arg(nivel + 1);
    QString why;
    if (!ejecutar(m_db, QStringLiteral("SAVEPOINT ") + nombre, &why)) {
        if (why.isEmpty())
            why = m_db.lastError().text();
        throw DatabaseError(QStringLiteral("cannot begin a transaction: ") + why);
    }
    ++nivel;
    m_savepoint = nombre;
    m_active = true;
}

void Transaction::leave() noexcept
{
    auto& niveles = nivelesTransaccion();
    auto it = niveles.find(m_db.connectionName());
    if (it != niveles.end() && --it->second <= 0)
        niveles.erase(it);
    m_active = false;
}

void Transaction::undo() noexcept
{
    if (!m_active)
        return;
    if (m_savepoint.isEmpty()) {
        m_db.rollback();
    } else {
        // ROLLBACK TO keeps the savepoint open; RELEASE then closes it.
        ejecutar(m_db, QStringLiteral("ROLLBACK TO ") + m_savepoint);
        ejecutar(m_db, QStringLiteral("RELEASE ") + m_savepoint);
    }
    leave();
}

Transaction::~Transaction()
{
    undo();
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_db(std::move(other.m_db))
    , m_savepoint(std::move(other.m_savepoint))
    , m_active(other.m_active)
{
    other.m_active = false;
    other.m_savepoint.clear();
}

Transaction& Transaction::operator=(Transaction&& other) noexcept
{
    if (this != &other) {
        undo();
        m_db = std::move(other.m_db);
        m_savepoint = std::move(other.m_savepoint);
        m_active = other.m_active;
        other.m_active = false;
        other.m_savepoint.clear();
    }
    return *this;
}

void Transaction::commit()
{
    if (!m_active)
        throw DatabaseError(QStringLiteral("no transaction to commit"));
    if (m_savepoint.isEmpty()) {
        QString why;
        if (!ejecutar(m_db, QStringLiteral("COMMIT"), &why)) {
            undo();
            throw DatabaseError(QStringLiteral("cannot commit: ") + why);
        }
    } else {
        QString why;
        if (!ejecutar(m_db, QStringLiteral("RELEASE ") + m_savepoint, &why)) {
            undo();
            throw DatabaseError(QStringLiteral("cannot commit: ") + why);
        }
    }
    leave();
}

void Transaction::rollback()
{
    undo();
}

// --- Values --------------------------------------------------------------------

namespace {
// "yyyy-MM-ddTHH:mm:ss" written digit by digit, as Qt's formatter writes it
// for the years 1 to 9999 (every stored row has dates, and the formatter
// reads its format again for each).
bool cuatroCifras(const QDate& d)
{
    return d.year() >= 1 && d.year() <= 9999;
}

QString textoFechaHora(const QDate& d, const QTime& t)
{
    const int y = d.year();
    char16_t s[19];
    const auto dos = [&s](int at, int v) {
        s[at] = char16_t(u'0' + v / 10);
        s[at + 1] = char16_t(u'0' + v % 10);
    };
    dos(0, y / 100);
    dos(2, y % 100);
    s[4] = u'-';
    dos(5, d.month());
    s[7] = u'-';
    dos(8, d.day());
    s[10] = u'T';
    dos(11, t.hour());
    s[13] = u':';
    dos(14, t.minute());
    s[16] = u':';
    dos(17, t.second());
    return QString::fromUtf16(s, 19);
}
} // namespace

QString dbDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return QString();
    const QDate d = dt.date();
    return cuatroCifras(d) ? textoFechaHora(d, dt.time()) : dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString dbDate(const QDate& d)
{
    if (!d.isValid())
        return QString();
    return cuatroCifras(d) ? textoFechaHora(d, QTime(0, 0))
                           : d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
}

QVariant dbValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.isValid() ? QVariant(dbDateTime(dt)) : QVariant();
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return d.isValid() ? QVariant(dbDate(d)) : QVariant();
    }
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    default:
        return v;
    }
}

QDateTime dbToDateTime(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QDateTime();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return QDateTime();
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    return dt;
}

StoredDateTime readStoredDateTime(QStringView s)
{
    StoredDateTime out;
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-')
        return out;
    const int y = DigitosEn(s, 0, 4), m = DigitosEn(s, 5, 2), d = DigitosEn(s, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return out;
    out.date = QDate(y, m, d);
    if (s.size() >= 19 && (s[10] == u'T' || s[10] == u' ') && s[13] == u':' && s[16] == u':') {
        const int h = DigitosEn(s, 11, 2), min = DigitosEn(s, 14, 2), sec = DigitosEn(s, 17, 2);
        if (h >= 0 && min >= 0 && sec >= 0 && QTime::isValid(h, min, sec))
            out.time = QTime(h, min, sec);
    }
    return out;
}

QDate dbToDate(const QVariant& v)
{
    // A stored date read as it is written, without the time zone that a
    // date-time would ask for: a run over every load reads 100,000 of them.
    // Only a text exactly as dbDate() or dbDateTime() write it: any other
    // (a zone, milliseconds, spaces) is read as a date-time.
    // A date is itself: the day's start in the local zone has that date.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QString) {
        const QDate d = storedDate(*static_cast<const QString*>(v.constData()));
        if (d.isValid())
            return d;
    }
    return dbToDateTime(v).date();
}

QDate storedDate(QStringView s)
{
    if (s.size() != 10 && s.size() != 19)
        return {};
    const StoredDateTime read = readStoredDateTime(s);
    return read.date.isValid() && (s.size() == 10 || read.time.isValid()) ? read.date : QDate();
}

QVariant rowValue(const QVariantMap& row, const QString& column)
{
    const auto exact = row.constFind(column);
    if (exact != row.cend())
        return exact.value();
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    return QVariant();
}

// --- Queries -------------------------------------------------------------------

// A statement that failed. One that waited its time behind another
// workstation's write (SQLite's busy or locked) says so in the program's
// words, SQLite's own text going to the log; any other keeps SQLite's text
// and the statement for whoever reads the log.
static DatabaseError statementFailed(const QSqlQuery& q, const QString& sql)
{
    // An extended code keeps the primary one in its low byte.
    const int code = q.lastError().nativeErrorCode().toInt() & 0xff;
    const QString raw = q.lastError().text() + QStringLiteral(" [") + sql + u']';
    if (code == 5 || code == 6) {
        LogWrite(QStringLiteral(": ERROR: BD: ") + raw);
        return DatabaseError(TextoBaseDatosOcupada());
    }
    return DatabaseError(raw);
}

QSqlQuery runQuery(QSqlDatabase db, const QString& sql, const QVariantMap& params, bool forwardOnly)
{
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql))
        throw DatabaseError(q.lastError().text() + QStringLiteral(" [") + sql + ']');
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(':' + it.key(), dbValue(it.value()));
    if (!q.exec())
        throw statementFailed(q, sql);
    return q;
}

namespace {

// The statements kept on `db`'s connection; none of a driver that is gone.
StatementCache& statementCache(const QSqlDatabase& db)
{
    StatementCache& cache = statementCaches()[db.connectionName()];
    if (cache.driver != db.driver()) {
        cache.queries.clear();
        cache.prepared.clear();
        cache.driver = db.driver();
    }
    return cache;
}

// The statement kept for `sql` on `db`'s connection, run with the values
// `bind` binds; prepared on first use (and again when the driver dropped it).
template <class Bind>
QSqlQuery& runKeptStatement(QSqlDatabase& db, const QString& sql, const Bind& bind)
{
    StatementCache& cache = statementCache(db);
    auto it = cache.queries.find(sql);
    if (it != cache.queries.end()) {
        QSqlQuery& q = it->second;
        q.finish(); // a reader that stopped early leaves nothing open
        bind(q);
        if (q.exec())
            return q;
        // A statement the driver dropped (the file was closed and opened
        // again) is prepared afresh below; a real error shows there too.
        cache.queries.erase(it);
    }
    if (cache.queries.size() >= kMaxCachedStatements) {
        // Only statements nobody is reading are let go.
        for (auto e = cache.queries.begin(); e != cache.queries.end();)
            e = e->second.isActive() ? std::next(e) : cache.queries.erase(e);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DatabaseError(q.lastError().text() + QStringLiteral(" [") + sql + ']');
    bind(q);
    if (!q.exec())
        throw statementFailed(q, sql);
    return cache.queries.insert_or_assign(sql, std::move(q)).first->second;
}

} // namespace

QSqlQuery& runCachedStatement(QSqlDatabase db, const QString& sql, const QVariantMap& params)
{
    return runKeptStatement(db, sql, [&params](QSqlQuery& q) {
        for (auto p = params.cbegin(); p != params.cend(); ++p)
            q.bindValue(':' + p.key(), dbValue(p.value()));
    });
}

QSqlQuery& runCachedPositional(QSqlDatabase db, const QString& sql, const QVariantList& values)
{
    return runKeptStatement(db, sql, [&values](QSqlQuery& q) {
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), dbValue(values[i]));
    });
}

QSqlQuery& preparedStatement(QSqlDatabase db, const QString& sql)
{
    StatementCache& cache = statementCache(db);
    auto it = cache.prepared.find(sql);
    if (it != cache.prepared.end()) {
        // Closing the connection finalized it (its handle is gone): the
        // connection was opened again since, and it is prepared afresh.
        const QSqlResult* r = it->second.result();
        const QVariant h = r ? r->handle() : QVariant();
        if (h.isValid() && h.constData() && *static_cast<void* const*>(h.constData()))
            return it->second;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DatabaseError(q.lastError().text() + QStringLiteral(" [") + sql + ']');
    return cache.prepared.insert_or_assign(sql, std::move(q)).first->second;
}

QVariant readValue(QSqlDatabase db, const QString& sql, const QVariantMap& params)
{
    QSqlQuery& q = runCachedStatement(db, sql, params);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

// The column when it is a text of limited width: the only kind checked.
const SchemaColumn* widthLimitedColumn(const Schema& schema, const QString& table, const QString& column)
{
    const SchemaColumn* c = schema.column(table, column);
    return c && c->type == schematype::Text && c->size > 0 ? c : nullptr;
}

const SchemaColumn* storedTextColumn(const Schema& schema, const QString& table, const QString& column)
{
    const SchemaColumn* c = schema.column(table, column);
    return c && ((c->type == schematype::Text && c->size > 0) || c->type == schematype::Memo) ? c : nullptr;
}

void checkTextWidth(const QString& table, const SchemaColumn* c, const QVariant& value)
{
    if (!c || value.isNull())
        return;
    const QString text = value.toString();
    if (c->type == schematype::Text && c->size > 0 && text.size() > c->size)
        throw DatabaseError(TextoDemasiadoLargo(table + u'.' + c->name, int(c->size), int(text.size())) + u' '
                            + Lng("STR_NO_SE_HA_GUARDADO_NADA", "NO SE HA GUARDADO NADA."));
    // A NUL or another control character typed or imported into a name
    // would be stored as it came and cut or garble every print of it.
    if (TieneCaracterDeControl(text))
        throw DatabaseError(TextoCaracterDeControl(table + u'.' + c->name) + u' '
                            + Lng("STR_NO_SE_HA_GUARDADO_NADA", "NO SE HA GUARDADO NADA."));
}

bool TieneCaracterDeControl(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7f)
            return true;
    }
    return false;
}

QString TextoCaracterDeControl(const QString& campo)
{
    return Lng("ERR_CARACTER_DE_CONTROL",
               "%1 TIENE UN CARACTER DE CONTROL (COMO UN NUL) QUE NO SE PUEDE GUARDAR: QUITELO Y VUELVA A INTENTARLO.")
        .arg(campo);
}

QString TextoDemasiadoLargo(const QString& campo, int limite, int largo)
{
    return Lng("ERR_TEXTO_DEMASIADO_LARGO", "%1 ADMITE COMO MAXIMO %2 CARACTERES Y EL TEXTO TIENE %3.")
        .arg(campo)
        .arg(limite)
        .arg(largo);
}

void checkTextWidths(DatabaseKind kind, const QString& table, const QVariantMap& values)
{
    const Schema& schema = Schema::builtIn(kind);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        checkTextWidth(table, storedTextColumn(schema, table, it.key()), it.value());
}

qint64 insertRow(QSqlDatabase db, DatabaseKind kind, const QString& table, const QVariantMap& values)
{
    // The insert of one set of columns into one table worked out once per
    // thread (the schema is built in and never changes); the map's keys and
    // values come in the same order, so each value meets its column.
    thread_local std::unordered_map<QString, InsertStatement> shapes;
    QString key = QString::number(int(kind)) + u'\x1f' + table;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        key += u'\x1f' + it.key();
    auto found = shapes.find(key);
    if (found == shapes.end())
        found = shapes.emplace(key, InsertStatement(kind, table, values.keys())).first;
    return found->second.insert(db, values.values());
}

InsertStatement::InsertStatement(DatabaseKind kind, const QString& table, const QStringList& columns)
    : m_table(table)
{
    const Schema& schema = Schema::builtIn(kind);
    QStringList cols, marks;
    for (const QString& c : columns) {
        cols.append(quotedSqlName(c));
        marks.append(QStringLiteral("?"));
        m_columns.push_back(storedTextColumn(schema, table, c));
    }
    m_sql = cols.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedSqlName(table))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quotedSqlName(table), cols.join(','), marks.join(','));
}

void InsertStatement::check(const QVariantList& values) const
{
    if (values.size() != qsizetype(m_columns.size()))
        throw DatabaseError(
            QStringLiteral("%1: %2 values for %3 columns").arg(m_table).arg(values.size()).arg(m_columns.size()));
    for (qsizetype i = 0; i < values.size(); ++i)
        checkTextWidth(m_table, m_columns[size_t(i)], values[i]);
}

qint64 InsertStatement::insert(QSqlDatabase db, const QVariantList& values) const
{
    check(values);
    QSqlQuery& q = runCachedPositional(db, m_sql, values);
    const qint64 id = q.lastInsertId().toLongLong();
    q.finish();
    return id;
}

RowInserter::RowInserter(QSqlDatabase db, DatabaseKind kind, const QString& table, const QStringList& columns)
    : m_query(db)
    , m_statement(kind, table, columns)
{
    m_query.setForwardOnly(true);
    if (!m_query.prepare(m_statement.sql()))
        throw DatabaseError(m_query.lastError().text() + QStringLiteral(" [") + m_statement.sql() + ']');
}

qint64 RowInserter::insert(const QVariantList& values)
{
    m_statement.check(values);
    for (qsizetype i = 0; i < values.size(); ++i)
        m_query.bindValue(int(i), dbValue(values[i]));
    if (!m_query.exec())
        throw statementFailed(m_query, m_query.lastQuery());
    const qint64 id = m_query.lastInsertId().toLongLong();
    m_query.finish();
    return id;
}

int updateRows(QSqlDatabase db, DatabaseKind kind, const QString& table, const QVariantMap& values,
               const QString& where, const QVariantMap& whereParams)
{
    checkTextWidths(kind, table, values);
    QStringList sets;
    QVariantMap params = whereParams;
    int i = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++i) {
        const QString p = QStringLiteral("set%1").arg(i);
        sets.append(quotedSqlName(it.key()) + QStringLiteral(" = :") + p);
        params.insert(p, it.value());
    }
    if (sets.isEmpty())
        return 0;
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(quotedSqlName(table), sets.join(QStringLiteral(", ")));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    QSqlQuery& q = runCachedStatement(db, sql, params);
    const int n = q.numRowsAffected();
    q.finish();
    return n;
}

} // namespace qorv

#include "data/SqliteStatement.h"

#include "base/db/Database.h"
#include "base/db/PreparedStatement.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace qorv {

namespace {

// Qt's driver adds its own (translated) words after SQLite's text, joined
// as QSqlError::text joins them; a failure reads the same whichever of the
// two ran the statement.
QString driverText(sqlite3* db, const char* what)
{
    const QString own = QString::fromUtf8(sqlite3_errmsg(db));
    const QString driver = QCoreApplication::translate("QSQLiteResult", what);
    return own.isEmpty() || driver.isEmpty() || own.endsWith(u'\n') ? own + driver : own + u' ' + driver;
}

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant v = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("No SQLite connection is open for %1").arg(db.connectionName()));
    sqlite3* h = *static_cast<sqlite3* const*>(v.constData());
    if (!h)
        throw DatabaseError(QStringLiteral("No SQLite connection is open for %1").arg(db.connectionName()));
    return h;
}

} // namespace

SqliteStatement::SqliteStatement(const QSqlDatabase& db, const QString& sql)
    : m_db(handleOf(db))
    , m_sql(sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, &tail) != SQLITE_OK) {
        const QString text = driverText(m_db, "Unable to execute statement");
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw DatabaseError(text);
    }
    if (!m_stmt) // nothing but a comment or blanks
        throw DatabaseError(QStringLiteral("No query"));
    for (; tail && *tail; ++tail) {
        if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r' && *tail != ';') {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DatabaseError(QStringLiteral("Unable to execute multiple statements at a time"));
        }
    }
    m_texts.resize(size_t(sqlite3_bind_parameter_count(m_stmt)));
}

SqliteStatement SqliteStatement::kept(const QSqlDatabase& db, const QString& sql)
{
    handleOf(db);
    const QSqlQuery& q = preparedStatement(db, sql);
    const QVariant h = q.result() ? q.result()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0 || !h.constData())
        throw DatabaseError(QStringLiteral("No SQLite statement for [%1]").arg(sql));
    SqliteStatement s;
    s.m_stmt = *static_cast<sqlite3_stmt* const*>(h.constData());
    if (!s.m_stmt)
        throw DatabaseError(QStringLiteral("No SQLite statement for [%1]").arg(sql));
    s.m_db = sqlite3_db_handle(s.m_stmt);
    s.m_owned = false;
    s.m_sql = sql;
    sqlite3_reset(s.m_stmt); // whatever a reader before left
    s.m_texts.resize(size_t(sqlite3_bind_parameter_count(s.m_stmt)));
    return s;
}

void SqliteStatement::release()
{
    if (!m_stmt)
        return;
    if (m_owned) {
        sqlite3_finalize(m_stmt);
    } else {
        // The connection keeps it: nothing left open, and no value bound in
        // place from texts that end with this object.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_stmt = nullptr;
}

SqliteStatement::~SqliteStatement()
{
    release();
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_owned(other.m_owned)
    , m_sql(std::move(other.m_sql))
    , m_texts(std::move(other.m_texts))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        release();
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_owned = other.m_owned;
        m_sql = std::move(other.m_sql);
        m_texts = std::move(other.m_texts);
    }
    return *this;
}

int SqliteStatement::parameterPosition(const QString& name) const
{
    return sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData()) - 1;
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(columnNameUtf8(column));
}

const char* SqliteStatement::columnNameUtf8(int column) const
{
    return sqlite3_column_name(m_stmt, column);
}

void SqliteStatement::fail(const char* what)
{
    const QString text = driverText(m_db, what);
    sqlite3_reset(m_stmt);
    throw DatabaseError(text);
}

void SqliteStatement::check(int code, int pos)
{
    if (code == SQLITE_OK)
        return;
    if (code == SQLITE_RANGE)
        throw DatabaseError(QStringLiteral("Parameter count mismatch: no position %1 in [%2]").arg(pos).arg(m_sql));
    fail("Unable to bind parameters");
}

void SqliteStatement::bindNull(int pos)
{
    check(sqlite3_bind_null(m_stmt, pos + 1), pos);
}

void SqliteStatement::bind(int pos, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, pos + 1, value), pos);
}

void SqliteStatement::bind(int pos, double value)
{
    check(sqlite3_bind_double(m_stmt, pos + 1, value), pos);
}

void SqliteStatement::bind(int pos, QStringView text)
{
    if (text.isNull())
        return bindNull(pos);
    if (pos < 0 || size_t(pos) >= m_texts.size())
        return check(SQLITE_RANGE, pos);
    Text& own = m_texts[size_t(pos)];
    // Text without surrogates has one UTF-8 form, the one SQLite would make
    // of the UTF-16: written here, it spares SQLite a conversion and an
    // allocation for every value. Any surrogate (paired or not) goes to
    // SQLite as UTF-16, as Qt's driver hands it over, so it is stored as
    // SQLite stores it.
    std::string& out = own.utf8;
    if (out.size() < size_t(text.size()) * 3) // grown only, never shrunk: no filling for every row
        out.resize(size_t(text.size()) * 3);
    char* o = out.data();
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xE000) {
            own.utf16.assign(text.utf16(), size_t(text.size()));
            return check(sqlite3_bind_text16(m_stmt, pos + 1, own.utf16.data(),
                                             int(own.utf16.size() * sizeof(char16_t)), SQLITE_STATIC),
                         pos);
        } else {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    check(sqlite3_bind_text(m_stmt, pos + 1, out.data(), int(o - out.data()), SQLITE_STATIC), pos);
}

void SqliteStatement::bind(int pos, const QVariant& value)
{
    // The types dbValue hands back as they are (a boolean as 0/1), bound
    // without a copy of the variant; dates and the rest through it.
    if (!value.isValid() || value.isNull())
        return bindNull(pos);
    switch (value.typeId()) {
    case QMetaType::Int:
        return bind(pos, qint64(*static_cast<const int*>(value.constData())));
    case QMetaType::Bool:
        return bind(pos, qint64(*static_cast<const bool*>(value.constData()) ? 1 : 0));
    case QMetaType::LongLong:
        return bind(pos, *static_cast<const qlonglong*>(value.constData()));
    case QMetaType::Double:
        return bind(pos, *static_cast<const double*>(value.constData()));
    case QMetaType::QString:
        return bind(pos, QStringView(*static_cast<const QString*>(value.constData())));
    default:
        break;
    }
    const QVariant v = dbValue(value);
    if (v.isNull())
        return bindNull(pos);
    // The types as Qt's driver binds them; any other value as its text.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        return bind(pos, qint64(v.toInt()));
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return bind(pos, v.toLongLong());
    case QMetaType::Double:
        return bind(pos, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return check(sqlite3_bind_blob(m_stmt, pos + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT), pos);
    }
    case QMetaType::QString:
        return bind(pos, QStringView(*static_cast<const QString*>(v.constData())));
    default:
        return bind(pos, v.toString());
    }
}

int SqliteStatement::run(QString* why)
{
    int rc = sqlite3_step(m_stmt);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE) {
        *why = driverText(m_db, "Unable to fetch row");
        sqlite3_reset(m_stmt);
        return -1;
    }
    const int changed = sqlite3_changes(m_db);
    sqlite3_reset(m_stmt);
    return changed;
}

int SqliteStatement::exec()
{
    QString why;
    const int changed = run(&why);
    if (changed < 0)
        throw DatabaseError(why);
    return changed;
}

int SqliteStatement::execNamingSql()
{
    QString why;
    const int changed = run(&why);
    if (changed < 0)
        throw DatabaseError(why + QStringLiteral(" [") + m_sql + u']');
    return changed;
}

qint64 SqliteStatement::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool SqliteStatement::tryExec(QString* why)
{
    return run(why) >= 0;
}

bool SqliteStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail("Unable to fetch row");
    sqlite3_reset(m_stmt);
    return false;
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64Value(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::doubleValue(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::textValue(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return {};
    return storedText(column);
}

QString SqliteStatement::storedText(int column) const
{
    // A text of single-byte characters (nearly all) straight from the bytes
    // SQLite holds; any other made as Qt's driver makes it, from the UTF-16
    // SQLite converts it to (kept whole: a leading byte order mark too, and
    // an empty text is empty, not null).
    const auto* bytes = sqlite3_column_text(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    if (bytes && n > 0 && std::all_of(bytes, bytes + n, [](unsigned char b) { return b < 0x80; }))
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes), n);
    const auto* text = static_cast<const QChar*>(sqlite3_column_text16(m_stmt, column));
    return QString(text, sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(QChar)));
}

int SqliteStatement::toInt(int column) const
{
    // Whole numbers (nearly all) straight, and Null as the variant converts
    // it (0); any other as the variant converts it.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return int(sqlite3_column_int64(m_stmt, column));
    case SQLITE_NULL:
        return 0;
    default:
        return value(column).toInt();
    }
}

double SqliteStatement::toDouble(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(m_stmt, column));
    case SQLITE_NULL:
        return 0;
    default:
        return value(column).toDouble();
    }
}

QString SqliteStatement::toText(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_TEXT:
        return storedText(column);
    case SQLITE_NULL:
        return {};
    default:
        return value(column).toString();
    }
}

QDate SqliteStatement::toDate(int column) const
{
    // A date stored as dbDate() or dbDateTime() write it (nearly all) read
    // in the bytes SQLite holds, as storedDate() reads that text; Null as
    // no date; any other as dbToDate reads the variant.
    const int type = sqlite3_column_type(m_stmt, column);
    if (type == SQLITE_NULL)
        return QDate();
    if (type == SQLITE_TEXT) {
        const auto* b = sqlite3_column_text(m_stmt, column);
        const int n = sqlite3_column_bytes(m_stmt, column);
        // Read by storedDate itself, from a copy on the stack: no variant,
        // no allocation, and one set of rules for a stored date.
        if (b && (n == 10 || n == 19)) {
            char16_t text[19];
            std::copy(b, b + n, text);
            const QDate date = storedDate(QStringView(text, n));
            if (date.isValid())
                return date;
        }
    }
    return dbToDate(value(column));
}

QVariant SqliteStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                                   sqlite3_column_bytes(m_stmt, column)));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QVariant(textValue(column));
    }
}

bool SqliteStatement::readsAs(int column, const QVariant& v) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return v.metaType() == QMetaType::fromType<qint64>() && !v.isNull()
            && *static_cast<const qint64*>(v.constData()) == sqlite3_column_int64(m_stmt, column);
    case SQLITE_FLOAT:
        return v.metaType() == QMetaType::fromType<double>() && !v.isNull()
            && *static_cast<const double*>(v.constData()) == sqlite3_column_double(m_stmt, column);
    case SQLITE_NULL:
        return v.metaType() == QMetaType::fromType<QString>() && v.isNull();
    case SQLITE_TEXT:
        return v.metaType() == QMetaType::fromType<QString>() && !v.isNull()
            && textEquals(column, *static_cast<const QString*>(v.constData()));
    default:
        return value(column) == v && v.metaType() == QMetaType::fromType<QByteArray>();
    }
}

bool SqliteStatement::textEquals(int column, QStringView text) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_TEXT: {
        // Compared where SQLite holds it, without a copy: a stored text of
        // single-byte characters (nearly all) byte by byte, any other as
        // the UTF-16 Qt reads.
        const auto* bytes = sqlite3_column_text(m_stmt, column);
        const int n = sqlite3_column_bytes(m_stmt, column);
        if (std::all_of(bytes, bytes + n, [](unsigned char b) { return b < 0x80; })) {
            return n == text.size() && std::equal(bytes, bytes + n, text.utf16(), [](unsigned char b, char16_t c) {
                       return char16_t(b) == c;
                   });
        }
        const auto* stored = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
        return QStringView(stored, sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(char16_t))) == text;
    }
    case SQLITE_NULL:
        return text.isEmpty();
    default:
        return value(column).toString() == text;
    }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
}

SqliteReadTransaction::SqliteReadTransaction(const QSqlDatabase& db)
    : m_db(db)
{
    if (!sqlite3_get_autocommit(handleOf(db)))
        return;
    SqliteStatement::kept(db, QStringLiteral("BEGIN")).exec();
    m_begun = true;
}

SqliteReadTransaction::~SqliteReadTransaction()
{
    if (!m_begun)
        return;
    // Nothing was written: ending it only lets the read lock go.
    try {
        SqliteStatement::kept(m_db, QStringLiteral("COMMIT")).exec();
    } catch (const DatabaseError&) {
        if (sqlite3* h = handleOf(m_db); !sqlite3_get_autocommit(h))
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

qint64 insertKept(const QSqlDatabase& db, const InsertStatement& insert, const QVariantList& values)
{
    insert.check(values);
    SqliteStatement s = SqliteStatement::kept(db, insert.sql());
    for (qsizetype i = 0; i < values.size(); ++i)
        s.bind(int(i), values[i]);
    s.execNamingSql();
    return s.lastInsertId();
}

} // namespace qorv

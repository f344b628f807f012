#include "updater/SqliteStatement.h"

#include "updater/UpdaterData.h"

#include <QCoreApplication>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>

namespace qorv {

namespace {

// Qt's SQLite driver words its errors as the database's message followed by
// its own (translated) description.
QString driverError(sqlite3* db, const char* description)
{
    const QString database = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(db)));
    const QString driver = QCoreApplication::translate("QSQLiteResult", description);
    return database.isEmpty() || driver.isEmpty() || database.endsWith(u'\n') ? database + driver
                                                                               : database + u' ' + driver;
}

// Writes `text` as UTF-8 in place of `out`'s content; false (and `out`
// undefined) when the text holds a surrogate.
bool appendUtf8(const QString& text, std::string& out)
{
    out.resize(size_t(text.size()) * 3);
    char* o = out.data();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        } else {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(size_t(o - out.data()));
    return true;
}

} // namespace

sqlite3* sqliteHandleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw UpdateError(QStringLiteral("the catalogue's connection is not an open SQLite database"));
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    if (!h)
        throw UpdateError(QStringLiteral("the catalogue's connection is not an open SQLite database"));
    return h;
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : m_db(db), m_sql(sql)
{
    if (sqlite3_prepare16_v2(m_db, sql.utf16(), int((sql.size() + 1) * sizeof(QChar)), &m_stmt, nullptr) != SQLITE_OK) {
        const QString why = driverError(m_db, "Unable to execute statement");
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw UpdateError(m_sql + QStringLiteral(": ") + why);
    }
    // Room for every position, made once: a bound text is not moved.
    m_texts.resize(size_t(sqlite3_bind_parameter_count(m_stmt)) + 1);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bindText(int position, const QString& value)
{
    // The UTF-8 the database stores, written here into room kept for the
    // position: SQLite would otherwise convert Qt's UTF-16 itself, into a
    // new allocation for every value. A text holding a surrogate (none
    // that a Windows-1252 file decodes to) is left to SQLite's conversion.
    std::string* out = position > 0 && size_t(position) < m_texts.size() ? &m_texts[size_t(position)] : nullptr;
    if (out && appendUtf8(value, *out))
        sqlite3_bind_text(m_stmt, position, out->data(), int(out->size()), SQLITE_STATIC);
    else
        sqlite3_bind_text16(m_stmt, position, value.utf16(), int(value.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

void SqliteStatement::bindWhole(int position, qint64 value)
{
    sqlite3_bind_int64(m_stmt, position, value);
}

void SqliteStatement::bindNumber(int position, double value)
{
    sqlite3_bind_double(m_stmt, position, value);
}

QString SqliteStatement::failure(const char* what) const
{
    return driverError(m_db, what);
}

void SqliteStatement::clear()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool SqliteStatement::tryRun(QString* why)
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        clear();
        return true;
    }
    *why = failure("Unable to fetch row");
    clear();
    return false;
}

void SqliteStatement::run()
{
    QString why;
    if (!tryRun(&why))
        throw UpdateError(m_sql + QStringLiteral(": ") + why);
}

bool SqliteStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString why = failure("Unable to fetch row");
    clear();
    throw UpdateError(m_sql + QStringLiteral(": ") + why);
}

void SqliteStatement::done()
{
    clear();
}

qint64 SqliteStatement::whole(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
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
    default: {
        const auto* text = static_cast<const QChar*>(sqlite3_column_text16(m_stmt, column));
        return QVariant(QString(text, sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(QChar))));
    }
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
            return n == text.size()
                && std::equal(bytes, bytes + n, text.utf16(), [](unsigned char b, char16_t c) { return char16_t(b) == c; });
        }
        const auto* stored = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
        return QStringView(stored, sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(QChar))) == text;
    }
    case SQLITE_NULL:
        return text.isEmpty();
    default:
        return value(column).toString() == text;
    }
}

} // namespace qorv

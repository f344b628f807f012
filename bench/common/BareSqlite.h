#pragma once
// What the bare floors share: the SQLite C API on the handle of an open
// connection, and the fields of a line read where they stand in a file's
// bytes. A floor that cannot do its work stops the benchmark.
#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include "BareDecode.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace qorv::bench {

[[noreturn]] inline void bareFail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

inline sqlite3* sqliteHandle(QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        bareFail(QStringLiteral("no SQLite handle"));
    return *static_cast<sqlite3* const*>(v.constData());
}

inline void sqliteRun(sqlite3* h, const char* sql)
{
    if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        bareFail(QString::fromUtf8(sqlite3_errmsg(h)));
}

inline sqlite3_stmt* sqlitePrepare(sqlite3* h, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
        bareFail(QString::fromUtf8(sqlite3_errmsg(h)));
    return st;
}

inline void sqliteStep(sqlite3* h, sqlite3_stmt* st)
{
    if (sqlite3_step(st) != SQLITE_DONE)
        bareFail(QString::fromUtf8(sqlite3_errmsg(h)));
    sqlite3_reset(st);
}

// The bare patient look-ups of the patient benchmarks: the first patient
// whose `column` holds the bound value, and the name search on the trigram
// index (bound: the phrase, then the upper-cased text).
inline sqlite3_stmt* preparePatientLookup(sqlite3* h, const char* column)
{
    char sql[200];
    std::snprintf(sql, sizeof sql,
                  "SELECT idPaciente, Nombre, Iactivo FROM Paciente WHERE %s = ? ORDER BY idPaciente LIMIT 1", column);
    return sqlitePrepare(h, sql);
}

inline sqlite3_stmt* preparePatientNameSearch(sqlite3* h)
{
    return sqlitePrepare(h,
                         "SELECT idPaciente, refPaciente, Nombre FROM Paciente WHERE idPaciente IN "
                         "(SELECT rowid FROM PacienteNombreTrigramas WHERE PacienteNombreTrigramas MATCH ?) "
                         "AND Iactivo = 1 AND instr(NombreBusqueda, ?) > 0 ORDER BY idPaciente");
}

// A field of a line: its bytes, where they stand in the file.
using Field = std::pair<const char*, const char*>;

inline Field trimmed(const char* b, const char* e)
{
    while (b < e && *b == ' ')
        ++b;
    while (e > b && e[-1] == ' ')
        --e;
    return {b, e};
}

// Splits at ";" into at most `max` fields, trimmed unless `trim` is false;
// returns how many.
inline int splitFields(const char* b, const char* e, Field* out, int max, bool trim = true)
{
    int n = 0;
    while (n < max) {
        const char* semi = static_cast<const char*>(std::memchr(b, ';', size_t(e - b)));
        out[n++] = trim ? trimmed(b, semi ? semi : e) : Field{b, semi ? semi : e};
        if (!semi)
            break;
        b = semi + 1;
    }
    return n;
}

inline bool fieldIs(Field f, const char* text)
{
    return size_t(f.second - f.first) == std::strlen(text)
        && std::memcmp(f.first, text, size_t(f.second - f.first)) == 0;
}

inline qint64 wholeOf(Field f)
{
    qint64 v = 0;
    if (std::from_chars(f.first, f.second, v).ec != std::errc())
        bareFail(QStringLiteral("not a whole number"));
    return v;
}

inline double numberOf(Field f)
{
    double v = 0;
    if (f.first != f.second && std::from_chars(f.first, f.second, v).ec != std::errc())
        bareFail(QStringLiteral("not a number"));
    return v;
}

// Binds the field decoded from Windows-1252 to UTF-8; `buffer` holds the
// text until the statement has run.
inline void bindDecoded(sqlite3_stmt* st, int i, Field f, std::string& buffer, const Windows1252ToUtf8& decoder)
{
    buffer.clear();
    decoder.append(f.first, f.second, buffer);
    sqlite3_bind_text(st, i, buffer.data(), int(buffer.size()), SQLITE_STATIC);
}

// Calls `line(begin, end)` for every line of `bytes`, its "\r\n" or "\n" left out.
template <class F>
void forEachLine(const QByteArray& bytes, F&& line)
{
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        line(p, eol > p && eol[-1] == '\r' ? eol - 1 : eol);
        p = eol + 1;
    }
}

} // namespace qorv::bench

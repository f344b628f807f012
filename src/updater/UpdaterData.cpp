#include "updater/UpdaterData.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/DatabaseGate.h"
#include "base/db/DatabaseUsers.h"
#include "data/SqliteStatement.h"
#include "settings/Settings.h"
#include "updater/MedicationFile.h"
#include "updater/PresentationData.h"
#include "updater/ProductCodes.h"
#include "updater/UpdaterState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <optional>

namespace qorv {

UpdateError::UpdateError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

namespace {

QString replaceNoCase(QString text, const QString& what, const QString& with)
{
    int at = 0;
    while ((at = text.indexOf(what, at, Qt::CaseInsensitive)) >= 0) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
    return text;
}

QString fromProgramFolder(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(QDir(programFolder()).filePath(path));
}

// A prepared statement run with positional values; throws UpdateError.
class Statement {
public:
    Statement(QSqlDatabase db, const QString& sql)
        : m_query(db)
        , m_sql(sql)
    {
        // Rows are only ever read forward: no copy of them is kept.
        m_query.setForwardOnly(true);
        if (!m_query.prepare(sql))
            throw UpdateError(sql + QStringLiteral(": ") + m_query.lastError().text());
    }
    QSqlQuery& run(const QVariantList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, values[i]);
        return run();
    }
    // Binds one value for run() or tryRun() with no list.
    void bind(int position, const QVariant& value) { m_query.bindValue(position, value); }
    QSqlQuery& run()
    {
        if (!m_query.exec())
            throw UpdateError(m_sql + QStringLiteral(": ") + m_query.lastError().text());
        return m_query;
    }
    // Like run, but a row the database refuses (a text wider than its
    // column) is reported instead of thrown.
    bool tryRun(const QVariantList& values, QString* why)
    {
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, values[i]);
        if (m_query.exec())
            return true;
        *why = m_query.lastError().text();
        return false;
    }
    bool tryRun(QString* why) { return tryRun({}, why); }

private:
    QSqlQuery m_query;
    QString m_sql;
};

// An empty field is stored as an empty text, as the Windows program wrote
// it, not as a missing value.
QVariant text(const QString& value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// The medication rows' texts as text() stores them: a null text bound as
// an empty one.
QStringView textView(const QString& value)
{
    return value.isNull() ? QStringView(u"", 0) : QStringView(value);
}

// The import's failures name the SQL, then the driver's words.
[[noreturn]] void importFailed(const QString& sql, const DatabaseError& e)
{
    throw UpdateError(sql + QStringLiteral(": ") + e.text());
}

// The import's statements, each failure thrown as the import's own error.
SqliteStatement prepared(const QSqlDatabase& db, const QString& sql)
{
    try {
        return SqliteStatement(db, sql);
    } catch (const DatabaseError& e) {
        importFailed(sql, e);
    }
}

void runStatement(SqliteStatement& stmt)
{
    try {
        stmt.exec();
    } catch (const DatabaseError& e) {
        importFailed(stmt.sql(), e);
    }
}

bool nextRow(SqliteStatement& stmt)
{
    try {
        return stmt.next();
    } catch (const DatabaseError& e) {
        importFailed(stmt.sql(), e);
    }
}

// The import's connection, which must be an open SQLite one: its rows go
// through SQLite's own interface.
QSqlDatabase sqliteConnection(const QSqlDatabase& db)
{
    if (!db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
        throw UpdateError(QStringLiteral("the catalogue's connection is not an open SQLite database"));
    return db;
}

// Whether a stored price is the record's: both as 15-digit texts, the
// same number being the same text.
bool samePrice(const QVariant& stored, const MedicationRecord& r)
{
    if (stored.isNull())
        return false;
    const double x = stored.toDouble();
    if (r.priceDigits.isNull() && x == r.price && std::signbit(x) == std::signbit(r.price))
        return true;
    return priceText(x) == priceText(r);
}

// The import of one medication file, inside the caller's transaction, after
// the not-blistered list was emptied in it: an id is on that list only
// when this file put it there. The rows of every line go through SQLite's
// own interface (data/SqliteStatement.h) on the transaction's connection.
class MedicationImport {
public:
    explicit MedicationImport(QSqlDatabase db)
        : m_db(sqliteConnection(db))
        , m_noEmbAdd(prepared(m_db, QStringLiteral("INSERT INTO MedicamentoNoEmb (idMedicamento) VALUES (?)")))
        , m_barAdd(
              prepared(m_db,
                       QStringLiteral("INSERT INTO MediCodbar (idMedicamento, gtin) SELECT ?1, ?2 WHERE NOT EXISTS "
                                      "(SELECT 1 FROM MediCodbar WHERE idMedicamento = ?1 AND gtin = ?2)")))
        , m_groupFind(db, QStringLiteral("SELECT rowid FROM MediAgru WHERE IDMedAgru = ? LIMIT 1"))
        , m_groupSet(db,
                     QStringLiteral("UPDATE MediAgru SET IDMedAgru = ?, DescGAgru = ?, IDAgruAgru = ?, "
                                    "DescAgruAgru = ? WHERE rowid = ?"))
        , m_groupAdd(db,
                     QStringLiteral("INSERT INTO MediAgru (IDMedAgru, DescGAgru, IDAgruAgru, DescAgruAgru) "
                                    "VALUES (?, ?, ?, ?)"))
        , m_medFind(
              prepared(m_db,
                       QStringLiteral("SELECT Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, IdMedAgru, SPD "
                                      "FROM Medicamento WHERE idMedicamento = ?")))
    {
        // The ids the catalogue holds, each read as the whole number Qt
        // reads it: a medication not among them is written without being
        // looked up first.
        SqliteStatement ids = prepared(m_db, QStringLiteral("SELECT idMedicamento FROM Medicamento"));
        while (nextRow(ids))
            m_medIds.insert(ids.value(0).toLongLong());
    }

    void apply(const MedicationRecord& r, int lineNumber)
    {
        switch (r.kind) {
        case MedicationRecord::Kind::NotBlistered:
            if (!m_noEmbIds.contains(r.id)) {
                m_noEmbAdd.bind(0, r.id);
                runStatement(m_noEmbAdd);
                m_noEmbIds.insert(r.id);
            }
            break;
        case MedicationRecord::Kind::Barcode:
            m_barAdd.bind(0, r.id);
            m_barAdd.bind(1, textView(r.barcode));
            runStatement(m_barAdd);
            break;
        case MedicationRecord::Kind::Group: {
            QSqlQuery& q = m_groupFind.run({r.group});
            if (q.next()) {
                const qint64 rowid = q.value(0).toLongLong();
                q.finish();
                m_groupSet.run(
                    {text(r.group), text(r.groupDescription), text(r.parentGroup), text(r.parentDescription), rowid});
            } else {
                m_groupAdd.run(
                    {text(r.group), text(r.groupDescription), text(r.parentGroup), text(r.parentDescription)});
            }
            break;
        }
        case MedicationRecord::Kind::Medication:
            medication(r, lineNumber);
            break;
        default:
            break;
        }
    }

    int written() const { return m_written; }

private:
    // The statements of one kind of medication line: which columns it gives.
    struct Writes {
        std::optional<SqliteStatement> update, insert;
        // A line without the blister flag: the rows of its id, each
        // answering whether it already holds every value the update would
        // store (see medication()).
        std::optional<SqliteStatement> unchanged;
    };

    void medication(const MedicationRecord& r, int lineNumber)
    {
        const qint64 id = r.id;
        const bool spd = !r.spdFlag.isEmpty();
        Writes& w = writesFor(r.hasGroup, r.units != 0, spd);
        bool found = false;
        if (m_medIds.contains(id)) {
            if (spd) {
                // A line with the blister flag leaves a row that reads the
                // same as it stands, and does not count it.
                m_medFind.bind(0, id);
                found = nextRow(m_medFind);
                const bool same = found && sameAsStored(r);
                m_medFind.reset();
                if (same)
                    return;
            } else {
                // A line without it always rewrites its row, and counts it.
                // A row that already holds every value the update would
                // store (the same types, the same bytes) is the update's
                // outcome as it stands: counted, not written again.
                w.unchanged->bind(bindRow(*w.unchanged, r), id);
                bool holds = true;
                while (nextRow(*w.unchanged)) {
                    found = true;
                    holds = holds && w.unchanged->int64Value(0) != 0;
                }
                holds = found && holds;
                if (holds) {
                    ++m_written;
                    return;
                }
            }
        }
        SqliteStatement& stmt = found ? *w.update : *w.insert;
        stmt.bind(bindRow(stmt, r), id);
        QString why;
        if (stmt.tryExec(&why)) {
            ++m_written;
            m_medIds.insert(id);
        } else {
            // As a row that cannot be posted: that row is left as it was.
            LogWrite(
                QStringLiteral(": UPDATE: linea %1 (medicamento %2) no guardada: %3").arg(lineNumber).arg(id).arg(why));
        }
    }

    // Whether the row m_medFind stands on reads as the line: its texts,
    // its price to 15 digits, its units, its blister flag.
    bool sameAsStored(const MedicationRecord& r) const
    {
        return m_medFind.textEquals(0, r.name) && m_medFind.textEquals(1, r.description)
            && samePrice(m_medFind.value(2), r) && m_medFind.textEquals(3, QString::number(r.units))
            && m_medFind.textEquals(4, r.nationalCode) && (!r.hasGroup || m_medFind.textEquals(5, r.group))
            && r.spdFlag == (m_medFind.value(6).toInt() != 0 ? QLatin1String("1") : QLatin1String("0"));
    }

    // Binds the line's columns, in the order writesFor lists them, from
    // position 0; answers the position after them, the id's.
    static int bindRow(SqliteStatement& stmt, const MedicationRecord& r)
    {
        int at = 0;
        stmt.bind(at++, textView(r.name));
        stmt.bind(at++, textView(r.description));
        stmt.bind(at++, r.price);
        stmt.bind(at++, textView(r.nationalCode));
        if (r.hasGroup)
            stmt.bind(at++, textView(r.group));
        if (r.units != 0)
            stmt.bind(at++, qint64(r.units));
        if (!r.spdFlag.isEmpty()) {
            stmt.bind(at++, qint64(r.spdFlag == QLatin1String("1") ? 1 : 0));
            stmt.bind(at++, qint64(1));
        }
        return at;
    }

    // The writes of a medication row of the columns the line gives, prepared
    // once for each of the eight kinds.
    Writes& writesFor(bool group, bool units, bool spd)
    {
        Writes& w = m_medWrites[(group ? 4 : 0) | (units ? 2 : 0) | (spd ? 1 : 0)];
        if (!w.update) {
            QStringList columns{QStringLiteral("Medicamento"), QStringLiteral("Descripcion"), QStringLiteral("PVP"),
                                QStringLiteral("NIdMedicamento")};
            if (group)
                columns.append(QStringLiteral("IdMedAgru"));
            if (units)
                columns.append(QStringLiteral("Unidades"));
            if (spd)
                columns.append({QStringLiteral("SPD"), QStringLiteral("Definido")});
            QStringList sets, holds;
            for (int i = 0; i < columns.size(); ++i) {
                sets.append(QStringLiteral("%1 = ?%2").arg(columns[i]).arg(i + 1));
                // IS compares as the column stores: a value of another type
                // or other bytes differs, and a null differs from any value.
                holds.append(QStringLiteral("%1 IS ?%2").arg(columns[i]).arg(i + 1));
            }
            const QString id = QStringLiteral("?%1").arg(columns.size() + 1);
            w.update = prepared(m_db,
                                QStringLiteral("UPDATE Medicamento SET %1 WHERE idMedicamento = %2")
                                    .arg(sets.join(QStringLiteral(", ")), id));
            QStringList marks;
            for (int i = 1; i <= columns.size() + 1; ++i)
                marks.append(QStringLiteral("?%1").arg(i));
            w.insert = prepared(m_db,
                                QStringLiteral("INSERT INTO Medicamento (%1, idMedicamento) VALUES (%2)")
                                    .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
            if (!spd)
                w.unchanged = prepared(m_db,
                                       QStringLiteral("SELECT %1 FROM Medicamento WHERE idMedicamento = %2")
                                           .arg(holds.join(QStringLiteral(" AND ")), id));
        }
        return w;
    }

    QSqlDatabase m_db;
    SqliteStatement m_noEmbAdd, m_barAdd;
    Statement m_groupFind, m_groupSet, m_groupAdd;
    SqliteStatement m_medFind;
    Writes m_medWrites[8];
    QSet<qint64> m_noEmbIds, m_medIds;
    int m_written = 0;
};

// Writes the presentation lines to the medications they name, unless the
// pharmacy has defined the row.
void applyPresentation(QSqlDatabase db, const QStringList& lines)
{
    Statement find(db, QStringLiteral("SELECT Definido, SPD FROM Medicamento WHERE idMedicamento = ?"));
    for (const QString& line : lines) {
        const QStringList f = presentationFields(line);
        bool ok = false;
        const qint64 id = f.value(2).trimmed().toLongLong(&ok);
        if (!ok)
            continue;
        QSqlQuery& q = find.run({id});
        if (!q.next())
            continue;
        const bool defined = !q.value(0).isNull() && q.value(0).toInt() != 0 && !q.value(1).isNull();
        q.finish();
        if (defined)
            continue;
        const QVariantMap values = presentationValues(f);
        QStringList sets;
        QVariantList binds;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            sets.append(it.key() + QStringLiteral(" = ?"));
            binds.append(it.value().typeId() == QMetaType::Bool ? QVariant(it.value().toBool() ? 1 : 0) : it.value());
        }
        binds.append(id);
        Statement(
            db,
            QStringLiteral("UPDATE Medicamento SET %1 WHERE idMedicamento = ?").arg(sets.join(QStringLiteral(", "))))
            .run(binds);
    }
}

// The lines of a Windows-1252 file, split at "\n", each without its "\r"
// (an empty last one, after the last line end, is none), decoded only when
// its turn comes into the caller's text, whose room serves again for the
// next line: the file is held once, as its bytes.
class AnsiLines {
public:
    explicit AnsiLines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw UpdateError(QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString()));
        m_bytes = f.readAll();
        const QByteArrayView last = QByteArrayView(m_bytes).sliced(m_bytes.lastIndexOf('\n') + 1);
        m_count = int(m_bytes.count('\n')) + (last.isEmpty() || last == "\r" ? 0 : 1);
        // The upper half's characters, as the program decodes them.
        char upper[128];
        for (int i = 0; i < 128; ++i)
            upper[i] = char(0x80 + i);
        const QString decoded = fromCp1252(QByteArrayView(upper, 128));
        for (int i = 0; i < 128; ++i)
            m_upper[i] = decoded[i].unicode();
    }
    int count() const { return m_count; }
    // The next line without its line end; false after the last.
    bool next(QString& line)
    {
        if (m_read == m_count)
            return false;
        const qsizetype end = m_bytes.indexOf('\n', m_at);
        QByteArrayView l = QByteArrayView(m_bytes).sliced(m_at, (end < 0 ? m_bytes.size() : end) - m_at);
        if (l.endsWith('\r'))
            l.chop(1);
        line.resize(l.size());
        char16_t* o = reinterpret_cast<char16_t*>(line.data());
        for (char ch : l) {
            const unsigned char b = static_cast<unsigned char>(ch);
            *o++ = b < 0x80 ? char16_t(b) : m_upper[b - 0x80];
        }
        m_at = end < 0 ? m_bytes.size() : end + 1;
        ++m_read;
        return true;
    }

private:
    QByteArray m_bytes;
    char16_t m_upper[128];
    int m_count = 0;
    qsizetype m_at = 0;
    int m_read = 0;
};

QStringList readAnsiLines(const QString& path)
{
    AnsiLines lines(path);
    QStringList out;
    out.reserve(lines.count());
    QString line;
    while (lines.next(line))
        out.append(line);
    return out;
}

void runOrThrow(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw UpdateError(sql + QStringLiteral(": ") + q.lastError().text());
}

} // namespace

QString updaterDatabasePath(DatabaseKind kind)
{
    const QString folder = programFolder();
    const QString link = findFileNoCase(folder, linkFileName(kind));
    if (QFileInfo::exists(link)) {
        const QString target = readLinkFile(link);
        if (!target.isEmpty())
            return fromProgramFolder(target);
    }
    const QString bdFile = inikeys::DatabaseFile.read();
    if (!bdFile.isEmpty())
        return fromProgramFolder(replaceNoCase(bdFile, QStringLiteral("data.dat"), databaseFileName(kind)));
    return findFileNoCase(folder, databaseFileName(kind));
}

TDMU::TDMU()
    : m_connection(QStringLiteral("qorv_updater_main"))
{
}

TDMU::~TDMU()
{
    close();
    if (!m_marked.isEmpty())
        forgetDatabaseUse(m_marked);
}

bool TDMU::open(QString* error)
{
    close();
    const QString path = updaterDatabasePath(DatabaseKind::Main);
    // Through the restore's gate, leaving the updater's mark, as the
    // program does: a restore waits for no one it cannot see.
    if (QFileInfo::exists(path)) {
        if (!holdsDatabaseUse(path))
            m_marked = path;
        QString why;
        if (!enterDatabase(path, &why)) {
            // Says a restore is under way (the file is sound); the gate's
            // own line in the log names the file.
            if (error)
                *error = why;
            return false;
        }
    }
    const OpenOutcome r = openDatabaseFile(m_connection, path, false);
    if (!r.ok()) {
        if (error)
            *error = path + QStringLiteral(": ") + r.detail;
        return false;
    }
    return true;
}

void TDMU::close()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool TDMU::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase TDMU::db() const
{
    if (!isOpen())
        throw UpdateError(QStringLiteral("the updater's database is not open"));
    return QSqlDatabase::database(m_connection, false);
}

void TDMU::AppException(const QString& message)
{
    LogWrite(QStringLiteral(": ERROR: ") + message);
    if (m_exceptionHandler)
        m_exceptionHandler(message);
}

int TDMU::MedicamentosUpdateFromFileBotPlus(const QString& file, const ImportProgress& progress)
{
    LogWrite(QStringLiteral(": UPDATE: Empiezo update DE MEDICAMENTOS"));
    if (!QFileInfo::exists(file))
        return 0;
    AnsiLines lines(file);
    const bool spain = updaterRunState().country == QLatin1String("0");
    const QString folder = programFolder();
    const QString presentationFile = findFileNoCase(folder, QString::fromLatin1(kPresentationFile));
    const QString presentationUpdate = findFileNoCase(folder, QString::fromLatin1(kPresentationUpdateFile));

    QSqlDatabase database = db();
    Transaction tx(database);
    LogWrite(QStringLiteral(": UPDATE: Borrar la lista de medicamentpos no emblistables"));
    runOrThrow(database, QStringLiteral("DELETE FROM MedicamentoNoEmb"));
    LogWrite(QStringLiteral(": UPDATE: Crear lista con modificaciones medicamentos quenra"));
    QStringList presentation;
    MedicationImport import(database);
    if (progress)
        progress(0, lines.count());
    LogWrite(QStringLiteral(": UPDATE: Empiezo a tratar registros"));
    QString line;
    for (int i = 0; lines.next(line); ++i) {
        if (progress)
            progress(i + 1, lines.count());
        const MedicationRecord r = readMedicationLine(line, i + 1);
        if (r.kind == MedicationRecord::Kind::Presentation)
            presentation.append(r.presentation);
        else if (r.kind == MedicationRecord::Kind::Unknown)
            LogWrite(QStringLiteral(": UPDATE: linea %1 de longitud %2 desconocida, no se trata")
                         .arg(i + 1)
                         .arg(line.size()));
        else
            import.apply(r, i + 1);
    }
    // The manufacturer's file beside the updater, then the file's own C
    // records (the _UPD file of earlier versions, applied from memory here).
    if (spain) {
        if (QFileInfo::exists(presentationFile))
            applyPresentation(database, readAnsiLines(presentationFile));
        if (QFileInfo::exists(presentationUpdate))
            applyPresentation(database, readAnsiLines(presentationUpdate));
        applyPresentation(database, presentation);
    }
    tx.commit();
    // Consumed once the catalogue holds them; never applied elsewhere than Spain.
    for (const QString& f : {presentationFile, presentationUpdate})
        if (QFileInfo::exists(f))
            QFile::remove(f);
    return import.written();
}

int TDMU::replaceProductCodes(const QString& country, const QString& file)
{
    const ProductCodeTable table = productCodeTable(country);
    if (table.table.isEmpty())
        return 0;
    const QStringList lines = readTextLines(file);
    QSqlDatabase database = db();
    Transaction tx(database);
    runOrThrow(database, QStringLiteral("DELETE FROM ") + table.table);
    QStringList marks;
    for (int i = 0; i < table.columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    Statement insert(database,
                     QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table.table, table.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (int i = 0; i < lines.size(); ++i) {
        // A blank line (a doubled line end, a gap between blocks) holds no
        // code; any other line must be whole, or the table stays as it was.
        if (lines[i].trimmed().isEmpty())
            continue;
        const QStringList values = productCodeValues(table, lines[i], i + 1);
        QVariantList binds;
        for (const QString& v : values)
            binds.append(text(v));
        QString why;
        if (!insert.tryRun(binds, &why))
            throw UpdateError(QStringLiteral("%1 file line %2: %3").arg(table.table).arg(i + 1).arg(why));
    }
    tx.commit();
    return 0;
}

int TDMU::MGTINUpdateFromFile(const QString& country, const QString& file)
{
    if (country == QLatin1String("0"))
        return CargaMed_ES(file);
    if (country == QLatin1String("3"))
        return CargaMed_UK(file);
    if (country == QLatin1String("9"))
        return CargaMed_US(file);
    return 0;
}

int TDMU::CargaMed_ES(const QString& file)
{
    return replaceProductCodes(QStringLiteral("0"), file);
}

int TDMU::CargaMed_UK(const QString& file)
{
    return replaceProductCodes(QStringLiteral("3"), file);
}

int TDMU::CargaMed_US(const QString& file)
{
    return replaceProductCodes(QStringLiteral("9"), file);
}

} // namespace qorv

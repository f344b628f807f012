#include "updater/UpdaterData.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "base/db/Database.h"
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

namespace qorv {

UpdateError::UpdateError(const QString& text) : std::runtime_error(text.toStdString()) {}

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
    Statement(QSqlDatabase db, const QString& sql) : m_query(db), m_sql(sql)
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

QString storedText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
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
// when this file put it there.
class MedicationImport {
public:
    explicit MedicationImport(QSqlDatabase db)
        : m_db(db),
          m_noEmbAdd(db, QStringLiteral("INSERT INTO MedicamentoNoEmb (idMedicamento) VALUES (?)")),
          m_barAdd(db, QStringLiteral("INSERT INTO MediCodbar (idMedicamento, gtin) SELECT ?, ? WHERE NOT EXISTS "
                                      "(SELECT 1 FROM MediCodbar WHERE idMedicamento = ? AND gtin = ?)")),
          m_groupFind(db, QStringLiteral("SELECT rowid FROM MediAgru WHERE IDMedAgru = ? LIMIT 1")),
          m_groupSet(db, QStringLiteral("UPDATE MediAgru SET IDMedAgru = ?, DescGAgru = ?, IDAgruAgru = ?, "
                                        "DescAgruAgru = ? WHERE rowid = ?")),
          m_groupAdd(db, QStringLiteral("INSERT INTO MediAgru (IDMedAgru, DescGAgru, IDAgruAgru, DescAgruAgru) "
                                        "VALUES (?, ?, ?, ?)")),
          m_medFind(db, QStringLiteral("SELECT Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, IdMedAgru, SPD "
                                       "FROM Medicamento WHERE idMedicamento = ?"))
    {
        // The ids the catalogue holds: a medication not among them is
        // written without being looked up first.
        QSqlQuery ids(db);
        ids.setForwardOnly(true);
        if (!ids.exec(QStringLiteral("SELECT idMedicamento FROM Medicamento")))
            throw UpdateError(ids.lastError().text());
        while (ids.next())
            m_medIds.insert(ids.value(0).toLongLong());
    }

    void apply(const MedicationRecord& r, int lineNumber)
    {
        switch (r.kind) {
        case MedicationRecord::Kind::NotBlistered:
            if (!m_noEmbIds.contains(r.id)) {
                m_noEmbAdd.bind(0, r.id);
                m_noEmbAdd.run();
                m_noEmbIds.insert(r.id);
            }
            break;
        case MedicationRecord::Kind::Barcode: {
            const QVariant id(r.id), barcode = text(r.barcode);
            for (int i : {0, 2}) {
                m_barAdd.bind(i, id);
                m_barAdd.bind(i + 1, barcode);
            }
            m_barAdd.run();
            break;
        }
        case MedicationRecord::Kind::Group: {
            QSqlQuery& q = m_groupFind.run({r.group});
            if (q.next()) {
                const qint64 rowid = q.value(0).toLongLong();
                q.finish();
                m_groupSet.run({text(r.group), text(r.groupDescription), text(r.parentGroup), text(r.parentDescription), rowid});
            } else {
                m_groupAdd.run({text(r.group), text(r.groupDescription), text(r.parentGroup), text(r.parentDescription)});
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
    void medication(const MedicationRecord& r, int lineNumber)
    {
        const qint64 id = r.id;
        bool found = false;
        if (m_medIds.contains(id)) {
            m_medFind.bind(0, id);
            QSqlQuery& q = m_medFind.run();
            found = q.next();
            if (found) {
                const bool same = storedText(q.value(0)) == r.name && storedText(q.value(1)) == r.description
                    && samePrice(q.value(2), r) && storedText(q.value(3)) == QString::number(r.units)
                    && storedText(q.value(4)) == r.nationalCode && (!r.hasGroup || storedText(q.value(5)) == r.group)
                    && r.spdFlag == (q.value(6).toInt() != 0 ? QLatin1String("1") : QLatin1String("0"));
                q.finish();
                if (same)
                    return;
            }
        }
        Statement& stmt = statementFor(found, r.hasGroup, r.units != 0, !r.spdFlag.isEmpty());
        int at = 0;
        stmt.bind(at++, text(r.name));
        stmt.bind(at++, text(r.description));
        stmt.bind(at++, r.price);
        stmt.bind(at++, text(r.nationalCode));
        if (r.hasGroup)
            stmt.bind(at++, text(r.group));
        if (r.units != 0)
            stmt.bind(at++, r.units);
        if (!r.spdFlag.isEmpty()) {
            stmt.bind(at++, r.spdFlag == QLatin1String("1") ? 1 : 0);
            stmt.bind(at++, 1);
        }
        stmt.bind(at, id);
        QString why;
        if (stmt.tryRun(&why)) {
            ++m_written;
            m_medIds.insert(id);
        } else {
            // As a row that cannot be posted: that row is left as it was.
            LogWrite(QStringLiteral(": UPDATE: linea %1 (medicamento %2) no guardada: %3").arg(lineNumber).arg(id).arg(why));
        }
    }

    // The write of a medication row: an update or an insert of the columns
    // the line gives, prepared once for each of the sixteen kinds.
    Statement& statementFor(bool update, bool group, bool units, bool spd)
    {
        std::unique_ptr<Statement>& slot = m_medWrite[(update ? 8 : 0) | (group ? 4 : 0) | (units ? 2 : 0) | (spd ? 1 : 0)];
        if (!slot) {
            QStringList columns{QStringLiteral("Medicamento"), QStringLiteral("Descripcion"), QStringLiteral("PVP"),
                                QStringLiteral("NIdMedicamento")};
            if (group)
                columns.append(QStringLiteral("IdMedAgru"));
            if (units)
                columns.append(QStringLiteral("Unidades"));
            if (spd)
                columns.append({QStringLiteral("SPD"), QStringLiteral("Definido")});
            QString sql;
            if (update) {
                QStringList sets;
                for (const QString& c : columns)
                    sets.append(c + QStringLiteral(" = ?"));
                sql = QStringLiteral("UPDATE Medicamento SET %1 WHERE idMedicamento = ?").arg(sets.join(QStringLiteral(", ")));
            } else {
                sql = QStringLiteral("INSERT INTO Medicamento (%1, idMedicamento) VALUES (%2?)")
                          .arg(columns.join(QStringLiteral(", ")), QStringLiteral("?, ").repeated(columns.size()));
            }
            slot = std::make_unique<Statement>(m_db, sql);
        }
        return *slot;
    }

    QSqlDatabase m_db;
    Statement m_noEmbAdd, m_barAdd, m_groupFind, m_groupSet, m_groupAdd, m_medFind;
    std::unique_ptr<Statement> m_medWrite[16];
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
        Statement(db, QStringLiteral("UPDATE Medicamento SET %1 WHERE idMedicamento = ?").arg(sets.join(QStringLiteral(", "))))
            .run(binds);
    }
}

// The lines of a Windows-1252 file, split at "\n", each without its "\r"
// (an empty last one, after the last line end, is none), decoded only when
// its turn comes: the file is held once, as its bytes.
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
        line = fromCp1252(l);
        m_at = end < 0 ? m_bytes.size() : end + 1;
        ++m_read;
        return true;
    }

private:
    QByteArray m_bytes;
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

TDMU::TDMU() : m_connection(QStringLiteral("qorv_updater_main")) {}

TDMU::~TDMU()
{
    close();
}

bool TDMU::open(QString* error)
{
    close();
    const QString path = updaterDatabasePath(DatabaseKind::Main);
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
            LogWrite(QStringLiteral(": UPDATE: linea %1 de longitud %2 desconocida, no se trata").arg(i + 1).arg(line.size()));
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
    Statement insert(database, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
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

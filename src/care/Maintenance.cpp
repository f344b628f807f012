/*
 * Two bulk jobs on the main tables, each run in one transaction that commits only at its end.
 * Renumbering reads the loads into memory, counts them once by start date and once by id, then
 * writes a blister number to each. The medicine import goes from file bytes to lines, from lines
 * to a PtFile, and from there to Medicamento, so the whole file is checked before the first row
 * changes. Failures come back through the error pointer, and progress goes to an optional
 * callback.
 */
#include "care/Maintenance.h"

#include "base/Cp1252.h"
#include "base/db/Database.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

#include <map>

namespace qorv {

namespace {

// One load as renumbering needs it. correFarma is filled in the pass by start date and read in the
// pass by id, so it has to travel with the load through the sort between them.
struct RenumberLoad {
    int idRecarga = 0;
    int idPaciente = 0;
    int refRecarga = 0;
    QDate inicio;
    int correFarma = 0;
};

void reportMaintenance(const MaintenanceProgress& progress, int done, int total)
{
    if (progress)
        progress(done, total);
}

// Turns a failed exec into an exception, so that a bad update leaves the caller's loop before
// tx.commit() is reached. The message carries the SQL text as well.
void execPrepared(QSqlQuery& q)
{
    if (!q.exec())
        throw DatabaseError(q.lastError().text() + QStringLiteral(" [") + q.lastQuery() + u']');
}

} // namespace

// Takes two passes because the two counters follow different orders: the pharmacy's by start date,
// the patient's by load id. With todas false, only loads starting in 2017 or later are renumbered;
// the others just get their load number as text.
bool RenumerarBlisters(QSqlDatabase db, bool todas, const BlisterNumberPreferences& prefs,
                       const MaintenanceProgress& progress, QString* error)
{
    try {
        Transaction tx(db);
        // Every load's blister number first becomes its load number: the
        // loads renumbered below get theirs in the one update each is given.
        QString select = QStringLiteral("SELECT idRecarga, idPaciente, refRecarga, FechaInicio FROM Recarga");
        QVariantMap params;
        if (!todas) {
            // Bare date: a start stored with or without its time compares right.
            params.insert(QStringLiteral("desde"), QStringLiteral("2017-01-01"));
            // COALESCE turns the Null comparison of a load without a start date into 0, so such a
            // load is reset here too instead of being missed by both this update and the select
            // below.
            runQuery(db,
                     QStringLiteral("UPDATE Recarga SET BFRefRecarga = CAST(refRecarga AS TEXT)"
                                    " WHERE NOT COALESCE(FechaInicio >= :desde, 0)"),
                     params);
            select += QStringLiteral(" WHERE FechaInicio >= :desde");
        }
        std::vector<RenumberLoad> loads;
        {
            QSqlQuery q = runQuery(db, select + QStringLiteral(" ORDER BY FechaInicio, idRecarga"), params);
            while (q.next())
                loads.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), dbToDate(q.value(3))});
        }
        // Each load is reported twice, once in each pass: 300 loads give a total of 600.
        const int total = int(loads.size()) * 2;
        QHash<int, QString> refPaciente;
        {
            QSqlQuery q = runQuery(db, QStringLiteral("SELECT idPaciente, refPaciente FROM Paciente"));
            while (q.next())
                refPaciente.insert(q.value(0).toInt(), q.value(1).toString());
        }

        // The pharmacy's counter follows the start dates and restarts with
        // each year.
        int anoRecordado = 1000;
        // The starting year of 1000 can't equal a two-digit year, so the first load always starts
        // its count at 1. Loads starting in 2022, 2022 and 2023 get 1, 2 and 1.
        int contador = 0;
        int done = 0;
        for (RenumberLoad& l : loads) {
            const int ano = l.inicio.year() % 100;
            if (ano != anoRecordado) {
                contador = 0;
                anoRecordado = ano;
            }
            l.correFarma = ++contador;
            reportMaintenance(progress, ++done, total);
        }

        // The patient's counter follows the order the loads were made in.
        std::sort(loads.begin(), loads.end(),
                  [](const RenumberLoad& a, const RenumberLoad& b) { return a.idRecarga < b.idRecarga; });
        // One update a load, prepared once: the renumbering writes every load.
        QSqlQuery numbered(db);
        numbered.prepare(
            QStringLiteral("UPDATE Recarga SET BFRefRecarga = ?, Bano = ?, BNCorreAno = ?, BNcorreAnoFarma = ?"
                           " WHERE idRecarga = ?"));
        QSqlQuery counted(db);
        counted.prepare(QStringLiteral("UPDATE Recarga SET BFRefRecarga = CAST(refRecarga AS TEXT), BNcorreAnoFarma = ?"
                                       " WHERE idRecarga = ?"));
        // Keyed by patient and two-digit year. A patient's loads of 2023, 2023 and 2024, taken by
        // id, get 1, 2 and 1.
        std::map<std::pair<int, int>, int> correPaciente;
        for (const RenumberLoad& l : loads) {
            reportMaintenance(progress, ++done, total);
            const int ano = l.inicio.year() % 100;
            const bool counts = todas || l.inicio.year() > 2016;
            const int n = counts ? ++correPaciente[{l.idPaciente, ano}] : 0;
            // A load whose patient is gone still counts for the patient and
            // keeps its load number.
            const auto ref = counts ? refPaciente.constFind(l.idPaciente) : refPaciente.constEnd();
            // Also taken when counts is false. This update leaves Bano and BNCorreAno as they
            // were, and still stores the pharmacy's counter from the first pass.
            if (ref == refPaciente.constEnd()) {
                counted.bindValue(0, l.correFarma);
                counted.bindValue(1, l.idRecarga);
                execPrepared(counted);
                continue;
            }
            // Padded to two digits: a start in 2005 gives 5 as a number and "05" as text.
            const QString anoTexto = QStringLiteral("%1").arg(ano, 2, 10, QLatin1Char('0'));
            const QString numero = NumeroBlisterRecarga(QString::number(l.refRecarga), anoTexto, QString::number(n),
                                                        QString::number(l.correFarma), *ref, l.inicio, prefs);
            numbered.bindValue(0, numero);
            numbered.bindValue(1, ano);
            numbered.bindValue(2, n);
            numbered.bindValue(3, l.correFarma);
            numbered.bindValue(4, l.idRecarga);
            execPrepared(numbered);
        }
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Has three outcomes: a medicine, nothing with error untouched for a G or M line, or nothing with
// error set for a damaged one. parsePtLines tells the last two apart by the error text alone, so
// each new refusal must set it.
std::optional<PtMedicine> ptMedicineLine(const QString& line, QString* error)
{
    if (line.startsWith(u'G') || line.startsWith(u'M'))
        return std::nullopt;
    // Any other line is a medication: one of another length, or holding
    // characters no text in the ANSI code page has (a UTF-16 file read as
    // such), is a damaged file, not a line to pass over.
    if (line.length() != 184) {
        if (error)
            *error = QStringLiteral("%1 characters, not 184").arg(line.length());
        return std::nullopt;
    }
    for (const QChar c : line) {
        if (c.unicode() < 0x20) {
            if (error)
                *error = QStringLiteral("control character %1").arg(c.unicode());
            return std::nullopt;
        }
    }
    // Fixed columns, counted from 0: code 1-7, name 8-57, description 58-157, price 158-170. The
    // rest of the 184 characters is not read. A code of "0001234" becomes 1234.
    PtMedicine m;
    bool ok = false;
    m.code = line.mid(1, 7).trimmed().toInt(&ok);
    if (!ok) {
        if (error)
            *error = QStringLiteral("'%1' is not a medication code").arg(line.mid(1, 7).trimmed());
        return std::nullopt;
    }
    m.name = line.mid(8, 50).trimmed();
    m.description = line.mid(58, 100).trimmed();
    QString price = line.mid(158, 13).trimmed();
    // Empty text would fail the conversion below, so a blank price column counts as zero.
    if (price.isEmpty())
        price = QStringLiteral("0");
    // The file writes prices with "." whatever the machine's locale.
    m.price = QLocale::c().toDouble(price, &ok);
    if (!ok || !std::isfinite(m.price) || m.price < 0) {
        if (error)
            *error = QStringLiteral("'%1' is not a price").arg(price);
        return std::nullopt;
    }
    return m;
}

// All or nothing: one damaged line empties the list and ends the parse, with its number counted
// from 1 in the error. Blank lines are skipped before ptMedicineLine, which would refuse them for
// their length.
PtFile parsePtLines(const QStringList& lines)
{
    PtFile out;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty()) {
            ++out.skipped;
            continue;
        }
        QString why;
        const std::optional<PtMedicine> m = ptMedicineLine(lines[i], &why);
        if (!why.isEmpty()) {
            out.error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            out.medicines.clear();
            return out;
        }
        if (m)
            out.medicines.push_back(*m);
        else
            ++out.skipped;
    }
    // A file without one medication would only empty the table.
    if (out.medicines.empty()) {
        out.error = QStringLiteral("no medication line");
        return out;
    }
    out.ok = true;
    return out;
}

PtFile readPtFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        PtFile out;
        out.error = f.errorString();
        return out;
    }
    QString text = fromCp1252(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // A file ending in a newline splits into one extra empty piece, which would otherwise count as
    // a skipped line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return parsePtLines(lines);
}

// Marks the medicines in use, deletes the unmarked ones, then writes the file's. The marking must
// come before the delete, which goes by Definido alone. Returns the number of file entries
// written, or nothing with error set.
std::optional<int> ActualizarMedicamentosPT(QSqlDatabase db, const PtFile& file, const MaintenanceProgress& progress,
                                            QString* error)
{
    if (!file.ok) {
        if (error)
            *error = file.error;
        return std::nullopt;
    }
    try {
        Transaction tx(db);
        // Four marking updates and one delete, then one step per medicine: 1000 medicines give
        // 1005.
        const int total = 5 + int(file.medicines.size());
        int done = 0;
        // Medications in use are kept whatever the file says.
        for (const char* used : {"SELECT idMedicamento FROM SPD", "SELECT IDMEDICAMENTO FROM RecargaLinea",
                                 "SELECT IDMEDICAMENTOR FROM RecargaLinea WHERE IDMEDICAMENTOR <> IDMEDICAMENTO",
                                 "SELECT idMedicamento FROM Receta"}) {
            runQuery(db,
                     QStringLiteral("UPDATE Medicamento SET Definido = 1 WHERE idMedicamento IN (%1)")
                         .arg(QLatin1String(used)));
            reportMaintenance(progress, ++done, total);
        }
        runQuery(db, QStringLiteral("DELETE FROM Medicamento WHERE Definido IS NULL OR Definido = 0"));
        reportMaintenance(progress, ++done, total);
        int written = 0;
        for (const PtMedicine& m : file.medicines) {
            const QVariantMap values{{QStringLiteral("Medicamento"), m.name},
                                     {QStringLiteral("Descripcion"), m.description},
                                     {QStringLiteral("PVP"), m.price},
                                     {QStringLiteral("NIdMedicamento"), QString()}};
            // Selecting the constant 1 makes a Null result mean that no row exists, whatever its
            // columns hold. A code repeated in the file finds the row written earlier and updates
            // it, so the last entry wins while written counts both.
            const bool exists = !readValue(db, QStringLiteral("SELECT 1 FROM Medicamento WHERE idMedicamento = :id"),
                                           {{QStringLiteral("id"), m.code}})
                                     .isNull();
            if (exists) {
                updateRows(db, DatabaseKind::Main, QStringLiteral("Medicamento"), values,
                           QStringLiteral("idMedicamento = :codigo"), {{QStringLiteral("codigo"), m.code}});
            } else {
                QVariantMap row = values;
                row.insert(QStringLiteral("idMedicamento"), m.code);
                insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"), row);
            }
            ++written;
            reportMaintenance(progress, ++done, total);
        }
        tx.commit();
        return written;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

} // namespace qorv

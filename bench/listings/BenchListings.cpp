// A pharmacy of 100,000 loads in a temporary program folder: the first
// screen of the loads listing for a year, a patient, a name, a blister
// number and a sort, each against the bare indexed query of that page, with
// the rows the listing holds; the renumbering of every load against reading
// and rewriting them bare; and tracing one medication in 50,000 load lines
// against the bare join reading the columns the list shows.
#include "../common/Rounds.h"
#include "../common/SyntheticPharmacy.h"

#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "care/LoadsListing.h"
#include "care/Maintenance.h"
#include "care/Traceability.h"
#include "data/DataModule.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace qorv;

namespace {

int bareRows(QSqlDatabase db, const QString& sql, const QVariantMap& params = {})
{
    QSqlQuery q = runQuery(db, sql, params);
    int n = 0;
    while (q.next())
        ++n;
    return n;
}

// A row of the traceability list held plainly.
struct BareTraceRow {
    qint64 idPaciente = 0;
    QString ref, nombre, dni, telefono;
    int situacion = 0;
    QString lote, nserie, caducidad;
    double cantidad = 0;
    QString inicio, fin;
    int idRecarga = 0;
    QString numero;
};

// The floor of tracing: the lines of the medication and the stock rows
// joined with their loads and patients, every column the list shows read
// once into a plain row; no sum, no order.
int bareTrace(QSqlDatabase db, int med)
{
    QSqlQuery q = runQuery(
        db,
        QStringLiteral(
            "SELECT P.idPaciente, P.refPaciente, P.Nombre, P.DNI, P.Telefono,"
            " CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN 4 WHEN NULLIF(R.FechaEntrega,'') IS NULL THEN 2 "
            "ELSE 3 END,"
            " L.LOTE, L.NSERIE, L.CADUCIDAD, L.CANTIDAD, R.FechaInicio, R.FechaFin, R.idRecarga, R.BFRefRecarga"
            " FROM RecargaLinea L JOIN Recarga R ON R.idRecarga = L.IDRECARGA JOIN Paciente P ON P.idPaciente = "
            "R.idPaciente"
            " WHERE L.IDMEDICAMENTOR = :m"
            " UNION ALL SELECT P.idPaciente, P.refPaciente, P.Nombre, P.DNI, P.Telefono, 1, I.Lote, I.NSerie, "
            "I.Caducidad,"
            " I.CantidadRestante, NULL, NULL, NULL, NULL FROM Inventario I JOIN Paciente P ON P.idPaciente = "
            "I.idPaciente"
            " WHERE I.IdMedicamentoReal = :m"),
        {{QStringLiteral("m"), med}});
    std::vector<BareTraceRow> rows;
    while (q.next()) {
        rows.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                        q.value(4).toString(), q.value(5).toInt(), q.value(6).toString(), q.value(7).toString(),
                        q.value(8).toString(), q.value(9).toDouble(), q.value(10).toString(), q.value(11).toString(),
                        q.value(12).toInt(), q.value(13).toString()});
    }
    return int(rows.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toUtf8());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "databases did not open\n");
        return 1;
    }
    // 100,000 loads of 2,000 patients over 50 weeks, one line each of one of
    // two medications: each medication is in 50,000 lines.
    bench::PharmacySize size;
    size.patients = 2000;
    size.treatmentLines = 2000;
    size.loadLines = 100000;
    size.linesPerLoad = 1;
    size.medications = 2;
    bench::fillPharmacy(dm, size);
    QSqlDatabase db = dm.mainDb();
    runQuery(db, QStringLiteral("UPDATE RecargaLinea SET IDMEDICAMENTOR = IDMEDICAMENTO"));
    runQuery(db, QStringLiteral("UPDATE Recarga SET BFRefRecarga = CAST(idRecarga AS TEXT)"));
    runQuery(db, QStringLiteral("ANALYZE"));
    std::printf("%d loads, %d load lines\n", readValue(db, QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(),
                readValue(db, QStringLiteral("SELECT COUNT(*) FROM RecargaLinea")).toInt());

    const LoadsFilter year{QDate(2023, 1, 1), QDate(2023, 12, 31), std::nullopt, 0, {}, false, {}};
    const QVariantMap period{{QStringLiteral("d"), QStringLiteral("2023-01-01")},
                             {QStringLiteral("h"), QStringLiteral("2024-01-01")}};
    // The floor answers each case's question bare, in two statements: the
    // count the screen shows and the first page with the columns it shows.
    // Both list what the screen lists (a load of the period, not of a closed
    // day, of a patient who exists), each written the fastest way for its
    // case: the page of a long list picks its 200 loads by key, then reads
    // their columns; a short list is read whole in one statement.
    const QString live = QStringLiteral(" WHERE (R.Estado IS NULL OR R.Estado <> 9)"
                                        " AND R.FechaRealizado >= :d AND R.FechaRealizado < :h ");
    const QString withPatient = QStringLiteral(" JOIN Paciente P ON P.idPaciente = R.idPaciente");
    const auto bareCount = [&](const QString& joins, const QString& where) {
        return QStringLiteral("SELECT COUNT(*) FROM Recarga R") + joins + live + where;
    };
    const auto barePage = [&](const QString& joins, const QString& where, const QString& order) {
        return QStringLiteral("SELECT R.idRecarga, R.FechaRealizado, R.BFRefRecarga, P.refPaciente, R.FechaEntrega,"
                              " R.FechaRetornado, R.FechaInicio, R.FechaFin, U.username, V.username FROM Recarga R")
            + withPatient
            + QStringLiteral(" LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario"
                             " LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador"
                             " WHERE R.idRecarga IN (SELECT R.idRecarga FROM Recarga R")
            + joins + live + where + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT 200) ORDER BY ")
            + order;
    };
    // Few loads (a patient, a name, a number): the page is read whole in
    // one statement, sorted, which costs less than picking keys first.
    const auto barePageWhole = [&](const QString& where, const QString& order) {
        return QStringLiteral("SELECT R.idRecarga, R.FechaRealizado, R.BFRefRecarga, P.refPaciente, R.FechaEntrega,"
                              " R.FechaRetornado, R.FechaInicio, R.FechaFin, U.username, V.username FROM Recarga R")
            + withPatient
            + QStringLiteral(" LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario"
                             " LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador")
            + live + where + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT 200");
    };
    struct Case {
        const char* what;
        LoadsFilter filter;
        QString sort;
        QString countSql, pageSql;
        QVariantMap bareParams;
    };
    LoadsFilter patient = year;
    patient.paciente = QStringLiteral("REF000777");
    LoadsFilter name = year;
    name.paciente = QStringLiteral("GARCIA LOPEZ");
    name.porNombre = true;
    LoadsFilter number = year;
    number.recarga = QStringLiteral("54321");
    QVariantMap patientParams = period;
    patientParams.insert(QStringLiteral("ref"), QStringLiteral("REF000777"));
    QVariantMap numberParams = period;
    numberParams.insert(QStringLiteral("b"), QStringLiteral("54321"));
    const QString byDate = QStringLiteral("R.FechaRealizado, R.idRecarga");
    const QString ofPatient = QStringLiteral(
        "AND R.idPaciente = (SELECT idPaciente FROM Paciente WHERE refPaciente = :ref)");
    const QString ofName = QStringLiteral(
        "AND R.idPaciente IN (SELECT idPaciente FROM Paciente WHERE Nombre LIKE '%GARCIA%LOPEZ%')");
    const QString ofNumber = QStringLiteral("AND R.BFRefRecarga = :b");
    const QString byPreparer = QStringLiteral("COALESCE(U.username,'') DESC, R.idRecarga DESC");
    const QString preparerJoins = withPatient + QStringLiteral(" LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario");
    const Case cases[] = {
        {"first screen, one year", year, {}, bareCount(withPatient, {}), barePage(withPatient, {}, byDate), period},
        {"a patient", patient, {}, bareCount({}, ofPatient), barePageWhole(ofPatient, byDate), patientParams},
        {"a name", name, {}, bareCount({}, ofName), barePageWhole(ofName, byDate), period},
        {"a blister number",
         number,
         {},
         bareCount(withPatient, ofNumber),
         barePageWhole(ofNumber, byDate),
         numberParams},
        {"sorted by preparer", year, QStringLiteral("Preparador"), bareCount(withPatient, {}),
         barePage(preparerJoins, {}, byPreparer), period},
    };
    for (const Case& c : cases) {
        int held = 0, count = 0, bareCounted = 0, bareListed = 0;
        const bench::RoundsResult r = bench::interleave(
            7,
            [&] {
                LoadsListing l(db);
                l.setFilter(c.filter);
                if (!c.sort.isEmpty())
                    l.setSort(c.sort, true);
                count = l.rowCount();
                for (int i = 0; i < std::min(count, 40); ++i)
                    l.row(i);
                held = l.rowsHeld();
            },
            [&] {
                QSqlQuery q = runQuery(db, c.countSql, c.bareParams);
                bareCounted = q.next() ? q.value(0).toInt() : -1;
                bareListed = bareRows(db, c.pageSql, c.bareParams);
            });
        bench::printRounds(c.what, r);
        std::printf("  %d rows listed, %d held; the floor counted %d and read %d\n", count, held, bareCounted,
                    bareListed);
        if (bareCounted != count || bareListed != std::min(count, LoadsListing::kPageSize)) {
            std::fprintf(stderr, "the floor does not answer the same question\n");
            return 1;
        }
    }

    const bench::RoundsResult renumber = bench::interleave(
        5,
        [&] {
            RenumerarBlisters(db, true, BlisterNumberPreferences{1, QStringLiteral("0"), {}, {}});
        },
        [&] {
            Transaction tx(db);
            runQuery(db, QStringLiteral("UPDATE Recarga SET BFRefRecarga = CAST(refRecarga AS TEXT)"));
            bareRows(db,
                     QStringLiteral("SELECT idRecarga, idPaciente, refRecarga, FechaInicio FROM Recarga"
                                    " ORDER BY FechaInicio, idRecarga"));
            runQuery(db, QStringLiteral("UPDATE Recarga SET BNcorreAnoFarma = idRecarga, BNCorreAno = refRecarga"));
            tx.commit();
        });
    bench::printRounds("renumbering 100,000 loads", renumber);

    int traced = 0;
    const bench::RoundsResult trace = bench::interleave(
        7,
        [&] {
            traced = Trazar(db, TraceFilter{600001, {}, 0}).rowCount();
        },
        [&] { bareTrace(db, 600001); });
    bench::printRounds("tracing a medication in 50,000 lines", trace);
    std::printf("  %d rows traced\n", traced);
    return 0;
}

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
            " CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN 4 WHEN NULLIF(R.FechaEntrega,'') IS NULL THEN 2 ELSE 3 END,"
            " L.LOTE, L.NSERIE, L.CADUCIDAD, L.CANTIDAD, R.FechaInicio, R.FechaFin, R.idRecarga, R.BFRefRecarga"
            " FROM RecargaLinea L JOIN Recarga R ON R.idRecarga = L.IDRECARGA JOIN Paciente P ON P.idPaciente = R.idPaciente"
            " WHERE L.IDMEDICAMENTOR = :m"
            " UNION ALL SELECT P.idPaciente, P.refPaciente, P.Nombre, P.DNI, P.Telefono, 1, I.Lote, I.NSerie, I.Caducidad,"
            " I.CantidadRestante, NULL, NULL, NULL, NULL FROM Inventario I JOIN Paciente P ON P.idPaciente = I.idPaciente"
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
    const QVariantMap period{{QStringLiteral("d"), QStringLiteral("2023-01-01")}, {QStringLiteral("h"), QStringLiteral("2024-01-01")}};
    const QString barePage = QStringLiteral("SELECT * FROM Recarga WHERE FechaRealizado >= :d AND FechaRealizado < :h %1"
                                            " ORDER BY FechaRealizado LIMIT 200");
    struct Case {
        const char* what;
        LoadsFilter filter;
        QString sort;
        QString bareSql;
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
    patientParams.insert(QStringLiteral("p"), 777);
    QVariantMap numberParams = period;
    numberParams.insert(QStringLiteral("b"), QStringLiteral("54321"));
    const Case cases[] = {
        {"first screen, one year", year, {}, barePage.arg(QString()), period},
        {"a patient", patient, {}, barePage.arg(QStringLiteral("AND idPaciente = :p")), patientParams},
        {"a name", name, {},
         QStringLiteral("SELECT R.* FROM Recarga R JOIN Paciente P ON P.idPaciente = R.idPaciente"
                        " WHERE R.FechaRealizado >= :d AND R.FechaRealizado < :h AND P.Nombre LIKE '%GARCIA%LOPEZ%'"
                        " ORDER BY R.FechaRealizado LIMIT 200"),
         period},
        {"a blister number", number, {}, barePage.arg(QStringLiteral("AND BFRefRecarga = :b")), numberParams},
        {"sorted by preparer", year, QStringLiteral("Preparador"),
         QStringLiteral("SELECT R.* FROM Recarga R LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario"
                        " WHERE R.FechaRealizado >= :d AND R.FechaRealizado < :h ORDER BY U.username DESC LIMIT 200"),
         period},
    };
    for (const Case& c : cases) {
        int held = 0, count = 0;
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
            [&] { bareRows(db, c.bareSql, c.bareParams); });
        bench::printRounds(c.what, r);
        std::printf("  %d rows listed, %d held\n", count, held);
    }

    const bench::RoundsResult renumber = bench::interleave(
        5, [&] { RenumerarBlisters(db, true, BlisterNumberPreferences{1, QStringLiteral("0"), {}, {}}); },
        [&] {
            Transaction tx(db);
            runQuery(db, QStringLiteral("UPDATE Recarga SET BFRefRecarga = CAST(refRecarga AS TEXT)"));
            bareRows(db, QStringLiteral("SELECT idRecarga, idPaciente, refRecarga, FechaInicio FROM Recarga"
                                        " ORDER BY FechaInicio, idRecarga"));
            runQuery(db, QStringLiteral("UPDATE Recarga SET BNcorreAnoFarma = idRecarga, BNCorreAno = refRecarga"));
            tx.commit();
        });
    bench::printRounds("renumbering 100,000 loads", renumber);

    int traced = 0;
    const bench::RoundsResult trace = bench::interleave(
        7, [&] { traced = Trazar(db, TraceFilter{600001, {}, 0}).rowCount(); },
        [&] { bareTrace(db, 600001); });
    bench::printRounds("tracing a medication in 50,000 lines", trace);
    std::printf("  %d rows traced\n", traced);
    return 0;
}

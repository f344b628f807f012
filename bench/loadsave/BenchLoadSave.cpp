// Saves one weekly load for each of 200 care-home patients (8 doses each,
// stock in two lots for half of them) through RecargaSave, one transaction
// per load as the load screens do, then inserts the very rows those saves
// wrote once more with plain prepared statements in a single transaction.
// Prints the time per load and both rates of rows written.
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "base/db/Database.h"
#include "data/LoadSave.h"
#include "data/Signature.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorv;

namespace {
constexpr int kPacientes = 200;
constexpr int kLineas = 8;
const char* const kTablas[] = {"Recarga", "RecargaLinea", "RecargaFirmas", "LOPD_Auditoria", "RecargaSync"};

void run(QSqlQuery& q)
{
    if (!q.exec()) {
        std::fprintf(stderr, "SQL failed: %s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

int cuenta(TDM& dm, const char* tabla)
{
    return dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(tabla))).toInt();
}

QString celdas(int medicamento)
{
    QString s;
    for (int c = 0; c < 28; ++c)
        s += QString::number((c % 4) == (medicamento % 4) ? 1 + medicamento % 2 : 0) + u';';
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "cannot create the database\n");
        return 1;
    }
    QSqlDatabase db = dm.mainDb();
    {
        Transaction t(db);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO Usuario (Nombre, username, password, idPerfil) VALUES ('Ana', 'ana', 'x', 1)"));
        run(q);
        q.prepare(QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (?,?,?,1)"));
        for (int m = 1; m <= 40; ++m) {
            q.bindValue(0, 700000 + m);
            q.bindValue(1, QStringLiteral("MEDICAMENTO %1").arg(m));
            q.bindValue(2, QStringLiteral("%1 MG COMP").arg(m));
            run(q);
        }
        for (int p = 1; p <= kPacientes; ++p) {
            q.prepare(QStringLiteral("INSERT INTO Paciente (refPaciente, Nombre, Iactivo, CodCategoria, NumeroUltimaCargaRealizada, "
                                     "DEntrega, LEntrega) VALUES (?,?,1,1,0,2,1)"));
            q.bindValue(0, QStringLiteral("R%1").arg(p));
            q.bindValue(1, QStringLiteral("PACIENTE %1").arg(p));
            run(q);
            for (int l = 0; l < kLineas; ++l) {
                const int med = 700001 + (p + l * 5) % 40;
                q.prepare(QStringLiteral("INSERT INTO SPD (idPaciente, idMedicamento, Cantidad, Inicio, Dosis, IactTrat) "
                                         "VALUES (?,?,60,'2024-01-01T00:00:00','1-0-0-0:1',1)"));
                q.bindValue(0, p);
                q.bindValue(1, med);
                run(q);
                const int lotes = p % 2 ? 2 : 1;
                for (int k = 0; k < lotes; ++k) {
                    q.prepare(QStringLiteral("INSERT INTO Inventario (idPaciente, idMedicamento, Lote, Caducidad, CantidadRestante) "
                                             "VALUES (?,?,?,'2026-01-31T00:00:00',?)"));
                    q.bindValue(0, p);
                    q.bindValue(1, med);
                    q.bindValue(2, QStringLiteral("L%1-%2").arg(med).arg(k));
                    q.bindValue(3, lotes == 2 ? 5.0 : 40.0);
                    run(q);
                }
            }
        }
        t.commit();
    }
    dm.Usuario_CheckLogin(QStringLiteral("ana"), QString());
    FixedSignature firma(QStringLiteral("FIRMA"));
    LoadSettings ajustes;
    LoadSaveOptions opciones;
    opciones.firma = &firma;
    opciones.ajustes = &ajustes;

    int antes[std::size(kTablas)];
    for (size_t i = 0; i < std::size(kTablas); ++i)
        antes[i] = cuenta(dm, kTablas[i]);
    const QDate inicio(2024, 3, 4);
    std::vector<double> tiempos;
    QElapsedTimer total;
    total.start();
    for (int p = 1; p <= kPacientes; ++p) {
        const auto lineas = dm.rows(QStringLiteral("SELECT id, idMedicamento FROM SPD WHERE idPaciente = :p ORDER BY id"),
                                    {{QStringLiteral("p"), p}});
        TRecarga r;
        for (const QVariantMap& l : lineas) {
            TDosis d;
            d.idMedicamento = l.value(QStringLiteral("idMedicamento")).toInt();
            d.idSPD = l.value(QStringLiteral("id")).toInt();
            d.SPD = true;
            d.strDosis = celdas(d.idMedicamento);
            d.LoadDosisFromString(d.strDosis);
            d.ProductName = QStringLiteral("MEDICAMENTO %1").arg(d.idMedicamento);
            r.Add(std::move(d));
        }
        dm.setIdPacienteActivo(p);
        QElapsedTimer t;
        t.start();
        QString error;
        if (RecargaSave(dm, r, inicio, inicio.addDays(6), false, &error, opciones) <= 0) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
        tiempos.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double segundosGuardar = double(total.nsecsElapsed()) / 1e9;
    int filas = 0;
    for (size_t i = 0; i < std::size(kTablas); ++i)
        filas += cuenta(dm, kTablas[i]) - antes[i];
    // Besides these inserts each save updates the patient, 8 treatment lines,
    // the stock rows it drew on and its own header (the cell-use list).

    // The same rows once more, as a plain bulk insert in one transaction.
    std::vector<std::pair<QString, std::vector<QVariantList>>> copia;
    for (size_t i = 0; i < std::size(kTablas); ++i) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid LIMIT -1 OFFSET %2").arg(QLatin1String(kTablas[i])).arg(antes[i]));
        run(q);
        std::vector<QVariantList> filasTabla;
        QString columnas;
        while (q.next()) {
            const QSqlRecord rec = q.record();
            QVariantList v;
            QStringList nombres;
            for (int c = 1; c < rec.count(); ++c) { // the key is left to the database
                nombres << QLatin1Char('"') + rec.fieldName(c) + QLatin1Char('"');
                v << q.value(c);
            }
            columnas = nombres.join(u',');
            filasTabla.push_back(v);
        }
        if (!filasTabla.empty()) {
            QStringList marcas;
            for (int c = 0; c < filasTabla.front().size(); ++c)
                marcas << QStringLiteral("?");
            copia.emplace_back(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                   .arg(QLatin1String(kTablas[i]), columnas, marcas.join(u',')),
                               std::move(filasTabla));
        }
    }
    QElapsedTimer bulk;
    bulk.start();
    {
        Transaction t(db);
        for (const auto& [sql, filasTabla] : copia) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariantList& v : filasTabla) {
                for (int c = 0; c < v.size(); ++c)
                    q.bindValue(c, v[c]);
                run(q);
            }
        }
        t.commit();
    }
    const double segundosBulk = double(bulk.nsecsElapsed()) / 1e9;

    std::sort(tiempos.begin(), tiempos.end());
    double suma = 0;
    for (double t : tiempos)
        suma += t;
    std::printf("loads saved: %d (%d lines each), rows inserted: %d\n", kPacientes, kLineas, filas);
    std::printf("time per load: mean %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms\n", suma / double(tiempos.size()),
                tiempos[tiempos.size() / 2], tiempos[tiempos.size() * 95 / 100], tiempos.back());
    std::printf("RecargaSave: %.3f s in all, %.0f rows/s (one transaction per load)\n", segundosGuardar,
                double(filas) / segundosGuardar);
    std::printf("bulk insert of the same rows: %.3f s, %.0f rows/s (one transaction)\n", segundosBulk,
                double(filas) / segundosBulk);
    std::printf("ratio: saving writes rows at %.1f%% of the bulk rate\n", 100.0 * segundosBulk / segundosGuardar);
    return 0;
}

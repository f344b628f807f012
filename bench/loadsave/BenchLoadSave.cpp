// Saves weekly loads (8 doses, stock in two lots for half the patients)
// through RecargaSave, each in its own synced transaction as the load screens
// do, into databases that already hold 0, 1,000 and 100,000 older loads of
// the same year; then writes the very rows each save inserted once more as a
// bare insert, again one synced transaction per load, in the same run.
// Prints the time per load of both and their ratio at each size.
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "base/db/Database.h"
#include "data/LoadSave.h"
#include "data/Signature.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <map>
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

QString celdas(int medicamento)
{
    QString s;
    for (int c = 0; c < 28; ++c)
        s += QString::number((c % 4) == (medicamento % 4) ? 1 + medicamento % 2 : 0) + u';';
    return s;
}

// Processor time of this process: the work of a save without the waits for
// the disk, which on a slow or busy disk hide everything else.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double media(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s / double(v.size());
}

void poblar(TDM& dm, int cargasAntiguas)
{
    QSqlDatabase db = dm.mainDb();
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
    // Older loads of this year, of many other patients, 8 lines each.
    QSqlQuery carga(db), linea(db);
    carga.prepare(QStringLiteral("INSERT INTO Recarga (refRecarga, idPaciente, FechaRealizado, FechaInicio, FechaFin, Estado, "
                                 "Bano, BNCorreAno, BNcorreAnoFarma, BFRefRecarga) VALUES (?,?,?,?,?,0,24,?,?,?)"));
    linea.prepare(QStringLiteral("INSERT INTO RecargaLinea (IDRECARGA, IDMEDICAMENTO, CANTIDAD, DOSIS, LOTE, SPD, MEDICAMENTO) "
                                 "VALUES (?,?,7,?,'L1',1,'MEDICAMENTO')"));
    for (int r = 0; r < cargasAntiguas; ++r) {
        const int paciente = 1000 + r % 5000;
        const QDate inicio = QDate(2024, 1, 1).addDays(r % 60);
        carga.bindValue(0, r / 5000 + 1);
        carga.bindValue(1, paciente);
        carga.bindValue(2, dbDate(inicio.addDays(-1)));
        carga.bindValue(3, dbDate(inicio));
        carga.bindValue(4, dbDate(inicio.addDays(6)));
        carga.bindValue(5, r / 5000 + 1);
        carga.bindValue(6, r + 1);
        carga.bindValue(7, QStringLiteral("B%1").arg(r));
        run(carga);
        const int id = carga.lastInsertId().toInt();
        for (int l = 0; l < kLineas; ++l) {
            linea.bindValue(0, id);
            linea.bindValue(1, 700001 + l);
            linea.bindValue(2, celdas(l));
            run(linea);
        }
    }
    t.commit();
}

struct Resultado {
    double guardar = 0; // mean ms per load
    double guardarMediana = 0;
    double insertar = 0; // mean ms per load, bare insert
    double cpuGuardar = 0, cpuInsertar = 0; // processor ms per load
    int filas = 0;
};

Resultado medir(int cargasAntiguas)
{
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "cannot create the database\n");
        std::exit(1);
    }
    poblar(dm, cargasAntiguas);
    Resultado out;
    QSqlDatabase db = dm.mainDb();
    dm.Usuario_CheckLogin(QStringLiteral("ana"), QString());
    FixedSignature firma(QStringLiteral("FIRMA"));
    LoadSettings ajustes;
    LoadSaveOptions opciones;
    opciones.firma = &firma;
    opciones.ajustes = &ajustes;

    // Where each table's rows written by the saves begin.
    std::map<QString, qint64> desde;
    for (const char* t : kTablas)
        desde[QLatin1String(t)] =
            dm.fgleerdato(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM \"%1\"").arg(QLatin1String(t))).toLongLong();

    const QDate inicio(2024, 3, 4);
    std::vector<double> tiempos;
    std::vector<int> ids;
    const double cpu0 = cpuMs();
    for (int p = 1; p <= kPacientes; ++p) {
        const auto lineas = dm.rows(QStringLiteral("SELECT id, idMedicamento FROM SPD WHERE idPaciente = :p ORDER BY id"),
                                    {{QStringLiteral("p"), p}});
        TRecarga r;
        for (const QVariantMap& l : lineas) {
            TDosis d;
            d.idMedicamento = l.value(QStringLiteral("idMedicamento")).toInt();
            d.idSPD = l.value(QStringLiteral("id")).toInt();
            d.SPD = true;
            d.LoadDosisFromString(celdas(d.idMedicamento));
            d.ProductName = QStringLiteral("MEDICAMENTO %1").arg(d.idMedicamento);
            r.Add(std::move(d));
        }
        dm.setIdPacienteActivo(p);
        QElapsedTimer t;
        t.start();
        QString error;
        const int id = RecargaSave(dm, r, inicio, inicio.addDays(6), false, &error, opciones);
        if (id <= 0) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            std::exit(1);
        }
        tiempos.push_back(double(t.nsecsElapsed()) / 1e6);
        ids.push_back(id);
    }
    out.cpuGuardar = (cpuMs() - cpu0) / double(ids.size());

    // The rows each save inserted, grouped by load, read back.
    struct Tabla {
        QString sql;
        std::vector<std::vector<QVariantList>> porCarga; // per save, its rows
    };
    std::vector<Tabla> tablas;
    for (const char* nombre : kTablas) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT * FROM \"%1\" WHERE rowid > %2 ORDER BY rowid")
                      .arg(QLatin1String(nombre))
                      .arg(desde[QLatin1String(nombre)]));
        run(q);
        Tabla t;
        t.porCarga.resize(ids.size());
        QStringList columnas;
        int colCarga = -1;
        int sinCarga = 0;
        while (q.next()) {
            const QSqlRecord rec = q.record();
            if (columnas.isEmpty()) {
                for (int c = 1; c < rec.count(); ++c) // the key is left to the database
                    columnas << QLatin1Char('"') + rec.fieldName(c) + QLatin1Char('"');
                colCarga = rec.indexOf(QStringLiteral("idRecarga"));
                if (colCarga < 0)
                    colCarga = rec.indexOf(QStringLiteral("IDRECARGA"));
            }
            QVariantList v;
            for (int c = 1; c < rec.count(); ++c)
                v << q.value(c);
            // Rows without a load id (the access log: one per save) go with
            // the save in whose order they were written.
            std::size_t k = std::size_t(sinCarga++);
            if (colCarga >= 0) {
                const auto it = std::find(ids.begin(), ids.end(), q.value(colCarga).toInt());
                k = std::size_t(it - ids.begin());
            }
            if (k < ids.size())
                t.porCarga[k].push_back(v);
            ++out.filas;
        }
        if (columnas.isEmpty())
            continue;
        QStringList marcas;
        for (int c = 0; c < columnas.size(); ++c)
            marcas << QStringLiteral("?");
        t.sql = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                    .arg(QLatin1String(nombre), columnas.join(u','), marcas.join(u','));
        tablas.push_back(std::move(t));
    }
    std::vector<QSqlQuery> inserts;
    for (const Tabla& t : tablas) {
        inserts.emplace_back(db);
        inserts.back().prepare(t.sql);
    }
    std::vector<double> bare;
    const double cpu1 = cpuMs();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        QElapsedTimer t;
        t.start();
        {
            Transaction tr(db);
            for (std::size_t i = 0; i < tablas.size(); ++i)
                for (const QVariantList& v : tablas[i].porCarga[k]) {
                    for (int c = 0; c < v.size(); ++c)
                        inserts[i].bindValue(c, v[c]);
                    run(inserts[i]);
                }
            tr.commit();
        }
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    out.cpuInsertar = (cpuMs() - cpu1) / double(ids.size());
    out.guardar = media(tiempos);
    out.guardarMediana = mediana(tiempos);
    out.insertar = media(bare);
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setExecutableNameOverride(QStringLiteral("Qorv"));
    std::printf("%d weekly loads of %d lines saved, each in its own synced transaction (WAL, synchronous=FULL)\n",
                kPacientes, kLineas);
    std::printf("%-12s %12s %14s %12s %7s   %s\n", "older loads", "save (mean)", "save (median)", "bare insert",
                "ratio", "processor time: save / bare");
    for (const int antiguas : {0, 1000, 100000}) {
        const Resultado r = medir(antiguas);
        std::printf("%-12d %9.2f ms %11.2f ms %9.2f ms %6.1fx   %.2f ms / %.2f ms\n", antiguas, r.guardar,
                    r.guardarMediana, r.insertar, r.guardar / r.insertar, r.cpuGuardar, r.cpuInsertar);
    }
    return 0;
}

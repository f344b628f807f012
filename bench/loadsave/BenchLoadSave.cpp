// Saves weekly loads (8 doses, stock in two lots for half the patients)
// through RecargaSave, each in its own synced transaction as the load screens
// do, into databases that already hold 0, 1,000 and 100,000 older loads of
// the same year. Beside each save, on a copy of the database taken before the
// first one, a bare floor does the unavoidable work of the same save through
// the SQLite C API with statements prepared once: in one synced transaction
// it reads what the values depend on (the patient's row, the year's load
// numbers, the patient's stock) and writes the very rows and values the save
// wrote (patient counter, header, access-log row, treatment-line counters,
// stock rows lowered or deleted, load lines, signature, outbox). Saves and
// floor loads alternate load by load; at the end both databases are compared
// table by table. Prints the medians of both, wall and processor time, and
// their ratios.
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadSave.h"
#include "data/Signature.h"

#include "../common/BareSqlite.h"
#include "../common/Rounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {
constexpr int kPacientes = 200;
constexpr int kLineas = 8;
// The tables a save adds rows to, in the order it adds them.
const char* const kInsertadas[] = {"Recarga", "LOPD_Auditoria", "RecargaLinea", "RecargaFirmas", "RecargaSync"};
// Every table a save writes: both databases must end alike in each.
const char* const kEscritas[] = {"Paciente",   "Recarga",      "LOPD_Auditoria", "SPD",
                                 "Inventario", "RecargaLinea", "RecargaFirmas",  "RecargaSync"};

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

// Processor time of this thread: the work of a save without the waits for
// the disk, which on a slow or busy disk hide everything else.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QString cargaMaquina()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readLine()).section(u' ', 0, 2);
}

void poblar(TDM& dm, int cargasAntiguas)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO Usuario (Nombre, username, password, idPerfil) VALUES ('Ana', 'ana', 'x', 1)"));
    run(q);
    q.prepare(
        QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (?,?,?,1)"));
    for (int m = 1; m <= 40; ++m) {
        q.bindValue(0, 700000 + m);
        q.bindValue(1, QStringLiteral("MEDICAMENTO %1").arg(m));
        q.bindValue(2, QStringLiteral("%1 MG COMP").arg(m));
        run(q);
    }
    for (int p = 1; p <= kPacientes; ++p) {
        q.prepare(QStringLiteral(
            "INSERT INTO Paciente (refPaciente, Nombre, Iactivo, CodCategoria, NumeroUltimaCargaRealizada, "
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
                q.prepare(QStringLiteral(
                    "INSERT INTO Inventario (idPaciente, idMedicamento, Lote, Caducidad, CantidadRestante) "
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
    carga.prepare(
        QStringLiteral("INSERT INTO Recarga (refRecarga, idPaciente, FechaRealizado, FechaInicio, FechaFin, Estado, "
                       "Bano, BNCorreAno, BNcorreAnoFarma, BFRefRecarga) VALUES (?,?,?,?,?,0,24,?,?,?)"));
    linea.prepare(
        QStringLiteral("INSERT INTO RecargaLinea (IDRECARGA, IDMEDICAMENTO, CANTIDAD, DOSIS, LOTE, SPD, MEDICAMENTO) "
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

// A value read from the program's database, to be bound as it is.
struct Valor {
    sqlite3_value* v = nullptr;
    explicit Valor(sqlite3_value* x)
        : v(sqlite3_value_dup(x))
    {
    }
    Valor(Valor&& o) noexcept
        : v(o.v)
    {
        o.v = nullptr;
    }
    Valor(const Valor&) = delete;
    ~Valor() { sqlite3_value_free(v); }
};
using Fila = std::vector<Valor>;

std::vector<Fila> leerFilas(sqlite3* h, sqlite3_stmt* st)
{
    std::vector<Fila> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Fila f;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            f.emplace_back(sqlite3_column_value(st, c));
        out.push_back(std::move(f));
    }
    if (rc != SQLITE_DONE)
        bareFail(QString::fromUtf8(sqlite3_errmsg(h)));
    sqlite3_reset(st);
    return out;
}

void bindFila(sqlite3_stmt* st, const Fila& f, int desde = 1)
{
    for (size_t c = 0; c < f.size(); ++c)
        sqlite3_bind_value(st, desde + int(c), f[c].v);
}

// Steps a read to its end: the floor reads what the values depend on.
void leer(sqlite3* h, sqlite3_stmt* st)
{
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE)
        bareFail(QString::fromUtf8(sqlite3_errmsg(h)));
    sqlite3_reset(st);
}

// The columns of a table besides its row key, quoted and joined.
std::string columnasSinClave(sqlite3* h, const char* tabla)
{
    sqlite3_stmt* st = sqlitePrepare(h, (std::string("PRAGMA table_info(\"") + tabla + "\")").c_str());
    std::string cols;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string tipo = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        if (sqlite3_column_int(st, 5) == 1 && (tipo == "INTEGER" || tipo == "integer"))
            continue; // the row key: the database gives it
        if (!cols.empty())
            cols += ',';
        cols += std::string("\"") + reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + "\"";
    }
    sqlite3_finalize(st);
    return cols;
}

// What one save wrote, as the floor writes it again.
struct Escritura {
    Fila paciente; // counter and date, then the patient
    std::vector<std::vector<Fila>> filas; // per table of kInsertadas, its new rows
    std::vector<Fila> spd; // Cantidad, id
    std::vector<Fila> stockCambiado; // CantidadRestante, idInventario
    std::vector<Fila> stockBorrado; // idInventario
};

// The floor: the save's unavoidable work on its own copy of the database.
class Suelo {
public:
    Suelo(const QString& ruta, sqlite3* programa)
        : m_programa(programa)
    {
        if (sqlite3_open_v2(ruta.toUtf8().constData(), &m_h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            bareFail(QStringLiteral("cannot open the floor's copy"));
        // As the program opens its files.
        sqliteRun(m_h, "PRAGMA journal_mode=WAL");
        sqliteRun(m_h, "PRAGMA synchronous=FULL");
        sqliteRun(m_h, "PRAGMA cache_size=-32768");
        sqliteRun(m_h, "PRAGMA foreign_keys=ON");
        m_begin = sqlitePrepare(m_h, "BEGIN IMMEDIATE");
        m_commit = sqlitePrepare(m_h, "COMMIT");
        m_leePaciente = sqlitePrepare(m_h,
                                      "SELECT NumeroUltimaCargaRealizada, refPaciente, CodRelPaci, IConInven, "
                                      "DeviceToma, PrimeraToma, DEntrega, LEntrega, MedicoNombre, MedicoTelefono, "
                                      "PacienteWeb FROM Paciente WHERE idPaciente = ?");
        m_contador = sqlitePrepare(m_h,
                                   "UPDATE Paciente SET NumeroUltimaCargaRealizada = ?, FechaUltimaCargaRealizada = ? "
                                   "WHERE idPaciente = ?");
        m_correAno = sqlitePrepare(m_h, "SELECT MAX(BNCorreAno) FROM Recarga WHERE idPaciente = ? AND Bano = ?");
        m_correFarma = sqlitePrepare(m_h, "SELECT MAX(BNcorreAnoFarma) FROM Recarga WHERE Bano = ?");
        m_leeStock = sqlitePrepare(m_h,
                                   "SELECT idInventario, idMedicamento, IdMedicamentoReal, Lote, NSerie, Caducidad, "
                                   "CantidadRestante FROM Inventario WHERE idPaciente = ? ORDER BY idInventario");
        m_spd = sqlitePrepare(m_h, "UPDATE SPD SET Cantidad = ? WHERE id = ?");
        m_stock = sqlitePrepare(m_h, "UPDATE Inventario SET CantidadRestante = ? WHERE idInventario = ?");
        m_borra = sqlitePrepare(m_h, "DELETE FROM Inventario WHERE idInventario = ?");
        for (const char* t : kInsertadas) {
            const std::string cols = columnasSinClave(m_programa, t);
            std::string marcas;
            for (char c : cols)
                if (c == ',')
                    marcas += "?,";
            marcas += '?';
            m_inserta.push_back(sqlitePrepare(
                m_h, (std::string("INSERT INTO \"") + t + "\" (" + cols + ") VALUES (" + marcas + ")").c_str()));
            m_nuevas.push_back(sqlitePrepare(
                m_programa,
                (std::string("SELECT ") + cols + " FROM \"" + t + "\" WHERE rowid > ? ORDER BY rowid").c_str()));
            m_ultima.push_back(maxRowid(m_programa, t));
        }
        m_progPaciente = sqlitePrepare(m_programa,
                                       "SELECT NumeroUltimaCargaRealizada, FechaUltimaCargaRealizada "
                                       "FROM Paciente WHERE idPaciente = ?");
        m_progSpd = sqlitePrepare(m_programa, "SELECT Cantidad, id FROM SPD WHERE idPaciente = ? ORDER BY id");
        m_progStock = sqlitePrepare(m_programa,
                                    "SELECT CantidadRestante, idInventario FROM Inventario "
                                    "WHERE idPaciente = ? ORDER BY idInventario");
        m_sueloSpd = sqlitePrepare(m_h, "SELECT Cantidad, id FROM SPD WHERE idPaciente = ? ORDER BY id");
        m_sueloStock = sqlitePrepare(m_h,
                                     "SELECT CantidadRestante, idInventario FROM Inventario "
                                     "WHERE idPaciente = ? ORDER BY idInventario");
    }
    ~Suelo()
    {
        for (sqlite3_stmt* st :
             {m_begin, m_commit, m_leePaciente, m_contador, m_correAno, m_correFarma, m_leeStock, m_spd, m_stock,
              m_borra, m_progPaciente, m_progSpd, m_progStock, m_sueloSpd, m_sueloStock})
            sqlite3_finalize(st);
        for (sqlite3_stmt* st : m_inserta)
            sqlite3_finalize(st);
        for (sqlite3_stmt* st : m_nuevas)
            sqlite3_finalize(st);
        sqlite3_close(m_h);
    }

    // What the save of `paciente` just wrote in the program's database,
    // against the floor's copy as it still is (not timed).
    Escritura loQueGuardo(int paciente)
    {
        Escritura e;
        sqlite3_bind_int(m_progPaciente, 1, paciente);
        e.paciente = std::move(leerFilas(m_programa, m_progPaciente).front());
        for (size_t i = 0; i < m_nuevas.size(); ++i) {
            sqlite3_bind_int64(m_nuevas[i], 1, m_ultima[i]);
            e.filas.push_back(leerFilas(m_programa, m_nuevas[i]));
            m_ultima[i] = maxRowid(m_programa, kInsertadas[i]);
        }
        const auto cambios = [&](sqlite3_stmt* programa, sqlite3_stmt* suelo, std::vector<Fila>& cambiadas,
                                 std::vector<Fila>* borradas) {
            sqlite3_bind_int(programa, 1, paciente);
            sqlite3_bind_int(suelo, 1, paciente);
            std::vector<Fila> despues = leerFilas(m_programa, programa), antes = leerFilas(m_h, suelo);
            for (Fila& a : antes) {
                const sqlite3_int64 id = sqlite3_value_int64(a[1].v);
                Fila* d = nullptr;
                for (Fila& f : despues)
                    if (!f.empty() && sqlite3_value_int64(f[1].v) == id)
                        d = &f;
                if (!d) {
                    if (!borradas)
                        bareFail(QStringLiteral("a row vanished"));
                    Fila b;
                    b.push_back(std::move(a[1]));
                    borradas->push_back(std::move(b));
                } else if (sqlite3_value_double((*d)[0].v) != sqlite3_value_double(a[0].v)
                           || sqlite3_value_type((*d)[0].v) != sqlite3_value_type(a[0].v)) {
                    cambiadas.push_back(std::move(*d));
                }
            }
        };
        cambios(m_progSpd, m_sueloSpd, e.spd, nullptr);
        cambios(m_progStock, m_sueloStock, e.stockCambiado, &e.stockBorrado);
        return e;
    }

    // The floor's save: one synced transaction.
    void guardar(int paciente, const Escritura& e)
    {
        sqliteStep(m_h, m_begin);
        sqlite3_bind_int(m_leePaciente, 1, paciente);
        leer(m_h, m_leePaciente);
        bindFila(m_contador, e.paciente);
        sqlite3_bind_int(m_contador, 3, paciente);
        sqliteStep(m_h, m_contador);
        sqlite3_bind_int(m_correAno, 1, paciente);
        sqlite3_bind_int(m_correAno, 2, 24);
        leer(m_h, m_correAno);
        sqlite3_bind_int(m_correFarma, 1, 24);
        leer(m_h, m_correFarma);
        sqlite3_bind_int(m_leeStock, 1, paciente);
        leer(m_h, m_leeStock);
        // Rows in the order the save adds them: header, access log, then
        // the counters and stock, then lines, signature and outbox.
        for (size_t i = 0; i < 2; ++i)
            inserta(i, e);
        for (const Fila& f : e.spd) {
            bindFila(m_spd, f);
            sqliteStep(m_h, m_spd);
        }
        for (const Fila& f : e.stockBorrado) {
            bindFila(m_borra, f);
            sqliteStep(m_h, m_borra);
        }
        for (const Fila& f : e.stockCambiado) {
            bindFila(m_stock, f);
            sqliteStep(m_h, m_stock);
        }
        for (size_t i = 2; i < m_inserta.size(); ++i)
            inserta(i, e);
        sqliteStep(m_h, m_commit);
    }

    // Both databases alike, table by table; fails the benchmark otherwise.
    void comparar(const QString& rutaSuelo)
    {
        sqliteRun(
            m_programa,
            (QStringLiteral("ATTACH DATABASE '") + rutaSuelo + QStringLiteral("' AS suelo")).toUtf8().constData());
        for (const char* t : kEscritas) {
            const std::string a = std::string("SELECT COUNT(*) FROM (SELECT * FROM main.\"") + t
                + "\" EXCEPT SELECT * FROM suelo.\"" + t + "\")";
            const std::string b = std::string("SELECT COUNT(*) FROM (SELECT * FROM suelo.\"") + t
                + "\" EXCEPT SELECT * FROM main.\"" + t + "\")";
            const std::string n = std::string("SELECT (SELECT COUNT(*) FROM main.\"") + t
                + "\") - (SELECT COUNT(*) FROM suelo.\"" + t + "\")";
            for (const std::string& sql : {a, b, n}) {
                sqlite3_stmt* st = sqlitePrepare(m_programa, sql.c_str());
                if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != 0)
                    bareFail(QStringLiteral("the floor's %1 differs from the program's").arg(QLatin1String(t)));
                sqlite3_finalize(st);
            }
        }
        sqliteRun(m_programa, "DETACH DATABASE suelo");
    }

private:
    static sqlite3_int64 maxRowid(sqlite3* h, const char* t)
    {
        sqlite3_stmt* st = sqlitePrepare(h, (std::string("SELECT COALESCE(MAX(rowid), 0) FROM \"") + t + "\"").c_str());
        sqlite3_step(st);
        const sqlite3_int64 v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    void inserta(size_t tabla, const Escritura& e)
    {
        for (const Fila& f : e.filas[tabla]) {
            bindFila(m_inserta[tabla], f);
            sqliteStep(m_h, m_inserta[tabla]);
        }
    }

    sqlite3* m_programa;
    sqlite3* m_h = nullptr;
    sqlite3_stmt *m_begin, *m_commit, *m_leePaciente, *m_contador, *m_correAno, *m_correFarma, *m_leeStock, *m_spd,
        *m_stock, *m_borra, *m_progPaciente, *m_progSpd, *m_progStock, *m_sueloSpd, *m_sueloStock;
    std::vector<sqlite3_stmt*> m_inserta, m_nuevas;
    std::vector<sqlite3_int64> m_ultima;
};

struct Resultado {
    Spread guardar, suelo; // wall ms per load
    Spread cpuGuardar, cpuSuelo; // processor ms per load
    double razon = 0, razonCpu = 0; // per pair: each save against the floor's write beside it
    int filas = 0; // rows the saves added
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
    QSqlDatabase db = dm.mainDb();
    dm.Usuario_CheckLogin(QStringLiteral("ana"), QString());
    FixedSignature firma(QStringLiteral("FIRMA"));
    LoadSettings ajustes;
    LoadSaveOptions opciones;
    opciones.firma = &firma;
    opciones.ajustes = &ajustes;

    // The floor's copy: the database as it is before the first save.
    sqlite3* h = sqliteHandle(db);
    sqliteRun(h, "PRAGMA wal_checkpoint(TRUNCATE)");
    const QString rutaSuelo = dir.filePath(QStringLiteral("suelo.dat"));
    if (!QFile::copy(databasePath(DatabaseKind::Main), rutaSuelo)) {
        std::fprintf(stderr, "cannot copy the database\n");
        std::exit(1);
    }
    Suelo suelo(rutaSuelo, h);

    const QDate inicio(2024, 3, 4);
    std::vector<double> tiempos, cpu, tiemposSuelo, cpuSuelo;
    Resultado out;
    for (int p = 1; p <= kPacientes; ++p) {
        const auto lineas = dm.rows(
            QStringLiteral("SELECT id, idMedicamento FROM SPD WHERE idPaciente = :p ORDER BY id"),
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
        double c0 = cpuMs();
        t.start();
        QString error;
        const int id = RecargaSave(dm, r, inicio, inicio.addDays(6), false, &error, opciones);
        tiempos.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuMs() - c0);
        if (id <= 0) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            std::exit(1);
        }

        const Escritura e = suelo.loQueGuardo(p);
        for (const auto& filas : e.filas)
            out.filas += int(filas.size());
        c0 = cpuMs();
        t.start();
        suelo.guardar(p, e);
        tiemposSuelo.push_back(double(t.nsecsElapsed()) / 1e6);
        cpuSuelo.push_back(cpuMs() - c0);
    }
    suelo.comparar(rutaSuelo);
    out.guardar = spreadOf(tiempos);
    out.suelo = spreadOf(tiemposSuelo);
    out.cpuGuardar = spreadOf(cpu);
    out.cpuSuelo = spreadOf(cpuSuelo);
    out.razon = paired(tiempos, tiemposSuelo).ratio();
    out.razonCpu = paired(cpu, cpuSuelo).ratio();
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setExecutableNameOverride(QStringLiteral("Qorv"));
    std::printf("%d weekly loads of %d lines saved, each in its own synced transaction (WAL, synchronous=FULL),\n"
                "load by load beside a bare floor writing the same rows on a copy; medians per load, ratios per pair\n",
                kPacientes, kLineas);
    std::printf("load average before: %s\n", qPrintable(cargaMaquina()));
    std::printf("%-12s %10s %10s %7s   %12s %12s %7s   %s\n", "older loads", "save", "floor", "ratio", "save (cpu)",
                "floor (cpu)", "ratio", "rows added");
    for (const int antiguas : {0, 1000, 100000}) {
        const Resultado r = medir(antiguas);
        std::printf("%-12d %7.2f ms %7.2f ms %6.2fx   %9.2f ms %9.2f ms %6.2fx   %d (floor's tables match)\n", antiguas,
                    r.guardar.median, r.suelo.median, r.razon, r.cpuGuardar.median, r.cpuSuelo.median, r.razonCpu,
                    r.filas);
    }
    std::printf("load average after: %s\n", qPrintable(cargaMaquina()));
    return 0;
}

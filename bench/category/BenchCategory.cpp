// Plans and saves the weekly loads of a 200-patient category through the
// category run (exchange mode: every blister saved without a machine, one
// exchange file), for 1 and 4 weeks, and the same patient-weeks planned and
// saved one patient at a time through the patient load. Prints the time of
// both and their ratio (category / one at a time) for planning and for
// planning plus saving. Each measure starts from a fresh database.
#include "base/HeapSettings.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/category/CategoryLoad.h"
#include "settings/Preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace qorv;

namespace {
constexpr int kPacientes = 200;
constexpr int kLineas = 4;

void poblar(TDM& dm, int semanas)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    runQuery(
        db, QStringLiteral("INSERT INTO Usuario (Nombre, username, password, idPerfil) VALUES ('Ana', 'ana', 'x', 1)"));
    for (int m = 1; m <= kLineas; ++m)
        runQuery(db,
                 QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) "
                                "VALUES (:id, :n, 'COMP', 1)"),
                 {{QStringLiteral("id"), 600000 + m}, {QStringLiteral("n"), QStringLiteral("MED %1").arg(m)}});
    for (int p = 1; p <= kPacientes; ++p) {
        runQuery(db,
                 QStringLiteral("INSERT INTO Paciente (idPaciente, refPaciente, Nombre, CodCategoria, iactivo, "
                                "IConInven, NumMediporBlister) VALUES (:id, :ref, :n, 9, 1, 1, 2)"),
                 {{QStringLiteral("id"), p},
                  {QStringLiteral("ref"), QStringLiteral("R%1").arg(p, 4, 10, QLatin1Char('0'))},
                  {QStringLiteral("n"), QStringLiteral("PACIENTE %1").arg(p)}});
        for (int m = 1; m <= kLineas; ++m) {
            runQuery(
                db,
                QStringLiteral("INSERT INTO SPD (idPaciente, idMedicamento, Cantidad, Inicio, Dosis, DosisS1, "
                               "IactTrat) VALUES (:p, :m, :c, '2024-01-01', '1-0-0-0:D:D:1', '1-0-0-0:D:D:1', 1)"),
                {{QStringLiteral("p"), p}, {QStringLiteral("m"), 600000 + m}, {QStringLiteral("c"), 7 * semanas + 5}});
            runQuery(
                db,
                QStringLiteral("INSERT INTO Inventario (idPaciente, idMedicamento, IdMedicamentoReal, "
                               "CantidadRestante, Lote, Caducidad) VALUES (:p, :m, :m, :c, 'L1', '2035-01-01')"),
                {{QStringLiteral("p"), p}, {QStringLiteral("m"), 600000 + m}, {QStringLiteral("c"), 7 * semanas + 5}});
        }
    }
    t.commit();
}

struct Medida {
    double planMs = 0, totalMs = 0;
};

// One fresh database; `categoria` chooses the category run or the patient
// load one patient-week at a time.
Medida medir(int semanas, bool categoria)
{
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "cannot create the database\n");
        std::exit(1);
    }
    poblar(dm, semanas);
    dm.Usuario_CheckLogin(QStringLiteral("ana"), QString());
    CategoryLoadController c(&dm, nullptr);
    c.betweenWeeksMs = 0;
    PatientLoadController& p = c.patientLoad();
    p.prefs.TipoBlister = 3; // exchange mode: saved without a machine
    p.prefs.HDMIDir = dir.path();
    p.hooks.confirm = [](const QString&) { return true; };
    p.hooks.error = [](const QString& t) { std::fprintf(stderr, "error: %s\n", qPrintable(t)); };
    c.setCategory(QStringLiteral("9"), QStringLiteral("BENCH"));
    const QDate hoy = QDate::currentDate();
    Medida m;
    QElapsedTimer t;
    t.start();
    if (categoria) {
        c.setStart(hoy);
        c.setWeeks(QString::number(semanas));
        c.CalcularCargas();
        m.planMs = double(t.nsecsElapsed()) / 1e6;
        c.InicioClick();
        while (c.running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until the run's next event
    } else {
        // Planning alone: each patient-week as the patient screen plans it.
        for (int s = 0; s < semanas; ++s)
            for (int id = 1; id <= kPacientes; ++id) {
                p.takePatientWeek(id, hoy.addDays(7 * s));
                p.PrepararRecarga();
            }
        m.planMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        QString fichero;
        for (int s = 0; s < semanas; ++s)
            for (int id = 1; id <= kPacientes; ++id) {
                p.takePatientWeek(id, hoy.addDays(7 * s));
                p.InicioClick();
                while (p.run().active())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until the run's next event
            }
        m.totalMs = m.planMs + double(t.nsecsElapsed()) / 1e6;
        return m;
    }
    m.totalMs = double(t.nsecsElapsed()) / 1e6;
    // Two medications a blister: two blisters a week.
    const int cargas = dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt();
    if (cargas != 2 * kPacientes * semanas)
        std::fprintf(stderr, "expected %d loads, saved %d\n", 2 * kPacientes * semanas, cargas);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    keepFreedHeap(); // as the program does at start
    QCoreApplication app(argc, argv);
    setExecutableNameOverride(QStringLiteral("Qorv"));
    std::printf("%d patients, %d treatment lines each, exchange mode\n", kPacientes, kLineas);
    std::printf("%-6s %14s %14s %8s %14s %14s %8s\n", "weeks", "plan cat ms", "plan one ms", "ratio", "all cat ms",
                "all one ms", "ratio");
    for (int semanas : {1, 4}) {
        const Medida cat = medir(semanas, true);
        const Medida uno = medir(semanas, false);
        std::printf("%-6d %14.0f %14.0f %8.2f %14.0f %14.0f %8.2f\n", semanas, cat.planMs, uno.planMs,
                    cat.planMs / uno.planMs, cat.totalMs, uno.totalMs, cat.totalMs / uno.totalMs);
    }
    return 0;
}

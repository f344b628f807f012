// The category run filling on the simulated dispenser over loopback, the
// machine's own delays at 0 and a report for every pill placed: 50 residents
// of 4 treatment lines each, one blister a resident, planned, filled and
// saved in the database (built from the real schema) week after week.
// Against it, the floor: the same blisters sent to the same machine and
// filled, by the same calls the run makes (presence, version, blister
// labels, START, charges, INIT, close, and the idle machine known from the
// status it sends after the close, as the run knows it), with only the durable
// writes a run cannot leave out done bare: the access-log row on disk
// before the blister is filled, the blister noted on the workstation's disk
// before its START (its close written over it, the note removed once
// stored), and the filled blister's load stored in one
// synced transaction (the patient's counter, the load, its lines, its
// access-log row, the stock and treatment lines it takes from). Prints per blister,
// in interleaved rounds, the wall time and the CPU time of this process (the
// simulated machine runs in it too, for both).
#include "../common/BareLoadWrites.h"
#include "../common/InstalledIni.h"
#include "../common/MachineFloor.h"
#include "../common/Rounds.h"
#include "../common/TempDataModule.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/category/CategoryLoad.h"
#include "machine/DispenserTcp.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;
using namespace qorv::bench;

namespace {
constexpr int kResidents = 50;
constexpr int kLines = 4;
// A round's CPU time moves by a third either way on these machines: enough
// rounds for the medians to hold still.
constexpr int kRounds = 25;

QString refOf(int p)
{
    return QStringLiteral("R%1").arg(p, 4, 10, QLatin1Char('0'));
}

// Residents of category 9, each taking one pill of every line each morning,
// with stock for every round.
void populate(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    runQuery(
        db, QStringLiteral("INSERT INTO Usuario (Nombre, username, password, idPerfil) VALUES ('Ana', 'ana', 'x', 1)"));
    for (int m = 1; m <= kLines; ++m)
        runQuery(db,
                 QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) "
                                "VALUES (:id, :n, 'COMP', 1)"),
                 {{QStringLiteral("id"), 600000 + m}, {QStringLiteral("n"), QStringLiteral("MED %1").arg(m)}});
    const int stock = 7 * 2 * kRounds + 5;
    for (int p = 1; p <= kResidents; ++p) {
        runQuery(db,
                 QStringLiteral("INSERT INTO Paciente (idPaciente, refPaciente, Nombre, CodCategoria, iactivo, "
                                "IConInven, NumMediporBlister) VALUES (:id, :ref, :n, 9, 1, 1, :b)"),
                 {{QStringLiteral("id"), p},
                  {QStringLiteral("ref"), refOf(p)},
                  {QStringLiteral("n"), QStringLiteral("PACIENTE %1").arg(p)},
                  {QStringLiteral("b"), kLines}});
        for (int m = 1; m <= kLines; ++m) {
            runQuery(db,
                     QStringLiteral("INSERT INTO SPD (idPaciente, idMedicamento, Cantidad, Inicio, Dosis, DosisS1, "
                                    "IactTrat) VALUES (:p, :m, :c, '2024-01-01', '1-0-0-0:D:D:1', '1-0-0-0:D:D:1', 1)"),
                     {{QStringLiteral("p"), p}, {QStringLiteral("m"), 600000 + m}, {QStringLiteral("c"), stock}});
            runQuery(db,
                     QStringLiteral("INSERT INTO Inventario (idPaciente, idMedicamento, IdMedicamentoReal, "
                                    "CantidadRestante, Lote, Caducidad) VALUES (:p, :m, :m, :c, 'L1', '2035-01-01')"),
                     {{QStringLiteral("p"), p}, {QStringLiteral("m"), 600000 + m}, {QStringLiteral("c"), stock}});
        }
    }
    t.commit();
}

// One morning pill a day: the first take of every day.
QString morningCounts()
{
    QStringList c;
    for (int i = 0; i < 28; ++i)
        c << QString::number(i % 4 == 0 ? 1 : 0);
    return c.join(u';');
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QORV_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TDM dm;
    if (!openTempDataModule(dir, dm)) {
        std::fprintf(stderr, "cannot create the database\n");
        return 1;
    }
    populate(dm);
    writeInstalledIni();
    dm.Usuario_CheckLogin(QStringLiteral("ana"), QString());

    test::SimulatedDispenser sim;
    sim.fillStepMs = 0;
    sim.lowDelay = true;
    sim.reportEachPill = true;
    sim.statusAfterClose = true;
    TDispenserTCP tcp(sim.loopbackConfig());
    if (!test::waitUntil([&] { return tcp.IsConnected && sim.isConnected(); }, 5000)
        || !sim.waitForMessage(QStringLiteral("REQUESTCOMMODE"))) {
        std::fprintf(stderr, "the simulated machine did not connect\n");
        return 1;
    }

    int failures = 0;
    CategoryLoadController c(&dm, &tcp);
    c.betweenWeeksMs = 0;
    PatientLoadController& p = c.patientLoad();
    p.timing.chargeGapMs = 0;
    p.timing.climateRetryMs = 0;
    p.timing.betweenBlistersMs = 0;
    p.timing.machineWaitMs = 10000;
    p.timing.safetyMs = 10000;
    p.hooks.confirm = [](const QString&) { return true; };
    p.hooks.error = [&](const QString& t) {
        ++failures;
        std::fprintf(stderr, "error: %s\n", qPrintable(t));
    };
    p.hooks.printLabels = [](int) {};
    c.setCategory(QStringLiteral("9"), QStringLiteral("BENCH"));
    c.FormShow();

    std::vector<double> runCpus, floorCpus;
    QDate week = QDate::currentDate();
    // One round of the run: the next week of every resident, planned and
    // filled whole.
    auto loads = [&] { return dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(); };
    quint64 iniReads = 0, iniParses = 0, iniLookups = 0, runBlisters = 0;
    auto runRound = [&] {
        const int before = loads();
        const quint64 r0 = IniFile::readCount(), p0 = IniFile::parseCount(), l0 = IniFile::lookupCount();
        const double c0 = cpuMs();
        c.setStart(week);
        c.setWeeks(QStringLiteral("1"));
        if (!c.CalcularCargas()) {
            ++failures;
            std::fprintf(stderr, "the week was not planned\n");
        }
        c.InicioClick();
        if (!test::waitUntil([&] { return !c.running(); }, 120000)) {
            ++failures;
            std::fprintf(stderr, "the run did not end\n");
        }
        runCpus.push_back((cpuMs() - c0) / kResidents);
        iniReads += IniFile::readCount() - r0;
        iniParses += IniFile::parseCount() - p0;
        iniLookups += IniFile::lookupCount() - l0;
        runBlisters += kResidents;
        const int saved = loads() - before;
        if (saved != kResidents) {
            ++failures;
            std::fprintf(stderr, "expected %d loads, saved %d\n", kResidents, saved);
        }
        week = week.addDays(7);
    };
    // The floor: the run's calls and durable writes for each blister.
    BareLoadWrites bare(dm.mainDb());
    BareBlisterNote note(QDir(programFolder()).filePath(QStringLiteral(".floor-notes")));
    // Each floor blister's week held under a key of its own.
    int floorBlisters = 0;
    const QByteArray countsText = morningCounts().toLatin1();
    std::vector<QByteArray> names;
    std::vector<BareLoadWrites::Line> lines;
    for (int m = 1; m <= kLines; ++m)
        names.push_back(QStringLiteral("MED %1").arg(m).toLatin1());
    for (int m = 1; m <= kLines; ++m)
        lines.push_back({600000 + m, names[size_t(m - 1)].constData(), countsText.constData(), 7});
    auto floorRound = [&] {
        const double c0 = cpuMs();
        bool closedHere = false;
        p.unhookMachine();
        tcp.OnClose = [&](QObject*, int) { closedHere = true; };
        const QString counts = morningCounts();
        for (int r = 1; r <= kResidents; ++r) {
            closedHere = false;
            // The run opens each resident's week: the access log records
            // that the patient's data was consulted, durably, as it happens.
            bare.accessRow(r, "CATEGORIA CARGAS");
            // Each blister asks whether the machine is there and its version.
            tcp.IsAlive();
            QString version;
            tcp.Getversion(version);
            tcp.Set_Blister_Label(QString());
            bare.accessRow(r);
            const QByteArray ref = refOf(r).toLatin1();
            const QByteArray key = ref + '-' + QByteArray::number(++floorBlisters);
            const QByteArray from = week.toString(Qt::ISODate).toLatin1();
            const QByteArray to = week.addDays(6).toString(Qt::ISODate).toLatin1();
            bare.holdWeek(ref.constData(), from.constData(), to.constData(), key.constData());
            note.started("started " + key + ' ' + from + ' ' + to + '\n');
            tcp.Start(refOf(r), QStringLiteral("PACIENTE %1").arg(r), QString(), QString(),
                      week.toString(QStringLiteral("dd/MM/yyyy")), refOf(r) + QStringLiteral("-1"), QStringLiteral("0"),
                      QStringLiteral("0"));
            tcp.NumMedicar = 0;
            for (int m = 1; m <= kLines; ++m)
                tcp.InitCargaStringV2(QStringLiteral("%1|MED %2|COMP|0|1|%3").arg(600000 + m).arg(m).arg(counts));
            if (!fillAndClose(tcp, closedHere, r, false)) {
                ++failures;
                break;
            }
            note.closed("closed " + key + ' ' + from + ' ' + to + '\n');
            bare.storeLoad(ref.constData(), lines, true, key.constData());
            note.stored();
        }
        tcp.OnClose = nullptr;
        p.hookMachine();
        floorCpus.push_back((cpuMs() - c0) / kResidents);
    };

    std::printf("category run: %d residents, %d lines, one blister each a round, a report for every pill, machine "
                "delays at 0\n",
                kResidents, kLines);
    const RoundsResult wall = interleave(kRounds, runRound, floorRound);
    const Spread r = spreadOf(runCpus), f = spreadOf(floorCpus);
    const double per = 1.0 / kResidents;
    std::printf("wall per blister: run %.1f / %.1f / %.1f ms (min / median / max); floor %.1f / %.1f / %.1f ms; "
                "+%.1f ms a blister\n",
                wall.work.min * per, wall.work.median * per, wall.work.max * per, wall.floor.min * per,
                wall.floor.median * per, wall.floor.max * per, (wall.work.median - wall.floor.median) * per);
    std::printf("CPU per blister: run %.1f / %.1f / %.1f ms (min / median / max); floor %.1f / %.1f / %.1f ms; "
                "+%.1f ms a blister, %.2fx\n",
                r.min, r.median, r.max, f.min, f.median, f.max, r.median - f.median,
                paired(runCpus, floorCpus).ratio());
    const double blisters = double(runBlisters);
    std::printf("INI files per blister of the run: %.2f settings looked up, %.2f opened to be read, %.2f parsed; "
                "load average %.1f\n",
                double(iniLookups) / blisters, double(iniReads) / blisters, double(iniParses) / blisters,
                loadAverage());
    if (failures)
        std::printf("FAILURES: %d\n", failures);
    return failures ? 1 : 0;
}

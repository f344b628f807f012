// The load-file console's filling cycle on the simulated dispenser over
// loopback, the machine's own delays at 0: a care-home file of 40 patients,
// then one of 200 (8 lines each; the time a blister adds must not grow with
// the file) dropped in the load folder and filled blister after
// blister, each one's results written to the file, saved in the database
// (built from the real schema) and its treatment log written; no labels.
// Against it, the floor: the same blisters sent to the same machine and
// filled, by the same calls the console makes (information, status,
// header, charges, INIT, close, and the humidity and temperature the save
// asks for), with only the durable writes a console cannot leave out done
// bare: the blister noted on disk before the machine is told to fill it,
// and again once closed before anything of it is written,
// its load stored in one synced transaction (the patient's counter, the
// load, its lines, its access-log row), its result on disk before the next
// blister (a record appended and synced), and the file's record in the
// treatment log written (not waited for): a log keeps the records of the
// earlier files of its name ahead of this one's, where they are, and each
// round's file has the same name, so the floor's log carries the earlier
// rounds' records as the console's does. Prints
// per blister, in interleaved rounds, the wall time and the CPU time of
// this process (the simulated machine runs in it too, for both).
// Then the console alone, 200 patients, in pairs of rounds: its log empty,
// and its log seeded with a year of earlier weekly files of the same name
// (52 files of 200 patients): the CPU a blister must be the same.
#include "../common/BareLoadWrites.h"
#include "../common/InstalledIni.h"
#include "../common/MachineFloor.h"
#include "../common/Rounds.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/console/LoadFileConsole.h"
#include "machine/DispenserTcp.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using namespace qorv;
using namespace qorv::bench;

namespace {
constexpr int kLines = 8;
constexpr int kRounds = 5;

QString countsText(int med)
{
    QStringList c;
    for (int i = 0; i < 28; ++i)
        c << QString::number(i % 4 == med % 4 ? 1 : 0);
    return c.join(u'-') + u'-';
}

QString refOf(int p)
{
    return QStringLiteral("R%1").arg(p, 4, 10, QLatin1Char('0'));
}

// The home's file of its `week`-th week from Monday 30 June 2025: a console
// holds back a week it has stored already, so every round fills a week of
// its own, as a care home's weekly files do.
QByteArray careHomeFile(int patients, int week)
{
    const QDate monday = QDate(2025, 6, 30).addDays(7 * qint64(week));
    const QString from = monday.toString(QStringLiteral("dd/MM/yyyy"));
    const QString to = monday.addDays(6).toString(QStringLiteral("dd/MM/yyyy"));
    QByteArray out;
    for (int p = 0; p < patients; ++p) {
        const QString name = QStringLiteral("PACIENTE %1").arg(p);
        out += QStringLiteral("R1;%1;%2;%3;%4;%3;%5;\r\n").arg(refOf(p), name, from).arg(p + 1).arg(to).toLatin1();
        for (int m = 0; m < kLines; ++m)
            out += QStringLiteral("R2;%1;MEDICAMENTO %2;DESCRIPCION %2;%3;\r\n")
                       .arg(6500000 + m)
                       .arg(m)
                       .arg(countsText(m))
                       .toLatin1();
    }
    return out;
}

// Writes `bytes` after the first `at` bytes of the log, not waited for:
// the earlier records stay where they are, never written again.
void writeLogRecord(const QString& path, qint64 at, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || ::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(at)) != bytes.size()
        || ::ftruncate(fd, off_t(at + bytes.size())) != 0 || ::close(fd) != 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

void setIni(const char* key, const QString& value)
{
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QORV_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv")); // the full edition creates the databases
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "cannot create the database\n");
        return 1;
    }
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    writeInstalledIni();
    const QString in = dir.filePath(QStringLiteral("IN")), logs = dir.filePath(QStringLiteral("OUT"));
    QDir().mkpath(in);
    QDir().mkpath(logs);
    setIni("DIRCARGA", in);
    setIni("DIRLOGTRATA", logs);
    setIni("ILOGTRATA", QStringLiteral("1"));
    setIni("DBEXITS", QStringLiteral("1"));
    setIni("SAVECARDB", QStringLiteral("1"));
    setIni("GESTLABEL", QStringLiteral("0"));
    setIni("PRINTLABEL", QStringLiteral("0"));
    setIni("INTERVCHECK", QStringLiteral("3600"));
    setIni("ESPERAMAQUINA", QStringLiteral("10"));

    test::SimulatedDispenser sim;
    sim.fillStepMs = 0;
    sim.lowDelay = true;
    sim.infoFields = {QStringLiteral("1"),   QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1.0"),
                      QStringLiteral("2.5"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                      QStringLiteral("0"),   QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                      QStringLiteral("0"),   QStringLiteral("0")};
    DispenserConfig config = sim.loopbackConfig();
    TDispenserTCP tcp(config);
    sim.connectTo(tcp.serverPort());
    if (!sim.waitConnected() || !test::waitUntil([&] { return tcp.HasClients(); }, 3000)) {
        std::fprintf(stderr, "the simulated machine did not connect\n");
        return 1;
    }
    test::waitUntil([] { return false; }, 30); // the comm-mode exchange

    int failures = 0;
    // What the floor's log holds ahead of the file's record: the records of
    // the earlier rounds' files, as the console's log does.
    qint64 floorLogBefore = 0;
    // The week the console's next round fills, and the floor's rounds.
    int nextWeek = 0;
    int floorRounds = 0;
    for (const int patients : {40, 200}) {
        const QByteArray file = careHomeFile(patients, 0);
        double consoleCpu = 0, floorCpu = 0;
        std::vector<double> consoleCpus, floorCpus;
        quint64 iniReads = 0, iniParses = 0, iniLookups = 0, consoleBlisters = 0;
        // One round of the console: a fresh file, filled whole until it is
        // deleted as done.
        auto consoleRound = [&] {
            const QString path = QDir(in).filePath(QStringLiteral("home.Qorv"));
            {
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(careHomeFile(patients, nextWeek++));
            }
            LoadFileConsole console;
            console.setMachine(&tcp);
            console.setDataModule(&dm);
            console.chargeGapMs = 0;
            console.fileSettleMs = 0; // each file is written whole before a tick looks
            console.hooks.showError = [&](const QString& t) {
                ++failures;
                std::fprintf(stderr, "console: %s\n", qPrintable(t));
            };
            console.show();
            const int savedBefore = dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt();
            const quint64 r0 = IniFile::readCount(), p0 = IniFile::parseCount(), l0 = IniFile::lookupCount();
            const double c0 = cpuMs();
            console.TCargaAutoTimer();
            // The console takes the file away to work on it: done when it is
            // gone with the run ended.
            if (!test::waitUntil([&] { return !QFile::exists(path) && !console.runActive(); }, 120000)) {
                ++failures;
                std::fprintf(stderr, "the file was not filled whole\n");
            }
            consoleCpu = cpuMs() - c0;
            const int saved = dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt() - savedBefore;
            if (saved != patients) {
                ++failures;
                std::fprintf(stderr, "expected %d blisters saved, saved %d\n", patients, saved);
            }
            consoleCpus.push_back(consoleCpu / patients);
            iniReads += IniFile::readCount() - r0;
            iniParses += IniFile::parseCount() - p0;
            iniLookups += IniFile::lookupCount() - l0;
            consoleBlisters += quint64(patients);
            QFile::remove(path);
        };
        // The floor: the console's calls and durable writes for each blister.
        BareLoadWrites bare(dm.mainDb());
        std::vector<QByteArray> names, counts;
        std::vector<BareLoadWrites::Line> lines;
        for (int m = 0; m < kLines; ++m) {
            names.push_back(QStringLiteral("MEDICAMENTO %1").arg(m).toLatin1());
            counts.push_back(countsText(m).toLatin1());
        }
        for (int m = 0; m < kLines; ++m)
            lines.push_back({6500000 + m, names[size_t(m)].constData(), counts[size_t(m)].constData(), 7});
        const QString floorResults = dir.filePath(QStringLiteral("floor.results"));
        const QString floorLog = QDir(logs).filePath(QStringLiteral("floor.log"));
        auto floorRound = [&] {
            const double c0 = cpuMs();
            bool closedHere = false;
            tcp.OnClose = [&](QObject*, int) { closedHere = true; };
            for (int p = 0; p < patients; ++p) {
                closedHere = false;
                TDispenser::MachineInfo info;
                tcp.GetINFO(info);
                enum_DispenserMode s = dm_init;
                tcp.Getstatus(s);
                QString version;
                tcp.Getversion(version);
                const QByteArray ref = refOf(p).toLatin1();
                const QByteArray key = ref + '-' + QByteArray::number(floorRounds);
                bare.holdWeek(ref.constData(), "2025-06-30", "2025-07-06", key.constData());
                appendSynced(floorResults, "started " + ref + '\n');
                tcp.Start(refOf(p), QStringLiteral("PACIENTE %1").arg(p), QString(), QString(),
                          QStringLiteral("30/06/2025"), QString(), QStringLiteral("0"), QStringLiteral("0"));
                tcp.NumMedicar = 0;
                for (int m = 0; m < kLines; ++m)
                    tcp.InitCargaStringV2(QStringLiteral("%1|MEDICAMENTO %2|DESCRIPCION %2|0|1|%3")
                                              .arg(6500000 + m)
                                              .arg(m)
                                              .arg(countsText(m).replace(u'-', u';')));
                // Closed as the program hears it, as the console waits for it.
                if (!fillAndClose(tcp, closedHere, p)) {
                    ++failures;
                    return;
                }
                appendSynced(floorResults, "closed " + refOf(p).toLatin1() + '\n');
                int humidity = 0, temperature = 0;
                tcp.GetHT(humidity, temperature);
                bare.storeLoad(ref.constData(), lines, false, key.constData());
                appendSynced(floorResults, "loaded " + refOf(p).toLatin1() + '\n');
                writeLogRecord(floorLog, floorLogBefore, file);
            }
            floorLogBefore += file.size();
            ++floorRounds;
            QFile::remove(floorResults);
            tcp.OnClose = nullptr;
            floorCpu = cpuMs() - c0;
            floorCpus.push_back(floorCpu / patients);
        };

        std::printf("filling cycle: %d blisters of %d lines a round, machine delays at 0\n", patients, kLines);
        const RoundsResult wall = interleave(kRounds, consoleRound, floorRound);
        const Spread c = spreadOf(consoleCpus), f = spreadOf(floorCpus);
        const double per = 1.0 / patients;
        std::printf("wall per blister: console %.1f / %.1f / %.1f ms (min / median / max); floor %.1f / %.1f / "
                    "%.1f ms; +%.1f ms a blister\n",
                    wall.work.min * per, wall.work.median * per, wall.work.max * per, wall.floor.min * per,
                    wall.floor.median * per, wall.floor.max * per, (wall.work.median - wall.floor.median) * per);
        std::printf("CPU per blister: console %.1f / %.1f / %.1f ms (min / median / max); floor %.1f / %.1f / "
                    "%.1f ms; +%.1f ms a blister, %.2fx\n",
                    c.min, c.median, c.max, f.min, f.median, f.max, c.median - f.median,
                    paired(consoleCpus, floorCpus).ratio());
        const double blisters = double(consoleBlisters);
        std::printf("INI files per blister of the console: %.2f settings looked up, %.2f opened to be read, %.2f "
                    "parsed; load average %.1f\n",
                    double(iniLookups) / blisters, double(iniReads) / blisters, double(iniParses) / blisters,
                    loadAverage());
    }
    {
        // A care home whose weekly file keeps its name: a year of its earlier
        // weeks in the log, each file of 200 patients.
        constexpr int kPatients = 200;
        constexpr int kWeeks = 52;
        const QByteArray file = careHomeFile(kPatients, 0);
        const QString log = QDir(logs).filePath(QStringLiteral("home.log"));
        QByteArray year;
        year.reserve(file.size() * kWeeks);
        for (int week = 0; week < kWeeks; ++week)
            year += file;
        std::vector<double> emptyCpus, yearCpus;
        const auto round = [&](bool seeded, std::vector<double>& cpus) {
            QFile::remove(log);
            if (seeded) {
                QFile f(log);
                if (!f.open(QIODevice::WriteOnly) || f.write(year) != year.size()) {
                    ++failures;
                    std::fprintf(stderr, "cannot seed the log\n");
                }
            }
            const QString path = QDir(in).filePath(QStringLiteral("home.Qorv"));
            {
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(careHomeFile(kPatients, nextWeek++));
            }
            LoadFileConsole console;
            console.setMachine(&tcp);
            console.setDataModule(&dm);
            console.chargeGapMs = 0;
            console.fileSettleMs = 0; // each file is written whole before a tick looks
            console.hooks.showError = [&](const QString& t) {
                ++failures;
                std::fprintf(stderr, "console: %s\n", qPrintable(t));
            };
            console.show();
            const double c0 = cpuMs();
            console.TCargaAutoTimer();
            if (!test::waitUntil([&] { return !QFile::exists(path) && !console.runActive(); }, 120000)) {
                ++failures;
                std::fprintf(stderr, "the file was not filled whole\n");
            }
            cpus.push_back((cpuMs() - c0) / kPatients);
            const qint64 expected = (seeded ? year.size() : 0) + file.size();
            if (QFileInfo(log).size() < expected) {
                ++failures;
                std::fprintf(stderr, "the log holds %lld bytes, not the earlier weeks and this one's\n",
                             QFileInfo(log).size());
            }
            QFile::remove(path);
        };
        std::printf("treatment log: %d blisters a round, the log empty / holding %d earlier weekly files of %d "
                    "patients (%.1f MB)\n",
                    kPatients, kWeeks, kPatients, double(year.size()) / 1e6);
        interleave(
            kRounds, [&] { round(false, emptyCpus); }, [&] { round(true, yearCpus); });
        const Spread e = spreadOf(emptyCpus), y = spreadOf(yearCpus);
        std::printf("CPU per blister: log empty %.1f / %.1f / %.1f ms (min / median / max); a year of earlier "
                    "weeks %.1f / %.1f / %.1f ms; %+.1f ms a blister, %.2fx; load average %.1f\n",
                    e.min, e.median, e.max, y.min, y.median, y.max, y.median - e.median,
                    paired(yearCpus, emptyCpus).ratio(), loadAverage());
    }
    if (failures)
        std::printf("FAILURES: %d\n", failures);
    return failures ? 1 : 0;
}

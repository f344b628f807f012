// Builds a synthetic pharmacy in a temporary program folder and prints how
// long the data module takes to open it and to answer the everyday reads.
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "data/Lopd.h"

#include "../common/SyntheticPharmacy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace qorv;

namespace {
constexpr int kPatients = 10000;
constexpr int kTreatmentLines = 80000;
constexpr int kLoadLines = 500000;
constexpr int kLinesPerLoad = 10;

double millis(const std::function<void()>& f, int repeat = 1)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

void fill(TDM& dm)
{
    bench::PharmacySize n;
    n.patients = kPatients;
    n.treatmentLines = kTreatmentLines;
    n.loadLines = kLoadLines;
    n.linesPerLoad = kLinesPerLoad;
    bench::fillPharmacy(dm, n);
}
// The name search of a pharmacy ten times larger, in a program folder of
// its own: patients only, the search does not read anything else.
int nameSearchAtScale(const QString& folder)
{
    constexpr int kLarge = 100000;
    QDir().mkpath(folder);
    qputenv("QORV_HOME", folder.toLocal8Bit());
    {
        TDM build;
        build.Open();
        bench::PharmacySize n;
        n.patients = kLarge;
        n.treatmentLines = 0;
        n.loadLines = 0;
        bench::fillPharmacy(build, n);
    }
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "the large data module did not open\n");
        return 1;
    }
    std::printf("\n%d patients\n", kLarge);
    MemTable list;
    for (const char* wanted : {"GARCIA LOPEZ", "nuñez moreno", "ANTONIO1234", "ZZZ"}) {
        const double ms = millis([&] { dm.Paciente_SelByNombre(QString::fromUtf8(wanted), list); }, 20);
        std::printf("%-44s %10.3f ms    (%d patients listed)\n",
                    qPrintable(QStringLiteral("list patients by name (\"%1\")").arg(QString::fromUtf8(wanted))), ms,
                    list.rowCount());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv"));

    std::printf("Synthetic pharmacy: %d patients, %d treatment lines, %d load lines (%d loads)\n", kPatients,
                kTreatmentLines, kLoadLines, kLoadLines / kLinesPerLoad);
    {
        TDM build;
        double created = millis([&] { build.Open(); });
        double filled = millis([&] { fill(build); });
        std::printf("%-44s %10.1f ms\n", "create the three databases from the schema", created);
        std::printf("%-44s %10.1f ms\n", "fill them (one transaction)", filled);
    }

    {
        // Rows written by another program: the first open fills in the
        // name search column of every patient.
        TDM first;
        std::printf("%-44s %10.1f ms\n", "first open (fills the name search column)", millis([&] { first.Open(); }));
    }
    TDM dm;
    OpenStatus status = OpenStatus::Failed;
    const double open = millis([&] { status = dm.Open(); });
    if (status != OpenStatus::Opened) {
        std::fprintf(stderr, "the data module did not open\n");
        return 1;
    }
    std::printf("%-44s %10.1f ms    (data.dat %.1f MB)\n", "open the data module (existing files)", open,
                double(QFileInfo(dm.filePath(DatabaseKind::Main)).size()) / (1024.0 * 1024.0));
    std::printf("%-44s %10.1f ms    (after the main window shows, on a worker thread)\n",
                "full page check of data.dat (quick_check)",
                millis([&] { checkDatabaseIntegrity(dm.filePath(DatabaseKind::Main)); }));

    constexpr int kRepeat = 200;
    QRandomGenerator rng(7);
    auto pick = [&] { return int(rng.bounded(kPatients)) + 1; };
    std::printf("%-44s %10.3f ms\n", "select a patient by id",
                millis([&] { dm.Paciente_SelByID(QString::number(pick())); }, kRepeat));
    std::printf("%-44s %10.3f ms\n", "select a patient by reference",
                millis([&] { dm.Paciente_SelByREF(QStringLiteral("REF%1").arg(pick(), 6, 10, QLatin1Char('0'))); }, kRepeat));
    std::printf("%-44s %10.3f ms\n", "select a patient by DNI",
                millis([&] { dm.Paciente_SelByDNI(QStringLiteral("%1X").arg(10000000 + pick() * 7)); }, kRepeat));
    MemTable list;
    std::printf("%-44s %10.3f ms\n", "list patients by name (\"GARCIA LOPEZ\")",
                millis([&] { dm.Paciente_SelByNombre(QStringLiteral("GARCIA LOPEZ"), list); }, 20));
    std::printf("%-44s %10s    (%d patients listed)\n", "", "", list.rowCount());
    std::printf("%-44s %10.3f ms\n", "list one patient's loads (calculated)",
                millis([&] { dm.RecargasPaciente(pick()); }, kRepeat));
    std::printf("%-44s %10.3f ms\n", "one patient's treatment lines (calculated)",
                millis([&] { dm.TratamientoPaciente(pick()); }, kRepeat));
    std::printf("%-44s %10.3f ms\n", "lines of one load",
                millis([&] {
                    dm.rows(QStringLiteral("SELECT * FROM RecargaLinea WHERE IDRECARGA = :r"),
                            {{QStringLiteral("r"), int(rng.bounded(kLoadLines / kLinesPerLoad)) + 1}});
                }, kRepeat));
    dm.Paciente_SelByID(QStringLiteral("17"));
    std::printf("%-44s %10.3f ms\n", "one access-log insert (WAL, synchronous=FULL)",
                millis([&] { RegistrarLOPD(QStringLiteral("PACIENTE CARGAS"), eConsulta, eAceptado); }, kRepeat));
    return nameSearchAtScale(dir.path() + QStringLiteral("/large"));
}

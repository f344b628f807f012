// Plans the next weekly load of every patient of a 200-patient care home
// (8 treatment lines each, 3 stock lots per medication, lots assigned) from
// a database built from the real schema, and prints the time per patient:
// reading the patient's data (its few queries) and planning.
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "base/db/Database.h"
#include "data/LoadPlanning.h"
#include "../common/TempDataModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorv;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TDM dm;
    if (!bench::openTempDataModule(dir, dm))
        return 1;

    const int kPatients = 200, kLines = 8, kMedications = 60;
    const char* posologies[] = {"1-0-1-0:D:D:1", "1,5-0-0-0:D:D:1", "0-0-0-1:D:D:2", "0,5-0,5-0-0:D:D:1",
                                "1-1-1-1:S:1:1010100", "0,25-0-0,33-0:D:D:1", "2-0-0-0:D:D:1", "1-0-0-1:D:D:1"};
    QSqlDatabase db = dm.mainDb();
    std::vector<int> patients;
    {
        Transaction t(db);
        for (int m = 1; m <= kMedications; ++m)
            insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                      {{QStringLiteral("idMedicamento"), m}, {QStringLiteral("Medicamento"), QStringLiteral("MED%1").arg(m)},
                       {QStringLiteral("Descripcion"), QStringLiteral("10 MG")}, {QStringLiteral("SPD"), true},
                       {QStringLiteral("Comprimido"), true}, {QStringLiteral("Volumen"), 1 + m % 3}});
        for (int p = 0; p < kPatients; ++p) {
            const int id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                         {{QStringLiteral("Nombre"), QStringLiteral("P%1").arg(p)}, {QStringLiteral("Iactivo"), 1},
                                          {QStringLiteral("IConInven"), 1}, {QStringLiteral("NumMediporBlister"), 6},
                                          {QStringLiteral("CodRelPaci"), p % 10 == 0 ? QStringLiteral("FAM%1").arg(p / 20) : QString()}}));
            patients.push_back(id);
            for (int l = 0; l < kLines; ++l) {
                const int med = 1 + (p * 7 + l * 11) % kMedications;
                insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"),
                          {{QStringLiteral("idPaciente"), id}, {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("Dosis"), QString::fromLatin1(posologies[l])},
                           {QStringLiteral("DosisS1"), QString::fromLatin1(posologies[l])},
                           {QStringLiteral("Cantidad"), 30.0}, {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                           {QStringLiteral("IactTrat"), 1}});
                for (int lot = 0; lot < 3; ++lot)
                    insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                              {{QStringLiteral("idPaciente"), id}, {QStringLiteral("idMedicamento"), med},
                               {QStringLiteral("IdMedicamentoReal"), med}, {QStringLiteral("Lote"), QStringLiteral("L%1").arg(lot)},
                               {QStringLiteral("Caducidad"), QDate(2027, 1 + lot, 28)},
                               {QStringLiteral("CantidadRestante"), 4.5 + lot}});
            }
        }
        t.commit();
    }

    LoadSettings s;
    s.TipoCarga = 0;
    s.iCarporLote = 1;
    const QDate monday(2026, 12, 14);
    std::vector<double> readUs, planUs;
    qint64 doses = 0;
    int problems = 0;
    QElapsedTimer total;
    total.start();
    for (int id : patients) {
        QElapsedTimer t;
        t.start();
        const PatientPlanData data = LeerDatosPlanificacion(dm, id);
        readUs.push_back(double(t.nsecsElapsed()) / 1000.0);
        t.restart();
        TRecarga load;
        const PlanOutcome o = PlanificarRecarga(load, data, monday, monday.addDays(6), 0, s);
        planUs.push_back(double(t.nsecsElapsed()) / 1000.0);
        doses += load.DosisCount();
        problems += int(o.problems.size());
    }
    const double totalMs = double(total.nsecsElapsed()) / 1e6;
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        std::printf("%-8s mean %8.1f us  median %8.1f us  max %8.1f us per patient\n", what, sum / double(v.size()),
                    v[v.size() / 2], v.back());
    };
    std::printf("planned %d patients x %d lines (3 lots per medication): %lld doses, %d lines reported\n", kPatients,
                kLines, static_cast<long long>(doses), problems);
    report("read", readUs);
    report("plan", planUs);
    std::printf("total    %8.1f ms, %8.1f us per patient\n", totalMs, totalMs * 1000.0 / kPatients);
    return 0;
}

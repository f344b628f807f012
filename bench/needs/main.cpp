// Computes the needs screen's tables for a 200-patient care home over four
// weeks (8 treatment lines each, 3 stock lots per medication) from a
// database built from the real schema, and prints the time beside planning
// the same 800 weekly loads alone with the planner, in 25 interleaved rounds
// (min, median, max of each and the ratio per pair): what
// covering the need from the stock and summing it costs on top of planning.
#include "../common/Rounds.h"
#include "../common/TempDataModule.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "catalogue/Needs.h"
#include "data/DataModule.h"
#include "data/LoadPlanning.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {

// This thread's CPU time: on a shared, busy machine the wall time of a round
// also counts the other programs that ran meanwhile.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TDM dm;
    if (!bench::openTempDataModule(dir, dm))
        return 1;

    const int kPatients = 200, kLines = 8, kMedications = 60, kWeeks = 4, kRuns = 25;
    const char* posologies[] = {"1-0-1-0:D:D:1",       "1,5-0-0-0:D:D:1",     "0-0-0-1:D:D:2", "0,5-0,5-0-0:D:D:1",
                                "1-1-1-1:S:1:1010100", "0,25-0-0,33-0:D:D:1", "2-0-0-0:D:D:1", "1-0-0-1:D:D:1"};
    QSqlDatabase db = dm.mainDb();
    std::vector<int> patients;
    {
        Transaction t(db);
        insertRow(db, DatabaseKind::Main, QStringLiteral("TabMaestras"),
                  {{QStringLiteral("CodTab"), 0},
                   {QStringLiteral("Codigo"), 7},
                   {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA")}});
        for (int m = 1; m <= kMedications; ++m)
            insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                      {{QStringLiteral("idMedicamento"), m},
                       {QStringLiteral("Medicamento"), QStringLiteral("MED%1").arg(m)},
                       {QStringLiteral("Descripcion"), QStringLiteral("10 MG")},
                       {QStringLiteral("SPD"), true},
                       {QStringLiteral("Comprimido"), true},
                       {QStringLiteral("Unidades"), 28 + m % 3},
                       {QStringLiteral("Definido"), true}});
        for (int p = 0; p < kPatients; ++p) {
            const int id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                         {{QStringLiteral("Nombre"), QStringLiteral("P%1").arg(p)},
                                          {QStringLiteral("Iactivo"), 1},
                                          {QStringLiteral("refPaciente"), QStringLiteral("R%1").arg(p)},
                                          {QStringLiteral("IConInven"), 1},
                                          {QStringLiteral("CodCategoria"), 7},
                                          {QStringLiteral("NumMediporBlister"), 6}}));
            patients.push_back(id);
            for (int l = 0; l < kLines; ++l) {
                const int med = 1 + (p * 7 + l * 11) % kMedications;
                insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"),
                          {{QStringLiteral("idPaciente"), id},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("Dosis"), QString::fromLatin1(posologies[l])},
                           {QStringLiteral("DosisS1"), QString::fromLatin1(posologies[l])},
                           {QStringLiteral("Cantidad"), 30.0},
                           {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                           {QStringLiteral("IactTrat"), 1}});
                for (int lot = 0; lot < 3; ++lot)
                    insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                              {{QStringLiteral("idPaciente"), id},
                               {QStringLiteral("idMedicamento"), med},
                               {QStringLiteral("IdMedicamentoReal"), med},
                               {QStringLiteral("Lote"), QStringLiteral("L%1").arg(lot)},
                               {QStringLiteral("Caducidad"), QDate(2027, 1 + lot, 28)},
                               {QStringLiteral("CantidadRestante"), 4.5 + lot}});
            }
        }
        t.commit();
    }

    const QDate monday(2026, 12, 14);
    NeedsSettings settings;
    settings.gestionarInventario = true;
    settings.modoTodo = true; // the group summary too
    std::vector<double> needsMs, planMs, needsCpu, planCpu;
    qint64 needRows = 0, doses = 0;
    int missing = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The needs screen: the category's patients, all selected, computed.
        NeedsController c(dm, settings, monday);
        c.abrir();
        int index = 0;
        for (int i = 0; i < c.categorias().size(); ++i)
            if (c.categorias().at(i).CODIGO == 7)
                index = i;
        c.cargarPacientes(index);
        c.seleccionarTodos(true);
        QElapsedTimer t;
        t.start();
        double cpu = threadCpuMs();
        c.calcular(QString::number(kWeeks), QStringLiteral("14/12/2026"));
        needsMs.push_back(double(t.nsecsElapsed()) / 1e6);
        needsCpu.push_back(threadCpuMs() - cpu);
        needRows = c.carga.rowCount();
        missing = c.medicamentos.rowCount();

        // The same loads planned alone: each patient's data read once, four
        // weekly plans without lot assignment, as the needs are planned.
        LoadSettings s = LoadSettings::fromPreferences();
        s.iCarporLote = 0;
        doses = 0;
        t.restart();
        cpu = threadCpuMs();
        for (int id : patients) {
            const PatientPlanData data = LeerDatosPlanificacion(dm, id);
            for (int w = 0; w < kWeeks; ++w) {
                TRecarga load;
                PlanificarRecarga(load, data, monday.addDays(7 * w), monday.addDays(7 * w + 6), 0, s);
                doses += load.DosisCount();
            }
        }
        planMs.push_back(double(t.nsecsElapsed()) / 1e6);
        planCpu.push_back(threadCpuMs() - cpu);
    }
    std::printf(
        "%d patients x %d lines, %d weeks (%d loads): %lld need rows, %d medications missing, %lld doses planned, "
        "%d rounds\n",
        kPatients, kLines, kWeeks, kPatients * kWeeks, static_cast<long long>(needRows), missing,
        static_cast<long long>(doses), kRuns);
    printRounds("needs screen tables against planning alone", paired(needsMs, planMs));
    printRounds("the same in CPU time", paired(needsCpu, planCpu));
    return 0;
}

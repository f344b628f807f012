// Builds the adherence listing of 300 patients with 12 returned loads each
// (an extra take in every third load) from a database built from the real
// schema, and prints its time beside one bare query that reads the same
// load rows with their extra-take counts, in interleaved rounds (min, median, max of each and the ratio
// of the medians): what the summaries cost on top of reading the rows.
#include "../common/Rounds.h"
#include "../common/TempDataModule.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "validation/Adherence.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;
using namespace qorv::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TDM dm;
    if (!bench::openTempDataModule(dir, dm))
        return 1;

    const int kPatients = 300, kLoads = 12, kRounds = 15;
    QSqlDatabase db = dm.mainDb();
    {
        Transaction t(db);
        for (int p = 0; p < kPatients; ++p) {
            const qint64 id = insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                        {{QStringLiteral("Nombre"), QStringLiteral("P%1").arg(p)},
                                         {QStringLiteral("Iactivo"), 1},
                                         {QStringLiteral("refPaciente"), QStringLiteral("R%1").arg(p)},
                                         {QStringLiteral("CodCategoria"), p % 5}});
            for (int l = 1; l <= kLoads; ++l) {
                QString adh;
                for (int c = 0; c < 28; ++c)
                    adh += (c + l + p) % 9 == 0 ? QStringLiteral("0;") : QStringLiteral("1;");
                const QDate start = QDate(2024, 1, 1).addDays(7 * l);
                const qint64 load = insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                                              {{QStringLiteral("idPaciente"), id},
                                               {QStringLiteral("refRecarga"), l},
                                               {QStringLiteral("FechaInicio"), start},
                                               {QStringLiteral("FechaFin"), start.addDays(6)},
                                               {QStringLiteral("UsoAlveolo"), QStringLiteral("1;").repeated(28)},
                                               {QStringLiteral("Adherencia"), adh},
                                               {QStringLiteral("FechaRetornado"), start.addDays(7)}});
                if (l % 3 == 0)
                    insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"),
                              {{QStringLiteral("idRecarga"), load},
                               {QStringLiteral("idMedicamento"), 1},
                               {QStringLiteral("toma5"), true},
                               {QStringLiteral("SPD"), true}});
            }
        }
        t.commit();
    }
    CrearAdherencia();
    int listed = 0;
    qint64 rowsRead = 0;
    const RoundsResult r = interleave(
        kRounds,
        [&] {
            listed = 0;
            const TAdherencia& calc = AdherenciaGlobal();
            // As the listing screen computes it.
            listed = int(ResumenesCumplimiento(dm, calc, PacientesCumplimiento(dm, std::nullopt, QString()),
                                               calc.NumBlisterPorPaciente())
                             .size());
        },
        [&] {
            rowsRead = 0;
            QSqlQuery q(db);
            q.setForwardOnly(true); // no row cache: the program reads forward only too
            // The columns of the rows and the two extra-take counts a summary
            // cannot do without, in the order it needs them.
            q.exec(QStringLiteral(
                "SELECT R.idPaciente, R.Adherencia, R.Adherencia_d, R.UsoAlveolo, "
                "R.FechaRetornado, R.FechaRetornado_D, "
                "(SELECT COUNT(*) FROM RecargaLinea L WHERE L.idRecarga = R.idRecarga AND L.toma5 <> 0), "
                "(SELECT COUNT(*) FROM RecargaTomasRetornadas T WHERE T.idRecarga = R.idRecarga "
                "AND T.idToma = 29) FROM Recarga R ORDER BY R.idPaciente, R.refRecarga DESC"));
            while (q.next())
                rowsRead += q.value(0).toInt() > 0;
        });
    std::printf("%d patients x %d loads: %d listed, %lld load rows in the bare query, %d rounds\n", kPatients, kLoads,
                listed, static_cast<long long>(rowsRead), kRounds);
    printRounds("adherence listing against one bare query of the rows", r);
    return 0;
}

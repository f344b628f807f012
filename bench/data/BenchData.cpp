// Builds a synthetic pharmacy in a temporary program folder and prints how
// long the data module takes to open it and to answer the everyday reads.
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "data/Lopd.h"

#include <QCoreApplication>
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
constexpr int kMedications = 2000;

double millis(const std::function<void()>& f, int repeat = 1)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

void exec(QSqlQuery& q)
{
    if (!q.exec()) {
        std::fprintf(stderr, "SQL failed\n");
        std::exit(1);
    }
}

void fill(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (?,?,?,1)"));
    for (int m = 1; m <= kMedications; ++m) {
        q.bindValue(0, 600000 + m);
        q.bindValue(1, QStringLiteral("MEDICAMENTO %1").arg(m));
        q.bindValue(2, QStringLiteral("%1 MG COMPRIMIDOS").arg(m % 50 + 1));
        exec(q);
    }
    static const char* names[] = {"ANA", "JUAN", "MARIA", "JOSE", "CARMEN", "ANTONIO", "LUCIA", "MANUEL", "PILAR", "FRANCISCO"};
    static const char* surnames[] = {"GARCIA", "LOPEZ", "MARTIN", "SANCHEZ", "PEREZ", "GOMEZ", "RUIZ", "DIAZ", "MORENO", "NUÑEZ"};
    q.prepare(QStringLiteral("INSERT INTO Paciente (refPaciente, DNI, Nombre, Telefono, Iactivo, CodCategoria, FechaAlta) "
                             "VALUES (?,?,?,?,1,?,?)"));
    for (int p = 1; p <= kPatients; ++p) {
        q.bindValue(0, QStringLiteral("REF%1").arg(p, 6, 10, QLatin1Char('0')));
        q.bindValue(1, QStringLiteral("%1X").arg(10000000 + p * 7));
        q.bindValue(2, QString(QStringLiteral("%1 %2 %3").arg(QLatin1String(surnames[p % 10]), QLatin1String(surnames[(p / 10) % 10]),
                                                               QLatin1String(names[(p / 100) % 10])) + QString::number(p)));
        q.bindValue(3, QStringLiteral("6%1").arg(p, 8, 10, QLatin1Char('0')));
        q.bindValue(4, p % 20);
        q.bindValue(5, QStringLiteral("2020-01-01T00:00:00"));
        exec(q);
    }
    q.prepare(QStringLiteral("INSERT INTO SPD (idPaciente, idMedicamento, Dosis, Inicio, IactTrat, Cantidad) "
                             "VALUES (?,?,'1-0-1','2024-01-01T00:00:00',1,30)"));
    for (int s = 0; s < kTreatmentLines; ++s) {
        q.bindValue(0, s % kPatients + 1);
        q.bindValue(1, 600001 + (s * 7) % kMedications);
        exec(q);
    }
    q.prepare(QStringLiteral("INSERT INTO Usuario (Nombre, username, idPerfil) VALUES ('FARMACEUTICA', 'farma', 1)"));
    exec(q);
    QSqlQuery load(db), line(db);
    load.prepare(QStringLiteral("INSERT INTO Recarga (refRecarga, idPaciente, FechaInicio, FechaFin, FechaRealizado, Estado, "
                                "idUsuario, LEntrega, FechaEntrega) VALUES (?,?,?,?,?,0,1,0,?)"));
    line.prepare(QStringLiteral("INSERT INTO RecargaLinea (IDRECARGA, IDMEDICAMENTO, CANTIDAD, DOSIS, LOTE, SPD, MEDICAMENTO) "
                                "VALUES (?,?,14,'1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;','L123',1,'MEDICAMENTO')"));
    const int loads = kLoadLines / kLinesPerLoad;
    for (int r = 0; r < loads; ++r) {
        const int patient = r % kPatients + 1;
        const QDate start = QDate(2023, 1, 2).addDays(7 * (r / kPatients));
        load.bindValue(0, r / kPatients + 1);
        load.bindValue(1, patient);
        load.bindValue(2, dbDate(start));
        load.bindValue(3, dbDate(start.addDays(6)));
        load.bindValue(4, dbDate(start.addDays(-1)));
        load.bindValue(5, r % 3 ? QVariant(dbDate(start.addDays(1))) : QVariant());
        exec(load);
        const int id = load.lastInsertId().toInt();
        for (int l = 0; l < kLinesPerLoad; ++l) {
            line.bindValue(0, id);
            line.bindValue(1, 600001 + (patient * 7 + l) % kMedications);
            exec(line);
        }
    }
    t.commit();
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

    TDM dm;
    OpenStatus status = OpenStatus::Failed;
    const double open = millis([&] { status = dm.Open(); });
    if (status != OpenStatus::Opened) {
        std::fprintf(stderr, "the data module did not open\n");
        return 1;
    }
    std::printf("%-44s %10.1f ms    (data.dat %.1f MB; includes SQLite's quick_check of every page)\n",
                "open the data module (existing files)", open,
                double(QFileInfo(dm.filePath(DatabaseKind::Main)).size()) / (1024.0 * 1024.0));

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
    return 0;
}

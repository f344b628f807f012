// One patient with 500 stored versions of a 20-line treatment (one line's
// dose changing at each version, every fifth version used in a load):
// prints how long the change listing and the medication-use listing take
// to compute and lay out, next to the bare read of the same history rows.
#include "base/HeapSettings.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "patients/TreatmentHistoryView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace qorv;

namespace {
constexpr int kVersions = 500;
constexpr int kLines = 20;

double millis(const std::function<void()>& f, int repeat)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

int fill(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    runQuery(db, QStringLiteral("INSERT INTO Paciente (refPaciente, Nombre, Iactivo) VALUES ('R1', 'ANA LOPEZ', 1)"));
    QSqlQuery idq = runQuery(db, QStringLiteral("SELECT MAX(idPaciente) FROM Paciente"));
    const int patient = idq.next() ? idq.value(0).toInt() : 1;
    idq.finish();
    QSqlQuery m(db);
    m.prepare(QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (?, ?, '5 MG', 1)"));
    for (int l = 0; l < kLines; ++l) {
        m.bindValue(0, 700 + l);
        m.bindValue(1, QStringLiteral("MEDICAMENTO %1").arg(l));
        m.exec();
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO SPDHIST (Idversion, FechaActualizacion, Idpaciente, Id, Idmedicamento, Inicio, Dosis, "
                             "SPDP, IactTrat, username, Iucarga) VALUES (?,?,?,?,?,?,?,1,1,'farma',?)"));
    for (int v = 1; v <= kVersions; ++v) {
        for (int l = 0; l < kLines; ++l) {
            // The line that changes in this version gets a new amount.
            const int amount = l == v % kLines ? 1 + v % 3 : 1;
            q.bindValue(0, v);
            q.bindValue(1, QDateTime(QDate(2020, 1, 1).addDays(v), QTime(9, 0)));
            q.bindValue(2, patient);
            q.bindValue(3, l + 1);
            q.bindValue(4, 700 + l);
            q.bindValue(5, QDate(2020, 1, 1));
            q.bindValue(6, QStringLiteral("%1-0-1-0:D:D:1").arg(amount));
            q.bindValue(7, v % 5 == 0 ? 1 : 0);
            if (!q.exec()) {
                std::fprintf(stderr, "insert failed\n");
                std::exit(1);
            }
        }
    }
    t.commit();
    return patient;
}

void line(const char* what, double ours, double bare)
{
    std::printf("%-48s %9.1f ms   bare read %7.1f ms\n", what, ours, bare);
}

} // namespace

int main(int argc, char** argv)
{
    keepFreedHeap(); // as the program does at start
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toUtf8());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "databases did not open\n");
        return 1;
    }
    const int patient = fill(dm);
    std::printf("%d versions of %d lines\n", kVersions, kLines);
    const auto bare = [&] {
        QSqlQuery q = runQuery(dm.mainDb(), QStringLiteral("SELECT * FROM SPDHIST WHERE Idpaciente = :p ORDER BY Idversion, Id"),
                               {{QStringLiteral("p"), patient}});
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    const double read = millis(bare, 5);
    size_t pages = 0;
    line("change listing (every version)", millis([&] { pages = ListadoHistorico(dm, patient, 1, false, {}).pages.size(); }, 3), read);
    std::printf("  %zu pages\n", pages);
    line("change listing (versions used in loads)", millis([&] { pages = ListadoHistorico(dm, patient, 1, true, {}).pages.size(); }, 3), read);
    std::printf("  %zu pages\n", pages);
    line("medication-use listing", millis([&] { pages = ListadoHistorico(dm, patient, 2, false, {}).pages.size(); }, 3), read);
    std::printf("  %zu pages\n", pages);
    line("versions list (screen)", millis([&] { VersionesHistorico(dm, patient, false); }, 5), read);
    return 0;
}

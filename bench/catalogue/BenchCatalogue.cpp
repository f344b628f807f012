// Loads 50,000 "M" and 50,000 "G" lines into an empty catalogue and again
// over the full one (one transaction each), against a bare bulk insert of
// the same rows; then times the master screen's prefix filter and code
// locate over them against a bare indexed query.
#include "base/ProgramFolder.h"
#include "catalogue/CatalogueFiles.h"
#include "catalogue/MedicationMaster.h"
#include "data/DataModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace qorv;

namespace {

constexpr int kMedications = 50000;

double millis(const std::function<void()>& f, int repeat = 1)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

const char* const kNames[] = {"ACETILSALICILICO", "AMOXICILINA", "ATORVASTATINA", "BISOPROLOL", "CLOPIDOGREL",
                              "ENALAPRIL", "FUROSEMIDA", "IBUPROFENO", "LORAZEPAM", "METFORMINA", "OMEPRAZOL",
                              "PARACETAMOL", "RAMIPRIL", "SIMVASTATINA", "TRAMADOL", "ZOLPIDEM"};

QString name(int i)
{
    return QStringLiteral("%1 QORV %2").arg(QLatin1String(kNames[i % 16])).arg(i);
}

QByteArray medicationFile(int priceShift)
{
    QByteArray out;
    out.reserve(kMedications * 110);
    for (int i = 0; i < kMedications; ++i) {
        const int code = 600000 + i;
        out += "M;" + QByteArray::number(code) + ';' + name(i).toLatin1() + ";" + QByteArray::number(i % 40 * 5 + 5)
            + " MG 30 COMPRIMIDOS;" + QByteArray::number((i % 900 + priceShift) / 100.0, 'f', 2) + ";30;1;1;0;2;1;0;"
            + "BLANCA;clWhite;clWhite;\n";
        out += "G;" + QByteArray::number(code) + ";847000" + QByteArray::number(code) + "7\n";
    }
    return out;
}

void bareInsert(QSqlDatabase db)
{
    Transaction t(db);
    QSqlQuery m(db), g(db);
    m.prepare(QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, PVP, Unidades, SPD, "
                             "Definido, Comprimido, Capsula, Volumen, Shape, Ranura, Color, ColorD, ColorI) "
                             "VALUES (?,?,?,?,30,1,1,1,0,2,1,0,'BLANCA','clWhite','clWhite')"));
    g.prepare(QStringLiteral("INSERT INTO MediCodbar (idMedicamento, gtin) VALUES (?,?)"));
    for (int i = 0; i < kMedications; ++i) {
        const int code = 600000 + i;
        m.bindValue(0, code);
        m.bindValue(1, name(i));
        m.bindValue(2, QStringLiteral("%1 MG 30 COMPRIMIDOS").arg(i % 40 * 5 + 5));
        m.bindValue(3, (i % 900) / 100.0);
        m.exec();
        g.bindValue(0, code);
        g.bindValue(1, QStringLiteral("847000%17").arg(code));
        g.exec();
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
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "the data module did not open\n");
        return 1;
    }
    QSqlDatabase db = dm.mainDb();
    const QString file = dir.filePath(QStringLiteral("catalogo.med"));
    const QString file2 = dir.filePath(QStringLiteral("catalogo2.med"));
    for (const auto& [path, shift] : {std::pair{file, 0}, std::pair{file2, 7}}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(medicationFile(shift));
    }
    const int rows = 2 * kMedications;
    std::printf("Medication file: %d \"M\" and %d \"G\" lines\n", kMedications, kMedications);

    const double bare = millis([&] { bareInsert(db); });
    std::printf("%-46s %9.0f ms  %9.0f rows/s\n", "bare bulk insert (prepared, one transaction)", bare, rows / bare * 1000);
    runQuery(db, QStringLiteral("DELETE FROM Medicamento"));
    runQuery(db, QStringLiteral("DELETE FROM MediCodbar"));

    CatalogueLoadReport r;
    const double empty = millis([&] { r = LoadMedicationFile(db, file); });
    std::printf("%-46s %9.0f ms  %9.0f rows/s  (%.0f%% of bare; %d added, %d codes)\n", "load into an empty catalogue",
                empty, rows / empty * 1000, bare / empty * 100, r.added, r.gtinsAdded);
    const double full = millis([&] { r = LoadMedicationFile(db, file2); });
    std::printf("%-46s %9.0f ms  %9.0f rows/s  (%.0f%% of bare; %d changed, %d codes there)\n",
                "load over the full catalogue", full, rows / full * 1000, bare / full * 100, r.updated, r.gtinsPresent);
    MedicationFileOptions skip;
    skip.skipUnchanged = true;
    skip.keepNIdMedicamento = true;
    const double same = millis([&] { r = LoadMedicationFile(db, file2, skip); });
    std::printf("%-46s %9.0f ms  %9.0f rows/s  (%d unchanged)\n", "same file again, unchanged lines skipped", same,
                rows / same * 1000, r.unchanged);

    MedicationMaster master{MedicationStore(db)};
    const double read = millis([&] { master.show(QStringLiteral("0")); });
    std::printf("%-46s %9.1f ms\n", "master screen: read the list", read);
    const QStringList typed = {QStringLiteral("O"), QStringLiteral("OM"), QStringLiteral("OME"), QStringLiteral("OMEP"),
                               QStringLiteral("OMEPRAZOL QORV 1"), QString()};
    const double filter = millis([&] {
        for (const QString& t : typed)
            master.setNameFilter(t);
    }, 20) / typed.size();
    std::printf("%-46s %9.2f ms\n", "prefix filter per key typed", filter);
    const double locate = millis([&] { master.locate(QStringLiteral("649999")); }, 200);
    std::printf("%-46s %9.3f ms\n", "code locate", locate);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT idMedicamento FROM Medicamento WHERE Medicamento LIKE ? ORDER BY Medicamento"));
    const double sqlPrefix = millis([&] {
        q.bindValue(0, QStringLiteral("OMEP%"));
        q.exec();
        while (q.next()) {
        }
    }, 20);
    std::printf("%-46s %9.2f ms\n", "bare query: name prefix (LIKE)", sqlPrefix);
    q.prepare(QStringLiteral("SELECT Medicamento FROM Medicamento WHERE idMedicamento = ?"));
    const double sqlKey = millis([&] {
        q.bindValue(0, 649999);
        q.exec();
        q.next();
    }, 200);
    std::printf("%-46s %9.3f ms\n", "bare query: by code (primary key)", sqlKey);
    return 0;
}

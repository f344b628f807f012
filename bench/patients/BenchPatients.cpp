// Builds 10,000 patients in a temporary program folder and prints how long
// the patient search and the patient list take, each next to the bare SQL
// query that answers the same question; and the heap the list of every
// patient holds, next to the same rows held plainly.
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "patients/PatientSearch.h"
#include "patients/PatientStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace qorv;

namespace {
constexpr int kPatients = 10000;

double millis(const std::function<void()>& f, int repeat)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeat; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / repeat;
}

void fill(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    QSqlQuery q(db);
    static const char* names[] = {"ANA", "JUAN", "MARIA", "JOSE", "CARMEN", "ANTONIO", "LUCIA", "MANUEL", "PILAR", "FRANCISCO"};
    static const char* surnames[] = {"GARCIA", "LOPEZ", "MARTIN", "SANCHEZ", "PEREZ", "GOMEZ", "RUIZ", "DIAZ", "MORENO", "NUÑEZ"};
    for (int c = 1; c <= 20; ++c) {
        q.prepare(QStringLiteral("INSERT INTO TabMaestras (CodTab, Codigo, Descripcion) VALUES (0, ?, ?)"));
        q.addBindValue(c);
        q.addBindValue(QStringLiteral("RESIDENCIA %1").arg(c));
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO Paciente (refPaciente, DNI, Nombre, Telefono, Iactivo, CodCategoria, FechaAlta) "
                             "VALUES (?,?,?,?,?,?,?)"));
    for (int p = 1; p <= kPatients; ++p) {
        q.bindValue(0, QStringLiteral("REF%1").arg(p, 6, 10, QLatin1Char('0')));
        q.bindValue(1, QStringLiteral("%1X").arg(10000000 + p * 7));
        q.bindValue(2, QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(surnames[p % 10]), QLatin1String(surnames[(p / 10) % 10]),
                                                        QLatin1String(names[(p / 100) % 10]))
                           .arg(p));
        q.bindValue(3, QStringLiteral("6%1").arg(p, 8, 10, QLatin1Char('0')));
        q.bindValue(4, p % 10 == 0 ? 0 : 1);
        q.bindValue(5, p % 20 + 1);
        q.bindValue(6, QStringLiteral("2020-01-01T00:00:00"));
        if (!q.exec()) {
            std::fprintf(stderr, "insert failed\n");
            std::exit(1);
        }
    }
    t.commit();
}

int rowsOf(TDM& dm, const QString& sql, const QVariantMap& params)
{
    QSqlQuery q = runQuery(dm.mainDb(), sql, params);
    int n = 0;
    while (q.next())
        ++n;
    return n;
}

void line(const char* what, double ours, double bare)
{
    std::printf("%-44s %9.3f ms   bare SQL %9.3f ms\n", what, ours, bare);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toUtf8());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "databases did not open\n");
        return 1;
    }
    fill(dm);
    std::printf("%d patients\n", kPatients);
    const PatientPicker none = [](const MemTable&) { return QString(); };
    const auto search = [&](const QString& text) { BuscarPaciente(dm, text, SearchOrigin::StartScreen, none); };
    const auto bare = [&](const char* where, const QVariant& v) {
        rowsOf(dm, QStringLiteral("SELECT idPaciente, Nombre, Iactivo FROM Paciente WHERE %1 ORDER BY idPaciente LIMIT 1").arg(QLatin1String(where)),
               {{QStringLiteral("v"), v}});
    };
    const int n = 200;
    line("search by reference (REF004321)", millis([&] { search(QStringLiteral("REF004321")); }, n),
         millis([&] { bare("refPaciente = :v", QStringLiteral("REF004321")); }, n));
    line("search by number (4321)", millis([&] { search(QStringLiteral("4321")); }, n),
         millis([&] { bare("idPaciente = :v", 4321); }, n));
    line("search by phone (600004321)", millis([&] { search(QStringLiteral("600004321")); }, n),
         millis([&] { bare("Telefono = :v", QStringLiteral("600004321")); }, n));
    const QString dni = QStringLiteral("%1X").arg(10000000 + 4321 * 7);
    line("search by DNI", millis([&] { search(dni); }, n), millis([&] { bare("DNI = :v", dni); }, n));
    line("search by name fragment (one match: 4321)",
         millis([&] { search(QStringLiteral("MORENO 4321")); }, 20),
         millis([&] { rowsOf(dm, QStringLiteral("SELECT idPaciente, refPaciente, Nombre FROM Paciente WHERE Iactivo = 1 AND Nombre LIKE :v"),
                             {{QStringLiteral("v"), QStringLiteral("%MORENO 4321%")}}); }, 20));

    PatientStore store(dm);
    const QString listSql = QStringLiteral(
        "SELECT P.idPaciente, P.refPaciente, P.Nombre, P.DNI, P.Iactivo, T.Descripcion, P.Telefono, P.FechaBaja, P.CodCategoria "
        "FROM Paciente P LEFT JOIN TabMaestras T ON T.CodTab = 0 AND T.Codigo = P.CodCategoria WHERE %1 ORDER BY %2");
    const int m = 20;
    line("list: load every active patient", millis([&] { store.list({}); }, m),
         millis([&] { rowsOf(dm, listSql.arg(QStringLiteral("P.Iactivo = 1"), QStringLiteral("P.idPaciente")), {}); }, m));
    PatientListFilter typed;
    typed.nombre = QStringLiteral("GARCIA L");
    line("list: filter by a typed name fragment", millis([&] { store.list(typed); }, m),
         millis([&] { rowsOf(dm, listSql.arg(QStringLiteral("P.Iactivo = 1 AND P.Nombre LIKE :v"), QStringLiteral("P.idPaciente")),
                             {{QStringLiteral("v"), QStringLiteral("%GARCIA L%")}}); }, m));
    PatientListFilter all;
    all.activity = PatientListFilter::All;
    line("list: every patient sorted by name, descending", millis([&] { store.list(all, {QStringLiteral("Nombre"), true}); }, m),
         millis([&] { rowsOf(dm, listSql.arg(QStringLiteral("1 = 1"), QStringLiteral("P.Nombre DESC")), {}); }, m));

    // Memory: the heap in use while the list of every patient is held,
    // against the same rows held plainly, as a bare program would: a record
    // of a row's numbers and date and one string for each of its own texts
    // (reference, name, DNI, phone), in a vector grown row by row (the count
    // is not known before the query is read); the activity and category
    // names, a handful of texts, held once each and looked up by the row's
    // flag and code. Large blocks come from mmap and are counted apart from
    // the arena's.
    const auto heapInUse = [] {
        const struct mallinfo2 mi = mallinfo2();
        return double(mi.uordblks + mi.hblkhd);
    };
    double oursBytes = 0, bareBytes = 0;
    int rows = 0, bareRows = 0;
    {
        const double before = heapInUse();
        const MemTable held = store.list(all);
        oursBytes = heapInUse() - before;
        rows = held.rowCount();
    }
    {
        struct Row {
            int idPaciente = 0, iactivo = 0, codCategoria = 0;
            QDate fechaBaja;
            QString refPaciente, nombre, dni, telefono;
        };
        const double before = heapInUse();
        std::vector<Row> held;
        QHash<int, QString> categories;
        {
            QSqlQuery names = runQuery(dm.mainDb(), QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0"), {});
            while (names.next())
                categories.insert(names.value(0).toInt(), names.value(1).toString());
            QSqlQuery q = runQuery(dm.mainDb(),
                                   QStringLiteral("SELECT idPaciente, refPaciente, Nombre, DNI, Iactivo, Telefono, FechaBaja, "
                                                  "CodCategoria FROM Paciente ORDER BY idPaciente"),
                                   {});
            while (q.next())
                held.push_back({q.value(0).toInt(), q.value(4).toInt(), q.value(7).toInt(),
                                QDate::fromString(q.value(6).toString().left(10), Qt::ISODate), q.value(1).toString(),
                                q.value(2).toString(), q.value(3).toString(), q.value(5).toString()});
        }
        bareBytes = heapInUse() - before;
        bareRows = int(held.size());
    }
    if (bareRows != rows) {
        std::fprintf(stderr, "the list holds %d rows, the floor %d\n", rows, bareRows);
        return 1;
    }
    std::printf("list of every patient held (%d rows): %.2f MiB (%.0f bytes a row); held plainly %.2f MiB (%.0f bytes a row); %.2fx\n",
                rows, oursBytes / 1048576.0, oursBytes / std::max(rows, 1), bareBytes / 1048576.0, bareBytes / std::max(rows, 1),
                bareBytes > 0 ? oursBytes / bareBytes : 0.0);
    return 0;
}

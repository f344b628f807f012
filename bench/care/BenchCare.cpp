// Imports 100,000 synthetic ICD-10 codes, then times the picker's search by
// a code fragment and by a description fragment (the rows it reads back)
// against the bare LIKE query over the same table, in interleaved rounds.
#include "../common/Rounds.h"
#include "base/db/Database.h"
#include "care/Cie10Store.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;

namespace {

constexpr int kCodes = 100000;

// Line i is "ZZ", i / 10, a dot, i % 10, a tab and the description. For i = 456 that gives
// "ZZ45.6" and "PRUEBA SINTETICA 10956 DE LA LISTA", since 456 * 7919 % 100003 = 10956. 100003 is
// prime and larger than kCodes, so no two lines share a number, and the numbers come out scattered
// instead of in code order.
QByteArray syntheticList()
{
    QByteArray out;
    out.reserve(kCodes * 48);
    for (int i = 0; i < kCodes; ++i)
        out += "ZZ" + QByteArray::number(i / 10) + '.' + QByteArray::number(i % 10) + "\tPRUEBA SINTETICA "
            + QByteArray::number(i * 7919 % 100003) + " DE LA LISTA\n";
    return out;
}

// The column name is spliced into the text because SQL cannot bind an identifier; the fragment is
// bound between two "%". An empty fragment becomes "%%", which matches every row whose column is
// not null.
int bareLike(QSqlDatabase db, const char* column, const QString& fragment)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT CODCIE, DESCCIE FROM CIE10_FINALES WHERE %1 LIKE ?").arg(QLatin1String(column)));
    q.addBindValue(u'%' + fragment + u'%');
    q.exec();
    int n = 0;
    while (q.next()) {
        // Both texts are converted and dropped, so the floor also pays for fetching what it finds.
        q.value(0).toString();
        q.value(1).toString();
        ++n;
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DataCIE10.dat"));
    QString error;
    if (!createDatabase(path, DatabaseKind::Cie10, &error) || !openDatabaseFile(QStringLiteral("bench"), path).ok()) {
        std::fprintf(stderr, "cannot create the database: %s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench"));
    const QByteArray list = syntheticList();
    const double importMs = bench::millisecondsOf([&] {
        if (!ImportarCie10(db, list).ok)
            std::fprintf(stderr, "import refused\n");
    });
    std::printf("import of %d codes: %.1f ms\n", ContarCie10(db), importMs);

    // campo steers the program's search and column the bare query, so the two must name the same
    // field in each entry, or the ratio compares different searches.
    struct Search {
        const char* what;
        Cie10Campo campo;
        const char* column;
        QString fragment;
    } searches[] = {
        {"code fragment \"45\"", Cie10Campo::Codigo, "CODCIE", QStringLiteral("45")},
        {"description fragment \"SINTETICA 12\"", Cie10Campo::Descripcion, "DESCCIE", QStringLiteral("SINTETICA 12")},
        {"every row (empty fragment)", Cie10Campo::Codigo, "CODCIE", QString()},
    };
    for (const Search& s : searches) {
        size_t rows = 0;
        // The first callable is the program's search and the second the floor. rows keeps the
        // count of the last round, and the count from bareLike is dropped.
        const auto r = bench::interleave(
            9, [&] { rows = BuscarCie10(db, s.campo, s.fragment).size(); },
            [&] { bareLike(db, s.column, s.fragment); });
        std::printf("%zu rows, ", rows);
        bench::printRounds(s.what, r);
    }
    return 0;
}

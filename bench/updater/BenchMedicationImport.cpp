// Writes a medication file of 50,000 medications (half "M" records, half
// 188-character fixed-width records with their blister flag), 10,000 "G"
// barcodes and 2,000 "N" ids; imports it through the updater's data module
// into an empty catalogue, then again into the catalogue that now holds
// those rows (the fixed-width rows read the same then and are not counted;
// the "M" rows are always counted as rewritten). Each import has a floor of
// its own, run in the same interleaved rounds: the same file walked in
// place as bytes, only its texts decoded, and the same rows written through
// the SQLite C API in one transaction, into an empty database and then
// again over the rows it holds (the catalogues are compared row by row with
// the program's after each). Prints min, median and max of each and the
// ratios of the medians.
#include "../common/BareDecode.h"
#include "../common/BareSqlite.h"
#include "../common/Rounds.h"
#include "base/Cp1252.h"
#include "base/db/Database.h"
#include "updater/UpdaterData.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {
constexpr int kMedications = 50000;
constexpr int kBarcodes = 10000;
constexpr int kNotBlistered = 2000;
constexpr int kRows = kMedications + kBarcodes + kNotBlistered;
constexpr int kRounds = 11;

QString padded(const QString& s, int width, bool right = false)
{
    return right ? s.rightJustified(width, ' ', true) : s.leftJustified(width, ' ', true);
}

QString fixedLine(int id)
{
    // 188 layout: id 2-8, name 9-58, description 59-158, price 159-171,
    // units 172-184, flag 185.
    QString l = QStringLiteral("1") + padded(QString::number(id), 7)
        + padded(QStringLiteral("MEDICAMENTO %1").arg(id), 50)
        + padded(QStringLiteral("DESCRIPCION DEL MEDICAMENTO %1 COMPRIMIDOS").arg(id), 100)
        + padded(QString::number(1 + id % 97) + QStringLiteral(".25"), 13, true)
        + padded(QString::number(10 + id % 50), 13, true) + QString::number(id % 2);
    return padded(l, 188);
}

void fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// The catalogue tables' rows, in order, as one digest: the program's and
// the floor's must match.
QByteArray catalogueDigest(const QString& path, int* medications)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    {
        if (!openDatabaseFile(QStringLiteral("digest"), path).ok())
            fail(path);
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("digest"));
        const char* const tables[] = {
            "SELECT idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, IdMedAgru, SPD, "
            "Definido FROM Medicamento ORDER BY idMedicamento",
            "SELECT idMedicamento, gtin FROM MediCodbar ORDER BY idMedicamento, gtin",
            "SELECT idMedicamento FROM MedicamentoNoEmb ORDER BY idMedicamento"};
        for (const char* sql : tables) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QString::fromLatin1(sql)))
                fail(q.lastError().text());
            int rows = 0;
            while (q.next()) {
                ++rows;
                for (int i = 0; i < q.record().count(); ++i)
                    hash.addData((q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString()).toUtf8()
                                 + '|');
                hash.addData("\n");
            }
            if (sql == tables[0] && medications)
                *medications = rows;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("digest"));
    return hash.result();
}

double rate(int rows, double ms)
{
    return ms > 0 ? rows * 1000.0 / ms : 0.0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    const QString main = QDir(dir.path()).filePath(QStringLiteral("data.dat"));
    QString error;
    if (!createDatabase(main, DatabaseKind::Main, &error))
        fail(error);

    QStringList lines;
    for (int i = 1; i <= kMedications; ++i)
        lines.append(i % 2 ? QStringLiteral("M;%1;MEDICAMENTO %1;DESCRIPCION DEL MEDICAMENTO %1;%2.5;%3;G%4")
                                 .arg(i)
                                 .arg(1 + i % 97)
                                 .arg(10 + i % 50)
                                 .arg(i % 300)
                           : fixedLine(i));
    for (int i = 1; i <= kBarcodes; ++i)
        lines.append(QStringLiteral("G;%1;84700%2").arg(i * 5).arg(i, 8, 10, QLatin1Char('0')));
    for (int i = 1; i <= kNotBlistered; ++i)
        lines.append(QStringLiteral("N;%1").arg(i * 25));
    const QString file = QDir(dir.path()).filePath(QStringLiteral("MED.txt"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        fail(file);
    f.write(toCp1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    f.close();

    // Every round starts from an empty catalogue for both.
    auto freshDatabase = [&](const QString& path) {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        QString why;
        if (!createDatabase(path, DatabaseKind::Main, &why))
            fail(why);
    };

    int first = 0, second = 0;
    double emptyMs = 0, fullMs = 0;
    QElapsedTimer t;
    // `between` (untimed) runs after the first import.
    auto importRun = [&](const std::function<void()>& between) {
        freshDatabase(main);
        TDMU dmu;
        QString why;
        if (!dmu.open(&why))
            fail(why);
        t.start();
        first = dmu.MedicamentosUpdateFromFileBotPlus(file);
        emptyMs = t.nsecsElapsed() / 1e6;
        if (between)
            between();
        t.restart();
        second = dmu.MedicamentosUpdateFromFileBotPlus(file);
        fullMs = t.nsecsElapsed() / 1e6;
    };

    // The floors: what a bare program must do. The file read whole as bytes
    // and walked line by line in place; each line's fields found where they
    // stand (split at ";", the fixed-width rows cut at their columns) and
    // trimmed; only the texts decoded, from Windows-1252 straight to the
    // UTF-8 the database stores; the numbers read from the bytes; every
    // value bound by the SQLite C API to statements prepared once, in one
    // transaction, on a connection opened as the program opens its own.
    // Into an empty catalogue every row is inserted. Over the catalogue that
    // holds the rows, each medication is updated or inserted: one look-up
    // of its row by id answers whether the row is there and already holds
    // the line's values (compared by SQLite as it stores them); a row that
    // does is left alone, any other is updated, a missing one inserted.
    // (Updating every row instead, with no look-up, took twice as long.)
    // The barcodes are added where missing, the not-blistered list is
    // written again. The rows written are the program's (compared below).
    const QString bare = QDir(dir.path()).filePath(QStringLiteral("bare.dat"));
    const Windows1252ToUtf8 decoder;
    // One import on the open connection `h`; `full` over the rows it holds.
    auto bareRun = [&](sqlite3* h, bool full) {
        {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                fail(file);
            const QByteArray bytes = in.readAll();
            sqliteRun(h, "BEGIN");
            sqliteRun(h, "DELETE FROM MedicamentoNoEmb");
            // The columns of each kind of line, bound as ?1..?6 (the id last)
            // in every statement of that kind.
            struct Kind {
                sqlite3_stmt *insert, *update = nullptr, *holds = nullptr;
            };
            auto kind = [&](const char* insert, const char* update, const char* holds) {
                Kind k{sqlitePrepare(h, insert)};
                if (full) {
                    k.update = sqlitePrepare(h, update);
                    k.holds = sqlitePrepare(h, holds);
                }
                return k;
            };
            const Kind lettered = kind(
                "INSERT INTO Medicamento (Medicamento, Descripcion, PVP, NIdMedicamento, IdMedAgru, Unidades, "
                "idMedicamento) VALUES (?1, ?2, ?3, '', ?4, ?5, ?6)",
                "UPDATE Medicamento SET Medicamento = ?1, Descripcion = ?2, PVP = ?3, NIdMedicamento = '', "
                "IdMedAgru = ?4, Unidades = ?5 WHERE idMedicamento = ?6",
                "SELECT Medicamento IS ?1 AND Descripcion IS ?2 AND PVP IS ?3 AND NIdMedicamento IS '' "
                "AND IdMedAgru IS ?4 AND Unidades IS ?5 FROM Medicamento WHERE idMedicamento = ?6");
            const Kind fixed = kind(
                "INSERT INTO Medicamento (Medicamento, Descripcion, PVP, NIdMedicamento, Unidades, SPD, "
                "Definido, idMedicamento) VALUES (?1, ?2, ?3, '', ?4, ?5, 1, ?6)",
                "UPDATE Medicamento SET Medicamento = ?1, Descripcion = ?2, PVP = ?3, NIdMedicamento = '', "
                "Unidades = ?4, SPD = ?5, Definido = 1 WHERE idMedicamento = ?6",
                "SELECT Medicamento IS ?1 AND Descripcion IS ?2 AND PVP IS ?3 AND NIdMedicamento IS '' "
                "AND Unidades IS ?4 AND SPD IS ?5 AND Definido IS 1 FROM Medicamento WHERE idMedicamento = ?6");
            sqlite3_stmt* bar = sqlitePrepare(
                h,
                full ? "INSERT INTO MediCodbar (idMedicamento, gtin) SELECT ?1, ?2 WHERE NOT EXISTS "
                       "(SELECT 1 FROM MediCodbar WHERE idMedicamento = ?1 AND gtin = ?2)"
                     : "INSERT INTO MediCodbar (idMedicamento, gtin) VALUES (?, ?)");
            sqlite3_stmt* noEmb = sqlitePrepare(h, "INSERT INTO MedicamentoNoEmb (idMedicamento) VALUES (?)");
            std::string texts[3][3]; // name, description, group of the three statements of a kind
            // Binds the six values of a line to each statement of its kind.
            auto bindAll = [&](const Kind& k, auto&& bind) {
                int i = 0;
                for (sqlite3_stmt* st : {k.insert, k.update, k.holds})
                    if (st)
                        bind(st, texts[i++]);
            };
            auto bindText = [&](sqlite3_stmt* st, int i, Field f, std::string& buffer) {
                bindDecoded(st, i, f, buffer, decoder);
            };
            auto bindUnits = [](sqlite3_stmt* st, int i, Field f) {
                const int units = wholeOf(f);
                if (units)
                    sqlite3_bind_int(st, i, units);
                else
                    sqlite3_bind_null(st, i);
            };
            auto write = [&](const Kind& k) {
                if (k.holds) {
                    const int rc = sqlite3_step(k.holds);
                    const bool there = rc == SQLITE_ROW, holds = there && sqlite3_column_int(k.holds, 0) != 0;
                    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                        fail(QString::fromUtf8(sqlite3_errmsg(h)));
                    sqlite3_reset(k.holds);
                    if (holds)
                        return;
                    if (there) {
                        sqliteStep(h, k.update);
                        return;
                    }
                }
                sqliteStep(h, k.insert);
            };
            forEachLine(bytes, [&](const char* line, const char* lineEnd) {
                if (lineEnd == line)
                    return;
                if (lineEnd - line > 1 && line[1] == ';') {
                    Field f[8];
                    const int n = splitFields(line, lineEnd, f, 8);
                    if (line[0] == 'M' && n >= 7) {
                        bindAll(lettered, [&](sqlite3_stmt* st, std::string* text) {
                            bindText(st, 1, f[2], text[0]);
                            bindText(st, 2, f[3], text[1]);
                            sqlite3_bind_double(st, 3, numberOf(f[4]));
                            bindText(st, 4, f[6], text[2]);
                            bindUnits(st, 5, f[5]);
                            sqlite3_bind_int64(st, 6, wholeOf(f[1]));
                        });
                        write(lettered);
                    } else if (line[0] == 'G' && n >= 3) {
                        sqlite3_bind_int64(bar, 1, wholeOf(f[1]));
                        bindText(bar, 2, f[2], texts[0][0]);
                        sqliteStep(h, bar);
                    } else if (line[0] == 'N' && n >= 2) {
                        sqlite3_bind_int64(noEmb, 1, wholeOf(f[1]));
                        sqliteStep(h, noEmb);
                    } else {
                        fail(QStringLiteral("the floor reads no such line"));
                    }
                } else if (lineEnd - line == 188) {
                    // id 2-8, name 9-58, description 59-158, price 159-171,
                    // units 172-184, flag 185.
                    bindAll(fixed, [&](sqlite3_stmt* st, std::string* text) {
                        bindText(st, 1, trimmed(line + 8, line + 58), text[0]);
                        bindText(st, 2, trimmed(line + 58, line + 158), text[1]);
                        sqlite3_bind_double(st, 3, numberOf(trimmed(line + 158, line + 171)));
                        bindUnits(st, 4, trimmed(line + 171, line + 184));
                        sqlite3_bind_int(st, 5, line[184] == '1' ? 1 : 0);
                        sqlite3_bind_int64(st, 6, wholeOf(trimmed(line + 1, line + 8)));
                    });
                    write(fixed);
                } else {
                    fail(QStringLiteral("the floor reads no such line"));
                }
            });
            for (sqlite3_stmt* st : {lettered.insert, lettered.update, lettered.holds, fixed.insert, fixed.update,
                                     fixed.holds, bar, noEmb})
                sqlite3_finalize(st);
            sqliteRun(h, "COMMIT");
        }
    };
    // Both floors in turn on one connection, as the program's imports run
    // on its own, timed as those are: from the open connection to the
    // commit (creating, opening and closing the database are left out of
    // both). `between` (untimed) runs after the first.
    double emptyFloorMs = 0, fullFloorMs = 0;
    auto bareImports = [&](const std::function<void()>& between) {
        freshDatabase(bare);
        if (!openDatabaseFile(QStringLiteral("bare"), bare).ok())
            fail(bare);
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bare"));
            sqlite3* h = sqliteHandle(db);
            t.start();
            bareRun(h, false);
            emptyFloorMs = t.nsecsElapsed() / 1e6;
            if (between)
                between();
            t.restart();
            bareRun(h, true);
            fullFloorMs = t.nsecsElapsed() / 1e6;
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    };
    // Round by round: the program's two imports, then the floor's two.
    std::vector<double> emptyRounds, fullRounds, emptyFloorRounds, fullFloorRounds;
    int written = 0, bareWritten = 0;
    for (int i = 0; i < kRounds; ++i) {
        QByteArray emptyDigest;
        importRun(i == 0 ? std::function<void()>([&] { emptyDigest = catalogueDigest(main, &written); }) : nullptr);
        emptyRounds.push_back(emptyMs);
        fullRounds.push_back(fullMs);
        bareImports(i == 0 ? std::function<void()>([&] {
            if (emptyDigest != catalogueDigest(bare, &bareWritten))
                fail(QStringLiteral("the floor's catalogue is not the program's after the import into an empty one"));
        })
                           : nullptr);
        emptyFloorRounds.push_back(emptyFloorMs);
        fullFloorRounds.push_back(fullFloorMs);
        if (i == 0 && catalogueDigest(main, nullptr) != catalogueDigest(bare, nullptr))
            fail(QStringLiteral("the floor's catalogue is not the program's after the import over the full one"));
    }
    const RoundsResult empty = paired(emptyRounds, emptyFloorRounds);
    const RoundsResult full = paired(fullRounds, fullFloorRounds);

    std::printf("medication file: %d medications, %d barcodes, %d not-blistered ids (%d rows), %d rounds\n",
                kMedications, kBarcodes, kNotBlistered, kRows, kRounds);
    std::printf("import into an empty catalogue: %.0f rows/s (median; %d medication rows written)\n",
                rate(kRows, empty.work.median), first);
    std::printf("import into the full catalogue: %.0f rows/s (median; %d medication rows written)\n",
                rate(kRows, full.work.median), second);
    std::printf("both catalogues hold the same rows (%d medications) after each import\n", written);
    printRounds("import into an empty catalogue against the file walked in place, its rows inserted bare", empty);
    printRounds("import into the full catalogue against the file walked in place, its rows updated or inserted bare",
                full);
    return 0;
}

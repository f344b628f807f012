// Writes a medication file of 50,000 medications (half "M" records, half
// 188-character fixed-width records with their blister flag), 10,000 "G"
// barcodes and 2,000 "N" ids; imports it through the updater's data module
// into an empty catalogue, then again into the catalogue that now holds
// those rows (the fixed-width rows are unchanged then, the "M" rows are
// always rewritten). Its floor, in interleaved rounds: the same file walked
// in place as bytes, only its texts decoded, and the same rows inserted into
// a fresh database through the SQLite C API in one transaction (the two
// catalogues are compared row by row). Prints min, median and max of both
// and their ratio.
#include "base/Cp1252.h"
#include "base/db/Database.h"
#include "updater/UpdaterData.h"
#include "../common/BareDecode.h"
#include "../common/BareSqlite.h"
#include "../common/Rounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCryptographicHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {
constexpr int kMedications = 50000;
constexpr int kBarcodes = 10000;
constexpr int kNotBlistered = 2000;
constexpr int kRows = kMedications + kBarcodes + kNotBlistered;
constexpr int kRounds = 7;

QString padded(const QString& s, int width, bool right = false)
{
    return right ? s.rightJustified(width, ' ', true) : s.leftJustified(width, ' ', true);
}

QString fixedLine(int id)
{
    // 188 layout: id 2-8, name 9-58, description 59-158, price 159-171,
    // units 172-184, flag 185.
    QString l = QStringLiteral("1") + padded(QString::number(id), 7) + padded(QStringLiteral("MEDICAMENTO %1").arg(id), 50)
        + padded(QStringLiteral("DESCRIPCION DEL MEDICAMENTO %1 COMPRIMIDOS").arg(id), 100)
        + padded(QString::number(1 + id % 97) + QStringLiteral(".25"), 13, true) + padded(QString::number(10 + id % 50), 13, true)
        + QString::number(id % 2);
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
        const char* const tables[] = {"SELECT idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, IdMedAgru, SPD, "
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
                    hash.addData((q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString()).toUtf8() + '|');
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
                                 .arg(i).arg(1 + i % 97).arg(10 + i % 50).arg(i % 300)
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
    auto importRun = [&] {
        freshDatabase(main);
        TDMU dmu;
        QString why;
        if (!dmu.open(&why))
            fail(why);
        t.start();
        first = dmu.MedicamentosUpdateFromFileBotPlus(file);
        emptyMs = t.nsecsElapsed() / 1e6;
        t.restart();
        second = dmu.MedicamentosUpdateFromFileBotPlus(file);
        fullMs = t.nsecsElapsed() / 1e6;
    };
    std::vector<double> fullRounds;

    // The floor: what a bare program must do. The file read whole as bytes
    // and walked line by line in place; each line's fields found where they
    // stand (split at ";", the fixed-width rows cut at their columns) and
    // trimmed; only the texts decoded, from Windows-1252 straight to the
    // UTF-8 the database stores; the numbers read from the bytes; every
    // value bound by the SQLite C API to statements prepared once, in one
    // transaction, into an empty catalogue on a connection opened as the
    // program opens its own. The rows written are the program's (compared
    // below).
    const QString bare = QDir(dir.path()).filePath(QStringLiteral("bare.dat"));
    const Windows1252ToUtf8 decoder;
    auto bareRun = [&] {
        freshDatabase(bare);
        if (!openDatabaseFile(QStringLiteral("bare"), bare).ok())
            fail(bare);
        t.start();
        {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                fail(file);
            const QByteArray bytes = in.readAll();
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bare"));
            sqlite3* h = sqliteHandle(db);
            sqliteRun(h, "BEGIN");
            sqliteRun(h, "DELETE FROM MedicamentoNoEmb");
            sqlite3_stmt* lettered = sqlitePrepare(h, "INSERT INTO Medicamento (Medicamento, Descripcion, PVP, NIdMedicamento, "
                                                      "IdMedAgru, Unidades, idMedicamento) VALUES (?, ?, ?, '', ?, ?, ?)");
            sqlite3_stmt* fixed = sqlitePrepare(h, "INSERT INTO Medicamento (Medicamento, Descripcion, PVP, NIdMedicamento, "
                                                   "Unidades, SPD, Definido, idMedicamento) VALUES (?, ?, ?, '', ?, ?, 1, ?)");
            sqlite3_stmt* bar = sqlitePrepare(h, "INSERT INTO MediCodbar (idMedicamento, gtin) VALUES (?, ?)");
            sqlite3_stmt* noEmb = sqlitePrepare(h, "INSERT INTO MedicamentoNoEmb (idMedicamento) VALUES (?)");
            std::string name, description, group;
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
            forEachLine(bytes, [&](const char* line, const char* lineEnd) {
                if (lineEnd == line)
                    return;
                if (lineEnd - line > 1 && line[1] == ';') {
                    Field f[8];
                    const int n = splitFields(line, lineEnd, f, 8);
                    if (line[0] == 'M' && n >= 7) {
                        bindText(lettered, 1, f[2], name);
                        bindText(lettered, 2, f[3], description);
                        sqlite3_bind_double(lettered, 3, numberOf(f[4]));
                        bindText(lettered, 4, f[6], group);
                        bindUnits(lettered, 5, f[5]);
                        sqlite3_bind_int64(lettered, 6, wholeOf(f[1]));
                        sqliteStep(h, lettered);
                    } else if (line[0] == 'G' && n >= 3) {
                        sqlite3_bind_int64(bar, 1, wholeOf(f[1]));
                        bindText(bar, 2, f[2], name);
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
                    bindText(fixed, 1, trimmed(line + 8, line + 58), name);
                    bindText(fixed, 2, trimmed(line + 58, line + 158), description);
                    sqlite3_bind_double(fixed, 3, numberOf(trimmed(line + 158, line + 171)));
                    bindUnits(fixed, 4, trimmed(line + 171, line + 184));
                    sqlite3_bind_int(fixed, 5, line[184] == '1' ? 1 : 0);
                    sqlite3_bind_int64(fixed, 6, wholeOf(trimmed(line + 1, line + 8)));
                    sqliteStep(h, fixed);
                } else {
                    fail(QStringLiteral("the floor reads no such line"));
                }
            });
            for (sqlite3_stmt* st : {lettered, fixed, bar, noEmb})
                sqlite3_finalize(st);
            sqliteRun(h, "COMMIT");
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    };
    auto importTimed = [&] {
        importRun();
        fullRounds.push_back(fullMs);
    };
    // The import's own figure is the empty-catalogue import; the second
    // import (over the full catalogue) is reported beside it.
    std::vector<double> emptyRounds, floorRounds;
    int written = 0, bareWritten = 0;
    for (int i = 0; i < kRounds; ++i) {
        importTimed();
        emptyRounds.push_back(emptyMs);
        floorRounds.push_back(millisecondsOf(bareRun));
        if (i == 0 && catalogueDigest(main, &written) != catalogueDigest(bare, &bareWritten))
            fail(QStringLiteral("the floor's catalogue is not the program's"));
    }
    RoundsResult r{spreadOf(emptyRounds), spreadOf(floorRounds)};
    const Spread full = spreadOf(fullRounds);

    std::printf("medication file: %d medications, %d barcodes, %d not-blistered ids (%d rows), %d rounds\n", kMedications,
                kBarcodes, kNotBlistered, kRows, kRounds);
    std::printf("import into an empty catalogue: %.0f rows/s (median; %d medication rows written)\n",
                rate(kRows, r.work.median), first);
    std::printf("import into the full catalogue: %.1f / %.1f / %.1f ms, %.0f rows/s (median; %d medication rows written); "
                "%.2fx the floor\n",
                full.min, full.median, full.max, rate(kRows, full.median), second,
                r.floor.median > 0 ? full.median / r.floor.median : 0.0);
    std::printf("both catalogues hold the same rows (%d medications)\n", written);
    printRounds("import into an empty catalogue against the file walked in place, its fields bound bare", r);
    return 0;
}

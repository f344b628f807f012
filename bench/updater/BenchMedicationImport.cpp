// Writes a medication file of 50,000 medications (half "M" records, half
// 188-character fixed-width records with their blister flag), 10,000 "G"
// barcodes and 2,000 "N" ids; imports it through the updater's data module
// into an empty catalogue, then again into the catalogue that now holds
// those rows (the fixed-width rows are unchanged then, the "M" rows are
// always rewritten). Its floor, in interleaved rounds: the same file read,
// decoded and split, and the same rows inserted into a fresh database with
// plain prepared statements in one transaction. Prints min, median and max
// of both and their ratio.
#include "base/Cp1252.h"
#include "base/db/Database.h"
#include "updater/UpdaterData.h"
#include "../common/BareDecode.h"
#include "../common/Rounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {
constexpr int kMedications = 50000;
constexpr int kBarcodes = 10000;
constexpr int kNotBlistered = 2000;
constexpr int kRows = kMedications + kBarcodes + kNotBlistered;
constexpr int kRounds = 5;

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

void exec(QSqlQuery& q)
{
    if (!q.exec())
        fail(q.lastError().text());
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

    // The floor: the file read, decoded from Windows-1252 by iconv over the
    // whole buffer, split into lines and fields (the fixed-width rows cut at
    // their columns) and the rows inserted through prepared statements in
    // one transaction into an empty catalogue.
    const QString bare = QDir(dir.path()).filePath(QStringLiteral("bare.dat"));
    auto bareRun = [&] {
        freshDatabase(bare);
        if (!openDatabaseFile(QStringLiteral("bare"), bare).ok())
            fail(bare);
        t.start();
        {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                fail(file);
            QByteArray bytes = in.readAll();
            const QString text = decodeWindows1252Bare(std::move(bytes));
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bare"));
            db.transaction();
            QSqlQuery med(db), bar(db), noEmb(db);
            med.prepare(QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, PVP, NIdMedicamento, "
                                       "Unidades, IdMedAgru) VALUES (?, ?, ?, ?, ?, ?, ?)"));
            bar.prepare(QStringLiteral("INSERT INTO MediCodbar (idMedicamento, gtin) VALUES (?, ?)"));
            noEmb.prepare(QStringLiteral("INSERT INTO MedicamentoNoEmb (idMedicamento) VALUES (?)"));
            for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
                if (line.endsWith(u'\r'))
                    line.chop(1);
                if (line.startsWith(u"M;")) {
                    const QList<QStringView> f = line.split(u';');
                    med.bindValue(0, f.value(1).toLongLong());
                    med.bindValue(1, f.value(2).toString());
                    med.bindValue(2, f.value(3).toString());
                    med.bindValue(3, f.value(4).toDouble());
                    med.bindValue(4, QStringLiteral(""));
                    med.bindValue(5, f.value(5).toInt());
                    med.bindValue(6, f.value(6).toString());
                    exec(med);
                } else if (line.startsWith(u"G;")) {
                    const QList<QStringView> f = line.split(u';');
                    bar.bindValue(0, f.value(1).toLongLong());
                    bar.bindValue(1, f.value(2).toString());
                    exec(bar);
                } else if (line.startsWith(u"N;")) {
                    noEmb.bindValue(0, line.mid(2).toLongLong());
                    exec(noEmb);
                } else {
                    med.bindValue(0, line.mid(1, 7).trimmed().toLongLong());
                    med.bindValue(1, line.mid(8, 50).trimmed().toString());
                    med.bindValue(2, line.mid(58, 100).trimmed().toString());
                    med.bindValue(3, line.mid(158, 13).trimmed().toDouble());
                    med.bindValue(4, QStringLiteral(""));
                    med.bindValue(5, line.mid(171, 13).trimmed().toInt());
                    med.bindValue(6, QVariant());
                    exec(med);
                }
            }
            db.commit();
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
    for (int i = 0; i < kRounds; ++i) {
        importTimed();
        emptyRounds.push_back(emptyMs);
        floorRounds.push_back(millisecondsOf(bareRun));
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
    printRounds("import into an empty catalogue against the file read, decoded, split and bulk-inserted bare", r);
    return 0;
}

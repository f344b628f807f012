// Writes a medication file of 50,000 medications (half "M" records, half
// 188-character fixed-width records with their blister flag), 10,000 "G"
// barcodes and 2,000 "N" ids; imports it through the updater's data module
// into an empty catalogue, then again into the catalogue that now holds
// those rows (the fixed-width rows are unchanged then, the "M" rows are
// always rewritten); then inserts the same rows into a fresh database with
// plain prepared statements in one transaction. Prints rows per second.
#include "base/Cp1252.h"
#include "base/db/Database.h"
#include "updater/UpdaterData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;

namespace {
constexpr int kMedications = 50000;
constexpr int kBarcodes = 10000;
constexpr int kNotBlistered = 2000;
constexpr int kRows = kMedications + kBarcodes + kNotBlistered;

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

double rate(int rows, qint64 ms)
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

    TDMU dmu;
    if (!dmu.open(&error))
        fail(error);
    QElapsedTimer t;
    t.start();
    const int first = dmu.MedicamentosUpdateFromFileBotPlus(file);
    const qint64 emptyMs = t.elapsed();
    t.restart();
    const int second = dmu.MedicamentosUpdateFromFileBotPlus(file);
    const qint64 fullMs = t.elapsed();
    dmu.close();

    // The same rows, bare: prepared inserts in one transaction.
    const QString bare = QDir(dir.path()).filePath(QStringLiteral("bare.dat"));
    if (!createDatabase(bare, DatabaseKind::Main, &error))
        fail(error);
    if (!openDatabaseFile(QStringLiteral("bare"), bare).ok())
        fail(bare);
    qint64 bareMs = 0;
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bare"));
        t.restart();
        db.transaction();
        QSqlQuery med(db), bar(db), noEmb(db);
        med.prepare(QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, PVP, NIdMedicamento, "
                                   "Unidades, IdMedAgru) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        bar.prepare(QStringLiteral("INSERT INTO MediCodbar (idMedicamento, gtin) VALUES (?, ?)"));
        noEmb.prepare(QStringLiteral("INSERT INTO MedicamentoNoEmb (idMedicamento) VALUES (?)"));
        for (int i = 1; i <= kMedications; ++i) {
            med.bindValue(0, i);
            med.bindValue(1, QStringLiteral("MEDICAMENTO %1").arg(i));
            med.bindValue(2, QStringLiteral("DESCRIPCION DEL MEDICAMENTO %1").arg(i));
            med.bindValue(3, 1.5 + i % 97);
            med.bindValue(4, QStringLiteral(""));
            med.bindValue(5, 10 + i % 50);
            med.bindValue(6, QStringLiteral("G%1").arg(i % 300));
            exec(med);
        }
        for (int i = 1; i <= kBarcodes; ++i) {
            bar.bindValue(0, i * 5);
            bar.bindValue(1, QStringLiteral("84700%1").arg(i, 8, 10, QLatin1Char('0')));
            exec(bar);
        }
        for (int i = 1; i <= kNotBlistered; ++i) {
            noEmb.bindValue(0, i * 25);
            exec(noEmb);
        }
        db.commit();
        bareMs = t.elapsed();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));

    std::printf("medication file: %d medications, %d barcodes, %d not-blistered ids (%d rows)\n", kMedications, kBarcodes,
                kNotBlistered, kRows);
    std::printf("import into an empty catalogue:   %6lld ms, %8.0f rows/s (%d medication rows written)\n",
                static_cast<long long>(emptyMs), rate(kRows, emptyMs), first);
    std::printf("import into the full catalogue:   %6lld ms, %8.0f rows/s (%d medication rows written)\n",
                static_cast<long long>(fullMs), rate(kRows, fullMs), second);
    std::printf("bare prepared bulk insert:        %6lld ms, %8.0f rows/s\n", static_cast<long long>(bareMs),
                rate(kRows, bareMs));
    std::printf("import at %.0f%% (empty) and %.0f%% (full) of the bare insert rate\n",
                100.0 * rate(kRows, emptyMs) / rate(kRows, bareMs), 100.0 * rate(kRows, fullMs) / rate(kRows, bareMs));
    return 0;
}

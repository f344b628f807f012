// Imports a 200-resident care-home prescription file (8 products at four
// times, 7 days: 11,200 "05" records), every resident linked to a patient
// with four of the eight products in treatment, and compares the whole
// import (read, link, compare with the treatments, store the interface)
// with reading the same file alone (LeerPedidoResiplus), in interleaved
// rounds.
#include "../common/Rounds.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "interfaces/exchange/CareHomeInterface.h"
#include "interfaces/orders/TextOrders.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;
using namespace qorv::bench;

namespace {

constexpr int kResidents = 200;
constexpr int kProducts = 8;
constexpr int kRounds = 5;
const QDate kStart(2024, 3, 4);
const char* const kQuantities[] = {"1,00", "0,50", "1,50", "0,25"};
const char* const kTimes[] = {"0800", "1300", "2000", "2300"};

QByteArray careHomeFile()
{
    QByteArray out = "01;R;RESIDENCIA;;;;;;;;1\r\n";
    for (int p = 1; p <= kResidents; ++p) {
        out += "03;" + QByteArray::number(p) + ";RESIDENTE;" + QByteArray::number(p) + "\r\n";
        for (int day = 0; day < 7; ++day) {
            const QByteArray date = kStart.addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1();
            for (int d = 0; d < kProducts; ++d) {
                QByteArray r = "05;" + QByteArray::number(p) + ";" + QByteArray::number(700000 + d) + ";PRODUCTO "
                    + QByteArray::number(d);
                for (int take = 0; take < 4; ++take)
                    r += QByteArray(";") + kTimes[take] + ";" + kQuantities[(take + d) % 4];
                r += ";;;;;;;;;;;;DR;" + kStart.toString(QStringLiteral("yyyyMMdd")).toLatin1() + ";;" + date + "\r\n";
                out += r;
            }
        }
    }
    return out + "99;\r\n";
}

int checkDigit(int six)
{
    const QString s = QString::number(six);
    int t = 27;
    for (int i = 0; i < 6; ++i)
        t += (s.at(i).digitValue()) * (i % 2 ? 3 : 1);
    return (10 - t % 10) % 10;
}

void fill(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    for (int d = 0; d < kProducts; ++d) {
        const int code = (700000 + d) * 10 + checkDigit(700000 + d);
        insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                  {{QStringLiteral("idMedicamento"), code}, {QStringLiteral("Medicamento"), QStringLiteral("PRODUCTO %1").arg(d)},
                   {QStringLiteral("Definido"), 1}, {QStringLiteral("SPD"), 1}});
    }
    for (int p = 1; p <= kResidents; ++p) {
        const qint64 id = insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                    {{QStringLiteral("Nombre"), QStringLiteral("RESIDENTE %1").arg(p)},
                                     {QStringLiteral("refPaciente"), QStringLiteral("R%1").arg(p)},
                                     {QStringLiteral("IDPaResi"), QString::number(p)},
                                     {QStringLiteral("CodCategoria"), 3},
                                     {QStringLiteral("Iactivo"), 1}});
        for (int d = 0; d < kProducts; d += 2) {
            const int code = (700000 + d) * 10 + checkDigit(700000 + d);
            insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"),
                      {{QStringLiteral("idPaciente"), id}, {QStringLiteral("idMedicamento"), code},
                       {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")}, {QStringLiteral("IactTrat"), 1}});
        }
    }
    tx.commit();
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
    const QString path = dir.filePath(QStringLiteral("resi.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(careHomeFile()) < 0)
        return 1;
    f.close();
    int rows = 0;
    const RoundsResult r = interleave(
        kRounds,
        [&] {
            QList<ResiDetail> detail;
            ImportarResiplus(dm, path, QString(), 3, detail);
            ReemplazarInterfaceResi(dm, path, QStringLiteral("RESIDENCIA"), detail, QStringLiteral("BENCH"));
            rows = int(detail.size());
        },
        [&] {
            OrderTables t;
            LeerPedidoResiplus(leerLineasPedido(path), t, BandasResidenciaPorDefecto());
        });
    std::printf("%d residents, %d products, 7 days: %d detail rows\n", kResidents, kProducts, rows);
    printRounds("care-home import and comparison vs reading alone", r);
    return 0;
}

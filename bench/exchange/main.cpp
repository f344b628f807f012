// Imports a 200-resident care-home prescription file (8 products at four
// times, 7 days: 11,200 "05" records), every resident linked to a patient
// with four of the eight products in treatment, and compares the whole
// import (read, link, compare with the treatments, store the interface)
// with a bare floor in interleaved rounds: the same file read
// (LeerPedidoResiplus), the category's residents with their treatment lines
// and catalogue rows read in one query, and the interface stored bare (the
// previous one deleted; header, 200 residents and 1,600 detail rows inserted
// through statements prepared once, in one transaction).
#include "../common/Rounds.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "interfaces/exchange/CareHomeInterface.h"
#include "interfaces/orders/TextOrders.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;
using namespace qorv::bench;

namespace {

constexpr int kResidents = 200;
constexpr int kProducts = 8;
constexpr int kRounds = 11;
const QDate kStart(2024, 3, 4);
const char* const kQuantities[] = {"1,00", "0,50", "1,50", "0,25"};
const char* const kTimes[] = {"0800", "1300", "2000", "2300"};

// Writes one "01" line, then for each resident a "03" line followed by its 56 "05" records, and a
// closing "99". Lines end in CR LF.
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
                // The quantities shift by one place per product: product 0 takes 1,00 0,50 1,50
                // 0,25 and product 1 takes 0,50 1,50 0,25 1,00.
                for (int take = 0; take < 4; ++take)
                    r += QByteArray(";") + kTimes[take] + ";" + kQuantities[(take + d) % 4];
                // Carries two dates: kStart, the same in every record, and in the last field the
                // day the record is for.
                r += ";;;;;;;;;;;;DR;" + kStart.toString(QStringLiteral("yyyyMMdd")).toLatin1() + ";;" + date + "\r\n";
                out += r;
            }
        }
    }
    return out + "99;\r\n";
}

// Needs a number of exactly six digits. Weights alternate 1 and 3 from the left: 700000 gives 27 +
// 7 = 34 and digit 6, and 700001 gives 37 and digit 3. The outer remainder turns a 10 into 0.
int checkDigit(int six)
{
    const QString s = QString::number(six);
    int t = 27;
    for (int i = 0; i < 6; ++i)
        t += (s.at(i).digitValue()) * (i % 2 ? 3 : 1);
    return (10 - t % 10) % 10;
}

// Products and patients go in before the treatments that refer to them, all in one transaction.
void fill(TDM& dm)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    for (int d = 0; d < kProducts; ++d) {
        const int code = (700000 + d) * 10 + checkDigit(700000 + d);
        insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                  {{QStringLiteral("idMedicamento"), code},
                   {QStringLiteral("Medicamento"), QStringLiteral("PRODUCTO %1").arg(d)},
                   {QStringLiteral("Definido"), 1},
                   {QStringLiteral("SPD"), 1}});
    }
    for (int p = 1; p <= kResidents; ++p) {
        // IDPaResi repeats the resident number written in the file, which is how bareImport finds
        // the patient. Category 3 is the one both imports ask for.
        const qint64 id = insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                    {{QStringLiteral("Nombre"), QStringLiteral("RESIDENTE %1").arg(p)},
                                     {QStringLiteral("refPaciente"), QStringLiteral("R%1").arg(p)},
                                     {QStringLiteral("IDPaResi"), QString::number(p)},
                                     {QStringLiteral("CodCategoria"), 3},
                                     {QStringLiteral("Iactivo"), 1}});
        // Steps by two, so products 0, 2, 4 and 6 are in treatment and the other four appear only
        // in the file.
        for (int d = 0; d < kProducts; d += 2) {
            const int code = (700000 + d) * 10 + checkDigit(700000 + d);
            insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"),
                      {{QStringLiteral("idPaciente"), id},
                       {QStringLiteral("idMedicamento"), code},
                       {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                       {QStringLiteral("IactTrat"), 1}});
        }
    }
    tx.commit();
}

// Turns a failed statement into an exception, so a round cannot go on and be timed with rows
// missing.
void exec(QSqlQuery& q)
{
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
}

// Only the unavoidable work of the import: the file read, what the
// comparison must look at read in one query, and the rows stored.
int bareImport(QSqlDatabase db, const QString& path)
{
    // Owns the loads that residentOfLoad points into, so it has to live, unchanged, until the last
    // detail row is stored.
    OrderTables t;
    LeerPedidoResiplus(leerLineasPedido(path), t, BandasResidenciaPorDefecto());
    QSqlQuery read(db);
    // Rows are read once in order, so the query need not keep those already passed.
    read.setForwardOnly(true);
    // The left joins keep residents without treatments. Only columns 0 and 2 are used afterwards;
    // the others are selected because the comparison would need them.
    read.prepare(
        QStringLiteral("SELECT P.idPaciente, P.refPaciente, P.IDPaResi, S.id, S.idMedicamento, S.Dosis, S.SPDP,"
                       " S.IactTrat, M.SPD, M.Definido, M.Medicamento FROM Paciente P"
                       " LEFT JOIN SPD S ON S.idPaciente = P.idPaciente"
                       " LEFT JOIN Medicamento M ON M.idMedicamento = S.idMedicamento WHERE P.CodCategoria = ?"));
    read.addBindValue(3);
    exec(read);
    QHash<int, int> patientOfResident;
    // A patient comes back once per treatment, four times here, and inserting the same pair again
    // changes nothing: 800 rows leave 200 entries.
    while (read.next())
        patientOfResident.insert(read.value(2).toInt(), read.value(0).toInt());

    Transaction tx(db);
    QSqlQuery q(db);
    // Details go first and the header last, so no remaining row refers to a deleted one.
    for (const char* table : {"InterfaceResiPatDet", "InterfaceResiPat", "InterfaceResi"}) {
        q.prepare(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(q);
    }
    q.prepare(
        QStringLiteral("INSERT INTO InterfaceResi (Autor, Categoria, Fecha, Dia, Fichero) VALUES (?, ?, ?, ?, ?)"));
    const QDateTime now = QDateTime::currentDateTime();
    for (const QVariant& v :
         {QVariant(QStringLiteral("BENCH")), QVariant(QStringLiteral("RESIDENCIA")), QVariant(dbDateTime(now)),
          QVariant(now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))), QVariant(path)})
        q.addBindValue(v);
    exec(q);
    // Read before the residents are stored, as both their rows and the detail rows carry it.
    const qint64 header = q.lastInsertId().toLongLong();
    QSqlQuery resident(db);
    resident.prepare(
        QStringLiteral("INSERT INTO InterfaceResiPat (IDinterface, PatientID, IDPaciente, fecini, fecfin, PatientName)"
                       " VALUES (?, ?, ?, ?, ?, ?)"));
    QSqlQuery detail(db);
    // Positions count only the question marks, from 0 to 7. The literal 'MM' is not one of them,
    // so position 2 is fecini, the fourth column.
    detail.prepare(QStringLiteral("INSERT INTO InterfaceResiPatDet (IDinterface, IDIntResiPaci, Accion, fecini, fecfin,"
                                  " IDMedicamento, NDosis, Medicamento, Medico, SPD, Definido, ExisteDB)"
                                  " VALUES (?, ?, 'MM', ?, ?, ?, ?, ?, ?, 1, 1, 1)"));
    QHash<qint64, std::pair<qint64, const OrderLoad*>> residentOfLoad;
    for (const OrderLoad& load : t.loads) {
        resident.bindValue(0, header);
        resident.bindValue(1, load.PatientId);
        // A resident without a patient in the category gets 0, the default of value().
        resident.bindValue(2, patientOfResident.value(load.PatientId.toInt()));
        resident.bindValue(3, dbDate(load.fecini));
        resident.bindValue(4, dbDate(load.fecFin));
        resident.bindValue(5, load.PatientName);
        exec(resident);
        residentOfLoad.insert(load.Numcarga, {resident.lastInsertId().toLongLong(), &load});
    }
    int rows = 0;
    for (const DoseTotal& total : t.totals) {
        // The Numcarga of each total must be among the loads: an unknown one would give a null
        // `load`, which is used below.
        const auto& [residentId, load] = residentOfLoad.value(total.Numcarga);
        // The dose text: the four takes of the first day.
        const QString dose = QStringLiteral("%1-%2-%3-%4")
                                 .arg(total.amounts[0].toDouble())
                                 .arg(total.amounts[1].toDouble())
                                 .arg(total.amounts[2].toDouble())
                                 .arg(total.amounts[3].toDouble());
        detail.bindValue(0, header);
        detail.bindValue(1, residentId);
        detail.bindValue(2, dbDate(load->fecini));
        detail.bindValue(3, dbDate(load->fecFin));
        detail.bindValue(4, total.IDMedicamento.toLongLong() * 10);
        detail.bindValue(5, dose);
        detail.bindValue(6, total.Medicamento);
        detail.bindValue(7, total.Medico);
        exec(detail);
        ++rows;
    }
    tx.commit();
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the data module, so it is destroyed after it and the folder goes only once
    // the module is gone.
    QTemporaryDir dir;
    // The folder and program name are set before the module is created and opened.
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
    // Closing flushes the text to disk before the imports read it by path.
    f.close();
    int rows = 0, bareRows = 0;
    const RoundsResult r = interleave(
        kRounds,
        [&] {
            // A new list each round, so the rows counted are those of one import.
            QList<ResiDetail> detail;
            ImportarResiplus(dm, path, QString(), 3, detail);
            ReemplazarInterfaceResi(dm, path, QStringLiteral("RESIDENCIA"), detail, QStringLiteral("BENCH"));
            rows = int(detail.size());
        },
        [&] { bareRows = bareImport(dm.mainDb(), path); });
    // The two row counts are printed side by side for comparison; they do not change the exit
    // status.
    std::printf("%d residents, %d products, 7 days: %d detail rows stored (floor: %d)\n", kResidents, kProducts, rows,
                bareRows);
    printRounds("care-home import, comparison and storing vs reading and storing bare", r);
    return 0;
}

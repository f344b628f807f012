/*
 * Fills a data module's main database with generated rows whose values derive from loop counters,
 * so the same sizes give the same data on every run. Medications and patients go in first, then
 * the treatment lines and weekly loads that refer to them by computed ids. A single transaction
 * spans all inserts, and a failed one ends the process before the commit.
 */
#pragma once
// A synthetic pharmacy for the benchmarks: medications, patients with Spanish
// names, treatment lines and weekly loads with their lines, written straight
// into an open data module's main database in one transaction.
#include "base/db/Database.h"
#include "data/DataModule.h"

#include <QDate>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>

namespace qorv::bench {

// Both patients and medications serve as modulo divisors and linesPerLoad as a plain one, so none
// of the three may be zero.
struct PharmacySize {
    int patients = 10000;
    int treatmentLines = 80000;
    int loadLines = 500000;
    int linesPerLoad = 10;
    int medications = 2000;
};

// std::exit does not unwind the caller's stack, so its local objects are not destroyed and its
// commit is not reached.
inline void execOrDie(QSqlQuery& q)
{
    if (!q.exec()) {
        std::fprintf(stderr, "SQL failed\n");
        std::exit(1);
    }
}

inline void fillPharmacy(TDM& dm, const PharmacySize& n)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, SPD) VALUES (?,?,?,1)"));
    for (int m = 1; m <= n.medications; ++m) {
        // Ids run from 600001 to 600000 + medications; the treatment and load lines below compute
        // theirs within that same range.
        q.bindValue(0, 600000 + m);
        q.bindValue(1, QStringLiteral("MEDICAMENTO %1").arg(m));
        q.bindValue(2, QStringLiteral("%1 MG COMPRIMIDOS").arg(m % 50 + 1));
        execOrDie(q);
    }
    static const char* names[] = {"ANA",     "JUAN",  "MARIA",  "JOSE",  "CARMEN",
                                  "ANTONIO", "LUCIA", "MANUEL", "PILAR", "FRANCISCO"};
    static const char* surnames[] = {"GARCIA", "LOPEZ", "MARTIN", "SANCHEZ", "PEREZ",
                                     "GOMEZ",  "RUIZ",  "DIAZ",   "MORENO",  "NUÑEZ"};
    // idPaciente is left to the database, while later inserts assume ids 1 to n.patients, so the
    // table has to start out fresh.
    q.prepare(
        QStringLiteral("INSERT INTO Paciente (refPaciente, DNI, Nombre, Telefono, Iactivo, CodCategoria, FechaAlta) "
                       "VALUES (?,?,?,?,1,?,?)"));
    for (int p = 1; p <= n.patients; ++p) {
        q.bindValue(0, QStringLiteral("REF%1").arg(p, 6, 10, QLatin1Char('0')));
        q.bindValue(1, QStringLiteral("%1X").arg(10000000 + p * 7));
        // Successive digits of p pick the names and p itself is appended, keeping each one
        // distinct: 123 gives "SANCHEZ MARTIN JUAN123".
        q.bindValue(2,
                    QString(QStringLiteral("%1 %2 %3")
                                .arg(QString::fromUtf8(surnames[p % 10]), QString::fromUtf8(surnames[(p / 10) % 10]),
                                     QLatin1String(names[(p / 100) % 10]))
                            + QString::number(p)));
        q.bindValue(3, QStringLiteral("6%1").arg(p, 8, 10, QLatin1Char('0')));
        q.bindValue(4, p % 20);
        q.bindValue(5, QStringLiteral("2020-01-01T00:00:00"));
        execOrDie(q);
    }
    q.prepare(QStringLiteral("INSERT INTO SPD (idPaciente, idMedicamento, Dosis, Inicio, IactTrat, Cantidad) "
                             "VALUES (?,?,'1-0-1','2024-01-01T00:00:00',1,30)"));
    for (int s = 0; s < n.treatmentLines; ++s) {
        q.bindValue(0, s % n.patients + 1);
        q.bindValue(1, 600001 + (s * 7) % n.medications);
        execOrDie(q);
    }
    q.prepare(QStringLiteral("INSERT INTO Usuario (Nombre, username, idPerfil) VALUES ('FARMACEUTICA', 'farma', 1)"));
    execOrDie(q);
    QSqlQuery load(db), line(db);
    load.prepare(
        QStringLiteral("INSERT INTO Recarga (refRecarga, idPaciente, FechaInicio, FechaFin, FechaRealizado, Estado, "
                       "idUsuario, LEntrega, FechaEntrega, Bano, BNCorreAno, BNcorreAnoFarma) "
                       "VALUES (?,?,?,?,?,0,1,0,?,?,?,?)"));
    line.prepare(QStringLiteral(
        "INSERT INTO RecargaLinea (IDRECARGA, IDMEDICAMENTO, CANTIDAD, DOSIS, LOTE, SPD, MEDICAMENTO) "
        "VALUES (?,?,14,'1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;','L123',1,'MEDICAMENTO')"));
    // Integer division drops an incomplete last load: 25 lines at 10 per load make 2 loads.
    const int loads = n.loadLines / n.linesPerLoad;
    for (int r = 0; r < loads; ++r) {
        const int patient = r % n.patients + 1;
        // Every patient gets a load for one week before the next week begins. With 10000 patients,
        // r = 10000 is patient 1 again, week 1, starting 2023-01-09.
        const int week = r / n.patients;
        const QDate start = QDate(2023, 1, 2).addDays(7 * week);
        load.bindValue(0, week + 1);
        load.bindValue(1, patient);
        load.bindValue(2, dbDate(start));
        load.bindValue(3, dbDate(start.addDays(6)));
        load.bindValue(4, dbDate(start.addDays(-1)));
        // Every third load, from r = 0 on, gets a null FechaEntrega.
        load.bindValue(5, r % 3 ? QVariant(dbDate(start.addDays(1))) : QVariant());
        load.bindValue(6, start.year() % 100);
        load.bindValue(7, week + 1); // the patient's yearly number, roughly
        load.bindValue(8, r + 1); // the pharmacy's
        execOrDie(load);
        // The new load's id ties its lines to it; a separate query for the lines keeps both
        // statements prepared throughout the loop.
        const int id = load.lastInsertId().toInt();
        for (int l = 0; l < n.linesPerLoad; ++l) {
            line.bindValue(0, id);
            line.bindValue(1, 600001 + (patient * 7 + l) % n.medications);
            execOrDie(line);
        }
    }
    t.commit();
}

} // namespace qorv::bench

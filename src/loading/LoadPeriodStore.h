#pragma once
// Which stored loads of a patient cover a period: what the load screens
// read when the pharmacist sees a period planned, and again, inside the
// write transaction, when a blister of it is about to go to the machine
// and when it is stored, so that a week another workstation loaded
// meanwhile is never filled a second time (a double dose).
#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <set>
#include <vector>

namespace qorv {

struct StoredLoad {
    int idRecarga = 0;
    int refRecarga = 0;
    QDate inicio, fin;
};

// The loads of `idPaciente` (a day closed without a load included) whose
// days meet desde .. hasta and whose take meets `toma`: a load of every
// take (0) meets any take, a load of one take meets that take and the
// loads of every take. Throws DatabaseError.
std::vector<StoredLoad> CargasQueCubrenPeriodo(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta,
                                               int toma);

// The ids of those loads.
std::set<int> IdsCargasQueCubren(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta, int toma);

// What the loads found since the period was seen are, among `now`: those
// whose id is not in `seen`.
std::vector<StoredLoad> CargasNuevas(const std::vector<StoredLoad>& now, const std::set<int>& seen);

// The pharmacist's message: the period was loaded at another workstation
// meanwhile (load numbers named); `filled` says the blister is filled
// already and is not to be handed over.
QString TextoPeriodoCargadoEnOtroPuesto(const QString& paciente, const QDate& desde, const QDate& hasta,
                                        const std::vector<StoredLoad>& cargas, bool filled);

} // namespace qorv

#pragma once
// Which stored loads of a patient cover a period: what the load screens
// read when the pharmacist sees a period planned, and again, inside the
// write transaction, when a blister of it is about to go to the machine
// and when it is stored, so that a week another workstation loaded
// meanwhile is never filled a second time (a double dose).
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <set>
#include <vector>

namespace qorv {

struct StoredLoad {
    int idRecarga = 0;
    int refRecarga = 0;
    QDate inicio, fin;
    QString blister; // BFRefRecarga: the blister number it was stored under
    QDateTime realizado; // when it was stored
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

// --- A week in course -------------------------------------------------------------
// From the transaction that lets a patient's week go to the machine (or to
// the hand guides) until its run ends, the week is recorded as in course
// (table CargaEnCurso), so that every other desk and category run refuses
// it and says where it is in course. Each run holding weeks has a key of
// its own; a desk that died leaves its rows for a pharmacist to release.
struct WeekInCourse {
    int id = 0;
    int idPaciente = 0;
    QDate inicio, fin;
    int toma = 0;
    QString puesto, usuario;
    QDateTime desde;
    QString clave;
};

// A key for one run's rows, unique among workstations and processes.
QString ClaveSemanaEnCurso();
// This workstation's name, as the rows name it.
QString PuestoActual();

// The rows of runs other than `clave` whose days meet desde .. hasta and
// whose take meets `toma` (as CargasQueCubrenPeriodo). Read on the caller's
// transaction. Throws DatabaseError.
std::vector<WeekInCourse> SemanasEnCursoFuera(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta,
                                              int toma, const QString& clave);
// Records the week as in course under `clave`. Call on the transaction
// that read it free. Throws DatabaseError.
void MarcarSemanaEnCurso(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta, int toma,
                         const QString& clave, const QString& usuario);
// Releases every week `clave` holds. Throws DatabaseError.
void LiberarSemanasEnCurso(QSqlDatabase db, const QString& clave);
// Releases one row, by a pharmacist, when it still stands as read (same id
// and key): false when it changed or went meanwhile. Throws DatabaseError.
bool LiberarSemanaEnCurso(QSqlDatabase db, const WeekInCourse& w);

// The refusal: the week, where and since when it is in course, and how a
// pharmacist releases it when that desk has died.
QString TextoSemanaEnCurso(const QString& paciente, const WeekInCourse& w);
// The pharmacist's question before releasing it.
QString PreguntaLiberarSemanaEnCurso(const WeekInCourse& w);

} // namespace qorv

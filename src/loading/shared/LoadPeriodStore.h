#pragma once
// Which stored loads of a patient cover a period: what the load screens
// read when the pharmacist sees a period planned, and again, inside the
// write transaction, when a blister of it is about to go to the machine
// and when it is stored, so that a week another workstation loaded
// meanwhile is never filled a second time (a double dose).
#include "data/WeekInCourse.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace qorv {

struct StoredLoad {
    int idRecarga = 0;
    int refRecarga = 0;
    QDate inicio, fin;
    QString blister; // BFRefRecarga: the blister number it was stored under
    QDateTime realizado; // when it was stored
    bool fromFile = false; // stored from a load file, numbered by that file
};

// Blister numbers as a file writes them ("00120050") and as a stored load
// keeps them (120050) are one number.
QString blisterNumberKey(const QString& number);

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
// already and is not to be handed over. `runGoesOn`: a run of several
// patient-weeks leaves this week out and goes on with the next (a desk
// plans the patient's next period instead).
QString TextoPeriodoCargadoEnOtroPuesto(const QString& paciente, const QDate& desde, const QDate& hasta,
                                        const std::vector<StoredLoad>& cargas, bool filled, bool runGoesOn = false);

// --- The week: one rule for every desk, run and console ------------------------
// From the transaction that lets a patient's week go to the machine (or to
// the hand guides) until the blister that holds it ends, the week is
// recorded as in course (table CargaEnCurso), so that every other desk,
// category run and console refuses it and says where it is in course. A
// console holds the week of a patient the database does not know yet by the
// reference its file gives. Each blister (a desk's run) holds under a key of
// its own; the hold names the program that took it (its mark beside the
// database, DatabaseUsers), so a pharmacist is offered the release only when
// that program is gone. The rows are read as data/WeekInCourse.h reads them.

// What a desk, a run or a console asks of a patient's week.
struct WeekAsk {
    int idPaciente = 0; // 0: looked up by `refPaciente` (a load file's patient)
    QString refPaciente; // the patient's reference as the database keeps it
    QDate desde, hasta;
    int toma = 0; // 0: every take
    // A load file's own blister number: a load stored from another load
    // file under another number is another blister of the week. Empty at
    // desks and runs, whose loads the numbers never tell apart.
    QString blisterFichero;
    // Stored loads that speak for this week already (seen by the
    // pharmacist when the period was planned, the run's own blisters, an
    // operator's answer): they do not hold it back.
    std::set<int> accounted;
    int accountedUpTo = 0; // and every load up to this id
    // Read only when a stored load would hold the week back (it may read
    // files): an operator's answer that the load is another blister than
    // the stored loads up to this id.
    std::function<int()> answeredUpTo;
    // That many of the loads left are the asker's own (a file's blisters of
    // the week it filled already).
    qsizetype ownLoads = 0;
    // At the store: the blister is filled already, and only a stored load
    // or a deletion holds it back, not a hold taken meanwhile.
    bool storing = false;
};

enum class WeekVerdict {
    Free,
    InCourseElsewhere, // `enCurso` holds it
    Stored, // `guardadas` cover it
    PatientDeleted, // the patient was deleted (or its reference was a deleted one's)
};

struct WeekCheck {
    WeekVerdict verdict = WeekVerdict::Free;
    int idPaciente = 0; // the patient found; 0 when the database does not know it
    QString refPaciente; // its reference, as the hold keeps it
    std::vector<WeekInCourse> enCurso;
    std::vector<StoredLoad> guardadas;
    bool free() const { return verdict == WeekVerdict::Free; }
};

// Who takes a week.
struct WeekTaker {
    QString clave; // the blister's (a desk's run's) key
    QString usuario;
    bool consola = false;
    QString fichero; // a console's load file (its name) and load
    int numCarga = 0;
};

// A key for one blister's (one run's) rows, unique among workstations and
// processes.
QString ClaveSemanaEnCurso();

// The rule, read on the caller's write transaction: before the START and
// again in the store's transaction, by every actor. The patient deleted
// first, then a hold of another key, then a stored load not accounted for.
// Throws DatabaseError.
WeekCheck ComprobarSemana(QSqlDatabase db, const WeekAsk& ask, const QString& clave);
// The rule, and when the week is free, the hold recorded under `taker`, on
// the caller's write transaction. Throws DatabaseError.
WeekCheck TomarSemana(QSqlDatabase db, const WeekAsk& ask, const WeekTaker& taker);

// The holds of keys other than `clave` whose days meet desde .. hasta and
// whose take meets `toma` (as CargasQueCubrenPeriodo), of the patient by id
// or by reference. Read on the caller's transaction. Throws DatabaseError.
std::vector<WeekInCourse> SemanasEnCursoFuera(QSqlDatabase db, int idPaciente, const QString& refPaciente,
                                              const QDate& desde, const QDate& hasta, int toma, const QString& clave);
// The hold read as `w` (its row and key) still stands: it goes only with
// its blister (stored, discarded, cancelled, its doubt answered) or by a
// pharmacist's release. Throws DatabaseError.
bool SemanaEnCursoSigue(QSqlDatabase db, const WeekInCourse& w);
// Releases every week `clave` holds. Throws DatabaseError.
void LiberarSemanasEnCurso(QSqlDatabase db, const QString& clave);
// Releases the week a console's blister of `fichero`'s load `numCarga`
// held, its doubt answered (at whichever console or desk). Throws
// DatabaseError.
void LiberarSemanaDeFichero(QSqlDatabase db, const QString& fichero, int numCarga, const QString& refPaciente);
// Releases one row, by a pharmacist, when it still stands as read (same id
// and key) and its program is gone: false otherwise. Throws DatabaseError.
bool LiberarSemanaEnCurso(QSqlDatabase db, const WeekInCourse& w);

// The refusal: the week, where and since when it is in course (the desk,
// or the console and its machine), and what the pharmacist can do.
QString TextoSemanaEnCurso(const QString& paciente, const WeekInCourse& w);
// The pharmacist's question before releasing it.
QString PreguntaLiberarSemanaEnCurso(const WeekInCourse& w);
// The refusal for a patient deleted meanwhile: nothing sent or stored.
QString TextoSemanaPacienteEliminado(const QString& paciente);

} // namespace qorv

#pragma once
// A patient's week in course (table CargaEnCurso) as its rows read: from the
// transaction that lets a week go to a machine until its blister ends, the
// week is held by the blister's key and names the program that took it (its
// mark beside the database, DatabaseUsers). Read here so that whatever
// touches a patient (the loads, and the deletion of the patient) reads one
// row the same way; the rule that takes and checks a week is the loading's
// (loading/shared/LoadPeriodStore.h).
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <vector>

namespace qorv {

struct WeekInCourse {
    int id = 0;
    int idPaciente = 0;
    QString refPaciente;
    QDate inicio, fin;
    int toma = 0;
    QString puesto, usuario;
    QDateTime desde;
    QString clave;
    QString programa; // the executable that holds it
    QString marca; // its mark's name (databaseUseName); empty in older rows
    bool consola = false; // held by a load-file console, for a load of `fichero`
    QString fichero;
    int numCarga = 0;
    // Read with the row: the holding program has ended (or, for an older row
    // that names no program, cannot be told to run).
    bool holderGone = false;
    // The holder is this very program.
    bool holderIsThisProgram = false;
    // The row names no program (written by an older version): whether it
    // still runs cannot be told.
    bool holderUnknown() const { return marca.isEmpty(); }
};

// This workstation's name, as the rows name it.
QString PuestoActual();
// Whether the week is held on this workstation (by one of its programs).
bool SemanaEnEstePuesto(const WeekInCourse& w);
// A period as the messages name it: "dd/MM/yyyy - dd/MM/yyyy".
QString PeriodoTexto(const QDate& desde, const QDate& hasta);

// The holds of the patient, by id or by reference (either may be empty),
// of keys other than `clave`, whose days meet desde .. hasta and whose take
// meets `toma` (a hold of every take meets any take); with invalid dates,
// every hold of the patient whatever its days and take. Read on the
// caller's transaction. Throws DatabaseError.
std::vector<WeekInCourse> SemanasEnCursoDePaciente(QSqlDatabase db, int idPaciente, const QString& refPaciente,
                                                   const QDate& desde = {}, const QDate& hasta = {}, int toma = 0,
                                                   const QString& clave = {});

// Where the week is held, as a pharmacist looks for it: the desk or the
// console (with its file and load) and its workstation ("ESTE PUESTO" when
// it is this one), the program and its process, the user, since when.
QString DondeSemanaEnCurso(const WeekInCourse& w);

// The refusal of a patient's deletion while a week of the patient is in
// course: where, and when the deletion can be made.
QString TextoPacienteConSemanaEnCurso(const QString& paciente, const WeekInCourse& w);

} // namespace qorv

/*
 * Reads the CargaEnCurso rows that hold a patient's weeks and words them for the user.
 * SemanasEnCursoDePaciente turns each matching row into a WeekInCourse and settles at that moment
 * whether its holder still runs. The text functions then work from that struct and do not go back
 * to the database, so holderGone is a snapshot that grows old with the struct.
 * TextoPacienteConSemanaEnCurso embeds the place worded by DondeSemanaEnCurso, which compares the
 * row's workstation with the name from PuestoActual.
 */
#include "data/WeekInCourse.h"

#include "base/Language.h"
#include "base/db/DatabaseUsers.h"
#include "data/SqliteStatement.h"

#include <QStringList>
#include <QSysInfo>
#include <QVariant>

namespace qorv {

QString PuestoActual()
{
    // An empty host name becomes "?", so the result is never empty. Longer names are cut to 100
    // characters, and SemanaEnEstePuesto compares against the cut form.
    const QString host = QSysInfo::machineHostName().trimmed();
    return (host.isEmpty() ? QStringLiteral("?") : host).left(100);
}

bool SemanaEnEstePuesto(const WeekInCourse& w)
{
    // Case is ignored: a row written as "PC-01" still matches a host that now reports "pc-01".
    return w.puesto.compare(PuestoActual(), Qt::CaseInsensitive) == 0;
}

QString PeriodoTexto(const QDate& desde, const QDate& hasta)
{
    return desde.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
        + hasta.toString(QStringLiteral("dd/MM/yyyy"));
}

std::vector<WeekInCourse> SemanasEnCursoDePaciente(QSqlDatabase db, int idPaciente, const QString& refPaciente,
                                                   const QDate& desde, const QDate& hasta, int toma,
                                                   const QString& clave)
{
    std::vector<WeekInCourse> out;
    const QString ref = refPaciente.trimmed();
    // An id of 0 or less counts as no id. With no reference either, no row could match, so the
    // database is not asked.
    if (idPaciente <= 0 && ref.isEmpty())
        return out;
    // One invalid date is enough to drop the test on days, and the test on the take goes with it,
    // since both sit behind the same OR in the SQL.
    const bool anyDays = !desde.isValid() || !hasta.isValid();
    // Read at every blister's start and store: the statement is kept.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral(
            "SELECT IDEnCurso, FechaInicio, FechaFin, Toma, Puesto, Usuario, FechaComienzo, Clave, "
            "COALESCE(IDPaciente, 0), COALESCE(RefPaciente, ''), COALESCE(Programa, ''), "
            "COALESCE(Marca, ''), COALESCE(Consola, 0), COALESCE(Fichero, ''), COALESCE(NumCarga, 0) "
            "FROM CargaEnCurso WHERE ((? > 0 AND IDPaciente = ?) OR (COALESCE(?, '') <> '' AND RefPaciente = ?)) "
            "AND (? <> 0 OR (date(FechaInicio) <= date(?) AND date(FechaFin) >= date(?) AND (? = 0 OR "
            "COALESCE(Toma, 0) = 0 OR COALESCE(Toma, 0) = ?))) AND COALESCE(Clave, '') <> COALESCE(?, '') "
            "ORDER BY IDEnCurso"));
    // Positions count the question marks of the SQL from 0. The id, the reference and the take are
    // bound twice: once to test whether they were given, once to compare with the column. A new
    // mark in the SQL shifts every position after it.
    q.bind(0, idPaciente);
    q.bind(1, idPaciente);
    q.bind(2, ref);
    q.bind(3, ref);
    q.bind(4, anyDays ? 1 : 0);
    q.bind(5, anyDays ? QVariant() : QVariant(hasta));
    // Two periods meet when the held one starts no later than hasta and ends no earlier than
    // desde, which is why hasta is bound first. A hold of days 4 to 10 meets a request for 10 to
    // 16 (4 <= 16, 10 >= 10) but not one for 11 to 17 (10 < 11).
    q.bind(6, anyDays ? QVariant() : QVariant(desde));
    q.bind(7, toma);
    // A take of 0 on either side matches: asking for take 2 finds rows of take 2 and rows whose
    // take is 0 or null, while asking for 0 finds them all.
    q.bind(8, toma);
    q.bind(9, clave);
    // An empty text may bind as Null: the SQL reads either as empty.
    const QString path = db.databaseName();
    const QString own = databaseUseName();
    while (q.next()) {
        WeekInCourse w;
        w.id = int(q.int64Value(0));
        // Only the first ten characters are parsed, so a time stored after the day does not spoil
        // the date. Text that is no ISO date leaves an invalid QDate.
        w.inicio = QDate::fromString(q.toText(1).left(10), Qt::ISODate);
        w.fin = QDate::fromString(q.toText(2).left(10), Qt::ISODate);
        w.toma = int(q.int64Value(3));
        w.puesto = q.toText(4);
        w.usuario = q.toText(5);
        w.desde = QDateTime::fromString(q.toText(6), Qt::ISODate);
        w.clave = q.toText(7);
        w.idPaciente = int(q.int64Value(8));
        w.refPaciente = q.toText(9);
        w.programa = q.toText(10);
        w.marca = q.toText(11);
        w.consola = q.int64Value(12) != 0;
        w.fichero = q.toText(13);
        w.numCarga = int(q.int64Value(14));
        // The mark must be present as well as equal, so a row without one is never taken for this
        // program's own.
        w.holderIsThisProgram = !w.marca.isEmpty() && w.marca == own;
        // A row that names no program (an older version's) cannot be told
        // to run: as before, a pharmacist may release it.
        w.holderGone = w.marca.isEmpty() || !databaseUseHeldBy(path, w.marca);
        out.push_back(w);
    }
    return out;
}

QString DondeSemanaEnCurso(const WeekInCourse& w)
{
    // A start time that could not be parsed is shown as "?" rather than as a blank.
    const QString desde = w.desde.isValid() ? w.desde.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                            : QStringLiteral("?");
    const bool aqui = SemanaEnEstePuesto(w);
    QStringList detalle;
    if (w.consola && !w.fichero.isEmpty())
        detalle << Lng(QStringLiteral("CAPTION_EN_CURSO_FICHERO"), QStringLiteral("FICHERO %1, CARGA %2"))
                       .arg(w.fichero)
                       .arg(w.numCarga);
    // One workstation (a terminal server) may run several programs: the
    // process tells them apart.
    const QString proceso = w.marca.section(QLatin1Char('.'), -1);
    // The process is what follows the last dot of the mark: "a.b.1234" gives "1234", and a mark
    // without dots is shown whole. Both values go into one arg call, so a "%2" inside the
    // program's name is not replaced.
    if (!w.marca.isEmpty() && !proceso.isEmpty())
        detalle << Lng(QStringLiteral("CAPTION_EN_CURSO_PROCESO"), QStringLiteral("PROGRAMA %1, PROCESO %2"))
                       .arg(w.programa.isEmpty() ? QStringLiteral("?") : w.programa, proceso);
    if (!w.usuario.trimmed().isEmpty())
        detalle << Lng(QStringLiteral("CAPTION_EN_CURSO_USUARIO"), QStringLiteral("USUARIO %1")).arg(w.usuario);
    // This detail is added whatever the row holds, so the brackets closed at the end are never
    // empty.
    detalle << Lng(QStringLiteral("CAPTION_EN_CURSO_DESDE"), QStringLiteral("DESDE %1")).arg(desde);
    // This workstation is named as such: the pharmacist looks here, not for
    // another workstation of that name.
    QString donde;
    if (w.consola)
        donde = aqui
            ? Lng(QStringLiteral("CAPTION_EN_CURSO_CONSOLA_ESTE_PUESTO"),
                  QStringLiteral("EN LA CONSOLA DE CARGA DE ESTE PUESTO (%1)"))
                  .arg(w.puesto)
            : Lng(QStringLiteral("CAPTION_EN_CURSO_CONSOLA"), QStringLiteral("EN LA CONSOLA DE CARGA DEL PUESTO %1"))
                  .arg(w.puesto);
    else
        donde = aqui
            ? Lng(QStringLiteral("CAPTION_EN_CURSO_ESTE_PUESTO"), QStringLiteral("EN ESTE PUESTO (%1)")).arg(w.puesto)
            : Lng(QStringLiteral("CAPTION_EN_CURSO_PUESTO"), QStringLiteral("EN EL PUESTO %1")).arg(w.puesto);
    return donde + QStringLiteral(" (") + detalle.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString TextoPacienteConSemanaEnCurso(const QString& paciente, const WeekInCourse& w)
{
    const QString periodo = PeriodoTexto(w.inicio, w.fin);
    // The three values are replaced in a single arg call, so a percent sign and digit in the
    // patient's name stay as they are.
    const QString refusal = Lng(QStringLiteral("ERR_ELIMINAR_PACIENTE_SEMANA_EN_CURSO"),
                                QStringLiteral("NO SE PUEDE ELIMINAR EL PACIENTE %1: SU CARGA DEL PERIODO %2 ESTA EN "
                                               "CURSO %3. NO SE HA CAMBIADO NADA."))
                                .arg(paciente, periodo, DondeSemanaEnCurso(w));
    QString next;
    // A holder that still runs will end the week itself, so the user is told to wait. Otherwise
    // the advice depends on who held it, a console or a desk program. Rows without a mark also
    // come here as gone and get the advice on releasing the week.
    if (!w.holderGone)
        next = Lng(QStringLiteral("MSG_ELIMINAR_CUANDO_TERMINE_SEMANA"),
                   QStringLiteral("ELIMINELO CUANDO ESE BLISTER SE GUARDE, SE DESCARTE O SE CANCELE."));
    else if (w.consola)
        next = Lng(QStringLiteral("MSG_ELIMINAR_TRAS_CONSOLA_CERRADA"),
                   QStringLiteral("SI ESA CONSOLA SE CERRO SIN TERMINARLA, RESPONDA EN UNA CONSOLA SI LA MAQUINA "
                                  "LLENO ESE BLISTER, O QUE UN FARMACEUTICO LIBERE LA SEMANA PULSANDO INICIO EN LA "
                                  "CARGA DEL PACIENTE; DESPUES PODRA ELIMINARLO."));
    else
        next = Lng(QStringLiteral("MSG_ELIMINAR_TRAS_PUESTO_CERRADO"),
                   QStringLiteral("SI ESE PROGRAMA SE CERRO SIN TERMINARLA, COMPRUEBE EN SU MAQUINA SI EL BLISTER SE "
                                  "LLENO Y QUE UN FARMACEUTICO LIBERE LA SEMANA PULSANDO INICIO EN LA CARGA DEL "
                                  "PACIENTE; DESPUES PODRA ELIMINARLO."));
    return refusal + QStringLiteral("\r\n\r\n") + next;
}

} // namespace qorv

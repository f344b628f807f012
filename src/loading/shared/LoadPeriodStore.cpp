/*
 * Decides whether a patient's week may be filled, and keeps the weeks in course as rows of
 * CargaEnCurso. ComprobarSemana tests for a deleted patient, then for rows held under another key,
 * then for stored loads in Recarga that meet the week. TomarSemana runs that check and, on a free
 * week, inserts the row that the Liberar functions later delete by key, by load file or by row. No
 * function here begins or commits a transaction: the caller's must span check and insert, or two
 * workstations could both find one week free. The text functions only word the outcomes.
 */
#include "loading/shared/LoadPeriodStore.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "base/db/DatabaseUsers.h"
#include "data/PatientRemoved.h"
#include "data/SqliteStatement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

namespace qorv {

// Two periods meet when each starts no later than the other ends, both end days included. A load
// of 1 to 7 March meets an asked 7 to 13 March (1 <= 13 and 7 >= 7), but not 8 to 14 March (7 <
// 8). The date() calls drop any time of day, so that only days are compared.
std::vector<StoredLoad> CargasQueCubrenPeriodo(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta,
                                               int toma)
{
    std::vector<StoredLoad> out;
    // The empty list here looks the same as "no load covers it"; ComprobarSemana therefore tests
    // the dates and the id itself before it calls.
    if (idPaciente <= 0 || !desde.isValid() || !hasta.isValid())
        return out;
    // Read at every blister's start and save: the statement is kept.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("SELECT idRecarga, refRecarga, FechaInicio, FechaFin, COALESCE(BFRefRecarga, ''), "
                       "FechaRealizado, COALESCE(IFichero, 0) FROM Recarga WHERE idPaciente = ? "
                       "AND date(FechaInicio) <= date(?) AND date(FechaFin) >= date(?) "
                       "AND (? = 0 OR COALESCE(Toma, 0) = 0 OR COALESCE(Toma, 0) = ?) ORDER BY idRecarga"));
    q.bind(0, idPaciente);
    // The end of the period is bound before its start, since the first comparison sets a load's
    // start against the asked end. Swapped, the query would find only loads that span the whole
    // period.
    q.bind(1, QVariant(hasta));
    q.bind(2, QVariant(desde));
    // Bound twice, once for each place: the first asks whether every take is wanted (0), the
    // second names the take to match.
    q.bind(3, toma);
    q.bind(4, toma);
    while (q.next()) {
        StoredLoad l;
        l.idRecarga = int(q.int64Value(0));
        l.refRecarga = int(q.int64Value(1));
        // The first ten characters are the ISO day; a time stored behind it would make the date
        // parse fail.
        l.inicio = QDate::fromString(q.toText(2).left(10), Qt::ISODate);
        l.fin = QDate::fromString(q.toText(3).left(10), Qt::ISODate);
        l.blister = q.toText(4).trimmed();
        l.realizado = QDateTime::fromString(q.toText(5), Qt::ISODate);
        l.fromFile = q.int64Value(6) != 0;
        out.push_back(l);
    }
    return out;
}

// Keeps only the ids, in the form CargasNuevas takes as `seen`: read once when the period is
// shown, it lets a later read tell which loads are new.
std::set<int> IdsCargasQueCubren(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta, int toma)
{
    std::set<int> ids;
    for (const StoredLoad& l : CargasQueCubrenPeriodo(db, idPaciente, desde, hasta, toma))
        ids.insert(l.idRecarga);
    return ids;
}

// Compares by id alone and keeps the order of `now`: with 4 and 5 seen, a list of 4, 5 and 9 gives
// 9. A load deleted since then goes unreported.
std::vector<StoredLoad> CargasNuevas(const std::vector<StoredLoad>& now, const std::set<int>& seen)
{
    std::vector<StoredLoad> out;
    for (const StoredLoad& l : now)
        if (!seen.count(l.idRecarga))
            out.push_back(l);
    return out;
}

// The first part says what happened, the second what to do; `filled` and `runGoesOn` choose
// between four wordings of the second. The filled ones warn against handing the blister over, the
// others say that nothing is sent.
QString TextoPeriodoCargadoEnOtroPuesto(const QString& paciente, const QDate& desde, const QDate& hasta,
                                        const std::vector<StoredLoad>& cargas, bool filled, bool runGoesOn)
{
    // The message names refRecarga, while the rule itself compares idRecarga; the two are not
    // interchangeable.
    QStringList numeros;
    for (const StoredLoad& l : cargas)
        numeros << QString::number(l.refRecarga);
    const QString periodo = PeriodoTexto(desde, hasta);
    // The three values go in with one arg call, so a "%2" inside a patient's name stays text and
    // is not taken for a place to fill.
    const QString dicho = Lng(QStringLiteral("ERR_PERIODO_CARGADO_OTRO_PUESTO"),
                              QStringLiteral("LA CARGA DE %1 PARA EL PERIODO %2 SE HA GUARDADO MIENTRAS TANTO EN OTRO "
                                             "PUESTO (CARGA %3)."))
                              .arg(paciente, periodo, numeros.join(QStringLiteral(", ")));
    QString sigue;
    if (runGoesOn)
        sigue = filled ? Lng(QStringLiteral("ERR_BLISTER_DOBLE_NO_GUARDADO_SIGUE"),
                             QStringLiteral("ESTE BLISTER NO SE GUARDA NI DESCUENTA INVENTARIO: NO LO ENTREGUE, SERIA "
                                            "UNA DOSIS DOBLE. LA CARGA DEJA ESTA SEMANA Y SIGUE CON LA SIGUIENTE."))
                       : Lng(QStringLiteral("ERR_BLISTER_DOBLE_NO_ENVIADO_SIGUE"),
                             QStringLiteral("NO SE ENVIA NADA A LA MAQUINA. LA CARGA DEJA ESTA SEMANA Y SIGUE CON LA "
                                            "SIGUIENTE."));
    else
        sigue = filled ? Lng(QStringLiteral("ERR_BLISTER_DOBLE_NO_GUARDADO"),
                             QStringLiteral("ESTE BLISTER NO SE GUARDA NI DESCUENTA INVENTARIO: NO LO ENTREGUE, SERIA "
                                            "UNA DOSIS DOBLE. SE PREPARA EL PERIODO SIGUIENTE."))
                       : Lng(QStringLiteral("ERR_BLISTER_DOBLE_NO_ENVIADO"),
                             QStringLiteral("NO SE ENVIA NADA A LA MAQUINA. SE PREPARA EL PERIODO SIGUIENTE."));
    return dicho + QStringLiteral("\r\n\r\n") + sigue;
}

// --- a week in course ---------------------------------------------------------------------

QString blisterNumberKey(const QString& number)
{
    // A number loses its blanks and leading zeros (" 007" gives "7"); other text is compared in
    // capitals ("a-12" gives "A-12"). A number too large for 64 bits fails the conversion and is
    // kept as text, zeros included. Empty input stays empty, which ComprobarSemana reads as "no
    // number".
    const QString t = number.trimmed();
    bool ok = false;
    const qulonglong n = t.toULongLong(&ok);
    return ok ? QString::number(n) : t.toUpper();
}

// A random UUID of 36 characters, which fits whole into the 50 that TomarSemana keeps. The
// releases compare the full key, so a longer one would be stored cut and no longer match.
QString ClaveSemanaEnCurso()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::vector<WeekInCourse> SemanasEnCursoFuera(QSqlDatabase db, int idPaciente, const QString& refPaciente,
                                              const QDate& desde, const QDate& hasta, int toma, const QString& clave)
{
    if (!desde.isValid() || !hasta.isValid())
        return {};
    return SemanasEnCursoDePaciente(db, idPaciente, refPaciente, desde, hasta, toma, clave);
}

// Stops at the first reason that holds the week back, so at most one of `enCurso` and `guardadas`
// comes back filled. It writes nothing.
WeekCheck ComprobarSemana(QSqlDatabase db, const WeekAsk& ask, const QString& clave)
{
    WeekCheck c;
    c.idPaciente = ask.idPaciente;
    if (!ask.desde.isValid() || !ask.hasta.isValid())
        return c;
    // The reference asked for wins; the one in Paciente fills in only when this is empty.
    c.refPaciente = ask.refPaciente.trimmed();
    bool eliminado = false;
    if (ask.idPaciente > 0) {
        // Read at every blister's start and store: the statement is kept.
        SqliteStatement p = SqliteStatement::kept(
            db, QStringLiteral("SELECT Iactivo, COALESCE(refPaciente, '') FROM Paciente WHERE idPaciente = ?"));
        p.bind(0, ask.idPaciente);
        if (!p.next()) {
            // An id without a row counts as deleted: nothing may be sent or stored for it.
            eliminado = true;
        } else {
            // A Null Iactivo is passed on as Null, not as the 0 that int64Value could make of it.
            eliminado = PacienteSeudonimizado(p.isNull(0) ? QVariant() : QVariant(p.int64Value(0)));
            if (c.refPaciente.isEmpty())
                c.refPaciente = p.toText(1).trimmed();
        }
    } else {
        // Without an id there is no Paciente row to read, so the reference is the only thing that
        // can show a deletion.
        eliminado = ReferenciaEliminada(db, ask.refPaciente);
    }
    if (eliminado) {
        c.verdict = WeekVerdict::PatientDeleted;
        return c;
    }
    // When storing, the list stays empty and the check goes on to the stored loads.
    if (!ask.storing)
        c.enCurso = SemanasEnCursoFuera(db, ask.idPaciente, c.refPaciente, ask.desde, ask.hasta, ask.toma, clave);
    if (!c.enCurso.empty()) {
        c.verdict = WeekVerdict::InCourseElsewhere;
        return c;
    }
    // Stored loads are found by patient id only, so for a patient without one the check ends here,
    // free as far as the holds go.
    if (ask.idPaciente <= 0)
        return c;
    const QString numero = blisterNumberKey(ask.blisterFichero);
    for (const StoredLoad& l : CargasQueCubrenPeriodo(db, ask.idPaciente, ask.desde, ask.hasta, ask.toma)) {
        // With `accountedUpTo` 40 and `accounted` holding 45, loads 38 and 45 are passed over and
        // load 42 still counts.
        if (ask.accounted.count(l.idRecarga) || l.idRecarga <= ask.accountedUpTo)
            continue;
        // Two load files' own numbers tell two blisters of one week apart;
        // a load a desk or a run stored is numbered by the pharmacy, never
        // by a file, and is never "another blister" of a file's week.
        if (l.fromFile && !numero.isEmpty() && !blisterNumberKey(l.blister).isEmpty()
            && blisterNumberKey(l.blister) != numero)
            continue;
        // A load with no usable number, or an asker without one, ends up here too: only two known
        // and different numbers tell blisters apart.
        c.guardadas.push_back(l);
    }
    // `ownLoads` is a number, not a list of ids, so the loads left are counted against it. With
    // one own load and loads 50 and 60 left, the answer is asked for; if it says 50, only 60
    // remains, 1 is not more than 1, and the week is free.
    if (qsizetype(c.guardadas.size()) > ask.ownLoads && ask.answeredUpTo) {
        const int despite = ask.answeredUpTo();
        std::erase_if(c.guardadas, [despite](const StoredLoad& l) { return l.idRecarga <= despite; });
    }
    if (qsizetype(c.guardadas.size()) > ask.ownLoads)
        c.verdict = WeekVerdict::Stored;
    else
        c.guardadas.clear();
    return c;
}

// Returns the check as it stands: when it is not free nothing has been written, and the caller
// finds the reason in it.
WeekCheck TomarSemana(QSqlDatabase db, const WeekAsk& ask, const WeekTaker& taker)
{
    WeekCheck c = ComprobarSemana(db, ask, taker.clave);
    if (!c.free())
        return c;
    // Written at every blister's start: the statement is kept. The texts
    // are as wide as their columns allow.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("INSERT INTO CargaEnCurso (IDPaciente, FechaInicio, FechaFin, Toma, Puesto, Usuario, "
                       "FechaComienzo, Clave, RefPaciente, Programa, Marca, Consola, Fichero, NumCarga) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Null rather than 0 for a patient without an id; such a row is tied to its patient by
    // RefPaciente alone.
    q.bind(0, ask.idPaciente > 0 ? QVariant(ask.idPaciente) : QVariant());
    q.bind(1, QVariant(ask.desde));
    q.bind(2, QVariant(ask.hasta));
    q.bind(3, ask.toma);
    q.bind(4, PuestoActual());
    q.bind(5, taker.usuario.left(50));
    q.bind(6, QVariant(QDateTime::currentDateTime()));
    q.bind(7, taker.clave.left(50));
    // Taken from the check, not from `ask`, so that it holds the reference read from Paciente when
    // the asker gave none.
    q.bind(8, c.refPaciente.left(50));
    q.bind(9, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().left(100));
    // The mark of this running program. LiberarSemanaEnCurso reads it back to learn whether the
    // holder is still open.
    q.bind(10, databaseUseName().left(150));
    q.bind(11, taker.consola ? 1 : 0);
    // LiberarSemanaDeFichero cuts the name to the same 255 characters; change both together, or a
    // long name is never matched.
    q.bind(12, taker.fichero.left(255));
    q.bind(13, taker.numCarga);
    q.exec();
    return c;
}

// Id and key must both match, so another hold found under the same id is not taken for this one.
bool SemanaEnCursoSigue(QSqlDatabase db, const WeekInCourse& w)
{
    // A row an older version wrote may have no key; an empty text may bind
    // as Null: either reads as empty.
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT 1 FROM CargaEnCurso WHERE IDEnCurso = :id AND COALESCE(Clave, '') = COALESCE(:c, '')"),
        {{QStringLiteral("id"), w.id}, {QStringLiteral("c"), w.clave}});
    return q.next();
}

// Deletes by key, so a run's weeks taken under one key all go at once; when none are left it does
// nothing.
void LiberarSemanasEnCurso(QSqlDatabase db, const QString& clave)
{
    SqliteStatement q = SqliteStatement::kept(db, QStringLiteral("DELETE FROM CargaEnCurso WHERE Clave = ?"));
    q.bind(0, clave);
    q.exec();
}

// Needs no key, since the doubt may be answered by a program other than the one that took the
// week. Only console rows are touched, and a row without a reference matches by file name and load
// number alone.
void LiberarSemanaDeFichero(QSqlDatabase db, const QString& fichero, int numCarga, const QString& refPaciente)
{
    if (fichero.isEmpty())
        return;
    runQuery(db,
             QStringLiteral("DELETE FROM CargaEnCurso WHERE COALESCE(Consola, 0) <> 0 AND Fichero = :f AND "
                            "NumCarga = :n AND (:r = '' OR COALESCE(RefPaciente, '') = '' OR RefPaciente = :r)"),
             {{QStringLiteral("f"), fichero.left(255)},
              {QStringLiteral("n"), numCarga},
              {QStringLiteral("r"), refPaciente.trimmed()}});
}

bool LiberarSemanaEnCurso(QSqlDatabase db, const WeekInCourse& w)
{
    // Read again in the release's own transaction: a program that holds
    // its week is never overruled, whatever a screen read before.
    QSqlQuery read = runQuery(db,
                              QStringLiteral("SELECT COALESCE(Marca, '') FROM CargaEnCurso WHERE IDEnCurso = :id "
                                             "AND Clave = :c"),
                              {{QStringLiteral("id"), w.id}, {QStringLiteral("c"), w.clave}});
    // The row was released, or is held under another key by now: there is nothing left of what the
    // pharmacist was shown.
    if (!read.next())
        return false;
    const QString marca = read.value(0).toString();
    // Ends the read before the delete, so that no open statement is left on the table.
    read.finish();
    // A row without a mark names no program to test, so it can be released; there the pharmacist's
    // answer alone decides.
    if (!marca.isEmpty() && databaseUseHeldBy(db.databaseName(), marca))
        return false;
    QSqlQuery q = runQuery(db, QStringLiteral("DELETE FROM CargaEnCurso WHERE IDEnCurso = :id AND Clave = :c"),
                           {{QStringLiteral("id"), w.id}, {QStringLiteral("c"), w.clave}});
    // True only when a row really went, so the caller never reports a release that did not happen.
    return q.numRowsAffected() > 0;
}

// Joins the refusal to advice that depends on the holder: wait while its program is open,
// otherwise check the machine and release the week.
QString TextoSemanaEnCurso(const QString& paciente, const WeekInCourse& w)
{
    const QString refusal = Lng(QStringLiteral("ERR_SEMANA_EN_CURSO_OTRO_PUESTO"),
                                QStringLiteral("LA CARGA DE %1 PARA EL PERIODO %2 ESTA EN CURSO %3: NO SE ENVIA NADA "
                                               "A LA MAQUINA."))
                                .arg(paciente, PeriodoTexto(w.inicio, w.fin), DondeSemanaEnCurso(w));
    // The machine to look at: this workstation's own when the hold is one
    // of its programs', never "that desk" when that desk is this one.
    const QString maquina = SemanaEnEstePuesto(w)
        ? Lng(QStringLiteral("CAPTION_MAQUINA_ESTE_PUESTO"), QStringLiteral("LA MAQUINA DE ESTE PUESTO"))
        : w.consola ? Lng(QStringLiteral("CAPTION_MAQUINA_ESA_CONSOLA"), QStringLiteral("LA MAQUINA DE ESA CONSOLA"))
                    : Lng(QStringLiteral("CAPTION_MAQUINA_ESE_PUESTO"), QStringLiteral("LA MAQUINA DE ESE PUESTO"));
    QString next;
    // The order of these tests matters: this program's own hold comes first, then any holder not
    // known to be gone. holderUnknown() is asked only once `holderGone` is set, so it has to come
    // before the texts that state the program was closed.
    if (w.holderIsThisProgram)
        next = Lng(QStringLiteral("MSG_SEMANA_EN_CURSO_ESTE_PROGRAMA"),
                   QStringLiteral("ESTE MISMO PROGRAMA LA ESTA CARGANDO EN OTRA PANTALLA: LA SEMANA QUEDA LIBRE CUANDO "
                                  "ESE BLISTER SE GUARDE, SE DESCARTE O SE CANCELE."));
    else if (!w.holderGone)
        next = w.consola
            ? Lng(QStringLiteral("MSG_SEMANA_EN_CURSO_CONSOLA_ABIERTA"),
                  QStringLiteral("ESA CONSOLA SIGUE ABIERTA CON ESE BLISTER EN SU MAQUINA: LA SEMANA QUEDA LIBRE "
                                 "CUANDO ESE BLISTER SE GUARDE, SE DESCARTE O SE CANCELE, O CUANDO SE RESPONDA SI "
                                 "LA MAQUINA LO LLENO."))
            : Lng(QStringLiteral("MSG_SEMANA_EN_CURSO_PROGRAMA_ABIERTO"),
                  QStringLiteral("ESE PROGRAMA SIGUE ABIERTO: LA SEMANA QUEDA LIBRE CUANDO SU BLISTER SE GUARDE O SE "
                                 "CANCELE EN ESE PROGRAMA."));
    else if (w.holderUnknown())
        next = Lng(QStringLiteral("MSG_COMO_LIBERAR_SEMANA_SIN_PROGRAMA"),
                   QStringLiteral("NO SE SABE SI EL PROGRAMA QUE LA CARGABA SIGUE ABIERTO. SI SE CERRO SIN TERMINARLA, "
                                  "COMPRUEBE EN %1 SI EL BLISTER SE LLENO; UN FARMACEUTICO PUEDE LIBERARLA PULSANDO "
                                  "INICIO Y RESPONDIENDO SI A LA PREGUNTA DE LIBERARLA."))
                   .arg(maquina);
    else if (w.consola)
        next = Lng(QStringLiteral("MSG_COMO_LIBERAR_SEMANA_CONSOLA_CERRADA"),
                   QStringLiteral("ESA CONSOLA SE CERRO SIN TERMINARLA: COMPRUEBE EN %1 SI EL BLISTER SE LLENO. UNA "
                                  "CONSOLA QUE SE ABRA LO MUESTRA COMO DUDOSO; RESPONDER SI LA MAQUINA LO LLENO LIBERA "
                                  "LA SEMANA. UN FARMACEUTICO PUEDE TAMBIEN LIBERARLA PULSANDO INICIO Y RESPONDIENDO "
                                  "SI A LA PREGUNTA DE LIBERARLA."))
                   .arg(maquina);
    else
        next = Lng(QStringLiteral("MSG_COMO_LIBERAR_SEMANA_PROGRAMA_CERRADO"),
                   QStringLiteral("EL PROGRAMA QUE LA CARGABA SE CERRO SIN TERMINARLA: COMPRUEBE EN %1 SI EL BLISTER "
                                  "SE LLENO; UN FARMACEUTICO PUEDE LIBERARLA PULSANDO INICIO Y RESPONDIENDO SI A LA "
                                  "PREGUNTA DE LIBERARLA."))
                   .arg(maquina);
    return refusal + QStringLiteral("\r\n\r\n") + next;
}

// %1 is where the week is held and %2 its period, though %2 comes first in the sentence; a
// translation must keep the numbers, not their order.
QString PreguntaLiberarSemanaEnCurso(const WeekInCourse& w)
{
    return Lng(QStringLiteral("QST_LIBERAR_SEMANA_EN_CURSO"),
               QStringLiteral("¿EL PROGRAMA QUE CARGABA EL PERIODO %2 %1 SE CERRO SIN TERMINARLO? SI LA LIBERA, OTRO "
                              "PUESTO PODRA CARGARLA: HAGALO SOLO SI ESE BLISTER NO SE LLENO O YA ESTA GUARDADO. "
                              "¿LIBERARLA?"))
        .arg(DondeSemanaEnCurso(w), PeriodoTexto(w.inicio, w.fin));
}

// Worded for both moments of the check, before the start and at the store, so it denies the
// sending and the storing alike.
QString TextoSemanaPacienteEliminado(const QString& paciente)
{
    return Lng(QStringLiteral("ERR_SEMANA_PACIENTE_ELIMINADO"),
               QStringLiteral("EL PACIENTE %1 SE HA ELIMINADO: NO SE ENVIA NADA A LA MAQUINA NI SE GUARDA NINGUNA "
                              "CARGA SUYA."))
        .arg(paciente);
}

} // namespace qorv

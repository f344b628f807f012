#include "loading/shared/LoadPeriodStore.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/SqliteStatement.h"

#include <QSqlQuery>
#include <QStringList>
#include <QSysInfo>
#include <QUuid>

namespace qorv {

std::vector<StoredLoad> CargasQueCubrenPeriodo(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta,
                                               int toma)
{
    std::vector<StoredLoad> out;
    if (idPaciente <= 0 || !desde.isValid() || !hasta.isValid())
        return out;
    // Read at every blister's start and save: the statement is kept.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("SELECT idRecarga, refRecarga, FechaInicio, FechaFin, COALESCE(BFRefRecarga, ''), "
                       "FechaRealizado FROM Recarga WHERE idPaciente = ? "
                       "AND date(FechaInicio) <= date(?) AND date(FechaFin) >= date(?) "
                       "AND (? = 0 OR COALESCE(Toma, 0) = 0 OR COALESCE(Toma, 0) = ?) ORDER BY idRecarga"));
    q.bind(0, idPaciente);
    q.bind(1, QVariant(hasta));
    q.bind(2, QVariant(desde));
    q.bind(3, toma);
    q.bind(4, toma);
    while (q.next()) {
        StoredLoad l;
        l.idRecarga = int(q.int64Value(0));
        l.refRecarga = int(q.int64Value(1));
        l.inicio = QDate::fromString(q.toText(2).left(10), Qt::ISODate);
        l.fin = QDate::fromString(q.toText(3).left(10), Qt::ISODate);
        l.blister = q.toText(4).trimmed();
        l.realizado = QDateTime::fromString(q.toText(5), Qt::ISODate);
        out.push_back(l);
    }
    return out;
}

std::set<int> IdsCargasQueCubren(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta, int toma)
{
    std::set<int> ids;
    for (const StoredLoad& l : CargasQueCubrenPeriodo(db, idPaciente, desde, hasta, toma))
        ids.insert(l.idRecarga);
    return ids;
}

std::vector<StoredLoad> CargasNuevas(const std::vector<StoredLoad>& now, const std::set<int>& seen)
{
    std::vector<StoredLoad> out;
    for (const StoredLoad& l : now)
        if (!seen.count(l.idRecarga))
            out.push_back(l);
    return out;
}

QString TextoPeriodoCargadoEnOtroPuesto(const QString& paciente, const QDate& desde, const QDate& hasta,
                                        const std::vector<StoredLoad>& cargas, bool filled)
{
    QStringList numeros;
    for (const StoredLoad& l : cargas)
        numeros << QString::number(l.refRecarga);
    const QString periodo = desde.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
        + hasta.toString(QStringLiteral("dd/MM/yyyy"));
    const QString dicho = Lng(QStringLiteral("ERR_PERIODO_CARGADO_OTRO_PUESTO"),
                              QStringLiteral("LA CARGA DE %1 PARA EL PERIODO %2 SE HA GUARDADO MIENTRAS TANTO EN OTRO "
                                             "PUESTO (CARGA %3)."))
                              .arg(paciente, periodo, numeros.join(QStringLiteral(", ")));
    const QString sigue = filled
        ? Lng(QStringLiteral("ERR_BLISTER_DOBLE_NO_GUARDADO"),
              QStringLiteral("ESTE BLISTER NO SE GUARDA NI DESCUENTA INVENTARIO: NO LO ENTREGUE, SERIA UNA DOSIS "
                             "DOBLE. SE PREPARA EL PERIODO SIGUIENTE."))
        : Lng(QStringLiteral("ERR_BLISTER_DOBLE_NO_ENVIADO"),
              QStringLiteral("NO SE ENVIA NADA A LA MAQUINA. SE PREPARA EL PERIODO SIGUIENTE."));
    return dicho + QStringLiteral("\r\n\r\n") + sigue;
}

// --- a week in course ---------------------------------------------------------------------

namespace {

QString periodoTexto(const QDate& desde, const QDate& hasta)
{
    return desde.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
        + hasta.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

QString ClaveSemanaEnCurso()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString PuestoActual()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    return (host.isEmpty() ? QStringLiteral("?") : host).left(100);
}

std::vector<WeekInCourse> SemanasEnCursoFuera(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta,
                                              int toma, const QString& clave)
{
    std::vector<WeekInCourse> out;
    if (idPaciente <= 0 || !desde.isValid() || !hasta.isValid())
        return out;
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("SELECT IDEnCurso, FechaInicio, FechaFin, Toma, Puesto, Usuario, FechaComienzo, Clave "
                       "FROM CargaEnCurso WHERE IDPaciente = ? AND date(FechaInicio) <= date(?) "
                       "AND date(FechaFin) >= date(?) AND (? = 0 OR COALESCE(Toma, 0) = 0 OR "
                       "COALESCE(Toma, 0) = ?) AND COALESCE(Clave, '') <> ? ORDER BY IDEnCurso"));
    q.bind(0, idPaciente);
    q.bind(1, QVariant(hasta));
    q.bind(2, QVariant(desde));
    q.bind(3, toma);
    q.bind(4, toma);
    q.bind(5, clave);
    while (q.next()) {
        WeekInCourse w;
        w.id = int(q.int64Value(0));
        w.idPaciente = idPaciente;
        w.inicio = QDate::fromString(q.toText(1).left(10), Qt::ISODate);
        w.fin = QDate::fromString(q.toText(2).left(10), Qt::ISODate);
        w.toma = int(q.int64Value(3));
        w.puesto = q.toText(4);
        w.usuario = q.toText(5);
        w.desde = QDateTime::fromString(q.toText(6), Qt::ISODate);
        w.clave = q.toText(7);
        out.push_back(w);
    }
    return out;
}

void MarcarSemanaEnCurso(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta, int toma,
                         const QString& clave, const QString& usuario)
{
    // Written at every blister's start: the statement is kept. The texts
    // are as wide as their columns allow.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("INSERT INTO CargaEnCurso (IDPaciente, FechaInicio, FechaFin, Toma, Puesto, Usuario, "
                       "FechaComienzo, Clave) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    q.bind(0, idPaciente);
    q.bind(1, QVariant(desde));
    q.bind(2, QVariant(hasta));
    q.bind(3, toma);
    q.bind(4, PuestoActual());
    q.bind(5, usuario.left(50));
    q.bind(6, QVariant(QDateTime::currentDateTime()));
    q.bind(7, clave.left(50));
    q.exec();
}

void LiberarSemanasEnCurso(QSqlDatabase db, const QString& clave)
{
    SqliteStatement q = SqliteStatement::kept(db, QStringLiteral("DELETE FROM CargaEnCurso WHERE Clave = ?"));
    q.bind(0, clave);
    q.exec();
}

bool LiberarSemanaEnCurso(QSqlDatabase db, const WeekInCourse& w)
{
    QSqlQuery q = runQuery(db, QStringLiteral("DELETE FROM CargaEnCurso WHERE IDEnCurso = :id AND Clave = :c"),
                           {{QStringLiteral("id"), w.id}, {QStringLiteral("c"), w.clave}});
    return q.numRowsAffected() > 0;
}

QString TextoSemanaEnCurso(const QString& paciente, const WeekInCourse& w)
{
    const QString desde = w.desde.isValid() ? w.desde.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                            : QStringLiteral("?");
    return Lng(QStringLiteral("ERR_SEMANA_EN_CURSO_OTRO_PUESTO"),
               QStringLiteral("LA CARGA DE %1 PARA EL PERIODO %2 ESTA EN CURSO EN EL PUESTO %3 (USUARIO %4, DESDE "
                              "%5): NO SE ENVIA NADA A LA MAQUINA."))
               .arg(paciente, periodoTexto(w.inicio, w.fin), w.puesto, w.usuario, desde)
        + QStringLiteral("\r\n\r\n")
        + Lng(QStringLiteral("MSG_COMO_LIBERAR_SEMANA_EN_CURSO"),
              QStringLiteral("SI ESE PUESTO SE CERRO SIN TERMINARLA, COMPRUEBE EN SU MAQUINA SI EL BLISTER SE LLENO; "
                             "UN FARMACEUTICO PUEDE LIBERARLA PULSANDO INICIO Y RESPONDIENDO SI A LA PREGUNTA DE "
                             "LIBERARLA."));
}

QString PreguntaLiberarSemanaEnCurso(const WeekInCourse& w)
{
    return Lng(QStringLiteral("QST_LIBERAR_SEMANA_EN_CURSO"),
               QStringLiteral("¿EL PUESTO %1 SE CERRO SIN TERMINAR LA CARGA DEL PERIODO %2? SI LA LIBERA, OTRO PUESTO "
                              "PODRA CARGARLA: HAGALO SOLO SI ESE BLISTER NO SE LLENO O YA ESTA GUARDADO. ¿LIBERARLA?"))
        .arg(w.puesto, periodoTexto(w.inicio, w.fin));
}

} // namespace qorv

/*
 * Finds the stored loads whose days and take overlap a planned period, and words the message shown
 * when another workstation has stored one in the meantime. A caller keeps the ids from a first
 * reading, reads the same period again later and compares the two, so that only loads which
 * appeared in between are reported.
 */
#include "loading/LoadPeriodStore.h"

#include "base/Language.h"
#include "data/SqliteStatement.h"

#include <QStringList>

namespace qorv {

std::vector<StoredLoad> CargasQueCubrenPeriodo(QSqlDatabase db, int idPaciente, const QDate& desde, const QDate& hasta,
                                               int toma)
{
    std::vector<StoredLoad> out;
    // An id of zero or less or an invalid date gives an empty list without a query, the same
    // answer as for a period nobody has loaded.
    if (idPaciente <= 0 || !desde.isValid() || !hasta.isValid())
        return out;
    // Read at every blister's start and save: the statement is kept.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("SELECT idRecarga, refRecarga, FechaInicio, FechaFin FROM Recarga WHERE idPaciente = ? "
                       "AND date(FechaInicio) <= date(?) AND date(FechaFin) >= date(?) "
                       "AND (? = 0 OR COALESCE(Toma, 0) = 0 OR COALESCE(Toma, 0) = ?) ORDER BY idRecarga"));
    // Two ranges overlap when each starts no later than the other ends, so the period's end is
    // compared with FechaInicio and its start with FechaFin. A load of 1 to 7 March meets 7 to 13
    // March: 1 <= 13 and 7 >= 7.
    q.bind(0, idPaciente);
    q.bind(1, QVariant(hasta));
    q.bind(2, QVariant(desde));
    // Bound twice: the first lets 0 match every row, the second is compared with the row's own
    // take.
    q.bind(3, toma);
    q.bind(4, toma);
    while (q.next()) {
        StoredLoad l;
        l.idRecarga = int(q.int64Value(0));
        l.refRecarga = int(q.int64Value(1));
        // Ten characters hold yyyy-MM-dd, so a stored time of day does not spoil the parsing.
        l.inicio = QDate::fromString(q.toText(2).left(10), Qt::ISODate);
        l.fin = QDate::fromString(q.toText(3).left(10), Qt::ISODate);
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

} // namespace qorv

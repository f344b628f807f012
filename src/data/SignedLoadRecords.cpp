/*
 * Rebuilds from the stored rows what a load's preparation signature covers. Sealing and checking
 * must get identical text, so column order, line order and number formatting here are part of the
 * signature.
 */
#include "data/SignedLoadRecords.h"

#include "base/db/Database.h"
#include "data/SqliteStatement.h"

#include <QSqlQuery>

namespace qorv {

QStringList LineasFirmadasCarga(QSqlDatabase db, qint64 idRecarga)
{
    // Every save reads its lines back here to seal its signature: the
    // statement is prepared once per connection.
    QStringList out;
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("SELECT IdMedicamento, cantidad, dosis, lote, Nserie, caducidad "
                       "FROM RecargaLinea WHERE idRecarga = ? ORDER BY idRecargaLinea"));
    q.bind(0, idRecarga);
    while (q.next()) {
        QString linea = q.value(0).toString();
        linea.reserve(96);
        // A Null column adds nothing but keeps its separator, so fields cannot shift: 7;28;;L1;;
        // has no dosis, Nserie or caducidad.
        for (int i = 1; i < 6; ++i) {
            linea += u';';
            linea += q.value(i).toString();
        }
        out << linea;
    }
    return out;
}

SignedRecord RegistroPreparacionGuardada(QSqlDatabase db, qint64 idRecarga)
{
    SignedRecord r;
    r.tipo = FirmaTipoPreparacion;
    SqliteStatement q = SqliteStatement::kept(
        db, QStringLiteral("SELECT idPaciente, FechaInicio FROM Recarga WHERE idRecarga = ?"));
    q.bind(0, idRecarga);
    if (!q.next())
        return r;
    r.idRecarga = idRecarga;
    r.idPaciente = q.value(0).toLongLong();
    r.fecha = dbToDate(q.value(1)).startOfDay();
    // Closes the kept statement before the lines are read; the row's values are already copied.
    q.reset();
    r.lineas = LineasFirmadasCarga(db, idRecarga);
    return r;
}

} // namespace qorv

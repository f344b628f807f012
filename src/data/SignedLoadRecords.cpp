#include "data/SignedLoadRecords.h"

#include "base/db/Database.h"

#include <QSqlQuery>

namespace qorv {

QStringList LineasFirmadasCarga(QSqlDatabase db, qint64 idRecarga)
{
    // Every save reads its lines back here to seal its signature: the
    // statement is prepared once per connection.
    QStringList out;
    QSqlQuery& q = runCachedStatement(db,
                                      QStringLiteral("SELECT IdMedicamento, cantidad, dosis, lote, Nserie, caducidad "
                                                     "FROM RecargaLinea WHERE idRecarga = :id ORDER BY idRecargaLinea"),
                                      {{QStringLiteral("id"), idRecarga}});
    while (q.next()) {
        QStringList campos;
        for (int i = 0; i < 6; ++i)
            campos << q.value(i).toString();
        out << campos.join(QLatin1Char(';'));
    }
    q.finish();
    return out;
}

SignedRecord RegistroPreparacionGuardada(QSqlDatabase db, qint64 idRecarga)
{
    SignedRecord r;
    r.tipo = FirmaTipoPreparacion;
    QSqlQuery& q = runCachedStatement(db, QStringLiteral("SELECT idPaciente, FechaInicio FROM Recarga WHERE idRecarga = :id"),
                                      {{QStringLiteral("id"), idRecarga}});
    if (!q.next()) {
        q.finish();
        return r;
    }
    r.idRecarga = idRecarga;
    r.idPaciente = q.value(0).toLongLong();
    r.fecha = dbToDate(q.value(1)).startOfDay();
    q.finish();
    r.lineas = LineasFirmadasCarga(db, idRecarga);
    return r;
}

} // namespace qorv

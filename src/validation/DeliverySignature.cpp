/*
 * Turns a load's rows into text lines, wraps them in a record and asks for a signature over that
 * record's text. The caller reads the lines first and passes them on, so the request itself runs
 * no query here.
 */
#include "validation/DeliverySignature.h"

#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Signature.h"

namespace qorv {

QStringList DeliverySignedLines(TDM& dm, int idRecarga)
{
    QStringList out;
    // Medicine 7, dose 1, quantity 28, lot AB gives "7|1|28|AB"; a load without rows gives an
    // empty list. Changing the format or order changes the signed text.
    for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT idMedicamento, Dosis, Cantidad, Lote FROM RecargaLinea "
                                                       "WHERE idRecarga = :id ORDER BY idRecargaLinea"),
                                        {{QStringLiteral("id"), idRecarga}}))
        out << rowValue(r, QStringLiteral("idMedicamento")).toString() + u'|'
                + rowValue(r, QStringLiteral("Dosis")).toString() + u'|'
                + rowValue(r, QStringLiteral("Cantidad")).toString() + u'|'
                + rowValue(r, QStringLiteral("Lote")).toString();
    return out;
}

SignedRecord DeliverySignedRecord(int idRecarga, int idPaciente, const QDate& fechaEntrega, const QStringList& lines)
{
    SignedRecord record;
    record.idRecarga = idRecarga;
    record.idPaciente = idPaciente;
    record.tipo = FirmaTipoEntrega;
    // Fixed at midnight, so the date alone is enough to rebuild the same value.
    record.fecha = QDateTime(fechaEntrega, QTime(0, 0));
    record.lineas = lines;
    return record;
}

QString AskDeliverySignature(SignatureRequest& firma, int idRecarga, int idPaciente, const QStringList& lines)
{
    // The date is taken before the answer comes, so a delivery stored under another day would not
    // rebuild this text.
    return firma.PedirFirma(QString(),
                            signedRecordText(DeliverySignedRecord(idRecarga, idPaciente, QDate::currentDate(), lines)),
                            QString(), FirmaTipoEntrega);
}

} // namespace qorv

#include "validation/DeliverySignature.h"

#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Signature.h"

namespace qorv {

QStringList DeliverySignedLines(TDM& dm, int idRecarga)
{
    QStringList out;
    for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT idMedicamento, Dosis, Cantidad, Lote FROM RecargaLinea "
                                                       "WHERE idRecarga = :id ORDER BY idRecargaLinea"),
                                        {{QStringLiteral("id"), idRecarga}}))
        out << rowValue(r, QStringLiteral("idMedicamento")).toString() + u'|' + rowValue(r, QStringLiteral("Dosis")).toString()
                   + u'|' + rowValue(r, QStringLiteral("Cantidad")).toString() + u'|'
                   + rowValue(r, QStringLiteral("Lote")).toString();
    return out;
}

QString AskDeliverySignature(SignatureRequest& firma, const QString& stored, int idRecarga, int idPaciente,
                             const QStringList& lines)
{
    Q_UNUSED(stored);
    Q_UNUSED(idRecarga);
    Q_UNUSED(idPaciente);
    Q_UNUSED(lines);
    return firma.PedirFirma(QString(), FirmaTipoEntrega);
}

} // namespace qorv

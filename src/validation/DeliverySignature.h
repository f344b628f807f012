#pragma once
// The receiver's signature of a delivered load binds the load's record:
// its id, its patient, the kind and the load's lines.
#include <QString>
#include <QStringList>

namespace qorv {

class SignatureRequest;
class TDM;

// The lines of a load a delivery signature covers, in a stable order:
// "idMedicamento|Dosis|Cantidad|Lote" per load line.
QStringList DeliverySignedLines(TDM& dm, int idRecarga);

// Asks for the delivery signature, offering the stored one; empty when
// the preferences ask for none or the user cancelled.
QString AskDeliverySignature(SignatureRequest& firma, const QString& stored, int idRecarga, int idPaciente,
                             const QStringList& lines);

} // namespace qorv

#pragma once
// The receiver's signature of a delivered load binds the load's record:
// its id, its patient, the kind and the load's lines.
#include "data/Signature.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace qorv {

class TDM;

// The lines of a load a delivery signature covers, in a stable order:
// "idMedicamento|Dosis|Cantidad|Lote" per load line.
QStringList DeliverySignedLines(TDM& dm, int idRecarga);

// The record a delivery signature binds: the load, its patient, the kind,
// the delivery date (FechaEntrega) and the load's lines. Whoever checks a
// stored delivery signature rebuilds it from the same values.
SignedRecord DeliverySignedRecord(int idRecarga, int idPaciente, const QDate& fechaEntrega, const QStringList& lines);

// Asks for the delivery signature of today's delivery: a new signature
// over the record as it is now, never an earlier one kept; empty when the
// preferences ask for none or the user cancelled.
QString AskDeliverySignature(SignatureRequest& firma, int idRecarga, int idPaciente, const QStringList& lines);

} // namespace qorv

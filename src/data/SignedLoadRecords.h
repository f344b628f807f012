#pragma once
// The records the signatures of a stored load bind, rebuilt from the stored
// rows: whoever seals a signature to a load and whoever checks it later
// build the same text from the same rows.
#include "data/Signature.h"

#include <QSqlDatabase>
#include <QStringList>

namespace qorv {

// One line per load line, in line order: medication, quantity, cells, lot,
// serial number and expiry ("IdMedicamento;cantidad;dosis;lote;Nserie;caducidad").
QStringList LineasFirmadasCarga(QSqlDatabase db, qint64 idRecarga);

// What the preparation signature of a stored load binds: the load, its
// patient, its start date and its lines. An empty record (no load id) when
// the load does not exist.
SignedRecord RegistroPreparacionGuardada(QSqlDatabase db, qint64 idRecarga);

} // namespace qorv

#pragma once
// Taking stock for a load and giving it back, on a connection whose
// transaction the caller holds: saving, rewriting and deleting a load move
// stock together with their other rows, all or nothing. The matching rules
// are those of DescontarInventario / DevolverMediInventario (PatientStock.h),
// which open a transaction of their own and so cannot run inside another.
#include "data/PatientStock.h"
#include "machine/Fraction.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace qorv {

// Takes up to `cantidad` from one stock row of the load's patient (the row
// with the serial number when one is given; else, for a real lot, the row of
// the real medication with that lot expiring in the same month; else the
// first row of the prescribed medication with stock). A row emptied is
// deleted. Returns the row id, -1 when none matched.
int TomarStockEnTransaccion(QSqlDatabase db, int idRecarga, int idMedicamento, int idMedicamentoR,
                            const Fraction& cantidad, const QString& lote, const QString& nserie, const QDate& caducidad,
                            Descuento& out);

// Gives `cantidad` of a load line back: to its stock row when it still
// exists, else to a recreated row with its old id. A line that names no
// stock row took nothing from stock (a "*****" line: not kept or not
// covered), so nothing is given back for it: giving it back would create
// stock the patient never had. Nothing for a zero quantity.
void DevolverStockEnTransaccion(QSqlDatabase db, int idPaciente, const QVariantMap& linea, const Fraction& cantidad);

} // namespace qorv

#pragma once
// Where a medication is now: for one dispensed product, optionally one lot
// and one situation, the quantities per patient in stock, in prepared
// blisters, in delivered blisters and in returned ones, with lot, expiry,
// serial number and the blister's dates. Active patients only.
#include "data/MemTable.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace qorv {

// Situation codes of the list: 1 INVENTARIO, 2 PREPARADO, 3 ENTREGADO,
// 4 RETORNADO; 0 any.
struct TraceFilter {
    int idMedicamento = 0;
    QString lote; // empty: any lot
    int situacion = 0;
};

// The medication code of the CN field: a whole number, or nothing (the
// caller shows "ERR_CODIGO_NUMERICO" and runs no query).
std::optional<int> traceMedicationCode(const QString& cn);

// The result list CDSTraza: one row per patient, situation, load, lot,
// serial number and expiry, quantities summed, ordered by RefPaciente,
// CODORIG and FechaInicio. The loads of the main database only.
MemTable Trazar(QSqlDatabase db, const TraceFilter& filter);

// An empty CDSTraza with its fields.
MemTable traceTable();

} // namespace qorv

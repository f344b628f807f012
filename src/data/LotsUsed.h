#pragma once
// After the dispenser has filled a blister: the planned lines of the saved
// load are replaced by one line per lot the machine reports as used, and the
// stock moves with them (the planned lots given back, the real ones taken),
// in one transaction. Also the stock pass that refreshes the quantity and
// expiry on a patient's treatment lines, and the two stock sums of the
// delivery screens.
#include "data/MemTable.h"

#include <QDate>
#include <QString>

#include <functional>

namespace qorv {

class TDM;

// The used-pills list the load screens fill: IdMedicamento, IDMedicamentoR,
// Lote, Caducidad (texts; the expiry as dd/mm/yyyy or yyyy-mm-dd), Nserie,
// Porcion (float), Cantidad (integer: portions used).
void CreatePastillasUsadasCDS(MemTable& t);

// Rewrites the lines of load IDRecarga from the used-pills list. Planned
// lines of a medication and portion the list does not name stay, and so do
// fifth-take lines and lines outside the blister: the machine never fills
// them. When less
// was used than planned, the rest is recorded without a used lot (with
// IGestionInven, from the stock rows it is then taken from, whole portions
// only). The planned cells are shared out over the new lines in cell order,
// each line holding the cells of its lot, so CANTIDAD (the sum of a line's
// cells) times the portion is what that line's stock row gave. Every pill
// leaves the stock once: a reported lot's own rows first, then, for what
// they do not hold, the medicine's other rows in the order they came in,
// each part recorded under the lot it came from. A reported lot the stock
// does not hold at all takes nothing. What no row holds is still recorded
// under the reported lot and names no stock row, so deleting the load
// gives back only what was taken. False with
// *error set when the load does not exist or the database fails; nothing is
// changed then. `antesDePaso` lets tests fail the rewrite half-way.
bool ActRecargaLoteReal(TDM& dm, int IDRecarga, const MemTable& CDSPastillasUsadas, bool IGestionInven,
                        QString* error = nullptr, const std::function<void(const QString&)>& antesDePaso = {});

// Every treatment line of the patient gets Cantidad = the patient's stock of
// its medication and Caducidad = the latest expiry on or before fCarga when
// some stock expires by then, else the latest expiry (31/12/2500 without stock).
void ActualizarInventario(TDM& dm, int IdPaciente, const QDate& fCarga);

// Tablets of the medication the patient holds with an expiry on or after
// (GetStockInventario) or before (GetStockInventarioCadu) FechaCarga + 7 days.
double GetStockInventario(TDM& dm, int IdPaciente, int IdMedicamento, const QDate& FechaCarga);
double GetStockInventarioCadu(TDM& dm, int IdPaciente, int IdMedicamento, const QDate& FechaCarga);

} // namespace qorv

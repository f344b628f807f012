#pragma once
// The printed medication list of the lid, tape, applicator and prototype
// labels: one row per medication outside the blister, then one row per
// blistered medication, lot, expiry and posology line, each carrying the
// total quantity of its medication, lot and expiry in the load. Rows are
// ordered outside first, then blistered, each group by the name without its
// leading code.
#include "labels/LabelContext.h"

#include <vector>

namespace qorv::labels {

struct LotListRow {
    int spd = 0; // 0 outside the blister, 1 blistered
    QString medicamento; // as printed (portion prefixes gone from blistered rows)
    QString idMedicamento;
    QString posologia; // the one posology line this row stands for
    QString descripcion;
    QString lote, caducidad; // blistered rows
    double cantidad = 0; // blistered rows: the lot's total
    QString descMedi; // the name without its code: the sort key
    QStringList avisos; // warning lines under the row
};

// The list of a load's print tables (empty in the test print).
std::vector<LotListRow> listaMedicamentosLote(const LabelContext& ctx);

// The blister's medication as the lid label and the reminder-device sheet
// list it: one line per medication and posology line, name (28; country
// "3": the medication's total glued before it, no code), description (19)
// and 19 characters of the total (unless iprintv16 is 1) and the line.
QStringList lineasMedicamentosResumen(const LabelContext& ctx);

// The text after the first blank (empty when there is none).
QString sinPrimeraPalabra(const QString& medicamento);

} // namespace qorv::labels

#pragma once
// A patient's stock rows (Inventario): what a load takes from them, what a
// changed load gives back, the stock related patients share and removing a
// patient's stock. Every value is bound; every write that touches several
// rows runs in one transaction.
#include <QDate>
#include <QString>

namespace qorv {

class TDM;

// What DescontarInventario took and from which row.
struct Descuento {
    double Descontado = 0;
    int DIDMedicamentR = 0;
    QString DLote;
    QString DNserie;
    QDate Dcaducidad;
};

// Takes up to Cantidad from one stock row of the load's patient (oldest
// first): the row with that serial number when one is given; else, for a
// real lot, the row of the real medication with that lot expiring in the
// same month; else (lot "*****") the first row of the prescribed
// medication. A row emptied by the take is deleted. Returns the row's id,
// -1 when no row matches or Cantidad is not positive (nothing changes).
int DescontarInventario(TDM& dm, int IDRecarga, int IDMedicamento, int IDMedicamentoR, double Cantidad,
                        const QString& Lote, const QString& Nserie, const QDate& Cadicidad, Descuento& out);

// Gives the medication of one blistered load line back to its stock row, or
// recreates the row (with its old id when it had one) for the load's
// patient. A line outside the blister changes nothing. Returns whether stock
// changed.
bool DevolverMediInventario(TDM& dm, int IDRecargaLinea);

// Units of a medication held by the patients related to this one (same
// non-empty relation code); 0 without a relation code.
double getInventRelPaci(TDM& dm, int IDPaciente, int idmedicamento);

// Cantidad of the active patient's first treatment line of the medication,
// 0 when there is none.
int ResultPillsDisponibles(TDM& dm, int ReferenciaMedicamento);

// Deletes every stock row of the patient (when the patient is deleted).
void BorrarInventarioPaciente(TDM& dm, int idPaciente);

} // namespace qorv

#pragma once
// A patient's stock rows (Inventario): what a load takes from them, what a
// changed load gives back, the stock related patients share and removing a
// patient's stock. Every value is bound; every write that touches several
// rows runs in one transaction.
#include "machine/Fraction.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace qorv {

class TDM;

// What DescontarInventario took and from which row.
struct StockTaken {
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
// With a `porcion`, only whole portions are taken: a row holding less than
// one portion is passed over and a crumb below one portion stays in the row,
// so that what was taken always fills whole cells. Runs in a transaction of
// its own, or as part of the caller's when one is open on the connection.
int DescontarInventario(TDM& dm, int IDRecarga, int IDMedicamento, int IDMedicamentoR, double Cantidad,
                        const QString& Lote, const QString& Nserie, const QDate& Cadicidad, StockTaken& out,
                        const Fraction& porcion = Fraction(0));

// The tablets a stored load line took from its stock row (StockTomado). A
// line written before that was recorded: a blistered line naming a stock
// row took every tablet it stands for, any other line nothing.
Fraction StockTomadoLinea(const QVariantMap& linea);

// Gives stock back for one load line: `cantidad` tablets, or without it
// everything the line took, and never more than it took (StockTomadoLinea),
// to its stock row, or to the row recreated with its old id for the load's
// patient; the line then records what it still holds. A line that took
// nothing (lot "*****", or outside the blister without iDesInvenNoSPD)
// changes nothing: giving back would create stock the patient never had.
// Returns whether stock changed. Runs inside the caller's transaction when
// one is open.
bool DevolverMediInventario(TDM& dm, int IDRecargaLinea, const std::optional<Fraction>& cantidad = std::nullopt);

// The tablets a stored load line stands for: for a blistered line the sum
// of its cell list (portions, which is what CANTIDAD holds) times the
// portion its product name carries; for any other line its CANTIDAD. Column
// names are matched without regard to case.
Fraction PastillasLinea(const QVariantMap& linea);

// The cells of a dose list shared out in cell order over consecutive parts
// of porciones[i] portions each: a part takes cells until its portions run
// out, and the cell where it runs out is shared with the next part. One
// list per part, in the dose list's own form; with a single part, the list
// itself (that part stands for the whole dose). Portions beyond the list's
// cells go nowhere.
std::vector<QString> RepartirCeldas(const QString& dosis, const std::vector<qint64>& porciones);

// Two dose lists added cell by cell ("n;" each); an empty one adds nothing.
QString SumarCeldas(const QString& a, const QString& b);

// Units of a medication held by the patients related to this one (same
// non-empty relation code); 0 without a relation code.
double getInventRelPaci(TDM& dm, int IDPaciente, int idmedicamento);

// Cantidad of the active patient's first treatment line of the medication,
// 0 when there is none.
int ResultPillsDisponibles(TDM& dm, int ReferenciaMedicamento);

// Deletes every stock row of the patient (when the patient is deleted).
void BorrarInventarioPaciente(TDM& dm, int idPaciente);

// --- The older counters of the active patient's treatment lines
// (no screen uses them; the names say stock, the rows are mostly lines).

// Deletes the active patient's treatment lines, then the active patient's
// stock rows, in one transaction. Nothing without an active patient.
void InventarioDeleteAll(TDM& dm);

// The values of InventarioAppend, as texts: dates as the short Spanish date
// (dd/mm/yyyy), the quantity with a decimal comma or point; an empty text
// leaves its field empty.
struct InventarioAppendValues {
    QString id, aMedicamento, aLote, aCaducidad, aCantidad, aInicio, aFin, aDosisS1, aDosisS2, aDosisS3, aDosisS4,
        aMedico, aNotas;
};
// Which of the two rows InventarioAppend wrote.
struct InventarioAppendResult {
    bool linea = false;
    bool stock = false;
};
// Writes the treatment line with that id (or a new one of the active
// patient), active, with Dosis and DosisS1 from aDosisS1; then the stock row
// with that id (or a new one) of the active patient: aMedicamento as the
// prescribed and the real medication, lot, expiry and aCantidad as what
// remains. A row that cannot be written (a text that is no number or date,
// no active patient, a database error) is left as it was and logged; the
// other row is written all the same. One transaction.
InventarioAppendResult InventarioAppend(TDM& dm, const InventarioAppendValues& v);

// Deletes the treatment line with that id; whether one went.
bool InventarioDelete(TDM& dm, int id);

// Adds `inc` to the Cantidad of the treatment line with that id (an empty
// Cantidad counts as 0); whether the line was there.
bool InventarioIncCantidad(TDM& dm, int id, int inc);

} // namespace qorv

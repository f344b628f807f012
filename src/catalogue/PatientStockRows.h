#pragma once
// A patient's stock rows (Inventario) as the stock dialogs change them: the
// rules of the stock row dialog (quantity, lot, serial and expiry of one
// row, scans included), the stock summary a treatment line carries
// (Cantidad, Lote, Caducidad of SPD), and the writes. Each write is one
// transaction together with what the caller hands it to do in the same
// transaction (the line summary, an access-log row), so that a failure
// leaves the stock, the line and the log as they were.
#include "catalogue/MedicationStore.h"
#include "data/CatalogueCodes.h"
#include "rules/PackCheck.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace qorv {

class TDM;

// --- The stock row dialog ---------------------------------------------------------

struct StockRowSettings {
    int iDatMedOb = 1; // 1: lot and expiry required
    int iInvenNoSPD = 0; // 1: stock kept for medications outside the blister
    int pais = 0;
    bool edicionCompleta = true;
    bool grupoDeGrupos = false;
    static StockRowSettings fromPreferences();
};

enum class StockRowField { None, Cantidad, Lote, Serie, Caducidad };

struct StockRowCheck {
    bool ok = false;
    QString message;
    StockRowField focus = StockRowField::None;
};

// What the caller opens the dialog with.
struct StockRowInput {
    QString idMedicamento;
    QString idMedicamentoReal;
    QString lote;
    QString serie;
    QString caducidad; // the expiry as the box shows it ("MM/yyyy")
    QDate caducidadGuardada; // the row's stored expiry; kept while the box is not retyped
    QString infoText; // the row's assignment date
    bool showNoBlisterWarning = false;
    double cantidad = 0;
};

class StockRowEditor {
public:
    // `iConInven` is the patient's stock switch (empty or not 0: keeps stock).
    StockRowEditor(MedicationStore store, const StockRowSettings& settings, std::optional<int> iConInven,
                   const QDate& today = QDate::currentDate());

    void open(const StockRowInput& input);

    // Captions.
    QString caption;
    QString medicationLabel; // LIdMedicamento
    QString realMedicationLabel; // lIDMedicamentor (empty when the same medication)
    QString infoText; // lFechaCarga
    bool warningShown = false; // Laviso
    bool focusLote = false; // the focus starts in the lot box

    // The boxes.
    QString cantidad, lote, serie, caducidad;
    QString keyBuffer;

    // A scan from the machine: expiry and lot of a pack of the row's
    // medication (or its real one); another pack changes nothing. True when
    // the boxes took it.
    bool barcode(const QString& code);
    // Keys typed into the lot or serial box (backspace aside).
    void keyTyped(const QString& text);
    // Leaving the lot or serial box: a long text typed by a reader is taken
    // as a scan. True when the focus goes back to the lot box.
    bool leaveLoteOSerie();
    // A "." typed in the quantity box, as the user's decimal separator.
    static QString quantityKey(const QString& typed, QChar decimalSeparator);

    // "ACEPTAR": the checks in order; on success the results below.
    StockRowCheck aceptar();
    double resultCantidad() const { return m_cantidad; }
    QDate resultCaducidad() const { return m_caducidad; }

private:
    PackRules reglas() const;
    bool lotAndExpiryRequired() const;

    MedicationStore m_store;
    CatalogueCodes m_codes;
    StockRowSettings m_settings;
    std::optional<int> m_iConInven;
    QDate m_today;
    StockRowInput m_input;
    double m_cantidad = 0;
    QDate m_caducidad;
};

// Reads a quantity as typed: a decimal comma or point; invalid (nullopt)
// when it is not a number.
std::optional<double> LeerCantidad(const QString& text);

// --- Line summary ---------------------------------------------------------------------

struct StockSummary {
    double cantidad = 0;
    QString lote; // the lot of the earliest expiry; empty without stock
    QDate caducidad; // the earliest expiry; 31/12/2500 without stock
};

// The summary of stock rows (CantidadRestante, Caducidad, Lote) in their
// order: the exact sum of the quantities, and the earliest expiry with its
// lot, the first row winning a tie.
StockSummary ResumenStock(const std::vector<QVariantMap>& rows);

// Writes a summary on the patient's first line of the medication; false
// when the patient has no line of it (nothing written).
bool EscribirResumenLinea(TDM& dm, int idPaciente, int idMedicamento, const StockSummary& s);

// RecalcularStockSPD: the summary of the patient's own stock rows of the
// medication, written on his first line of it.
void RecalcularStockSPD(TDM& dm, int idPaciente, int idMedicamento);

// --- Writes -------------------------------------------------------------------------------

// The row a write found; empty when it is gone.
using StockRow = QVariantMap;
// Run inside the write's transaction after the row changed; throwing
// undoes the write.
using StockWriteStep = std::function<void(const StockRow& before)>;

struct StockRowValues {
    double cantidad = 0;
    QString lote;
    QString serie;
    QDate caducidad;
};

// Changes one stock row's quantity, lot, serial and expiry: those that
// differ from `leido` (the row as the editor showed it; the expiry by its
// month; without it, what differs from the stored row), never over a value
// another workstation or a load changed since (ChangedElsewhere), nor a row
// removed meanwhile (Deleted); then nothing is written. Database errors
// throw and leave everything as it was.
// PatientRemoved: the row's patient was deleted or pseudonymised at another
// workstation meanwhile; nothing more is written for it.
enum class StockEditOutcome { Saved, ChangedElsewhere, Deleted, PatientRemoved };
StockEditOutcome ModificarFilaInventario(TDM& dm, int idInventario, const StockRowValues& v,
                                         const StockWriteStep& also = {},
                                         const std::optional<StockRowValues>& leido = std::nullopt);
// What the editor says when an edit was refused (empty when saved).
QString StockEditRefusal(StockEditOutcome outcome, int idPaciente = 0);

// Deletes one stock row; first the patient's line of its medication gets
// its quantity lowered by the row's exact quantity (never below 0). False
// when the row no longer exists or its patient is removed (PatientRemoved
// above), read inside the write.
bool BorrarFilaInventario(TDM& dm, int idInventario, const StockWriteStep& also = {});

// A pack taken into a patient's stock (TipoAsignacion 0, assigned now);
// returns the new row's id, 0 (nothing written) when the patient is removed
// (PatientRemoved above), read inside the write.
struct NewStockRow {
    int idPaciente = 0;
    int idMedicamento = 0;
    int idMedicamentoReal = 0;
    QString lote;
    QString serie;
    QDate caducidad;
    double cantidad = 0;
    int tipoAsignacion = 0;
};
qint64 AnadirFilaInventario(TDM& dm, const NewStockRow& row, const StockWriteStep& also = {});

// The patient's stock rows of one medication, in row order, with
// Medicamento (the display text of the medication the stock serves).
std::vector<QVariantMap> FilasInventarioMedicamento(TDM& dm, int idPaciente, int idMedicamento);

} // namespace qorv

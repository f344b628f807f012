#pragma once
// Reshaping the dose list of a planned load: lot-by-lot assignment of the
// patient's stock (with the stock of related patients), merging doses of one
// medication and portion, and moving the night take to the fifth take for
// the seven-by-three blister. Also the small week-list routines the
// administration chart uses.
#include "data/LoadPlanningTypes.h"
#include "machine/Recarga.h"

#include <QDate>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace qorv {

// Lot marks of doses.
inline constexpr char16_t kLoteSinStock[] = u"???????"; // pills no stock covers
inline constexpr char16_t kLoteSinLote[] = u"*****"; // no known lot
inline constexpr char16_t kLoteLineaSinLote[] = u"******"; // a treatment line without a lot

// The expiry text of "no expiry" as doses carry it.
QString CaducidadSinFecha();
// Dates on doses are written dd/MM/yyyy.
QString TextoFechaDosis(const QDate& d);

// The product name and descriptions of a medication as doses and labels show
// them. `enBlister` false gives the description for outside the blister.
struct ProductDescription {
    QString nombre;
    QString tamano;
    QString larga;
    QString corta;
};
ProductDescription DescripcionMedicamento(const PlanMedication& m, bool enBlister, const LoadSettings& s);

// One row of the grouped stock: the patient's (or a related patient's) stock
// of one medication, lot, expiry and real medication, summed.
struct GroupedStockRow {
    int IdInventario = 0; // smallest stock id of the group
    int idPaciente = 0;
    int Idmedicamento = 0;
    QString lote;
    QDate Caducidad; // null: no expiry
    QString NSerie; // always empty
    Fraction CantidadRestante;
    std::optional<int> IDMedicamentoReal;
    std::optional<PlanMedication> real;
};

// The grouped stock table the lot assignment draws on. It belongs to one
// patient; planning several loads in a row with the same table lets each
// load see what the ones before it took.
class GroupedStock {
public:
    int idPaciente = 0;
    std::vector<GroupedStockRow> rows; // by IdInventario: oldest stock first

    // Groups the stock rows of the data (own and related patients). Rows
    // whose quantity is missing or negative are left out: the planner
    // reports the lines of their medication.
    static GroupedStock build(const PatientPlanData& data);
};

// Pills of a 28-cell list covered by a quantity of units, cell by cell in
// grid order, and the pills left uncovered. Empty lists for an empty text.
struct CellCoverage {
    QString cubiertas;
    QString sinCubrir;
    int pastillasCubiertas = 0;
    int pastillasSinCubrir = 0;
};
CellCoverage RepartirAlveolosCantidad(const QString& dosis, const Fraction& cantidad, const Fraction& porcion);

// The context the lot assignment needs besides the load.
struct LotAssignment {
    const PatientPlanData* data = nullptr;
    GroupedStock* stock = nullptr;
    LoadSettings settings;
    QDate desde; // load window: a lot is assigned only when it is still
    QDate hasta; // valid on the window's last day
};

// Replaces every dose of the load by one dose per stock lot that supplies
// some of its cells, a "???????" dose for the cells no stock covers and a
// "*****" dose for a blistered dose whose line is unknown. Lowers the
// grouped stock by what it assigns.
void AsignarInventarioDosis(TRecarga& load, LotAssignment& ctx);

// Seven-by-three blister: a blistered dose of all four takes (not of the
// fifth take, blister shape 1) with night pills becomes the dose without its
// night take and a fifth-take dose of the night pills. Single-take doses,
// whose cells are days, are left as they are.
void ListaDosisRecarga(TRecarga& load);

// Merges the doses that share medication, portion and blister flag (and are
// placed alike: the same fifth-take flag and load type).
void PosicionesAlveolos(TRecarga& load);

// The 28 fields rotated to begin with the weekday of `fecha`.
QString RotarDosisSemana(const QString& lista, const QDate& fecha);
// 28 values base + factor x added, each followed by ";".
QString SumarDosisSemana(const QString& base, const QString& sumada, const Fraction& factor);

} // namespace qorv

#pragma once
// Load planning: a patient's active treatment lines and stock become the
// doses of one load (TRecarga): one dose per line and tablet portion with
// its 28 cells, machine doses first, then the merge of grouped loads, the
// stock lots, the seven-by-three night move and the cut into blisters.
#include "data/DoseSchedule.h"
#include "data/LoadPlanningTypes.h"
#include "machine/Recarga.h"

#include <QDate>
#include <QSqlQuery>

#include <optional>

#include <vector>

namespace qorv {

class TDM;

struct PlanOutcome {
    std::vector<PlanProblem> problems; // lines left out of the load, with why
    // Planned lines the screen should point out: the line's own lot had
    // expired (not put on the doses), or its stock quantity is negative (its
    // doses are planned on it and show short stock, dm_error).
    std::vector<PlanProblem> warnings;
    int blisters = 1; // blisters of at most the patient's medications each
};

// The lines that take part in a load of aDate..aDateF, in loading order:
// active, started by aDateF, not ended before aDate. The order is written out
// (not left to a database's ordering of yes/no values): with TipoCarga 0,
// lines outside the fifth take first, machine-loaded before hand-loaded,
// blistered before the others, then by size (IordenCarga 0 smaller first, 1
// larger first; an unknown size counts as smallest); with TipoCarga 1,
// blistered first, then by size. Equal lines keep their id order.
std::vector<const PlanLine*> LineasActivasOrdenadas(const PatientPlanData& data, const QDate& aDate,
                                                    const QDate& aDateF, const LoadSettings& s);

// Plans the load from data already read. `stock` is the grouped stock the
// lot assignment draws on (and lowers); when it is null or belongs to
// another patient a fresh one is built from `data` for this plan alone.
// A line that cannot be planned (posology that does not read, medication not
// in the catalogue, missing stock quantity of a patient whose stock is kept,
// a stock row of its medication without a usable quantity) is reported in
// the outcome and left out; the other lines are planned as usual. A negative
// line quantity (saving loads may take it below 0) is short stock: the line
// is planned on it, its doses end in dm_error and a warning names it. For a
// patient without stock control (IConInven 0) those quantities count as none.
PlanOutcome PlanificarRecarga(TRecarga& aRecarga, const PatientPlanData& data, const QDate& aDate, const QDate& aDateF,
                              int Toma, const LoadSettings& s, GroupedStock* stock = nullptr);

// The active patient's lines that take part in a load of Dia..Diaf, in
// loading order (copies; the preferences give the order).
std::vector<PlanLine> InventarioSelectByPatientActive(TDM& dm, const QDate& Dia, const QDate& Diaf);

// Everything the planner needs of one patient, in four queries.
PatientPlanData LeerDatosPlanificacion(TDM& dm, int idPaciente);

// The data module's planner: the active patient, the global preferences.
PlanOutcome RecargaGetFromInventario(TDM& dm, TRecarga& aRecarga, const QDate& aDate, const QDate& aDateF, int Toma,
                                     GroupedStock* stock = nullptr);

// The grouped stock of a patient and the patients related to him.
GroupedStock InventarioPacienteAgrupado(TDM& dm, int idPaciente);

// The portion a product name stands for: "1/2" within its first 20
// characters gives a half, then "1/4", "1/8", "1/3", "2/3"; else whole.
Fraction CalcPorcion_toma(const QString& Productname);

// The catalogue row of a query's current record: the columns idMedicamento,
// Medicamento, Descripcion, DescUsuario, Forma, Color, DescNoSPD,
// TextPastilla, SPD, Comprimido, Capsula, Volumen and Shape, each name
// preceded by `prefijo` (the planner's joined queries prefix them; a plain
// "SELECT * FROM Medicamento" does not). Empty when idMedicamento is Null.
std::optional<PlanMedication> leerMedicamento(const QSqlQuery& q, const QString& prefijo = {});

// Always "0".
QString blisterTypeExpected();
// idTipoBlister of the active patient's first load, 0 without loads.
int idTipoBlister(TDM& dm);

} // namespace qorv

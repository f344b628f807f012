/*
 * Gathers what the validation dialogs need of a load into one ValidationData, and answers simple
 * questions from its Recarga row. PrepararDatosValidacion reads the load's state, then its row,
 * then fills the tables, each created with its fields before a loader runs. The same inventario
 * goes to all three loaders. The small accessors read only carga, so they depend on that row
 * having been loaded.
 */
#include "validation/ValidationData.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "rules/PosologyText.h"

#include <vector>

namespace qorv {

namespace {

QVariant campo(const QVariantMap& row, const char* name)
{
    return rowValue(row, QLatin1String(name));
}

} // namespace

int ValidationData::idPaciente() const
{
    return campo(carga, "idPaciente").toInt();
}

int ValidationData::toma() const
{
    return campo(carga, "Toma").toInt();
}

bool ValidationData::blisterDispositivo() const
{
    return campo(carga, "idTipoBlister").toInt() == 1;
}

bool ValidationData::forma21() const
{
    return campo(carga, "FormaBlister").toInt() == 1;
}

QDate ValidationData::fechaInicio() const
{
    return dbToDate(campo(carga, "FechaInicio"));
}

QDate ValidationData::fechaFin() const
{
    return dbToDate(campo(carga, "FechaFin"));
}

bool ValidationData::validada() const
{
    // An unset date may arrive as NULL or as empty text; both mean not validated.
    const QVariant v = campo(carga, "FechaValidado");
    return !v.isNull() && !v.toString().isEmpty();
}

QVariantMap LeerCarga(TDM& dm, int idRecarga)
{
    const std::vector<QVariantMap> rows = dm.rows(QStringLiteral("SELECT ")
                                                      + tableColumns(dm.mainDb(), QStringLiteral("Recarga"))
                                                      + QStringLiteral(" FROM Recarga WHERE idRecarga = :id"),
                                                  {{QStringLiteral("id"), idRecarga}});
    return rows.empty() ? QVariantMap() : rows.front();
}

bool PrepararDatosValidacion(TDM& dm, int idRecarga, ValidationData& datos)
{
    // Read before the tables: if the load changes during the build, the later check compares
    // against the older state and notices, where a state read last would hide the change.
    LoadAsShown mostrada = ReadLoadAsShown(dm.mainDb(), idRecarga, LoadDecision::Validation);
    const QVariantMap carga = LeerCarga(dm, idRecarga);
    if (carga.isEmpty())
        return false;
    // Built in a local and moved out at the end, so that an early return or an exception leaves
    // the caller's data as it was.
    ValidationData d;
    d.idRecarga = idRecarga;
    d.carga = carga;
    d.mostrada = std::move(mostrada);
    CreateRECARGACDS(d.recarga);
    CreateRECARGACDS(d.otros);
    CreateinventarioCDS(d.inventario);
    LoadRecargasETI(dm, idRecarga, d.recarga, d.otros, d.inventario, true);
    // What goes in the bag beside the blister is checked against its
    // labels: a posology stored as the planner's code reads as they print it.
    for (int r = 0; r < d.otros.rowCount(); ++r)
        d.otros.setValue(r, QStringLiteral("posologia"),
                         PosologiaLegible(d.otros.value(r, QStringLiteral("posologia")).toString()));
    std::vector<MemTable> det(28);
    for (MemTable& t : det)
        CreateRecargacDSDet(t);
    LoadRecargasETIDet(dm, idRecarga, det, d.inventario, true, true);
    // det counts from 0 and celdas from 1: det[0] becomes cell 1 and det[27] cell 28, which leaves
    // entry 0 free for the extra take.
    for (int n = 1; n <= 28; ++n)
        d.celdas[n] = std::move(det[n - 1]);
    CreateRecargacDSDet(d.celdas[0]);
    LoadRecargasETIDetToma5(dm, idRecarga, d.celdas[0], d.inventario, true);
    datos = std::move(d);
    return true;
}

} // namespace qorv

#pragma once
// What a dose list's row is built from besides the cells a machine report
// changes (the count and the state): while it is the same, a report need
// rewrite only those cells. Shared by the patient's and the category's lists.
#include "machine/Dosis.h"

namespace qorv {

inline bool sameDoseRowBesidesState(const TDosis& a, const TDosis& b)
{
    return a.TotalPills == b.TotalPills && a.Porcion == b.Porcion && a.idMedicamento == b.idMedicamento
        && a.IDMedicamento_R == b.IDMedicamento_R && a.NBlisterCarga == b.NBlisterCarga && a.TipoCarga == b.TipoCarga
        && a.iaviso == b.iaviso && a.iavisoMP == b.iavisoMP && a.iavisoBli == b.iavisoBli && a.Caducidad == b.Caducidad
        && a.Ttrata_fin == b.Ttrata_fin && a.ProductName_R == b.ProductName_R && a.Lote == b.Lote
        && a.Nserie == b.Nserie && a.laviso == b.laviso && a.Descripcion == b.Descripcion && a.Posologia == b.Posologia
        && a.PosologiaEtiqueta == b.PosologiaEtiqueta;
}

} // namespace qorv

#pragma once
// What changed in a patient's treatment between the blister delivered last
// time and this one: the treatment version each load was prepared from
// (SPDHIST rows marked Iucarga 1) and one movement row per line that is
// new, deleted or changed between the two versions.
#include "data/MemTable.h"

namespace qorv {

class TDM;

// The treatment version of a load: the first version marked as loaded
// whose Fecultcarga (a date without time counting to 23:59:59.999) is not
// before the load's FechaRealizado; -1 when none.
int VersionTratamientoDeRecarga(TDM& dm, int idRecarga);

// The movements table (IdVersion, Fecha, username, idmedicamento, id,
// Desccambio, Medicamento, Inicio, Fin, Dosis_et, Dosis, IactTrat, DosisS4,
// DosisS2, toma5, Medico, Notas, SPD, Iucarga); created when not active.
void CreateMovimientosTratamiento(MemTable& movimientos);

// Fills `movimientos` with the changes between the version of the
// patient's previous load (the latest earlier load that is not a closed
// day, state 9) and the version of load `idRecarga`. Empty for a first
// load or two loads of the same version. Reads only.
void DiferenciasRecargaAnterior(TDM& dm, int idRecarga, MemTable& movimientos);

} // namespace qorv

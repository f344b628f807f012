#pragma once
// Numbered versions of a patient's whole treatment in SPDHIST: a new version
// only when the treatment lines differ from the last one stored, the mark of
// the version a load was prepared from, and the list of changes between
// consecutive versions for the history screen.
#include "data/MemTable.h"

namespace qorv {

class TDM;

// The comparison copy of a version (FechaCarga, id, idpaciente, ...).
void CreateSPDHISTCDS(MemTable& CDSSPDHIST);
// The change list the history screen shows (IdVersion, Fecha, username,
// idmedicamento, id, Desccambio, Medicamento, Inicio, Fin, Dosis_et, Dosis,
// IactTrat, DosisS4, DosisS2, toma5, ICargaManual, SPD, Iucarga).
void CreateCDSMovHistorico(MemTable& cdsMov);

// Stores the patient's lines as a new version when they differ from the last
// stored version (dates compare by day). Returns whether a version was
// written. One transaction.
bool CargaCDSHistorico(TDM& dm, int idPaciente);

// Marks the patient's latest version as the one load IDRecarga was prepared
// from (Iucarga 1, Fecultcarga = the load's FechaRealizado).
void UPDSPDHISTCarga(TDM& dm, int Idpaciente, int IDRecarga);

// Appends the changes between consecutive versions to cdsMov (a table of
// CreateCDSMovHistorico; created when not active). With Icarga only the
// versions loads were prepared from (and, with Iultimo, the latest) take
// part. Nothing is written to the database.
void DiffCDSHistorico(TDM& dm, int idPaciente, bool Icarga, bool Iultimo, MemTable& cdsMov);

// Deletes every version of the patient.
void BorrarCDSHistorico(TDM& dm, int idPaciente);

} // namespace qorv

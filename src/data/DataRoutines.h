#pragma once
// The data module's smaller operations: the proposed start of the next load
// of a patient or a category, the blisterable substitutes of a medication,
// the medication file of the drug-information service, the monthly summary
// of home-care patients and a few one-table operations on loads.
#include "data/MemTable.h"

#include <QDate>
#include <QString>

namespace qorv {

class TDM;
class DrugInfoService;

// The day after the end of the patient's latest load, never before today.
QDate UiCalcFechaCargaPaciente(TDM& dm, const QString& IdPaciente, const QDate& hoy = QDate::currentDate());
// The start of the category's current period while one of its active
// patients with treatment still lacks that period's load, else the day
// after the latest end; today when the category has no load.
QDate UICalcFechaCarga(TDM& dm, const QString& Codcategoria, const QDate& hoy = QDate::currentDate());

// Appends to cdstabla (IdMedicamento, NombreMed; created when not active)
// the medications of the same homogeneous group (IGrupoHomogeneo 1: group
// of groups) that the drug-information service declares blisterable.
void GenListaMedEmblis(TDM& dm, int IdMedicamento, MemTable& cdstabla, DrugInfoService* servicio, int IGrupoHomogeneo);

int NumPrinciActiv(TDM& dm);

// Reads the drug-information service's fixed-column medication file;
// returns the medications added or changed (0 when the file is missing).
int MedicamentosUpdateFromFileBotPlus(TDM& dm, const QString& aFile);

// Monthly summary of home-care patients into `tabla` (created with its
// layout). False when no load of such a patient starts in the month.
bool DescargoLoadData(TDM& dm, int Month, int Year, MemTable& tabla);
void DescargoCalcularMedicamentos(TDM& dm, int idRecarga, int& Total, int& SPD);
void DescargoCalcularRecetas(TDM& dm, int idPaciente, int& Cantidad, double& Importe);
int MTot(TDM& dm, int iRecarga);
int MSpd(TDM& dm, int iRecarga);

// Highest idRecarga of the active patient; 0 when none.
int RecargaIdFromPacienteActivo(TDM& dm);
// Returned takes and pills on load dm.idRecarga; nothing when it does not exist.
void RecargaUpd(TDM& dm, int Tomas, int Comprimidos);
// Appends a plain load row (older operation). True when stored.
bool Recarga_add(TDM& dm, int IdPaciente, int RefRecarga, const QDate& FechaInicio);
// Deletes every load (older operation), and with them the rows that hang on
// a load: lines, signatures, returned cells and snapshots the cloud never
// accepted. Stock is not touched. One transaction.
void Recarga_deleteAll(TDM& dm);

// The 28 cells of a 28-cell list in the pharmacists' association's cell
// coding: each value without "." or ",", padded with "0" on the right to
// three characters, then the day letter (L M X J V S D) and the take letter
// (D C X N): "100LD000LC...".
QString DosisCeldasCOFM(const QString& lista);

} // namespace qorv

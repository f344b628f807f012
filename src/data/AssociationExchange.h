#pragma once
// The pharmacists' association programme: one exchange file per patient and
// day with every blister delivered or taken back, and the association's
// patient file read into the patient table.
#include <QString>

namespace qorv {

class TDM;
class MemTable;

// The 28 pills that came back of medication `idMedicamento` in each cell of
// the load, as a 28-cell list ("0.5;0;..."); empty when no cell came back.
QString COFM_GenBlister_Recepcion(TDM& dm, int idRecarga, int idMedicamento);

// Fills `cdsRecarga` (CreateRECARGALINEACDSCOFM) with one row per prescribed
// medication of the load: lines of one medication summed cell by cell,
// portions of tablets counted as their fraction, posology and compliance in
// the association's cell coding.
void COFM_GenBlister_Entrega(TDM& dm, int idRecarga, MemTable& cdsRecarga);

// Writes (or extends) the day's exchange file of the load's patient when the
// patient takes part. Nothing is written, and true comes back, for a load or
// patient that is not found or a patient outside the programme. False with
// `error` when the file cannot be written or the patient's reference is not
// a plain file name; the load itself is never touched.
bool COFM_GenBlister(TDM& dm, int idRecarga, QString* error = nullptr);

// Reads the association's patient file into the patient table: every
// patient or none. True when the whole file was stored (the file is then
// deleted); false with `error` naming the line and field otherwise (the
// file stays as it was).
bool COFM_CaRPaciente(TDM& dm, const QString& vFile, QString* error = nullptr);

} // namespace qorv

#pragma once
// A patient's ICD-10 diagnoses (OSA_Diagnosticos) and what they link: the
// treatment lines, each frozen at the history version current when it was
// linked (OSA_Diag_SPD), and the analytic parameters followed for them
// (OSA_Diag_Param). The lists, the diagnosis dialog, the line editor's
// "SEGUIMIENTO" page and the care listings read and write through here.
#include "care/FollowUp.h"

#include <functional>

namespace qorv {

class TDM;

// One diagnosis as the dialog edits it. The three texts are plain; the
// `antes*` values are what the row held, so that an unreadable stored text
// is kept unless it was retyped.
struct Diagnostico {
    int idDiag = 0; // 0: a new one
    int idPaciente = 0;
    QDate inicio; // invalid: blank
    QDate fin; // invalid: open
    QString codigo, descripcion, notas;
    ProtectedText antesCodigo, antesDescripcion, antesNotas;
    QVariantMap leido; // the columns as shown when read: a save writes what differs
};

// The patient's diagnoses, newest start first (only the open ones with
// `soloAbiertos`): IDDiag, IDPaciente, Fecini, Fecfin, CodDiag, Notas,
// DescDiag, texts plain.
MemTable DiagnosticosPaciente(TDM& dm, int idPaciente, bool soloAbiertos);
// One diagnosis; nullopt when there is no such row.
std::optional<Diagnostico> LeerDiagnostico(TDM& dm, int idDiag);

// The code as it is stored and compared: trimmed, in capitals.
QString CodigoDiagnosticoNormalizado(const QString& codigo);

// The dialog's checks in order: blank start, end before start, no code,
// the same code on the same start date for the patient (never the row
// itself), and, only for a new diagnosis, the same code still open
// (`preguntar` gets the question; yes lets it pass), then no description.
CareCheck ComprobarDiagnostico(TDM& dm, const Diagnostico& d, const std::function<bool(const QString&)>& preguntar);
// Appends (idDiag 0) or edits the row; texts in capitals and protected,
// dates without time. An edit writes only what differs from `leido` (see
// GuardarEdicionSeguimiento: RowEditRefused when it changed or went
// elsewhere). Returns the diagnosis id.
int GuardarDiagnostico(TDM& dm, const Diagnostico& d);
// Deletes the diagnosis and its treatment-line links in one transaction.
// Its parameter links stay (they still count as uses of the parameter).
void BorrarDiagnostico(TDM& dm, int idDiag);

// Links a treatment line to the diagnosis at its latest history version
// (brought up to date first). False when the line was linked already.
bool VincularLineaDiagnostico(TDM& dm, int idDiag, int idSPD, int idPaciente);
void DesvincularLineaDiagnostico(TDM& dm, int idDiag, int idSPD);
// The lines linked, each with the medication of its linked version:
// IDDiag, IDSPD, IDVersion, IDMedicamento, DescMedi.
MemTable MedicamentosDiagnostico(TDM& dm, int idDiag);

// False when the parameter was linked already; parameter 0 is refused.
bool VincularParametroDiagnostico(TDM& dm, int idDiag, int idParam);
void DesvincularParametroDiagnostico(TDM& dm, int idDiag, int idParam);
// IDparam, DescParam (plain), IDDiag; sorted by DescParam.
MemTable ParametrosDiagnostico(TDM& dm, int idDiag);

// The diagnoses linked to a treatment line (the line editor's grid):
// IDSPD, CodDiag, DescDiag, IDDiag, fecini, fecfin.
MemTable DiagnosticosDeLinea(TDM& dm, int idSPD);

// The version of the history a diagnosis's treatment evolution opens in
// the line editor: the SPDHIST row of the line at that version (with the
// medication's SPD flag as MedSPD and its name as Medicamento); empty when
// none.
QVariantMap LineaHistorico(TDM& dm, int idSPD, int idVersion);

} // namespace qorv

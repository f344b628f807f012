#pragma once
// Medication-related problems (OSA_PRM) with the medicines (OSA_PRM_Medi)
// and diagnoses (OSA_PRM_Diag) they concern and the interventions made
// (OSA_PRM_Inter); the master texts of both come from Osa_PRM_TMaestra.
#include "care/FollowUp.h"

namespace qorv {

class TDM;

struct Prm {
    int idPrm = 0; // 0: not stored yet
    int idPaciente = 0;
    QDate inicio, fin;
    int estado = -1; // -1 none, 0 "NO RESUELTO", 1 "RESUELTO"
    QString texto, explicacion, notas;
    ProtectedText antesTexto, antesExplicacion, antesNotas;
    QVariantMap leido; // the columns as shown when read: a save writes what differs
};

std::optional<Prm> LeerPrm(TDM& dm, int idPrm);
// Blank start, end before start, an end without a state, no problem text,
// and (in the Spanish languages, `idioma` 0, 7 or 8) "Otros" without an
// explanation.
CareCheck ComprobarPrm(const Prm& p, int idioma);
// Appends or edits; returns the id. An edit writes only what differs from
// `leido` (see GuardarEdicionSeguimiento: RowEditRefused when it changed or
// went elsewhere).
int GuardarPrm(TDM& dm, const Prm& p);
int MedicamentosDePrm(TDM& dm, int idPrm);

// Links the medicine of a treatment line at the line's latest history
// version (brought up to date first; line 0: none). False when the problem
// has that medicine already.
bool VincularMedicamentoPrm(TDM& dm, int idPrm, int idMedicamento, int idSPD, int idPaciente);
void DesvincularMedicamentoPrm(TDM& dm, int idPrm, int idMedicamento);
void VincularDiagnosticoPrm(TDM& dm, int idPrm, int idDiag);
void DesvincularDiagnosticoPrm(TDM& dm, int idPrmDiag);
// The "Medicamentos" tab: diagnoses first, then medicines. Orig (1
// medicine, 2 diagnosis), Cod, desc, IDPRMDIAG, IDDiag, IDVersion, IDSPD.
MemTable MedicamentosDiagnosticosPrm(TDM& dm, int idPrm);

// A new problem of today for the patient, with each medicine of `ids`
// (";" between them) linked to the patient's or a related patient's
// active line of it (0 when none); a repeated id is skipped. One
// transaction; returns the problem's id.
int NuevoPrmDesde(TDM& dm, int idPaciente, const QString& ids, const QDate& hoy = QDate::currentDate());

struct Intervencion {
    int idInter = 0; // 0: a new one
    int idPrm = 0;
    QDate fecha;
    QString texto, nota;
    ProtectedText antesTexto, antesNota;
    QVariantMap leida; // the columns as shown when read: a save writes what differs
};
std::optional<Intervencion> LeerIntervencion(TDM& dm, int idInter);
CareCheck ComprobarIntervencion(const Intervencion& i);
// Appends or edits, as GuardarPrm does.
int GuardarIntervencion(TDM& dm, const Intervencion& i);
void BorrarIntervencion(TDM& dm, int idInter);
// IDPRMINTER, TextoResu, Fecha, Nota; newest first.
MemTable IntervencionesPrm(TDM& dm, int idPrm);

} // namespace qorv

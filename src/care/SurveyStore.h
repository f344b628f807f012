#pragma once
// The adherence survey (OSA_Encuesta): four answers, their result, notes
// and the patient's signature, which binds the survey it was made on.
#include "care/FollowUp.h"
#include "care/Signatures.h"

namespace qorv {

class TDM;

struct Encuesta {
    int idEncuesta = 0; // 0: a new one
    int idPaciente = 0;
    QDate fecha;
    int respuestas[4] = {-1, -1, -1, -1}; // -1 unanswered, 0 "NO", 1 "SI"
    QString notas;
    ProtectedText antesNotas;
    QString firma; // the signature data text; empty: unsigned
    bool firmada() const { return !firma.isEmpty(); }
    QVariantMap leida; // the columns as shown when read: a save writes what differs
};

// The four questions, in the order of RP1 to RP4.
QStringList PreguntasEncuesta();
// The patient's surveys, newest first: IDEncuesta, IDPaciente, Fecha,
// RP1..RP4, Result, Firma, Notas (plain), LResultado.
MemTable EncuestasPaciente(TDM& dm, int idPaciente);
std::optional<Encuesta> LeerEncuesta(TDM& dm, int idEncuesta);
// The first unanswered question ("RP1".."RP4" as its focus).
CareCheck ComprobarEncuesta(const Encuesta& e);
// The text the signature binds: patient, survey, date, answers, result and
// notes.
QString RegistroFirmaEncuesta(const Encuesta& e);
// Appends or edits the survey. A signature made on a new survey (bound to
// survey 0) is sealed again to the survey's own number in the same
// transaction; one that does not verify against the survey refuses the
// whole save (std::runtime_error), so nothing is stored. An edit writes
// only what differs from `leida`, and nothing over a survey changed or
// removed elsewhere since (RowEditRefused). Returns the id.
int GuardarEncuesta(TDM& dm, const Encuesta& e);
// The stored signature checked against the stored survey.
SignatureCheck VerificarFirmaEncuesta(const Encuesta& e);
// Only an unsigned survey is deleted; false (nothing done) for a signed one.
bool BorrarEncuesta(TDM& dm, int idEncuesta);

} // namespace qorv

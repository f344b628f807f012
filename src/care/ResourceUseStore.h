#pragma once
// Episodes of health-resource use (Osa_UsoRecursos): a resource of
// Osa_RecursoMedico used from a start to an optional end date, for one of
// the patient's diagnoses, whose code and description the row copies.
#include "care/FollowUp.h"

namespace qorv {

class TDM;

struct UsoRecurso {
    int idUsoRecurso = 0; // 0: a new one
    int idPaciente = 0;
    QDate inicio, fin;
    int idRecurso = 0; // 0: none chosen
    int idDiag = 0; // 0: none
    QString codigo, descripcion, notas;
    ProtectedText antesNotas;
    QVariantMap leido; // the columns as shown when read: a save writes what differs
};

// One episode; its code and description come from the diagnosis as it is
// now (empty when the diagnosis is gone). nullopt when there is no such row.
std::optional<UsoRecurso> LeerUsoRecurso(TDM& dm, int idUsoRecurso);
// The code and description of a diagnosis as it is now; empty texts when
// it no longer exists.
void TextosDiagnostico(TDM& dm, int idDiag, QString& codigo, QString& descripcion);
// Blank start, end before start, no resource, no diagnosis or code, no
// description.
CareCheck ComprobarUsoRecurso(const UsoRecurso& u);
// Appends or edits; returns the id. An edit writes only what differs from
// `leido` (see GuardarEdicionSeguimiento: RowEditRefused when it changed or
// went elsewhere).
int GuardarUsoRecurso(TDM& dm, const UsoRecurso& u);

} // namespace qorv

#pragma once
// Medication incidents (OSA_MediInci): on a date, for one of the patient's
// medicines, what happened.
#include "care/FollowUp.h"

namespace qorv {

class TDM;

struct Incidencia {
    int idInci = 0; // 0: a new one
    int idPaciente = 0;
    int idMedicamento = 0; // 0: none
    QDate fecha;
    QString texto;
    ProtectedText antesTexto;
    QVariantMap leida; // the columns as shown when read: a save writes what differs
};

// The medicine's name, three blanks and its description; empty when there
// is no such medicine.
QString DescripcionMedicamentoIncidencia(TDM& dm, int idMedicamento);
std::optional<Incidencia> LeerIncidencia(TDM& dm, int idInci);
// No date, no medicine, a medicine that does not exist, no text.
CareCheck ComprobarIncidencia(TDM& dm, const Incidencia& i);
// Appends or edits (the patient stays the one it was created for). An edit
// writes only what differs from `leida` (see GuardarEdicionSeguimiento:
// RowEditRefused when it changed or went elsewhere).
int GuardarIncidencia(TDM& dm, const Incidencia& i);

} // namespace qorv

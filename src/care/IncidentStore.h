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
};

// The medicine's name, three blanks and its description; empty when there
// is no such medicine.
QString DescripcionMedicamentoIncidencia(TDM& dm, int idMedicamento);
std::optional<Incidencia> LeerIncidencia(TDM& dm, int idInci);
// No date, no medicine, a medicine that does not exist, no text.
CareCheck ComprobarIncidencia(TDM& dm, const Incidencia& i);
// Appends or edits (the patient stays the one it was created for).
int GuardarIncidencia(TDM& dm, const Incidencia& i);

} // namespace qorv

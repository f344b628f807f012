#pragma once
// The pack intake with the program's dialogs: the medication picker and
// editor (through the table of screen openers), the homogeneous
// replacement dialog, the treatment line editor and the messages.
#include "patients/PackIntake.h"

namespace qorv {

PackIntakeHooks packIntakeDialogs();

// SustituirMedicamentoHomogeneo for a patient with those dialogs.
PackIntakeResult IntroducirPack(int idPaciente, const QString& code, bool allowNewTreatment, bool addToStock);

} // namespace qorv

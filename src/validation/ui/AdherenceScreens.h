#pragma once
// The adherence and compliance screens, and the category delivery and
// return screens, in the table of screen openers:
// - "PacienteCumplimiento": the current patient's compliance (main window,
//   or unshown for the patient workspace with "hosted" and "IDPaciCode");
// - "Paciente_AnalisisAdherencia": the analysis per medicine, the same two ways;
// - "FormAdherencia": the listing by category or patient;
// - "FormCategoriaEntrega": the category delivery screen ("IValidacion"
//   true: validation mode), and "FormCategoriaRetorno": the category
//   return screen; both take "hosted", "IDCateCode" and "IDCateDesc" for
//   the category menu, else the data module's current category. The return
//   screen shows again the delivery date of the last load returned in
//   detail, unless "forgetReturnDate" is true (the category start screen).
// The screens and dialogs have a file each; this header brings them all.
#include "validation/ui/AdherenceUi.h"
#include "validation/ui/DeliveryScreens.h"
#include "validation/ui/DlgCumplimientoParam.h"
#include "validation/ui/DlgScanMovil.h"
#include "validation/ui/FDlgAdherenciaBlister.h"
#include "validation/ui/FormAdherencia.h"
#include "validation/ui/FormCategoriaEntrega.h"
#include "validation/ui/FormCategoriaRetorno.h"
#include "validation/ui/PacienteCumplimiento.h"
#include "validation/ui/Paciente_AnalisisAdherencia.h"

namespace qorv {

class ScreenOpeners;

void registerAdherenceScreens(ScreenOpeners& screens, DeliveryScreenServices services);

} // namespace qorv

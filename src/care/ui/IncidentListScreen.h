#pragma once
// The patient's incidents with a medicine.
#include "care/ui/PatientFollowUpList.h"

namespace qorv {

class TPaciente_Osa_Medi_Inci : public ListaSeguimientoPaciente {
    Q_OBJECT
public:
    TPaciente_Osa_Medi_Inci(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
};

} // namespace qorv

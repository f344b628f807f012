#pragma once
// The patient's medication-related problems, coloured by their state.
#include "care/ui/PatientFollowUpList.h"

namespace qorv {

class TPaciente_Osa_PRM : public ListaSeguimientoPaciente {
    Q_OBJECT
public:
    TPaciente_Osa_PRM(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
};

} // namespace qorv

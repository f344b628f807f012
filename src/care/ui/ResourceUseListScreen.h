#pragma once
// The patient's use of health resources, each under its diagnosis.
#include "care/ui/PatientFollowUpList.h"

namespace qorv {

class TPaciente_Osa_Usorecursos : public ListaSeguimientoPaciente {
    Q_OBJECT
public:
    TPaciente_Osa_Usorecursos(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
    void Cargar() override;
};

} // namespace qorv

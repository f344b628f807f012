#pragma once
// The compliance parameters dialog ("DlgCumplimientoParam"): the program's
// four adherence settings, for administrators.
#include "app/ui/QorvForm.h"

class QLineEdit;
class QPushButton;

namespace qorv {

class TDM;

// The compliance parameters, for administrators.
class TDlgCumplimientoParam : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgCumplimientoParam(TDM& dm, QWidget* parent = nullptr);
    QLineEdit *Por_cumpli_paciente, *Por_cumpli_blister, *Num_blister_paciente, *Min_Toma_permitida;
    QPushButton *Aceptar, *Cancelar;
public Q_SLOTS:
    void AceptarClick();

private:
    TDM& m_dm;
};
bool ShowDlgCumplimientoParam(TDM& dm, QWidget* parent);

} // namespace qorv

#pragma once
// The password policy settings (administrator only).
#include "app/ui/QorvForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qorv {

class TDlgSegurSettings : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgSegurSettings(QWidget* parent = nullptr);

    QComboBox* IactivSeg;
    QWidget* Psegur;
    QLineEdit* IntentosPermitidos;
    QLineEdit* NValid;
    QComboBox* TValid;
    QLineEdit* MinPass;
    QLineEdit* HistPass;
    QPushButton* btnGuardar;
    QPushButton* btnCancelar;

public Q_SLOTS:
    void GuardarClick();

protected:
    void showEvent(QShowEvent* event) override;
    // The policy object's settings in the fields.
    void showPolicy();
};

// Opens the dialog modally when the current user may manage users; shows
// the refusal otherwise. The dialog's result, or 0 when refused.
int ShowSegurSettings(QWidget* parent = nullptr);

} // namespace qorv

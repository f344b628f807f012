#pragma once
// The forced password change of a user whose password has expired.
#include "app/ui/QorvForm.h"

class QLineEdit;
class QPushButton;

namespace qorv {

class TDlgCambioPw : public TQorvDlgForm {
    Q_OBJECT
public:
    // `usuario`: the user whose password changes.
    explicit TDlgCambioPw(const QString& usuario, QWidget* parent = nullptr);

    QString Fusuario;
    QLineEdit* npass;
    QLineEdit* rpass;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

public Q_SLOTS:
    void AceptarClick();
};

} // namespace qorv

#pragma once
// The user editor. It never shows a stored password: when editing, the
// password fields start empty and a password is stored only when one is typed.
#include "app/ui/QorvForm.h"
#include "data/SecurityStore.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qorv {

class TDlgUsuario : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgUsuario(QWidget* parent = nullptr);

    bool modeNew = true;
    int editId = 0; // the row being edited
    std::optional<UserListRow> editRead; // that row as shown

    QLineEdit* edtUsuario;
    QLineEdit* edtNombre;
    QComboBox* ComboBoxPerfil;
    QLineEdit* edtClave;
    QLineEdit* edtConfirmarClave;
    QLabel* lblClaveSinCambio;
    QComboBox* iLOCK;
    QComboBox* IACTIV;
    QPushButton* Aceptar;

    // Empty fields and the first profile (new), or the fields of user `id`.
    void prepareNew();
    bool prepareEdit(int id);

public Q_SLOTS:
    void AceptarClick();
};

// Add or edit a user, modally; both refuse (with the message) a current user
// who may not manage users. The dialog's result, 0 when refused.
int ShowUsuarioNuevo(QWidget* parent = nullptr);
int ShowUsuarioEditar(int idUsuario, QWidget* parent = nullptr);

} // namespace qorv

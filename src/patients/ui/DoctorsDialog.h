#pragma once
// The doctors list dialog: correct or remove names of the pharmacy's
// doctors list; closing it in any way writes the list back.
#include "app/ui/QorvForm.h"

class QComboBox;
class QEvent;
class QLineEdit;
class QListWidget;
class QObject;
class QPushButton;

namespace qorv {

class TdlgMedicos : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TdlgMedicos(QWidget* parent = nullptr);

    QListWidget* edtMedicoNombre;
    QLineEdit* edtIzena;
    QPushButton* Label2; // "MODIFICAR"
    QPushButton* Label1; // "ELIMINAR"
    QPushButton* Label7; // "SALIR"

    void Modificar();
    void Eliminar();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
};

void ShowDlgMedicos(QWidget* parent = nullptr);

// Whether `event`, seen by a filter installed on the editable doctor combo
// `field` itself, is the user leaving the field by Tab or a click: the combo
// holds the focus for its line edit, which never gets focus events of its
// own. The window losing activation (a message shown, the screen closing), a
// popup opening or a hidden field are not leaving it.
bool DejaCampoMedico(const QComboBox* field, const QObject* watched, const QEvent* event);

} // namespace qorv

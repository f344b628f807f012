#pragma once
// The doctors list dialog: correct or remove names of the pharmacy's
// doctors list; closing it in any way writes the list back.
#include "app/ui/QorvForm.h"

class QLineEdit;
class QListWidget;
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

} // namespace qorv

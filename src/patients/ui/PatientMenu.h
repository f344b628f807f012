#pragma once
// The per-patient menu: the patient's reference and name and one button
// per activity of the weekly blister. A button whose screen is not
// registered yet is not offered.
#include "app/ui/QorvForm.h"

class QLabel;
class QPushButton;

namespace qorv {

class TFormPaciente : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormPaciente(QWidget* parent = nullptr);

    QLabel* refPaciente;
    QLabel* Paciente;
    QLabel* LabelUsuario;
    QLabel* LabelPerfil;
    QLabel* LabelOficina;
    QLabel* LabelFarmacia;
    QLabel* CopyR;
    QPushButton* Ficha;
    QPushButton* Tratamiento;
    QPushButton* Carga;
    QPushButton* Label2; // "VALIDACION"
    QPushButton* Entrega;
    QPushButton* Retorno;
    QPushButton* Label1; // "ADHERENCIA"
    QPushButton* Volver;

    void CargaClick();
    void RetornoClick();
    // Shows only the buttons whose screens exist.
    void offerButtons();

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the menu for the data module's current patient.
TFormPaciente* AbrirMenuPacienteActual();

} // namespace qorv

#pragma once
// The start screen: the first screen of the full edition. One field takes
// any identifier of a patient or a scanned code; the search opens the
// patient's menu. It also offers the category screens and a second
// load-file console once those are registered, the change of user and,
// for administrators, the patient list.
#include "app/ui/QorvForm.h"
#include "base/SharedChecks.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qorv {

class TFormMain : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    QLineEdit* edtPaciente;
    QPushButton* Buscar;
    QFrame* PCategoria;
    QComboBox* edtCategoria;
    QPushButton* Label4;
    QFrame* PFichero;
    QPushButton* LFichero;
    QPushButton* Administrar;
    QLabel* LabelUsuario;
    QLabel* LabelPerfil;
    QLabel* LabelOficina;
    QLabel* LabelFarmacia;
    QLabel* CopyR;

    void BuscarMouseDown();
    void Label4MouseDown();
    void LFicheroMouseDown();
    void LabelUsuarioDblClick();
    void AdministrarMouseDown();
    // A code from the dispenser's reader: written into the field and searched.
    void UI_OnGetBarcode(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPanelsVisibility();
    void refreshUser();
    QList<TCodigos> m_categorias;
};

// Shows the start screen in the main window (the open instance when there is one).
TFormMain* MostrarInicio();

} // namespace qorv

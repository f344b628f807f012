#pragma once
// The choice of what the validation screen prints for a load: outside
// workshop mode the detailed summary or the summary label; in workshop mode
// the ten layouts of the design list. The caller reads ComboBox1's index
// when the dialog returns Accepted.
#include "app/ui/QorvForm.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace qorv::labels {

class TDlgSelectEtiqueta : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgSelectEtiqueta(QWidget* parent = nullptr);

    QLabel* Label1;
    QComboBox* ComboBox1;
    QPushButton* btnImprimir;
    QPushButton* btnCancelar;

protected:
    void showEvent(QShowEvent* event) override;
};

// The ten entries of the design list, by index.
QStringList selectLabelDesignEntries();

} // namespace qorv::labels

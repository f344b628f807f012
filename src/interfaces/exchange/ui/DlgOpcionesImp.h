#pragma once
// The import options of a patient transfer file: which parts come in; the
// import runs inside the dialog with its progress.
#include "app/ui/QorvForm.h"

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace qorv {

class TDM;
class ScreenOpeners;

class TDlgOpcionesImp : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgOpcionesImp(TDM& dm, ScreenOpeners* screens, QWidget* parent = nullptr);

    QCheckBox* IImpPaci;
    QCheckBox* IImptra;
    QCheckBox* IImpInven;
    QCheckBox* IImpCargas;
    QCheckBox* IImpRecetas;
    QCheckBox* IImpTraH;
    QProgressBar* ProgressBar1;
    QPushButton* Label1; // ACEPTAR
    QPushButton* lblAceptar; // CANCELAR

    // The new patient of the last import; 0 when none.
    int importedPatient() const { return m_imported; }

public Q_SLOTS:
    void Label1Click();

private:
    TDM& m_dm;
    ScreenOpeners* m_screens;
    int m_imported = 0;
};

void MostrarOpcionesImportacion(TDM& dm, ScreenOpeners* screens, QWidget* parent = nullptr);

} // namespace qorv

#pragma once
// The medicines agency dialog (TDlgRestCimaMedicamento, "Información del
// Medicamento"): a medication's official data by national code, read-only.
#include "app/ui/QorvForm.h"
#include "catalogue/MedicinesAgency.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTabWidget;

namespace qorv {

class TDlgRestCimaMedicamento : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgRestCimaMedicamento(QWidget* parent = nullptr);

    QLabel* LabelCN;
    QLineEdit* CN;
    QPushButton* btConsultar;
    QLabel *NumReg, *Nombre, *Pactivos, *LabTitular, *cpresc, *Fadminis, *Fadminis_simp, *CopyR;
    QCheckBox *comerc, *conduc, *triangulo, *huerfano, *Biosimilar, *ema, *psum, *notas, *materialesInf;
    QRadioButton *FichaTecnica, *Prospecto;
    QButtonGroup* TipDoc;
    QPushButton *Button2, *Button3;
    QTabWidget* PageControl1;
    QTableWidget *DBGrid1, *DBGrid2, *DBGrid3, *DBGrid4, *DBGrid5, *DBGrid6, *DBGrid7;

    // The lookup of the code in CN (UI_GetCIMAMedicamento).
    void UI_GetCIMAMedicamento();
    const CimaConsulta& consulta() const { return m_consulta; }
    bool nameLabelEmpty() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showConsulta();
    // "Visualizar Documento" is offered only while the chosen kind of
    // document exists for the medication shown.
    void actualizarDocumento();
    void clearResults();
    void setTabVisible(QTableWidget* grid, bool visible);

    CimaConsulta m_consulta;
};

} // namespace qorv

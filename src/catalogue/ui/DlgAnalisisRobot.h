#pragma once
// "Analisis necesidad de casetes": the cassette, cavity and cost analyses of
// RobotAnalysis.h over the needs screen's tables.
#include "app/ui/QorvForm.h"
#include "catalogue/RobotAnalysis.h"
#include "data/MemTable.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;

namespace qorv {

class QorvGrid;
class TableColumnsModel;

class TDlgAnalisisRobot : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgAnalisisRobot(TDM& dm, const MemTable& pacientes, const MemTable& grupos, const MemTable& lineas,
                      QWidget* parent = nullptr);
    ~TDlgAnalisisRobot() override;

    QTabWidget* PageControl1;
    // Analisis Robot
    QLabel* LNummedi;
    QSlider* TBcajas;
    QLabel* Cajas;
    QPushButton* btnCalcularRobot;
    QorvGrid* DBGrid1;
    QorvGrid* DBGrid2;
    QLabel* lNumpaci;
    QLabel* Lnumblis;
    QProgressBar* ProgressBar1;
    // Analisis Uso Alveolo
    QCheckBox* CBPosologias;
    QPushButton* btnAnalizar;
    QLineEdit *EdtNT, *EdtTD, *EdtTC, *EdtTT, *EdtTN, *EdtST, *EDTTTT;
    QLineEdit *JTD, *JTC, *JTT, *JTN, *JST;
    QLineEdit *edtNMD, *edtNMc, *edtNMt, *edtNMN, *edtNTM;
    QLineEdit *JNMD, *JNMC, *JNMT, *JNMN;
    QLineEdit *T1, *T2, *T3, *T4, *Jt1, *Jt2, *Jt3, *JT4;
    QorvGrid* DBGrid4;
    // Analisis Coste
    QDateEdit* FechaIni;
    QDateEdit* FechaFin;
    QPushButton* btnCalcularCoste;
    QorvGrid* DBGrid3;
    QLineEdit* NumPaci;
    QLineEdit* TotCoste;
    QLineEdit* CosteMedio;
    QPushButton* btnSalir;

    void CalcularRobot();
    void Analizar();
    void CalcularCoste();

protected:
    // The dialog's own show step: no form log line, no colour scheme.
    void showEvent(QShowEvent* event) override;

private:
    void mostrarAlveolos(const AnalisisAlveolos& a);
    void mostrarCoste(const AnalisisCoste& c);

    TDM& m_dm;
    MemTable m_pacientes, m_grupos, m_lineas;
    AnalisisCasetes m_casetes;
    MemTable m_posologias, m_costes;
    TableColumnsModel *m_elegidosModel, *m_resultadoModel, *m_posologiasModel, *m_costesModel;
};

// ShowAnalisisRobot: the analysis, modal, over the needs screen's patients,
// groups needed and load lines.
void ShowAnalisisRobot(TDM& dm, const MemTable& pacientes, const MemTable& grupos, const MemTable& lineas,
                       QWidget* parent = nullptr);

} // namespace qorv

#pragma once
// The adherence listing ("FormAdherencia"): every patient's compliance over
// the last loads, by category or patient reference, with the chosen
// patient's loads in a grid and a chart; printed as the compliance report.
#include "app/ui/QorvScreen.h"
#include "validation/ComplianceReport.h"
#include "validation/ui/DeliveryScreens.h"

#include <vector>

class QAction;
class QChartView;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qorv {

class TFormAdherencia : public QorvScreen {
    Q_OBJECT
public:
    TFormAdherencia(const ScreenContext& c, DeliveryScreenServices services);

    QComboBox* CodCategoria;
    QLineEdit* edtPaciente;
    QPushButton *Ver, *Label2;
    QTableWidget *DBGrid1, *DBGrid2;
    QChartView* DBChart1;
    QAction *Parametros1, *Label8;

    void UIInit();
    // The listed patients, in the order computed.
    std::vector<CompliancePatient> compute(bool withLoads);
    void CalcularCumplimiento();
    void CargarCargas(int gridRow);
    void Imprimir();

protected:
    void showEvent(QShowEvent* e) override;

private:
    DeliveryScreenServices m_services;
    std::vector<CompliancePatient> m_rows;
    bool m_building = false;
    bool m_started = false;
};

} // namespace qorv

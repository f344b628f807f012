#pragma once
// The compliance screen of one patient ("PacienteCumplimiento"): the last
// loads' percentages in a grid and a chart against the patient's threshold,
// the trend, and the patient's compliance parameters and notes.
#include "app/ui/QorvScreen.h"
#include "validation/ComplianceReport.h"
#include "validation/ui/DeliveryScreens.h"

#include <QVariantMap>

#include <optional>

class QChartView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qorv {

class TPacienteCumplimiento : public QorvScreen {
    Q_OBJECT
public:
    TPacienteCumplimiento(const ScreenContext& c, DeliveryScreenServices services);

    QString IDPaciCode;
    QLabel *LabelAlta, *LabelBaja, *lComplimiento, *iCumpli, *IMejora;
    QPushButton *Label2, *Entrega;
    QTableWidget* DBGrid2;
    QChartView* DBChart1;
    QLineEdit *PorCumpliblister, *TTomasVal, *NumBlisterPorPaciente;
    QPlainTextEdit* NotasCumplimiento;

    int patientId() const;
    void UIInit();
    int limit() const;
    std::optional<CompliancePatient> compute();
    void CalcularCumplimiento();
    void EntregaClick();
    void storeNotes();
    void Label2Click();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    DeliveryScreenServices m_services;
    QVariantMap m_leido; // the patient's compliance values as shown
    bool m_started = false;
};

} // namespace qorv

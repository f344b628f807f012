#pragma once
// The analysis of one patient's adherence per medication
// ("Paciente_AnalisisAdherencia"): the returned loads since a date, per
// medication and take of the day, in a grid and a chart.
#include "app/ui/QorvScreen.h"
#include "data/MemTable.h"
#include "validation/Adherence.h"

#include <utility>
#include <vector>

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qorv {

class TPaciente_AnalisisAdherencia : public QorvScreen {
    Q_OBJECT
public:
    explicit TPaciente_AnalisisAdherencia(const ScreenContext& c);

    QString IDPaciCode;
    QLabel *LabelAlta, *LabelBaja;
    QDateEdit* edtFecha;
    QComboBox* Ltoma;
    QPushButton* Label2;
    // The analysis's progress, one step per load; shown only while it runs.
    QProgressBar* PB;
    QTableWidget *DBGIMedi, *DBGrid2;
    QLabel *vMeD, *LenBlister, *LRetor, *Ladherencia;
    QChartView* DBChart1;

    int patientId() const;
    // The patient's own threshold read as a whole number: without one it
    // reads 0, so every figure shows green over a control line at 0 (this
    // screen does not fall back on the program's blister threshold).
    int threshold() const;
    void Analizar();
    void CargarToma();
    void VerMedicamento(int row);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TAdherencia m_calc;
    MemTable m_all;
    std::vector<std::pair<int, QString>> m_meds;
    bool m_building = false;
    bool m_started = false;
};

} // namespace qorv

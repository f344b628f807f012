#pragma once
// The two service dialogs of the connected dispenser: its network settings
// (mask, gateway, DNS; its own address is never changed here) and its
// parameters (identity, versions, sensors, the pill-sensor log with its
// chart, the self-diagnosis, screen calibration, reboot and, in workshop
// mode, the serial number).
#include "app/ui/QorvForm.h"
#include "machine/Dispenser.h"

#include <QColor>
#include <QDateTime>
#include <QHash>

#include <vector>

class QChartView;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace qorv {

class TDispenserTCP;

class TDlgMaqIPConfig : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgMaqIPConfig(QWidget* parent = nullptr);

    QLineEdit* IPAdr; // hidden: the machine's own address is not changed here
    QLineEdit* IPMask;
    QLineEdit* IPGateway;
    QLineEdit* IPDNS;
    QPushButton* Aceptar;
    QPushButton* Cancelar;

public Q_SLOTS:
    void AceptarClick();
};

// Reads the machine's network record, shows the dialog and sends back the
// fields accepted (the machine's own addresses as read). False when no
// machine answered (the error shown) or the dialog was cancelled.
bool ShowDlgMaqIPConfig(TDispenserTCP* machine);

class TDlgVerMaqParameters : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgVerMaqParameters(TDispenserTCP* machine, QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QLineEdit* IDMaq;
    QPushButton* Cambiar;
    QPushButton* CalibrarPantalla;
    QPushButton* Reboot;
    QCheckBox* ModoTension;
    QCheckBox* ModoCorriente;
    QLineEdit* Tintseg;
    QPushButton* Iniciar;
    QPushButton* Parar;
    QLabel* LMax;
    QLabel* LMin;
    QLabel* LMedia;
    QTableWidget* DBGrid1; // the sensor log
    QPushButton* VerResultados;
    QPushButton* EjecutarDiagnostico;
    QPushButton* Exit;
    QTimer* TimerADC;

    // A field of the "Parametros" tab by its caption.
    QLineEdit* field(const QString& caption) const;
    // The colour of a diagnosis indicator: white, green or red.
    QColor indicator(int index) const;

    // Fills the fields; false when the machine does not answer.
    bool fill();

    struct Reading {
        QString digi;
        int sensor = 0, sensitivity = 0, adjustment = 0;
        QDateTime when;
    };
    const std::vector<Reading>& readings() const { return m_readings; }
    int vmax = -1, vmin = 100000;

public Q_SLOTS:
    void CambiarClick();
    void IniciarClick();
    void PararClick();
    void TimerTick();
    void Diagnostico(bool run);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addField(QWidget* page, QGridLayout* grid, int row, int col, const QString& caption);
    void updateChart();

    TDispenserTCP* m_machine;
    std::vector<QLabel*> m_indicators;
    std::vector<Reading> m_readings;
    QHash<QString, QLineEdit*> m_fields;
    QChartView* m_chart = nullptr;
};

// Reads the machine's information and shows the dialog modally; false (the
// error shown) when no machine answered.
bool ShowDlgVerMaqParameters(TDispenserTCP* machine);

// The captions of the twenty diagnosis results, in the machine's order.
const QStringList& diagnosisCaptions();

} // namespace qorv

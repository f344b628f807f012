#pragma once
// The return screen: one load of the patient drawn as its blister, with
// what came back in each cell; every change is checked and stored at once.
#include "app/ui/QorvScreen.h"
#include "validation/ReturnDesk.h"
#include "validation/ui/DeliveryScreens.h"

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qorv {

class BlisterDrawing;
class OptionalDateEdit;

class TFormPacienteRetorno : public QorvScreen {
    Q_OBJECT
public:
    TFormPacienteRetorno(const ScreenContext& context, DeliveryScreenServices services, QWidget* parent = nullptr);
    ~TFormPacienteRetorno() override;

    QString IDPaciCode;
    // The load a dialog use fixes the screen to; -1 for none.
    int IDBlistercode = -1;

    QLabel* LabelAlta;
    QLineEdit* edtRosseta;
    QPushButton* Button1; // the loads picker
    QLabel* LPreparador;
    QLabel* LabelInicio;
    QLabel* LabelFin;
    QLabel* LHumedad;
    QLabel* LTemperatura;
    QLabel* LRealizado;
    // The return date, picked on a calendar; shows nothing while the load
    // has no return date.
    OptionalDateEdit* edtFecha;
    // When the cloud service is on: the day the app's reading of the load
    // came in, which may differ from the return date.
    QLabel* FRetorno_D;
    QPushButton* LVerRet; // RETORNAR
    // The menu "Blister": "Imprimir Retorno" and the undo, "Marcar como NO
    // retornado", which no button stands for: a click aimed at RETORNAR
    // must never reach it.
    QAction* Imprimir1;
    QAction* MNoretornado;
    QPushButton* Imprimir;
    // The labels of the load shown, printed again through the label
    // dispatch; shown only when the label printing is part of the program.
    QPushButton* ImprimirEtiquetas;
    // The figures of the blister: percentage of good takes, good and bad.
    QLabel* PORTOMAS;
    QLabel* TCorrectas;
    QLabel* Tincorrectas;
    QPushButton* LCaptura; // CAPTURA: the blister's photograph
    QPushButton* lScanAPP; // SCAN APP: the scanning app's codes
    QComboBox* MOTIVO;
    QComboBox* PRM;
    QComboBox* Intervencion;
    BlisterDrawing* Blister;
    QPlainTextEdit* ListaTomas;

    ReturnDesk* desk() const { return m_desk.get(); }
    // The first show's work, also run by the openers before they show it.
    void start();

public Q_SLOTS:
    void BlisterFindMouseDown();
    void UI_OnGetBarcode(const QString& code);
    void CellClicked(int cell);
    void LVerRetClick();
    void MNoretornadoClick();
    void ImprimirClick();
    void ImprimirEtiquetasClick();
    void ElegirCargaClick();
    void LCapturaClick();
    void lScanAPPClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void addBlisterMenu();
    void addFollowUpMenu();
    void showLoad();
    // After a code of another patient: see the definition.
    void CambiarPacienteMenu(int anterior);
    void takeFields();
    void hookScanner(bool on);
    int patientId() const;

    DeliveryScreenServices m_services;
    std::unique_ptr<ReturnDesk> m_desk;
    bool m_started = false;
    bool m_showing = false;
};

// The openers: in the main window, or unshown for the patient workspace
// ("hosted").
QWidget* ShowFormPacienteRetorno(const ScreenContext& context, const DeliveryScreenServices& services);
// The return screen fixed to one load of a patient (already selected), as a
// modal window; returns once it is closed.
void ShowFormPacienteRetornoDialog(const ScreenContext& context, const DeliveryScreenServices& services, int idPaciente,
                                   int idRecarga, QWidget* parent);

} // namespace qorv

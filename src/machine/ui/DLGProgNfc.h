#pragma once
// The reminder-device programming dialog: an NFC card through the reader or
// the USB compliance device takes a load's programme and gives back the
// previous load's adherence (programming mode), or shows and stores that
// adherence (reading mode). The logic is DeviceProgramming's.
#include "app/ui/QorvForm.h"
#include "app/ui/TimeMaskEdit.h"
#include "machine/DeviceProgramming.h"
#include "machine/DeviceThread.h"
#include "machine/ui/DeviceMessageBoxes.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;
class QWidget;

namespace qorv {

class TFDlguFRReader;

// How the dialog reaches the devices; tests hand in fakes.
struct DeviceFactories {
    std::function<std::unique_ptr<NfcBackend>()> nfc = [] { return makePcscNfcBackend(); };
    std::function<std::unique_ptr<SerialLink>()> serial = [] { return makeSerialLink(); };
};

class TDLGProgNfc : public TQorvDlgForm, public DeviceMessageBoxes {
    Q_OBJECT
public:
    // tipoApertura 0: programming `vprog`; 1: reading.
    TDLGProgNfc(DeviceLoadSource& fuente, int tipoApertura, const QString& vprog, DeviceFactories factories,
                QWidget* parent = nullptr);
    ~TDLGProgNfc() override;

    DeviceProgramming& logica() { return m_logica; }
    NfcReader* lector() { return m_lector.get(); }
    // The USB driver lives on the device thread: tests reach it through
    // enHiloDispositivo().
    TDosarionSerialCumpli* usb() { return m_usb.get(); }
    void enHiloDispositivo(const std::function<void()>& trabajo) { m_hilo.run(trabajo); }
    QThread* hiloDispositivo() { return m_hilo.thread(); }
    void seleccionar(const QString& dispositivo); // "NFC" / "USB"
    void accion(); // the action button
    void actualizarEstado(); // Timer1 tick
    // The reader's maintenance window (NFC menu, workshop mode only).
    void abrirMantenimiento();
    // Tests drive the window instead of showing it modally.
    std::function<void(TFDlguFRReader&)> alAbrirMantenimiento;

protected:
    void done(int r) override;
    // Coming back to the dialog with "USB" chosen and no device connected
    // searches for it again (it may have been plugged in meanwhile).
    void changeEvent(QEvent* event) override;

private:
    void mostrarGrid();
    void olvidarLectura();
    void soltarUsb();
    void usbEnHilo(const std::function<void()>& trabajo);
    void menuNfc(int item);
    void menuUsb(int item);

    // The USB device's conversation runs on its own thread; messages and
    // the database are reached back on the screen's (the card reader stays
    // on the screen's thread: its calls do not wait).
    DeviceThread m_hilo;
    DeviceMessagesOnScreen m_msgHilo;
    DeviceLoadSourceOnScreen m_fuenteHilo;
    DeviceProgramming m_logica;
    DeviceFactories m_fabricas;
    int m_tipo;
    std::unique_ptr<NfcReader> m_lector;
    std::unique_ptr<TDosarionSerialCumpli> m_usb;

    QComboBox* cDevice;
    QPushButton *Label2, *Aceptar;
    QLabel *Conectado, *Disp, *Tar, *vPatientName, *DeviceSerial, *lIdBlister, *Leyenda;
    QLabel* d[7];
    QCheckBox* t[28];
    TimeMaskEdit *EHDE, *EHco, *EHce, *EHno;
    QLineEdit *Talarm, *Talarm2;
    QWidget *Panel1, *Panel2;
    QTableWidget* DBGrid1;
    QProgressBar* ProgressBar1;
    QStatusBar* StatusBar1;
    QMenu *mNfc, *mUsb;
    QAction *mNfcSep, *mMantenimiento;
    QTimer* Timer1;
};

} // namespace qorv

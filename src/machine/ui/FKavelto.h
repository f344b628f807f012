#pragma once
// The reminder device screen ("Kavelto"): connects to the serial reminder
// device, shows the load and the takes it holds, stores that adherence on
// its load and programmes it with the current load. The logic is
// KaveltoSession's.
#include "app/ui/QorvForm.h"
#include "machine/DeviceThread.h"
#include "machine/Kavelto.h"
#include "machine/ui/DeviceMessageBoxes.h"

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTableWidget;
class QTimer;
class QWidget;

namespace qorv {

class TFKavelto : public TQorvDlgForm, public DeviceMessageBoxes {
    Q_OBJECT
public:
    // `puerto` makes the serial port (on the device thread, where it is
    // used); tests hand in their own.
    TFKavelto(
        const KaveltoData& datos, KaveltoStore& store,
        const std::function<std::unique_ptr<SerialLink>()>& puerto = [] { return makeSerialLink(); },
        QWidget* parent = nullptr);
    ~TFKavelto() override;

    // The driver lives on the device thread: set it up before the first
    // action, not during one.
    TTomalert& driver() { return *m_drv; }
    QThread* hiloDispositivo() { return m_hilo.thread(); }
    KaveltoSession& sesion() { return m_sesion; }
    // The ports offered (tests put the simulated device's here).
    void ponerPuertos(const QStringList& puertos);
    // Activation: the remembered port (BR_Port) or a search. Runs once, when
    // first shown; tests call it themselves.
    void activar();

    // Menu actions.
    void leerBlister();
    void programarBlister();
    void guardarBlister();
    void verAlarmas();
    void conectar();
    void buscar();
    void desconectar();
    void demo(bool activar);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void mostrar();
    void indicador(int estado);
    void refrescarPuertos();
    bool enHilo(const std::function<void()>& trabajo); // false while another runs

    // The conversation with the device runs on its own thread; messages and
    // the database are reached back on the screen's.
    DeviceThread m_hilo;
    std::unique_ptr<TTomalert> m_drv;
    DeviceMessagesOnScreen m_msgHilo;
    KaveltoStoreOnScreen m_storeHilo;
    KaveltoSession m_sesion;
    bool m_activado = false;

    QLineEdit *EdtPaciente, *EdtBlister;
    QLabel *lPaciente, *Conectado;
    QComboBox* Puertos;
    QTableWidget* DBGrid1;
    QPlainTextEdit* Memo;
    QWidget* PProgress;
    QProgressBar* ProgressBar1;
    QStatusBar* StatusBar1;
    QTimer* Timer1;
    QAction *Activar1, *Desactivar1, *Mostrar1;
};

} // namespace qorv

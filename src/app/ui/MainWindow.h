#pragma once
// The application's main window in both editions: the title and menu bands,
// the machine status panel and the load-file console's lists; in the full
// edition it also hosts every screen, one at a time, in its client area.
#include "app/ui/QorvForm.h"

#include <functional>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QSystemTrayIcon;
class QTableView;
class QTimer;
class QToolButton;

namespace qorv {

// What the window asks of the machine connection. Unset members mean that
// there is no machine link: the indicator shows "DESCONECTADO".
struct MainWindowMachine {
    std::function<bool()> isAlive; // the machine answers
    std::function<QString()> firmwareVersion; // empty when it does not answer
    std::function<bool()> waiting; // load state below charging
    std::function<void(int)> sendLanguage; // language order, three zeros
    std::function<void(bool)> setBroadcast; // discovery on / off
    std::function<void()> dropBarcodeHook; // the window stops taking codes
};

// What the window asks of the load-file console (unset: no console yet).
struct MainWindowConsole {
    // False (and says why) while the window may not close at all; the
    // console's own run is left through `leave`.
    std::function<bool()> mayLeave;
    std::function<bool()> loadRunning;
    // A load being filled: showing the window again leaves it as it is.
    std::function<bool()> filling;
    std::function<void()> cancelLoad;
    std::function<void()> finishCurrentFile;
    // The one road out of the console, whichever way the window goes: true
    // when it may go now (its results written); false when it stays (the
    // cancel question answered no, a blister waiting for the operator) or
    // waits for what its run has in flight, saying so, and calls
    // consoleLeft() once nothing is. `ask`: someone is there to answer the
    // cancel question; without, the blister is cancelled as on yes.
    std::function<bool(bool ask)> leave;
};

class ScreenOpeners;

class TFCargasFichero : public TQorvForm {
    Q_OBJECT
public:
    // `screens`: the table of screen openers the window's menus and its
    // first screen open through; null leaves them without screens.
    // `secondConsole`: a second load-file console beside the program's main
    // window (the start screen's "CARGA DESDE FICHERO"): it behaves as the
    // console edition's window, hosts no screens and leaves the main window
    // and the start screen's scanner hook as they are.
    explicit TFCargasFichero(QWidget* parent = nullptr, ScreenOpeners* screens = nullptr, bool secondConsole = false);
    ~TFCargasFichero() override;

    MainWindowMachine machine;
    MainWindowConsole console;

    // The table handed in by the window's opener: the screens inside the
    // window open the screens of other parts through it.
    ScreenOpeners* screens() const { return m_screens; }

    // Connection indicator (UI_DispenserConectado).
    void FSetConectado(bool connected);
    bool conectado() const { return m_conectado; }
    // A language item: index as in the language menu.
    void Italiano1Click(int language);
    // "Cerrar", the tray's "Salir" and the exit button.
    void UI_CerrarPantalla();
    // Ends the program without a question: a restore or a new database
    // location takes effect only at the next start.
    void terminarPrograma();
    // The console that was leaving has nothing of its run in flight: the
    // window goes now.
    void consoleLeft();
    // The session ends (the system's SIGTERM): the road Cerrar takes, with
    // nobody there to answer; every hosted screen with work on the machine
    // takes its own road out (guardSessionEnd), and the program ends once
    // they and the console may go.
    void endBySystem();
    // Brings the window to the front (a second start hands over to it).
    void bringToFront();
    // The translated column titles into the grids' models.
    void copyColumnTitles();

    // The window's parts, named as the design names them.
    QFrame* Panel1;
    QLabel* LTitulo;
    QLabel* imgMenu;
    QLabel* P2Paciente;
    QToolButton* ToolButton1;
    QToolButton* ToolButton3;
    QFrame* Panel2;
    QMenuBar* MainMenu1;
    QLabel* LogoDosarion;
    QPushButton* BtInicio;
    QFrame* PEstado;
    QFrame* ShapeConectado;
    QLabel* CONECTADO;
    QLabel* Semaforo;
    QLabel* TSemaforo;
    QLabel* LabelEstado;
    QWidget* ScreenHost;
    QFrame* PCargas;
    QTableView* DBGridFicheros;
    QTableView* DBGridPacientes;
    QTableView* DBGridRecarga;
    QFrame* Panel3;
    QTableView* DBGrid3;
    QLabel* LabelCurrentFile;
    QProgressBar* PB;
    QTimer* Timer3;

    QMenu* Archivo1;
    QAction* AbrirFichero1;
    QAction* BorrarFichero1;
    QAction* BuscarCargas1;
    // The medication master screen, when the catalogue is in the table.
    QAction* Medicamentos1;
    QAction* MenuCerrar;
    QMenu* Carga1;
    QAction* CargaIniciar1;
    QAction* CargaCancelar1;
    QMenu* Servicio1;
    QAction* ServicioIniciar1;
    QAction* ServicioParar1;
    QAction* ServicioEstado1;
    QMenu* Configurar1;
    QMenu* Idioma1;
    QAction* Parametros1;
    QAction* Preferencias1;
    QMenu* Ayuda1;
    QAction* Software1;
    QAction* Firmware1;
    QList<QAction*> languageItems;
    QMenu* PopupFicheros;
    QAction* EliminarFichero1;
    QAction* ImprimirEtiquetas1;
    QMenu* PopupPacientes;
    QAction* ImprimirEtiqueta1;
    QAction* BorrarCarga1;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTitleBar();
    void buildMenus();
    void buildStatusPanel();
    void buildWorkPanel();
    void refreshHelpCaptions();
    void tickLanguage(int language);
    void showFromTray();
    void updateWorkPanel();

    ScreenOpeners* m_screens = nullptr;
    bool m_conectado = false;
    bool m_closing = false;
    // The window goes through the console's way out: what runs on the
    // machine ends first (consoleLeft), with the program when the system
    // ends the session.
    bool leaveConsole(bool ask);
    bool m_endBySystem = false;
    // At the session's end: load screens still waiting for their blisters'
    // end, and the console gone its way meanwhile.
    bool m_screensLeaving = false;
    bool m_consoleLeft = false;
    // The full edition's main window: it hosts the screens.
    bool hostsScreens() const;
    bool m_secondConsole = false;
    bool m_startScreenOpened = false;
    bool m_consoleAttached = false;
    int m_estadoService = 1;
    QStandardItemModel* m_ficheros;
    QStandardItemModel* m_pacientes;
    QStandardItemModel* m_recarga;
    QStandardItemModel* m_usadas;
    QFrame* m_columnTitles;
    QSystemTrayIcon* m_tray = nullptr;
};

// The window of the run, null before it is created.
TFCargasFichero* FCargasFichero();

} // namespace qorv

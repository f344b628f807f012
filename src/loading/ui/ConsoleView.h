#pragma once
// The load-file console in the main window: its lists show the console's
// tables, its menus, buttons and pop-ups run the console's commands, and
// its status panel shows the machine, the service and the load. The logic
// is LoadFileConsole's; this only connects the two.
#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QTableView;
class QTimer;

namespace qorv {

class LoadFileConsole;
enum class LoadState;
enum class ServiceState;
class MemTableModel;
class OrderFileConverter;
class ScreenOpeners;
class TDM;
class TDispenserTCP;
class TFCargasFichero;
namespace labels {
class LabelOutput;
}

class ConsoleView : public QObject {
    Q_OBJECT
public:
    // Owned by the window. `converter` may be null (no order files);
    // `screens` opens the screens of other parts (the patient record).
    ConsoleView(TFCargasFichero* window, TDM* dm, TDispenserTCP* machine, OrderFileConverter* converter,
                std::unique_ptr<labels::LabelOutput> labelOutput, ScreenOpeners* screens = nullptr);
    ~ConsoleView() override;

    LoadFileConsole* console() const { return m_console; }
    // The console's first show, from inside the window's own: the window
    // has already lit its connection label, which a simulating console
    // takes over.
    void firstShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showServiceState(ServiceState state);
    void showLoadState(LoadState state);
    // The state line: the load's state, and what was last said there while
    // it is still to be read.
    void showStateLine();
    void updateControls();
    void showSimulation();
    int selectedRow(QTableView* grid) const;
    // The load the load list's pop-up was opened on, found again when its
    // command is chosen: the service may read the list anew meanwhile.
    struct PopupLoad {
        QString file;
        int numCarga = 0;
        QString ref, from, to;
    };
    PopupLoad m_popupLoad;
    int popupLoadRow() const;

    TFCargasFichero* m_window;
    LoadFileConsole* m_console;
    std::unique_ptr<labels::LabelOutput> m_labelOutput;
    // The converter handed in, moving the window's progress bar.
    std::unique_ptr<OrderFileConverter> m_converter;
    MemTableModel* m_usedModel = nullptr;
    QAction* m_retrySave = nullptr;
    QAction* m_discardBlister = nullptr;
    QAction* m_confirmFilled = nullptr;
    QAction* m_confirmNotFilled = nullptr;
    QAction* m_doubtFilled = nullptr;
    QAction* m_doubtNotFilled = nullptr;
    // The load's state as the state line shows it; what a refused click
    // said there, kept readable over the states that follow it for
    // kSaidMs (the operator looks up from the machine after the click).
    QString m_stateText;
    QString m_said;
    QTimer* m_saidTimer = nullptr;
    static constexpr int kSaidMs = 8000;
};

} // namespace qorv

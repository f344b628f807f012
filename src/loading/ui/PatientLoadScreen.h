#pragma once
// The per-patient load screen: the period, the grids of the planned doses
// and of the medication outside the blister, the state and connection
// captions, the panels of the medication being charged and of the tablets
// charged per pack, and the menus. A thin view over PatientLoadController.
#include "app/ui/QorvScreen.h"
#include "loading/patient/PatientLoad.h"

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qorv {

class LoadRunPanels;

// The hooks every load screen gives its patient load controller: messages,
// the blister lot and the outside-blister list dialogs, and the screens of
// other parts reached by name (labels, validation, stock, guides, photo).
// The lock is the screen's own.
void connectPatientLoadHooks(PatientLoadController* controller, const ScreenContext& context, QWidget* parent);

class TFormPacienteCarga : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormPacienteCarga(const ScreenContext& context, QWidget* parent = nullptr);
    ~TFormPacienteCarga() override;

    PatientLoadController* controller() const { return m_controller; }
    QString IDPaciCode;
    // The main window's load switch (HabilitarMenusCarga), handed in by the
    // program; unset in tests.
    std::function<void(bool)> loadInProgress;

    QDateEdit* edtFecha;
    QDateEdit* EdtFechaF;
    QFrame* PtomaSemanal;
    QComboBox* Toma;
    QLineEdit* NSem;
    QFrame* PFormaBlister;
    QComboBox* FormaBlister;
    QPushButton* Inicio;
    QPushButton* Imprimir;
    QPushButton* BtGuardarDeNuevo; // a filled blister whose save failed: again
    QPushButton* BtDescartar; // ... or discarded
    QLabel* LabelEstado;
    QLabel* Conectado;
    QLabel* ShapeConectado;
    QLabel* LabelAlta;
    QLabel* LabelBaja;
    QorvGrid* DBGrid1;
    QorvGrid* DBGrid2;
    QorvGrid* DBGridInventario;
    QFrame* PMediEnCarga;
    QLabel* LMedicamento;
    QLabel* laviso;
    QLabel* LCant;
    QFrame* Panel3;
    QorvGrid* DBGrid3;
    QPushButton* BTAceptMedi;
    QCheckBox* IForzarMedi;
    QAction* ICargaManual;
    QAction* Cerrar1;
    QAction* Nueva1;
    QAction* Cancelar1;
    QAction* N2;
    QAction* GenerarEiquetas1;
    QCheckBox* CheckBox1; // REPETIR
    QCheckBox* CheckBox2; // DESCONTAR INVENTARIO
    QCheckBox* CheckBox3; // TEST
    QPushButton* BTSerie;
    QPushButton* BTError;

    // Whether the screen lets itself be closed (the question while loading).
    bool Salir();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeScreen() override;

private:
    void refreshState();
    void refreshPeriod();
    void refreshDoses();
    void refreshPanels();
    void refreshConnection(bool on);
    void lockWorkspace(bool on);
    void DBGrid1CellClick();
    void showInventory(int idMedicamento);

    PatientLoadController* m_controller;
    LoadRunPanels* m_panels;
    MemTableModel* m_dosesModel;
    MemTableModel* m_otherModel;
    MemTableModel* m_inventoryModel;
    MemTable m_inventory;
    bool m_shownOnce = false;
    bool m_updating = false;
};

// Opens the screen in the main window (ShowFormPacienteCarga) with its
// access-log entry, or builds it unshown for the patient workspace's panel.
QWidget* ShowFormPacienteCarga(const ScreenContext& context);

} // namespace qorv

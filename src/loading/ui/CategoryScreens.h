#pragma once
// The screens of a category's work: the category start screen, the
// category load (every patient's weekly blisters), the unit-dose load of a
// ward on the dispenser and the care-home blister screen. Thin views over
// CategoryLoadController, HospitalLoadController and the unit-dose model:
// every control is enabled from the run's command table.
#include "app/ui/QorvScreen.h"
#include "data/MemTable.h"
#include "labels/LabelOutput.h"
#include "labels/Page.h"
#include "loading/category/CategoryLoad.h"
#include "loading/category/HospitalLoad.h"
#include "loading/category/UnitDose.h"

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QAction;
class QCalendarWidget;
class QTabWidget;
class QTimer;
class QToolButton;

namespace qorv {

class DrugInfoService;
class LoadRunPanels;

class TFormCategoriaCarga : public QorvScreen {
    Q_OBJECT
public:
    // `onePatient`: the current patient only (country "9").
    TFormCategoriaCarga(const ScreenContext& context, bool onePatient, QWidget* parent = nullptr);
    ~TFormCategoriaCarga() override;
    CategoryLoadController* controller() const { return m_controller; }
    std::function<void(bool)> loadInProgress;

    QDateEdit* edtFecha;
    QLineEdit* NSem;
    QComboBox* CargasAnteriores; // "CARGAS ANTERIORES": earlier start dates
    QPushButton* Inicio;
    QPushButton* Cancelar;
    QPushButton* Nueva;
    QPushButton* BtGuardarDeNuevo;
    QPushButton* BtDescartar;
    QLabel* LabelEstado;
    QLabel* ShapeConectado;
    QLabel* Conectado;
    QProgressBar* ProgressBar1; // the planning's progress, shown while it plans
    QorvGrid* DBGridPacientes;
    QorvGrid* DBGrid1;
    LoadRunPanels* Panels; // the medication being charged, the packs used
    // Menus: "Archivo" > "Calcular cargas al inicio" ("Si", "No"), "Cerrar";
    // "Carga" > "Nueva", "Cancelar", "Generar Etiquetas".
    QAction* CalcCargaSi;
    QAction* CalcCargaNo;
    QAction* Cerrar1;
    QAction* Nueva1;
    QAction* Cancelar1;
    QAction* GenerarEtiquetas1;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The window manager's close while a run is on takes the exit button's road.
    void closeEvent(QCloseEvent* event) override;
    void closeScreen() override;

private:
    void refresh();
    // SALIR and "Cerrar": with a run on, the screen stays until the run lets
    // it go (leaveReady).
    void leave();
    // The run's held label previews, shown over the main window once the
    // run's handlers have returned.
    void showHeldLabels();
    // The run's panels over the grids: the medication being charged centred
    // in the screen and raised by its own height, the packs used 5 pixels
    // below it (centred in the screen when it shows alone).
    void placePanels();
    void refreshConnection(bool on);
    void showFields();
    void showSortTitle();
    void lockAll(bool on);
    CategoryLoadController* m_controller;
    MemTableModel* m_rowsModel;
    MemTableModel* m_dosesModel;
    bool m_shown = false;
    bool m_updating = false;
    bool m_offerStart = false;
    // Label previews of the run's blisters, shown together when it ends.
    std::vector<labels::Document> m_heldLabels;
    // The run's one answer to the printer question.
    labels::RunPrinterAnswer m_runPrinter;
};

class TFormCategoriaCargaHospital : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormCategoriaCargaHospital(const ScreenContext& context, QWidget* parent = nullptr);
    ~TFormCategoriaCargaHospital() override;
    HospitalLoadController* controller() const { return m_controller; }

    QLineEdit* cFInicio;
    QLineEdit* cFFin;
    QToolButton* ImgFInicio; // the pictures beside the dates: their month calendars
    QToolButton* ImgFFin;
    QCalendarWidget* MonthCalendar1;
    QCalendarWidget* MonthCalendar2;
    QComboBox* TipoBlister;
    QPushButton* Generar;
    QPushButton* Exportar;
    QPushButton* Inicio;
    QPushButton* Etiquetas;
    QPushButton* Volver;
    QLabel* LabelEstado;
    QLabel* Conectado;
    QLabel* LabelNombre; // the category
    QLabel* LEnvaseRechazado; // the last pack refused, which and why
    QorvGrid* DBGrid3;
    QorvGrid* DBGrid1;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    QTimer* m_poll = nullptr;
    HospitalLoadController* m_controller;
    MemTableModel* m_listModel;
    MemTableModel* m_linesModel;
    bool m_shown = false;
};

class TFormCategoriaPacientes : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormCategoriaPacientes(const ScreenContext& context, QWidget* parent = nullptr);

    QLineEdit* FInicio;
    QLineEdit* fFin;
    QRadioButton* RB0;
    QRadioButton* RB1;
    QRadioButton* RB2;
    QRadioButton* RB4;
    QCheckBox* Checkall;
    QPushButton* Calcular;
    QPushButton* Cargas;
    QPushButton* Salvar;
    QPushButton* WebCam;
    QPushButton* Volver;
    QPushButton* Shape26; // the copy of the loads into the history
    QPushButton* LabelNombre; // the category caption: the care home's interface file
    QPushButton* Button1; // the medication file checked against the drug information
    QPushButton* Button3; // "Resiplus": the care home's prescription file
    QPushButton* Button4; // the care-home interfaces imported
    QPushButton* L1; // the tab "NECESIDADES"
    QPushButton* L2; // the tab "OTROS"
    QWidget* P1; // the blisters' panel under "NECESIDADES"
    QorvGrid* DBGrid1; // patients
    QorvGrid* DBGridNeeds;
    QorvGrid* DBGrid2; // blister headers
    QorvGrid* DBGrid4; // the chosen blister's medication lines
    QorvGrid* DBGrid3; // the chosen blister's cell texts
    QorvGrid* DBGrid5; // the detail of the last imported care-home file

    MemTable& patients() { return m_pacientes; }
    // Shows the detail rows of stored interface `idInterface` in DBGrid5,
    // where they stay until the next import.
    void mostrarDetalleInterface(int idInterface);
    const MemTable& interfaceDetail() const { return m_detalleResi; }
    const UnitDoseBlisters& blisters() const { return m_blisters; }
    MemTable& needs() { return m_needs; }
    // CALCULAR; false with a message for a period that is no date.
    bool CalcularClick();
    // SALVAR to `path` (the file dialog gives it on screen).
    bool SalvarTo(const QString& path);
    // CARGAS: the planned loads of the needs computed, when there are any.
    bool CargasClick();
    // "Button1": the reports of the medication file at `path` (the file
    // dialog gives it on screen, and saves the reports).
    QStringList ComprobarMedicamentos(const QString& path, DrugInfoService* service);
    // Where CARGAS goes; unset: a PDF beside the other printouts, opened.
    std::function<bool(const labels::Document&)> documentViewer;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The tabs: true "NECESIDADES" (P1 shown), false "OTROS".
    void mostrarPestana(bool necesidades);

protected:
    void showEvent(QShowEvent* event) override;

private:
    MemTable m_pacientes, m_stock, m_needs, m_rows, m_detalleResi;
    UnitDoseBlisters m_blisters;
    MemTableModel* m_detalleModel;
    MemTableModel* m_patientsModel;
    MemTableModel* m_needsModel;
    MemTableModel* m_cabModel;
    MemTableModel* m_detModel;
    MemTableModel* m_litModel;
    QTabWidget* m_pages = nullptr; // P1's lists, a page each
    std::function<void()> m_showBlister;
    QString m_patientsIndex; // the patients' order (a title click)
    bool m_shown = false;
};

// The category start screen (FormCategoria).
class TFormCategoriaInicio : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormCategoriaInicio(const ScreenContext& context, QWidget* parent = nullptr);
    QLabel* Categoria;
    QPushButton* Carga;
    QPushButton* Entrega;
    QPushButton* Validacion;
    QPushButton* Retorno;
    QPushButton* Pacientes;
    QPushButton* Revisar;
    QPushButton* Volver;
};

} // namespace qorv

#pragma once
// The patient treatment screen: the patient's treatment lines with their
// colours, in the views "Todos" and "Proxima Carga" and by medication or
// grouping, and the line actions (modify and delete for administrators,
// print, history, the medication's definition). Shown in the main window
// for the current patient, or hosted by the patient workspace with
// IDPaciCode set. Its logic is PatientTreatment.
#include "app/ui/QorvForm.h"
#include "patients/CachedDrugInfo.h"
#include "patients/PatientTreatment.h"
#include "patients/StockPanel.h"
#include "patients/ui/PatientUi.h"
#include "rules/DrugInformation.h"

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QVBoxLayout;
class QMenu;
class QMenuBar;
class QPushButton;
class QStandardItemModel;
class QToolButton;

namespace qorv {

class QorvGrid;
class TreatmentLineEditor;

class TFormPacienteTratamiento : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormPacienteTratamiento(QWidget* parent = nullptr);
    ~TFormPacienteTratamiento() override;

    QString IDPaciCode; // set by the workspace that hosts the screen
    // Where the printed treatment goes; empty: a PDF opened for the user.
    DocumentViewer documentViewer;
    void embed(bool hosted);
    // (Re)opens the screen on its patient: IDPaciCode, else the current one.
    void abrir();
    // UILoadFromDS: the whole screen for the patient.
    void UILoadFromDS();
    PatientTreatment* controller() const { return m_ctrl.get(); }
    StockPanel* stockPanel() const { return m_stock.get(); }

    // The actions, as their buttons and menus run them.
    void ModificarTratamiento();
    void BorrarTratamiento();
    void ImprimirTratamientoPaciente();
    void AbrirHistorico();
    void ConsultarMedicamento();
    void IntroducirMedicamento();
    // The stock panel: the list (with the not-to-blister warning when
    // `warn`), a row changed in the stock row dialog, a row deleted.
    void CargarInventario(bool warn);
    void ModificarInventario();
    void BorrarInventario();
    void setView(TreatmentView view);
    void setGrouping(bool grouping);
    void cerrar();
    // The drug-information analysis (answers applied as they come) and the
    // import of dispensations with its list of imports.
    void AnalizarTratamiento();
    void MostrarInteracciones();
    void VerExcipientes();
    void BuscarMismoGrupoEmblistables();
    void ImportarDispensaciones();
    void VerImportaciones();
    const QList<Interaccion>& interacciones() const { return m_interacciones; }
    QFrame* Sintera; // the bar the strongest interaction colours
    QLabel* Label7; // "TRATAMIENTO" on it
    QAction* AnalizarElTratamiento;
    QAction* Verexcipientes;
    QAction* PopUpVerexcipientes;
    QAction* Buscarmedicamentosmismogrupohomogeneoemblistables1;

    QLabel* LTitulo;
    QToolButton* ToolButton3; // exit
    QToolButton* ToolButton1; // help
    QToolButton* SAViso; // related patients
    QMenuBar* MainMenu;
    QLabel* LabelAlta;
    QLabel* LabelBaja;
    QLabel* LDVer;
    QLabel* LTratamientoActual;
    QLabel* CopyR;
    QLabel* Lavisos;
    QPushButton* Medicamento; // "INTRODUCIR MEDICAMENTO"
    QPushButton* TratamientoModificar;
    QPushButton* TratamientoBorrar;
    QPushButton* Label1; // "IMPRIMIR"
    QPushButton* Label2; // "HISTORICO"
    QPushButton* Label3; // "INTERACCIÓN"
    QPushButton* ldescarga; // "IMPORTAR"
    QPushButton* LVerImpor; // "VER "
    QorvGrid* DBGTratamiento;
    QMenu* PopupMenu;
    QAction* MVerCodMedi;
    QAction* MVerCodAgru;
    QAction* MVerTratTodos;
    QAction* MverTratProxCarga;
    QAction* MPVerCodMedi;
    QAction* MPVerCodAgru;
    QAction* MPVerTratTodos;
    QAction* MPVerTratProxCarga;

    QWidget* PInventario;
    QorvGrid* DBGInventario;
    QPushButton* InventarioModificar;
    QPushButton* InventarioBorrar;
    QMenu* PopupInventario;
    QAction* PInvenModif;
    QAction* PInvenBorrar;
    QAction* ShowInformaciondelMedicamento1;
    QAction* Consultadefinicindelmedicamento2;

    int currentRow() const;
    void selectRow(int row);
    int currentStockRow() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int patientId() const;
    void refill(int keepLine);
    // The analysis again after a line changed, when it runs by itself.
    void analizarSiAutomatico();
    void BloquearMenu(bool lock);
    void refillStock(int keepInventario);
    void selectMedication(int idMedicamento);
    void setUpDrugInfo(QVBoxLayout* root);
    void wireDrugInfo();
    // "Analizar el tratamiento": only while the analysis does not run by itself.
    void mostrarAnalisis();
    void recargarTrasImportar();
    void pintarBarra(const std::optional<quint32>& colour);
    // Fetches the service's answers the stock list needs and has not got
    // yet; true when a fetch started (the list is filled again after it).
    bool pedirRespuestasStock(bool warn);
    std::unique_ptr<CachedDrugInfo> m_drugCache;
    QList<Interaccion> m_interacciones;
    int m_analysisRun = 0;
    bool m_stockFetchRunning = false;
    std::unique_ptr<PatientTreatment> m_ctrl;
    std::unique_ptr<StockPanel> m_stock;
    QStandardItemModel* m_model;
    QStandardItemModel* m_stockModel;
    bool m_hosted = false;
    bool m_closed = false;
};

// Opens the screen in the main window for the data module's current
// patient with its access-log row; null when no patient is selected.
TFormPacienteTratamiento* ShowFormPacienteTratamiento();

// One version of a treatment line from the history, in the line editor in
// consultation mode; false when that version holds no such line.
bool ConsultarLineaHistorico(int idSPD, int idVersion);

// Runs the treatment line editor on the stored line `idSPD` (0: a new line
// of `idMedicamento` for `idPaciente`); true when it saved. `readOnly`
// opens it for consultation.
bool EditarLineaTratamiento(int idSPD, int idPaciente, int idMedicamento, bool readOnly = false, bool grouping = false,
                            int* savedId = nullptr);

// Runs the treatment line editor on a new line whose fields `e` holds (a
// dispensed pack's quantity, doctor, lot and expiry); true when it saved,
// `e` then holding what was saved (idSPD: the new row).
bool EditarLineaNueva(TreatmentLineEditor& e);

// AnadirMedicamento: a pack taken into the patient's stock (the questions
// of the pharmacy interface and of related patients' stock first), with
// its homogeneous substitution and a new line proposed when the patient
// has treatment.
struct PackIntakeResult;
PackIntakeResult AnadirMedicamentoPaciente(int idPaciente);

} // namespace qorv

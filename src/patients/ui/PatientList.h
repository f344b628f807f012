#pragma once
// The patient list: every patient with filters by reference, name,
// identity number, activity and category; new, edit, deactivate or
// reactivate, delete (or pseudonymise); a double click opens the patient's
// workspace.
#include "app/ui/QorvForm.h"
#include "base/SharedChecks.h"
#include "data/MemTable.h"
#include "patients/PatientStore.h"
#include "patients/ui/PatientUi.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTableView;
class QToolButton;

namespace qorv {

class TFormPacientes : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormPacientes(QWidget* parent = nullptr);
    ~TFormPacientes() override;

    QTableView* DBGPacientes;
    QLineEdit* edtPaciente;
    QLineEdit* edtNombre;
    QLineEdit* edtDNI;
    QComboBox* Iactivo;
    QComboBox* CodCategoria;
    QMenuBar* MainMenu1;
    QMenu* PopupMenu1;
    QAction* Cerrar1;
    QAction* Nuevo1;
    QAction* Editar1;
    QAction* Borrar1;
    QAction* Baja1;
    QAction* FichaPaciente1;
    QAction* Exportar1;
    QAction* Importar1;
    QAction* ImprimirSeleccionados1;
    QAction* Tarjetas1;
    QAction* Necesidades1; // "Utilidades": the needs of the patients
    QAction* Inventario1; // "Utilidades": the stock held for the patients
    QAction* Usuarios1; // "Utilidades": the users screen, for who may manage users
    QAction* Trazabilidad1; // "Utilidades": the traceability of a medication
    QAction* PopNuevo;
    QAction* PopEditar;
    QAction* PopBorrar;
    QAction* PopBaja;
    QAction* PopFicha;
    QAction* PopExportar;
    QToolButton* btnNuevo;
    QToolButton* btnConsultas; // the loads listing
    QToolButton* btnRegistros; // the quality registers
    QToolButton* btnCategorias; // the category list
    QToolButton* btnAyuda;
    QToolButton* btnSalir;

    // filtra_pacientes: re-reads the list with the filters.
    void filtra_pacientes();
    void DBGPacientesDblClick();
    void DBGPacientesTitleClick(int column);
    void NuevoClick();
    void EditarClick();
    void BajaClick();
    void BorrarClick();
    void edtPacienteExit();
    void edtDNIChange();
    void UI_OnGetBarcode(const QString& code);
    // "Imprimir pacientes seleccionados": the list as the filter shows it.
    void ImprimirListaClick();
    // "Tarjetas": identification cards of the selected patients.
    void TarjetasClick();

    // Where the printed list and the cards go; empty: the program's
    // preview (mostrarDocumento).
    DocumentViewer documentViewer;

    const MemTable& rows() const { return m_rows; }
    int currentId() const;
    bool gotoId(int idPaciente);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void aplicarPerfil();
    void syncBajaCaption();
    void layoutFilters();
    QString title() const;

    MemTable m_rows;
    MemTableModel* m_model;
    QList<TCodigos> m_categorias;
    PatientListSort m_sort;
    int m_sortedColumn = -1;
    int m_lastOpened = 0;
    bool m_swallowTitleClick = false;
    QWidget* m_filters = nullptr;
    int m_activeColumnFloor = 0; // the least width of the activity filter's column
    int m_categoryNeeds = 0; // the width the category filter needs for its longest care home
};

// MostrarPacientes: shows the list in the main window.
TFormPacientes* MostrarPacientes();

} // namespace qorv

#pragma once
// The patient's diagnosis list (browsing, or choosing one), the diagnosis
// dialog with its "Medicamentos" and "Parámetros analíticos" tabs, and the
// treatment evolution of a linked line.
#include "app/ui/DateField.h"
#include "app/ui/QorvForm.h"
#include "care/DiagnosisStore.h"

class QComboBox;
class QMenu;
class QMenuBar;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qorv {

class CareGrid;

class TPaciente_Osa_Diagnosticos : public TQorvDlgForm {
    Q_OBJECT
public:
    TPaciente_Osa_Diagnosticos(int idPaciente, bool seleccion, QWidget* parent = nullptr);
    QString IDPaciCode;
    bool vIselect = false;
    QComboBox* Ver; // "Diagnosticos abiertos" / "Todos los diagnosticos"
    QMenuBar* MainMenu1; // "Ver" (the same choice) and the records' entries
    QMenu* MenuVer;
    QMenu* PopupMenu1; // the records' entries on the grid
    CareGrid* DBGrid1;
    QPushButton* btnNuevo;
    QPushButton* btnModificar;
    QPushButton* btnEliminar;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    MemTable lista;

    void Cargar();
    void Nuevo();
    void Modificar();
    void Eliminar();
    int idActual() const;
};

// The list as a chooser (`seleccion`) or for browsing; the chosen IDDiag
// as text, empty when none.
QString SeleccionarDiagnostico(int idPaciente, bool seleccion, QWidget* parent = nullptr);

class TDlgOsa_Diagnosticos : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgOsa_Diagnosticos(const Diagnostico& d, QWidget* parent = nullptr);
    bool modeNew() const { return m_d.idDiag == 0; }
    int idDiag() const { return m_d.idDiag; }

    DateField* FECINI;
    DateField* FECFIN;
    QPushButton* btnBlanquearFin;
    QLineEdit* CodDiag;
    QLineEdit* DescDiag;
    QPushButton* btnBuscar;
    QPlainTextEdit* Notas;
    QTabWidget* Paginas;
    CareGrid* GridMedicamentos;
    CareGrid* GridParametros;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    MemTable medicamentos, parametros;

    // Checks and stores the diagnosis; false (with the message shown) when
    // a check failed or the row could not be written.
    bool Guardar();
    void Buscar();
    void AnadirMedicamento();
    void BorrarMedicamento();
    void VerTratamiento();
    void VerEvolucionTratamiento();
    void AnadirParametro();
    void BorrarParametro();
    void VerEvolucionParametro();
    void CargarPestanas();

private:
    void leerCampos();
    void mostrar();
    Diagnostico m_d;
};

bool DlgOsaDiagnosticoNuevo(int idPaciente, QWidget* parent = nullptr);
bool DlgOsaDiagnosticoEditar(int idDiag, QWidget* parent = nullptr);

class TDlgDiagMediEvo : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgDiagMediEvo(int idSPD, int idDiag, QWidget* parent = nullptr);
    CareGrid* DBGrid1;
    QPushButton* btnCerrar;
    MemTable evolucion;
    // A double click: the version's line in the line editor, read only
    // (administrators).
    void VerVersion();
};

void ShowDiagMediEvo(int idSPD, int idDiag, QWidget* parent = nullptr);

} // namespace qorv

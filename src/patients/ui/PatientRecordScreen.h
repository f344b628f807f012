#pragma once
// The patient record screen: creates and edits one patient. It copies its
// controls into the record's entries and back; the checks, the change
// detection and the save are the record's (patients/PatientRecord.h).
// Shown three ways: modal for a new patient or an edit from the patient
// list, in the main window from the per-patient menu, and hosted in the
// patient workspace's panel.
#include "app/ui/DateField.h"
#include "app/ui/QorvForm.h"
#include "patients/PatientRecord.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace qorv {

class TakeTimesGrid;

class TFormPacienteFicha : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormPacienteFicha(QWidget* parent = nullptr);
    ~TFormPacienteFicha() override;

    // Opens the record on a new patient, or on the patient `idPaciente`.
    void abrirNuevo();
    bool abrirPaciente(int idPaciente);

    // Checks, then saves; shows the first failing check and focuses its field.
    bool ValidarYGuardar();
    FichaEntries entries() const;
    PatientRecord* controller() const { return m_ctrl.get(); }

    QString IDPaciCode;     // set by the workspace that hosts the record
    bool ModalOpen = false; // its own window: the title follows the name

    QLabel* LTitulo;
    QLineEdit* edtPacienteRef;
    QLabel* LabelAlta;
    QLabel* LabelBaja;
    QTabWidget* PageControl;
    DateField* edtFecha;     // FECHA NACIMIENTO: typed or picked
    QCheckBox* Varon;
    QCheckBox* Mujer;
    QCheckBox* IActivo;
    QCheckBox* IfotoBlis;
    QLabel* ImgFoto;         // the patient's photo
    QPushButton* Label47;    // CAPTURAR: the photo from the webcam
    QCheckBox* iControlInventario;
    QCheckBox* CheckPacienteWeb;
    QComboBox* CodCategoria;
    QComboBox* CodAgruEsp;
    QComboBox* CodGruFac;
    QComboBox* edtMedicoNombre;
    QComboBox* DeviceToma;
    QComboBox* NumMediporBlister;
    QComboBox* ICarporToma;
    QComboBox* ITieneTrata;
    QComboBox* PrimeraToma;
    QComboBox* CBPEtiquetas;
    QComboBox* PRM;
    QComboBox* Intervencion;
    QFrame* PLTomas;
    QLineEdit* LT[4];
    QLineEdit* TTomasVal;
    QLineEdit* PorCumpliblister;
    QLineEdit* TAlarma;
    QLineEdit* Edit1;
    TakeTimesGrid* HorasDosis; // the take times, one row a take
    QLineEdit* NumerosTelefono;
    QLineEdit* FinterFaceter;
    QLineEdit* INInummedi;
    QLineEdit* FEvaluacion;
    QFrame* PModal;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    QPushButton* btnGuardar;
    QToolButton* btnSalir;
    QMenuBar* MainMenu1;

    // The modal window's result hooks.
    std::function<void()> onAccepted;
    std::function<void()> onCancelled;

    void embed(bool hosted);

    // Leaving the record: with unsaved changes the user chooses to save
    // (the checks apply), to discard or to stay.
    enum class Salida { Guardada, Descartada, Seguir };
    bool hayCambiosSinGuardar() const;
    Salida decidirSalida();
    // CAPTURAR: the webcam's photo made the patient's photo; false when none
    // was taken.
    bool capturarFoto();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void showEntries(const FichaEntries& e);
    void loadCombos();
    void fillTakes(const QString& horas, int selected);
    void salir();
    void mostrarFoto(const QString& path);
    void medicoSalido();
    void editarMedicos();
    QWidget* control(const QString& name) const;

    std::unique_ptr<PatientRecord> m_ctrl;
    QList<TCodigos> m_categorias, m_agruEsp, m_gruFac;
    bool m_loading = false;
    bool m_hosted = false;
};

// NuevoPaciente / AbrirFichaPacienteNueva: the record of a new patient in
// a window of its own; the new patient's number, 0 when it was cancelled.
int AbrirFichaPacienteNueva(QWidget* parent = nullptr);
// EditarPaciente / AbrirFichaPaciente: the record of a patient in a window
// of its own; true when it was accepted.
bool AbrirFichaPaciente(int idPaciente, QWidget* parent = nullptr);
// MostrarFichaPaciente: the record of the current patient in the main window.
TFormPacienteFicha* MostrarFichaPaciente();

} // namespace qorv

#pragma once
// The patient record screen: creates and edits one patient. It copies its
// controls into the record's entries and back; the checks, the change
// detection and the save are the record's (patients/PatientRecord.h).
// Shown three ways: modal for a new patient or an edit from the patient
// list, in the main window from the per-patient menu, and hosted in the
// patient workspace's panel. The documents page and the photo are built in
// PatientRecordDocumentsUi.cpp, the WEB page in PatientRecordCloudUi.cpp,
// the record's own window in PatientRecordWindow.cpp.
#include "app/ui/DateField.h"
#include "app/ui/QorvForm.h"
#include "care/Categories.h"
#include "patients/PatientRecord.h"
#include "patients/WebInvitation.h"
#include "patients/ui/PatientUi.h"

#include <functional>
#include <initializer_list>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace qorv {

struct MergeResult;
class TakeTimesGrid;
struct SeguimientoPaciente;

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

    QString IDPaciCode; // set by the workspace that hosts the record
    bool ModalOpen = false; // its own window: the title follows the name

    QLabel* LTitulo;
    QLineEdit* edtPacienteRef;
    QLabel* LabelAlta;
    QLabel* LabelBaja;
    QTabWidget* PageControl;
    DateField* edtFecha; // FECHA NACIMIENTO: typed or picked
    QCheckBox* Varon;
    QCheckBox* Mujer;
    QCheckBox* IActivo;
    QCheckBox* IfotoBlis;
    QLabel* ImgFoto; // the patient's photo
    QPushButton* Label47; // CAPTURAR: the photo from the webcam
    QPushButton* LabelEditarFoto; // EDITAR: the photo from a picture file
    QPushButton* LabelBorrarFoto; // BORRAR: the photo removed
    // Tab DOCUMENTACION: the patient's documents and the letters.
    QListWidget* ListBox1;
    QPushButton* LabelInsertarDocumento;
    QPushButton* LabelBorrarDocumento;
    QComboBox* CBPlantillas;
    QPushButton* Label4; // IMPRIMIR: a letter from the chosen template
    QPushButton* Button1; // CONSENTIMIENTO: the special-treatment group's letter
    QCheckBox* iControlInventario;
    QCheckBox* CheckPacienteWeb;
    QComboBox* CodCategoria;
    QLabel* TBlister; // the blister type of the take table ("7 x 4")
    QFrame* TCOFGU; // PLAN COFGU: the special-treatment group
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
    TakeTimesGrid* DBGrid1 = nullptr; // the same takes on the WEB tab
    QLineEdit* telefonoPaciWEB;
    QPushButton* BInvitar; // INVITAR
    QPushButton* BPacienteNube; // SINCRONIZAR CARGAS
    QPushButton* Button20; // Stop Thread / Start Thread
    QTableWidget* DBGrid2; // TELÉFONOS SUSCRITOS
    QPushButton* Button3; // BORRAR (a subscribed phone)
    QPushButton* Button2; // BORRAR CARGAS PACIENTE (workshop)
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
    // (the checks apply), to discard or to stay. A record of a patient
    // deleted or pseudonymised elsewhere has nothing anyone may save: it is
    // said, and the record leaves without checking its fields.
    enum class Salida { Guardada, Descartada, Seguir };
    bool hayCambiosSinGuardar() const;
    Salida decidirSalida();
    // CAPTURAR: the webcam's photo made the patient's photo; false when none
    // was taken.
    bool capturarFoto();
    // EDITAR, BORRAR (photo), INSERTAR, BORRAR (document), IMPRIMIR,
    // CONSENTIMIENTO and "Imprimir" > "Ficha del Paciente".
    bool editarFoto();
    void borrarFoto();
    bool insertarDocumento();
    bool borrarDocumento();
    void cargarDocumentos();
    void cargarPlantillas();
    bool imprimirCarta();
    bool cartaConsentimiento();
    bool imprimirFicha();
    // INVITAR: the phone invited to the patient's app (off the user-interface
    // thread); a phone invited joins the subscribed phones.
    bool invitar();
    WebInvitation* invitacion() const { return m_invitacion.get(); }
    // The subscribed phones: the cloud's follow-up subscriptions of the
    // patient with the phones stored here; BORRAR takes the current one off
    // for an administrator (the number leaves the record when it is saved).
    void mostrarTelefonos(const QList<SeguimientoPaciente>& seguimientos);
    bool borrarTelefono();
    // ACTIVAR shows or hides what belongs to a patient in the cloud.
    void mostrarWeb(bool activo);
    void anadirTelefono(const SeguimientoPaciente& s);
    // NumerosTelefono as it will be saved: the phones the grid lists, the
    // cloud's subscriptions included.
    QStringList telefonosSuscritos() const;

    // What the user is asked for; tests answer in their place.
    std::function<QString(const QString& caption, const QString& filter)> elegirFichero;
    std::function<void(const QString& path)> abrirDocumento;
    DocumentViewer documentViewer;
    // Where the group's consent templates come from: the update server.
    CategoryFileFetch traerPlantilla = updateServerFetch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A stored patient deleted or pseudonymised at another workstation
    // since the record opened.
    bool eliminadoFuera() const;
    void build();
    // A page of the tab control, scrolling when the screen is too low for
    // it; a line edit with its caption on a page.
    QFormLayout* pagina(const char* name, const QString& caption);
    QLineEdit* linea(QFormLayout* f, const char* name, const QString& caption);
    void lineas(QFormLayout* f, std::initializer_list<std::pair<const char*, const char*>> campos);
    // Widgets side by side from the left, as a row of a page.
    void fila(QFormLayout* f, std::initializer_list<QWidget*> widgets);
    void mostrarPagina(const char* name, bool visible);
    void construirDocumentos(QFormLayout* docs);
    void construirWeb(QFormLayout* web);
    void nuevoControlador();
    void showEntries(const FichaEntries& e);
    void loadCombos();
    // The first-take list from the takes shown; with `anterior` (the takes
    // the list was built from) the take chosen there stays chosen.
    void fillTakes(const QString& horas, int selected, const QString* anterior = nullptr);
    // The takes edited in one grid are the other's too.
    // The take grids' deletion (administrator, question) and refusals.
    void prepararTomas(TakeTimesGrid* grid);
    void tomasEditadas(TakeTimesGrid* editada, TakeTimesGrid* otra);
    void salir();
    // False when `path` names a picture that cannot be read.
    bool mostrarFoto(const QString& path);
    void medicoSalido();
    void editarMedicos();
    void cargarMedicos();
    QWidget* control(const QString& name) const;
    // The user is an administrator; told otherwise.
    bool permisoAdministrador();
    // The file the user picks (elegirFichero answers in tests); empty when
    // none was picked or no record is open.
    QString ficheroElegido(const QString& caption, const QString& filter);
    // A document of the patient's folder opened (abrirDocumento in tests).
    void abrir(const QString& path);

    bool guardarAntesDe();
    // A letter made by `combinar` opened (its failure shown) and the
    // documents listed again; whether it was made.
    bool hacerCarta(const std::function<MergeResult()>& combinar);
    std::unique_ptr<PatientRecord> m_ctrl;
    std::unique_ptr<WebInvitation> m_invitacion;
    bool m_webTocado = false;
    // The record as it stands stored (read or last saved): what a discard
    // puts back on the screen.
    FichaEntries m_guardada;
    QString m_tomasMostradas; // the takes PrimeraToma lists
    int m_lecturaTelefonos = 0; // the follow-up read whose answer is awaited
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

#pragma once
// The follow-up record dialogs: health-resource use, the adherence survey
// (and the patient's survey list, hosted in the workspace), the incident
// with a medicine, and the medication-related problem with its
// interventions.
#include "app/ui/DateField.h"
#include "app/ui/QorvScreen.h"
#include "care/IncidentStore.h"
#include "care/PrmStore.h"
#include "care/ResourceUseStore.h"
#include "care/SurveyStore.h"
#include "care/ui/PatientFollowUpList.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qorv {

class CareGrid;

// --- Health-resource use -------------------------------------------------------------
class TDlgOsa_Uso_RecursoSanitario : public TQorvDlgForm {
    Q_OBJECT
public:
    // A preset diagnosis (`u.idDiag` with its texts and `fijo`) cannot be changed.
    TDlgOsa_Uso_RecursoSanitario(const UsoRecurso& u, bool diagnosticoFijo, QWidget* parent = nullptr);
    QComboBox* IDRecurso;
    QLineEdit* CodDiag;
    QLineEdit* DescDiag;
    QPushButton* btnBuscar;
    QPlainTextEdit* Notas;
    DateField* FECINI;
    DateField* FECFIN;
    QPushButton* btnBlanquearFin;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    QList<TCodigos> recursos;
    bool Guardar();
    void Buscar();

protected:
    // A double click on the code opens the diagnosis itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UsoRecurso m_u;
};
bool ShowOsaUsoRecursoNuevo(int idPaciente, int idDiag, const QString& cod, const QString& desc,
                            QWidget* parent = nullptr);
bool ShowOsaUsoRecursoEditar(int idUsoRecurso, QWidget* parent = nullptr);

// --- Adherence survey --------------------------------------------------------------------
class TDGLOsaEncuesta : public TQorvDlgForm {
    Q_OBJECT
public:
    TDGLOsaEncuesta(const Encuesta& e, QWidget* parent = nullptr);
    QWidget* Panel; // date, questions, result and notes; disabled once signed
    DateField* Fecha;
    QComboBox* RP[4];
    QPushButton* btnVerResultado;
    QLabel* LResultado;
    QPlainTextEdit* Notas;
    QPushButton* btnFirma; // "Firma Paciente"
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    QString vfirma;
    // The answers and fields as shown.
    Encuesta encuesta() const;
    bool VerResultado();
    void Firmar();
    bool Guardar();

private:
    Encuesta m_e;
};
bool NewDGLOsaEncuesta(int idPaciente, QWidget* parent = nullptr);
bool EditDGLOsaEncuesta(int idEncuesta, QWidget* parent = nullptr);

class TPaciente_Osa_Encuestas : public ListaSeguimientoPaciente {
    Q_OBJECT
public:
    TPaciente_Osa_Encuestas(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
};

// --- Medication incident -----------------------------------------------------------------
class TdlgOsa_MEDI_INCI : public TQorvDlgForm {
    Q_OBJECT
public:
    TdlgOsa_MEDI_INCI(const Incidencia& i, bool soloLectura, QWidget* parent = nullptr);
    DateField* Fecha;
    QLineEdit* IdMedicamento;
    QLabel* DescMedi;
    QPlainTextEdit* texto;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    void ElegirMedicamento();
    bool Guardar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Incidencia m_i;
};
bool NewDlgOsa_MEDI_INCI(int idPaciente, int idMedicamento, QWidget* parent = nullptr);
bool EditDlgOsa_MEDI_INCI(int idInci, bool soloLectura, QWidget* parent = nullptr);

// --- Medication-related problems ----------------------------------------------------------
class TdlgOsa_PRM_Inter : public TQorvDlgForm {
    Q_OBJECT
public:
    TdlgOsa_PRM_Inter(const Intervencion& i, QWidget* parent = nullptr);
    DateField* Fecha;
    QComboBox* TextoResu;
    QPlainTextEdit* Notas;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    bool Guardar();

private:
    Intervencion m_i;
};

class TDlgOsa_PRM : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgOsa_PRM(const Prm& p, bool nuevo, QWidget* parent = nullptr);
    QComboBox* TextoInci;
    QLineEdit* Textoinci2;
    QPlainTextEdit* Notas;
    DateField* FECINI;
    DateField* FECFIN;
    QPushButton* btnBlanquearFin;
    QComboBox* ESTADO;
    QTabWidget* Paginas;
    CareGrid* GridMedicamentos;
    CareGrid* GridIntervenciones;
    QPushButton* btnAnadirMedicamento;
    QPushButton* btnAnadirDiagnostico;
    QPushButton* btnBorrarMedicamento;
    QPushButton* btnBorrarDiagnostico;
    QPushButton* btnVerTratamiento;
    QMenu* PopupMedicamentos = nullptr; // the same actions on the grid, as fit the row
    QMenu* PopupIntervenciones = nullptr;
    QPushButton* btnAnadirIntervencion;
    QPushButton* btnEditarIntervencion;
    QPushButton* btnBorrarIntervencion;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    MemTable cdsDPrm, cdsInter;
    int idPrm() const { return m_p.idPrm; }

    // Checks and stores the problem (new mode ends with the first store).
    bool Guardar();
    void Aceptar();
    void AnadirMedicamento();
    void AnadirDiagnostico();
    void BorrarMedicamento();
    void BorrarDiagnostico();
    void VerTratamiento();
    void EditarDiagnostico();
    void AnadirIntervencion();
    void EditarIntervencion();
    void BorrarIntervencion();
    void CargarListas();

private:
    void leerCampos();
    void mostrar();
    void filaElegida();
    Prm m_p;
};
bool NewDlgOsa_PRM(int idPaciente, QWidget* parent = nullptr);
bool EditDlgOsa_PRM(int idPrm, QWidget* parent = nullptr);
bool NewDlgOsa_PRMFrom(int idPaciente, const QString& ids, QWidget* parent = nullptr);

} // namespace qorv

/*
 * Declares the screens that list one patient's follow-up data, plus the pharmacy's inventory
 * screen. Three simple lists share the abstract base ListaSeguimientoPaciente and differ in how
 * they load, add, change and delete; the analysis and summary screens hold several grids and
 * derive straight from QorvScreen. Rows live in MemTable members, and a CareGrid reads its table
 * through a pointer, so a table has to stay in place while a grid shows it. CareScreens.cpp
 * creates the screens, either hosted in a panel or through ShowEmbeddedForm.
 */
#pragma once
// The follow-up lists hosted in the patient workspace (the summary by
// diagnosis, problems, analysis results, incidents, resource use) and the
// pharmacy's inventory query with its printed report.
#include "app/ui/DateField.h"
#include "app/ui/QorvScreen.h"
#include "care/CareListings.h"
#include "care/InventoryQuery.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qorv {

// Incomplete types here: code that calls into a grid or the chart has to include their own
// headers.
class CareGrid;
class GraficoEvolucion;
namespace labels {
class LabelOutput;
}

// One list of one patient: its title, the patient's dates, a grid and the
// buttons "Nuevo", "Modificar", "Eliminar".
class ListaSeguimientoPaciente : public QorvScreen {
    Q_OBJECT
public:
    ListaSeguimientoPaciente(const ScreenContext& context, const QString& name, const QString& title, int help,
                             const QString& idPaciCode, QWidget* parent);
    // Kept as text, as the opener hands it over: the "IDPaciCode" argument, or the context's
    // patientId written as digits.
    QString IDPaciCode;
    // The widget pointers have no initial value, so the constructor has to set them before any
    // method or event handler reads them.
    QLabel* LTitulo;
    QLabel* LAlta;
    CareGrid* DBGrid1;
    QPushButton* btnNuevo;
    QPushButton* btnModificar;
    QPushButton* btnEliminar;
    MemTable lista;
    // toInt gives 0 for an empty or non-numeric code: "57" gives 57, "" gives 0.
    int idPaciente() const { return IDPaciCode.toInt(); }
    // While the base constructor runs, a subclass's override cannot be reached yet, so the first
    // load has to start from the subclass constructor or later.
    virtual void Cargar() = 0;
    virtual void Nuevo() = 0;
    virtual void Modificar() = 0;
    virtual void Eliminar() = 0;

protected:
    void iniciar(const QList<QPair<QString, QString>>& columnas);
    // Back on the row at `row` after a reload (the last when fewer).
    void volverA(int row);
    // Pairs in the shape CareGrid::mostrarColumnas takes: the field name first, then the title.
    QList<QPair<QString, QString>> m_columnas;
};

class TPaciente_Osa_PRM : public ListaSeguimientoPaciente {
    Q_OBJECT
public:
    // listadoAlojado creates the screen as T(context, code) with no parent, so the first two
    // parameters and the parent's default have to stay as they are.
    TPaciente_Osa_PRM(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
    // All four overrides are needed: with one missing the class stays abstract and listadoAlojado
    // can no longer create it.
    void Cargar() override;
    void Nuevo() override;
    void Modificar() override;
    void Eliminar() override;
};

class TPaciente_Osa_Medi_Inci : public ListaSeguimientoPaciente {
    Q_OBJECT
public:
    TPaciente_Osa_Medi_Inci(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
    void Cargar() override;
    void Nuevo() override;
    void Modificar() override;
    void Eliminar() override;
};

class TPaciente_Osa_Usorecursos : public ListaSeguimientoPaciente {
    Q_OBJECT
public:
    TPaciente_Osa_Usorecursos(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
    void Cargar() override;
    void Nuevo() override;
    void Modificar() override;
    void Eliminar() override;
};

class TablaResultados;

// Not a ListaSeguimientoPaciente, so it carries its own patient code and titles. listadoAlojado
// can still create it, because that template relies on nothing but the constructor's parameters.
class TPaciente_Osa_Analisis : public QorvScreen {
    Q_OBJECT
public:
    TPaciente_Osa_Analisis(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
    ~TPaciente_Osa_Analisis() override;
    QString IDPaciCode;
    QLabel* LTitulo;
    QLabel* LAlta;
    CareGrid* GridFechas;
    DateField* FECHA;
    QPushButton* btnNuevo;
    QPushButton* btnEliminar;
    QTableView* GridResultados;
    QPushButton* btnEvolucion;
    MemTable fechas;
    MemTable CDSAnalisis;
    bool TablaCargada = false;
    // A default QDate is null, so until a date is assigned this equals no real date.
    QDate fechaMostrada; // the date whose results the grid shows
    bool m_leyendoFechas = false; // the dates list is being filled: its current row means nothing yet

    void CargarFechasAnalisis();
    void vaciarResultados();
    void CargarResultadosFecha(const QDate& fecha);
    void Nuevo();
    void Eliminar();
    void Evolucion();
    // Writes a value still being typed.
    void TerminarEdicion();
    // Whether the results grid shows row `row`'s value in red.
    bool valorFuera(int row) const;

protected:
    void closeScreen() override;
    // Qt can send this many times in a screen's life, not just when it closes, so whatever runs
    // here has to bear being repeated.
    void hideEvent(QHideEvent* event) override;

private:
    TablaResultados* m_modelo;
};

class TPaciente_Osa_Diagnosticos_Resumen : public QorvScreen {
    Q_OBJECT
public:
    TPaciente_Osa_Diagnosticos_Resumen(const ScreenContext& context, const QString& idPaciCode, QWidget* parent = nullptr);
    QString IDPaciCode;
    QString TituloPantalla;
    QLabel* LTitulo;
    QLabel* LAlta;
    QComboBox* Ver; // "Diagnosticos abiertos" / "Todos los diagnosticos"
    CareGrid* GridDiagnosticos;
    QPushButton* btnNuevo;
    QPushButton* btnModificar;
    QPushButton* btnEliminar;
    QTabWidget* Paginas;
    CareGrid* GridMedicamentos;
    CareGrid* GridEvolucion;
    CareGrid* GridIncidencias;
    QPushButton* btnAnadirMedicamento;
    QPushButton* btnBorrarMedicamento;
    QPushButton* btnVerTratamiento;
    QPushButton* btnAnadirIncidencia;
    QPushButton* btnEditarIncidencia;
    CareGrid* GridRecursos;
    QPushButton* btnNuevoRecurso;
    QPushButton* btnModificarRecurso;
    QPushButton* btnEliminarRecurso;
    CareGrid* GridParametros;
    CareGrid* GridAnalisis;
    GraficoEvolucion* Grafico;
    QPushButton* btnAnadirParametro;
    QPushButton* btnBorrarParametro;
    CareGrid* GridPRM;
    // Separate tables let one list be reloaded while the others keep their rows.
    MemTable CDSDiagnosticos, QMedi, CDSEvoMedi, CDSINCI, CDSUsoRecurso, CDSParam, CDSEvoAnalisis, CDSPRM;

    int idDiag() const;
    void CargarDiagnosticos();
    void RefrescarDetalle();
    void CargarMedicamentosDiagnostico();
    void CargarEvolucionTratamiento();
    void CargarIncidenciasMedicamento();
    void CargarParametrosDiagnostico();
    void CargarEvolucionAnalisis();
    void CargarPRMDiagnostico();
    void CargarUsoRecursosDiagnostico();
    void NuevoDiagnostico();
    void ModificarDiagnostico();
    void EliminarDiagnostico();
    void AnadirMedicamento();
    void BorrarMedicamento();
    void VerTratamiento();
    void AnadirIncidencia();
    void EditarIncidencia();
    void VerIncidencia();
    void NuevoRecurso();
    void ModificarRecurso();
    void EliminarRecurso();
    void AnadirParametro();
    void BorrarParametro();
    void EditarPRM();

private:
    void titular();
    MismoMedicamento m_mismo;
};

// Where the inventory report goes (the preview of the label printer; a PDF
// writer in tests).
using CareReportOutput = std::function<std::unique_ptr<labels::LabelOutput>(QWidget* parent)>;

class TFormCInventario : public QorvScreen {
    Q_OBJECT
public:
    // The opener passes the context and the report output and leaves the parent out, so the
    // default for parent is needed.
    TFormCInventario(const ScreenContext& context, CareReportOutput output, QWidget* parent = nullptr);
    ~TFormCInventario() override;
    QComboBox* CodCategoria;
    QLineEdit* RefPaciente;
    QLineEdit* NombrePaciente;
    QLineEdit* Medicamento;
    QLineEdit* DescMedicamento;
    QRadioButton* VerPrincipios;
    QRadioButton* VerMedicamentos;
    QPushButton* btnFiltrar;
    QPushButton* btnQuitarFiltro;
    QPushButton* btnImprimir;
    QPushButton* btnExportar;
    CareGrid* DBGrid1;
    MemTable CDSInventario;
    QList<TCodigos> categorias;
    OrdenInventario orden;

    void UIInit();
    // False when the medicine code was refused.
    bool ConsultarInventario();
    void QuitarFiltro();
    void LeerCodigoBarrasInventario(const QString& code);
    void MedicamentoSalida();
    void ImprimirInventario();
    // A call without an argument passes a null QString, which the body can tell apart from a given
    // file name.
    void Exportar(const QString& fileName = QString());
    FiltroInventario filtro() const;

protected:
    void closeScreen() override;
    // Qt reports many kinds of change here, such as language, font and enabled state, so the
    // event's type has to be tested before acting.
    void changeEvent(QEvent* event) override;
    // Returning true keeps the event from the watched widget; events that are not handled have to
    // go on, or typing in that widget stops working.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString codigoNacional(const QString& text) const;
    // May be empty, since registerCareScreens can be called without services. Calling an empty
    // std::function throws std::bad_function_call, so it has to be tested first.
    CareReportOutput m_output;
};

} // namespace qorv

#pragma once
// The patient's follow-up by diagnosis, hosted in the patient workspace:
// the diagnoses (open ones or all), and under the one current its
// medicines with their treatment history and incidents, the resource use,
// the analysis parameters with their results and chart, and the problems.
#include "app/ui/QorvScreen.h"
#include "care/CareListings.h"
#include "data/MemTable.h"

#include <functional>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;

namespace qorv {

class CareGrid;
class TDM;
class GraficoEvolucion;

class TPaciente_Osa_Diagnosticos_Resumen : public QorvScreen {
    Q_OBJECT
public:
    TPaciente_Osa_Diagnosticos_Resumen(const ScreenContext& context, const QString& idPaciCode,
                                       QWidget* parent = nullptr);
    QString IDPaciCode;
    QString TituloPantalla;
    QLabel* LTitulo;
    QLabel* LAlta;
    QComboBox* Ver; // "Diagnosticos abiertos" / "Todos los diagnosticos"
    QMenu* PopupMenu1 = nullptr; // the diagnoses' pop-up; the menu "Diagnostico1" holds the same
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
    // "Diagnostico" (Nuevo, Modificar, Eliminar, Ver with the two lists as
    // checked entries that follow `Ver`), and the pop-ups of the medicines,
    // incidents, resource and parameter grids.
    QMenu* MenuDiagnostico = nullptr;
    QMenu* PopupMedicamentos = nullptr;
    QMenu* PopupIncidencias = nullptr;
    QMenu* PopupRecursos = nullptr;
    QMenu* PopupParametros = nullptr;
    CareGrid* GridPRM;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The title the opener gave is taken when the screen first shows.
    void showEvent(QShowEvent* event) override;

private:
    // The current diagnosis edited, the list read again and back on it;
    // false when none is current.
    bool editarDiagnostico();
    // `tabla` read by `leer` for the current diagnosis; empty without one.
    void leerDelDiagnostico(MemTable& tabla, const std::function<MemTable(TDM& dm, int idDiag)>& leer);
    // What `elegir` picks (an id, 0 for nothing) linked to the current
    // diagnosis by `unir`; `recargar` when it was not linked yet.
    void vincular(const std::function<int()>& elegir, const std::function<bool(TDM& dm, int idDiag, int id)>& unir,
                  void (TPaciente_Osa_Diagnosticos_Resumen::*recargar)());
    // The current row of `grid` (its id in `campo`) taken off the current
    // diagnosis by `separar` once the deletion question is answered yes.
    void desvincular(CareGrid* grid, const QString& campo,
                     const std::function<void(TDM& dm, int idDiag, int id)>& separar,
                     void (TPaciente_Osa_Diagnosticos_Resumen::*recargar)());
    void titular();
    MismoMedicamento m_mismo;
    bool m_tituloTomado = false;
    // The title as titular() last wrote it.
    QString m_tituloPuesto;
};

} // namespace qorv

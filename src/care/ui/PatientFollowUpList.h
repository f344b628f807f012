#pragma once
// One follow-up list of one patient, hosted in the patient workspace: its
// title, the patient's dates, a grid and the buttons "Nuevo", "Modificar",
// "Eliminar". A list says what it reads, which editor it opens and how a
// record goes; new, edit, delete and the reload are this class's.
#include "app/ui/QorvScreen.h"
#include "data/MemTable.h"
#include "labels/Page.h"

#include <functional>

class QLabel;
class QMenu;
class QPushButton;

namespace qorv {

class CareGrid;
class TDM;

// What a follow-up list is made of.
struct ListaSeguimiento {
    QString nombre;
    QString titulo;
    int ayuda = 0;
    QString campoId; // the id field of a row
    QList<QPair<QString, QString>> columnas; // shown, by field name with their titles
    std::function<MemTable(TDM& dm, int idPaciente)> leer;
    std::function<void(int idPaciente, QWidget* parent)> nuevo;
    std::function<void(int id, QWidget* parent)> editar;
    std::function<void(TDM& dm, int id)> borrar;
    // Whether the current row may go at all (asked before the question);
    // every row when empty.
    std::function<bool(const CareGrid& grid)> borrable;
    // The title of the records' own menu ("Incidencias"): Nuevo, Modificar,
    // Eliminar and Imprimir, the same as the grid's pop-up menu, besides
    // "Archivo > Cerrar". No menus when empty.
    QString menu;
    // What "Imprimir" prints of the list shown (an incident too long for a
    // page named in `overflow`).
    std::function<labels::Document(TDM& dm, const MemTable& lista, int idPaciente, QStringList* overflow)> imprimir =
        {};
};

class ListaSeguimientoPaciente : public QorvScreen {
    Q_OBJECT
public:
    ListaSeguimientoPaciente(const ScreenContext& context, ListaSeguimiento lista, const QString& idPaciCode,
                             QWidget* parent);
    QString IDPaciCode;
    QLabel* LTitulo;
    QLabel* LAlta;
    CareGrid* DBGrid1;
    QPushButton* btnNuevo;
    QPushButton* btnModificar;
    QPushButton* btnEliminar;
    // The records' menu, its pop-up twin (both empty without one).
    QMenu* MenuRegistros = nullptr;
    QMenu* PopupMenu1 = nullptr;
    MemTable lista;
    // Where a printout goes: the preview dialog; tests put their own.
    std::function<void(const labels::Document&)> reportOutput;
    int idPaciente() const { return IDPaciCode.toInt(); }
    virtual void Cargar();
    void Nuevo();
    void Modificar();
    void Eliminar();
    void Imprimir();

protected:
    // Called last by the list's constructor: the first reading.
    void iniciar();

private:
    ListaSeguimiento m_def;
};

} // namespace qorv

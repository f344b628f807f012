#pragma once
// The blister view of the validation dialogs: the blister seen from the
// front and the back (ring or calendar), the count of each cell, the list of
// the blister's medication and of the chosen cell's medication with pill
// pictures and warnings, and marks on every cell holding the medication
// chosen in either list. The cell-by-cell dialog and the validation screen
// each put one in their window and add their own header and actions.
#include "data/MemTable.h"
#include "validation/BlisterView.h"
#include "validation/ValidationData.h"
#include "validation/ui/BlisterDrawing.h"

#include <QWidget>

#include <functional>

class QAbstractItemDelegate;
class QLabel;
class QTabWidget;
class QTableView;
class QTimer;

namespace qorv {

class TBlisterView : public QWidget {
    Q_OBJECT
public:
    explicit TBlisterView(QWidget* parent = nullptr);

    // Where a selection came from: a ring cell fills red, a calendar cell
    // gets a red outline, a walk or a double click selects without either.
    enum class Origen { Anillo, Calendario, Etiqueta };

    // Takes a copy of the load's data, draws everything and selects cell 1.
    void PresentarDatos(const ValidationData& datos, const DescriptionLookup& descripcion);
    // Ring or calendar pages (choice of pages), and the pictures of the
    // rings (file names under images/, empty: the drawn blister).
    void setPaginas(BlisterPages paginas);
    BlisterPages paginas() const { return m_paginas; }
    void setImagenes(const BlisterPictures& imagenes);
    // A single-take load shows dates instead of weekdays.
    void setDiasTomas(const MemTable& diasTomas);

    void UICargarRuleta();
    void UISeleccionarAlveolo(int alveolo, Origen origen);
    void UIVerFilaAlveolo(int fila);
    void UIVerFilaBlister(int fila);
    void UIVermedicamento(int idMedicamento, const QString& campo);

    int alveoloActual() const { return m_actual; }
    QString caption() const;
    const ValidationData& datos() const { return m_datos; }
    const MemTable& listaBlister() const { return m_blister; }
    const MemTable& listaAlveolo() const { return m_alveolo; }
    // The cells marked for the chosen medication (0 to 28).
    std::array<bool, 29> marcas() const;
    // The caption of the cell list ("MEDICACION INCLUIDA EN EL ALVEOLO").
    QString tituloAlveolo() const;

    BlisterDrawing* delante() const { return m_delante; }
    BlisterDrawing* detras() const { return m_detras; }
    QTabWidget* paginasWidget() const { return PageControl1; }
    QTableView* gridAlveolo() const { return DBGridAlveolo; }
    QTableView* gridBlister() const { return DBGridBlister; }
    // The medication of the load outside the blister; shown only when the
    // load has some.
    QTableView* gridOtros() const { return DBGridOtros; }
    QLabel* avisoLabel() const { return laviso; }

signals:
    // A cell became current (any origin).
    void alveoloSeleccionado(int alveolo);
    // The detail of the current cell is asked for (double click on a cell
    // or on the cell list).
    void detallePedido();

private:
    void pintarCeldas();
    void mostrarPastilla(int idMedicamento, double cantidad);
    void pararAviso();
    void mostrarOtros();
    void columnaDibujo(QTableView* grid, const MemTable& lista);

    QTabWidget* PageControl1;
    BlisterDrawing* m_delante;
    BlisterDrawing* m_detras;
    QLabel* ldia;
    QLabel* laviso;
    QLabel* ImgPasti;
    QLabel* lblBlister;
    QLabel* lblAlveolo;
    QLabel* lblOtros;
    QTableView* DBGridBlister;
    QTableView* DBGridAlveolo;
    QTableView* DBGridOtros;
    QTimer* Timer1;
    MemTableModel* m_modeloBlister;
    MemTableModel* m_modeloAlveolo;
    MemTableModel* m_modeloOtros;

    ValidationData m_datos;
    DescriptionLookup m_descripcion;
    MemTable m_blister;
    MemTable m_alveolo;
    MemTable m_diasTomas;
    bool m_unaToma = false;
    BlisterPages m_paginas = BlisterPages::Ring28;
    int m_actual = 1;
    Origen m_origen = Origen::Anillo;
    std::array<bool, 29> m_marcas{};
    std::map<std::pair<int, int>, bool> m_conDibujo; // medication and portion: has a pill picture
};

// Draws the pill picture of the row's medication in the grid column
// MedDibu.
QImage ImagenPastilla(int idMedicamento, double cantidad, int escala);
// The model of a blister or cell list, with the grids' column titles.
MemTableModel* ModeloLista(MemTable* tabla, QObject* parent);
// A grid delegate that draws that picture in the column MedDibu of `tabla`.
QAbstractItemDelegate* DelegadoPastilla(MemTable* tabla, int escala, QObject* parent);

} // namespace qorv

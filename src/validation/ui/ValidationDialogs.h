#pragma once
// The dialogs of the cell-by-cell validation: the detail of one cell in
// large, the validation dialog with its walk through the cells, and the
// load's three signatures side by side.
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"
#include "validation/BlisterView.h"
#include "validation/LoadSignatures.h"
#include "validation/LoadValidation.h"

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace qorv {

class TBlisterView;

// One cell's contents in large. `OP` tells the walk where to go next: 0
// stop ("SALIR" or the close box), 1 "SIGUIENTE", -1 "ANTERIOR".
class TDlgDetalleAlveolo : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgDetalleAlveolo(QWidget* parent = nullptr);

    // The cell list (a copy of the caller's), the caption, and whether the
    // walk buttons show. An empty list shows "VACIO" blinking instead.
    void setCelda(const MemTable& celda, const QString& caption, bool paseo);

    int OP = 0;
    QLabel* LCab;
    QLabel* LMedicamento;
    QLabel* laviso;
    QLabel* ImgPasti;
    QLabel* LVacio;
    QTableView* DBGrid1;
    QPushButton* BTPrev;
    QPushButton* Aceptar;
    QPushButton* BTNext;
    QTimer* Timer1;
    MemTable CDSAlveolo;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void verFila(int fila);
    MemTableModel* m_modelo;
};

// The cell-by-cell validation dialog. It stores nothing: it answers whether
// the pharmacist validated.
class TDlgValCargaV3 : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgValCargaV3(const ValidationData& datos, bool autoCerrar, const ValidationSettings& s, bool hayMaquina,
                   QWidget* parent = nullptr);

    TBlisterView* vista;
    QPushButton* BTValidar;
    QPushButton* Button1;
    QPushButton* BTAnalisi;
    bool AutoCerrar = false;
    int iAlveolo = 1;
    bool IhayMaquina = false;

    // One step of "CONSULTAR" (exposed for the walk's tests): selects the
    // current cell, opens its detail and returns the detail's step.
    // `detalle` shows the detail dialog and returns its OP; by default it is
    // shown modally.
    std::function<int(TDlgDetalleAlveolo& dlg)> mostrarDetalle;
    void Consultar();
    // VALIDAR: refused while the preference asks for every cell to be looked
    // at and some were not.
    void Validar();

private:
    void abrirDetalle(bool paseo);
    ValidationSettings m_ajustes;
    std::unique_ptr<CellReview> m_revision;
};

// Runs the validation dialog over the data; true when VALIDAR. Writes the
// consultation row of the access log whatever the answer.
bool EjecutarValidacionCargaV3(const ValidationData& datos, bool autoCerrar, const ValidationSettings& s,
                               bool hayMaquina, QWidget* parent = nullptr);

// The three signatures of a load, read-only.
class TDlgFirmasSeguimiento : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgFirmasSeguimiento(const std::array<SignatureColumn, 3>& columnas, QWidget* parent = nullptr);

    struct Columna {
        QLabel* titulo;
        QLabel* pad;
        QLineEdit* nombre;
        QLineEdit* fecha;
        QLineEdit* comentario;
        QLabel* estado;
    };
    std::array<Columna, 3> columnas;
    QPushButton* Aceptar;
};

// Shows the dialog when the load has a signatures row; false otherwise
// (nothing is shown).
bool MostrarFirmasSeguimiento(TDM& dm, int idRecarga, const SignedRecordBuilder& registro, QWidget* parent = nullptr);

} // namespace qorv

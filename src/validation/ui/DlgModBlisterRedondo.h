#pragma once
// The blister dose editor: the lines of a filled load in a list, the line
// selected shown on the blister with one count box per cell, its flags,
// description and posology; BORRAR marks it deleted, AÑADIR adds a medicine.
// A line is checked (cell values, the stock it takes) before another is
// shown or the editor is accepted; it edits only the working copy, which
// the caller saves.
#include "app/ui/QorvForm.h"
#include "validation/ManualModification.h"
#include "validation/ui/DlgBlisterManual.h"

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QPushButton;

namespace qorv {

class BlisterDrawing;
class TDispenser;
class TDM;

class TDlgModBlisterRedondo : public TQorvDlgForm {
    Q_OBJECT
public:
    // Opens the add-medicine dialog; the line to add, or nothing when it
    // was cancelled.
    using AddMedicine = std::function<std::optional<LineaEdicion>(QWidget* parent)>;

    // `tipoBlister`: 0 the round blister (boxes D1..D28), 1 the square
    // blister from its back (C1..C28), any other the square blister (B1..B28).
    TDlgModBlisterRedondo(CopiaCarga& copia, int tipoBlister, AddMedicine anadir, QWidget* parent = nullptr,
                          GuidePillSource pills = catalogueGuidePill);

    // Shows the working line with key `clave` (ui_MostrarLinea).
    void ui_MostrarLinea(int clave);
    // Keeps the shown line in the working copy after its checks; false
    // (with a message, the line still shown) when they fail.
    bool GuardarLineaMostrada();
    // The count box of cell n (1 to 28).
    QLineEdit* celda(int n) const { return m_cajas.at(size_t(n - 1)); }
    int claveMostrada() const { return m_clave; }

    void Borrar();
    void Anadir();
    void Aceptar();
    void Sumar(int n, int cambio); // the "+1" / "- 1" of a box

    QTableWidget* DBGrid1;
    BlisterDrawing* dibujo;
    QCheckBox *LSPD, *Ltoma5;
    QLabel *LIDMedicamento, *LMEDICAMENTO, *LLOTE, *LCADUCIDAD, *LNSerie, *LIdMedicamentoR, *LmedicamentoR,
        *LInventario, *LPorcion, *LTotal, *LPastilla;
    QLineEdit *LDescripcion, *LPosologia;
    QPushButton *BBorrar, *BAnadir, *BAceptar, *BCancelar;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void llenarLista();
    void colocarCajas();
    QString leerCajas() const;
    void ponerCajas(const QString& dosis, bool borrada);
    void refrescarTotal();
    void filaElegida(int fila);
    int filaDe(int clave) const;
    bool comprobarCaja(QLineEdit* caja);

    CopiaCarga& m_copia;
    AddMedicine m_anadir;
    GuidePillSource m_pills;
    std::array<QLineEdit*, 28> m_cajas{};
    int m_clave = 0;
    bool m_cambiandoFila = false;
    bool m_avisando = false;
};

// The manual modification of a load: the working copy, the editor and, on
// ACEPTAR, the save. True when something was saved. Messages are shown.
// `titulo`: the editor's caption (patient, blister number, dates);
// `escaner`: the machine connection whose scans the add-medicine dialog takes.
bool ModificarCargaManual(TDM& dm, int idRecarga, int tipoBlister, const QString& pais, int iDatMedOb,
                          const QString& titulo, TDispenser* escaner = nullptr, QWidget* parent = nullptr);

} // namespace qorv

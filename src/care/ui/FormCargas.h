#pragma once
// The loads listing screen: the pharmacy's loads over a period with their
// filters; from a row, the load's labels, its treatment changes, its
// validation screen and its deletion; the list printed; the blister
// numbers recomputed. Hosted in the patient workspace it shows one
// patient's loads ("Consulta Blister").
#include "app/ui/QorvForm.h"
#include "care/LoadsListing.h"
#include "labels/Page.h"

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace qorv {

class ScreenOpeners;
class LoadsListingModel;

class TFormCargas : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormCargas(ScreenOpeners* screens, QWidget* parent = nullptr);
    ~TFormCargas() override;

    // The patient's number as text when the screen shows one patient.
    QString IDPaciCode;
    // Hosted in the patient workspace: no exit button, PACIENTE fixed.
    void embed(bool hosted);

    QDateEdit* FechaDesde;
    QDateEdit* FechaHasta;
    QComboBox* CBCategoria;
    QComboBox* CBSitEntrega;
    QLineEdit* edtPaciente;
    QLineEdit* edtRecarga;
    QLabel* LPaciente;
    QLabel* LAltaBaja; // hosted: the patient's "ALTA:" and "BAJA:"
    QPushButton* btnEtiqueta;
    QPushButton* btnFiltrar;
    QTableView* DBGCargas;
    QMenuBar* MainMenu1;
    QMenu* PopupMenu1;
    QAction* Cerrar1;
    QAction* ImprimirCargas1;
    QAction* Recalcular1;
    QAction* AplicarFiltro1;
    QAction* QuitarFiltro1;
    QAction* RefPaciente1;
    QAction* NomPaciente1;
    QAction* ImprimirEtiqueta1;
    QAction* ImprimirCambios1;
    QAction* BorrarBlister1;
    QAction* ConsultarBlister1;
    QToolButton* btnSalir;

    // The default filters, then the list.
    void UIInit();
    // Reads the list again under the filters and returns to the row shown.
    void Refrescar();
    void QuitarFiltro();
    void DBGCargasTitleClick(int column);
    void UI_OnGetBarcode(const QString& code);
    void ConsultarBlister();
    void BorrarBlister();
    void ImprimirEtiqueta();
    void ImprimirCambios();
    void ImprimirCargasSeleccionadas();
    void RecalcularNumeros();
    void setColumnaNombre(bool nombre);

    LoadsListing& listing() { return m_listing; }
    int currentRow() const;
    int currentIdRecarga() const;
    bool selectRow(int row);

    // Where the printed list goes; by default the preview.
    std::function<void(const labels::Document&)> reportOutput;
    // The take selector of a delivered load: the cells to keep as a
    // 28-cell list ("0;" consumed), empty when cancelled. By default the
    // selector dialog.
    std::function<QString(int idRecarga)> takeSelector;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LoadsFilter filterFromControls() const;
    void reloadKeeping(int idRecarga);
    void leave();

    ScreenOpeners* m_screens;
    LoadsListing m_listing;
    LoadsListingModel* m_model = nullptr;
    QList<int> m_categorias;
    bool m_hosted = false;
    int m_sortedColumn = -1;
    bool m_initialised = false;
};

// Opens the listing in the main window (ShowFormCargas).
QWidget* ShowFormCargas(ScreenOpeners* screens, QWidget* mainWindow);

} // namespace qorv

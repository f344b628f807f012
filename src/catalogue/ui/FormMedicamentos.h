#pragma once
// The medication master screen (TFormMedicamentos): the catalogue with its
// code box and scans, the name filter, the all or manual view, new, edit,
// delete, loading a medication file and the printed list of the
// medications created by hand.
#include "app/ui/QorvForm.h"
#include "catalogue/MedicationMaster.h"
#include "catalogue/ui/CatalogueUi.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTableView;
class QToolButton;
class QWidget;

namespace qorv {

class TFormMedicamentos : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormMedicamentos(QWidget* parent = nullptr);
    ~TFormMedicamentos() override;

    MedicationMaster& master() { return m_master; }
    // Where the printed list goes; empty: outputCatalogueReport's PDF.
    CatalogueReportOutput reportOutput;
    // The file "Importar medicamentos desde fichero" loads; empty: the user
    // picks it in a file dialog.
    std::function<QString()> fileChooser;

    QMenuBar* ToolBar1;
    QMenu* Cargar1;
    QAction *Exit1, *Nuevo1, *Editar1, *Borrar1, *MVermeditodos, *MVerMediManual, *Importar1;
    QMenu* PopupMenu1;
    QAction *VerMediTodos, *VerMediManual, *QuitarFiltro1, *Imprimir2;
    QToolButton *ToolButton1, *ToolButton2, *ToolButton4;
    QLabel* Label1;
    QWidget* Lit_DbGrid;
    QLabel *G1C1, *G1C2, *G1C3, *G1C4, *G1C5;
    QLabel *LCodigo, *LMedicamento;
    QLineEdit *EdtPaciente, *EdtNombre;
    QTableView* DBGrid1;

    // The code of the current row, 0 when the grid is empty.
    int currentId() const;
    void selectId(int id);

public Q_SLOTS:
    void NuevoClick();
    void EditarClick();
    void BorrarClick();
    void VerTodosClick();
    void VerManualClick();
    void QuitarFiltroClick();
    void ImportarClick();
    void ImprimirClick();
    void SalirClick();
    // A scan from the machine.
    void Barcode(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyView(bool manual);
    // The print of the hand-made medications is offered in their view and
    // only while it lists some.
    void actualizarImprimir();
    void placeBoxes();
    void hookScanner();
    void setControlsEnabled(bool on);

    MedicationMaster m_master;
};

} // namespace qorv

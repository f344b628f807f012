#pragma once
// The needs screen: the active patients of a category, what their next
// weekly loads need and what their stock does not cover, the hand-out of a
// received pack to the patients that miss it, the list of what was handed
// out and the six printed lists. A thin view over NeedsController.
#include "app/ui/QorvScreen.h"
#include "catalogue/Needs.h"
#include "labels/Page.h"

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qorv {

class DateField;
class TableColumnsModel;

class TFormNecesidades : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormNecesidades(const ScreenContext& context, QWidget* parent = nullptr);
    ~TFormNecesidades() override;

    NeedsController& controller() { return *m_c; }

    QComboBox* CodCategoria;
    QLineEdit* NSem;
    QLineEdit* FInicio;
    QCheckBox* Checkall;
    QPushButton* LPaciente;
    QorvGrid* DBGrid1;
    QPushButton* Label14; // CALCULAR
    QPushButton* Lcarga; // the planned loads
    QPushButton* LFalta; // the missing stock
    QPushButton* Label20; // NECESARIOS
    QorvGrid* GMedFalta;
    QPushButton* LImprimir;
    QWidget* P2_DLGMedi;
    QWidget* P3_DGLMediPaci;
    QLineEdit* edtCodigo;
    QLineEdit* edtMedicamento;
    QLineEdit* EDTCodigoR;
    QComboBox* DBLookupComboBox1;
    QLineEdit* edtLote;
    DateField* edtCaducidad;
    QLineEdit* Edtcajas;
    QPushButton* Label12; // REPARTIR
    QPushButton* Label19; // INICIALIZAR
    QPushButton* Label18; // IMPRIMIR the distribution
    QorvGrid* GPacFalta;
    QAction* Exit1;
    QAction* Robot;

    // Where the prints go; empty: a PDF beside the printouts, opened.
    std::function<bool(const labels::Document&)> documentViewer;

    void Label14Click(); // CALCULAR
    void GMedFaltaCellClick(int row);
    void EDTCodigoRExit();
    void LeerCodigoBarras(const QString& code);
    void Label12Click(); // REPARTIR
    void Label18Click(); // the distribution since a date
    void Label19Click(); // INICIALIZAR
    void GPacFaltaDblClick(int row);
    void AbrirAnalisis();
    void LcargaClick();
    void LFaltaClick();
    void Label20Click();
    void LImprimirClick();

    // The expiry picker: a shown month counts as its last day; null when blank.
    QDate caducidad() const;
    void setCaducidad(const QDate& d);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeScreen() override;

private:
    void refrescar();
    void aVista(); // the distribution inputs from the controller
    void desdeVista(); // ... into it
    void enfocar(NeedsField f);
    void rehusar(const NeedsCheck& c);
    void imprimir(const labels::Document& doc);
    void ordenarPacientes(int column);
    // A title click on a grid of the missing medication: its table sorted
    // by the column, ascending unless it was just that, its title marked.
    void ordenar(QorvGrid* grid, TableColumnsModel* model, MemTable& table, int column, bool& descending);

    std::unique_ptr<NeedsController> m_c;
    TableColumnsModel* m_pacientes;
    TableColumnsModel* m_medicamentos;
    TableColumnsModel* m_mediPaciente;
    int m_sortedColumn = -1;
    bool m_sortDescending = false;
    bool m_medSortDescending = false;
    bool m_pacSortDescending = false;
};

// MostrarNecesidades: the screen inside the main window (a second request
// brings back the open one).
TFormNecesidades* MostrarNecesidades(const ScreenContext& context);

class ScreenOpeners;
// Registers the needs screen (screenname::Necesidades).
void registerNeedsScreen(ScreenOpeners& screens);

} // namespace qorv

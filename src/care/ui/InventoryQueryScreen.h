#pragma once
// The pharmacy's inventory query: what patients keep of each medicine or
// active ingredient, filtered by category, patient and medicine (typed or
// scanned), sorted by a click on a column, with its printed report and a
// spreadsheet export.
#include "app/ui/QorvScreen.h"
#include "care/InventoryQuery.h"

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace qorv {

class CareGrid;
namespace labels {
class LabelOutput;
}

// Where the inventory report goes (the preview of the label printer; a PDF
// writer in tests).
using CareReportOutput = std::function<std::unique_ptr<labels::LabelOutput>(QWidget* parent)>;

class TFormCInventario : public QorvScreen {
    Q_OBJECT
public:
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
    QMenu* PopupMenu1; // "Filtro" > "Aplicar Filtro" / "Quitar Filtro"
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
    void Exportar(const QString& fileName = QString());
    FiltroInventario filtro() const;

protected:
    void closeScreen() override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString codigoNacional(const QString& text) const;
    CareReportOutput m_output;
};

} // namespace qorv

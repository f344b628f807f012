#pragma once
// Traceability of a medication: for the product dispensed, optionally a lot
// and a situation, where its packs are now, per patient.
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"
#include "labels/Page.h"

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace qorv {

class ScreenOpeners;

class TFormTrazabilidad : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormTrazabilidad(ScreenOpeners* screens, QWidget* parent = nullptr);
    ~TFormTrazabilidad() override;

    QComboBox* CBMedicamento;
    QLineEdit* edtCN;
    QLineEdit* edtLote;
    QComboBox* CBSituacion;
    QLabel* LSituacion;
    QPushButton* btnFiltrar;
    QPushButton* btnImprimir;
    QAction* Adherencia1; // the adherence listing, once it exists
    QTableView* DBGTraza;
    QMenuBar* MainMenu1;
    QMenu* PopupMenu1;
    QAction* Cerrar1;
    QAction* AplicarFiltro1;
    QAction* QuitarFiltro1;
    QToolButton* btnAyuda;
    QToolButton* btnSalir;

    void UIInit();
    // FILTRAR: false when refused (no or no numeric code).
    bool Filtrar();
    void QuitarFiltro();
    // The CN and LOTE of a read or typed code.
    void ConvertirCodigo(const QString& code);
    void UI_OnGetBarcode(const QString& code);
    void Imprimir();
    void GridTitleSort(int column);

    const MemTable& list() const { return m_list; }
    std::function<void(const labels::Document&)> reportOutput;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leave();
    void syncMedicationFromCn();

    ScreenOpeners* m_screens;
    MemTable m_list;
    MemTableModel* m_model = nullptr;
    QString m_sortField;
    bool m_sortDescending = false;
};

QWidget* ShowFormTrazabilidad(ScreenOpeners* screens, QWidget* mainWindow);

} // namespace qorv

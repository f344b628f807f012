#pragma once
// The patient stock dialogs: the stock row dialog (TDlgInventario,
// "MODIFICAR INVENTARIO") over StockRowEditor, and the patient stock dialog
// (TDlgPacienteMedicamentoInventario, "MODIFICAR INVENTARIO MEDICAMENTO")
// that lists a patient's rows of one medication and adds, changes and
// deletes them with the line's stock summary.
#include "app/ui/QorvForm.h"
#include "catalogue/PatientStockRows.h"

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;

namespace qorv {

class QorvGrid;
class ScreenOpeners;

class TDlgInventario : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgInventario(const StockRowInput& input, std::optional<int> iConInven, QWidget* parent = nullptr);
    ~TDlgInventario() override;

    StockRowEditor& editor() { return *m_editor; }
    void barcode(const QString& code);
    void aceptar();

    QLabel* LIdMedicamento;
    QLabel* lIDMedicamentor;
    QLabel* Laviso;
    QLabel* lFechaCarga;
    QLineEdit* edtCantidad;
    QLineEdit* edtLote;
    QLineEdit* NSerie;
    QLineEdit* edtCaducidad;
    QPushButton* btnAceptar;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void toBoxes();
    void fromBoxes();
    std::unique_ptr<StockRowEditor> m_editor;
    bool m_accepting = false;
};

// EditarInventario: true when closed with a valid "ACEPTAR"; `out` then
// holds the quantity, lot, serial and expiry.
bool EditarInventario(const StockRowInput& input, StockRowValues& out, std::optional<int> iConInven = std::nullopt);

class TDlgPacienteMedicamentoInventario : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgPacienteMedicamentoInventario(int idPaciente, int idMedicamento, bool createTreatment, ScreenOpeners* screens,
                                      QWidget* parent = nullptr);
    ~TDlgPacienteMedicamentoInventario() override;

    void refrescar();
    void Modificar();
    void Borrar();
    void Nuevo();
    int currentRow() const;
    const std::vector<QVariantMap>& filas() const { return m_rows; }

    QorvGrid* DBGridInventario;
    QPushButton* Nuevo_;
    QPushButton* Modificar_;
    QPushButton* Borrar_;
    QPushButton* Aceptar;

private:
    int m_idPaciente;
    int m_idMedicamento;
    bool m_createTreatment;
    ScreenOpeners* m_screens;
    std::vector<QVariantMap> m_rows;
    QStandardItemModel* m_model;
};

// EditarInventarioPaciente: the patient becomes the current one; true when
// closed with "ACEPTAR".
bool EditarInventarioPaciente(int idPaciente, int idMedicamento, bool createTreatment, ScreenOpeners* screens);

} // namespace qorv

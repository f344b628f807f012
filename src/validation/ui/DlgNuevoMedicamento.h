#pragma once
// The add-medicine dialog of the dose editor: a stock row of the patient, a
// typed or scanned pack code, or (United Kingdom) a typed code and
// description, with the posology and the pill portion. It only collects and
// checks; the editor builds the line.
#include "app/ui/QorvForm.h"
#include "validation/NewMedicine.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class QPushButton;

namespace qorv {

class TDM;
class TDispenser;

struct NuevoMedicamentoAjustes {
    QString pais; // Pais
    int iDatMedOb = 1;
    bool pacienteConStock = true;
};

class TDlgNuevoMedicamento : public TQorvDlgForm {
    Q_OBJECT
public:
    // `escaner`: the machine connection whose scans fill the code page while
    // the dialog is active; null for none. The dialog holds the machine
    // while it is open, as a run does; while a run holds it, the scanner is
    // not listened to (a typed code still is) and the dialog says why.
    TDlgNuevoMedicamento(TDM& dm, int idPaciente, const NuevoMedicamentoAjustes& ajustes, TDispenser* escaner = nullptr,
                         QWidget* parent = nullptr);
    ~TDlgNuevoMedicamento() override;

    PaginaNuevoMedicamento pagina() const { return m_pagina; }
    // The entry as typed (after ACEPTAR: checked and completed).
    EntradaNuevoMedicamento entrada() const;
    // The line to add, after ACEPTAR.
    LineaEdicion linea() const;

    void Aceptar();
    // A scanned pack (the machine's barcode event).
    void CodigoLeido(const QString& codigo);
    // Leaving the code or posology field.
    void SalirCodigo();

    QStackedWidget* paginas;
    QTableWidget* DBGridInventario;
    QLineEdit *edtCodigo, *edtLote, *edtCaducidad, *edtNSerie;
    QComboBox* DBLookupComboBox1;
    QLineEdit *UKCodMed, *UKLote, *UKCaducidad, *UKDescMed, *UKNserie;
    QComboBox* CPorcion;
    QLineEdit* EDTPosologia;
    QPushButton *BAceptar, *BCancelar;
    QLabel* LMaquinaOcupada; // shown while another run holds the machine

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void elegirEnLista();
    void ponerCampos(const CamposEnvase& c);
    void engancharEscaner(bool on);
    PackRules reglas() const;

    TDM& m_dm;
    int m_idPaciente;
    NuevoMedicamentoAjustes m_ajustes;
    TDispenser* m_escaner;
    bool m_maquinaPropia = false; // this dialog holds the machine
    std::vector<StockNuevoMedicamento> m_stock;
    PaginaNuevoMedicamento m_pagina = PaginaNuevoMedicamento::Inventario;
    QString VCADENA;
    EntradaNuevoMedicamento m_aceptada;
    std::shared_ptr<CodeCatalogue> m_codigos;
};

} // namespace qorv

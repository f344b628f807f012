#pragma once
// The screens of the import of dispensations and of the drug-information
// analysis on the treatment screen: the reconciliation of one import
// (TDlgMedInterfaceDet), the list of a patient's imports
// (TDlgInterfacePaciente), the medication list with its excipient
// drill-down (TDlgListaMedicamentos), and the import run off the screen's
// thread with its progress. Their logic is in DispensationImport,
// ImportReconciliation and InteractionAnalysis.
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"
#include "patients/ImportReconciliation.h"
#include "patients/ui/PatientUi.h"

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace qorv {

class TDlgMedInterfaceDet : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgMedInterfaceDet(int idInterface, int idPaciente, QWidget* parent = nullptr);
    ImportReconciliation& controller() { return m_ctrl; }
    DocumentViewer documentViewer;

    QTableWidget* GMedFalta; // settled lines
    QTableWidget* DBGNoTra; // groups waiting for a decision
    QLineEdit* IdMedicamentoInt;
    QLineEdit* DescMedicamentoInt;
    QLineEdit* IdMedicamentoTra;
    QLineEdit* DescMedicamentoTra;
    QLineEdit* RefPaciente;
    QLineEdit* Nombre;
    QListWidget* LAccion;
    QPushButton* Label14; // EJECUTAR
    QPushButton* Label9; // AÑADIR TRATAMIENTO
    QPushButton* Label8; // IMPRIMIR
    QPushButton* Label7; // SALIR

    void seleccionarGrupo(int row);
    void Ejecutar();
    void AnadirTratamiento();
    void Imprimir();

private:
    void refill();
    bool explicarRechazo(ReconcileRefusal r);
    ImportReconciliation m_ctrl;
    int m_group = -1;
};

class TDlgInterfacePaciente : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgInterfacePaciente(int idPaciente, QWidget* parent = nullptr);
    QTableWidget* Grid;
    QPushButton* Aceptar;
    const std::vector<PatientImportRow>& rows() const { return m_rows; }
    void abrirInterface(int row);
    void refill();

private:
    int m_idPaciente;
    std::vector<PatientImportRow> m_rows;
};

class TDlgListaMedicamentos : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgListaMedicamentos(QWidget* parent = nullptr);
    MemTable cdsListaMedi; // IDMedicamento, NombreMed
    MemTable cdsMedExcip; // IDMedicamento, NombreMed, CODMES
    int vver = 1; // 1 plain, 2 excipients with drill-down
    QLabel* LProveedor; // the drug-information provider's notice
    QTableWidget* Grid;
    QPushButton* Aceptar; // SALIR
    void refill();
    // The medications that carry the excipient of `row` (vver 2).
    void verDetalle(int row);
    // A title click: ascending, the same title again descending; the
    // sorted title in maroon.
    void ordenarPor(int column);

private:
    int m_sortColumn = -1;
    bool m_sortDesc = false;
};

// ShowDlgListaMedicamentos: the list in plain mode with the title.
bool ShowDlgListaMedicamentos(const QString& title, const MemTable& list);

// "IMPORTAR": the fetch off the screen's thread with its progress, then the
// messages and the reconciliation; `after` reloads the treatment screen.
void ImportarDispensacionesPantalla(QWidget* screen, int idPaciente, std::function<void()> after);
// "VER ": the list of the patient's imports.
void VerInterfacesPaciente(int idPaciente);

} // namespace qorv

#pragma once
// The review of the stored care-home interface, resident by resident, and
// the identifier dialog that links residents to the pharmacy's patients.
#include "app/ui/QorvForm.h"
#include "interfaces/exchange/CareHomeReview.h"

#include <QVariantMap>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qorv {

class TDM;
class ScreenOpeners;

// A care-home prescription file chosen by the user, read for category
// `cat` and stored as the one interface under review (the others deleted in
// the same transaction), `progress` showing the reading. The stored
// interface's id; 0 when no file was chosen or it could not be read (said).
int ImportarFicheroResidencia(TDM& dm, int cat, QProgressBar* progress, QWidget* parent);

class TDlgInterfaceResidencias : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgInterfaceResidencias(TDM& dm, ScreenOpeners* screens, QWidget* parent = nullptr);
    ~TDlgInterfaceResidencias() override;

    QComboBox* CodCategoria;
    QCheckBox* CBCambios;
    QTableWidget* DBGPaciTra;
    QTableWidget* DBGPaciNoTra;
    QTableWidget* DBGMovPaci;
    QLineEdit* IDMedicamento;
    QLineEdit *Medicamento, *NDosis, *Fecini, *Fecfin, *IDMedicamentoTra, *MedicamentoTra, *VDosis, *Medico;
    QCheckBox *SPD, *Definido, *ExisteDB;
    QLineEdit *Accion, *IdTrata;
    QComboBox* LAccion;
    QPushButton *BTNew, *BTUpdate, *BTDelete;
    QProgressBar* PB;
    QMenuBar* MainMenu;

    CareHomeReview& review() { return *m_review; }
    // Rebuilds both residents lists and shows the first resident's rows, or
    // with `keepResident` those of the resident shown until now while it is
    // still listed.
    void refresh(bool keepResident = false);
    void selectResident(QTableWidget* grid, int row);
    void selectDetail(int row);
    void CargarInterface();
    void Imprimir();

public Q_SLOTS:
    void BTNewClick();
    void BTUpdateClick();
    void BTDeleteClick();

private:
    void LimpiarDetalle();
    void fillResidents(QTableWidget* grid, int kind);
    void showDetails(int idIntResiPaci);
    void afterAction(int row, CareHomeApplied applied);
    int currentDetailId() const;

    TDM& m_dm;
    ScreenOpeners* m_screens;
    std::unique_ptr<CareHomeReview> m_review;
    std::vector<QVariantMap> m_details;
    int m_resident = 0;
};

class TDlgPacienteResidenciaList : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgPacienteResidenciaList(TDM& dm, ScreenOpeners* screens, const QString& nombre = QString(),
                               QWidget* parent = nullptr);
    ~TDlgPacienteResidenciaList() override;

    QTableWidget* DBGPacientes;
    QComboBox* CodCategoria;
    QLineEdit *RefPaciente, *DNI, *Nombre, *IDParesi;
    QPushButton *BNuevo, *BCerrar;

    void FiltrarPacientes();
    // "Nuevo": a new patient's record; then the list again, on its last row.
    void NuevoClick();

private:
    void identifierEdited(int row, int column);

    TDM& m_dm;
    ScreenOpeners* m_screens;
    std::vector<QVariantMap> m_rows;
    bool m_filling = false;
    // The column whose title was clicked last (-1: none) and its order; a
    // new filter keeps it.
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace qorv

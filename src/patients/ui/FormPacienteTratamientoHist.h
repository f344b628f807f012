#pragma once
// The treatment history of the current patient: the stored versions
// (newest first, or only those used in loads), the lines of the version
// clicked, a line opened read-only in the line editor, the version printed,
// and the two history listings. It changes nothing it shows.
#include "app/ui/QorvForm.h"
#include "patients/TreatmentHistoryView.h"
#include "patients/ui/PatientUi.h"

class QCheckBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QToolButton;
class QTableWidget;

namespace qorv {

class TFormPacienteTratamientoHist : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TFormPacienteTratamientoHist(int idPaciente, QWidget* parent = nullptr);

    void UILoadPaciente();
    // Reloads the versions (only those used in loads while chCARGA is
    // ticked) and shows the newest one's lines.
    void cargarVersiones();
    // Shows the lines of the version in row `row` of the versions grid.
    void cargarLineas(int row);
    // The line of row `row` in the editor, read-only (administrators only).
    void abrirLinea(int row);
    // Sorts the lines by the column's field, the same column twice descending.
    void ordenarPor(int column);
    void imprimirTratamiento();
    void imprimirHistorico();

    const std::vector<HistVersion>& versiones() const { return m_versiones; }
    const std::vector<QVariantMap>& lineas() const { return m_lineas; }

    QLabel* LTitulo;
    QLabel* LabelAlta;
    QLabel* LabelBaja;
    QCheckBox* chCARGA;
    QTableWidget* DBGridThist;
    QTableWidget* DBGridTratamiento;
    QPushButton* Label1; // TRATAMIENTO
    QPushButton* Label3; // HISTORICO
    QPushButton* Aceptar; // CERRAR
    QToolButton* ToolButton1; // help
    QToolButton* ToolButton3; // SALIR
    QMenuBar* MainMenu1;

    // Where printed documents go (tests record them).
    DocumentViewer documentViewer;

private:
    void mostrarLineas();
    int m_idPaciente = 0;
    int m_versionRow = -1;
    std::vector<HistVersion> m_versiones;
    std::vector<QVariantMap> m_lineas;
    int m_sortColumn = -1;
    bool m_sortDesc = false;
};

// Shows the history of the current patient modally.
void ShowFormPacienteTratamientoHist(QWidget* parent = nullptr);

} // namespace qorv

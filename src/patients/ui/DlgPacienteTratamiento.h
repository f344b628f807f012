#pragma once
// The patient treatment dialog: a patient's current lines (or one stored
// version) with those of his related patients, as a picker (a double click
// chooses the line) or for managing the lines (consult, modify, delete,
// a new medication).
#include "app/ui/QorvForm.h"
#include "patients/TreatmentStore.h"

#include <vector>

class QComboBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QStandardItemModel;

namespace qorv {

class QorvGrid;

class TdlgPacienteTratamiento : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TdlgPacienteTratamiento(QWidget* parent = nullptr);

    QString vIDPaciente;
    QString vVersion; // '' the current lines; else the SPDHIST version
    QString vID; // the line to stand on when it opens; '' the first
    int VTipoOpen = 0; // 0 picker, 1 management

    // CargarTratamiento: the patient's lines and the related patients'.
    void CargarTratamiento();
    // Refrescar: the patient's own lines only.
    void Refrescar();
    // The chosen line's row (ID, IdMedicamento, ...); empty when none.
    QVariantMap lineaElegida() const;
    const std::vector<QVariantMap>& lineas() const { return m_rows; }
    void selectRow(int row);
    // The column the lines are sorted by (-1: as loaded) and its direction.
    int sortColumn() const { return m_sortColumn; }
    bool sortDescending() const { return m_sortDescending; }

    void ConsultarTratamiento();
    void ModificarTratamiento();
    void BorrarTratamiento();
    void IntroducirMedicamento();

    QorvGrid* DBGridTratamiento;
    QComboBox* LVer;
    QRadioButton* rbaGRU;
    QRadioButton* rbMEDI;
    QPushButton* Aceptar;
    QPushButton* Label8;
    QPushButton* Medicamento;
    QMenu* GridMenu;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void append(int idPaciente);
    void refill();
    void openLine(bool readOnly);
    // A title click: ascending, descending on the next click of the same.
    void sortBy(int column);
    int m_sortColumn = -1;
    bool m_sortDescending = false;
    std::vector<QVariantMap> m_rows;
    QStandardItemModel* m_model;
    bool m_grouping = false;
    bool m_loaded = false;
};

} // namespace qorv

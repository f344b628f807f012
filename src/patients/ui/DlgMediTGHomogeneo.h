#pragma once
// The homogeneous-group replacement dialog (TDlgMediTGHomogeneo) and the
// new-treatment dialog it asks before lines are copied onto the new
// medication (TdlgInterCrearNewTrata). The copies, the figures and the
// moves are in TreatmentReplacement and TreatmentChecks.
#include "app/ui/QorvForm.h"
#include "patients/TreatmentReplacement.h"

class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStandardItemModel;

namespace qorv {

class QorvGrid;

// AbrirTratamiento: the line editor on one stored line, through the
// treatment's own fill, so a programmed posology and the take hours come
// with it; only for administrators.
void AbrirTratamiento(int idSPD, int idPaciente, bool readOnly);

class TdlgInterCrearNewTrata : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TdlgInterCrearNewTrata(QWidget* parent = nullptr);

    // Inputs, before the dialog is shown.
    std::vector<ModTrataRow> CDSModTrata;
    QString IDPaciente;

    // Outputs after OK.
    QDate fecha() const;
    OldLineOperation operacion() const;
    bool ValidarOpcion();

    QorvGrid* GMedFalta;
    QLineEdit* EdtNextLoad;
    QLineEdit* EdtNumMedi;
    QLineEdit* EdtMedHasta;
    QDateEdit* edtFecha;
    QRadioButton* Rb1;
    QRadioButton* RB2;
    QRadioButton* RB3;
    QPushButton* Label7;
    QPushButton* Label2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setDateChosen(bool chosen);
    QStandardItemModel* m_model;
    bool m_dateChosen = false;
    bool m_filled = false;
};

class TDlgMediTGHomogeneo : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgMediTGHomogeneo(QWidget* parent = nullptr);

    QLineEdit* IdMedicamentoInt;
    QLineEdit* DescMedicamentoInt;
    QLineEdit* IdMedicamentoTra;
    QLineEdit* DescMedicamentoTra;
    QLineEdit* IDPaciente;
    QListWidget* LAccion;
    QPushButton* Label14; // EJECUTAR
    QPushButton* Label7; // SALIR

    int accion = 0;
    bool Hay_Cambio = false;

    void Ejecutar();
    void ComprobarMedicamentoNuevo();
    void ReemplazarMedicamento();
    bool CrearTratamientoDesdeAnterior();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The warning and the medication editor of a medication not complete;
    // false when the editor was cancelled.
    bool completarMedicamento(int idMedicamento);
};

} // namespace qorv

/*
 * Declares the dialog whose boxes mirror a MedicationPicker it owns: edits, scans and focus moves
 * go in to the picker, and its answers are written back to the boxes.
 */
#pragma once
// The medication picker (TDlgMedicamento, "INTRODUCIR MEDICAMENTO"): code
// or scan, active ingredient, lot, expiry and serial of a pack.
#include "app/ui/QorvForm.h"
#include "catalogue/PickerRules.h"

#include <memory>

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace qorv {

class TDlgMedicamento : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgMedicamento(bool addToStock, const QString& expected, bool checkExpected, QWidget* parent = nullptr);
    ~TDlgMedicamento() override;

    QLineEdit* edtCodigo;
    QComboBox* DBLookupComboBox1;
    QLineEdit* edtLote;
    QLineEdit* edtCaducidad;
    QLineEdit* NSerie;
    QFrame* Pactivo;
    QLineEdit* edtCodPA;
    QComboBox* DBLookupComboBox2;
    QPushButton* btnAceptar;

    MedicationPicker& picker() { return *m_picker; }
    void barcode(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toBoxes();
    void fromBoxes();
    void aceptar();
    void followList(QComboBox* list, const QString& code);

    std::unique_ptr<MedicationPicker> m_picker;
    // True while toBoxes writes, so that a focus-out in between doesn't copy half-updated boxes
    // into the picker.
    bool m_syncing = false;
};

} // namespace qorv

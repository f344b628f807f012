#pragma once
// The small modal dialogs of the loading screens: the empty blister's lot,
// the medication outside the blister, a medication typed by hand for a load
// by lots, and the workshop's filling-error report. Their rules are
// widget-free (loading/PatientLoadRules.h).
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qorv {

class QorvGrid;

class TdlgSelctBlisterLote : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TdlgSelctBlisterLote(QWidget* parent = nullptr);
    QLineEdit* EdtBlisterLote;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    void AceptarClick();
};

class TDlgCargaNoEmblistable : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgCargaNoEmblistable(QWidget* parent = nullptr);
    // The rows shown: a copy of the caller's visible rows, so the caller's
    // own list keeps its position.
    void setRows(const MemTable& rows);
    // Preference iDesInvenNoSPD.
    bool desInvenNoSPD = false;
    MemTable CDSOtros;
    QorvGrid* DBGrid2;
    QPushButton* btnAceptar;

private:
    MemTableModel* m_model;
};

// Shows the rows in the non-blisterable dialog; `caption` replaces the
// dialog's own when not empty.
void ShowDlgCargaNoEmblistable(const MemTable& rows, const QString& caption, QWidget* parent = nullptr);

class TFdlgmMedCargaLot : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TFdlgmMedCargaLot(QWidget* parent = nullptr);
    QLineEdit* TCN;
    QLineEdit* TMedicamento;
    QLineEdit* TDESCRIPCION;
    QLineEdit* TLote;
    QLineEdit* TCaducidad;
    QLineEdit* TCantidad;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    void AceptarClick();
};

// The values of the last accepted TFdlgmMedCargaLot.
extern QString CargaLoteCN, CargaLoteMedicamento, CargaLoteDescripcion, CargaLoteLote, CargaLoteCaducidad;
extern int CargaLoteCantidad;

class TDlgError_test : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgError_test(QWidget* parent = nullptr);
    QComboBox* Cluz;
    QComboBox* CPosicion;
    QLineEdit* tComent;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    void AceptarClick();
};

void MostrarErroresTest(QWidget* parent = nullptr);

} // namespace qorv

#pragma once
// The treatment line editor: a thin view over TreatmentLineEditor. The
// opener fills `editor` (fillFromRow for a stored line), calls Execute and
// reads `editor` back; Execute is true only when the row was saved (or,
// read-only, when closed with ACEPTAR).
#include "app/ui/QorvForm.h"
#include "patients/TreatmentLineEditor.h"

#include <QMap>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QAction;

namespace qorv {

class DateField;

class TDlgTratamientoEditarv2 : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgTratamientoEditarv2(QWidget* parent = nullptr);

    TreatmentLineEditor editor;

    // Fills the controls from the fields, shows the dialog modally.
    bool Execute();

    // The controls from the editor's state and back.
    void push();
    void pull();
    // ACEPTAR: checks, saves; stays open on a refusal or a failed write.
    void aceptar();

    QLineEdit* edtCodigo;
    QLineEdit* edtNombre;
    QLineEdit* edtCantidad;
    QComboBox* edtMedico;
    QDateEdit* edtFechaInicioTratamiento;
    DateField* edtFechaFinTratamiento;
    QPushButton* Button1;
    QPushButton* STraActSi;
    QPushButton* STraActNo;
    QWidget* PanelSPD;
    QPushButton* QorvSi;
    QPushButton* QorvNo;
    QWidget* PTomaextra;
    QPushButton* T5Si;
    QPushButton* T5No;
    QWidget* PanelCargaManual;
    QPushButton* CMSi;
    QPushButton* CMNo;
    QLineEdit* edtDosisEtiqueta;
    QLineEdit* edtDosis;
    QPushButton* lProg;
    QCheckBox* IAVISO;
    QLineEdit* LAVISO;
    QCheckBox* IAvisoMP;
    QCheckBox* IAvisoBli;
    QLabel* LNotas;
    QPlainTextEdit* MemoNotas;
    QTabWidget* PCMenu;
    QTableWidget* DBGDiag;
    QAction* actAnadirDiag;
    QAction* actEditarDiag;
    QAction* actBorrarDiag;
    // The "SEGUIMIENTO" page: shown with the follow-up on, for profile 1,
    // once the follow-up dialogs exist.
    bool seguimientoVisible() const;
    void CargarDiagnosticos();
    void AnadirDiagnostico();
    void EditarDiagnostico();
    void BorrarDiagnostico();
    QWidget* PTomas;
    QWidget* PTomas3;
    QLabel* takeCaptions[4];
    QLabel* takeCounters[4]; // LabelDesayuno, LabelComida, LabelCena, LabelNoche
    QComboBox* takeFractions[4];
    QTabWidget* PSPD;
    QWidget* PTDiario;
    QRadioButton* RBD1;
    QRadioButton* RBD2;
    QRadioButton* RBD3;
    QRadioButton* RBD4;
    QLineEdit* Dnum;
    QLineEdit* DnumT;
    QLineEdit* DnumD;
    QWidget* PTsemana;
    QWidget* PTSemana3;
    QLabel* cells[28]; // D1, C1, t1, n1, D2, ...
    QLabel* rowCaptions[4];
    QLabel* DosisEnt;
    QComboBox* DosisPar;
    QWidget* PTMensual;
    QRadioButton* RBM1;
    QRadioButton* RBM2;
    QRadioButton* RBM3;
    QLineEdit* M1dia;
    QLineEdit* M1num;
    QComboBox* M2NCur;
    QComboBox* M2DetCur;
    QLineEdit* M2num;
    QLineEdit* M3Diad;
    QLineEdit* M3Diah;
    QLineEdit* M3Num;
    QLineEdit* hours[4]; // HD, HC, HT, HN (kept, never shown)
    QPushButton* LAdd;
    QPushButton* Aceptar;
    QPushButton* BtCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void switchClicked(QPushButton* which);
    void stepTake(int take, int delta);
    void medicoLeft();
    void cargarNombresTomas();
    // Checks and saves the line before a diagnosis is linked to it.
    bool guardarLinea();
    // A refused save: says why; a line changed elsewhere is shown as it now
    // stands, one deleted elsewhere closes the dialog.
    void saveRefused(const QString& why);
    bool m_pushing = false;
};

} // namespace qorv

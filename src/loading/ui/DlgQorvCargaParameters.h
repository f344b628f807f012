#pragma once
// The console settings dialog ("PARAMETROS"): the General keys of the
// load-file console, the machine link block, the time-band sets and the
// order-file server of country "3". A thin view over ConsoleParameters.
#include "app/ui/QorvForm.h"
#include "app/ui/TimeMaskEdit.h"
#include "loading/console/ConsoleParameters.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace qorv {

class TDispenserTCP;
namespace labels {
class LabelOutput;
}

class TDlgQorvCargaParameters : public TQorvDlgForm {
    Q_OBJECT
public:
    // `machine` receives the link change; null: no machine link.
    explicit TDlgQorvCargaParameters(TDispenserTCP* machine, QWidget* parent = nullptr);

    ConsoleParameters& parameters() { return m_params; }
    // Fills the controls from the parameters (after load()).
    void fillControls();

    // "ACEPTAR" and "CANCELAR" (Label3Click, Label1Click).
    void Label3Click();
    void Label1Click();
    // "PROBAR ETIQUETAS": the test label with the stored settings.
    void ProbarEtiquetasClick();
    // Band editing.
    void Label16Click(); // AÑADIR
    void Label18Click(); // MODIFICAR
    void Label17Click(); // ELIMINAR
    void DBGrid1CellClick(int row);

    QTabWidget* PageControl1;
    QLineEdit* EdtDirectorio;
    QLineEdit* EDTDirectorioTrata;
    QComboBox* CbBorrar;
    QComboBox* ILogTrata;
    QComboBox* ILotCadu;
    QComboBox* IWEBCAM;
    QComboBox* IRServicio;
    QComboBox* iSimu;
    QComboBox* IEncript;
    QComboBox* iControlMedi;
    QComboBox* IsaveCardb;
    QLineEdit* INTERVCHECK;
    QComboBox* IGestLabel;
    QGroupBox* PPLabel;
    QComboBox* IprintLabel;
    QComboBox* ETIPrinterB;
    QLabel* LPrintersUse; // which printer each kind of label takes
    QLineEdit* edtDX;
    QLineEdit* edtDY;
    QComboBox* IPosLogoEti;
    QPushButton* ProbarEtiquetas;
    QGroupBox* PComunica;
    QComboBox* IEncriptComm;
    QLineEdit* Pkey;
    QLineEdit* QorvFtpUser;
    QLineEdit* QorvFtpPasswd;
    QTableWidget* DBGrid1;
    QLineEdit* Literal;
    TimeMaskEdit* Hini;
    TimeMaskEdit* HFin;
    QComboBox* LLFranja;
    QLineEdit* InterFtpServer;
    QLineEdit* InterFtpUser;
    QLineEdit* InterFtpPasswd;
    QLineEdit* InterFTPRFolder;
    QLineEdit* InterDkey;
    QLineEdit* InterDsalt;
    QPushButton* Aceptar;
    QPushButton* Cancelar;

    // Where the test label goes; null: nowhere (logged).
    labels::LabelOutput* labelOutput = nullptr;

protected:
    // A double click on a folder box picks the folder, as its button does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readControls();
    void showBands();
    // An edit in place of a band's cell, taken or refused with the reason.
    void bandCellEdited(int row, int column);
    bool m_showingBands = false;
    void clearEntry();
    BandEntry entry() const;
    void focusOn(ConsoleParameters::EntryField field);
    void pickFolder(QLineEdit* box);
    // The note under the label settings: where each kind of label prints,
    // after why none prints while label handling is off.
    void showPrintersUse();
    QString m_printersUse;

    ConsoleParameters m_params;
    TDispenserTCP* m_machine;
};

// Creates the dialog, fills it, shows it modally and frees it. True when
// accepted. `printer` takes the test label (null: not printed); `dm`, the
// database whose preferences name the stored loads' label printer.
bool ShowDlgQorvCargaParameters(TDispenserTCP* machine, QWidget* parent = nullptr,
                                labels::LabelOutput* printer = nullptr, TDM* dm = nullptr);

} // namespace qorv

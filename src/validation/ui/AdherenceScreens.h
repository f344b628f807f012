#pragma once
// The adherence and compliance screens, and the category delivery and
// return screens, in the table of screen openers:
// - "PacienteCumplimiento": the current patient's compliance (main window,
//   or unshown for the patient workspace with "hosted" and "IDPaciCode");
// - "Paciente_AnalisisAdherencia": the analysis per medicine, the same two ways;
// - "FormAdherencia": the listing by category or patient;
// - "FormCategoriaEntrega": the category delivery screen ("IValidacion"
//   true: validation mode), and "FormCategoriaRetorno": the category
//   return screen; both take "hosted", "IDCateCode" and "IDCateDesc" for
//   the category menu, else the data module's current category. The return
//   screen shows again the delivery date of the last load returned in
//   detail, unless "forgetReturnDate" is true (the category start screen).
#include "app/ui/QorvForm.h"
#include "app/ui/QorvScreen.h"
#include "validation/Adherence.h"
#include "validation/AppReturns.h"
#include "validation/CategoryDesks.h"
#include "validation/ui/DeliveryScreens.h"

#include <memory>

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace qorv {

class BlisterDrawing;
class TDispenserTCP;

// A chart of load percentages (oldest at the left) against the control line.
QImage ComplianceChartImage(const std::vector<LoadComplianceRow>& oldestFirst, const QSize& size);

// The blister adherence view of one load, modal.
class TFDlgAdherenciaBlister : public TQorvDlgForm {
    Q_OBJECT
public:
    TFDlgAdherenciaBlister(TDM& dm, TDispenserTCP* dispenser, QWidget* parent = nullptr);
    void UICragarCarga(int idRecarga);

    QLabel *LBlister, *LFFinicio, *LFfin, *PORTOMAS, *TCorrectas, *Tincorrectas, *LenBlister, *LRetor, *Ladherencia;
    QComboBox *MOTIVO, *PRM, *Intervencion;
    QPlainTextEdit* Coment;
    QTabWidget* PageControl1;
    BlisterDrawing* Blister;
    QTableWidget* DBGrid2;
    QCheckBox* IverDet;
    QPushButton* Aceptar;
    int threshold() const { return m_threshold; }

private:
    void fillMedication(bool porTomas);
    TDM& m_dm;
    TDispenserTCP* m_dispenser;
    int m_id = 0;
    int m_threshold = 95;
    MemTable m_table;
};
void VerAdherenciaBlister(TDM& dm, int idRecarga, TDispenserTCP* dispenser, QWidget* parent);

// The compliance parameters, for administrators.
class TDlgCumplimientoParam : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgCumplimientoParam(TDM& dm, QWidget* parent = nullptr);
    QLineEdit *Por_cumpli_paciente, *Por_cumpli_blister, *Num_blister_paciente, *Min_Toma_permitida;
    QPushButton *Aceptar, *Cancelar;
public Q_SLOTS:
    void AceptarClick();

private:
    TDM& m_dm;
};
bool ShowDlgCumplimientoParam(TDM& dm, QWidget* parent);

// The scanning app's codes, typed or from a file.
class TDlgScanMovil : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgScanMovil(TDM& dm, QWidget* parent = nullptr);
    QLineEdit* BarCode;
    QLabel *Lpaciente, *lBlister, *LAdherencia;
    QPushButton *Image1, *Aceptar22, *Label3;
    QTableWidget* LScan;
    // The file's codes (tests set them as a file would).
    void loadFile(const QString& path);
    AppAcceptResult result;
public Q_SLOTS:
    void Aceptar22Click();

private:
    TDM& m_dm;
    std::vector<AppCode> m_file;
};

void registerAdherenceScreens(ScreenOpeners& screens, DeliveryScreenServices services);

} // namespace qorv

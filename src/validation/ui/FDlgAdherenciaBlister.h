#pragma once
// The blister adherence view of one load ("FDlgAdherenciaBlister"): the
// blister drawn with the cells not taken, the load's figures and comment,
// and the adherence per medication.
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace qorv {

class BlisterDrawing;
class TDM;
class TDispenserTCP;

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
    QString m_comentLeido; // the comment as shown
    int m_threshold = 95;
    MemTable m_table;
};
void VerAdherenciaBlister(TDM& dm, int idRecarga, TDispenserTCP* dispenser, QWidget* parent);

} // namespace qorv

#pragma once
// The panels a load screen shows while a blister fills, over its patient
// load controller: the medication being charged (PMediEnCarga, with the
// preference iVerPastiCarga) and the packs used in the blister (Panel3,
// with iCapLoteScan) with "Forzar uso del medicamento escaneado" and
// "INICIAR", above them the last pack refused. The patient load screen and the category load screen show the
// same panels.
#include "data/MemTable.h"

#include "loading/screens/DoseLook.h"

#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <utility>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace qorv {

class MemTableModel;
class PatientLoadController;
class QorvGrid;

// How a load grid draws its SPD field.
enum class SpdColumn {
    DosePicture, // doseGridSpdData: the blister, the loose pill or a warning
    OutsideBlister, // outsideBlisterMark on every row
};

// Shows only `visible` of a table's fields, titled as given, in that order
// (the SPD field as its picture, no text).
void showLoadGridColumns(QorvGrid* grid, MemTableModel* model, const MemTable& table,
                         const QList<std::pair<QString, QString>>& visible, SpdColumn spd = SpdColumn::DosePicture);

// The mark of medication kept outside the blister in the list of what is
// not blistered: white with a small red cross.
QPixmap outsideBlisterMark();

// The warning triangle of a dose row (yellow, green or red); none for
// DoseWarningPicture::None.
QPixmap doseWarningPicture(DoseWarningPicture w);

// The SPD column of a dose grid: a blister for a dose that goes into it, a
// loose pill for one that does not; a blistered row's warning picture
// (portion, treatment end or notice, precaution) replaces the blister. What
// the cell gives in `role` (no text; the picture; the spoken text), nothing
// for the other roles.
std::optional<QVariant> doseGridSpdData(const MemTable& doses, int row, bool blistered, int role);

// The connection indicator of a load screen: "CONECTADO" white on green or
// "DESCONECTADO" on dark red, the round shape beside it in the same colour.
void showConnection(QLabel* text, QLabel* shape, bool on);

class LoadRunPanels : public QWidget {
    Q_OBJECT
public:
    LoadRunPanels(PatientLoadController* controller, QWidget* parent);

    // The last pack refused, which and why (PatientLoadController::envaseRechazado).
    QLabel* LEnvaseRechazado;

    QFrame* PMediEnCarga;
    QLabel* LMedicamento;
    QLabel* laviso;
    QLabel* LCant;
    QLabel* IMGMediCarga; // the warning picture
    QLabel* ImgPasti; // the pill
    QFrame* Panel3;
    QorvGrid* DBGrid3;
    QPushButton* BTAceptMedi;
    QCheckBox* IForzarMedi;

    // Which panels show, the force box and "INICIAR", as the controller says.
    void refreshPanels();
    // The current-medication panel shows row `row` of the dose table.
    void showDose(const MemTable& doses, int row);

private:
    PatientLoadController* m_controller;
    MemTableModel* m_pillsModel;
};

} // namespace qorv

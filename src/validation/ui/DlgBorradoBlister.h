#pragma once
// The take and day selector: one load's blister drawn round or square, on
// which the user marks cells. The loads listing asks it for the takes
// already consumed (mode 0, each cell showing its pills), the modification
// wizard for the days that must not change (mode 1, no counts). Its answer
// is a 28-cell list, "0;" for a marked cell and "1;" for the others, or an
// empty text when it was cancelled.
#include "app/ui/QorvForm.h"
#include "validation/BorradoBlister.h"

class QLabel;
class QPushButton;

namespace qorv {

class BlisterDrawing;
class ScreenOpeners;
class TDM;

class TDlgBorradoBlisTer : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgBorradoBlisTer(QWidget* parent = nullptr);

    // Shows the load: its labels and, in mode 0, each cell's pills. `redondo`
    // picks the round drawing, else the square one.
    void cargar(const BorradoBlisterCarga& carga, int modo, bool redondo);

    // A cell's mark changes (cells 1 to 28).
    void alternarCelda(int celda);
    bool marcada(int celda) const;

    QString posoconsu; // the answer; empty unless "ACEPTAR" closed the dialog

    QLabel* LBlister;
    QLabel* LFFinicio;
    QLabel* LFfin;
    QLabel* Label1;
    BlisterDrawing* PRedondo;
    BlisterDrawing* PCuadrado;
    QPushButton* Aceptar;
    QPushButton* Label2; // CANCELAR

private:
    BlisterDrawing* visible() const;
    void aceptar();
    void limpiarRuleta();
    std::array<bool, 28> m_marcas{};
};

// Opens the selector on load `idRecarga` and returns the answer (empty when
// cancelled, or when the load id names no load, which is said). `hayMaquina`: a dispenser answered, which shows the round
// blister; otherwise `tipoBlister` 0 shows the round one and any other value
// the square one.
QString ShowDlgBorradoBlister(TDM& dm, int idRecarga, int modo, bool hayMaquina, int tipoBlister,
                              QWidget* parent = nullptr);

// Registers screenname::BorradoBlister: arguments "idRecarga" and "modo";
// "result" (a QVariantMap*) gets "posoconsu".
void registerBorradoBlisterScreen(ScreenOpeners& screens);

} // namespace qorv

#pragma once
// The take and day selector ("Borrado Blister"): the 28 cells of one load;
// a click marks or unmarks a cell. The loads listing asks it for the takes
// already consumed before it deletes the rest of a delivered load; the
// modification of a load for the days not to modify.
#include "app/ui/QorvForm.h"

#include <array>

class QLabel;
class QPushButton;

namespace qorv {

class BlisterDrawing;
class ScreenOpeners;

class TDlgBorradoBlister : public TQorvDlgForm {
    Q_OBJECT
public:
    // Mode 0: the takes consumed, with the pills of each cell; mode 1: the
    // days not to modify, without counts.
    TDlgBorradoBlister(int idRecarga, int mode, QWidget* parent = nullptr);

    QLabel* LBlister;
    QLabel* LFFinicio;
    QLabel* LFfin;
    QLabel* Label1;
    BlisterDrawing* Blister;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

    void toggle(int cell);
    bool marked(int cell) const;
    // "0;" for a marked cell and "1;" for the others; empty when cancelled.
    QString result() const { return m_result; }

private:
    std::array<bool, 28> m_marks{};
    QString m_result;
};

// screenname::TakeSelector in the table of screen openers.
void registerTakeSelector(ScreenOpeners& screens);

} // namespace qorv

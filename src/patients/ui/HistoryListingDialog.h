#pragma once
// The two-option dialog that chooses a treatment-history listing; the
// patient list also uses it to choose the card width.
#include "app/ui/QorvForm.h"

class QPushButton;
class QRadioButton;

namespace qorv {

class TDlgSelectListadoHistorico : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgSelectListadoHistorico(QWidget* parent = nullptr);
    QRadioButton* RB1;
    QRadioButton* rb2;
    QPushButton* Aceptar;
    QPushButton* Cancelar;
};

// The option chosen (1 RB1, 2 rb2), 0 when cancelled; the result is true on
// "ACEPTAR". Empty captions keep the history listings' own.
bool ShowDlgSelectListadoHistorico(const QString& title, int* option, const QString& caption1 = QString(),
                                   const QString& caption2 = QString(), QWidget* parent = nullptr);

} // namespace qorv

#pragma once
// The preferences dialog: the label, stock, validation and signature flags
// the pharmacist changes most, and the machine link's encipherment, key and
// maintenance login. A new encipherment or key is stored only once the
// connected machine has accepted the change.
#include "app/ui/QorvForm.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qorv {

class TDispenserTCP;

class TDlgPreferencias : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgPreferencias(TDispenserTCP* machine, QWidget* parent = nullptr);

    QPushButton* L1;
    QPushButton* L2;
    QPushButton* L3;
    QStackedWidget* PageControl1;
    QPushButton* HISTORIZAR;
    QPushButton* Aceptar;
    QPushButton* Cancelar;

    // Fills the controls from the preferences.
    void fill();
    QWidget* control(const QString& name) const;
    // Shows page `n` (1..3) and highlights its header.
    void showPage(int n);

public Q_SLOTS:
    void AceptarClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDispenserTCP* m_machine;
};

// Shows the dialog modally on the preferences; accepting saves them.
void ShowDlgPreferencias(TDispenserTCP* machine);

} // namespace qorv

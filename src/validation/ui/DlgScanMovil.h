#pragma once
// The scanning app's return dialog ("DlgScanMovil"): a return code typed or
// a file of them, each accepted as the return of its load.
#include "app/ui/QorvForm.h"
#include "validation/AppReturns.h"

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qorv {

class TDM;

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

} // namespace qorv

#pragma once
// "INTRODUCIR TOMA": what came back in one slot of a returned blister.
#include "app/ui/QorvForm.h"
#include "validation/ReturnTake.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qorv {

class TDlgToma : public TQorvDlgForm {
    Q_OBJECT
public:
    // `cellName` names the slot clicked ("TOMA 5   MARTES DESAYUNO").
    TDlgToma(const MemTable& cell, const QStringList& lines, const QString& comment, double count,
             const QString& cellName = QString(), QWidget* parent = nullptr);

    QLabel* LTomaCelda; // the slot clicked
    QTableWidget* DBGrid2; // the cell's medications
    QTableWidget* DBGrid1; // what came back
    QLineEdit* cant;
    QLineEdit* edtComprimidos;
    QPlainTextEdit* MemoComentario;
    QPushButton* Label2; // AÑADIR
    QPushButton* LToda;
    QPushButton* Label7; // BORRAR
    QPushButton* Aceptar;
    QPushButton* Cancelar;

    const ReturnTake& take() const { return m_take; }

public Q_SLOTS:
    bool UI_validar();
    void LTodaClick();
    void Label7Click();
    void AceptarClick();

private:
    void refresh();

    ReturnTake m_take;
};

// Runs the dialog for one slot, named `cellName`; on OK `lines` (medication
// lines, then the comment) and `count` hold what was entered.
bool IntroducirToma(const MemTable& cell, QStringList& lines, double& count, QWidget* parent = nullptr,
                    const QString& cellName = QString());

} // namespace qorv

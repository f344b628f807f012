/*
 * Builds a small dialog with two exclusive choices, runs it and reports the choice as a number.
 * Callers use ShowDlgSelectListadoHistorico, which can replace both captions and copies the choice
 * out before the dialog is destroyed.
 */
#include "patients/ui/HistoryListingDialog.h"

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qorv {

TDlgSelectListadoHistorico::TDlgSelectListadoHistorico(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgSelectListadoHistorico"));
    RB1 = namedWidget<QRadioButton>(this, "RB1", QStringLiteral("HISTORIA DE CAMBIOS: RECUENCIA, ACTUALIZACIÓN"));
    rb2 = namedWidget<QRadioButton>(this, "rb2", QStringLiteral("HISTORICO DE USO DE MEDICAMENTOS"));
    RB1->setChecked(true);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = namedWidget<QPushButton>(this, "Cancelar", QStringLiteral("CANCELAR"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(RB1);
    l->addWidget(rb2);
    l->addStretch(1);
    l->addLayout(buttonRow({Aceptar, Cancelar}));
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

bool ShowDlgSelectListadoHistorico(const QString& title, int* option, const QString& caption1, const QString& caption2,
                                   QWidget* parent)
{
    TDlgSelectListadoHistorico dlg(parent);
    dlg.setWindowTitle(title);
    if (!caption1.isEmpty())
        dlg.RB1->setText(caption1);
    if (!caption2.isEmpty())
        dlg.rb2->setText(caption2);
    dlg.RB1->setChecked(true);
    const bool ok = dlg.exec() == QDialog::Accepted;
    int chosen = 0;
    // 0 survives a cancel even though a button is still marked, so a caller sees cancelling in
    // either result. Radio buttons with one parent exclude each other, so at most one test
    // succeeds: RB1 marked gives 1, rb2 marked gives 2.
    if (ok) {
        if (dlg.RB1->isChecked())
            chosen = 1;
        if (dlg.rb2->isChecked())
            chosen = 2;
    }
    // A caller that needs just the true or false may pass null.
    if (option)
        *option = chosen;
    return ok;
}

} // namespace qorv

#include "moc_HistoryListingDialog.cpp"

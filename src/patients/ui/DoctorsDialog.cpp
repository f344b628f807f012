/*
 * Keeps the doctors list as rows of a list widget while the dialog is open and writes it back
 * once, when the dialog ends. A showing refills the rows from the preferences, MODIFICAR and
 * ELIMINAR change only those rows, and done() collects and stores them. DejaCampoMedico stands
 * apart: it serves event filters on a doctor combo elsewhere and uses nothing of the dialog.
 */
#include "patients/ui/DoctorsDialog.h"

#include "patients/DoctorsList.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

TdlgMedicos::TdlgMedicos(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("dlgMedicos"));
    setWindowTitle(QStringLiteral("Medicos"));
    edtMedicoNombre = namedWidget<QListWidget>(this, "edtMedicoNombre");
    edtMedicoNombre->setSortingEnabled(true);
    edtIzena = namedWidget<QLineEdit>(this, "edtIzena");
    // No longer than a treatment line and a record store.
    edtIzena->setMaxLength(AnchoMedico());
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("MODIFICAR"));
    Label1 = namedWidget<QPushButton>(this, "Label1", QStringLiteral("ELIMINAR"));
    Label7 = namedWidget<QPushButton>(this, "Label7", QStringLiteral("SALIR"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(edtMedicoNombre, 1);
    l->addWidget(edtIzena);
    l->addLayout(buttonRow({Label2, Label1, Label7}));
    resize(460, 420);
    connect(edtMedicoNombre, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* i) { edtIzena->setText(i->text().toUpper()); });
    connect(Label2, &QPushButton::clicked, this, &TdlgMedicos::Modificar);
    connect(Label1, &QPushButton::clicked, this, &TdlgMedicos::Eliminar);
    connect(Label7, &QPushButton::clicked, this, &QDialog::accept);
    formCreated();
}

void TdlgMedicos::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored;
    // filling the list again then would drop changes not yet written.
    if (event->spontaneous())
        return;
    edtMedicoNombre->clear();
    edtMedicoNombre->addItems(MedicosOrdenados(ListaMedicosPreferencias()));
}

void TdlgMedicos::Modificar()
{
    QStringList names;
    for (int i = 0; i < edtMedicoNombre->count(); ++i)
        names << edtMedicoNombre->item(i)->text();
    int selected = -1;
    const QStringList out = ModificarMedico(names, edtMedicoNombre->currentRow(), edtIzena->text(), &selected);
    edtMedicoNombre->clear();
    edtMedicoNombre->addItems(out);
    edtMedicoNombre->setCurrentRow(selected);
}

void TdlgMedicos::Eliminar()
{
    const int row = edtMedicoNombre->currentRow();
    // takeItem hands the item over to the caller, so it is deleted here; with no current row (-1)
    // nothing happens.
    if (row >= 0)
        delete edtMedicoNombre->takeItem(row);
}

void TdlgMedicos::done(int result)
{
    QStringList names;
    for (int i = 0; i < edtMedicoNombre->count(); ++i)
        names << edtMedicoNombre->item(i)->text().toUpper();
    GuardarListaMedicos(names);
    // Escape and the window's cross arrive as Rejected, but the list has just been stored, so the
    // caller is told Accepted.
    TQorvDlgForm::done(result == QDialog::Rejected ? QDialog::Accepted : result);
}

void ShowDlgMedicos(QWidget* parent)
{
    TdlgMedicos dlg(parent);
    dlg.exec();
}

bool DejaCampoMedico(const QComboBox* field, const QObject* watched, const QEvent* event)
{
    // The type is tested before the cast below, which is valid only for focus events.
    if (!field || watched != field || event->type() != QEvent::FocusOut)
        return false;
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && field->isVisible();
}

} // namespace qorv

#include "moc_DoctorsDialog.cpp"

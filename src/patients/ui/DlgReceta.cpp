/*
 * Runs a modal dialog that records one prescription for a patient: a medicine, an active
 * ingredient, a doctor's name and a date. The constructor fills two lists from the Medicamento
 * table and ties each to a field where its code can be typed, so that either way of choosing ends
 * in one key per row. The accept step collects those keys with the date and the doctor and hands
 * them to GuardarReceta, which decides whether they can be stored. A refusal shows the reason and
 * leaves the dialog open, while success closes it as accepted. The free function at the end is the
 * entry point and needs a current patient.
 */
#include "patients/ui/DlgReceta.h"

#include "app/ui/DateField.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "patients/Prescription.h"
#include "patients/ui/PatientUi.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

TDlgReceta::TDlgReceta(int idPaciente, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_idPaciente(idPaciente)
{
    setObjectName(QStringLiteral("DlgReceta"));
    setWindowTitle(Lng(QStringLiteral("CAPTION_INTRODUCIR_RECETA"), QStringLiteral("INTRODUCIR RECETA")));
    auto* root = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    EDTCodigo1 = namedWidget<QLineEdit>(this, "EDTCodigo1");
    EDTCodigo1->setMaximumWidth(110);
    DBLookupComboBox1 = namedWidget<QComboBox>(this, "DBLookupComboBox1");
    auto* med = new QHBoxLayout;
    med->addWidget(EDTCodigo1);
    med->addWidget(DBLookupComboBox1, 1);
    f->addRow(rowCaption(this, EDTCodigo1, QStringLiteral("MEDICAMENTO")), med);
    edtCodPA = namedWidget<QLineEdit>(this, "edtCodPA");
    edtCodPA->setMaximumWidth(110);
    DBLookupComboBox2 = namedWidget<QComboBox>(this, "DBLookupComboBox2");
    auto* pa = new QHBoxLayout;
    pa->addWidget(edtCodPA);
    pa->addWidget(DBLookupComboBox2, 1);
    f->addRow(rowCaption(this, edtCodPA, QStringLiteral("PRINCIPIO ACTIVO")), pa);
    edtMedico = namedWidget<QLineEdit>(this, "edtMedico");
    f->addRow(rowCaption(this, edtMedico, QStringLiteral("MEDICO")), edtMedico);
    edtFecha = namedWidget<DateField>(this, "edtFecha");
    f->addRow(rowCaption(this, edtFecha, QStringLiteral("FECHA RECETA")), edtFecha);
    root->addLayout(f);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = namedWidget<QPushButton>(this, "Cancelar", QStringLiteral("CANCELAR"));
    root->addLayout(buttonRow({Aceptar, Cancelar}));
    for (QComboBox* c : {DBLookupComboBox1, DBLookupComboBox2}) {
        c->setMinimumWidth(380);
        c->setMaxVisibleItems(20);
    }
    fill(DBLookupComboBox1, false);
    fill(DBLookupComboBox2, true);

    // Codes and lists stay in step.
    const auto sync = [](QLineEdit* edit, QComboBox* box, int& tecleado) {
        const QString t = edit->text().trimmed();
        bool ok = false;
        const int code = t.toInt(&ok);
        // Zero is the value for no choice, so it is not looked up. Text that is no number, or a
        // code without an item, gives -1, which clears the list's selection.
        const int i = ok && code != 0 ? box->findData(code) : -1;
        const QSignalBlocker b(box);
        box->setCurrentIndex(i);
        // With 512 typed and no such item, i is -1 and 512 is kept. If a further digit makes it a
        // listed code, the kept value returns to 0. "12a" fails toInt and also leaves 0, like an
        // empty field.
        tecleado = i < 0 && ok ? code : 0;
    };
    // textEdited comes from the user's typing and not from setText, so the activated handlers
    // below can write the code without starting sync again.
    connect(EDTCodigo1, &QLineEdit::textEdited, this,
            [this, sync] { sync(EDTCodigo1, DBLookupComboBox1, m_codigoTecleado); });
    connect(edtCodPA, &QLineEdit::textEdited, this,
            [this, sync] { sync(edtCodPA, DBLookupComboBox2, m_principioTecleado); });
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this] {
        EDTCodigo1->setText(claveMedicamento() ? QString::number(claveMedicamento()) : QString());
        m_codigoTecleado = 0;
    });
    connect(DBLookupComboBox2, &QComboBox::activated, this, [this] {
        edtCodPA->setText(clavePrincipio() ? QString::number(clavePrincipio()) : QString());
        m_principioTecleado = 0;
    });
    connect(Aceptar, &QPushButton::clicked, this, &TDlgReceta::aceptar);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The date field is watched through its inner edit, because key presses go to the widget that
    // has the focus.
    for (QWidget* w : std::initializer_list<QWidget*>{EDTCodigo1, DBLookupComboBox1, edtCodPA, DBLookupComboBox2,
                                                      edtMedico, edtFecha->edit})
        w->installEventFilter(this);

    // On show: today, no codes, the patient's doctor.
    edtFecha->setDate(QDate::currentDate());
    // Adding items to an empty combo box makes the first one current. Without this reset the
    // dialog would open with a medicine already chosen.
    DBLookupComboBox1->setCurrentIndex(-1);
    DBLookupComboBox2->setCurrentIndex(-1);
    const auto p = patientsDm().rows(
        QStringLiteral("SELECT MedicoNombre AS MedicoNombre FROM Paciente WHERE idPaciente = :p"),
        {{QStringLiteral("p"), idPaciente}});
    if (!p.empty())
        edtMedico->setText(rowValue(p.front(), QStringLiteral("MedicoNombre")).toString());
    formCreated();
}

// Loads one of the two lists; principios picks the rows flagged as active ingredients. Each item
// carries idMedicamento as its data, which sync searches and the key methods return. The other
// list tests for NULL by name, since in SQL a NULL flag does not satisfy <> 1.
void TDlgReceta::fill(QComboBox* box, bool principios)
{
    // The display text: the user's description, else name and description.
    const QString sql = principios
        ? QStringLiteral("SELECT idMedicamento, Medicamento, Descripcion, DescUsuario FROM Medicamento "
                         "WHERE IPrinActiv = 1 ORDER BY Medicamento")
        : QStringLiteral("SELECT idMedicamento, Medicamento, Descripcion, DescUsuario FROM Medicamento "
                         "WHERE IPrinActiv IS NULL OR IPrinActiv <> 1 ORDER BY Medicamento");
    std::vector<std::pair<QString, int>> items;
    for (const QVariantMap& r : patientsDm().rows(sql)) {
        const QString du = rowValue(r, QStringLiteral("DescUsuario")).toString();
        const QString completo = du.trimmed().isEmpty() ? rowValue(r, QStringLiteral("Medicamento")).toString() + u' '
                + rowValue(r, QStringLiteral("Descripcion")).toString()
                                                        : du;
        items.emplace_back(completo, rowValue(r, QStringLiteral("idMedicamento")).toInt());
    }
    // The query orders by Medicamento, but the text shown may be DescUsuario, so the items are
    // sorted again on what the user reads. Equal texts keep the order of the query.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    for (const auto& [text, id] : items)
        box->addItem(text, id);
}

// The list's item wins over the typed code. The two do not compete: a typed code is kept just
// while the list has no selection.
int TDlgReceta::claveMedicamento() const
{
    return DBLookupComboBox1->currentIndex() >= 0 ? DBLookupComboBox1->currentData().toInt() : m_codigoTecleado;
}

int TDlgReceta::clavePrincipio() const
{
    return DBLookupComboBox2->currentIndex() >= 0 ? DBLookupComboBox2->currentData().toInt() : m_principioTecleado;
}

void TDlgReceta::aceptar()
{
    RecetaDatos d;
    d.idMedicamento = claveMedicamento();
    d.idPrincipio = clavePrincipio();
    d.fecha = edtFecha->date();
    d.medico = edtMedico->text();
    // The result carries a success flag, a message and the name of the control to go back to.
    const RecetaResultado r = GuardarReceta(patientsDm(), m_idPaciente, d, windowTitle());
    if (!r.ok) {
        // Nothing was stored: the dialog stays open on the reason.
        MensajeError(r.error);
        // The control is looked up by object name, so renaming a widget here also affects the
        // names GuardarReceta returns. With no name given, the focus goes to the medicine list.
        if (QWidget* w = findChild<QWidget*>(r.control.isEmpty() ? QStringLiteral("DBLookupComboBox1") : r.control))
            w->setFocus();
        return;
    }
    accept();
}

// Makes Enter and Return walk through the fields and, from the doctor, press Aceptar. Returning
// true keeps the key from QDialog, which would otherwise press its default button from whichever
// field had the focus.
bool TDlgReceta::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (watched == edtMedico)
                Aceptar->click();
            else
                focusNextChild();
            return true;
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

bool ShowDlgReceta(QWidget* parent)
{
    TDM& dm = patientsDm();
    if (!dm.Paciente())
        return false;
    // Without a parent the active window becomes the owner, so the modal dialog still belongs to a
    // window.
    TDlgReceta dlg(dm.Paciente()->id, parent ? parent : QApplication::activeWindow());
    return dlg.exec() == QDialog::Accepted;
}

} // namespace qorv

#include "moc_DlgReceta.cpp"

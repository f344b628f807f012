/*
 * Edits the stock a patient holds of a medication, in two dialogs. The list reads its rows into
 * m_rows; its buttons open the stock row dialog or the pack intake, store or delete rows, and read
 * the list again. The stock row dialog stores nothing itself: it passes its texts to a
 * StockRowEditor with fromBoxes, takes the editor's back with toBoxes, and EditarInventario hands
 * the accepted values to the caller. Both dialogs hook the machine's scanner and unhook it when
 * destroyed.
 */
#include "catalogue/ui/DlgInventario.h"

#include "data/AccessRights.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvScreen.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "catalogue/PickerRules.h"
#include "catalogue/ui/CatalogueUi.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Keeps unset apart from 0: without a data module, or with a null or blank field, there is no
// value, while a stored 0 gives 0.
std::optional<int> stockSwitchOf(int idPaciente)
{
    if (!DM)
        return std::nullopt;
    const QVariant v = DM->fgleerdato(QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
                                      {{QStringLiteral("p"), idPaciente}});
    if (v.isNull() || v.toString().trimmed().isEmpty())
        return std::nullopt;
    return v.toInt();
}

} // namespace

// --- TDlgInventario -------------------------------------------------------------------

TDlgInventario::TDlgInventario(const StockRowInput& input, std::optional<int> iConInven, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgInventario"));
    // Its title names the stock row edited, new or stored: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    // The editor is opened before the widgets are made, because the title, labels, warning and
    // starting focus are read from it.
    m_editor = std::make_unique<StockRowEditor>(MedicationStore(), StockRowSettings::fromPreferences(), iConInven);
    m_editor->open(input);
    setWindowTitle(m_editor->caption);

    LIdMedicamento = namedWidget<QLabel>(this, "LIdMedicamento", m_editor->medicationLabel);
    markDataField(LIdMedicamento);
    lIDMedicamentor = namedWidget<QLabel>(this, "lIDMedicamentor", m_editor->realMedicationLabel);
    Laviso = namedWidget<QLabel>(this, "Laviso", QStringLiteral("RECOMENDADO NO EMBLISTAR EL MEDICAMENTO "));
    Laviso->setStyleSheet(QStringLiteral("color:white;background:red;font-weight:bold"));
    Laviso->setVisible(m_editor->warningShown);
    lFechaCarga = namedWidget<QLabel>(this, "lFechaCarga", m_editor->infoText);
    QFont bold = LIdMedicamento->font();
    bold.setBold(true);
    LIdMedicamento->setFont(bold);
    edtCantidad = namedWidget<QLineEdit>(this, "edtCantidad");
    edtLote = namedWidget<QLineEdit>(this, "edtLote");
    NSerie = namedWidget<QLineEdit>(this, "NSerie");
    edtCaducidad = namedWidget<QLineEdit>(this, "edtCaducidad");
    edtCaducidad->setPlaceholderText(QStringLiteral("MM/AAAA"));

    auto* fields = new QVBoxLayout;
    fields->addWidget(LIdMedicamento);
    fields->addWidget(lIDMedicamentor);
    fields->addWidget(Laviso);
    fields->addWidget(lFechaCarga);
    auto* form = new QFormLayout;
    form->addRow(namedWidget<QLabel>(this, "LabelCantidad", QStringLiteral("CANTIDAD")), edtCantidad);
    form->addRow(namedWidget<QLabel>(this, "LabelLote", QStringLiteral("LOTE")), edtLote);
    form->addRow(namedWidget<QLabel>(this, "LabelSerie", QStringLiteral("Nº SERIE")), NSerie);
    form->addRow(namedWidget<QLabel>(this, "LabelCaducidad", QStringLiteral("CADUCIDAD")), edtCaducidad);
    fields->addLayout(form);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    layOutForm(fields, {btnAceptar});
    formCreated();
    toBoxes();

    connect(btnAceptar, &QPushButton::clicked, this, &TDlgInventario::aceptar);
    for (QLineEdit* e : {edtCantidad, edtLote, NSerie, edtCaducidad})
        e->installEventFilter(this);
    hookMachineBarcode(this, [this](const QString& code) { barcode(code); });
    (m_editor->focusLote ? edtLote : edtCantidad)->setFocus();
    resize(520, sizeHint().height());
}

TDlgInventario::~TDlgInventario()
{
    // The hooked handler captures this, so a scan after the dialog is gone would call into a
    // destroyed object.
    unhookMachineBarcode(this);
}

void TDlgInventario::changeEvent(QEvent* event)
{
    TQorvDlgForm::changeEvent(event);
    // Scans come here while the dialog is the active window.
    if (event->type() == QEvent::ActivationChange) {
        // The activation is also lost when a message box opens over the dialog; a scan then leaves
        // the boxes behind it alone. The hook comes back with the activation.
        if (isActiveWindow())
            hookMachineBarcode(this, [this](const QString& code) { barcode(code); });
        else
            unhookMachineBarcode(this);
    }
}

// Overwrites all four boxes with the editor's texts. Anything typed since the last fromBoxes is
// lost, so apart from the first fill the callers run fromBoxes before it.
void TDlgInventario::toBoxes()
{
    edtCantidad->setText(m_editor->cantidad);
    edtLote->setText(m_editor->lote);
    NSerie->setText(m_editor->serie);
    edtCaducidad->setText(m_editor->caducidad);
}

// The editor knows nothing of what is typed until this runs, so it comes before each call of the
// editor's barcode, leaveLoteOSerie and aceptar.
void TDlgInventario::fromBoxes()
{
    m_editor->cantidad = edtCantidad->text();
    m_editor->lote = edtLote->text();
    m_editor->serie = NSerie->text();
    m_editor->caducidad = edtCaducidad->text();
}

// The typed text goes to the editor before the code does, so a scan does not wipe it out. When the
// editor answers false the boxes stay as they are.
void TDlgInventario::barcode(const QString& code)
{
    fromBoxes();
    if (m_editor->barcode(code))
        toBoxes();
}

// Handles the keys of the four boxes and the moment the lot or serial box is left. Returning true
// swallows the event; the rest goes on to the box.
bool TDlgInventario::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter) {
            // Enter presses ACEPTAR in the quantity box and moves to the next field in the others.
            // It is swallowed in both cases, so it does not also reach the dialog's default
            // button.
            if (watched == edtCantidad)
                btnAceptar->click();
            else
                focusNextChild();
            return true;
        }
        if (watched == edtCantidad && key->text() == QLatin1String(".")) {
            // If quantityKey answers the typed dot with another text, that is inserted in its
            // place, over any selection as typing would do. If it answers with the dot, the box
            // takes the key itself.
            const QString k = StockRowEditor::quantityKey(key->text(), QLocale().decimalPoint().at(0));
            if (k != key->text()) {
                edtCantidad->insert(k);
                return true;
            }
        }
        // Backspace is left out by name because its text is a control character and not empty,
        // while keys such as the arrows have no text. The event is not swallowed, so the character
        // still lands in the box.
        if ((watched == edtLote || watched == NSerie) && key->key() != Qt::Key_Backspace && !key->text().isEmpty())
            m_editor->keyTyped(key->text());
    } else if (event->type() == QEvent::FocusOut && (watched == edtLote || watched == NSerie) && !m_accepting) {
        // On true the boxes take the editor's texts and the cursor goes back to the lot, also when
        // it was the serial box that was left.
        fromBoxes();
        if (m_editor->leaveLoteOSerie()) {
            toBoxes();
            edtLote->setFocus();
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// Has the editor check the fields, and puts its texts back in the boxes whether they pass or not.
// On failure the message is shown, the cursor goes to the field named, or to the quantity if the
// switch has no case for it, and the dialog stays open.
void TDlgInventario::aceptar()
{
    // Keeps eventFilter from starting the lot and serial check if a box loses the focus while the
    // editor is at work.
    m_accepting = true;
    fromBoxes();
    const StockRowCheck c = m_editor->aceptar();
    toBoxes();
    m_accepting = false;
    if (!c.ok) {
        MensajeError(c.message);
        QLineEdit* focus = edtCantidad;
        switch (c.focus) {
        case StockRowField::Lote:
            focus = edtLote;
            break;
        case StockRowField::Serie:
            focus = NSerie;
            break;
        case StockRowField::Caducidad:
            focus = edtCaducidad;
            break;
        default:
            break;
        }
        focus->setFocus();
        return;
    }
    accept();
}

void TDlgInventario::closeEvent(QCloseEvent* event)
{
    // The window's close button runs ACEPTAR first: valid data are kept.
    if (isVisible() && result() != QDialog::Accepted) {
        m_accepting = true;
        fromBoxes();
        const StockRowCheck c = m_editor->aceptar();
        m_accepting = false;
        // A failed check gives no message here, and the close goes on to the base class. The test
        // of result() keeps an accepted dialog from being checked again.
        if (c.ok) {
            accept();
            event->accept();
            return;
        }
    }
    TQorvDlgForm::closeEvent(event);
}

// Lot and serial are copied to out even after a cancel, quantity and expiry only after ACEPTAR, so
// a caller has to look at the return value before using out as a whole.
bool EditarInventario(const StockRowInput& input, StockRowValues& out, std::optional<int> iConInven)
{
    TDlgInventario dlg(input, iConInven, QApplication::activeWindow());
    const int r = dlg.exec();
    StockRowEditor& e = dlg.editor();
    out.lote = e.lote;
    out.serie = e.serie;
    if (r != QDialog::Accepted)
        return false;
    out.cantidad = e.resultCantidad();
    out.caducidad = e.resultCaducidad();
    return true;
}

// --- TDlgPacienteMedicamentoInventario --------------------------------------------------

TDlgPacienteMedicamentoInventario::TDlgPacienteMedicamentoInventario(int idPaciente, int idMedicamento,
                                                                     bool createTreatment, ScreenOpeners* screens,
                                                                     QWidget* parent)
    : TQorvDlgForm(parent)
    , m_idPaciente(idPaciente)
    , m_idMedicamento(idMedicamento)
    , m_createTreatment(createTreatment)
    , m_screens(screens)
{
    setObjectName(QStringLiteral("DlgPacienteMedicamentoInventario"));
    setWindowTitle(Lng("CAPTION_MODIFICAR_INVENTARIO_MEDICAMENTO", "MODIFICAR INVENTARIO MEDICAMENTO"));
    if (DM)
        DM->Paciente_SelByID(QString::number(idPaciente));
    auto* root = new QVBoxLayout(this);
    DBGridInventario = namedWidget<QorvGrid>(this, "DBGridInventario");
    m_model = new QStandardItemModel(this);
    DBGridInventario->setSourceModel(m_model);
    root->addWidget(DBGridInventario, 1);
    Nuevo_ = namedWidget<QPushButton>(this, "Nuevo", QStringLiteral("NUEVO"));
    Modificar_ = namedWidget<QPushButton>(this, "Modificar", QStringLiteral("MODIFICAR"));
    Borrar_ = namedWidget<QPushButton>(this, "Borrar", QStringLiteral("BORRAR"));
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {Nuevo_, Modificar_, Borrar_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(Aceptar);
    root->addLayout(buttons);
    formCreated();

    // Without the right to change the stock the list is for reading only: the three buttons are
    // hidden, and the double click below obeys too, as it tests whether Modificar_ is visible.
    const bool profile2 = DM && !Puede(*DM, Derecho::ModificarStock);
    for (QPushButton* b : {Nuevo_, Modificar_, Borrar_})
        b->setVisible(!profile2);
    connect(Nuevo_, &QPushButton::clicked, this, &TDlgPacienteMedicamentoInventario::Nuevo);
    connect(Modificar_, &QPushButton::clicked, this, &TDlgPacienteMedicamentoInventario::Modificar);
    connect(DBGridInventario, &QAbstractItemView::doubleClicked, this, [this] {
        if (Modificar_->isVisible())
            Modificar();
    });
    connect(Borrar_, &QPushButton::clicked, this, &TDlgPacienteMedicamentoInventario::Borrar);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    // While the list is the active window the machine's scans go nowhere;
    // the stock row dialog takes them when it opens.
    hookMachineBarcode(this, [](const QString&) {});
    refrescar();
    resize(860, 420);
}

TDlgPacienteMedicamentoInventario::~TDlgPacienteMedicamentoInventario()
{
    unhookMachineBarcode(this);
}

// Modificar and Borrar use this as an index into m_rows, so the model has to keep the order of
// m_rows, as refrescar does.
int TDlgPacienteMedicamentoInventario::currentRow() const
{
    return DBGridInventario->currentRow();
}

// Reads the rows again and rebuilds the model. The current row is noted first because clearing the
// model loses it, and the headings are set again because clear drops them too.
void TDlgPacienteMedicamentoInventario::refrescar()
{
    const int previous = currentRow();
    m_rows = DM ? FilasInventarioMedicamento(*DM, m_idPaciente, m_idMedicamento) : std::vector<QVariantMap>();
    m_model->clear();
    m_model->setHorizontalHeaderLabels({Lng("CODIGO", "CODIGO"), Lng("MEDICAMENTO", "MEDICAMENTO"), Lng("LOTE", "LOTE"),
                                        Lng("CADUCIDAD", "CADUCIDAD"), Lng("CANTIDAD", "CANTIDAD")});
    for (const QVariantMap& r : m_rows) {
        // The code shown is IDMedicamentoP when the row has one, else idMedicamento. An expiry
        // that is no valid date stays blank, and a quantity of 12.5 reads 12,50.
        const QVariant shown = rowValue(r, QStringLiteral("IDMedicamentoP"));
        const QDate cad = dbToDate(rowValue(r, QStringLiteral("Caducidad")));
        QList<QStandardItem*> items;
        items << new QStandardItem((shown.isNull() ? rowValue(r, QStringLiteral("idMedicamento")) : shown).toString())
              << new QStandardItem(rowValue(r, QStringLiteral("MedicamentoP")).toString())
              << new QStandardItem(rowValue(r, QStringLiteral("Lote")).toString())
              << new QStandardItem(cad.isValid() ? cad.toString(QStringLiteral("dd/MM/yyyy")) : QString())
              << new QStandardItem(QLocale(QLocale::Spanish)
                                       .toString(rowValue(r, QStringLiteral("CantidadRestante")).toDouble(), 'f', 2));
        m_model->appendRow(items);
    }
    DBGridInventario->horizontalHeader()->setStretchLastSection(true);
    DBGridInventario->setColumnWidth(1, 340);
    // Keeps the selection near its old place: with the last of three rows deleted, previous is 2,
    // two rows are left and row is 1. A previous of -1 gives row 0. With no rows the result is -1,
    // so nothing is selected and both buttons are disabled.
    const int row = qMin(qMax(previous, 0), m_model->rowCount() - 1);
    if (row >= 0)
        DBGridInventario->selectRow(row);
    // Changing and deleting act on a row: without one they are not offered.
    for (QPushButton* b : {Modificar_, Borrar_})
        b->setEnabled(row >= 0);
}

// Edits the current row and reads the list again however it went. The stock recalculation is
// handed to ModificarFilaInventario as a callback, and is called directly when the outcome is not
// Saved or the edit was cancelled.
void TDlgPacienteMedicamentoInventario::Modificar()
{
    const int row = currentRow();
    if (!DM || row < 0 || row >= int(m_rows.size()))
        return;
    const QVariantMap r = m_rows[size_t(row)];
    const int med = rowValue(r, QStringLiteral("idMedicamento")).toInt();
    StockRowInput in;
    in.idMedicamento = rowValue(r, QStringLiteral("idMedicamento")).toString();
    in.idMedicamentoReal = rowValue(r, QStringLiteral("IdMedicamentoReal")).toString();
    in.lote = rowValue(r, QStringLiteral("Lote")).toString();
    in.serie = rowValue(r, QStringLiteral("NSerie")).toString();
    // The full stored date is kept beside the text to edit: 15/03/2027 is shown as 03/2027, and
    // only caducidadGuardada still has the day. It goes back below among the values the edit
    // started from.
    in.caducidadGuardada = dbToDate(rowValue(r, QStringLiteral("Caducidad")));
    in.caducidad = in.caducidadGuardada.isValid() ? in.caducidadGuardada.toString(QStringLiteral("MM/yyyy"))
                                                  : QString();
    const QDateTime asignada = dbToDateTime(rowValue(r, QStringLiteral("FechaAsignacion")));
    in.infoText = asignada.isValid() ? asignada.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
    in.cantidad = rowValue(r, QStringLiteral("CantidadRestante")).toDouble();
    StockRowValues v;
    const bool accepted = EditarInventario(in, v, stockSwitchOf(m_idPaciente));
    try {
        if (accepted) {
            const StockEditOutcome o = ModificarFilaInventario(
                *DM, rowValue(r, QStringLiteral("idInventario")).toInt(), v,
                [this, med](const StockRow&) { RecalcularStockSPD(*DM, m_idPaciente, med); },
                StockRowValues{in.cantidad, in.lote, in.serie, in.caducidadGuardada});
            if (o != StockEditOutcome::Saved) {
                RecalcularStockSPD(*DM, m_idPaciente, med);
                // Nothing written: the list shows the stock as it now stands.
                MensajeAviso(StockEditRefusal(o, m_idPaciente));
            }
        } else {
            RecalcularStockSPD(*DM, m_idPaciente, med);
        }
    } catch (const DatabaseError& e) {
        // The error is posted and goes no further, so the list is still read again and shows what
        // is stored.
        DM->PostError(e.text());
    }
    refrescar();
    Aceptar->setFocus();
}

void TDlgPacienteMedicamentoInventario::Borrar()
{
    const int row = currentRow();
    if (!DM || row < 0 || row >= int(m_rows.size()))
        return;
    if (Confirmar(Lng("QST_ELIMINAR_INVENTARIO", "¿ESTA SEGURO QUE QUIERE ELIMINAR EL MEDICAMENTE DEL INVENTARIO?"))
        != kAnswerYes)
        return;
    try {
        // PacienteEliminado is asked only when the deletion returns false, to tell the user that
        // the patient is gone. If the patient is still there no message comes, and the list is
        // just read again.
        if (!BorrarFilaInventario(*DM, rowValue(m_rows[size_t(row)], QStringLiteral("idInventario")).toInt())
            && PacienteEliminado(DM->mainDb(), m_idPaciente))
            MensajeAviso(TextoPacienteEliminado(m_idPaciente));
    } catch (const DatabaseError& e) {
        DM->PostError(e.text());
    }
    refrescar();
    Aceptar->setFocus();
}

void TDlgPacienteMedicamentoInventario::Nuevo()
{
    if (!DM)
        return;
    const QVariant tiene = DM->fgleerdato(QStringLiteral("SELECT ITieneTrata FROM Paciente WHERE idPaciente = :p"),
                                          {{QStringLiteral("p"), m_idPaciente}});
    // Only a stored 0 turns the new treatment off; null or blank keeps the choice given to the
    // constructor. Once off, it stays off while this dialog lives.
    if (!tiene.isNull() && !tiene.toString().isEmpty() && tiene.toInt() == 0)
        m_createTreatment = false;
    if (!m_screens || !m_screens->contains(screenname::PackIntake)) {
        LogWrite(QStringLiteral(": INVENTARIO: no pack intake"));
        return;
    }
    // The pack intake answers through the pointer passed as "result", so it has to be finished
    // with this map when open returns.
    QVariantMap result;
    ScreenContext c = m_screens->context();
    c.arguments = {{QStringLiteral("idPaciente"), m_idPaciente},
                   {QStringLiteral("code"), QString::number(m_idMedicamento)},
                   {QStringLiteral("allowNewTreatment"), m_createTreatment},
                   {QStringLiteral("addToStock"), true},
                   {QStringLiteral("result"), QVariant::fromValue(&result)}};
    m_screens->open(screenname::PackIntake, c);
    // A map without "accepted" gives false, so an intake that left no answer counts as cancelled.
    if (result.value(QStringLiteral("accepted")).toBool()) {
        try {
            RecalcularStockSPD(*DM, m_idPaciente, m_idMedicamento);
        } catch (const DatabaseError& e) {
            DM->PostError(e.text());
        }
    }
    refrescar();
    Aceptar->setFocus();
}

// True means closed with ACEPTAR. Changes and deletions are stored as they are made, so false does
// not mean that the stock is as it was.
bool EditarInventarioPaciente(int idPaciente, int idMedicamento, bool createTreatment, ScreenOpeners* screens)
{
    TDlgPacienteMedicamentoInventario dlg(idPaciente, idMedicamento, createTreatment, screens,
                                          QApplication::activeWindow());
    return dlg.exec() == QDialog::Accepted;
}

} // namespace qorv

#include "moc_DlgInventario.cpp"

/*
 * Runs the dialog that identifies one pack by typed code, list choice or machine scan. The values
 * and rules live in a MedicationPicker and the boxes are only a view of it: fromBoxes copies the
 * text in before the picker is asked something, toBoxes writes its answer back, and followList
 * then lines a list up with its code. eventFilter turns key presses and focus moves into the
 * picker's typing, enter and leave calls. SelectMedicamento runs the dialog modally and hands the
 * picker's result to the caller.
 */
#include "catalogue/ui/DlgMedicamento.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "catalogue/ui/CatalogueUi.h"
#include "data/DataModule.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

// The patient's own setting, kept apart from "not set": without a data module or patient, or with
// a null or blank column, the picker gets nullopt, while a stored 0 arrives as 0.
std::optional<int> patientStockSwitch()
{
    if (!DM || !DM->Paciente())
        return std::nullopt;
    const QVariant v = DM->pacienteValue(QStringLiteral("IConInven"));
    if (v.isNull() || !v.isValid() || v.toString().trimmed().isEmpty())
        return std::nullopt;
    return v.toInt();
}

void fillList(QComboBox* box, const std::vector<std::pair<int, QString>>& items)
{
    box->clear();
    // Row 0 is blank and carries no code. followList falls back to it, so it has to stay first.
    box->addItem(QString(), QVariant());
    for (const auto& [code, text] : items)
        box->addItem(text, code);
}

} // namespace

// The boxes and lists must exist before the picker's opening values are written, and the signals
// and event filters are attached last, so that the initial fill doesn't run the handlers meant for
// the user's actions.
TDlgMedicamento::TDlgMedicamento(bool addToStock, const QString& expected, bool checkExpected, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgMedicamento"));
    setWindowTitle(Lng(QStringLiteral("CAPTION_INTRODUCIR_MEDICAMENTO"), QStringLiteral("INTRODUCIR MEDICAMENTO")));
    MedicationStore store;
    m_picker = std::make_unique<MedicationPicker>(store, PickerSettings::fromPreferences(), addToStock, expected,
                                                  checkExpected, patientStockSwitch());

    edtCodigo = namedWidget<QLineEdit>(this, "edtCodigo");
    DBLookupComboBox1 = namedWidget<QComboBox>(this, "DBLookupComboBox1");
    edtLote = namedWidget<QLineEdit>(this, "edtLote");
    edtCaducidad = namedWidget<QLineEdit>(this, "edtCaducidad");
    NSerie = namedWidget<QLineEdit>(this, "NSerie");
    Pactivo = namedWidget<QFrame>(this, "Pactivo");
    edtCodPA = namedWidget<QLineEdit>(Pactivo, "edtCodPA");
    DBLookupComboBox2 = namedWidget<QComboBox>(Pactivo, "DBLookupComboBox2");
    for (QComboBox* c : {DBLookupComboBox1, DBLookupComboBox2}) {
        c->setMinimumWidth(360);
        c->setMaxVisibleItems(20);
    }
    fillList(DBLookupComboBox1, store.commercial());
    fillList(DBLookupComboBox2, store.activeIngredients());
    // The medicine chosen reads whole, its name and its description: the
    // list, on a row of its own, is as wide as its longest choice, as far
    // as the screen allows beside the dialog's margins.
    {
        const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
        // What is left after the margins: a desktop 1920 wide gives 1920 - 48 - 16 = 1856.
        const int room = shown ? shown->availableGeometry().width() - 2 * 24 - 2 * 8 : 1000;
        // std::clamp needs its upper bound to be no less than the lower one, so a narrow screen
        // (room 300) gives the range 360 to 360.
        DBLookupComboBox1->setMinimumWidth(
            std::clamp(comboWidthShowingEveryChoice(DBLookupComboBox1), 360, std::max(360, room)));
    }

    auto* paLayout = new QFormLayout(Pactivo);
    paLayout->setContentsMargins(0, 0, 0, 0);
    paLayout->addRow(namedWidget<QLabel>(Pactivo, "LabelCodPA", QStringLiteral("CÓDIGO PRINCIPIO ACTIVO")), edtCodPA);
    paLayout->addRow(namedWidget<QLabel>(Pactivo, "LabelPA", QStringLiteral("PRINCIPIO ACTIVO")), DBLookupComboBox2);

    auto* form = new QFormLayout;
    form->addRow(namedWidget<QLabel>(this, "LabelCodigo", QStringLiteral("CÓDIGO MEDICAMENTO")), edtCodigo);
    form->addRow(DBLookupComboBox1);
    form->addRow(namedWidget<QLabel>(this, "LabelLote", QStringLiteral("LOTE")), edtLote);
    form->addRow(namedWidget<QLabel>(this, "LabelCaducidad", QStringLiteral("CADUCIDAD")), edtCaducidad);
    form->addRow(namedWidget<QLabel>(this, "LabelSerie", QStringLiteral("Nª SERIE")), NSerie);
    auto* fields = new QVBoxLayout;
    fields->addLayout(form);
    fields->addWidget(Pactivo);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    layOutForm(fields, {btnAceptar});
    formCreated();

    Pactivo->setVisible(m_picker->principioActivoVisible());
    m_picker->open();
    toBoxes();
    followList(DBLookupComboBox1, edtCodigo->text());
    followList(DBLookupComboBox2, edtCodPA->text());

    // textEdited fires for the user's typing but not for setText, so each handler that calls
    // toBoxes has to move the list itself.
    connect(edtCodigo, &QLineEdit::textEdited, this, [this](const QString& t) { followList(DBLookupComboBox1, t); });
    connect(edtCodPA, &QLineEdit::textEdited, this, [this](const QString& t) { followList(DBLookupComboBox2, t); });
    // activated comes from the user's choice alone; the setCurrentIndex in followList doesn't come
    // back here.
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this](int i) {
        const QVariant picked = DBLookupComboBox1->itemData(i);
        const QString code = picked.isValid() ? picked.toString() : QString();
        // Typed text goes to the picker first, or the toBoxes below would overwrite it with older
        // values.
        fromBoxes();
        if (m_picker->eleccionCambiaEnvase(code)) {
            // The scanned lot and expiry belong to the scanned medication.
            const int scanned = DBLookupComboBox1->findData(m_picker->medicamentoEscaneado().toInt());
            // Position 0 is the blank row and -1 means not listed; in both cases the question
            // shows the scanned code itself.
            const QString name = scanned > 0 ? DBLookupComboBox1->itemText(scanned) : m_picker->medicamentoEscaneado();
            if (Confirmar(
                    Lng(QStringLiteral("QST_CAMBIAR_MEDICAMENTO_LEIDO"),
                        QStringLiteral("EL ENVASE LEÍDO ES %1. SI ELIGE OTRO MEDICAMENTO, SE BORRARÁN EL LOTE Y LA "
                                       "CADUCIDAD LEÍDOS. ¿DESEA CAMBIAR DE MEDICAMENTO?"))
                        .arg(name))
                != kAnswerYes) {
                // The combo has already moved when this runs, so a refusal sets it back to the
                // code still in the box.
                followList(DBLookupComboBox1, edtCodigo->text());
                return;
            }
        }
        m_picker->elegirDeLista(code);
        toBoxes();
    });
    connect(DBLookupComboBox2, &QComboBox::activated, this, [this](int i) {
        const QVariant code = DBLookupComboBox2->itemData(i);
        // Only the box changes here; the picker receives the code with the next fromBoxes, on
        // leaving a box or accepting.
        edtCodPA->setText(code.isValid() ? code.toString() : QString());
    });
    connect(btnAceptar, &QPushButton::clicked, this, &TDlgMedicamento::aceptar);
    for (QLineEdit* e : {edtCodigo, edtCodPA, edtLote, edtCaducidad, NSerie})
        e->installEventFilter(this);
    hookMachineBarcode(this, [this](const QString& code) { barcode(code); });
}

TDlgMedicamento::~TDlgMedicamento()
{
    // The hooked lambda captures this dialog, so it must not outlive it.
    unhookMachineBarcode(this);
}

// The list's data are numbers, so the code is compared as one: " 0123 " finds the row of 123. Text
// that is no number, or a code not listed, shows the blank row.
void TDlgMedicamento::followList(QComboBox* list, const QString& code)
{
    bool ok = false;
    const int n = code.trimmed().toInt(&ok);
    const int i = ok ? list->findData(n) : -1;
    list->setCurrentIndex(i < 0 ? 0 : i);
}

// m_syncing makes eventFilter ignore a focus-out while only some of the boxes hold the new values.
void TDlgMedicamento::toBoxes()
{
    m_syncing = true;
    edtCodigo->setText(m_picker->codigo);
    edtCodPA->setText(m_picker->codPA);
    edtLote->setText(m_picker->lote);
    edtCaducidad->setText(m_picker->caducidad);
    NSerie->setText(m_picker->serie);
    m_syncing = false;
}

void TDlgMedicamento::fromBoxes()
{
    m_picker->codigo = edtCodigo->text();
    m_picker->codPA = edtCodPA->text();
    m_picker->lote = edtLote->text();
    m_picker->caducidad = edtCaducidad->text();
    m_picker->serie = NSerie->text();
}

// Moving the focus to the lot first lets a half-typed code finish its leaveCodigo handling before
// the scan is applied, not after it, where it would act on the scanned values. The focus ends on
// the accept button, so Enter can confirm.
void TDlgMedicamento::barcode(const QString& code)
{
    edtLote->setFocus();
    fromBoxes();
    m_picker->barcode(code);
    toBoxes();
    followList(DBLookupComboBox1, edtCodigo->text());
    btnAceptar->setFocus();
}

bool TDlgMedicamento::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The picker is told of characters typed in the code box only; Enter, Backspace and keys
        // without text, such as the arrows, are left out.
        if (watched == edtCodigo && !enter && key->key() != Qt::Key_Backspace && !key->text().isEmpty())
            m_picker->keyTyped(key->text());
        if (enter) {
            // Enter walks code, lot, expiry and then accepts; from the serial or the active
            // ingredient code it goes to the next widget in tab order.
            if (watched == edtCodigo)
                edtLote->setFocus();
            else if (watched == edtLote)
                edtCaducidad->setFocus();
            else if (watched == edtCaducidad)
                btnAceptar->click();
            else
                focusNextChild();
            // Consumed here, so the dialog doesn't also take Enter as a press of its default
            // button.
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && (watched == edtLote || watched == NSerie)) {
        m_picker->enterLoteOSerie();
    } else if (event->type() == QEvent::FocusOut && !m_syncing) {
        // Focus-out also comes when the window is deactivated, so the leave calls can run more
        // than once over the same text. Leaving the expiry only copies the boxes.
        fromBoxes();
        if (watched == edtCodigo) {
            m_picker->leaveCodigo();
            toBoxes();
            followList(DBLookupComboBox1, edtCodigo->text());
        } else if (watched == edtCodPA) {
            m_picker->leaveCodPA();
            toBoxes();
            followList(DBLookupComboBox2, edtCodPA->text());
        } else if (watched == edtLote || watched == NSerie) {
            m_picker->leaveLoteOSerie();
            toBoxes();
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

void TDlgMedicamento::aceptar()
{
    fromBoxes();
    // The picker's check may leave other values than those typed, so the boxes are rewritten
    // before the outcome is looked at.
    const PickerCheck c = m_picker->aceptar();
    m_syncing = true;
    toBoxes();
    m_syncing = false;
    if (!c.ok) {
        MensajeError(c.message);
        // The code box takes the focus for any field the switch doesn't name.
        QLineEdit* focus = edtCodigo;
        switch (c.focus) {
        case PickerField::CodPA:
            focus = edtCodPA;
            break;
        case PickerField::Lote:
            focus = edtLote;
            break;
        case PickerField::Caducidad:
            focus = edtCaducidad;
            break;
        case PickerField::Serie:
            focus = NSerie;
            break;
        default:
            break;
        }
        focus->setFocus();
        return;
    }
    accept();
}

// code goes in as the expected medication and comes out as the chosen one. On cancel none of the
// references is touched, so the caller keeps its values.
bool SelectMedicamento(bool addToStock, QString& code, QString& lot, QString& serial, QString& expiry,
                       QString& realCode, bool checkExpected)
{
    TDlgMedicamento dlg(addToStock, code, checkExpected);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const PickerResult r = dlg.picker().result();
    code = r.code;
    realCode = r.realCode;
    lot = r.lot;
    serial = r.serial;
    expiry = r.expiry;
    return true;
}

} // namespace qorv

#include "moc_DlgMedicamento.cpp"

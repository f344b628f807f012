/*
 * Small modal dialogs and the free functions that run them: each function builds its dialog on the
 * stack, fills it, calls exec and hands back the result. They ask for one text, ask for one or two
 * dates, keep the GTIN codes of a medication, and show a catalogue load while it runs. The GTIN
 * dialog takes its entries through the single-value dialog. Date checks, code storage and the load
 * itself are done by functions and objects called from here; the dialogs move values between those
 * and the widgets. Each constructor creates and lays out its widgets, calls formCreated and then
 * connects its buttons.
 */
#include "catalogue/ui/SmallDialogs.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "catalogue/ui/CatalogueUi.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// In a Qt format MM is the month; lower-case mm would mean minutes.
const QString kShortDate = QStringLiteral("dd/MM/yyyy");

// A date picker that can show nothing while it keeps its own date (the
// date compared on ACEPTAR and the one its calendar opens on). Qt takes no
// display format without a date section, so the blank is drawn here.
void showDate(QDateEdit* e, bool shown)
{
    // Set before the redraw below, because textFromDateTime reads this property to choose between
    // the date and an empty text.
    e->setProperty("shown", shown);
    e->setDisplayFormat(kShortDate);
    // The text is drawn again for the picker's own date; that is no choice
    // of the user's.
    const QSignalBlocker quiet(e);
    const QDate own = e->date();
    // Setting the date already held would not redraw the text, so the date steps away and back:
    // 05/03/2024 goes to 06/03/2024 and returns. Both steps need the signal blocker, since
    // dateChanged is connected to a handler that shows the date, which would undo a request to
    // hide it.
    e->setDate(own.addDays(1));
    e->setDate(own);
}

// The blank is a matter of text only. date() still gives a real day while the field looks empty,
// so a reader must look at the "shown" property as well, as TDlgSelectFecha::picker does.
class BlankableDateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    QString textFromDateTime(const QDateTime& dt) const override
    {
        return property("shown").toBool() ? QDateEdit::textFromDateTime(dt) : QString();
    }
    // A key that edits the date brings the date back first, so that what
    // is typed lands in its day, month and year.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int k = event->key();
        const bool moves = k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Return || k == Qt::Key_Enter
            || k == Qt::Key_Escape;
        // Tab, Return and Escape carry a text of their own, so they are ruled out by name;
        // otherwise merely passing through a blank field would fill it in. Up and Down carry no
        // text but do step the date, so they are named too.
        if (!property("shown").toBool() && !moves
            && (!event->text().isEmpty() || k == Qt::Key_Up || k == Qt::Key_Down)) {
            showDate(this, true);
            // Typing starts at the day: the first digit of 05 goes there, whichever section was
            // current before.
            setSelectedSection(QDateTimeEdit::DaySection);
        }
        QDateEdit::keyPressEvent(event);
    }
};

} // namespace

// --- Single value ---------------------------------------------------------------------

TDlgEditField::TDlgEditField(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgEditField"));
    LLiteral = namedWidget<QLabel>(this, "LLiteral");
    vCampoEdit = namedWidget<QLineEdit>(this, "vCampoEdit");
    vCampoEdit->setMinimumWidth(320);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    auto* fields = new QVBoxLayout;
    fields->addWidget(LLiteral);
    fields->addWidget(vCampoEdit);
    layOutForm(fields, {btnAceptar, btnCancelar});
    formCreated();
    // "ACEPTAR" answers on the press, as the design's label did.
    connect(btnAceptar, &QPushButton::pressed, this, [this] {
        // Only an empty text is refused, and the dialog then stays open; a lone space passes.
        if (vCampoEdit->text().isEmpty()) {
            MensajeError(Lng(QStringLiteral("ERR_DATO_FORMATO"), QStringLiteral("EL DATO A INTRODUCIR ES INCORRECTO")));
            vCampoEdit->setFocus();
            return;
        }
        accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // A scanned code replaces whatever was typed and still waits for ACEPTAR.
    hookMachineBarcode(this, [this](const QString& code) { vCampoEdit->setText(code); });
}

TDlgEditField::~TDlgEditField()
{
    // The hooked function writes to this dialog's edit, so the hook must not outlive the dialog.
    unhookMachineBarcode(this);
}

// After a cancel, value holds the initial text and not what was typed. A caller that ignores the
// answer therefore goes on with the text it passed in.
bool EditField(const QString& caption, const QString& label, const QString& initial, QString& value)
{
    TDlgEditField dlg;
    dlg.setWindowTitle(caption);
    dlg.LLiteral->setText(label);
    dlg.vCampoEdit->setText(initial);
    const bool ok = dlg.exec() == QDialog::Accepted;
    value = ok ? dlg.vCampoEdit->text() : initial;
    return ok;
}

// --- Dates ----------------------------------------------------------------------------------

TDlgSelectFecha::TDlgSelectFecha(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgSelectFecha"));
    LLiteral = namedWidget<QLabel>(this, "LLiteral");
    lLiteralFF = namedWidget<QLabel>(this, "lLiteralFF");
    edtFecha = namedWidget<BlankableDateEdit>(this, "edtFecha");
    EDTFechaFF = namedWidget<BlankableDateEdit>(this, "EDTFechaFF");
    for (QDateEdit* e : {edtFecha, EDTFechaFF}) {
        // This has to come before the calendarWidget() call below, which gives null for an edit
        // without a calendar popup.
        e->setCalendarPopup(true);
        e->setDate(QDate::currentDate());
        setShown(e, false);
        // Choosing a date shows it, also the day the picker already holds.
        connect(e, &QDateEdit::dateChanged, this, [e] { setShown(e, true); });
        connect(e->calendarWidget(), &QCalendarWidget::clicked, this, [e] { setShown(e, true); });
    }
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    auto* fields = new QFormLayout;
    fields->addRow(LLiteral, edtFecha);
    fields->addRow(lLiteralFF, EDTFechaFF);
    layOutForm(fields, {btnAceptar, btnCancelar});
    formCreated();
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        // The shown flags travel with the dates, so the check can tell a blank field from one that
        // shows today. On a refusal the dialog stays open, with the focus on the field that
        // focusEnd points to.
        const DateCheck c = ComprobarFechas(picker(edtFecha), picker(EDTFechaFF), askEnd, acceptEmpty);
        if (!c.ok) {
            MensajeError(c.message);
            (c.focusEnd ? EDTFechaFF : edtFecha)->setFocus();
            return;
        }
        accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgSelectFecha::setShown(QDateEdit* e, bool shown)
{
    showDate(e, shown);
}

DatePicker TDlgSelectFecha::picker(const QDateEdit* e)
{
    return DatePicker{e->date(), e->property("shown").toBool()};
}

// Both variants go in as the dates to show first and are passed to ResultadoFechas at the end. An
// empty endLabel means that one date is asked for: the end field is hidden and endDate is not read
// into it.
bool SelectFecha(const QString& caption, const QString& label, const QString& endLabel, bool acceptEmpty,
                 QVariant& startDate, QVariant& endDate)
{
    TDlgSelectFecha dlg;
    dlg.setWindowTitle(caption);
    dlg.LLiteral->setText(label);
    dlg.lLiteralFF->setText(endLabel);
    dlg.acceptEmpty = acceptEmpty;
    dlg.askEnd = !endLabel.isEmpty();
    const auto put = [](QDateEdit* e, const QVariant& v) {
        if (v.isNull() || !v.isValid())
            return;
        // The value is read through its text; if that gives no valid date, the field stays blank
        // with today underneath.
        const QDate d = LeerFechaCorta(v.toString());
        if (d.isValid()) {
            e->setDate(d);
            // setDate alone is not enough: when d is today the picker already holds it, no
            // dateChanged comes and the field would stay blank.
            TDlgSelectFecha::setShown(e, true);
        }
    };
    put(dlg.edtFecha, startDate);
    if (dlg.askEnd)
        put(dlg.EDTFechaFF, endDate);
    dlg.lLiteralFF->setVisible(dlg.askEnd);
    dlg.EDTFechaFF->setVisible(dlg.askEnd);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Called after a cancel too, with ok false, so that one function settles both results.
    ResultadoFechas(ok, TDlgSelectFecha::picker(dlg.edtFecha), TDlgSelectFecha::picker(dlg.EDTFechaFF), dlg.askEnd,
                    acceptEmpty, startDate, endDate);
    return ok;
}

// --- GTIN codes -------------------------------------------------------------------------------

TDlgMediCamentoGtin::TDlgMediCamentoGtin(int idMedicamento, const QString& description, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_codes(std::make_unique<GtinCodes>(MedicationStore(), idMedicamento))
{
    setObjectName(QStringLiteral("DlgMediCamentoGtin"));
    setWindowTitle(QString::number(idMedicamento));
    auto* header = namedWidget<QLabel>(this, "Label1", QStringLiteral("CODIGOS GTIN"));
    lMediDesc = namedWidget<QLabel>(this, "lMediDesc", description);
    markDataField(lMediDesc);
    setWidgetTag(lMediDesc, 1);
    DBGridInventario = namedWidget<QTableWidget>(this, "DBGridInventario", 0, 1);
    DBGridInventario->setHorizontalHeaderLabels({QStringLiteral("GTIN")});
    DBGridInventario->horizontalHeader()->setStretchLastSection(true);
    DBGridInventario->verticalHeader()->setVisible(false);
    DBGridInventario->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridInventario->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed in, so changes go through the buttons and reach m_codes.
    DBGridInventario->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridInventario->setMinimumSize(360, 200);
    btnNuevo = formButton("btnNuevo", QStringLiteral("NUEVO"));
    btnModificar = formButton("btnModificar", QStringLiteral("MODIFICAR"));
    btnBorrar = formButton("btnBorrar", QStringLiteral("BORRAR"));
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnAceptar->setDefault(true);
    auto* fields = new QVBoxLayout;
    fields->addWidget(header);
    fields->addWidget(lMediDesc);
    fields->addWidget(DBGridInventario, 1);
    layOutForm(fields, {btnNuevo, btnModificar, btnBorrar, btnAceptar});
    formCreated();
    // Comes after the buttons are made, because refresh also enables or disables two of them.
    refresh();

    connect(btnNuevo, &QPushButton::clicked, this, [this] {
        QString value;
        EditField(QStringLiteral("GTIN ADD"), QStringLiteral("GTIN CODE"), QString(), value);
        m_codes->add(value);
        refresh();
    });
    connect(btnModificar, &QPushButton::clicked, this, [this] {
        const QString old = currentGtin();
        if (old.isEmpty())
            return;
        QString value;
        // After a cancel, value equals old, so modify is called with the same code twice.
        EditField(QStringLiteral("GTIN UPDATE"), QStringLiteral("GTIN CODE"), old, value);
        m_codes->modify(old, value);
        refresh();
    });
    connect(btnBorrar, &QPushButton::clicked, this, [this] {
        const QString gtin = currentGtin();
        if (gtin.isEmpty())
            return;
        if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_TABMAESTRA"),
                          QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR ELEMENTO DE LA LISTA?")))
            == kAnswerYes)
            m_codes->remove(gtin);
        // The list is read again whichever way the question was answered.
        refresh();
    });
    connect(btnAceptar, &QPushButton::clicked, this, &QDialog::accept);
}

// Fills the grid again from m_codes and keeps the selection by code, not by row: if the selected
// code moves from row 1 to row 2, row 2 is selected. The code must be read before the rows are
// replaced.
void TDlgMediCamentoGtin::refresh()
{
    const QString keep = currentGtin();
    const QStringList list = m_codes->list();
    DBGridInventario->setRowCount(int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        DBGridInventario->setItem(i, 0, new QTableWidgetItem(list.at(i)));
        if (list.at(i) == keep)
            DBGridInventario->selectRow(i);
    }
    // Covers the first fill, when no row is current yet.
    if (DBGridInventario->currentRow() < 0 && !list.isEmpty())
        DBGridInventario->selectRow(0);
    // Changing and deleting act on a code: without one they are not offered.
    for (QPushButton* b : {btnModificar, btnBorrar})
        b->setEnabled(!list.isEmpty());
}

// Gives an empty string when no row is current or the row has no item; the change and delete
// handlers then do nothing.
QString TDlgMediCamentoGtin::currentGtin() const
{
    const int r = DBGridInventario->currentRow();
    if (r < 0 || !DBGridInventario->item(r, 0))
        return {};
    return DBGridInventario->item(r, 0)->text();
}

// Each button has already passed its change to m_codes, so the answer tells only how the dialog
// was closed.
bool ShowMedicamentoGtin(int idMedicamento, const QString& description)
{
    TDlgMediCamentoGtin dlg(idMedicamento, description);
    return dlg.exec() == QDialog::Accepted;
}

// --- Loading --------------------------------------------------------------------------------------

TDlgLOADMedicamentos::TDlgLOADMedicamentos(int country, const QString& file, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_country(country)
    , m_file(file)
{
    setObjectName(QStringLiteral("DlgLOADMedicamentos"));
    setWindowTitle(QStringLiteral("UPDATE"));
    texto = namedWidget<QLabel>(this, "texto");
    setWidgetTag(texto, 1);
    texto->setText(Lng(QStringLiteral("MSG_PROCESO_DE_ACTUALIZACION_EN_CURSO"),
                       QStringLiteral("PROCESO DE ACTUALIZACION EN CURSO")));
    texto->setStyleSheet(QStringLiteral("color: red;"));
    texto->setWordWrap(true);
    texto->setMinimumWidth(420);
    ProgressBar1 = namedWidget<QProgressBar>(this, "ProgressBar1");
    ProgressBar1->setValue(0);
    btnCerrar = formButton("btnCerrar", QStringLiteral("CERRAR"));
    // Stays disabled until runLoad has its report.
    btnCerrar->setEnabled(false);
    auto* fields = new QVBoxLayout;
    fields->addWidget(texto);
    fields->addWidget(ProgressBar1);
    layOutForm(fields, {btnCerrar});
    formCreated();
    connect(btnCerrar, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgLOADMedicamentos::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    // The load runs once, after the dialog has been painted.
    if (!m_started) {
        // A dialog can be shown more than once, for example after being minimised; the flag keeps
        // a later show from starting a second load.
        m_started = true;
        QTimer::singleShot(0, this, &TDlgLOADMedicamentos::runLoad);
    }
}

// Runs the load on the GUI thread, so the window repaints only where events are processed by hand.
void TDlgLOADMedicamentos::runLoad()
{
    QApplication::processEvents();
    int last = -1;
    m_report = LoadCatalogueFile(MedicationStore().db(), m_country, m_file, [this, &last](int done, int total) {
        // The maximum is set before the value, as a progress bar ignores values outside its range.
        // At least 1, because a range of 0 to 0 would show a busy bar.
        ProgressBar1->setMaximum(std::max(total, 1));
        // Painting every line would cost more than the load itself.
        if (done == total || done - last >= 200) {
            last = done;
            ProgressBar1->setValue(done);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    });
    btnCerrar->setEnabled(true);
    switch (m_report.outcome) {
    case CatalogueLoadReport::Outcome::FileMissing:
        // Nothing to load: the dialog stays until the user closes it.
        texto->setText(m_report.summary());
        return;
    case CatalogueLoadReport::Outcome::Failed:
        MensajeError(m_report.summary());
        break;
    case CatalogueLoadReport::Outcome::Loaded:
        if (!m_report.dropped.isEmpty())
            MensajeAviso(m_report.summary());
        break;
    case CatalogueLoadReport::Outcome::NothingToLoad:
        break;
    }
    // Every outcome but a missing file closes the dialog by itself, after its message if it has
    // one. A successful load ends in reject too, so the result of exec says nothing about it.
    reject();
}

CatalogueLoadReport ShowDlgLOADMedicamentos(int country, const QString& file)
{
    TDlgLOADMedicamentos dlg(country, file);
    QApplication::processEvents();
    dlg.exec();
    // The report is the real answer; it is read while the dialog still exists.
    return dlg.report();
}

} // namespace qorv

#include "moc_SmallDialogs.cpp"

/*
 * Drives the desk where a category's loads are delivered or, with the constructor's flag set,
 * validated. The constructor builds the widgets, gives the desk object its dialogs and printing as
 * callbacks and wires the signals; firstShown then fills the date boxes and reads the first list.
 * User actions go to the desk, which holds the list, and showList redraws it afterwards. Start
 * date and pickup date are alternative filters: choosing one blanks the other, with m_filling
 * raised so that the blanking is not taken for a choice. Without a data module there is no desk,
 * and the actions return at once.
 */
#include "validation/ui/FormCategoriaEntrega.h"

#include "app/ui/FormStrings.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/RowActions.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "data/DataModule.h"
#include "settings/Preferences.h"
#include "validation/ui/AdherenceUi.h"
#include "validation/ui/DlgEntregaBlister.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace qorv {

namespace {

// A batch that did something says how many loads: the list emptying alone
// does not tell a pharmacist whether they were saved.
void informarLote(const BatchOutcome& o, bool validacion)
{
    // With done at 0 no message is shown from here, even when the outcome counts skipped or failed
    // loads.
    if (o.refused || o.done == 0)
        return;
    QString texto = validacion ? adhTxt("MSG_CARGAS_VALIDADAS", "CARGAS VALIDADAS: %1").arg(o.done)
                               : adhTxt("MSG_CARGAS_ENTREGADAS", "CARGAS ENTREGADAS: %1").arg(o.done);
    // The extra lines appear just for counts above zero: 5 done, 2 skipped and 1 failed give three
    // lines, 5 done alone gives one.
    if (o.skipped > 0)
        texto += u'\n' + adhTxt("MSG_CARGAS_YA_HECHAS", "YA HECHAS POR OTRO PUESTO: %1").arg(o.skipped);
    if (!o.failed.isEmpty())
        texto += u'\n' + adhTxt("MSG_CARGAS_FALLIDAS", "NO SE HAN PODIDO GUARDAR: %1").arg(o.failed.size());
    MensajeInformacion(texto);
}

} // namespace

TFormCategoriaEntrega::TFormCategoriaEntrega(const ScreenContext& c, bool validacion, DeliveryScreenServices services)
    : CategoryDeskScreen(c, QStringLiteral("FormCategoriaEntrega"),
                         // The validation list is named as its menu entry is.
                         validacion ? adhTxt("CAPTION_MENU_CAT_VAL", "Validacion por Categoria")
                                    : adhTxt("CAPTION_ENTREGA_BLISTER", "Entrega Blister"),
                         validacion ? 37 : 38, std::move(services))
{
    // The delivery and the validation by category share this form: each
    // use's title is its own key, not one key of the form.
    markDataField(this);
    markDataField(lblTitulo);
    // Widgets join this row from left to right in the order they are created below: dates, pickup
    // fields, code box, buttons.
    QHBoxLayout* head = dateRow("LInicio", QStringLiteral("FECHA INICIO"));
    // The pickup date and mode, for country "3".
    LRecogida = namedWidget<QLabel>(this, "LRecogida", QStringLiteral("FECHA RECOGIDA"));
    CRecogida = namedWidget<QComboBox>(this, "CRecogida");
    markDataField(CRecogida);
    CRecogida->setEditable(true);
    CRecogida->setMinimumWidth(120);
    LRecoger = namedWidget<QLabel>(this, "LRecoger", QStringLiteral("RECOGER "));
    CLRecoger = namedWidget<QComboBox>(this, "CLRecoger");
    // The desk gets the position of the item, not its text: 0 is collection at the pharmacy, 1 is
    // sending to the residence. Changing this order would change what pickupDates and load are
    // asked for.
    CLRecoger->addItems(
        {adhTxt("STR_ENVIO_FARMACIA", "RECOGER EN FARMACIA"), adhTxt("STR_ENVIO_RESIDENCIA", "ENVIO A LA RESIDENCIA")});
    // Set before the signals are connected, so the starting mode does not set off CRecogidaChange.
    CLRecoger->setCurrentIndex(1);
    for (QWidget* w : std::initializer_list<QWidget*>{LRecogida, CRecogida, LRecoger, CLRecoger}) {
        head->addWidget(w);
        // The four widgets exist for any country and are merely hidden elsewhere, because
        // CargarRecargas and CargarFechasRecogida read them without asking for the country.
        w->setVisible(Preferences && Preferences->Pais == QLatin1String("3"));
    }
    addCodeBox(head);
    Label3 = namedWidget<QPushButton>(this, "Label3", QStringLiteral("ENTREGAR"));
    Entrega = namedWidget<QPushButton>(this, "Entrega", adhTxt("CAPTION_ENTREGAR_TODOS", "ENTREGAR TODOS"));
    LValidar = namedWidget<QPushButton>(this, "LValidar", QStringLiteral("VALIDAR"));
    LValidartodos = namedWidget<QPushButton>(this, "LValidartodos", QStringLiteral("VALIDAR TODOS"));
    for (QPushButton* b : {Label3, Entrega, LValidar, LValidartodos})
        head->addWidget(b);
    // The design's caption is the delivery one: it is what the language file
    // holds and gives; validation mode sets its own once that has been read.
    addList(head, QStringLiteral("BLISTER PENDIENTE DE ENTREGA"));

    // The desk asks, warns and prints through these callbacks, so the dialogs stay on this side of
    // it.
    CategoryDeliveryHooks hooks;
    // The answer is reduced to 1 for the first option and 0 for anything else.
    hooks.ask = [](const QString& t, const QString& a, const QString& b) {
        return PreguntarContinuar3(t, a, b) == kAnswerYes ? 1 : 0;
    };
    hooks.confirm = [](const QString& t) { return Confirmar(t) == kAnswerYes; };
    hooks.warning = [](const QString& t) { MensajeAviso(t); };
    hooks.error = [](const QString& t) { MensajeError(t); };
    // Taken out of the context here: the callback below runs long after the constructor's
    // reference parameter has gone.
    ScreenOpeners* screens = c.screens;
    hooks.printSummary = [screens, this](int id) {
        // Where no delivery printout screen is registered, the summary is silently left out.
        if (!screens || !screens->contains(screenname::DeliveryPrintout))
            return;
        ScreenContext pc = screens->context();
        pc.arguments.insert(QStringLiteral("idRecarga"), id);
        pc.mainWindow = this;
        screens->open(screenname::DeliveryPrintout, pc);
    };
    hooks.printChanges = [this](const labels::Document& doc) {
        printDocument(m_services, this, doc, false, Preferences ? Preferences->EtiPrinter : QString());
    };
    if (c.dataModule) {
        m_desk = std::make_unique<CategoryDeliveryDesk>(*c.dataModule, category(), categoryDescription(), validacion,
                                                        m_services.signature, hooks);
        // The base class keeps the address of the list inside this desk. Replacing m_desk would
        // need another setDeskList, or the grid would be drawn from a list that no longer exists.
        setDeskList(&m_desk->list());
    }
    // The buttons are created in both modes and shown according to the mode, so the handlers never
    // meet an unset pointer. The code box belongs to delivery, and the start date handler relies
    // on its visibility before moving the focus there.
    Label3->setVisible(!validacion);
    edtRosseta->setVisible(!validacion);
    Entrega->setVisible(!validacion);
    LValidar->setVisible(validacion);
    LValidartodos->setVisible(validacion && CategoryDeliveryDesk::validateAllOffered());

    connect(LFechaCarga, &QComboBox::currentTextChanged, this, [this] {
        if (m_filling)
            return;
        // A start date chosen leaves the pickup date out of the filter.
        if (!LFechaCarga->currentText().isEmpty()) {
            // Emptying the box emits its text signal, which the raised flag keeps from being
            // handled as a date chosen by the user.
            m_filling = true;
            CRecogida->setCurrentIndex(-1);
            CRecogida->setEditText(QString());
            m_filling = false;
        }
        CargarRecargas();
        // The next thing done after choosing a date is reading a label.
        if (edtRosseta->isVisible())
            edtRosseta->setFocus();
    });
    connect(CRecogida, &QComboBox::currentTextChanged, this, [this] {
        if (!m_filling)
            CRecogidaChange(false);
    });
    connect(CLRecoger, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            CRecogidaChange(true);
    });
    connect(edtRosseta, &QLineEdit::returnPressed, this, [this] { Label3Click(); });
    connect(Label3, &QPushButton::clicked, this, [this] { Label3Click(); });
    connect(Entrega, &QPushButton::clicked, this, [this] { EntregaClick(); });
    // With no row selected currentRow is -1, which validateRow turns away.
    connect(LValidar, &QPushButton::clicked, this, [this] { validateRow(DBGrid1->currentRow()); });
    enableWithCurrentRow(DBGrid1, {LValidar});
    // Connected in both modes, so a double click in the delivery list opens the validation of that
    // load too.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r) { validateRow(r); });
    connect(LValidartodos, &QPushButton::clicked, this, [this] {
        if (!m_desk)
            return;
        // The list and the dates are refreshed before the message, so the count appears over the
        // new state.
        const BatchOutcome o = m_desk->validateAll();
        CargarRecargas();
        // A pickup date whose loads are all validated leaves the box.
        CargarFechasRecogida();
        informarLote(o, true);
    });
    formCreated();
    if (validacion)
        Label1->setText(adhTxt("CAPTION_ENT_PEND_VALIDACION", "BLISTER PENDIENTE DE VALIDACION"));
}

void TFormCategoriaEntrega::IniciarPantalla()
{
    if (!m_desk)
        return;
    // Clearing, adding and selecting would each emit a change; with the flag up the list is loaded
    // once, at the end.
    m_filling = true;
    LFechaCarga->clear();
    LFechaCarga->addItem(QString());
    LFechaCarga->addItems(m_desk->startDates());
    // Item 0 is the blank date. With three start dates the box has four items and opens on item 1,
    // the first date; with none it stays on the blank.
    LFechaCarga->setCurrentIndex(LFechaCarga->count() > 1 ? 1 : 0);
    CargarFechasRecogida();
    m_filling = false;
    CargarRecargas();
}

void TFormCategoriaEntrega::CargarFechasRecogida()
{
    if (!m_desk)
        return;
    // The previous value is put back at the end instead of false, because IniciarPantalla calls
    // this with the flag already up and still needs it.
    const bool was = m_filling;
    m_filling = true;
    const QString text = CRecogida->currentText();
    CRecogida->clear();
    CRecogida->addItems(m_desk->pickupDates(CLRecoger->currentIndex()));
    // Filling an empty combo selects its first item. Going back to -1 keeps the refill from
    // choosing a date, and the text saved above is then restored even if it is no longer in the
    // list.
    CRecogida->setCurrentIndex(-1);
    CRecogida->setEditText(text);
    m_filling = was;
}

void TFormCategoriaEntrega::CRecogidaChange(bool modo)
{
    if (modo)
        CargarFechasRecogida();
    // A blank pickup date leaves the list as it is.
    if (CRecogida->currentText().trimmed().isEmpty())
        return;
    m_filling = true;
    // Item 0 is the blank start date. Without the flag its handler would load the list a second
    // time.
    LFechaCarga->setCurrentIndex(0);
    m_filling = false;
    CargarRecargas();
    edtRosseta->setFocus();
}

void TFormCategoriaEntrega::CargarRecargas()
{
    if (!m_desk)
        return;
    // Blank or incomplete text parses to an invalid QDate, so the date left out reaches the desk
    // as invalid: "05/03/2024" is 5 March, "5/3" is no date.
    m_desk->load(QDate::fromString(LFechaCarga->currentText(), QStringLiteral("dd/MM/yyyy")),
                 QDate::fromString(CRecogida->currentText().trimmed(), QStringLiteral("dd/MM/yyyy")),
                 CLRecoger->currentIndex());
    showList();
}

void TFormCategoriaEntrega::Label3Click()
{
    if (!m_desk || edtRosseta->text().trimmed().isEmpty())
        return;
    m_desk->deliverCode(edtRosseta->text());
    // Emptied whatever the desk made of the code, ready for the next label.
    edtRosseta->clear();
    showList();
}

void TFormCategoriaEntrega::CodigoLeido(const QString& code)
{
    // Scans count for delivery alone, and just while the screen is visible; in validation mode
    // they are dropped.
    if (!m_desk || !isVisible() || m_desk->validacion())
        return;
    m_desk->deliverScanned(code);
    edtRosseta->clear();
    showList();
}

void TFormCategoriaEntrega::EntregaClick()
{
    if (!m_desk)
        return;
    // The desk calls the first function when it needs the user's choices and the second for a
    // document to print.
    const BatchOutcome o = m_desk->deliverAll(
        [] {
            const EntregaChoices c = ConfirmarEntrega();
            DeliveryChoices d;
            d.contenido = c.contenidoBlister;
            d.entregados = c.blistersEntregados;
            d.cambios = c.cambiosTratamiento;
            d.pdf = c.pdf;
            return d;
        },
        [this](const labels::Document& doc) { printDocument(m_services, this, doc, true); });
    // The list as it now stands shows behind the count, not the loads
    // just delivered.
    edtRosseta->clear();
    showList();
    informarLote(o, false);
}

void TFormCategoriaEntrega::validateRow(int r)
{
    TDM* dm = context().dataModule;
    // The grid row is used directly as an index into the desk's list, so both must keep the same
    // order. The permission is asked last, for a row known to exist.
    if (!m_desk || !dm || r < 0 || r >= m_desk->list().rowCount() || !m_desk->allowed(true))
        return;
    ScreenOpeners* screens = context().screens;
    if (!screens || !screens->contains(screenname::ValidationLaunch))
        return;
    ScreenContext vc = screens->context();
    vc.arguments.insert(QStringLiteral("idRecarga"), m_desk->list().value(r, QStringLiteral("IDRecarga")));
    vc.arguments.insert(QStringLiteral("autoCerrar"), m_desk->validacion());
    screens->open(screenname::ValidationLaunch, vc);
    CargarRecargas();
    // If the validated load has left the list, the same index now holds the one after it:
    // validating row 2 of 5 selects the former row 3. When r was the last row nothing is selected
    // here.
    if (r < DBGrid1->rowCount())
        DBGrid1->setCurrentCell(r, 0);
    CargarFechasRecogida();
}

void TFormCategoriaEntrega::scanned(const QString& code)
{
    CodigoLeido(code);
}

void TFormCategoriaEntrega::firstShown()
{
    IniciarPantalla();
    // The code box is hidden in validation mode and so gets no focus there.
    if (!m_desk || !m_desk->validacion())
        edtRosseta->setFocus();
}

} // namespace qorv

#include "moc_FormCategoriaEntrega.cpp"

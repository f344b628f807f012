/*
 * Runs one patient's list of loads in one of two modes, set by the constructor's flag: handing a
 * load over, or opening it for validation. The constructor builds the widgets for both modes, and
 * the first show creates the DeliveryDesk, hides what the mode does not use and fills the lists.
 * From then on an action takes the idRecarga of the current row, or a typed or scanned code, and
 * passes it to the desk or to another screen. Most actions finish by calling IniciarDialogo, which
 * reads everything again, so the lists are not patched in place.
 */
#include "validation/ui/DlgEntregaBlister.h"

#include "app/ui/FormStrings.h"
#include "app/ui/GridColumns.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/RowActions.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "labels/LabelOutput.h"
#include "labels/LabelSettings.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "validation/DeliveryReports.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Gives empty text for a value that is not a valid date, so an unset FechaBaja leaves its label
// blank. The 5th of March 2024 reads 05/03/2024.
QString dateText(const QVariant& v)
{
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace

void printDocument(const DeliveryScreenServices& services, QWidget* parent, const labels::Document& doc, bool preview,
                   const QString& printer)
{
    // Without an output factory the document goes to the report view, and both the preview flag
    // and the printer name are ignored.
    if (!services.output) {
        labels::showReport(doc, parent);
        return;
    }
    // The factory makes one output for this call, and it is destroyed on return. If the factory
    // gives none, nothing is printed and no message appears.
    const std::unique_ptr<labels::LabelOutput> out = services.output(parent);
    QString error;
    // A message needs both a failed print and an error text; a print that returns false with an
    // empty text ends quietly.
    if (out && !out->print(doc, printer, preview, &error) && !error.isEmpty())
        MensajeError(error);
}

// The list of loads to validate is named as its menu entry is, not as the
// delivery it shares its screen with.
QString TDlgEntregaBlister::screenTitle(bool validacion)
{
    return validacion ? Lng("CAPTION_MENU_PACI_VAL", "Validación del Blister del Paciente")
                      : Lng("CAPTION_ENTREGA_BLISTER", "Entrega Blister");
}

// Builds the widgets, menus and connections of both modes without reading any patient data. What
// belongs to one mode is hidden later, in showEvent.
TDlgEntregaBlister::TDlgEntregaBlister(const ScreenContext& context, bool validacion, DeliveryScreenServices services,
                                       QWidget* parent)
    : QorvScreen(context, QStringLiteral("DlgEntregaBlister"), screenTitle(validacion), validacion ? 30 : 31, parent)
    , IValidacion(validacion)
    , m_services(std::move(services))
{
    // One form serves the delivery and the validation list: its title is
    // each use's own key, never one key of the form that the other use
    // would then read.
    markDataField(this);
    markDataField(lblTitulo);
    LTitulo = namedWidget<QLabel>(this, "LTitulo");
    body()->addWidget(LTitulo);
    auto* dates = new QHBoxLayout;
    dates->addWidget(namedWidget<QLabel>(this, "LAlta", QStringLiteral("ALTA:")));
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    dates->addWidget(LabelAlta);
    dates->addSpacing(20);
    dates->addWidget(namedWidget<QLabel>(this, "LBaja", QStringLiteral("BAJA:")));
    LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
    dates->addWidget(LabelBaja);
    dates->addStretch(1);
    body()->addLayout(dates);

    Label1 = namedWidget<QLabel>(this, "Label1", QStringLiteral("BLISTER PENDIENTE DE ENTREGA"));
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSize(11);
    Label1->setFont(bold);
    // The minimum height comes from the bold 11 point font itself plus 6 pixels, so the heading is
    // not cut when the layout gets tight.
    Label1->setMinimumHeight(QFontMetrics(bold).height() + 6);
    body()->addWidget(Label1);

    DBGrid1 = namedWidget<QorvGrid>(this, "DBGrid1");
    // idRecarga has to stay the first field: column 0 is the one hidden below, and selectedLoad
    // reads the load's number from this field.
    m_list.addField(QStringLiteral("idRecarga"), FieldType::Integer);
    // The order of these fields is the order of the grid's columns. The titles set in
    // IniciarDialogo follow the same order, so a field added here needs its title there.
    for (const char* f : {"FechaRealizado", "BFRefRecarga", "FechaInicio", "FechaFin", "Preparador", "Validador"})
        m_list.addField(QLatin1String(f), FieldType::WideText, 100);
    m_list.createDataSet();
    m_listModel = new MemTableModel(&m_list, this);
    DBGrid1->setSourceModel(m_listModel);
    DBGrid1->setColumnHidden(0, true);
    // The dates and the reference take what they show, the preparer's name
    // the rest, going on to a second line beside the workspace's side menu.
    fitGridColumns(DBGrid1, 5);
    wrapGridTexts(DBGrid1);
    body()->addWidget(DBGrid1, 1);

    auto* actions = new QHBoxLayout;
    edtRosseta = namedWidget<QLineEdit>(this, "edtRosseta");
    edtRosseta->setMaxLength(200);
    edtRosseta->setPlaceholderText(QStringLiteral("CODIGO"));
    Entrega = namedWidget<QPushButton>(this, "Entrega", QStringLiteral("ENTREGAR"));
    LValidar = namedWidget<QPushButton>(this, "LValidar", QStringLiteral("VALIDAR"));
    actions->addWidget(edtRosseta, 1);
    actions->addWidget(Entrega);
    actions->addWidget(LValidar);
    body()->addLayout(actions);

    PanelPendientes = namedWidget<QFrame>(this, "PanelPendientes");
    auto* pl = new QVBoxLayout(PanelPendientes);
    pl->setContentsMargins(0, 8, 0, 0);
    auto* pendingTitle = namedWidget<QLabel>(PanelPendientes, "LPendientes",
                                             QStringLiteral("MEDICAMENTOS PENDIENTES DE RECETA EN LA PROXIMA CARGA"));
    pendingTitle->setFont(bold);
    pendingTitle->setMinimumHeight(QFontMetrics(bold).height() + 6);
    pl->addWidget(pendingTitle);
    DBGrid2 = namedWidget<QorvGrid>(PanelPendientes, "DBGrid2");
    pl->addWidget(DBGrid2, 1);
    // Despite its name this is a push button; it prints the pending list.
    Label2 = namedWidget<QPushButton>(PanelPendientes, "Label2", QStringLiteral("IMPRIMIR"));
    auto* pr = new QHBoxLayout;
    pr->addStretch(1);
    pr->addWidget(Label2);
    pl->addLayout(pr);
    body()->addWidget(PanelPendientes, 1);

    connect(Entrega, &QPushButton::clicked, this, &TDlgEntregaBlister::EntregarBlister);
    connect(LValidar, &QPushButton::clicked, this, &TDlgEntregaBlister::Validar);
    connect(edtRosseta, &QLineEdit::returnPressed, this, &TDlgEntregaBlister::BuscarYEntregar);
    // Double-click follows the mode: it starts the validation in the validation list, and in the
    // delivery list it opens the load for viewing without delivering it.
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        if (IValidacion)
            Validar();
        else
            ConsultarCarga();
    });
    connect(Label2, &QPushButton::clicked, this, &TDlgEntregaBlister::Label2Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    EntregaBlister1 = PopupMenu1->addAction(QStringLiteral("Entrega Blister"), this,
                                            &TDlgEntregaBlister::EntregarBlister);
    EntregaBlister1->setObjectName(QStringLiteral("EntregaBlister1"));
    ValidarBlister1 = PopupMenu1->addAction(QStringLiteral("Validar Blister"), this, &TDlgEntregaBlister::Validar);
    ValidarBlister1->setObjectName(QStringLiteral("ValidarBlister1"));
    N1 = PopupMenu1->addSeparator();
    Kavelto1 = PopupMenu1->addAction(QStringLiteral("Kavelto"), this, &TDlgEntregaBlister::Kavelto1Click);
    Kavelto1->setObjectName(QStringLiteral("Kavelto1"));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The row under the pointer is selected before the menu opens, because the menu's actions
        // work on the current row and not on the click position. A right-click on the empty area
        // leaves the current row as it was.
        const QModelIndex at = DBGrid1->indexAt(pos);
        if (at.isValid())
            DBGrid1->selectRow(at.row());
        // A scroll area reports this position relative to its viewport, so the viewport does the
        // mapping; mapping from the grid itself would shift the menu by the header's height.
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
    });

    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    Exit1 = archivo->addAction(QStringLiteral("Cerrar"), this, &QorvScreen::SalirClick);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    QMenu* blister = menuBar()->addMenu(QStringLiteral("Blister"));
    blister->setObjectName(QStringLiteral("Blister1"));
    Validar1 = blister->addAction(QStringLiteral("Validar"), this, &TDlgEntregaBlister::Validar);
    Validar1->setObjectName(QStringLiteral("Validar1"));
    Entregar1 = blister->addAction(QStringLiteral("Entregar"), this, &TDlgEntregaBlister::EntregarBlister);
    Entregar1->setObjectName(QStringLiteral("Entregar1"));
    // The delivery actions are not in this list; EntregarBlister itself returns when no row is
    // selected.
    enableWithCurrentRow(DBGrid1, {LValidar, ValidarBlister1, Validar1});
    formCreated();
}

// Drops the scanner connection while the object is still whole, before the base destructors run.
TDlgEntregaBlister::~TDlgEntregaBlister()
{
    hookScanner(false);
}

// Looks for the patient in order: the code set on this screen, the data module's current patient,
// then the context it was opened with. With IDPaciCode "152" the result is 152 whoever is current
// in the data module; a code that is not a number gives 0.
int TDlgEntregaBlister::patientId() const
{
    if (!IDPaciCode.isEmpty())
        return IDPaciCode.toInt();
    if (context().dataModule && context().dataModule->Paciente())
        return context().dataModule->Paciente()->id;
    return context().patientId;
}

void TDlgEntregaBlister::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. They need no new setup.
    if (event->spontaneous())
        return;
    // This runs on each show made by the program, not just the first, because hideEvent
    // disconnects the scanner.
    hookScanner(!IValidacion);
    // Everything below runs once per screen; a later show keeps the desk and the lists as they
    // are.
    if (m_started)
        return;
    m_started = true;
    TDM* dm = context().dataModule;
    // Without a data module no desk is created. IniciarDialogo and the delivery and validation
    // actions test m_desk and return.
    if (!dm)
        return;
    // The desk reaches the user through these hooks: questions, messages and printouts are opened
    // here, while the delivery itself stays in the desk.
    DeliveryHooks hooks;
    hooks.ask = [](const QString& text, const QString& first, const QString& second) {
        return PreguntarContinuar3(text, first, second);
    };
    hooks.error = [](const QString& t) { MensajeError(t); };
    hooks.warning = [](const QString& t) { MensajeAviso(t); };
    ScreenOpeners* screens = context().screens;
    hooks.printSummary = [screens, this](int idRecarga) {
        // If the printout screen is not registered, the delivery goes on without a summary.
        if (!screens || !screens->contains(screenname::DeliveryPrintout))
            return;
        ScreenContext c = screens->context();
        c.tag = idRecarga;
        c.arguments.insert(QStringLiteral("idRecarga"), idRecarga);
        c.mainWindow = window();
        screens->open(screenname::DeliveryPrintout, c);
    };
    const DeliveryScreenServices services = m_services;
    // The changes go straight to the printer, without preview. With no Preferences the printer
    // name is empty.
    hooks.printChanges = [services, this](const labels::Document& doc) {
        printDocument(services, this, doc, false, Preferences ? Preferences->EtiPrinter : QString());
    };
    // The patient is worked out here once for the desk, so IDPaciCode must be set before the first
    // show. A later change would reach the dates read by IniciarDialogo but not the desk.
    m_desk = std::make_unique<DeliveryDesk>(*dm, patientId(), IValidacion, m_services.signature, hooks);

    const bool stock = Preferences && Preferences->iGestionarInventario;
    if (IValidacion) {
        Entrega->hide();
        Label1->setText(Lng("CAPTION_ENT_PEND_VALIDACION", "BLISTER PENDIENTE DE VALIDACION"));
        edtRosseta->hide();
        // Validation comes from the validation part; without it the button
        // is not offered.
        LValidar->setVisible(screens && screens->contains(screenname::ValidationLaunch));
    } else {
        LValidar->hide();
    }
    // The pending panel needs stock management and the delivery mode. IniciarDialogo looks at this
    // visibility to decide whether to compute the pending medications at all.
    PanelPendientes->setVisible(stock && !IValidacion);
    EntregaBlister1->setVisible(!IValidacion);
    // The menu entries follow the VALIDAR button, so they disappear with it when the validation
    // screen is not registered. isVisibleTo reads the button's own state whether or not the screen
    // is on display yet.
    ValidarBlister1->setVisible(IValidacion && LValidar->isVisibleTo(this));
    Entregar1->setVisible(!IValidacion);
    Validar1->setVisible(IValidacion && LValidar->isVisibleTo(this));
    // The reminder device is served from here in workshop mode only.
    const bool kavelto = EsModoTodo() && screens && screens->contains(screenname::ReminderDevice);
    // The separator goes with its entry, so the menu does not end in a loose line.
    N1->setVisible(kavelto);
    Kavelto1->setVisible(kavelto);
    // This has to come after the visibility settings above, because it tests PanelPendientes.
    IniciarDialogo();
    edtRosseta->setFocus();
}

// A hidden screen must not take scans meant for the one now in use.
void TDlgEntregaBlister::hideEvent(QHideEvent* event)
{
    hookScanner(false);
    QorvScreen::hideEvent(event);
}

void TDlgEntregaBlister::changeEvent(QEvent* event)
{
    QorvScreen::changeEvent(event);
    // Another window may have selected a different patient in the data module meanwhile. On
    // activation this screen's patient is selected again, if it has its own code, and the scanner
    // is connected again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (!IDPaciCode.isEmpty() && context().dataModule)
            context().dataModule->Paciente_SelByID(IDPaciCode);
        hookScanner(!IValidacion && isVisible());
    }
}

// Connects or disconnects the dispenser's barcode signal. It is called on show, hide and
// activation, so it must stand being called twice with the same value.
void TDlgEntregaBlister::hookScanner(bool on)
{
    TDispenserTCP* d = context().dispenser;
    if (!d)
        return;
    // Disconnecting first leaves a single connection however often this is called with true. With
    // two, one scan would run CodigoLeido twice.
    disconnect(d, &TDispenser::barcodeRead, this, &TDlgEntregaBlister::CodigoLeido);
    if (on)
        connect(d, &TDispenser::barcodeRead, this, &TDlgEntregaBlister::CodigoLeido);
}

void TDlgEntregaBlister::IniciarDialogo()
{
    TDM* dm = context().dataModule;
    if (!dm || !m_desk)
        return;
    const auto patient = dm->rows(QStringLiteral("SELECT FechaAlta, FechaBaja FROM Paciente WHERE idPaciente = :p"),
                                  {{QStringLiteral("p"), patientId()}});
    // If the patient is not found, the two date labels keep what they showed.
    if (!patient.empty()) {
        LabelAlta->setText(dateText(rowValue(patient.front(), QStringLiteral("FechaAlta"))));
        LabelBaja->setText(dateText(rowValue(patient.front(), QStringLiteral("FechaBaja"))));
    }
    setWindowTitle(screenTitle(IValidacion));
    m_list.emptyDataSet();
    for (const QVariantMap& r : m_desk->loads()) {
        const QDateTime realizado = dbToDateTime(rowValue(r, QStringLiteral("FechaRealizado")));
        // The reference column shows BFRefRecarga and falls back to refRecarga when that is empty.
        m_list.append({{QStringLiteral("idRecarga"), rowValue(r, QStringLiteral("idRecarga"))},
                       {QStringLiteral("FechaRealizado"),
                        realizado.isValid() ? realizado.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QString()},
                       {QStringLiteral("BFRefRecarga"),
                        rowValue(r, QStringLiteral("BFRefRecarga")).toString().isEmpty()
                            ? rowValue(r, QStringLiteral("refRecarga")).toString()
                            : rowValue(r, QStringLiteral("BFRefRecarga")).toString()},
                       {QStringLiteral("FechaInicio"), dateText(rowValue(r, QStringLiteral("FechaInicio")))},
                       {QStringLiteral("FechaFin"), dateText(rowValue(r, QStringLiteral("FechaFin")))},
                       {QStringLiteral("Preparador"), rowValue(r, QStringLiteral("Preparador"))},
                       {QStringLiteral("Validador"), rowValue(r, QStringLiteral("Validador"))}});
    }
    // The rows were changed in the table directly, so the model has to be told before the grid is
    // used.
    m_listModel->refresh();
    // Seven titles for the seven fields; the empty first one belongs to the hidden idRecarga.
    DBGrid1->setColumnTitles({QString(), Lng("CAPTION_ENT_FECHA", "FECHA"), Lng("CAPTION_ENT_RECARGA", "RECARGA"),
                              Lng("CAPTION_ENT_INICIO", "INICIO"), Lng("CAPTION_ENT_FIN", "FIN"),
                              Lng("CAPTION_ENT_PREPARADO_POR", "PREPARADO POR"),
                              Lng("CAPTION_ENT_VALIDADO_POR", "VALIDADO POR")});
    // The first row is selected so that the buttons have a load to work on. A caller that wants
    // its former row back has to select it again after this call.
    if (m_list.rowCount() > 0)
        DBGrid1->selectRow(0);
    if (PanelPendientes->isVisibleTo(this)) {
        m_desk->computePending();
        // The model is made once and points at the table the desk owns, so later passes compute
        // that table again and refresh. The cast is there because the model takes a non-const
        // table.
        if (!m_pendingModel) {
            m_pendingModel = new MemTableModel(const_cast<MemTable*>(&m_desk->pending()), this);
            DBGrid2->setSourceModel(m_pendingModel);
            DBGrid2->setColumnHidden(0, true);
            DBGrid2->setColumnTitles({QString(), QStringLiteral("MEDICAMENTO"), QStringLiteral("CARGA"),
                                      QStringLiteral("FALTAN"), QStringLiteral("ESTADO")});
            // The medicine's name whole: it is what the prescription is asked for.
            fitGridColumns(DBGrid2, 1, true);
        }
        m_pendingModel->refresh();
    }
}

// Returns the idRecarga of the current row, or 0 for no selection, which the callers treat as
// nothing to do. The grid's row number is used directly as the row of m_list, so the grid must
// keep the list's order.
int TDlgEntregaBlister::selectedLoad() const
{
    const int row = DBGrid1->currentRow();
    if (row < 0 || row >= m_list.rowCount())
        return 0;
    return m_list.value(row, QStringLiteral("idRecarga")).toInt();
}

void TDlgEntregaBlister::EntregarBlister()
{
    if (!m_desk || IValidacion)
        return;
    // Permission is asked before the row is read, so a refused user changes nothing.
    if (!m_desk->allowed())
        return;
    const int id = selectedLoad();
    if (id == 0)
        return;
    // The desk can open questions and messages through its hooks, and the window stays alive
    // meanwhile. With the list disabled, its selection cannot be moved by the user until the
    // delivery ends.
    DBGrid1->setEnabled(false);
    m_desk->deliver(id);
    DBGrid1->setEnabled(true);
    // The list is read again whatever the result, so a load that is still waiting stays in view.
    IniciarDialogo();
}

void TDlgEntregaBlister::BuscarYEntregar()
{
    if (!m_desk || IValidacion)
        return;
    // The text is copied because the box is cleared before the delivery starts, ready for the next
    // code. Trimming serves the empty test alone; the desk gets the code as typed.
    const QString code = edtRosseta->text();
    if (code.trimmed().isEmpty())
        return;
    edtRosseta->clear();
    DBGrid1->setEnabled(false);
    m_desk->deliverCode(code);
    DBGrid1->setEnabled(true);
    IniciarDialogo();
    // Focus goes back to the box so that codes can be entered one after another without the mouse.
    edtRosseta->setFocus();
}

void TDlgEntregaBlister::CodigoLeido(const QString& code)
{
    // A scan while validating is ignored.
    if (IValidacion || !isVisible())
        return;
    // The scan is put in the box and takes the same path as a typed code followed by Enter.
    edtRosseta->setText(code);
    BuscarYEntregar();
}

void TDlgEntregaBlister::Validar()
{
    if (!m_desk || !IValidacion || !m_desk->allowed())
        return;
    const int id = selectedLoad();
    ScreenOpeners* screens = context().screens;
    if (id == 0 || !screens || !screens->contains(screenname::ValidationLaunch))
        return;
    ScreenContext c = screens->context();
    // The load's number travels twice, as the tag and as a named argument, so the opened screen
    // can read either.
    c.tag = id;
    c.arguments.insert(QStringLiteral("idRecarga"), id);
    c.arguments.insert(QStringLiteral("autoCerrar"), true);
    screens->open(screenname::ValidationLaunch, c);
    IniciarDialogo();
    // IniciarDialogo has just selected the first row. This returns to the load that was opened if
    // it is still listed; if it has left the list, the first row stays selected.
    for (int r = 0; r < m_list.rowCount(); ++r)
        if (m_list.value(r, QStringLiteral("idRecarga")).toInt() == id)
            DBGrid1->selectRow(r);
}

// Before handing a blister over, the pharmacist may look at the load as a
// whole: its cells, comments, photos and signatures.
void TDlgEntregaBlister::ConsultarCarga()
{
    const int id = selectedLoad();
    ScreenOpeners* screens = context().screens;
    if (id == 0 || !screens || !screens->contains(screenname::ValidationScreen))
        return;
    ScreenContext c = screens->context();
    c.tag = id;
    c.arguments.insert(QStringLiteral("idRecarga"), id);
    // The patient goes along with the load here, which Validar does not do.
    c.arguments.insert(QStringLiteral("idPaciente"), patientId());
    screens->open(screenname::ValidationScreen, c);
    IniciarDialogo();
    for (int r = 0; r < m_list.rowCount(); ++r)
        if (m_list.value(r, QStringLiteral("idRecarga")).toInt() == id)
            DBGrid1->selectRow(r);
}

void TDlgEntregaBlister::Kavelto1Click()
{
    const int id = selectedLoad();
    ScreenOpeners* screens = context().screens;
    if (id == 0 || !screens || !screens->contains(screenname::ReminderDevice))
        return;
    ScreenContext c = screens->context();
    c.tag = id;
    c.arguments.insert(QStringLiteral("idRecarga"), id);
    // The opened screen is given this window as its main window. The list is not rebuilt
    // afterwards.
    c.mainWindow = window();
    screens->open(screenname::ReminderDevice, c);
}

void TDlgEntregaBlister::Label2Click()
{
    TDM* dm = context().dataModule;
    // An empty pending table, also the case while the panel has not been computed, produces
    // neither a printout nor a log entry.
    if (!m_desk || !dm || m_desk->pending().rowCount() == 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const labels::Document doc = ImprimirFaltaMedicamento(*dm,
                                                          Lng("CAPTION_LIS_PENDIENTE_DE_RECETA", "PENDIENTE DE RECETA"),
                                                          m_desk->pending(), labels::LabelSettings::fromPreferences());
    // The normal cursor returns before the preview opens, so the user does not work in it under a
    // wait cursor.
    QApplication::restoreOverrideCursor();
    printDocument(m_services, this, doc, true);
    // The listing is entered in the LOPD register after it has been shown or printed.
    RegistrarLOPD(Lng("CAPTION_LOPD_Listado_PENDIENTE_DE_RECETA", "Listado PENDIENTE DE RECETA"), eConsulta, eAceptado);
}

} // namespace qorv

#include "moc_DlgEntregaBlister.cpp"

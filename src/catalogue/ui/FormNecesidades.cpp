/*
 * Runs the screen that works out which medicines a set of patients lacks and, where patient stock
 * is kept, hands received boxes out to them. The calculations, tables and printable documents
 * belong to the controller m_c; the form shows its tables in three grids and carries the hand-out
 * fields to and from m_c->reparto. A typical handler copies the fields in with desdeVista, calls
 * the controller, then redraws with aVista or refrescar, and a failed NeedsCheck goes to rehusar.
 * A calculation must come first, as it fills the tables that the later hand-out and prints work
 * on. Scans from the machine reach the form only between its show and hide events.
 */
#include "catalogue/ui/FormNecesidades.h"

#include "data/AccessRights.h"

#include "app/ui/DateField.h"
#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "catalogue/MedicationStore.h"
#include "catalogue/PickerRules.h"
#include "catalogue/ui/CatalogueUi.h"
#include "catalogue/ui/DlgAnalisisRobot.h"
#include "catalogue/ui/TableColumns.h"
#include "data/DataModule.h"
#include "labels/LabelOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {
namespace {

// The clickable captions of the design are flat buttons here.
QPushButton* enlace(QWidget* parent, const char* name, const QString& caption)
{
    // A real button gives the caption a clicked signal to connect to, which a QLabel lacks, while
    // the flat look keeps it reading as text.
    auto* b = namedWidget<QPushButton>(parent, name, caption);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("color: #4E689A; text-align: left;"));
    return b;
}

} // namespace

// Builds the widgets, puts a column model over each controller table and connects the handlers.
// The base class is initialised before m_c, so the stored context can already be read there;
// this-> is needed because the parameter hides the method of the same name. The data module is
// dereferenced at once, so the context must carry one: registerNeedsScreen turns away a context
// without it.
TFormNecesidades::TFormNecesidades(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormNecesidades"),
                 Lng(QStringLiteral("CAPTION_NECESIDADES"), QStringLiteral("NECESIDADES DE MEDICAMENTOS")), 0, parent)
    , m_c(std::make_unique<NeedsController>(*this->context().dataModule))
{
    QMenuBar* bar = menuBar();
    QMenu* archivo = bar->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    Exit1 = archivo->addAction(QStringLiteral("Cerrar"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    QMenu* analisis = bar->addMenu(QStringLiteral("Analisis"));
    analisis->setObjectName(QStringLiteral("Analisis1"));
    Robot = analisis->addAction(QStringLiteral("Analisis uso de Robot"));
    Robot->setObjectName(QStringLiteral("Robot"));
    // A menu in the bar is shown through its action, so hiding the action takes the whole entry
    // away. The double click on LPaciente does not depend on this setting.
    analisis->menuAction()->setVisible(m_c->settings().modoTodo);

    // --- Patients
    auto* izquierda = new QWidget(this);
    auto* iv = new QVBoxLayout(izquierda);
    iv->setContentsMargins(0, 0, 0, 0);
    auto* filtros = new QGridLayout;
    CodCategoria = namedWidget<QComboBox>(izquierda, "CodCategoria");
    NSem = namedWidget<QLineEdit>(izquierda, "NSem");
    NSem->setMaximumWidth(50);
    FInicio = namedWidget<QLineEdit>(izquierda, "FInicio");
    FInicio->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    FInicio->setMaximumWidth(110);
    filtros->addWidget(namedWidget<QLabel>(izquierda, "LCategoria", QStringLiteral("CATEGORIA")), 0, 0);
    filtros->addWidget(CodCategoria, 1, 0);
    filtros->addWidget(namedWidget<QLabel>(izquierda, "LSemanas", QStringLiteral("Semanas")), 0, 1);
    filtros->addWidget(NSem, 1, 1);
    filtros->addWidget(namedWidget<QLabel>(izquierda, "LFInicio", QStringLiteral("F. Inicio")), 0, 2);
    filtros->addWidget(FInicio, 1, 2);
    filtros->setColumnStretch(0, 1);
    iv->addLayout(filtros);
    auto* cabecera = new QHBoxLayout;
    Checkall = namedWidget<QCheckBox>(izquierda, "Checkall");
    LPaciente = enlace(izquierda, "LPaciente", QStringLiteral("PACIENTES"));
    cabecera->addWidget(Checkall);
    cabecera->addWidget(LPaciente);
    cabecera->addStretch();
    Label14 = enlace(izquierda, "Label14", QStringLiteral("CALCULAR"));
    Lcarga = enlace(izquierda, "Lcarga", QStringLiteral("CARGAS"));
    // The missing stock per patient prints from the missing medication's
    // side, under the same caption as the planned loads.
    LFalta = enlace(this, "LFalta", QStringLiteral("CARGAS"));
    Label20 = enlace(izquierda, "Label20", QStringLiteral("NECESARIOS"));
    for (QPushButton* b : {Label14, Lcarga, Label20})
        cabecera->addWidget(b);
    iv->addLayout(cabecera);
    DBGrid1 = namedWidget<QorvGrid>(izquierda, "DBGrid1");
    // The model gets a pointer to the controller's table, not rows of its own choosing, so the
    // handlers call refresh() once the controller has changed it. Positions matter as well: 0 is
    // the check box that ordenarPacientes refuses to sort by, and 2 is the name that
    // fitGridColumns stretches.
    m_pacientes = new TableColumnsModel(&m_c->pacientes,
                                        {{QStringLiteral("Selected"), QString()},
                                         {QStringLiteral("RefPaciente"), QStringLiteral("IDENTIFICADOR")},
                                         {QStringLiteral("Nombre"), QStringLiteral("NOMBRE")},
                                         {QStringLiteral("DNI"), QStringLiteral("DNI")},
                                         {QStringLiteral("Categoria"), QStringLiteral("CATEGORIA")}},
                                        this);
    DBGrid1->setSourceModel(m_pacientes);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The one rule of the grids: the name takes what the others leave.
    fitGridColumns(DBGrid1, 2);
    // The header emits sectionClicked, on which ordenarPacientes depends, only while its sections
    // are clickable.
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    iv->addWidget(DBGrid1, 1);

    // --- Missing medication and its hand-out
    auto* derecha = new QWidget(this);
    // Under the patients grid, which takes the full width so that a name as
    // long as the tables hold reads whole: the missing medication over its
    // hand-out form, and beside them the patients it hands out to. The
    // medication takes three fifths: its name and description, as the
    // catalogue writes them, read whole there.
    auto* dh = new QHBoxLayout(derecha);
    dh->setContentsMargins(0, 0, 0, 0);
    auto* dv = new QVBoxLayout;
    dh->addLayout(dv, 3);
    auto* faltan = new QHBoxLayout;
    faltan->addWidget(namedWidget<QLabel>(derecha, "LMedFalta", QStringLiteral("MEDICAMENTOS QUE FALTAN")));
    faltan->addStretch();
    LImprimir = enlace(derecha, "LImprimir", QStringLiteral("IMPRIMIR"));
    // LFalta was created as a child of the screen; it becomes a child of derecha when this row
    // joins the layout installed there.
    faltan->addWidget(LFalta);
    faltan->addWidget(LImprimir);
    dv->addLayout(faltan);
    GMedFalta = namedWidget<QorvGrid>(derecha, "GMedFalta");
    // The row's code has to stay the first column: ordenar takes field 0 as the key with which it
    // finds the chosen row again. The same holds for the columns of m_mediPaciente.
    m_medicamentos = new TableColumnsModel(&m_c->medicamentos,
                                           {{QStringLiteral("IdMedicamento"), QStringLiteral("CN")},
                                            {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                                            {QStringLiteral("Faltan"), QStringLiteral("FALTAN")},
                                            {QStringLiteral("Cajas"), QStringLiteral("CAJAS")}},
                                           this);
    GMedFalta->setSourceModel(m_medicamentos);
    GMedFalta->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The medicine missing is named whole: the pharmacist orders it by name.
    // Beside the patients' list on a laptop, it goes on to a second line.
    fitGridColumns(GMedFalta, 1, true);
    wrapGridTexts(GMedFalta);
    // The colour depends on currentRow(), so it is right on screen only after a repaint;
    // GMedFaltaCellClick asks for one once the choice has changed.
    GMedFalta->setRowForeground(
        [this](int row) { return row == GMedFalta->currentRow() ? QBrush(Qt::blue) : QBrush(); });
    // The form below is added without a stretch, so the spare height goes to this grid.
    dv->addWidget(GMedFalta, 2);

    P2_DLGMedi = namedWidget<QGroupBox>(derecha, "P2_DLGMedi");
    auto* form = new QGridLayout(P2_DLGMedi);
    edtCodigo = namedWidget<QLineEdit>(P2_DLGMedi, "edtCodigo");
    edtMedicamento = namedWidget<QLineEdit>(P2_DLGMedi, "edtMedicamento");
    // Both name the missing medication chosen in the grid and are filled from m_c->reparto. The
    // medication actually received is typed or scanned into EDTCodigoR and may be a different one.
    for (QLineEdit* e : {edtCodigo, edtMedicamento})
        e->setReadOnly(true);
    EDTCodigoR = namedWidget<QLineEdit>(P2_DLGMedi, "EDTCodigoR");
    DBLookupComboBox1 = namedWidget<QComboBox>(P2_DLGMedi, "DBLookupComboBox1");
    edtLote = namedWidget<QLineEdit>(P2_DLGMedi, "edtLote");
    // Typed as the treatment line's dates are, or picked on its calendar;
    // a month and year stand for the month's last day.
    edtCaducidad = namedWidget<DateField>(P2_DLGMedi, "edtCaducidad");
    edtCaducidad->setMonthOnly(true);
    Edtcajas = namedWidget<QLineEdit>(P2_DLGMedi, "Edtcajas");
    Label12 = enlace(P2_DLGMedi, "Label12", QStringLiteral("REPARTIR"));
    // The missing medication's name across the form's width, so that a
    // name of 50 characters reads whole; then two fields a row: the form is
    // no taller than the missing medication over it can spare.
    form->addWidget(namedWidget<QLabel>(P2_DLGMedi, "LMedicamento", QStringLiteral("MEDICAMENTO")), 0, 0);
    form->addWidget(edtMedicamento, 0, 1, 1, 3);
    form->addWidget(namedWidget<QLabel>(P2_DLGMedi, "LCN", QStringLiteral("CN")), 1, 0);
    form->addWidget(edtCodigo, 1, 1);
    form->addWidget(namedWidget<QLabel>(P2_DLGMedi, "LCajas", QStringLiteral("CAJAS DISPONIBLES")), 1, 2);
    form->addWidget(Edtcajas, 1, 3);
    form->addWidget(namedWidget<QLabel>(P2_DLGMedi, "LMedicamentoR", QStringLiteral("MEDICAMENTO")), 2, 0);
    form->addWidget(EDTCodigoR, 2, 1);
    form->addWidget(DBLookupComboBox1, 2, 2, 1, 2);
    form->addWidget(namedWidget<QLabel>(P2_DLGMedi, "LLote", QStringLiteral("LOTE")), 3, 0);
    form->addWidget(edtLote, 3, 1);
    form->addWidget(namedWidget<QLabel>(P2_DLGMedi, "LCaducidad", QStringLiteral("CADUCIDAD")), 3, 2);
    form->addWidget(edtCaducidad, 3, 3);
    form->addWidget(Label12, 4, 3, Qt::AlignRight);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    dv->addWidget(P2_DLGMedi);

    P3_DGLMediPaci = namedWidget<QWidget>(derecha, "P3_DGLMediPaci");
    auto* pv = new QVBoxLayout(P3_DGLMediPaci);
    pv->setContentsMargins(0, 0, 0, 0);
    auto* pacHead = new QHBoxLayout;
    pacHead->addWidget(namedWidget<QLabel>(P3_DGLMediPaci, "LPacFalta", QStringLiteral("A LOS PACIENTES")));
    pacHead->addStretch();
    Label19 = enlace(P3_DGLMediPaci, "Label19", QStringLiteral("INICIALIZAR"));
    Label18 = enlace(P3_DGLMediPaci, "Label18", QStringLiteral("IMPRIMIR"));
    pacHead->addWidget(Label19);
    pacHead->addWidget(Label18);
    pv->addLayout(pacHead);
    GPacFalta = namedWidget<QorvGrid>(P3_DGLMediPaci, "GPacFalta");
    m_mediPaciente = new TableColumnsModel(&m_c->mediPaciente,
                                           {{QStringLiteral("RefPaciente"), QStringLiteral("IDENTIFICADOR")},
                                            {QStringLiteral("Nombre"), QStringLiteral("NOMBRE")},
                                            {QStringLiteral("Categoria"), QStringLiteral("CATEGORIA")},
                                            {QStringLiteral("Faltan"), QStringLiteral("FALTAN")},
                                            {QStringLiteral("Cajas"), QStringLiteral("CAJAS")}},
                                           this);
    GPacFalta->setSourceModel(m_mediPaciente);
    GPacFalta->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Beside the medication, in two fifths of the width, the titles alone
    // take most of it: the name takes what they leave and goes on over the
    // lines its row then takes, so that every patient reads whole.
    fitGridColumns(GPacFalta, 1);
    wrapGridTexts(GPacFalta);
    // Column 1, the name, is the one that may wrap; column 2, the category, is held to a single
    // line.
    keepColumnOnOneLine(GPacFalta, 2);
    pv->addWidget(GPacFalta, 1);
    // The stretches are 3 for the medication and 2 here: of 1000 pixels, spacing aside, about 600
    // go to the medication and 400 to the patients.
    dh->addWidget(P3_DGLMediPaci, 2);

    auto* split = new QSplitter(Qt::Vertical, this);
    // Neither half can be dragged down to nothing, so both the patients and the missing medication
    // stay in view.
    split->setChildrenCollapsible(false);
    split->addWidget(izquierda);
    split->addWidget(derecha);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    body()->addWidget(split, 1);

    // Without patient stock there is nothing to hand out: the missing
    // medication takes the full height.
    P2_DLGMedi->setVisible(m_c->settings().gestionarInventario);
    P3_DGLMediPaci->setVisible(m_c->settings().gestionarInventario);

    connect(Exit1, &QAction::triggered, this, &QorvScreen::SalirClick);
    connect(Robot, &QAction::triggered, this, &TFormNecesidades::AbrirAnalisis);
    // A new category loads another list of patients, so the "all" mark no longer describes it and
    // is cleared first. showEvent blocks this signal while it refills the box, or the refill
    // itself would load patients.
    connect(CodCategoria, &QComboBox::currentIndexChanged, this, [this](int index) {
        Checkall->setChecked(false);
        m_c->cargarPacientes(index);
        m_pacientes->refresh();
    });
    // Connected to clicked and not to toggled: the setChecked(false) calls in the category handler
    // and in showEvent must clear the mark without running seleccionarTodos.
    connect(Checkall, &QCheckBox::clicked, this, [this](bool on) {
        m_c->seleccionarTodos(on);
        m_pacientes->refresh();
    });
    // The row is selected again after the refresh, so that the patient just marked or unmarked
    // stays the current one.
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        m_c->alternarSeleccion(i.row());
        m_pacientes->refresh();
        DBGrid1->selectRow(i.row());
    });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFormNecesidades::ordenarPacientes);
    // Each of the two grids passes its own direction flag, which ordenar changes through the
    // reference; sharing one flag would let a click in one grid turn the order of the other.
    connect(GMedFalta->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { ordenar(GMedFalta, m_medicamentos, m_c->medicamentos, column, m_medSortDescending); });
    connect(GPacFalta->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { ordenar(GPacFalta, m_mediPaciente, m_c->mediPaciente, column, m_pacSortDescending); });
    // The double click on the caption opens the analysis (no user-name
    // exception: the analysis only reads).
    LPaciente->installEventFilter(this);
    // setFixedHeight pins both the minimum and the maximum height, so the two calls after it lift
    // those limits again; without them the grid would stop following the splitter. This runs
    // whether or not the calculation was accepted.
    connect(Label14, &QPushButton::clicked, this, [this] {
        Label14Click();
        GMedFalta->setFixedHeight(GMedFalta->height() + 1);
        GMedFalta->setMinimumHeight(0);
        GMedFalta->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    connect(Lcarga, &QPushButton::clicked, this, &TFormNecesidades::LcargaClick);
    connect(LFalta, &QPushButton::clicked, this, &TFormNecesidades::LFaltaClick);
    connect(Label20, &QPushButton::clicked, this, &TFormNecesidades::Label20Click);
    connect(LImprimir, &QPushButton::clicked, this, &TFormNecesidades::LImprimirClick);
    connect(GMedFalta, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { GMedFaltaCellClick(i.row()); });
    connect(EDTCodigoR, &QLineEdit::editingFinished, this, &TFormNecesidades::EDTCodigoRExit);
    // textEdited comes from typing only, so the setText calls in aVista and in the combo box
    // handler do not come back here. Typing " 123 " looks up id 123; text that is no number
    // becomes 0, and when no entry has the id findData gives -1, which leaves the box without a
    // choice.
    connect(EDTCodigoR, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int i = DBLookupComboBox1->findData(t.trimmed().toInt());
        const QSignalBlocker b(DBLookupComboBox1);
        DBLookupComboBox1->setCurrentIndex(i);
    });
    // activated comes only from the user's choice, so setting the index in code does not overwrite
    // the typed code. Writing the id into EDTCodigoR matters because desdeVista reads the code
    // there and not from the box.
    connect(DBLookupComboBox1, &QComboBox::activated, this,
            [this](int i) { EDTCodigoR->setText(DBLookupComboBox1->itemData(i).toString()); });
    connect(edtLote, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    connect(Label12, &QPushButton::clicked, this, &TFormNecesidades::Label12Click);
    connect(Label19, &QPushButton::clicked, this, &TFormNecesidades::Label19Click);
    connect(Label18, &QPushButton::clicked, this, &TFormNecesidades::Label18Click);
    connect(GPacFalta, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { GPacFaltaDblClick(i.row()); });
    formCreated();
}

// The callback given to hookMachineBarcode captures this, so it has to be gone before the object
// is. hideEvent and closeScreen unhook as well, so the call can come more than once for the same
// form.
TFormNecesidades::~TFormNecesidades()
{
    unhookMachineBarcode(this);
}

// QPushButton has no double click signal, hence the filter on LPaciente. Returning true ends the
// event here; other events go on to the base class.
bool TFormNecesidades::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LPaciente && event->type() == QEvent::MouseButtonDblClick) {
        AbrirAnalisis();
        return true;
    }
    return QorvScreen::eventFilter(watched, event);
}

// The scanner is hooked before the spontaneous test on purpose: hideEvent unhooks on any hide,
// also when the window system minimises the window, so coming back must hook again. Such a return
// stops there and keeps the user's work. Only a show asked for by the program reopens the
// controller, refills both combo boxes and resets the filters.
void TFormNecesidades::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    hookMachineBarcode(this, [this](const QString& code) { LeerCodigoBarras(code); });
    if (event->spontaneous())
        return;
    m_c->abrir();
    {
        // Clearing and filling change the current index; without the blocker each change would run
        // the category handler and load patients in the middle of the refill.
        const QSignalBlocker b(CodCategoria);
        CodCategoria->clear();
        for (const TCodigos& c : m_c->categorias())
            CodCategoria->addItem(c.DESCRIPCION, c.CODIGO);
        // Adding the first item to an empty combo box makes it current, so the choice is taken
        // away again and the screen opens with no category picked.
        CodCategoria->setCurrentIndex(-1);
    }
    {
        // Each entry carries its medication id as item data; the handlers of EDTCodigoR and aVista
        // rely on it to match a code to its entry with findData.
        const QSignalBlocker b(DBLookupComboBox1);
        DBLookupComboBox1->clear();
        for (const auto& [id, texto] : MedicationStore(m_c->dm().mainDb()).commercial())
            DBLookupComboBox1->addItem(texto, id);
        DBLookupComboBox1->setCurrentIndex(-1);
    }
    Checkall->setChecked(false);
    NSem->setText(QStringLiteral("1"));
    FInicio->setText(TextoFechaCorta(QDate::currentDate()));
    // These three captions print results, so they stay hidden until Label14Click or Label12Click
    // copies the controller's flags. Label20 follows its flag from the start.
    Lcarga->setVisible(false);
    LFalta->setVisible(false);
    LImprimir->setVisible(false);
    Label20->setVisible(m_c->label20Visible);
    refrescar();
}

// Once hidden, the form must leave the scans alone; the next showEvent hooks it again.
void TFormNecesidades::hideEvent(QHideEvent* event)
{
    unhookMachineBarcode(this);
    QorvScreen::hideEvent(event);
}

void TFormNecesidades::closeScreen()
{
    unhookMachineBarcode(this);
}

QDate TFormNecesidades::caducidad() const
{
    return edtCaducidad->date();
}

void TFormNecesidades::setCaducidad(const QDate& d)
{
    edtCaducidad->setDate(d);
}

// Redraws the three grids and then the hand-out form. Because it ends in aVista, text typed since
// the last desdeVista is replaced by what m_c->reparto holds.
void TFormNecesidades::refrescar()
{
    m_pacientes->refresh();
    m_medicamentos->refresh();
    m_mediPaciente->refresh();
    aVista();
}

// Writes m_c->reparto into the fields; desdeVista is the way back. The two must cover the same
// fields, or a value would be lost on a round trip through the controller.
void TFormNecesidades::aVista()
{
    const RepartoInput& r = m_c->reparto;
    edtCodigo->setText(r.codigo);
    edtMedicamento->setText(r.medicamento);
    // setText leaves the cursor at the end, which would scroll a long name to its last letters;
    // position 0 shows its beginning.
    edtMedicamento->setCursorPosition(0);
    EDTCodigoR->setText(r.codigoR);
    {
        const QSignalBlocker b(DBLookupComboBox1);
        // The box is set by hand because setText does not emit textEdited. The empty code is
        // tested apart, since toInt would turn it into 0 and search for that id.
        DBLookupComboBox1->setCurrentIndex(r.codigoR.isEmpty() ? -1 : DBLookupComboBox1->findData(r.codigoR.toInt()));
    }
    edtLote->setText(r.lote);
    setCaducidad(r.caducidad);
    Edtcajas->setText(r.cajas);
}

// Copies the fields into m_c->reparto. It has to run before a controller call that is followed by
// aVista, or the user's typing would be overwritten with older values.
void TFormNecesidades::desdeVista()
{
    RepartoInput& r = m_c->reparto;
    r.codigo = edtCodigo->text();
    r.medicamento = edtMedicamento->text();
    r.codigoR = EDTCodigoR->text();
    r.lote = edtLote->text();
    r.caducidad = caducidad();
    // Passed beside the date so that the controller can tell text that makes no valid date from
    // the date value alone.
    r.caducidadIlegible = !edtCaducidad->isValid();
    r.cajas = Edtcajas->text();
}

// Turns the field named by a NeedsCheck into its widget and gives it the focus. None leaves the
// focus where it is.
void TFormNecesidades::enfocar(NeedsField f)
{
    QWidget* w = nullptr;
    switch (f) {
    case NeedsField::NSem:
        w = NSem;
        break;
    case NeedsField::FInicio:
        w = FInicio;
        break;
    case NeedsField::Codigo:
        w = edtCodigo;
        break;
    case NeedsField::CodigoR:
        w = EDTCodigoR;
        break;
    case NeedsField::Lote:
        w = edtLote;
        break;
    case NeedsField::Caducidad:
        w = edtCaducidad;
        break;
    case NeedsField::Cajas:
        w = Edtcajas;
        break;
    case NeedsField::None:
        break;
    }
    // isVisible() is also false when a parent is hidden, so the fields of P2_DLGMedi are skipped
    // when that group is not shown.
    if (w && w->isVisible())
        w->setFocus();
}

// Shows why the controller refused and moves to the field to correct. An empty message makes the
// refusal silent: only the focus moves.
void TFormNecesidades::rehusar(const NeedsCheck& c)
{
    if (!c.message.isEmpty())
        MensajeError(c.message);
    enfocar(c.focus);
}

// Calculates for the weeks and start date as typed; the controller checks both texts. Grids and
// captions are brought up to date even after a refusal, so that the screen shows what the
// controller now holds, and only then is the refusal reported.
void TFormNecesidades::Label14Click()
{
    // The override cursor applies to the whole application until it is popped, so it is restored
    // before any message can appear.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const NeedsCheck c = m_c->calcular(NSem->text(), FInicio->text());
    QApplication::restoreOverrideCursor();
    refrescar();
    Lcarga->setVisible(m_c->lcargaVisible);
    LFalta->setVisible(m_c->lfaltaVisible);
    Label20->setVisible(m_c->label20Visible);
    LImprimir->setVisible(m_c->limprimirVisible);
    if (!c.ok) {
        rehusar(c);
        return;
    }
    // selectRow emits no clicked signal, so GMedFaltaCellClick does not run: the row is
    // highlighted, but no medication is picked for the hand-out by this step.
    if (m_c->medicamentos.rowCount() > 0)
        GMedFalta->selectRow(0);
    if (m_c->pacientes.rowCount() > 0)
        DBGrid1->selectRow(0);
    // Lines that add no need are named, so that a short order is explained.
    if (!m_c->problemas.empty()) {
        // One line per problem, as "name: reason". A problem without a name shows its id instead,
        // so id 123 gives "123: " and the reason.
        QStringList lineas;
        for (const PlanProblem& p : m_c->problemas)
            lineas << (p.medicamento.isEmpty() ? QString::number(p.idMedicamento) : p.medicamento)
                    + QStringLiteral(": ") + p.reason;
        MensajeAviso(lineas.join(u'\n'));
    }
}

// Makes the clicked medication the one to hand out and lists the patients who lack it. Only the
// code and name are written to the form, not the whole of aVista, so a lot, expiry or number of
// boxes already typed stays in place.
void TFormNecesidades::GMedFaltaCellClick(int row)
{
    if (!m_c->settings().gestionarInventario)
        return;
    m_c->elegirMedicamento(row);
    m_mediPaciente->refresh();
    edtCodigo->setText(m_c->reparto.codigo);
    edtMedicamento->setText(m_c->reparto.medicamento);
    edtMedicamento->setCursorPosition(0);
    GMedFalta->viewport()->update();
}

// Runs on Enter and when the field loses the focus. The other fields are taken in first because
// aVista rewrites them all afterwards; an empty code is stored but not looked up.
void TFormNecesidades::EDTCodigoRExit()
{
    desdeVista();
    if (EDTCodigoR->text().trimmed().isEmpty())
        return;
    m_c->leerCodigoRecibido(EDTCodigoR->text());
    aVista();
}

// A scan is read as a received code, like one typed into EDTCodigoR, but the code comes from the
// argument and not from the field. What was typed is stored first, so that aVista does not undo
// it.
void TFormNecesidades::LeerCodigoBarras(const QString& code)
{
    desdeVista();
    m_c->leerCodigoRecibido(code);
    aVista();
}

// Hands the boxes out to the patients. Without a data module the right counts as missing, and a
// refusal there leaves the form and the controller untouched.
void TFormNecesidades::Label12Click()
{
    if (!requireProfile(context().dataModule && Puede(*context().dataModule, Derecho::ModificarStock),
                        Lng("WRN_CAMBIO_TRATAMIENTO", "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")))
        return;
    desdeVista();
    // Lets the controller ask for a medication's missing data in the middle of the hand-out; false
    // tells it that the editor was not accepted. The lambda captures nothing, so it holds no
    // reference to this form while the controller keeps it.
    m_c->completarMedicamento = [](int id) {
        MensajeAviso(
            Lng("WRN_MEDICAMENTO_PENDIENTE_COMPLETAR", "TIENE PENDIENTE DE COMPLETAR LOS DATOS DEL MEDICAMENTO"));
        if (!ShowMedicamentoEditar(id, true))
            return false;
        MensajeAviso(Lng("WRN_MEDICAMENTOS_COMPLETOS", "LOS DATOS DEL MEDICAMENTO ESTAN COMPLETOS"));
        return true;
    };
    const NeedsCheck c = m_c->repartir();
    if (!c.ok) {
        // After a refusal only the form is redrawn from m_c->reparto; the grids are refreshed just
        // when the hand-out went through.
        aVista();
        rehusar(c);
        return;
    }
    refrescar();
    Lcarga->setVisible(m_c->lcargaVisible);
    LFalta->setVisible(m_c->lfaltaVisible);
    LImprimir->setVisible(m_c->limprimirVisible);
    if (m_c->medicamentos.rowCount() > 0)
        GMedFalta->selectRow(0);
}

void TFormNecesidades::Label18Click()
{
    m_c->inicializar();
    // The day travels as short date text in both directions: today is offered as the default, and
    // the answer is read back from the same variable with LeerFechaCorta. Cancelling, or text that
    // gives no valid date, ends without a message.
    QVariant desde = TextoFechaCorta(QDate::currentDate());
    QVariant fin;
    if (!SelectFecha(Lng("QST_SELECCIONAR_FECHA", "SELECCIONAR FECHA"),
                     Lng("QST_ASIGNACIONES_DESDE", "ASIGNACIONES DESDE LA FECHA :"), QString(), false, desde, fin))
        return;
    const QDate d = LeerFechaCorta(desde.toString());
    if (!d.isValid())
        return;
    m_c->listadoAsignaciones(d);
    if (m_c->invenReparto.rowCount() > 0) {
        imprimir(m_c->imprimirReparto());
        return;
    }
    // Nothing assigned since that day: said, rather than nothing happening.
    MensajeAviso(Lng("MSG_ASIGNACIONES_NADA_QUE_IMPRIMIR",
                     "NO HAY MEDICAMENTOS ASIGNADOS A LOS PACIENTES DESDE EL %1: NO HAY NADA QUE IMPRIMIR")
                     .arg(TextoFechaCorta(d)));
}

// Only an explicit yes clears the list; any other answer leaves it as it was.
void TFormNecesidades::Label19Click()
{
    if (Confirmar(Lng("QST_QUIERE_INICIALIZAR_INVENTARIO_ASIGNADO",
                      "¿DESEA INICIALIZAR EL LISTADO DE MEDICAMENTOS ASIGNADOS?  CASO AFIRMATIVO, NO PODRA VOLVER A "
                      "IMPRIMIR EL LISTADO DE MEDICAMENTOS ASIGNADOS."))
        == kAnswerYes)
        m_c->inicializar();
}

// Gives one pack to the patient of the row. It needs the modoTodo setting, a real row and a
// medication already chosen in the other grid, and otherwise does nothing; the right to change
// stock is asked for before the pack is picked.
void TFormNecesidades::GPacFaltaDblClick(int row)
{
    if (!m_c->settings().modoTodo || row < 0 || m_c->reparto.codigo.isEmpty())
        return;
    if (!requireProfile(context().dataModule && Puede(*context().dataModule, Derecho::ModificarStock),
                        Lng("WRN_CAMBIO_TRATAMIENTO", "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")))
        return;
    // code goes in as the missing medication's code, while the other strings start empty; all five
    // are passed on to anadirEnvase once the selection is accepted.
    QString code = m_c->reparto.codigo, lot, serial, expiry, realCode;
    if (!SelectMedicamento(true, code, lot, serial, expiry, realCode, true))
        return;
    ScreenOpeners* screens = context().screens;
    const NeedsCheck c = m_c->anadirEnvase(row, {code, realCode, lot, serial, expiry},
                                           [screens](int paciente, int tratamiento, int envase) -> std::optional<int> {
                                               // The homogeneous replacement dialog decides when the program
                                               // has it; without it the pack goes under the treatment's
                                               // medication, as the pharmacist chose the missing one.
                                               if (!screens || !screens->contains(QStringLiteral("DlgMediTGHomogeneo")))
                                                   return 0;
                                               // The dialog answers through a pointer to this local
                                               // map, which is read straight after open() and dies
                                               // with the lambda. The dialog therefore has to
                                               // finish before open() returns.
                                               QVariantMap result;
                                               ScreenContext ctx = screens->context();
                                               // The pack is for the row's patient, never the one the main
                                               // window happens to show.
                                               ctx.arguments = {
                                                   {QStringLiteral("idPaciente"), paciente},
                                                   {QStringLiteral("idMedicamentoTra"), tratamiento},
                                                   {QStringLiteral("idMedicamentoInt"), envase},
                                                   {QStringLiteral("result"), QVariant::fromValue(&result)}};
                                               screens->open(QStringLiteral("DlgMediTGHomogeneo"), ctx);
                                               // An absent key reads as false, so a dialog closed
                                               // without writing an answer counts as not accepted.
                                               // The empty optional reports that, and stays
                                               // distinct from 0, which is a usable action.
                                               if (!result.value(QStringLiteral("accepted")).toBool())
                                                   return std::nullopt;
                                               return result.value(QStringLiteral("accion")).toInt();
                                           });
    if (!c.ok) {
        rehusar(c);
        return;
    }
    refrescar();
    if (m_c->medicamentos.rowCount() > 0)
        GMedFalta->selectRow(0);
}

// Reached from the menu and from the double click on LPaciente. The analysis gets the controller's
// tables as they stand and does not calculate first.
void TFormNecesidades::AbrirAnalisis()
{
    ShowAnalisisRobot(m_c->dm(), m_c->pacientes, m_c->gruposNecesitan, m_c->carga, this);
}

// The prints of this screen come through here, so setting documentViewer redirects them all; with
// none set, the report is shown with this form as parent.
void TFormNecesidades::imprimir(const labels::Document& doc)
{
    if (documentViewer)
        documentViewer(doc);
    else
        labels::showReport(doc, this);
}

// With no rows the click does nothing, so no empty list is printed. LFaltaClick and LImprimirClick
// keep the same rule on tables of their own.
void TFormNecesidades::LcargaClick()
{
    if (m_c->carga.rowCount() > 0)
        imprimir(m_c->imprimirCargas());
}

void TFormNecesidades::LFaltaClick()
{
    if (m_c->pedir.rowCount() > 0)
        imprimir(m_c->imprimirFaltas());
}

// Can print two documents: the medicines needed and, when there are any to print, the groups.
void TFormNecesidades::Label20Click()
{
    if (m_c->medicamentosNecesitan.rowCount() > 0)
        imprimir(m_c->imprimirNecesarios());
    // The second print waits 100 ms, so control returns to the event loop between the two. With
    // this as the timer's context, the call is dropped if the form is destroyed meanwhile.
    if (m_c->gruposImprimibles())
        QTimer::singleShot(100, this, [this] {
            // Asked again because the tables may have changed between the click and the timer.
            if (m_c->gruposImprimibles())
                imprimir(m_c->imprimirGrupos());
        });
}

void TFormNecesidades::LImprimirClick()
{
    if (m_c->medicamentos.rowCount() > 0)
        imprimir(m_c->imprimirPedir());
}

void TFormNecesidades::ordenarPacientes(int column)
{
    // The check-box column does not sort.
    if (column == 0)
        return;
    const QString field = m_pacientes->field(column);
    // A second click on the same column turns the order round; another column starts ascending.
    // Clicking the name twice gives ascending, then descending (colsorttype 0, then 1), and a
    // click on DNI after that is ascending again with colsort 2.
    m_sortDescending = (column == m_sortedColumn) ? !m_sortDescending : false;
    m_sortedColumn = column;
    m_c->pacientes.setIndex({field}, m_sortDescending ? QStringList{field} : QStringList{});
    // The prints sort patients the same way: 1 reference, 2 identity
    // document, 3 name.
    m_c->colsort = field == QLatin1String("DNI") ? 2 : field == QLatin1String("Nombre") ? 3 : 1;
    m_c->colsorttype = m_sortDescending ? 1 : 0;
    DBGrid1->setSortedColumn(column);
    m_pacientes->refresh();
}

// Sorts one of the two medication grids by the clicked column and keeps the chosen row chosen.
void TFormNecesidades::ordenar(QorvGrid* grid, TableColumnsModel* model, MemTable& table, int column, bool& descending)
{
    const QString field = model->field(column);
    if (field.isEmpty())
        return;
    // Worked out before setSortedColumn, while the grid still knows the previous column. A first
    // click on a column gives false, ascending; a second finds the same column and turns false
    // into true.
    descending = column == grid->sortedColumn() && !descending;
    // The row shown as chosen stays the same medication or patient: the
    // first column is the row's code.
    const QString key = model->field(0);
    const int row = grid->currentRow();
    // The key value is read before the sort, since the row number means another row afterwards.
    // With no current row it stays null and nothing is selected again.
    const QVariant chosen = row >= 0 && row < table.rowCount() ? table.value(row, key) : QVariant();
    table.setIndex({field}, descending ? QStringList{field} : QStringList{});
    grid->setSortedColumn(column);
    model->refresh();
    if (!chosen.isNull()) {
        // Searched in the new order, so the result is the row's new position; a negative result
        // leaves the selection alone.
        const int again = table.locate(QStringList{key}, QVariantList{chosen});
        if (again >= 0)
            grid->selectRow(again);
    }
}

// The type index and the factory must name the same class, because static_cast does not check the
// returned form at run time. The context is captured by copy, so the factory does not depend on
// the caller's object.
TFormNecesidades* MostrarNecesidades(const ScreenContext& context)
{
    return static_cast<TFormNecesidades*>(ShowEmbeddedForm(
        std::type_index(typeid(TFormNecesidades)), [context] { return new TFormNecesidades(context); },
        context.mainWindow, context.tag));
}

// Registers how the screen is opened by name. A context without a data module gives a null widget
// instead of a form, since the constructor dereferences the module.
void registerNeedsScreen(ScreenOpeners& screens)
{
    screens.add(screenname::Necesidades, [](const ScreenContext& context) -> QWidget* {
        if (!context.dataModule)
            return nullptr;
        return MostrarNecesidades(context);
    });
}

} // namespace qorv

#include "moc_FormNecesidades.cpp"

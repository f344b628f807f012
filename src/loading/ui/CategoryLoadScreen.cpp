// The category load screen: every patient's weekly blisters of a category
// planned, shown and loaded on the machine.
#include "loading/ui/CategoryScreens.h"

#include "loading/ui/CategoryScreenGrids.h"
#include "loading/ui/CategoryScreensDetail.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "labels/LabelOutput.h"
#include "labels/NeedsReports.h"
#include "loading/carehome/CareHomeFiles.h"
#include "loading/core/MachineClaim.h"
#include "loading/screens/DoseLook.h"
#include "loading/ui/LoadRunPanels.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "rules/DrugInformation.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAction>
#include <QActionGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <type_traits>

#include <algorithm>

#include <memory>

namespace qorv {

namespace {

// The dose grid's SPD field as the patient load screen draws it: the
// blister picture, or the row's warning picture in its place.
class CatDoseGridModel : public QIdentityProxyModel {
public:
    CatDoseGridModel(const MemTable& doses, QAbstractItemModel* source, QObject* parent)
        : QIdentityProxyModel(parent)
        , m_doses(doses)
        , m_spd(doses.fieldIndex(QStringLiteral("SPD")))
    {
        setSourceModel(source);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.isValid() && index.column() == m_spd) {
            const bool blistered = QIdentityProxyModel::data(index, Qt::DisplayRole)
                                       .toString()
                                       .compare(QLatin1String("SI"), Qt::CaseInsensitive)
                == 0;
            if (std::optional<QVariant> v = doseGridSpdData(m_doses, mapToSource(index).row(), blistered, role))
                return *v;
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    const MemTable& m_doses;
    int m_spd;
};

} // namespace

TFormCategoriaCarga::TFormCategoriaCarga(const ScreenContext& context, bool onePatient, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategoriaCarga"),
                 catUiText("CAPTION_MENU_CAT_CARGA", "Cargas por Categoria"), 36, parent)
{
    m_controller = new CategoryLoadController(context.dataModule, context.dispenser, this);
    PatientLoadController& p = m_controller->patientLoad();
    connectPatientLoadHooks(&p, context, this);
    // The run goes on to the next blister at once: a label preview (no label
    // printer) is held and shown with the others when the run ends, and the
    // printer question is the run's, asked once before it.
    p.hooks.printLabels = [this, screens = context.screens](int idRecarga) {
        if (!screens || !screens->contains(screenname::LabelsOfLoad))
            return;
        ScreenContext c = screens->context();
        c.arguments = {{QStringLiteral("idRecarga"), idRecarga},
                       {QStringLiteral("heldPreviews"), QVariant::fromValue(&m_heldLabels)},
                       {QStringLiteral("runPrinter"), QVariant::fromValue(&m_runPrinter)}};
        screens->open(screenname::LabelsOfLoad, c);
    };
    connect(m_controller, &CategoryLoadController::runChanged, this, [this] {
        // Left with a blister on the machine: shown as the screen goes.
        if (!m_controller->running() && !m_controller->patientLoad().leaving())
            showHeldLabels();
    });
    m_controller->lock = [this](bool on) { lockAll(on); };
    m_controller->profile = context.profile;
    int idCategoria = 0;
    const QString desc = catCurrentCategoryText(context.dataModule, &idCategoria);
    m_controller->setCategory(QString::number(idCategoria), desc);
    if (onePatient && context.patientId)
        m_controller->setOnePatient(context.patientId);
    if (Preferences) {
        PatientLoadPrefs& pr = p.prefs;
        pr = PatientLoadPrefs::fromPreferences();
    }
    p.timing = PatientLoadTiming::read();
    m_controller->applyMemory(CategoryLoadMemory::read());

    // Menus.
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QMenu* calc = archivo->addMenu(catUiText("CAPTION_CALCULAR_CARGAS_INICIO", "Calcular cargas al inicio"));
    calc->setObjectName(QStringLiteral("CalcularCargasInicio"));
    auto* calcGroup = new QActionGroup(this);
    CalcCargaSi = calc->addAction(catUiText("CAPTION_SI", "Si"));
    CalcCargaSi->setObjectName(QStringLiteral("CalcCargaSi"));
    CalcCargaNo = calc->addAction(catUiText("CAPTION_NO", "No"));
    CalcCargaNo->setObjectName(QStringLiteral("CalcCargaNo"));
    for (QAction* a : {CalcCargaSi, CalcCargaNo}) {
        a->setCheckable(true);
        calcGroup->addAction(a);
    }
    (m_controller->calcAtStart ? CalcCargaSi : CalcCargaNo)->setChecked(true);
    Cerrar1 = archivo->addAction(QStringLiteral("Cerrar"));
    Cerrar1->setObjectName(QStringLiteral("Cerrar1"));
    QMenu* carga = menuBar()->addMenu(QStringLiteral("Carga"));
    carga->setObjectName(QStringLiteral("Carga1"));
    Nueva1 = carga->addAction(QStringLiteral("Nueva"));
    Nueva1->setObjectName(QStringLiteral("Nueva1"));
    Cancelar1 = carga->addAction(QStringLiteral("Cancelar"));
    Cancelar1->setObjectName(QStringLiteral("Cancelar1"));
    GenerarEtiquetas1 = carga->addAction(QStringLiteral("Generar Etiquetas"));
    GenerarEtiquetas1->setObjectName(QStringLiteral("GenerarEtiquetas1"));
    GenerarEtiquetas1->setVisible(false);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(catUiText("CAPTION_FECHA_INICIO", "FECHA INICIO"), this));
    edtFecha = catNamed<QDateEdit>(this, "edtFecha");
    edtFecha->setCalendarPopup(true);
    edtFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    top->addWidget(edtFecha);
    top->addWidget(new QLabel(catUiText("CAPTION_SEMANAS", "SEMANAS"), this));
    NSem = catNamed<QLineEdit>(this, "NSem");
    NSem->setMaximumWidth(60);
    top->addWidget(NSem);
    top->addWidget(new QLabel(catUiText("CAPTION_CARGAS_ANTERIORES", "CARGAS ANTERIORES"), this));
    CargasAnteriores = catNamed<QComboBox>(this, "CargasAnteriores");
    CargasAnteriores->setMinimumContentsLength(10);
    top->addWidget(CargasAnteriores);
    Inicio = catButton(this, "Inicio", catUiText("CAPTION_INICIO", "INICIO"));
    Cancelar = catButton(this, "Cancelar", catUiText("CAPTION_CANCELAR", "Cancelar"));
    Nueva = catButton(this, "Nueva", catUiText("CAPTION_NUEVA", "Nueva"));
    BtGuardarDeNuevo = catButton(this, "BtGuardarDeNuevo", catUiText("CAPTION_GUARDAR_DE_NUEVO", "GUARDAR DE NUEVO"));
    BtDescartar = catButton(this, "BtDescartar", catUiText("CAPTION_DESCARTAR_BLISTER", "DESCARTAR BLISTER"));
    top->addStretch(1);
    body()->addLayout(top);
    // The run's buttons, its state and the machine's link on a row of their
    // own: docked in the category menu the screen is narrower than the
    // program's window, and no caption is cut.
    auto* run = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{Inicio, Cancelar, Nueva, BtGuardarDeNuevo, BtDescartar})
        run->addWidget(w);
    run->addStretch(1);
    LabelEstado = catNamed<QLabel>(this, "LabelEstado");
    run->addWidget(LabelEstado);
    ShapeConectado = catNamed<QLabel>(this, "ShapeConectado");
    ShapeConectado->setFixedSize(18, 18);
    run->addWidget(ShapeConectado);
    Conectado = catNamed<QLabel>(this, "Conectado");
    Conectado->setMargin(4);
    run->addWidget(Conectado);
    body()->addLayout(run);
    ProgressBar1 = catNamed<QProgressBar>(this, "ProgressBar1");
    ProgressBar1->setVisible(false);
    body()->addWidget(ProgressBar1);
    m_controller->progress = [this](int done, int total) {
        ProgressBar1->setVisible(total > 0);
        if (total <= 0)
            return;
        ProgressBar1->setRange(0, total);
        ProgressBar1->setValue(done);
        // Painted now: the planning runs on this thread to its end.
        ProgressBar1->repaint();
    };

    auto* split = new QSplitter(Qt::Horizontal, this);
    // The patients over their medication, each grid as wide as the screen:
    // side by side, docked in the category menu on a laptop, a patient's
    // name and the medication's long title could not both read whole.
    auto* grids = new QSplitter(Qt::Vertical, split);
    grids->setObjectName(QStringLiteral("SplitGrids"));
    grids->setChildrenCollapsible(false);
    DBGridPacientes = catNamed<QorvGrid>(grids, "DBGridPacientes");
    DBGrid1 = catNamed<QorvGrid>(grids, "DBGrid1");
    grids->addWidget(DBGridPacientes);
    grids->addWidget(DBGrid1);
    split->addWidget(grids);
    // The medication being charged and the packs used, as on the patient's
    // screen, over the grids in the middle of the screen (placePanels).
    Panels = new LoadRunPanels(&p, this);
    // Over the grids, each panel hides what lies under it.
    for (QFrame* panel : {Panels->PMediEnCarga, Panels->Panel3})
        panel->setAutoFillBackground(true);
    split->setStretchFactor(0, 1);
    body()->addWidget(split, 1);
    m_rowsModel = new MemTableModel(&m_controller->CDSPacientes(), this);
    m_dosesModel = new MemTableModel(&m_controller->CDSRecarga(), this);
    catShowColumns(DBGridPacientes, m_rowsModel, m_controller->CDSPacientes(),
                   {{QStringLiteral("RefPaciente"), QStringLiteral("REF")},
                    {QStringLiteral("Nombre"), QStringLiteral("PACIENTE")},
                    {QStringLiteral("FechaCarga"), QStringLiteral("FECHA INICIO")},
                    {QStringLiteral("Estado"), QStringLiteral("ESTADO")}},
                   QStringLiteral("Nombre"));
    catShowColumns(DBGrid1, new CatDoseGridModel(m_controller->CDSRecarga(), m_dosesModel, this),
                   m_controller->CDSRecarga(),
                   {{QStringLiteral("SPD"), QStringLiteral("Qorv")},
                    {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTOS PENDIENTES DE CARGA")},
                    {QStringLiteral("Inventario"), QStringLiteral("DISPONIBLE")},
                    {QStringLiteral("Carga"), QStringLiteral("CARGA")},
                    {QStringLiteral("Falta"), QStringLiteral("FALTA")},
                    {QStringLiteral("Estado"), QStringLiteral("ESTADO")},
                    {QStringLiteral("NBlisterCarga"), QStringLiteral("BLISTER")}},
                   QStringLiteral("Medicamento"));
    DBGrid1->setColumnHidden(m_controller->CDSRecarga().fieldIndex(QStringLiteral("NBlisterCarga")), true);
    DBGrid1->setRowForeground([this](int row) {
        const QColor c = doseRowColour(m_controller->CDSRecarga(), row, m_controller->patientLoad().tipoCarga() == 0);
        return c.isValid() ? QBrush(c) : QBrush();
    });
    DBGridPacientes->setRowForeground([this](int row) {
        const MemTable& t = m_controller->CDSPacientes();
        if (!t.value(row, QStringLiteral("Icorrect")).toBool())
            return QBrush(Qt::red);
        if (t.value(row, QStringLiteral("EstadoCode")).toInt() == 2)
            return QBrush(Qt::darkGreen);
        return QBrush();
    });
    // A title of the patient grid sorts on its field; the sorted title
    // shows in maroon.
    DBGridPacientes->horizontalHeader()->setSectionsClickable(true);
    DBGridPacientes->horizontalHeader()->setSortIndicatorShown(true);
    connect(DBGridPacientes->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const MemTable& t = m_controller->CDSPacientes();
        if (section >= 0 && section < t.fieldCount())
            m_controller->sortByTitle(t.field(section).name);
        showSortTitle();
    });

    const auto inicio = [this] {
        // The printer question is asked here, once, not after each resident.
        ScreenOpeners* screens = this->context().screens;
        if (m_controller->allows(RunCommand::Start) && !m_controller->patientLoad().exchangeMode() && screens
            && screens->contains(screenname::LabelPrinterForRun)) {
            m_runPrinter.reset();
            ScreenContext c = screens->context();
            c.arguments = {{QStringLiteral("runPrinter"), QVariant::fromValue(&m_runPrinter)}};
            screens->open(screenname::LabelPrinterForRun, c);
        }
        m_controller->InicioClick();
    };
    const auto cancelar = [this] { m_controller->Cancelar1Click(); };
    const auto nueva = [this] {
        m_controller->Nueva1Click();
        showFields();
    };
    connect(Inicio, &QPushButton::clicked, this, inicio);
    connect(Cancelar, &QPushButton::clicked, this, cancelar);
    connect(Cancelar1, &QAction::triggered, this, cancelar);
    connect(Nueva, &QPushButton::clicked, this, nueva);
    connect(Nueva1, &QAction::triggered, this, nueva);
    connect(GenerarEtiquetas1, &QAction::triggered, this,
            [this] { m_controller->patientLoad().GenerarEiquetas1Click(); });
    connect(Cerrar1, &QAction::triggered, this, [this] { leave(); });
    disconnect(btnSalir, nullptr, this, nullptr);
    connect(btnSalir, &QToolButton::clicked, this, [this] { leave(); });
    // Left with a blister on the machine, the screen stays until the
    // blister's end is known.
    connect(m_controller, &CategoryLoadController::leaveReady, this, [this] {
        showHeldLabels();
        QorvScreen::SalirClick();
    });
    connect(calcGroup, &QActionGroup::triggered, this,
            [this](QAction* a) { m_controller->calcAtStart = a == CalcCargaSi; });
    connect(BtGuardarDeNuevo, &QPushButton::clicked, this,
            [this] { m_controller->patientLoad().ReintentarGuardado(); });
    connect(BtDescartar, &QPushButton::clicked, this, [this] { m_controller->patientLoad().DescartarBlister(); });
    connect(edtFecha, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (m_updating)
            return;
        if (m_controller->setStart(d))
            m_controller->CalcularCargas();
    });
    connect(NSem, &QLineEdit::editingFinished, this, [this] {
        if (!m_updating && NSem->text() != m_controller->weeks())
            m_controller->NSemChange(NSem->text());
    });
    connect(CargasAnteriores, &QComboBox::activated, this, [this](int index) {
        if (m_updating || index < 0)
            return;
        if (m_controller->choosePreviousStart(CargasAnteriores->itemData(index).toDate()))
            showFields();
    });
    connect(DBGridPacientes, &QorvGrid::clicked, this,
            [this] { m_controller->selectRow(DBGridPacientes->currentRow()); });
    connect(DBGridPacientes, &QorvGrid::doubleClicked, this,
            [this] { m_controller->DBGridPacientesDblClick(DBGridPacientes->currentRow()); });
    connect(DBGrid1, &QorvGrid::doubleClicked, this, [this] { m_controller->DBGrid1DblClick(DBGrid1->currentRow()); });
    // A click (or a press) on a dose shows its hint at once.
    const auto hint = [this] {
        const QString text = doseRowHint(m_controller->CDSRecarga(), DBGrid1->currentRow());
        DBGrid1->setToolTip(text);
        if (!text.isEmpty() && isVisible())
            QToolTip::showText(QCursor::pos(), text, DBGrid1);
    };
    connect(DBGrid1, &QorvGrid::pressed, this, hint);
    connect(m_controller, &CategoryLoadController::rowsChanged, this, [this] {
        m_rowsModel->refresh();
        showSortTitle();
        refresh();
    });
    connect(m_controller, &CategoryLoadController::dosesChanged, this, [this] {
        m_dosesModel->refresh();
        DBGrid1->setColumnHidden(m_controller->CDSRecarga().fieldIndex(QStringLiteral("NBlisterCarga")),
                                 !m_controller->blisterNumberShown());
        // The grid follows the row in work (the blister in the machine
        // during a run).
        const int r = m_controller->selectedRow();
        if (r >= 0 && r < DBGridPacientes->rowCount() && DBGridPacientes->currentRow() != r)
            DBGridPacientes->setCurrentIndex(DBGridPacientes->model()->index(r, 1));
        const int d = m_controller->doseRow();
        if (d >= 0 && d < DBGrid1->rowCount())
            DBGrid1->setCurrentIndex(DBGrid1->model()->index(d, 1));
    });
    connect(m_controller, &CategoryLoadController::runChanged, this, [this] { refresh(); });
    // What the run says without a box (a week left out) stays in the state
    // line while it goes on.
    connect(m_controller, &CategoryLoadController::told, this, [this] { refresh(); });
    connect(
        &MachineClaims::instance(), &MachineClaims::changed, this, [this] { refresh(); }, Qt::QueuedConnection);
    connect(&p, &PatientLoadController::runChanged, this, [this] { refresh(); });
    connect(&p, &PatientLoadController::panelsChanged, this, [this] {
        Panels->refreshPanels();
        refresh();
        placePanels();
    });
    connect(&p, &PatientLoadController::connectionChanged, this, [this](bool on) { refreshConnection(on); });
    connect(&p, &PatientLoadController::dosesChanged, this, [this] {
        PatientLoadController& pl = m_controller->patientLoad();
        Panels->showDose(pl.CDSRecarga(), pl.iRow());
        placePanels();
    });
    // In the United Kingdom the run ends with the administration chart of
    // the patients it loaded.
    m_controller->marChart = [this](const MemTable& chart) {
        ScreenOpeners* screens = this->context().screens;
        if (!screens || !screens->contains(screenname::MarChart))
            return;
        ScreenContext c = screens->context();
        c.arguments = {{QStringLiteral("data"), QVariant::fromValue<const MemTable*>(&chart)},
                       {QStringLiteral("order"), 1},
                       {QStringLiteral("descending"), 0}};
        screens->open(screenname::MarChart, c);
    };
    guardNavigation(this, [this] { return m_controller->allows(RunCommand::MainMenu).reason; });
    // At the session's end the exit's road, unasked; the screen stays in
    // sight while the machine's word on its blister is awaited.
    guardSessionEnd(this, [this](const std::function<void()>& ready) {
        connect(m_controller, &CategoryLoadController::leaveReady, this, ready, Qt::SingleShotConnection);
        if (m_controller->leaveUnasked())
            return true;
        refresh();
        return false;
    });
    refreshConnection(false);
    showSortTitle();
    refresh();
}

TFormCategoriaCarga::~TFormCategoriaCarga()
{
    lockAll(false);
}

void TFormCategoriaCarga::showFields()
{
    m_updating = true;
    edtFecha->setDate(m_controller->start());
    NSem->setText(m_controller->weeks());
    const QDate chosen = CargasAnteriores->currentData().toDate();
    CargasAnteriores->clear();
    for (const QDate& d : m_controller->previousStarts())
        CargasAnteriores->addItem(d.toString(QStringLiteral("dd/MM/yyyy")), d);
    CargasAnteriores->setCurrentIndex(chosen.isValid() ? CargasAnteriores->findData(chosen) : -1);
    m_updating = false;
}

void TFormCategoriaCarga::showSortTitle()
{
    const int section = m_controller->CDSPacientes().fieldIndex(m_controller->sortField());
    DBGridPacientes->horizontalHeader()->setSortIndicator(
        section, m_controller->orderDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFormCategoriaCarga::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_controller->FormShow();
    // A blister a desk or a run of this workstation left closed and not
    // stored (its program stopped before the store) is told before the
    // category is planned, as at the patient's screen.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || m_controller->running())
            return;
        int settled = 0;
        m_controller->patientLoad().tellBlistersLeft(&settled);
        // Planned while the question was open: planned again with what it
        // stored or released.
        if (settled > 0 && m_controller->calcAtStart && m_controller->allows(RunCommand::ChangePeriod))
            m_controller->CalcularCargas();
        refresh();
    });
    if (m_controller->patientLoad().prefs.Pais == QLatin1String("9") || m_controller->onePatient())
        m_controller->setWeeks(QStringLiteral("4"));
    showFields();
    // The connection indicator, asked now and every five seconds while no
    // run goes on.
    PatientLoadController& p = m_controller->patientLoad();
    p.setUI_DispenserConectado(context().dispenser && context().dispenser->IsAlive());
    refreshConnection(p.UI_DispenserConectado());
    p.setConnectionPoll(true);
    // "Calcular cargas al inicio": planned a moment after showing, else
    // when a date, the weeks or an earlier start is chosen.
    if (m_controller->calcAtStart) {
        m_offerStart = true;
        QPointer<TFormCategoriaCarga> self(this);
        QTimer::singleShot(100, this, [self] {
            if (self && self->m_controller->allows(RunCommand::ChangePeriod))
                self->m_controller->CalcularCargas();
        });
    }
    refresh();
}

void TFormCategoriaCarga::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_controller->EnterKey();
        return;
    }
    QorvScreen::keyPressEvent(event);
}

void TFormCategoriaCarga::leave()
{
    // Leaving by hand with no run warns of a patient-week short of pills
    // first.
    if (!m_controller->running())
        m_controller->AvisarPastillasAlSalir();
    if (!m_controller->Salir()) {
        refresh();
        return;
    }
    QorvScreen::SalirClick();
}

void TFormCategoriaCarga::showHeldLabels()
{
    if (m_heldLabels.empty())
        return;
    // Shown once the run's handlers have returned, over the main window:
    // nothing of the run waits under the preview, and a screen swapped or
    // closed meanwhile takes no open dialog with it.
    auto all = std::make_shared<labels::Document>(
        labels::joinDocuments(m_heldLabels, catUiText("CAPTION_ETIQUETAS", "ETIQUETAS")));
    m_heldLabels.clear();
    QPointer<QWidget> over = window();
    QTimer::singleShot(0, over ? over.data() : static_cast<QObject*>(QCoreApplication::instance()),
                       [all, over] { labels::showLabels(*all, over.data()); });
}

void TFormCategoriaCarga::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous() && m_controller->running()) {
        event->ignore();
        leave();
        return;
    }
    QorvScreen::closeEvent(event);
}

void TFormCategoriaCarga::closeScreen()
{
    m_controller->patientLoad().setConnectionPoll(false);
    // Reached with a run on only as the program ends: the run's blister is
    // left to this workstation's note as the controller goes.
    if (!m_controller->running())
        m_controller->Salir();
    lockAll(false);
    if (!m_controller->memory().write())
        LogWrite(QStringLiteral(": ERROR: the category load order could not be kept in the program's INI"));
}

void TFormCategoriaCarga::lockAll(bool on)
{
    if (loadInProgress)
        loadInProgress(on);
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->metaObject()->indexOfMethod("UI_BloquearPorcarga(bool)") >= 0) {
            QMetaObject::invokeMethod(w, "UI_BloquearPorcarga", Q_ARG(bool, on));
            break;
        }
}

void TFormCategoriaCarga::refreshConnection(bool on)
{
    showConnection(Conectado, ShapeConectado, on);
}

void TFormCategoriaCarga::refresh()
{
    const auto allowed = [this](RunCommand c) { return bool(m_controller->allows(c)); };
    const bool running = m_controller->running();
    PatientLoadController& p = m_controller->patientLoad();
    const bool savePending = p.savePending();
    const QStringList told = m_controller->toldInRun();
    const QString state = savePending ? catUiText("STR_SIN_GUARDAR", "(BLISTER SIN GUARDAR)")
        : m_controller->leaving()     ? catUiText("STR_SALIENDO_ESPERA_MAQUINA",
                                                  "(SALIENDO: ESPERANDO A QUE LA MAQUINA CANCELE O CIERRE EL BLISTER...)")
                                      : m_controller->statusCaption();
    LabelEstado->setText(state + (told.isEmpty() ? QString() : QStringLiteral("  ") + told.last()));
    LabelEstado->setWordWrap(!told.isEmpty());
    LabelEstado->setToolTip(told.join(QStringLiteral("\n\n")));
    Inicio->setVisible(!running);
    // "INICIO" is offered once a plan is made, or from opening when the
    // screen plans on opening.
    // The machine held by another run (the console's): disabled, saying why,
    // until it lets the machine go.
    const RunVerdict start = m_controller->allows(RunCommand::Start);
    Inicio->setEnabled(start && (m_controller->planned() || m_offerStart));
    Inicio->setToolTip(start ? QString() : start.reason);
    Cancelar->setEnabled(running && allowed(RunCommand::Stop));
    Cancelar1->setEnabled(Cancelar->isEnabled());
    Nueva->setEnabled(allowed(RunCommand::ChangePeriod));
    Nueva1->setEnabled(Nueva->isEnabled());
    edtFecha->setEnabled(allowed(RunCommand::ChangePeriod));
    NSem->setEnabled(allowed(RunCommand::ChangePeriod));
    CargasAnteriores->setEnabled(allowed(RunCommand::ChangePeriod) && CargasAnteriores->count() > 0);
    // "Generar Etiquetas" while a blister is on the machine.
    GenerarEtiquetas1->setVisible(p.labelsMenuShown() && p.run().check(RunCommand::FinishNow));
    BtGuardarDeNuevo->setVisible(savePending);
    BtDescartar->setVisible(savePending);
    BtGuardarDeNuevo->setEnabled(bool(p.allows(RunCommand::RetrySave)));
    BtDescartar->setEnabled(bool(p.allows(RunCommand::Discard)));
    // Leaving with a run on takes the road of "Cancelar".
    btnSalir->setEnabled(allowed(RunCommand::Leave));
    Cerrar1->setEnabled(btnSalir->isEnabled());
    Panels->refreshPanels();
    placePanels();
}

void TFormCategoriaCarga::resizeEvent(QResizeEvent* event)
{
    QorvScreen::resizeEvent(event);
    placePanels();
}

void TFormCategoriaCarga::placePanels()
{
    if (!Panels->isVisibleTo(this))
        return;
    // Laid out at the size its panels ask for, then placed by their heights.
    Panels->adjustSize();
    if (Panels->layout())
        Panels->layout()->activate();
    const QSize size = Panels->size();
    const int left = (width() - size.width()) / 2;
    int top = (height() - size.height()) / 2;
    if (Panels->PMediEnCarga->isVisibleTo(Panels) && m_controller->patientLoad().prefs.iVerPastiCarga == 1) {
        const int charging = Panels->PMediEnCarga->height();
        top = (height() - charging) / 2 - charging;
    }
    Panels->move(std::max(0, left), std::max(0, top));
    Panels->raise();
}

} // namespace qorv

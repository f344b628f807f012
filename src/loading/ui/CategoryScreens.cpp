#include "loading/ui/CategoryScreens.h"

#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "labels/LabelOutput.h"
#include "base/Cp1252.h"
#include "loading/CareHomeFiles.h"
#include "loading/DoseLook.h"
#include "loading/MachineClaim.h"
#include "rules/DrugInformation.h"
#include "labels/NeedsReports.h"
#include "loading/ui/LoadRunPanels.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QAction>
#include <QCursor>
#include <QToolTip>
#include <QTimer>
#include <QPointer>
#include <QMenuBar>
#include <QMenu>
#include <QActionGroup>
#include <QCoreApplication>
#include <QStyle>
#include <QDir>
#include <QProgressBar>
#include <QSaveFile>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include <type_traits>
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

#include <memory>

namespace qorv {

namespace {

QString catUiText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

template <class W>
W* catNamed(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    // A label made without a caption shows what the screen puts in it (a
    // name, a state): kept out of the language file. Its captions, where
    // it has one, come translated from the message keys.
    if constexpr (std::is_base_of_v<QLabel, W>)
        markDataField(w);
    return w;
}

QPushButton* catButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = catNamed<QPushButton>(parent, name);
    b->setText(text);
    return b;
}

// A grid on a table showing `fields` titled as given; the other fields hidden.
// The columns follow the program's one rule (GridColumns.h): each as wide as
// what it shows, the stretched column (else the widest) taking what is
// left, and a grid too narrow for its titles scrolls sideways rather than
// cut one.
void catShowColumns(QorvGrid* grid, QAbstractItemModel* model, const MemTable& table,
                    const QList<std::pair<QString, QString>>& visible, const QString& stretch = {})
{
    grid->setSourceModel(model);
    const int stretched = stretch.isEmpty() ? -1 : table.fieldIndex(stretch);
    QStringList titles;
    for (int c = 0; c < table.fieldCount(); ++c) {
        QString title;
        bool shown = false;
        for (const auto& [field, caption] : visible)
            if (field.compare(table.field(c).name, Qt::CaseInsensitive) == 0) {
                shown = true;
                title = caption;
            }
        titles << (shown ? title : table.field(c).name);
        grid->setColumnHidden(c, !shown);
    }
    grid->setColumnTitles(titles);
    fitGridColumns(grid, stretched);
}

QString catCurrentCategoryText(TDM* dm, int* id)
{
    const TCategoria* c = dm ? dm->categoria() : nullptr;
    if (id)
        *id = c ? c->id : 0;
    return c ? c->descripcion : QString();
}

// What the unit-dose screens' grids show beyond their tables: a yes/no
// column drawn as a check box (ticked when the row's value is true;
// ticking or unticking it writes the value), and, once a title click has
// sorted the grid, that title in maroon and the others in the title colour.
class CatGridModel : public QIdentityProxyModel {
public:
    CatGridModel(int tickColumn, QObject* parent)
        : QIdentityProxyModel(parent)
        , m_tick(tickColumn)
    {
    }
    void setSortedColumn(int column)
    {
        m_sorted = column;
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::ForegroundRole && m_sorted >= 0)
            return section == m_sorted ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() != m_tick)
            return QIdentityProxyModel::data(index, role);
        if (role == Qt::CheckStateRole)
            return QIdentityProxyModel::data(index, Qt::DisplayRole).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return {};
        return QIdentityProxyModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        return index.column() == m_tick ? f | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (index.column() != m_tick || role != Qt::CheckStateRole)
            return QIdentityProxyModel::setData(index, value, role);
        if (!sourceModel()->setData(mapToSource(index), value.toInt() == Qt::Checked, Qt::EditRole))
            return false;
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

private:
    int m_tick;
    int m_sorted = -1;
};

// The dose grid's SPD field as the patient load screen draws it: the
// blister picture, or the row's warning picture in its place.
class CatDoseGridModel : public QIdentityProxyModel {
public:
    CatDoseGridModel(const MemTable& doses, QAbstractItemModel* source, QObject* parent)
        : QIdentityProxyModel(parent), m_doses(doses), m_spd(doses.fieldIndex(QStringLiteral("SPD")))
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

// The title a click sorted by: maroon, with the arrow of its direction.
void catShowSorted(QorvGrid* grid, CatGridModel* model, int section, bool descending)
{
    model->setSortedColumn(section);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    grid->horizontalHeader()->setSortIndicator(section, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The header of the category screens: the user and profile, the
// pharmacy's holder and name, upper-cased.
void catHeader(QWidget* screen, QVBoxLayout* body, TDM* dm)
{
    auto* row = new QHBoxLayout;
    const TUsuario* u = dm ? dm->Usuario() : nullptr;
    const std::pair<const char*, QString> labels[] = {
        {"LabelUsuario", u ? u->Usuario.toUpper() : QString()},
        {"LabelPerfil", u ? u->Perfil.toUpper() : QString()},
        {"LabelOficina", Preferences ? Preferences->ofTitular.toUpper() : QString()},
        {"LabelFarmacia", Preferences ? Preferences->ofNombre.toUpper() : QString()}};
    for (const auto& [name, text] : labels) {
        auto* l = catNamed<QLabel>(screen, name);
        l->setText(text);
        row->addWidget(l);
        if (QByteArray(name) == "LabelPerfil")
            row->addStretch(1);
    }
    body->addLayout(row);
}

void catOpenStart(const ScreenContext& context)
{
    if (context.screens && context.screens->contains(screenname::Category))
        context.screens->open(screenname::Category, context.screens->context());
}

} // namespace

// --- The category load --------------------------------------------------------------------------------------------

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
        if (m_controller->running() || m_heldLabels.empty())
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
    DBGridPacientes = catNamed<QorvGrid>(split, "DBGridPacientes");
    DBGrid1 = catNamed<QorvGrid>(split, "DBGrid1");
    split->addWidget(DBGridPacientes);
    split->addWidget(DBGrid1);
    // The medication being charged and the packs used, as on the patient's screen.
    Panels = new LoadRunPanels(&p, split);
    split->addWidget(Panels);
    // The doses' names are the longer texts.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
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
    connect(GenerarEtiquetas1, &QAction::triggered, this, [this] { m_controller->patientLoad().GenerarEiquetas1Click(); });
    connect(Cerrar1, &QAction::triggered, this, [this] { SalirClick(); });
    connect(calcGroup, &QActionGroup::triggered, this, [this](QAction* a) { m_controller->calcAtStart = a == CalcCargaSi; });
    connect(BtGuardarDeNuevo, &QPushButton::clicked, this, [this] { m_controller->patientLoad().ReintentarGuardado(); });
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
    connect(DBGridPacientes, &QorvGrid::clicked, this, [this] { m_controller->selectRow(DBGridPacientes->currentRow()); });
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
    connect(&MachineClaims::instance(), &MachineClaims::changed, this, [this] { refresh(); }, Qt::QueuedConnection);
    connect(&p, &PatientLoadController::runChanged, this, [this] { refresh(); });
    connect(&p, &PatientLoadController::panelsChanged, this, [this] {
        Panels->refreshPanels();
        refresh();
    });
    connect(&p, &PatientLoadController::connectionChanged, this, [this](bool on) { refreshConnection(on); });
    connect(&p, &PatientLoadController::dosesChanged, this, [this] {
        PatientLoadController& pl = m_controller->patientLoad();
        Panels->showDose(pl.CDSRecarga(), pl.iRow());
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

void TFormCategoriaCarga::closeScreen()
{
    m_controller->patientLoad().setConnectionPoll(false);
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
    LabelEstado->setText(savePending ? catUiText("STR_SIN_GUARDAR", "(BLISTER SIN GUARDAR)")
                                     : m_controller->statusCaption());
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
    btnSalir->setEnabled(!running);
    Cerrar1->setEnabled(!running);
    Panels->refreshPanels();
}

// --- The unit-dose load of a ward ----------------------------------------------------------------------------------

TFormCategoriaCargaHospital::TFormCategoriaCargaHospital(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategoriaCargaHospital"),
                 catUiText("CAPTION_MENU_CAT_CARGA", "Cargas por Categoria"), 36, parent)
{
    m_controller = new HospitalLoadController(context.dataModule, context.dispenser, this);
    int idCategoria = 0;
    const QString desc = catCurrentCategoryText(context.dataModule, &idCategoria);
    m_controller->setCategory(idCategoria, desc);
    if (Preferences) {
        m_controller->TipoBlister = Preferences->TipoBlister;
        m_controller->climate = PatientLoadPrefs::fromPreferences().climate;
    }
    m_controller->timing = PatientLoadTiming::read();
    {
        // The guides and the label: the other parts' screens, by name.
        PatientLoadController scratch(nullptr, nullptr);
        connectPatientLoadHooks(&scratch, context, this);
        HospitalLoadController::Hooks& h = m_controller->hooks;
        h.error = scratch.hooks.error;
        h.warning = scratch.hooks.warning;
        h.confirm = scratch.hooks.confirm;
        h.guide = scratch.hooks.guide;
    }
    ScreenOpeners* screens = context.screens;
    m_controller->hooks.printLabel = [screens](const MemTable& label, int tipoBlister) {
        // The hospital label belongs to the labels part: by name, when
        // there, with the blister's one-row label table and its hospital
        // blister type (1 to 5).
        if (!screens || !screens->contains(screenname::HospitalLidLabels))
            return;
        ScreenContext c = screens->context();
        c.arguments = {{QStringLiteral("data"), QVariant::fromValue<const MemTable*>(&label)},
                       {QStringLiteral("tipoBlister"), tipoBlister}};
        screens->open(screenname::HospitalLidLabels, c);
    };

    catHeader(this, body(), context.dataModule);
    LabelNombre = catNamed<QLabel>(this, "LabelNombre");
    LabelNombre->setText(desc);
    QFont nameFont = LabelNombre->font();
    nameFont.setPointSize(14);
    nameFont.setBold(true);
    LabelNombre->setFont(nameFont);
    body()->addWidget(LabelNombre);
    auto* top = new QHBoxLayout;
    LabelEstado = catNamed<QLabel>(this, "LabelEstado");
    Conectado = catNamed<QLabel>(this, "Conectado");
    Conectado->setAutoFillBackground(true);
    Conectado->setContentsMargins(8, 2, 8, 2);
    top->addWidget(new QLabel(QStringLiteral("F Inicio"), this));
    cFInicio = catNamed<QLineEdit>(this, "cFInicio");
    top->addWidget(cFInicio);
    ImgFInicio = catNamed<QToolButton>(this, "ImgFInicio");
    top->addWidget(ImgFInicio);
    top->addWidget(new QLabel(QStringLiteral("F Fin"), this));
    cFFin = catNamed<QLineEdit>(this, "cFFin");
    top->addWidget(cFFin);
    ImgFFin = catNamed<QToolButton>(this, "ImgFFin");
    top->addWidget(ImgFFin);
    for (QToolButton* b : {ImgFInicio, ImgFFin}) {
        b->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        b->setToolTip(catUiText("CAPTION_CALENDARIO", "CALENDARIO"));
    }
    TipoBlister = catNamed<QComboBox>(this, "TipoBlister");
    TipoBlister->addItems({QStringLiteral("Paciente semana"), QStringLiteral("Pacientes por dia"),
                           QStringLiteral("Pacientes por Toma"), QStringLiteral("Recarga Medicamento"),
                           QStringLiteral("Unidosis Paciente Toma")});
    top->addWidget(TipoBlister);
    Generar = catButton(this, "Generar", QStringLiteral("GENERAR"));
    Exportar = catButton(this, "Exportar", QStringLiteral("EXPORTAR"));
    Inicio = catButton(this, "Inicio", QStringLiteral("INICIO"));
    Etiquetas = catButton(this, "Etiquetas", QStringLiteral("ETIQUETAS"));
    Volver = catButton(this, "Volver", QStringLiteral("VOLVER"));
    for (QWidget* w : std::initializer_list<QWidget*>{Generar, Exportar, Inicio, Etiquetas, Volver})
        top->addWidget(w);
    top->addStretch(1);
    top->addWidget(LabelEstado);
    top->addWidget(Conectado);
    body()->addLayout(top);
    // The month calendars of the two dates, hidden until their picture is
    // pressed.
    auto* calendars = new QHBoxLayout;
    MonthCalendar1 = catNamed<QCalendarWidget>(this, "MonthCalendar1");
    MonthCalendar2 = catNamed<QCalendarWidget>(this, "MonthCalendar2");
    for (QCalendarWidget* cal : {MonthCalendar1, MonthCalendar2}) {
        cal->setVisible(false);
        cal->setFirstDayOfWeek(Qt::Monday);
        cal->setMaximumHeight(220);
        calendars->addWidget(cal);
    }
    calendars->addStretch(1);
    body()->addLayout(calendars);
    auto* split = new QSplitter(Qt::Horizontal, this);
    DBGrid3 = catNamed<QorvGrid>(split, "DBGrid3");
    DBGrid1 = catNamed<QorvGrid>(split, "DBGrid1");
    split->addWidget(DBGrid3);
    split->addWidget(DBGrid1);
    body()->addWidget(split, 1);
    m_listModel = new MemTableModel(&m_controller->cCDSPacientes(), this);
    m_linesModel = new MemTableModel(&m_controller->cCDSRecarga(), this);
    auto* listTitles = new CatGridModel(-1, this);
    listTitles->setSourceModel(m_listModel);
    catShowColumns(DBGrid3, listTitles, m_controller->cCDSPacientes(),
                   {{QStringLiteral("REF"), QStringLiteral("REF")},
                    {QStringLiteral("Desc_REF"), QStringLiteral("DESCRIPCION")},
                    {QStringLiteral("Finicio"), QStringLiteral("F. INICIO")},
                    {QStringLiteral("FFin"), QStringLiteral("F. FIN")},
                    {QStringLiteral("Estado"), QStringLiteral("ESTADO")}});
    // The lines of the blister chosen in the list.
    auto* linesOfBlister = new QSortFilterProxyModel(this);
    linesOfBlister->setSourceModel(m_linesModel);
    linesOfBlister->setFilterKeyColumn(m_controller->cCDSRecarga().fieldIndex(QStringLiteral("IDBlister")));
    linesOfBlister->setFilterFixedString(QStringLiteral("-"));
    catShowColumns(DBGrid1, linesOfBlister, m_controller->cCDSRecarga(),
                   {{QStringLiteral("IDMedicamento"), QStringLiteral("CN")},
                    {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                    {QStringLiteral("Porciones"), QStringLiteral("CANTIDAD")},
                    {QStringLiteral("DescStatus"), QStringLiteral("ESTADO")}},
                   QStringLiteral("Medicamento"));
    const auto colour = [](const MemTable& t, int row, const char* codeField) {
        if (t.value(row, QStringLiteral("ICorrect")).toInt() == 0)
            return QBrush(Qt::red);
        if (t.value(row, QString::fromLatin1(codeField)).toInt() == 2)
            return QBrush(Qt::darkGreen);
        return QBrush();
    };
    DBGrid3->setRowForeground([this, colour](int row) { return colour(m_controller->cCDSPacientes(), row, "EstadoCode"); });
    DBGrid1->setRowForeground([this, colour, linesOfBlister](int row) {
        return colour(m_controller->cCDSRecarga(), linesOfBlister->mapToSource(linesOfBlister->index(row, 0)).row(),
                      "CodEtatus");
    });
    const auto showLines = [this, linesOfBlister] {
        const int r = DBGrid3->currentRow();
        const QString id = r >= 0 ? m_controller->cCDSPacientes().value(r, QStringLiteral("IdBlister")).toString()
                                  : QStringLiteral("-");
        linesOfBlister->setFilterRegularExpression(QRegularExpression(QStringLiteral("^") + id + QStringLiteral("$")));
    };
    connect(DBGrid3, &QorvGrid::clicked, this, showLines);
    connect(DBGrid3->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, listTitles](int section) {
        const MemTable& list = m_controller->cCDSPacientes();
        if (section >= 0 && section < list.fieldCount() && m_controller->sortList(list.field(section).name))
            catShowSorted(DBGrid3, listTitles, section, m_controller->listDescending());
    });
    // A date's picture opens its calendar on the date typed (or the
    // period's default); a double click on a day takes it and closes it.
    const auto calendarOf = [this](QLineEdit* edit, QCalendarWidget* cal, int defaultDays) {
        connect(edit == cFInicio ? ImgFInicio : ImgFFin, &QToolButton::clicked, this, [edit, cal, defaultDays] {
            if (!edit->isEnabled())
                return;
            if (cal->isVisible()) {
                cal->setVisible(false);
                return;
            }
            const QDate typed = unitDoseParseDate(edit->text());
            cal->setSelectedDate(typed.isValid() ? typed : QDate::currentDate().addDays(defaultDays));
            cal->setVisible(true);
        });
        connect(cal, &QCalendarWidget::activated, this, [this, edit, cal](const QDate& d) {
            edit->setText(unitDoseDayText(d));
            cal->setVisible(false);
            Q_EMIT edit->editingFinished();
        });
    };
    calendarOf(cFInicio, MonthCalendar1, 0);
    calendarOf(cFFin, MonthCalendar2, 6);
    connect(Etiquetas, &QPushButton::clicked, this, [this] { m_controller->EtiquetasClick(DBGrid3->currentRow()); });

    connect(cFInicio, &QLineEdit::editingFinished, this, [this] {
        MonthCalendar1->setVisible(false);
        if (cFInicio->text() != m_controller->inicioText())
            m_controller->setInicio(cFInicio->text());
    });
    connect(cFFin, &QLineEdit::editingFinished, this, [this] {
        MonthCalendar1->setVisible(false);
        if (cFFin->text() != m_controller->finText())
            m_controller->setFin(cFFin->text());
    });
    connect(TipoBlister, &QComboBox::currentIndexChanged, this, [this](int i) { m_controller->setLayout(i); });
    connect(Generar, &QPushButton::clicked, this, [this] { m_controller->GenerarClick(); });
    connect(Inicio, &QPushButton::clicked, this, [this] { m_controller->InicioClick(); });
    connect(Exportar, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Seleccionar el nombre del fichero para exportar la carga"),
                                                          QString(), QStringLiteral("Load file (*.Qorv)"));
        if (!path.isEmpty())
            m_controller->ExportarClick(path.endsWith(QLatin1String(".Qorv"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".Qorv"));
    });
    connect(Volver, &QPushButton::clicked, this, [this] {
        if (!m_controller->VolverClick())
            return;
        const ScreenContext c = this->context();
        close();
        catOpenStart(c);
    });
    connect(m_controller, &HospitalLoadController::listChanged, this, [this, showLines] {
        m_listModel->refresh();
        m_linesModel->refresh();
        if (DBGrid3->currentRow() < 0 && DBGrid3->rowCount() > 0)
            DBGrid3->selectRow(0);
        showLines();
    });
    connect(m_controller, &HospitalLoadController::runChanged, this, [this] { refresh(); });
    connect(&MachineClaims::instance(), &MachineClaims::changed, this, [this] { refresh(); }, Qt::QueuedConnection);
    m_poll = new QTimer(this);
    m_poll->setInterval(5000);
    connect(m_poll, &QTimer::timeout, this, [this] {
        TDispenserTCP* machine = this->context().dispenser;
        if (machine && !m_controller->running())
            m_controller->setUI_DispenserConectado(machine->IsAlive());
    });
    guardNavigation(this, [this] { return m_controller->allows(RunCommand::MainMenu).reason; });
    refresh();
}

TFormCategoriaCargaHospital::~TFormCategoriaCargaHospital()
{
    m_controller->VolverClick();
}

void TFormCategoriaCargaHospital::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_controller->FormShow();
    cFInicio->setText(m_controller->inicioText());
    cFFin->setText(m_controller->finText());
    refresh();
}

void TFormCategoriaCargaHospital::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_controller->EnterKey();
        return;
    }
    QorvScreen::keyPressEvent(event);
}

void TFormCategoriaCargaHospital::refresh()
{
    const bool period = bool(m_controller->allows(RunCommand::ChangePeriod));
    const usState s = m_controller->UI_Status();
    LabelEstado->setText(VistaEstado(s, false).caption);
    const bool inicio = (s == usLoaded || s == usCanceled) && !m_controller->running();
    Inicio->setVisible(inicio);
    const RunVerdict start = m_controller->allows(RunCommand::Start);
    Inicio->setEnabled(inicio && start);
    Inicio->setToolTip(start ? QString() : start.reason);
    // The labels again once a run has finished.
    Etiquetas->setVisible(s == usCompleted && !m_controller->running());
    Etiquetas->setEnabled(bool(m_controller->allows(RunCommand::Print)));
    for (QWidget* w : std::initializer_list<QWidget*>{cFInicio, cFFin, ImgFInicio, ImgFFin, TipoBlister, Generar, Exportar})
        w->setEnabled(period);
    if (!period) {
        MonthCalendar1->setVisible(false);
        MonthCalendar2->setVisible(false);
    }
    const bool on = m_controller->UI_DispenserConectado();
    Conectado->setText(on ? catUiText("STR_CONECTADO", "CONECTADO") : catUiText("STR_DESCONECTADO", "DESCONECTADO"));
    Conectado->setStyleSheet(on ? QStringLiteral("background: #309400; color: white;")
                                : QStringLiteral("background: #793C2A; color: #D9C5BA;"));
    btnSalir->setEnabled(!m_controller->running());
    // The machine is asked every 5 seconds whether it is there, except while
    // a blister is on it.
    if (m_poll && m_controller->running())
        m_poll->stop();
    else if (m_poll && m_shown && !m_poll->isActive())
        m_poll->start();
}

// --- The care-home blister screen ------------------------------------------------------------------------------------

TFormCategoriaPacientes::TFormCategoriaPacientes(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategoriaPacientes"), catUiText("CAPTION_ENTREGA_BLISTER", "Entrega Blister"),
                 0, parent)
{
    defineUnitDosePatients(m_pacientes);
    defineUnitDoseStock(m_stock);
    defineUnitDoseNeeds(m_needs);
    defineUnitDoseRows(m_rows);
    catHeader(this, body(), context.dataModule);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("F Inicio"), this));
    FInicio = catNamed<QLineEdit>(this, "FInicio");
    FInicio->setMinimumWidth(110);
    top->addWidget(FInicio);
    top->addWidget(new QLabel(QStringLiteral("F Fin "), this));
    fFin = catNamed<QLineEdit>(this, "fFin");
    fFin->setMinimumWidth(110);
    top->addWidget(fFin);
    RB0 = catNamed<QRadioButton>(this, "RB0");
    RB0->setText(QStringLiteral("Paciente semana"));
    RB1 = catNamed<QRadioButton>(this, "RB1");
    RB1->setText(QStringLiteral("Pacientes por dia"));
    RB2 = catNamed<QRadioButton>(this, "RB2");
    RB2->setText(QStringLiteral("Pacientes Toma"));
    RB4 = catNamed<QRadioButton>(this, "RB4");
    RB4->setText(QStringLiteral("Unidosis Por Toma"));
    for (QWidget* w : std::initializer_list<QWidget*>{RB0, RB1, RB2, RB4})
        top->addWidget(w);
    top->addStretch(1);
    body()->addLayout(top);
    // The buttons on a row of their own: on one row with the dates and the
    // layouts, a 1366-pixel screen cut the layouts' captions.
    top = new QHBoxLayout;
    Calcular = catButton(this, "Calcular", QStringLiteral("CALCULAR"));
    Cargas = catButton(this, "Cargas", QStringLiteral("CARGAS"));
    Salvar = catButton(this, "Salvar", QStringLiteral("SALVAR"));
    WebCam = catButton(this, "WebCam", QStringLiteral("WEB CAM"));
    Volver = catButton(this, "Volver", QStringLiteral("VOLVER"));
    Shape26 = catButton(this, "Shape26", catUiText("CAPTION_COPIA_HISTORICO", "COPIA AL HISTORICO"));
    for (QWidget* w : std::initializer_list<QWidget*>{Calcular, Cargas, Salvar, WebCam, Shape26, Volver})
        top->addWidget(w);
    top->addStretch(1);
    body()->addLayout(top);
    // The care home's files: its interface file (the category caption) and
    // the review of the interfaces imported, each the exchange part's screen.
    auto* tools = new QHBoxLayout;
    LabelNombre = catButton(this, "LabelNombre", catCurrentCategoryText(context.dataModule, nullptr).toUpper());
    markDataField(LabelNombre);
    LabelNombre->setFlat(true);
    LabelNombre->setToolTip(catUiText("CAPTION_IMPORTAR_INTERFASE", "IMPORTAR FICHERO DE INTERFASE"));
    Button1 = catButton(this, "Button1", QStringLiteral("Button1"));
    Button1->setToolTip(catUiText("CAPTION_COMPROBAR_FICHERO_MEDICAMENTOS", "COMPROBAR FICHERO DE MEDICAMENTOS"));
    Button3 = catButton(this, "Button3", QStringLiteral("Resiplus"));
    Button4 = catButton(this, "Button4", catUiText("CAPTION_REVISAR_INTERFACES", "INTERFACES RESIDENCIA"));
    tools->addWidget(LabelNombre);
    tools->addWidget(Button1);
    tools->addWidget(Button3);
    tools->addWidget(Button4);
    tools->addStretch(1);
    body()->addLayout(tools);
    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    Checkall = catNamed<QCheckBox>(left, "Checkall");
    Checkall->setText(catUiText("CAPTION_TODOS", "TODOS"));
    DBGrid1 = catNamed<QorvGrid>(left, "DBGrid1");
    leftLayout->addWidget(Checkall);
    leftLayout->addWidget(DBGrid1, 1);
    auto* rightSide = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(rightSide);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    // The two tabs: "NECESIDADES" shows the blisters' panel P1, "OTROS" hides it.
    auto* tabs = new QHBoxLayout;
    L1 = catButton(rightSide, "L1", QStringLiteral("NECESIDADES"));
    L2 = catButton(rightSide, "L2", QStringLiteral("OTROS"));
    tabs->addWidget(L1);
    tabs->addWidget(L2);
    tabs->addStretch(1);
    rightLayout->addLayout(tabs);
    auto* right = new QSplitter(Qt::Vertical, rightSide);
    rightLayout->addWidget(right, 1);
    DBGridNeeds = catNamed<QorvGrid>(right, "DBGridNeeds");
    P1 = catNamed<QWidget>(right, "P1");
    auto* p1Layout = new QVBoxLayout(P1);
    p1Layout->setContentsMargins(0, 0, 0, 0);
    auto* p1Split = new QSplitter(Qt::Vertical, P1);
    p1Layout->addWidget(p1Split);
    DBGrid2 = catNamed<QorvGrid>(p1Split, "DBGrid2");
    DBGrid4 = catNamed<QorvGrid>(p1Split, "DBGrid4");
    DBGrid3 = catNamed<QorvGrid>(p1Split, "DBGrid3");
    DBGrid5 = catNamed<QorvGrid>(p1Split, "DBGrid5");
    split->addWidget(left);
    split->addWidget(rightSide);
    body()->addWidget(split, 1);
    m_patientsModel = new MemTableModel(&m_pacientes, this);
    m_needsModel = new MemTableModel(&m_needs, this);
    m_cabModel = new MemTableModel(&m_blisters.cab, this);
    m_detModel = new MemTableModel(&m_blisters.det, this);
    m_litModel = new MemTableModel(&m_blisters.lit, this);
    for (const char* f : {"PatientName", "Accion", "Medicamento", "NDosis", "VDosis", "fecini", "fecfin", "Medico"})
        m_detalleResi.addField(QString::fromLatin1(f), FieldType::WideText);
    m_detalleResi.createDataSet();
    m_detalleModel = new MemTableModel(&m_detalleResi, this);
    catShowColumns(DBGrid5, m_detalleModel, m_detalleResi,
                   {{QStringLiteral("PatientName"), QStringLiteral("RESIDENTE")},
                    {QStringLiteral("Accion"), QStringLiteral("ACCION")},
                    {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                    {QStringLiteral("NDosis"), QStringLiteral("DOSIS")},
                    {QStringLiteral("VDosis"), QStringLiteral("POSOLOGIA")},
                    {QStringLiteral("fecini"), QStringLiteral("INICIO")},
                    {QStringLiteral("fecfin"), QStringLiteral("FIN")},
                    {QStringLiteral("Medico"), QStringLiteral("MEDICO")}},
                   QStringLiteral("PatientName"));
    DBGrid5->setVisible(false);
    auto* ticks = new CatGridModel(m_pacientes.fieldIndex(QStringLiteral("Selected")), this);
    ticks->setSourceModel(m_patientsModel);
    catShowColumns(DBGrid1, ticks, m_pacientes,
                   {{QStringLiteral("refPaciente"), QStringLiteral("ID")},
                    {QStringLiteral("DNI"), QStringLiteral("DNI")},
                    {QStringLiteral("Nombre"), QStringLiteral("NOMBRE")},
                    {QStringLiteral("Selected"), QStringLiteral("")}});
    catShowColumns(DBGridNeeds, m_needsModel, m_needs,
                   {{QStringLiteral("RefPaciente"), QStringLiteral("REF")},
                    {QStringLiteral("Fecini"), QStringLiteral("INICIO")},
                    {QStringLiteral("Fecfin"), QStringLiteral("FIN")},
                    {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                    {QStringLiteral("CantNeed"), QStringLiteral("NECESIDAD")},
                    {QStringLiteral("CantInv"), QStringLiteral("INVENTARIO")},
                    {QStringLiteral("Faltan"), QStringLiteral("FALTAN")}},
                   QStringLiteral("Medicamento"));
    catShowColumns(DBGrid2, m_cabModel, m_blisters.cab,
                   {{QStringLiteral("IdBlister"), QStringLiteral("IdBlister")},
                    {QStringLiteral("FCreacion"), QStringLiteral("FCreacion")},
                    {QStringLiteral("Finicio"), QStringLiteral("Finicio")},
                    {QStringLiteral("FFin"), QStringLiteral("FFin")},
                    {QStringLiteral("TipoBlister"), QStringLiteral("TipoBlister")},
                    {QStringLiteral("Textos"), QStringLiteral("Textos")},
                    {QStringLiteral("Comment"), QStringLiteral("Comment")}});
    // The lines and cell texts of the blister chosen among the headers.
    const auto ofBlister = [this](MemTableModel* model, const MemTable& table) {
        auto* proxy = new QSortFilterProxyModel(this);
        proxy->setSourceModel(model);
        proxy->setFilterKeyColumn(table.fieldIndex(QStringLiteral("IDBlister")));
        proxy->setFilterFixedString(QStringLiteral("-"));
        return proxy;
    };
    auto* linesOfBlister = ofBlister(m_detModel, m_blisters.det);
    auto* textsOfBlister = ofBlister(m_litModel, m_blisters.lit);
    catShowColumns(DBGrid4, linesOfBlister, m_blisters.det,
                   {{QStringLiteral("IDBlister"), QStringLiteral("IDBlister")},
                    {QStringLiteral("IDMedicamento"), QStringLiteral("IDMedicamento")},
                    {QStringLiteral("Porcion"), QStringLiteral("Porcion")},
                    {QStringLiteral("PosoStr"), QStringLiteral("PosoStr")},
                    {QStringLiteral("Medicamento"), QStringLiteral("Medicamento")},
                    {QStringLiteral("Descripcion"), QStringLiteral("Descripcion")}});
    catShowColumns(DBGrid3, textsOfBlister, m_blisters.lit,
                   {{QStringLiteral("IDBlister"), QStringLiteral("IDBlister")},
                    {QStringLiteral("IDAlveolo"), QStringLiteral("IDAlveolo")},
                    {QStringLiteral("Text"), QStringLiteral("Text")}},
                   QStringLiteral("Text"));
    m_showBlister = [this, linesOfBlister, textsOfBlister] {
        const int r = DBGrid2->currentRow();
        const QString id = r >= 0 ? m_blisters.cab.value(r, QStringLiteral("IdBlister")).toString() : QStringLiteral("-");
        const QRegularExpression exact(QStringLiteral("^") + QRegularExpression::escape(id) + QStringLiteral("$"));
        linesOfBlister->setFilterRegularExpression(exact);
        textsOfBlister->setFilterRegularExpression(exact);
    };
    connect(DBGrid2, &QorvGrid::clicked, this, [this] { m_showBlister(); });
    connect(L1, &QPushButton::clicked, this, [this] { mostrarPestana(true); });
    connect(L2, &QPushButton::clicked, this, [this] { mostrarPestana(false); });
    mostrarPestana(true);
    // A title click sorts the patients by that column, ascending, then
    // descending; the check-box column does not sort.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, ticks](int section) {
        if (section < 0 || section >= m_pacientes.fieldCount()
            || m_pacientes.field(section).name.compare(QStringLiteral("Selected"), Qt::CaseInsensitive) == 0)
            return;
        if (SortCustomClientDataSet(m_pacientes, m_pacientes.field(section).name, m_patientsIndex)) {
            catShowSorted(DBGrid1, ticks, section, m_patientsIndex.endsWith(QLatin1String("__IdxD")));
            m_patientsModel->refresh();
        }
    });
    // A double click ticks or unticks a patient; "Checkall" all of them.
    connect(DBGrid1, &QorvGrid::doubleClicked, this, [this] {
        const int r = DBGrid1->currentRow();
        if (r < 0)
            return;
        m_pacientes.setValue(r, QStringLiteral("Selected"), !m_pacientes.value(r, QStringLiteral("Selected")).toBool());
        m_patientsModel->refresh();
    });
    connect(Checkall, &QCheckBox::toggled, this, [this](bool on) {
        for (int r = 0; r < m_pacientes.rowCount(); ++r)
            m_pacientes.setValue(r, QStringLiteral("Selected"), on);
        m_patientsModel->refresh();
    });
    connect(Calcular, &QPushButton::clicked, this, [this] { CalcularClick(); });
    connect(Salvar, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Seleccionar el nombre del fichero para exportar la carga"),
                                                          QString(), QStringLiteral("Load file (*.Qorv)"));
        if (!path.isEmpty())
            SalvarTo(path.endsWith(QLatin1String(".Qorv"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".Qorv"));
    });
    connect(Volver, &QPushButton::clicked, this, [this] {
        const ScreenContext c = this->context();
        close();
        catOpenStart(c);
    });
    connect(Cargas, &QPushButton::clicked, this, [this] { CargasClick(); });
    ScreenOpeners* screens = context.screens;
    const auto has = [screens](const QString& name) { return screens && screens->contains(name); };
    const auto openByName = [screens](const QString& name, const QVariantMap& args = {}) {
        if (!screens || !screens->contains(name))
            return;
        ScreenContext c = screens->context();
        c.arguments = args;
        screens->open(name, c);
    };
    // The blister photograph on demand, for patient 1 and load 1 as the
    // screen always asked: the camera files a photo only when the code read
    // names that load.
    WebCam->setVisible(has(screenname::BlisterPhoto));
    connect(WebCam, &QPushButton::clicked, this, [openByName] {
        openByName(screenname::BlisterPhoto, {{QStringLiteral("idPaciente"), 1}, {QStringLiteral("idRecarga"), 1}});
    });
    const QString interfaceFile = QStringLiteral("ImportarFicheroInterfase");
    const QString interfaces = QStringLiteral("DlgInterfaceResidencias");
    const QString careHomeFile = QStringLiteral("ImportarResiplus");
    LabelNombre->setEnabled(has(interfaceFile));
    Button3->setVisible(has(careHomeFile));
    Button4->setVisible(has(interfaces));
    // The medication-file check asks the drug-information service.
    Button1->setVisible(programDrugInfo() != nullptr);
    connect(Button1, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Medicamentos Quenra (*)"));
        if (path.isEmpty())
            return;
        const QStringList reports = ComprobarMedicamentos(path, programDrugInfo());
        if (reports.isEmpty())
            return;
        QFileDialog save(this, QStringLiteral("Save fichero de medicamentos mal"), QDir::currentPath(),
                         QStringLiteral("Text file (*.txt)"));
        save.setAcceptMode(QFileDialog::AcceptSave);
        save.setDefaultSuffix(QStringLiteral("txt"));
        if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty())
            return;
        QSaveFile out(save.selectedFiles().constFirst());
        if (!out.open(QIODevice::WriteOnly) || out.write(toCp1252(reports.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))) < 0
            || !out.commit())
            MensajeError(out.errorString());
    });
    connect(Button3, &QPushButton::clicked, this, [this, openByName, careHomeFile] {
        int id = 0;
        catCurrentCategoryText(this->context().dataModule, &id);
        QVariantMap result;
        openByName(careHomeFile, {{QStringLiteral("categoria"), id}, {QStringLiteral("result"), QVariant::fromValue(&result)}});
        if (const int stored = result.value(QStringLiteral("idInterface")).toInt(); stored > 0)
            mostrarDetalleInterface(stored);
    });
    connect(LabelNombre, &QPushButton::clicked, this, [openByName, interfaceFile] { openByName(interfaceFile); });
    connect(Button4, &QPushButton::clicked, this, [openByName, interfaces] { openByName(interfaces); });
    connect(Shape26, &QPushButton::clicked, this, [this] {
        TDM* dm = this->context().dataModule;
        if (!dm)
            return;
        try {
            const int n = CopiarRecargasHistorico(*dm);
            MensajeAviso(catUiText("MSG_COPIA_HISTORICO", "CARGAS COPIADAS AL HISTORICO: ") + QString::number(n));
        } catch (const DatabaseError& e) {
            MensajeError(e.text());
        }
    });
}

void TFormCategoriaPacientes::mostrarPestana(bool necesidades)
{
    P1->setVisible(necesidades);
    // The tab shown dark with white letters, the other light.
    const QString on = QStringLiteral("background: #4E689A; color: white;");
    const QString off = QStringLiteral("background: #E4E8F4; color: #4E689A;");
    L1->setStyleSheet(necesidades ? on : off);
    L2->setStyleSheet(necesidades ? off : on);
}

void TFormCategoriaPacientes::mostrarDetalleInterface(int idInterface)
{
    m_detalleResi.emptyDataSet();
    if (TDM* dm = context().dataModule) {
        const auto rows = dm->rows(QStringLiteral("SELECT p.PatientName, d.Accion, d.Medicamento, d.NDosis, d.VDosis, "
                                                  "d.fecini, d.fecfin, d.Medico FROM InterfaceResiPatDet d "
                                                  "LEFT JOIN InterfaceResiPat p ON p.IDIntResiPaci = d.IDIntResiPaci "
                                                  "WHERE d.IDinterface = :id ORDER BY p.PatientName, d.Accion"),
                                   {{QStringLiteral("id"), idInterface}});
        for (const QVariantMap& r : rows) {
            QVariantMap row;
            for (auto it = r.cbegin(); it != r.cend(); ++it) {
                const QVariant v = it.value();
                row.insert(it.key(), v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime
                                         ? v.toDate().toString(QStringLiteral("dd/MM/yyyy"))
                                         : v.toString());
            }
            m_detalleResi.append(row);
        }
    }
    m_detalleModel->refresh();
    DBGrid5->setVisible(true);
}

void TFormCategoriaPacientes::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    FInicio->setText(unitDoseDayText(QDate::currentDate()));
    fFin->setText(unitDoseDayText(QDate::currentDate().addDays(6)));
    TDM* dm = context().dataModule;
    int id = 0;
    const QString desc = catCurrentCategoryText(dm, &id);
    m_pacientes.emptyDataSet();
    if (!dm)
        return;
    try {
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT idPaciente, refPaciente, DNI, Nombre FROM Paciente "
                                              "WHERE iactivo = 1 AND CodCategoria = :c ORDER BY refPaciente"),
                               {{QStringLiteral("c"), id}});
        while (q.next())
            m_pacientes.append({{QStringLiteral("IdPaciente"), q.value(0)},
                                {QStringLiteral("refPaciente"), q.value(1)},
                                {QStringLiteral("DNI"), q.value(2)},
                                {QStringLiteral("Nombre"), q.value(3)},
                                {QStringLiteral("Selected"), false},
                                {QStringLiteral("Categoria"), desc}});
    } catch (const DatabaseError& e) {
        MensajeError(e.text());
    }
    m_patientsModel->refresh();
}

bool TFormCategoriaPacientes::CalcularClick()
{
    const QString e = unitDosePeriodError(FInicio->text(), fFin->text());
    if (!e.isEmpty()) {
        MensajeError(e);
        return false;
    }
    m_stock.emptyDataSet();
    m_needs.emptyDataSet();
    m_rows.emptyDataSet();
    m_blisters.clear();
    TDM* dm = context().dataModule;
    if (dm) {
        try {
            CargaHospitalAsignarInventario(*dm, m_pacientes, m_stock, m_needs, m_rows, unitDoseParseDate(FInicio->text()),
                                           unitDoseParseDate(fFin->text()));
        } catch (const DatabaseError& ex) {
            MensajeError(ex.text());
            return false;
        }
    }
    const std::pair<QRadioButton*, UnitDoseLayout> choices[] = {{RB0, UnitDoseLayout::PatientWeek},
                                                                 {RB1, UnitDoseLayout::PatientsByDay},
                                                                 {RB2, UnitDoseLayout::PatientsByTake},
                                                                 {RB4, UnitDoseLayout::PatientTake}};
    for (const auto& [rb, layout] : choices)
        if (rb->isChecked())
            CargaHospitalComponer(layout, m_rows, m_blisters, now());
    m_needsModel->refresh();
    m_cabModel->refresh();
    m_detModel->refresh();
    m_litModel->refresh();
    if (DBGrid2->rowCount() > 0)
        DBGrid2->selectRow(0);
    m_showBlister();
    return true;
}

QStringList TFormCategoriaPacientes::ComprobarMedicamentos(const QString& path, DrugInfoService* service)
{
    const QStringList lines = LeerFicheroMedicamentos(path);
    // The bar shows the line being asked about; the screen stays alive.
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("PB"));
    bar->setRange(0, std::max(1, int(lines.size())));
    body()->addWidget(bar);
    const QStringList reports = ComprobarFicheroMedicamentos(lines, service, [bar](int line) {
        bar->setValue(line);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    delete bar;
    return reports;
}

bool TFormCategoriaPacientes::CargasClick()
{
    if (m_needs.rowCount() == 0)
        return false;
    labels::NeedsReportOptions options;
    options.settings = labels::LabelSettings::fromPreferences();
    options.gestionaInventario = Preferences ? Preferences->iGestionarInventario : true;
    const labels::Document doc = labels::PrintCargasPlanificadas(m_needs, 1, 0, 1, options);
    return documentViewer ? documentViewer(doc) : labels::showReport(doc, this);
}

bool TFormCategoriaPacientes::SalvarTo(const QString& path)
{
    int id = 0;
    const QString desc = catCurrentCategoryText(context().dataModule, &id);
    QString e;
    if (!ExportarCargaFichero(path, m_blisters, desc, id, now(), &e)) {
        MensajeError(e);
        return false;
    }
    return true;
}

// --- The category start screen ------------------------------------------------------------------------------------

TFormCategoriaInicio::TFormCategoriaInicio(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategoria"), catUiText("CAPTION_ENT_CATEGORIA", "CATEGORIA"), 0, parent)
{
    catHeader(this, body(), context.dataModule);
    Categoria = catNamed<QLabel>(this, "Categoria");
    QFont f = Categoria->font();
    f.setPointSize(20);
    f.setBold(true);
    Categoria->setFont(f);
    Categoria->setAlignment(Qt::AlignCenter);
    Categoria->setText(catCurrentCategoryText(context.dataModule, nullptr).toUpper());
    body()->addWidget(Categoria);
    auto* grid = new QGridLayout;
    Carga = catButton(this, "Carga", QStringLiteral("CARGA"));
    Entrega = catButton(this, "Entrega", QStringLiteral("ENTREGA"));
    Validacion = catButton(this, "Validacion", QStringLiteral("VALIDACION"));
    Retorno = catButton(this, "Retorno", QStringLiteral("RETORNO"));
    Pacientes = catButton(this, "Pacientes", QStringLiteral("PACIENTES"));
    Revisar = catButton(this, "Revisar", QStringLiteral("REVISAR"));
    Volver = catButton(this, "Volver", QStringLiteral("VOLVER"));
    const QList<QPushButton*> buttons{Carga, Entrega, Validacion, Retorno, Pacientes, Revisar, Volver};
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setMinimumHeight(60);
        grid->addWidget(buttons[i], i / 3, i % 3);
    }
    body()->addLayout(grid);
    body()->addStretch(1);
    // The program's notice line at the foot, in 8-point type.
    auto* copyR = catNamed<QLabel>(this, "CopyR");
    QFont small = copyR->font();
    small.setPointSize(8);
    copyR->setFont(small);
    copyR->setAlignment(Qt::AlignCenter);
    copyR->setText(TextoNotaProducto());
    body()->addWidget(copyR);
    ScreenOpeners* screens = context.screens;
    const auto has = [screens](const QString& name) { return screens && screens->contains(name); };
    // The delivery and return screens of a category belong to another part:
    // their buttons show once those screens exist.
    const QString delivery = QStringLiteral("FormCategoriaEntrega");
    const QString returns = QStringLiteral("FormCategoriaRetorno");
    Entrega->setVisible(has(delivery));
    Validacion->setVisible(has(delivery));
    Retorno->setVisible(has(returns));
    Pacientes->setVisible(EsModoTodo() && has(screenname::CareHomeBlisters));
    // The care home's list of residents, in care-home mode.
    Revisar->setVisible(ModoResidenciaActivo() && has(screenname::CategoryReview));
    const auto open = [screens](const QString& name, const QVariantMap& args = {}) {
        if (!screens || !screens->contains(name))
            return;
        ScreenContext c = screens->context();
        c.arguments = args;
        screens->open(name, c);
    };
    connect(Carga, &QPushButton::clicked, this, [open] {
        open(Preferences && Preferences->ICatCargaHospital != 0 ? screenname::HospitalLoad : screenname::CategoryLoad);
    });
    connect(Entrega, &QPushButton::clicked, this, [open, delivery] { open(delivery, {{QStringLiteral("IValidacion"), false}}); });
    connect(Validacion, &QPushButton::clicked, this,
            [open, delivery] { open(delivery, {{QStringLiteral("IValidacion"), true}}); });
    // From here the return screen starts again at the newest delivery date.
    connect(Retorno, &QPushButton::clicked, this,
            [open, returns] { open(returns, {{QStringLiteral("forgetReturnDate"), true}}); });
    connect(Pacientes, &QPushButton::clicked, this, [open] { open(screenname::CareHomeBlisters); });
    connect(Revisar, &QPushButton::clicked, this, [open] { open(screenname::CategoryReview); });
    connect(Volver, &QPushButton::clicked, this, [open] { open(screenname::Start); });
}

} // namespace qorv

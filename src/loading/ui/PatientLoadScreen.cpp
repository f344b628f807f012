/*
 * Shows and steers the load of a patient's blister: period controls, dose grids and side panels
 * over a PatientLoadController that holds the state of the load. What the user does goes from the
 * widget to the controller; its signals then call the refresh methods, which read the state back
 * into the widgets. m_updating or a QSignalBlocker keeps such a refresh from being taken for a
 * user's edit. The first showEvent starts the load, and two timers started there run the later
 * checks. Dialogs, printing and other screens are given to the controller as hooks, and
 * showLoadGridColumns trims a table to the columns a grid shows.
 */
#include "loading/ui/PatientLoadScreen.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "loading/core/MachineClaim.h"
#include "loading/screens/DoseLook.h"
#include "loading/ui/LoadDialogs.h"
#include "loading/ui/LoadRunPanels.h"
#include "machine/DispenserTcp.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

// The pharmacist's answer for a blister a stopped desk left: the machine
// filled it, it did not, or later (closing the box says later: the blister
// is asked again at the next opening, never settled on a guess).
std::optional<bool> askBlisterLeft(QWidget* parent, const QString& text)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("DlgBlisterDejado"));
    dlg.setWindowTitle(Lng(QStringLiteral("CAPTION_ATENCION"), QStringLiteral("ATENCION !!!!!!!!!")));
    auto* label = new QLabel(text, &dlg);
    label->setObjectName(QStringLiteral("Text"));
    label->setWordWrap(true);
    label->setMinimumWidth(520);
    auto* buttons = new QDialogButtonBox(&dlg);
    // Stays empty until a button sets it, so closing the box by its frame or with Esc gives the
    // same result as "MAS TARDE".
    std::optional<bool> answer;
    // The click handler refers to dlg and answer, which both live until exec() has returned, and
    // keeps its own copy of the value.
    const auto add = [&](const char* name, const QString& caption, std::optional<bool> value) {
        // A button with ActionRole neither accepts nor rejects the dialog by itself, so the
        // handler below has to close it.
        QPushButton* b = buttons->addButton(caption, QDialogButtonBox::ActionRole);
        b->setObjectName(QString::fromLatin1(name));
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, &answer, value] {
            answer = value;
            dlg.accept();
        });
        return b;
    };
    add("BtLleno", Lng(QStringLiteral("STR_BLISTER_DUDOSO_LLENO"), QStringLiteral("LA MAQUINA LO LLENO")), true);
    add("BtNoLleno", Lng(QStringLiteral("STR_BLISTER_DUDOSO_NO_LLENO"), QStringLiteral("NO LO LLENO")), false);
    // "Later" is the default button: an Enter pressed without reading settles nothing.
    add("BtMasTarde", Lng(QStringLiteral("STR_MAS_TARDE"), QStringLiteral("MAS TARDE")), std::nullopt)
        ->setDefault(true);
    auto* box = new QVBoxLayout(&dlg);
    box->addWidget(label);
    box->addWidget(buttons);
    dlg.exec();
    return answer;
}

// The grid's view of a table: only the fields it shows, so that a screen
// reader finds exactly the columns on screen, and the SPD field as its
// picture with a spoken text instead of "SI" / "NO".
class LoadGridColumns : public QSortFilterProxyModel {
public:
    LoadGridColumns(const MemTable& table, QStringList fields, SpdColumn spd, QObject* parent)
        : QSortFilterProxyModel(parent)
        , m_table(table)
        , m_fields(std::move(fields))
        , m_spd(spd)
    {
        // m_kept lists the shown fields by their index in the table, rising. With the table fields
        // Id, SPD, Estado, Medicamento and the wanted fields Medicamento, SPD it becomes 1, 3:
        // column 0 is SPD, column 1 is Medicamento, and sourceField(2) gives -1. It is worked out
        // once, so the table's fields must be in place before the proxy is built.
        for (int c = 0; c < m_table.fieldCount(); ++c)
            if (m_fields.contains(m_table.field(c).name, Qt::CaseInsensitive))
                m_kept << c;
    }
    // The table's field shown in column `column`, in the table's order.
    int sourceField(int column) const { return m_kept.value(column, -1); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A grid whose rows all lie outside the blister needs no look at the row: each SPD cell
        // gets the same mark and the same spoken text.
        if (index.isValid() && isSpd(index.column()) && m_spd == SpdColumn::OutsideBlister) {
            switch (role) {
            case Qt::DisplayRole:
                return QVariant();
            case Qt::DecorationRole:
                return outsideBlisterMark();
            case Qt::ToolTipRole:
            case Qt::AccessibleTextRole:
                return Lng(QStringLiteral("CAPTION_FUERA_BLISTER"), QStringLiteral("FUERA DEL BLISTER"));
            default:
                // Other roles, such as colours, are answered by the table's model at the end.
                break;
            }
        } else if (index.isValid() && isSpd(index.column())) {
            // The base class is asked for the text directly. A call to this override would come
            // back to this line without end.
            const bool blistered = QSortFilterProxyModel::data(index, Qt::DisplayRole)
                                       .toString()
                                       .compare(QLatin1String("SI"), Qt::CaseInsensitive)
                == 0;
            // doseGridSpdData reads the table by its own row number, so the proxy's row is mapped
            // back first. When it answers nothing for a role, the model's value below is used.
            if (std::optional<QVariant> v = doseGridSpdData(m_table, mapToSource(index).row(), blistered, role))
                return *v;
        }
        return QSortFilterProxyModel::data(index, role);
    }

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex&) const override
    {
        // The proxy asks this once it has a source model, so m_kept is filled in the constructor,
        // before setSourceModel.
        return m_kept.contains(sourceColumn);
    }

private:
    bool isSpd(int column) const
    {
        // A column out of range gives -1, which must be sorted out before the table is asked for
        // the field.
        const int source = sourceField(column);
        return source >= 0 && m_table.field(source).name.compare(QLatin1String("SPD"), Qt::CaseInsensitive) == 0;
    }
    // A reference, not a copy: the cells follow the caller's live table, which must therefore not
    // be a temporary.
    const MemTable& m_table;
    QStringList m_fields;
    SpdColumn m_spd;
    QList<int> m_kept;
};

} // namespace

// Works with two orders. The proxy keeps the table's field order, so the titles are gathered by
// proxy column; afterwards the header moves the columns on screen into the order of `visible`. The
// model underneath is not reordered.
void showLoadGridColumns(QorvGrid* grid, MemTableModel* model, const MemTable& table,
                         const QList<std::pair<QString, QString>>& visible, SpdColumn spd)
{
    QStringList fields;
    for (const auto& [field, caption] : visible)
        fields << field;
    // The grid is the parent of the proxy, which is deleted along with it.
    auto* columns = new LoadGridColumns(table, fields, spd, grid);
    columns->setSourceModel(model);
    grid->setSourceModel(columns);
    // The titles and the order on screen, by the columns the grid has.
    QStringList titles;
    QList<int> sourceOf;
    for (int c = 0; c < columns->columnCount(); ++c) {
        // sourceOf[c] is the table field behind proxy column c, kept for the reverse search
        // further down.
        const int s = columns->sourceField(c);
        sourceOf << s;
        QString title;
        for (const auto& [field, caption] : visible)
            if (s >= 0 && s < table.fieldCount() && field.compare(table.field(s).name, Qt::CaseInsensitive) == 0)
                title = caption;
        titles << title;
    }
    grid->setColumnTitles(titles);
    QHeaderView* header = grid->horizontalHeader();
    int to = 0;
    int name = -1;
    for (const auto& [field, caption] : visible) {
        // A field the table does not have is not found here and is skipped before `to` moves on,
        // so it leaves no gap in the order.
        const int c = sourceOf.indexOf(table.fieldIndex(field));
        if (c < 0)
            continue;
        // moveSection counts places on screen, which every earlier move may have shifted, so the
        // present place is asked for each time. With the table order Estado, SPD, Medicamento and
        // the wanted order SPD, Medicamento, Estado: SPD goes from 1 to 0, Medicamento from 2 to
        // 1, and Estado is then at 2 already.
        header->moveSection(header->visualIndex(c), to++);
        // A grid without this field, such as the one of the used packs, hands -1 to
        // fitGridColumns.
        if (field == QLatin1String("Medicamento"))
            name = c;
    }
    // The medication's name takes what the short columns leave.
    fitGridColumns(grid, name);
}

TFormPacienteCarga::TFormPacienteCarga(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormPacienteCarga"), Lng("CAPTION_PACIENTE_CARGA", "CARGA DEL PACIENTE"), 0,
                 parent)
{
    // The screen is the controller's parent. The rest of the constructor builds on it: the models
    // take its tables and the panels keep its pointer, so it is created first.
    m_controller = new PatientLoadController(context.dataModule, context.dispenser, this);
    // Only kept here; the first showEvent passes it to the controller before the load starts.
    IDPaciCode = context.arguments.value(QStringLiteral("IDPaciCode")).toString();

    // Menus.
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    ICargaManual = archivo->addAction(QStringLiteral("Forzar carga manual"));
    ICargaManual->setObjectName(QStringLiteral("ICargaManual"));
    ICargaManual->setCheckable(true);
    Cerrar1 = archivo->addAction(QStringLiteral("Cerrar"));
    Cerrar1->setObjectName(QStringLiteral("Cerrar1"));
    QMenu* carga = menuBar()->addMenu(QStringLiteral("Carga"));
    carga->setObjectName(QStringLiteral("Carga1"));
    Nueva1 = carga->addAction(QStringLiteral("Nueva"));
    Nueva1->setObjectName(QStringLiteral("Nueva1"));
    Cancelar1 = carga->addAction(QStringLiteral("Cancelar"));
    Cancelar1->setObjectName(QStringLiteral("Cancelar1"));
    N2 = carga->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    GenerarEiquetas1 = carga->addAction(QStringLiteral("Generar Eiquetas"));
    GenerarEiquetas1->setObjectName(QStringLiteral("GenerarEiquetas1"));
    // Both menu entries stay hidden until refreshPanels finds that the run can be finished now.
    N2->setVisible(false);
    GenerarEiquetas1->setVisible(false);

    // The period and the state.
    auto* top = new QHBoxLayout;
    const auto label = [this](const char* name, const QString& text) { return namedWidget<QLabel>(this, name, text); };
    edtFecha = namedWidget<QDateEdit>(this, "edtFecha");
    EdtFechaF = namedWidget<QDateEdit>(this, "EdtFechaF");
    for (QDateEdit* d : {edtFecha, EdtFechaF}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    top->addWidget(label("Label1", QStringLiteral("DESDE")));
    top->addWidget(edtFecha);
    top->addWidget(label("Label2", QStringLiteral("HASTA")));
    top->addWidget(EdtFechaF);
    PtomaSemanal = namedWidget<QFrame>(this, "PtomaSemanal");
    auto* tl = new QHBoxLayout(PtomaSemanal);
    tl->setContentsMargins(0, 0, 0, 0);
    Toma = namedWidget<QComboBox>(PtomaSemanal, "Toma");
    // The entries can be the patient's own names for the takes, put in by showEvent, so the box
    // counts as data and not as a caption.
    markDataField(Toma);
    Toma->addItems({QStringLiteral("TODAS LAS TOMAS"), QStringLiteral("DESAYUNO"), QStringLiteral("COMIDA"),
                    QStringLiteral("CENA"), QStringLiteral("NOCHE")});
    NSem = namedWidget<QLineEdit>(PtomaSemanal, "NSem", QStringLiteral("1"));
    NSem->setMaximumWidth(40);
    tl->addWidget(Toma);
    tl->addWidget(namedWidget<QLabel>(PtomaSemanal, "LSemanas", QStringLiteral("SEMANAS")));
    tl->addWidget(NSem);
    top->addWidget(PtomaSemanal);
    PFormaBlister = namedWidget<QFrame>(this, "PFormaBlister");
    auto* fl = new QHBoxLayout(PFormaBlister);
    fl->setContentsMargins(0, 0, 0, 0);
    FormaBlister = namedWidget<QComboBox>(PFormaBlister, "FormaBlister");
    FormaBlister->addItems({QStringLiteral("7x4"), QStringLiteral("7x3 Sin Noche")});
    fl->addWidget(FormaBlister);
    top->addWidget(PFormaBlister);
    Inicio = namedWidget<QPushButton>(this, "Inicio", QStringLiteral("INICIO"));
    top->addWidget(Inicio);
    LabelEstado = label("LabelEstado", QString());
    setWidgetTag(LabelEstado, 1);
    QFont bold = LabelEstado->font();
    bold.setBold(true);
    LabelEstado->setFont(bold);
    top->addWidget(LabelEstado);
    top->addStretch();
    body()->addLayout(top);

    // The second row: the patient's dates, what a finished blister offers
    // and the machine's link; the period's row keeps its room whole in the
    // patient's workspace too.
    auto* dates = new QHBoxLayout;
    LabelAlta = label("LabelAlta", QString());
    LabelBaja = label("LabelBaja", QString());
    dates->addWidget(LabelAlta);
    dates->addWidget(LabelBaja);
    dates->addStretch();
    Imprimir = namedWidget<QPushButton>(this, "Imprimir", QStringLiteral("ETIQUETAS"));
    dates->addWidget(Imprimir);
    // A filled blister whose save failed: saved again, or discarded.
    BtGuardarDeNuevo = namedWidget<QPushButton>(this, "BtGuardarDeNuevo", QStringLiteral("GUARDAR DE NUEVO"));
    BtDescartar = namedWidget<QPushButton>(this, "BtDescartar", QStringLiteral("DESCARTAR BLISTER"));
    // Hidden until refreshState finds that the run allows saving again or discarding.
    BtGuardarDeNuevo->setVisible(false);
    BtDescartar->setVisible(false);
    dates->addWidget(BtGuardarDeNuevo);
    dates->addWidget(BtDescartar);
    ShapeConectado = label("ShapeConectado", QString());
    ShapeConectado->setFixedSize(18, 18);
    dates->addWidget(ShapeConectado);
    Conectado = label("Conectado", QString());
    setWidgetTag(Conectado, 1);
    Conectado->setMargin(4);
    dates->addWidget(Conectado);
    CheckBox1 = namedWidget<QCheckBox>(this, "CheckBox1", QStringLiteral("REPETIR"));
    CheckBox2 = namedWidget<QCheckBox>(this, "CheckBox2", QStringLiteral("DESCONTAR INVENTARIO"));
    CheckBox3 = namedWidget<QCheckBox>(this, "CheckBox3", QStringLiteral("TEST"));
    BTSerie = namedWidget<QPushButton>(this, "BTSerie", QStringLiteral("INICIO TEST"));
    BTError = namedWidget<QPushButton>(this, "BTError", QStringLiteral("ERROR TEST"));
    body()->addLayout(dates);
    // The workshop's controls on a row of their own: with the patient's
    // dates and a finished blister's buttons the screen would outgrow the
    // program's window.
    auto* workshop = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, CheckBox3, BTSerie, BTError}) {
        workshop->addWidget(w);
        // The first showEvent shows them if the controller says this is a workshop.
        w->setVisible(false);
    }
    workshop->addStretch();
    body()->addLayout(workshop);

    // The grids and the panels.
    DBGrid1 = namedWidget<QorvGrid>(this, "DBGrid1");
    DBGrid2 = namedWidget<QorvGrid>(this, "DBGrid2");
    DBGridInventario = namedWidget<QorvGrid>(this, "DBGridInventario");
    // Shares its place with DBGrid2: refreshPanels shows one or the other.
    DBGridInventario->setVisible(false);
    m_dosesModel = new MemTableModel(&m_controller->CDSRecarga(), this);
    m_otherModel = new MemTableModel(&m_controller->CDSOtros(), this);
    // The doses and the other medication are tables of the controller; the inventory belongs to
    // the screen and is filled by showInventory.
    m_inventoryModel = new MemTableModel(&m_inventory, this);
    showLoadGridColumns(DBGrid1, m_dosesModel, m_controller->CDSRecarga(),
                        {{QStringLiteral("SPD"), QStringLiteral("Qorv")},
                         {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                         {QStringLiteral("Carga"), QStringLiteral("CARGA")},
                         {QStringLiteral("Falta"), QStringLiteral("FALTA")},
                         {QStringLiteral("Estado"), QStringLiteral("ESTADO")},
                         {QStringLiteral("NBlisterCarga"), QStringLiteral("BLISTER")}});
    showLoadGridColumns(DBGrid2, m_otherModel, m_controller->CDSOtros(),
                        {{QStringLiteral("SPD"), QStringLiteral("Qorv")},
                         {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                         {QStringLiteral("Posologia"), QStringLiteral("DOSIS")},
                         {QStringLiteral("Estado"), QStringLiteral("ESTADO")}});
    DBGrid1->setRowForeground([this](int row) {
        // An invalid colour means the row has none of its own and becomes an empty brush.
        const QColor c = doseRowColour(m_controller->CDSRecarga(), row, m_controller->tipoCarga() == 0);
        return c.isValid() ? QBrush(c) : QBrush();
    });
    DBGrid2->setRowForeground([this](int row) {
        const MemTable& t = m_controller->CDSOtros();
        const bool extra = t.value(row, QStringLiteral("Toma5")).toBool();
        // Red is tested first and wins over the other colours. An extra take without ICorrect is
        // red whatever the preference says, another row without it only when iDesInvenNoSPD is 1.
        // An extra take that is correct is purple, unless its treatment ends soon.
        if (!t.value(row, QStringLiteral("ICorrect")).toBool() && (m_controller->prefs.iDesInvenNoSPD == 1 || extra))
            return QBrush(Qt::red);
        if (t.value(row, QStringLiteral("FinCercano")).toBool())
            return QBrush(QColor(0x80, 0, 0)); // the treatment ends within 15 days
        return extra ? QBrush(QColor(0x80, 0, 0x80)) : QBrush();
    });
    auto* lower = new QHBoxLayout;
    auto* grids = new QVBoxLayout;
    // Shares of the height: DBGrid1 has 3 and the two lower grids 2 each. As only one of those
    // shows at a time, swapping them leaves the split as it was.
    grids->addWidget(DBGrid1, 3);
    grids->addWidget(DBGrid2, 2);
    grids->addWidget(DBGridInventario, 2);
    lower->addLayout(grids, 1);
    m_panels = new LoadRunPanels(m_controller, this);
    // From here on the screen's members point at widgets that belong to LoadRunPanels, so both
    // classes act on the same objects. None of them may be deleted through the screen.
    PMediEnCarga = m_panels->PMediEnCarga;
    LMedicamento = m_panels->LMedicamento;
    laviso = m_panels->laviso;
    LCant = m_panels->LCant;
    Panel3 = m_panels->Panel3;
    DBGrid3 = m_panels->DBGrid3;
    IForzarMedi = m_panels->IForzarMedi;
    BTAceptMedi = m_panels->BTAceptMedi;
    lower->addWidget(m_panels, 0);
    body()->addLayout(lower, 1);

    // What the controller needs of the user and of other parts.
    connectPatientLoadHooks(m_controller, context, this);
    // connectPatientLoadHooks sets no lock, because what has to be locked depends on the screen;
    // this one locks the main window and the workspace round it.
    m_controller->hooks.lock = [this](bool on) { lockWorkspace(on); };

    // Wiring.
    connect(m_controller, &PatientLoadController::stateChanged, this, [this] { refreshState(); });
    // The machine let go by another run (the console, another screen):
    // "INICIO" is offered again.
    connect(
        &MachineClaims::instance(), &MachineClaims::changed, this, [this] { refreshState(); }, Qt::QueuedConnection);
    // refreshPanels ends with refreshState, so this one call brings both the panels and the
    // buttons up to date.
    connect(m_controller, &PatientLoadController::runChanged, this, [this] { refreshPanels(); });
    // The main window asks before another screen takes this one's place.
    guardNavigation(this, [this] { return m_controller->navigationRefusal(); });
    // At the session's end the screen leaves as SALIR answered yes, and
    // stays in sight while the machine's word on its blister is awaited.
    guardSessionEnd(this, [this](const std::function<void()>& ready) {
        // Connected before leaveUnasked() is called, so the signal cannot come before there is a
        // listener. Single shot: one request calls `ready` at most once.
        connect(m_controller, &PatientLoadController::leaveReady, this, ready, Qt::SingleShotConnection);
        if (m_controller->leaveUnasked())
            return true;
        // Shows the caption that says the screen is leaving and waits for the machine.
        refreshState();
        return false;
    });
    connect(m_controller, &PatientLoadController::periodChanged, this, [this] { refreshPeriod(); });
    connect(m_controller, &PatientLoadController::dosesChanged, this, [this] { refreshDoses(); });
    connect(m_controller, &PatientLoadController::panelsChanged, this, [this] { refreshPanels(); });
    connect(m_controller, &PatientLoadController::connectionChanged, this, [this](bool on) { refreshConnection(on); });
    connect(m_controller, &PatientLoadController::waitingChanged, this, [this](bool waiting) {
        // Written over the state caption for as long as the wait lasts; the next refreshState puts
        // the run's own caption back.
        if (waiting)
            LabelEstado->setText(Lng("STR_ESPERANDO_MAQUINA", "(ESPERANDO A LA MAQUINA...)"));
        else
            refreshState();
    });
    connect(edtFecha, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // refreshPeriod sets this same widget. Without the test, its setDate would reach the
        // controller as a date chosen by the user.
        if (!m_updating)
            m_controller->edtFechaChange(d);
    });
    connect(EdtFechaF, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!m_updating)
            m_controller->EdtFechaFChange(d);
    });
    connect(Toma, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_updating)
            m_controller->TomaChange(i);
    });
    connect(FormaBlister, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_updating)
            m_controller->FormaBlisterChange(i);
    });
    // editingFinished comes with Enter or when the field is left, so a half-typed number of weeks
    // is not planned.
    connect(NSem, &QLineEdit::editingFinished, this, [this] {
        if (!m_updating)
            m_controller->NSemChange(NSem->text());
    });
    connect(Inicio, &QPushButton::clicked, this, [this] {
        // Hidden before the call, so a second click cannot reach the button while InicioClick
        // runs. refreshState shows it again if the controller still offers the start.
        Inicio->setVisible(false);
        m_controller->InicioClick();
        refreshState();
    });
    connect(Imprimir, &QPushButton::clicked, this, [this] { m_controller->ImprimirClick(); });
    connect(BtGuardarDeNuevo, &QPushButton::clicked, this, [this] { m_controller->ReintentarGuardado(); });
    connect(BtDescartar, &QPushButton::clicked, this, [this] { m_controller->DescartarBlister(); });
    connect(ICargaManual, &QAction::toggled, this, [this](bool on) {
        // false means the change was not taken: refreshState then sets the tick back to what the
        // controller holds.
        if (!m_controller->ICargaManualClick(on))
            refreshState();
    });
    const bool hosted = context.arguments.value(QStringLiteral("hosted")).toBool();
    const auto leave = [this, hosted] {
        // Salir() asks the controller; on a no the screen stays as it is. If a blister is still on
        // the machine, leaveReady below finishes the leaving later.
        if (!Salir())
            return;
        // A hosted screen removes itself. deleteLater and not delete, since this runs inside a
        // signal of one of its own widgets.
        if (hosted)
            deleteLater(); // the workspace's panel is left empty
        else
            QorvScreen::SalirClick();
    };
    // Left with a blister on the machine, the screen stays until the
    // blister's end is known.
    connect(m_controller, &PatientLoadController::leaveReady, this, [this, hosted] {
        // The leaving was agreed earlier, so Salir() is not asked a second time.
        if (hosted)
            deleteLater();
        else
            QorvScreen::SalirClick();
    });
    connect(Cerrar1, &QAction::triggered, this, leave);
    // Takes off what the base class tied to the button, so that a click leaves only by way of
    // Salir().
    disconnect(btnSalir, nullptr, this, nullptr);
    connect(btnSalir, &QToolButton::clicked, this, leave);
    // Without the button a hosted screen can still be left by "Cerrar" in its menu, which runs the
    // same steps.
    btnSalir->setVisible(!hosted);
    connect(Nueva1, &QAction::triggered, this, [this] { m_controller->Nueva1Click(); });
    connect(Cancelar1, &QAction::triggered, this, [this] { m_controller->Cancelar1Click(); });
    connect(GenerarEiquetas1, &QAction::triggered, this, [this] { m_controller->GenerarEiquetas1Click(); });
    connect(DBGrid1, &QorvGrid::clicked, this, [this] { DBGrid1CellClick(); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { m_controller->repetir = on; });
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { m_controller->descontarInventario = on; });
    connect(CheckBox3, &QCheckBox::toggled, this, [this](bool on) {
        m_controller->setTestMode(on);
        // Test mode switches the repeat on as well: the tick fires toggled, which sets `repetir`
        // in the controller. Leaving test mode does not take the repeat off again.
        if (on)
            CheckBox1->setChecked(true);
    });
    connect(BTError, &QPushButton::clicked, this, [this] { MostrarErroresTest(this); });
    connect(BTSerie, &QPushButton::clicked, this, [this] { m_controller->IdSerieClick(); });
    connect(DBGrid1, &QorvGrid::doubleClicked, this, [this] { m_controller->DBGrid1DblClick(DBGrid1->currentRow()); });
    connect(DBGrid2, &QorvGrid::clicked, this, [this] { m_controller->DBGrid2CellClick(DBGrid2->currentRow()); });
    // Shown as disconnected until the controller reports a link through connectionChanged.
    refreshConnection(false);
}

TFormPacienteCarga::~TFormPacienteCarga()
{
    // A screen destroyed in the middle of a load would otherwise leave the main window's menus and
    // the workspace locked. The parent chain that lockWorkspace walks is still there at this
    // point.
    lockWorkspace(false);
}

void TFormPacienteCarga::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    // The load is started at the first showing only. Hiding the screen and showing it again must
    // not call FormShow a second time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The patient has to be known before FormShow, so the code is handed over first.
    m_controller->setIdPaciCode(IDPaciCode);
    m_updating = true;
    Toma->setCurrentIndex(0);
    m_updating = false;
    m_controller->FormShow();
    const bool workshop = m_controller->workshop();
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, CheckBox3, BTSerie, BTError})
        w->setVisible(workshop);
    CheckBox1->setText(Lng("CAPTION_AUTOMATICO", "AUTOMATICO"));
    // Load by take: only for patients loaded take by take.
    TDM* dm = context().dataModule;
    // With no data module or no active patient the value is null and the take chooser stays
    // hidden; it shows only for a value of exactly 1.
    const QVariant porToma = dm && dm->idPacienteActivo() ? dm->pacienteValue(QStringLiteral("ICarporToma"))
                                                          : QVariant();
    PtomaSemanal->setVisible(!porToma.isNull() && porToma.toInt() == 1);
    // The take names of the patient.
    if (dm && dm->idPacienteActivo()) {
        // The names stand in one field, parted by semicolons; an empty field gives no names and
        // the defaults are used.
        const QStringList own = dm->pacienteValue(QStringLiteral("DescTomas")).toString().split(QLatin1Char(';'));
        const char* keys[] = {"STR_CDESAYUNO", "STR_CCOMIDA", "STR_CMERIENDA", "STR_CCENA"};
        const char* defs[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
        m_updating = true;
        // Read before clear() empties the list. Only the part before a '#' is kept, in capitals:
        // "Todas#x" would become "TODAS".
        const QString first = Toma->itemText(0).section(QLatin1Char('#'), 0, 0).toUpper();
        Toma->clear();
        Toma->addItem(first);
        for (int i = 0; i < 4; ++i) {
            // A missing or blank name falls back to the default for its place. "Early;;Late" gives
            // Early, the default of the second take, Late, and the default of the fourth; value(i)
            // returns an empty text past the end of the list.
            const QString n = own.value(i).trimmed();
            Toma->addItem(n.isEmpty() ? Lng(keys[i], defs[i]) : n);
        }
        Toma->setCurrentIndex(0);
        // The patient's admission and leaving dates, each named, as dates are
        // written everywhere on screen.
        const auto fecha = [dm](const char* field, const char* key, const char* caption) {
            // A missing date gives an empty text, and a label without text is hidden below, so no
            // caption stands without its date.
            const QDate d = dbToDate(dm->pacienteValue(QString::fromLatin1(field)));
            return d.isValid() ? Lng(key, caption) + u' ' + d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
        };
        LabelAlta->setText(fecha("FechaAlta", "CAPTION_ALTA", "ALTA:"));
        LabelBaja->setText(fecha("FechaBaja", "CAPTION_BAJA", "BAJA:"));
        LabelAlta->setVisible(!LabelAlta->text().isEmpty());
        LabelBaja->setVisible(!LabelBaja->text().isEmpty());
        m_updating = false;
    }
    PFormaBlister->setVisible(EsModoTodo());
    // A screen left within that second (the workspace moved on to another
    // action) is no longer the pharmacist's: its check would speak over the
    // screen that replaced it. The next showing checks again.
    QTimer::singleShot(1000, this, [this] {
        if (isVisible())
            m_controller->ComprobacionInicial();
    });
    // These come after the takes have been filled in, because refreshPeriod chooses the planned
    // take by its index in that list.
    refreshPeriod();
    refreshDoses();
    refreshState();
    refreshPanels();
    // A blister a desk of this workstation left closed and not stored (its
    // program stopped before the store) is told over the screen now shown,
    // before anything else is filled.
    QTimer::singleShot(0, this, [this] {
        // The zero timer fires once showEvent has returned to the event loop, ahead of the
        // one-second check above. A screen already hidden again does not ask; on false there is
        // nothing new to draw.
        if (!isVisible() || !m_controller->tellBlistersLeft())
            return;
        refreshPeriod();
        refreshDoses();
        refreshState();
        refreshPanels();
    });
}

void TFormPacienteCarga::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. Both go to the controller
    // and stop here, so the base class does not see them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_controller->EnterKey();
        return;
    }
    QorvScreen::keyPressEvent(event);
}

bool TFormPacienteCarga::Salir()
{
    return m_controller->Salir();
}

void TFormPacienteCarga::closeScreen()
{
    // Lifts the lock when the screen is closed; the destructor lifts it again, which covers a
    // screen deleted without passing here.
    lockWorkspace(false);
}

// Tells two places that a load is running or over: the main window through loadInProgress, which
// may be unset, and the workspace that hosts the screen, if there is one.
void TFormPacienteCarga::lockWorkspace(bool on)
{
    if (loadInProgress)
        loadInProgress(on);
    // The patient workspace hosting the screen, by its method's name.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // The workspace is found by the method's signature, so its class need not be known here.
        // The text must match exactly: were the method renamed or its parameter changed, the loop
        // would find nothing and the workspace would stay unlocked without an error. The nearest
        // parent that has it is the only one called.
        if (w->metaObject()->indexOfMethod("UI_BloquearPorcarga(bool)") >= 0) {
            QMetaObject::invokeMethod(w, "UI_BloquearPorcarga", Q_ARG(bool, on));
            break;
        }
    }
}

void TFormPacienteCarga::refreshState()
{
    // What is enabled is what the run's table allows now.
    const auto allowed = [this](RunCommand c) { return bool(m_controller->run().check(c)); };
    const StatusView v = VistaEstado(m_controller->UI_Status(), m_controller->exchangeMode());
    // The order decides which caption wins: an unsaved blister first, then a leaving that waits
    // for the machine, and only then the run's normal state.
    if (m_controller->savePending())
        LabelEstado->setText(Lng("STR_SIN_GUARDAR", "(BLISTER SIN GUARDAR)"));
    else if (m_controller->leaving() && m_controller->run().active())
        LabelEstado->setText(Lng("STR_SALIENDO_ESPERA_MAQUINA",
                                 "(SALIENDO: ESPERANDO A QUE LA MAQUINA CANCELE O CIERRE EL BLISTER...)"));
    else
        LabelEstado->setText(v.caption);
    const bool inicio = m_controller->inicioShown();
    const bool period = allowed(RunCommand::ChangePeriod);
    Inicio->setVisible(inicio);
    // The machine held by another run counts too, and the button says why.
    const RunVerdict start = m_controller->allows(RunCommand::Start);
    Inicio->setEnabled(inicio && start);
    Inicio->setToolTip(start ? QString() : start.reason);
    // The start date needs "INICIO" to be on offer as well, while the end date, the takes, the
    // weeks and the blister form follow the period command alone. Once the start is no longer
    // offered, the first day is fixed even if the others may still change.
    edtFecha->setEnabled(inicio && period);
    for (QWidget* w : std::initializer_list<QWidget*>{EdtFechaF, Toma, NSem, FormaBlister})
        w->setEnabled(period);
    Nueva1->setEnabled(period);
    // Two conditions: the state must be one that shows labels, and the run must allow printing.
    Imprimir->setVisible(v.labelsShown && allowed(RunCommand::Print));
    Cancelar1->setEnabled(allowed(RunCommand::Stop));
    ICargaManual->setEnabled(allowed(RunCommand::ForceManual));
    BTAceptMedi->setEnabled(allowed(RunCommand::AcceptPack));
    Cerrar1->setEnabled(allowed(RunCommand::Leave));
    btnSalir->setEnabled(allowed(RunCommand::Leave));
    BtGuardarDeNuevo->setVisible(allowed(RunCommand::RetrySave));
    BtDescartar->setVisible(allowed(RunCommand::Discard));
    DBGrid1->setEnabled(allowed(RunCommand::ListClick));
    // A finished blister clears "Forzar carga manual": the menu shows it.
    if (ICargaManual->isChecked() != m_controller->forzarCargaManual) {
        // A tick set from here must not count as a click: the toggled handler would call
        // ICargaManualClick and, on a refusal, come back into refreshState.
        const QSignalBlocker block(ICargaManual);
        ICargaManual->setChecked(m_controller->forzarCargaManual);
    }
}

void TFormPacienteCarga::refreshPeriod()
{
    // Each setter below can fire a change signal, and the controller would take it for a new
    // choice while it is being read.
    m_updating = true;
    edtFecha->setDate(m_controller->FCarga());
    EdtFechaF->setDate(m_controller->FCargaF());
    NSem->setText(m_controller->nSem());
    // "Nueva" plans all takes again: the chooser says so.
    Toma->setCurrentIndex(m_controller->toma());
    FormaBlister->setCurrentIndex(m_controller->formaBlister());
    // A plain flag and not a count: called between another method's set and clear, this would end
    // that method's protection early.
    m_updating = false;
}

void TFormPacienteCarga::refreshDoses()
{
    // The models are refreshed before a row is selected, so the selection is made among the rows
    // the table has now.
    m_dosesModel->refresh();
    m_otherModel->refresh();
    DBGrid1->setColumnHidden(m_controller->CDSRecarga().fieldIndex(QStringLiteral("NBlisterCarga")),
                             !m_controller->blisterNumberShown());
    if (m_controller->CDSRecarga().rowCount() > 0)
        DBGrid1->selectRow(m_controller->iRow());
    const MemTable& t = m_controller->CDSRecarga();
    const int r = m_controller->iRow();
    // showDose checks the row itself, so an empty table needs no test before this call.
    m_panels->showDose(t, r);
    if (r >= 0 && r < t.rowCount()) {
        // The stock follows the current dose: the query runs at each refresh, but only with the
        // preference set to 1.
        if (m_controller->prefs.iVerinvenCarga == 1)
            showInventory(t.value(r, QStringLiteral("IDMedicamentoT")).toInt());
    }
}

void TFormPacienteCarga::refreshPanels()
{
    // "Generar Eiquetas" shows only if the controller offers the labels menu and the run can be
    // finished now; the separator goes with it, so no loose line is left in the menu.
    const bool finish = m_controller->labelsMenuShown() && m_controller->run().check(RunCommand::FinishNow);
    N2->setVisible(finish);
    GenerarEiquetas1->setVisible(finish);
    m_panels->refreshPanels();
    const bool inventory = m_controller->inventoryShown() && m_controller->prefs.iVerinvenCarga == 1;
    // The stock list needs both the controller's word and the preference, and takes the place of
    // the medication outside the blister. The two grids are never both visible.
    DBGridInventario->setVisible(inventory);
    DBGrid2->setVisible(!inventory);
    // An empty caption leaves the text the box has, such as the one set at the first showing.
    if (m_controller->workshop() && !m_controller->repetirCaption().isEmpty())
        CheckBox1->setText(m_controller->repetirCaption());
    // The panels can change what is allowed, so the buttons are read again last; callers need no
    // refreshState of their own.
    refreshState();
}

void TFormPacienteCarga::refreshConnection(bool on)
{
    showConnection(Conectado, ShapeConectado, on);
}

void TFormPacienteCarga::DBGrid1CellClick()
{
    // The hint belongs to the whole grid and is replaced at each click, so it tells of the row
    // clicked last.
    DBGrid1->setToolTip(doseRowHint(m_controller->CDSRecarga(), DBGrid1->currentRow()));
}

void TFormPacienteCarga::showInventory(int idMedicamento)
{
    TDM* dm = context().dataModule;
    // Without an active patient the list keeps what it showed.
    if (!dm || !dm->idPacienteActivo())
        return;
    try {
        // The five columns come in the order of the titles set below; a column added here needs
        // its title at the same place there. The patient and the medication are bound as :p and
        // :m, not written into the text.
        m_inventory = dm->rowsTable(
            QStringLiteral("SELECT idMedicamento AS CODIGO, idMedicamentoReal AS MEDICAMENTO, Lote AS LOTE, "
                           "Caducidad AS CADUCIDAD, CantidadRestante AS CANTIDAD FROM Inventario "
                           "WHERE idPaciente = :p AND idMedicamento = :m ORDER BY idInventario"),
            {{QStringLiteral("p"), dm->idPacienteActivo()}, {QStringLiteral("m"), idMedicamento}});
    } catch (const DatabaseError&) {
        // m_inventory is assigned only once the query has succeeded, so after a database error the
        // former rows and titles stay and the load goes on.
        return;
    }
    m_inventoryModel->refresh();
    lblTitulo->setText(u' ' + Lng("CAPTION_MODIFICAR_INVENTARIO_MEDICAMENTO", "MODIFICAR INVENTARIO MEDICAMENTO"));
    // Set without the LoadGridColumns proxy of the other grids: the query already picks the
    // columns, so all of them show.
    DBGridInventario->setSourceModel(m_inventoryModel);
    DBGridInventario->setColumnTitles({Lng("CODIGO", "CODIGO"), Lng("MEDICAMENTO", "MEDICAMENTO"), Lng("LOTE", "LOTE"),
                                       Lng("CADUCIDAD", "CADUCIDAD"), Lng("CANTIDAD", "CANTIDAD")});
}

void connectPatientLoadHooks(PatientLoadController* controller, const ScreenContext& context, QWidget* parent)
{
    // A reference, so the hooks are set in the controller itself. They keep `parent` and `screens`
    // as plain pointers, and both must exist for as long as the hooks may be called.
    PatientLoadHooks& h = controller->hooks;
    h.blisterLeft = [parent](const QString& text) { return askBlisterLeft(parent, text); };
    // At the session's end nobody is there to answer a box: the log has it.
    // (The ward's screen borrows these hooks from a controller of its own
    // that is gone by then.)
    const QPointer<PatientLoadController> own(controller);
    // The guarded pointer turns null when its controller is deleted. The hook then shows a box
    // instead of touching the deleted object.
    h.error = [own](const QString& t) {
        if (own && own->unattended())
            LogWrite(QStringLiteral(": F_ERROR:") + t);
        else
            MensajeError(t);
    };
    h.warning = [own](const QString& t) {
        if (own && own->unattended())
            LogWrite(QStringLiteral(": F_WARNING:") + t);
        else
            MensajeAviso(t);
    };
    // Unattended, the answer is no and nothing is shown. With a user present only a clear yes
    // counts.
    h.confirm = [own](const QString& t) { return !(own && own->unattended()) && Confirmar(t) == kAnswerYes; };
    h.blisterLot = [parent](const QString& caption) -> std::optional<QString> {
        TdlgSelctBlisterLote dlg(parent);
        dlg.setWindowTitle(caption);
        // Cancelling gives no value at all, so the caller can tell it from an accepted text.
        if (dlg.exec() != kAnswerYes)
            return std::nullopt;
        return dlg.EdtBlisterLote->text();
    };
    h.nonBlisterable = [controller, parent](const MemTable& rows, const QString& caption) {
        TDlgCargaNoEmblistable dlg(parent);
        // The preference is read when the dialog opens, not when the hook is set, so a later
        // change of it counts.
        dlg.desInvenNoSPD = controller->prefs.iDesInvenNoSPD == 1;
        dlg.setRows(rows);
        if (!caption.isEmpty())
            dlg.setWindowTitle(caption);
        dlg.exec();
    };
    ScreenOpeners* screens = context.screens;
    // The table is searched at each call and not here, so a screen registered later is still
    // found. If it is missing, the hook does nothing. The hooks for NFC, validation and photo work
    // the same way.
    h.printLabels = [screens](int idRecarga) {
        if (!screens || !screens->contains(screenname::LabelsOfLoad))
            return;
        // Works on a copy of the table's context, so the argument added here does not stay behind
        // for the next screen.
        ScreenContext c = screens->context();
        c.arguments.insert(QStringLiteral("idRecarga"), idRecarga);
        screens->open(screenname::LabelsOfLoad, c);
    };
    h.programNfc = [screens](int idRecarga) {
        if (!screens || !screens->contains(screenname::NfcProgramming))
            return;
        ScreenContext c = screens->context();
        c.arguments.insert(QStringLiteral("idRecarga"), idRecarga);
        screens->open(screenname::NfcProgramming, c);
    };
    // With iValcargas the pharmacist validates each saved blister at once.
    h.validate = [screens](int idRecarga) {
        if (!screens || !screens->contains(screenname::ValidationLaunch))
            return;
        ScreenContext c = screens->context();
        c.arguments.insert(QStringLiteral("idRecarga"), idRecarga);
        c.arguments.insert(QStringLiteral("autoClose"), true);
        screens->open(screenname::ValidationLaunch, c);
    };
    // A double click on a dose: the patient's stock of that medication.
    if (screens && screens->contains(screenname::PatientStock)) {
        // Unlike the others, this hook is set only if the stock screen is registered now;
        // otherwise it stays empty.
        h.editStock = [screens](int idPaciente, int idMedicamento) {
            ScreenContext c = screens->context();
            // The arguments are replaced as a whole, not added to, so none from the base context
            // reach the stock screen.
            c.arguments = {{QStringLiteral("idPaciente"), idPaciente},
                           {QStringLiteral("idMedicamento"), idMedicamento},
                           {QStringLiteral("createTreatment"), true}};
            screens->open(screenname::PatientStock, c);
        };
    }
    // The guides and the webcam belong to the validation part: opened by
    // name. Without a guide the hand dose counts as cancelled.
    h.guide = [screens](const FillingGuideRequest& request) {
        if (!screens || !screens->contains(screenname::FillingGuide))
            return 2;
        QVariantMap result;
        ScreenContext c = screens->context();
        c.arguments = guideArguments(request);
        // The address of the local map travels in the arguments. This works only if the guide is
        // finished when open() returns, because the map is read on the next line and then goes out
        // of scope.
        c.arguments.insert(QStringLiteral("result"), QVariant::fromValue(&result));
        screens->open(screenname::FillingGuide, c);
        // Only a result of 1 is passed on as 1. A missing answer counts as 2, and so does a 6 or
        // whatever else the guide may leave.
        return result.value(QStringLiteral("modalResult"), 2).toInt() == 1 ? 1 : 2;
    };
    h.photo = [screens](int idPaciente, int idRecarga) {
        if (!screens || !screens->contains(screenname::BlisterPhoto))
            return;
        ScreenContext c = screens->context();
        c.arguments.insert(QStringLiteral("idPaciente"), idPaciente);
        c.arguments.insert(QStringLiteral("idRecarga"), idRecarga);
        screens->open(screenname::BlisterPhoto, c);
    };
}

QWidget* ShowFormPacienteCarga(const ScreenContext& context)
{
    if (!context.dataModule)
        return nullptr;
    // Built without a parent and not shown, for the workspace to place. This path returns before
    // the access-log entry below.
    if (context.arguments.value(QStringLiteral("hosted")).toBool())
        return new TFormPacienteCarga(context);
    QWidget* screen = ShowEmbeddedForm(
        std::type_index(typeid(TFormPacienteCarga)), [context] { return new TFormPacienteCarga(context); },
        context.mainWindow, context.tag);
    // Written only when a screen came back, so a failed opening leaves no entry of a consultation
    // that did not take place.
    if (screen)
        RegistrarLOPD(Lng("CAPTION_LOPD_PACIENTE_CARGAS", "PACIENTE CARGAS"), eConsulta, eAceptado);
    return screen;
}

} // namespace qorv

#include "moc_PatientLoadScreen.cpp"

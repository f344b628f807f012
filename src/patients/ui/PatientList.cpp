/*
 * Shows the patients that pass the filters, one per grid row, and starts the work on them from
 * menus, buttons, a double-click or a scanned code. The rows live in m_rows, which the grid's
 * models read in place; after construction filtra_pacientes replaces them. Actions on a patient
 * take the number from the current row, do their work, read the list again and go back with
 * gotoId, because a row number means nothing after a reload. The barcode hook is set on show and
 * released when the form is destroyed or gives way to another listing.
 */
#include "patients/ui/PatientList.h"

#include "data/AccessRights.h"

#include "app/ui/GridColumns.h"
#include "app/ui/ListingParts.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "labels/LabelOutput.h"
#include "labels/PatientCards.h"
#include "labels/ReportForm.h"
#include "patients/PatientSearch.h"
#include "patients/Pseudonymisation.h"
#include "patients/ui/HistoryListingDialog.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/PatientUi.h"
#include "patients/ui/PatientWorkspace.h"
#include "patients/ui/StartScreen.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {
namespace {

// Grid columns: field, title.
const std::pair<const char*, const char*> kColumns[] = {
    {"refPaciente", "IDENTIFICADOR"}, {"Nombre", "NOMBRE"},           {"DNI", "DNI"},
    {"ActivoText", "ACTIVO"},         {"CategoriaText", "CATEGORIA"}, {"Telefono", "TELEFONO"},
};
const QColor kScheme(0x4E, 0x68, 0x9A);

// The list's rows: six titled columns, inactive rows in red, the sorted
// column's title in maroon.
class PatientListModel : public MemTableColumnsModel {
public:
    PatientListModel(MemTableModel* source, QObject* parent)
        : MemTableColumnsModel(source, columnFields(), parent)
    {
    }
    QStringList titles;
    // Column whose title is maroon, -1 until the first title click. Assigning it, or titles, sends
    // no signal, so the header has to be repainted by whoever changes it.
    int sorted = -1;

    QVariant data(const QModelIndex& i, int role) const override
    {
        // Iactivo is read from the underlying table by row because it is not among the shown
        // columns. Everything but 1 is red, a null included since it converts to 0; the empty
        // QVariant leaves the normal colour.
        if (role == Qt::ForegroundRole && i.isValid())
            return table()->value(i.row(), QStringLiteral("Iactivo")).toInt() != 1 ? QColor(Qt::red) : QVariant();
        return MemTableColumnsModel::data(i, role);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // 6 is the number of entries in kColumns. titles may be empty or short, as it is before
        // the first show, and the title from kColumns then stands in.
        if (o == Qt::Horizontal && section >= 0 && section < 6) {
            if (role == Qt::DisplayRole)
                return titles.value(section, QLatin1String(kColumns[section].second));
            if (role == Qt::ForegroundRole)
                return section == sorted ? QColor(0x80, 0, 0) : kScheme;
        }
        return MemTableColumnsModel::headerData(section, o, role);
    }

private:
    static QStringList columnFields()
    {
        QStringList fields;
        for (const auto& [field, title] : kColumns)
            fields << QLatin1String(field);
        return fields;
    }
};

// The cast is unchecked: it holds because the constructor gives the grid a PatientListModel
// directly. A proxy model put between them would break every caller.
PatientListModel* listModel(QTableView* v)
{
    return static_cast<PatientListModel*>(v->model());
}

} // namespace

TFormPacientes::TFormPacientes(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("FormPacientes"));
    setWindowTitle(Lng(QStringLiteral("CAPTION_LIS_LISTADO_DE_PACIENTES"), QStringLiteral("LISTADO DE PACIENTES")));
    auto* root = listingRoot(this);
    MainMenu1 = listingMenuBar(this);
    QMenu* archivo = namedMenu(MainMenu1, "Archivo1", QStringLiteral("Archivo"));
    Cerrar1 = namedAction(archivo, "Cerrar1", QStringLiteral("Cerrar"));
    QMenu* paciente = namedMenu(MainMenu1, "Paciente1", QStringLiteral("Paciente"));
    addNamedActions(paciente,
                    {{&Nuevo1, "Nuevo1", "Nuevo"},
                     {&Editar1, "Editar1", "Editar"},
                     {&Borrar1, "Borrar1", "Borrar"},
                     {&Baja1, "Baja1", "BAJA"},
                     {&FichaPaciente1, "FichaPaciente1", "Ficha del Paciente"},
                     {&Exportar1, "Exportar1", "Exportar"},
                     {&Importar1, "Importar1", "Importar"}});
    QMenu* imprimir = namedMenu(MainMenu1, "Imprimir1", QStringLiteral("Imprimir"));
    addNamedActions(imprimir,
                    {{&ImprimirSeleccionados1, "ImprimirSeleccionados1", "Imprimir pacientes seleccionados"},
                     {&Tarjetas1, "Tarjetas1", "Tarjetas"}});
    QMenu* utilidades = namedMenu(MainMenu1, "Utilidades1", QStringLiteral("Utilidades"));
    addNamedActions(utilidades,
                    {{&Necesidades1, "Necesidades1", "Necesidades"},
                     {&Inventario1, "Inventario1", "Consulta de inventario"},
                     {&Usuarios1, "Usuarios1", "Usuarios"},
                     {&Trazabilidad1, "Trazabilidad1", "Trazabilidad"}});
    PopupMenu1 = namedWidget<QMenu>(this, "PopupMenu1");
    addNamedActions(PopupMenu1,
                    {{&PopNuevo, "PopNuevo", "Nuevo"},
                     {&PopEditar, "PopEditar", "Editar"},
                     {&PopBorrar, "PopBorrar", "Borrar"},
                     {&PopBaja, "PopBaja", "BAJA"},
                     {&PopFicha, "PopFicha", "Imprimir Ficha paciente"},
                     {&PopExportar, "PopExportar", "Exportar"}});

    auto* titleLabel = listingTitle(this);
    btnNuevo = namedWidget<QToolButton>(this, "btnNuevo");
    btnNuevo->setText(QStringLiteral("+ ") + Lng(QStringLiteral("STR_NUEVO"), QStringLiteral("NUEVO")));
    btnConsultas = namedWidget<QToolButton>(this, "btnConsultas");
    btnConsultas->setText(QStringLiteral("Consultas"));
    btnRegistros = namedWidget<QToolButton>(this, "btnRegistros");
    btnRegistros->setText(QStringLiteral("Registros"));
    btnAyuda = helpButton(this, "btnAyuda", 9);
    btnSalir = listingExitButton(this);
    auto* bar = listingTitleBar(MainMenu1, titleLabel, {btnConsultas, btnRegistros, btnNuevo, btnAyuda});
    // The category list, once it exists.
    btnCategorias = namedWidget<QToolButton>(this, "btnCategorias");
    btnCategorias->setText(Lng(QStringLiteral("CAPTION_CATEGORIAS"), QStringLiteral("CATEGORIAS")));
    btnCategorias->setVisible(screenAvailable(QStringLiteral("FormCategorias")));
    connect(btnCategorias, &QToolButton::clicked, this, [this] {
        unhookBarcodes(this);
        openScreen(QStringLiteral("FormCategorias"));
    });
    bar->addWidget(btnCategorias);
    bar->addWidget(btnSalir);
    root->addLayout(bar);

    m_filters = new QWidget(this);
    m_filters->setObjectName(QStringLiteral("PFiltros"));
    m_filters->setMinimumHeight(54);
    // Label names must be an L followed by the box's name: layoutFilters finds each pair that way,
    // edtDNI with LedtDNI for example.
    const auto filter = [this](const char* name, const char* caption, QWidget* w) {
        auto* l = namedWidget<QLabel>(m_filters, name, QLatin1String(caption));
        w->setParent(m_filters);
        l->setProperty("filterField", QVariant::fromValue<QObject*>(w));
    };
    edtPaciente = namedWidget<QLineEdit>(m_filters, "edtPaciente");
    edtNombre = namedWidget<QLineEdit>(m_filters, "edtNombre");
    edtDNI = namedWidget<QLineEdit>(m_filters, "edtDNI");
    Iactivo = namedWidget<QComboBox>(m_filters, "Iactivo");
    Iactivo->addItems({QStringLiteral("No"), QStringLiteral("Si"), QStringLiteral("Todos")});
    CodCategoria = namedWidget<QComboBox>(m_filters, "CodCategoria");
    markDataField(CodCategoria);
    // Its drop-down is 200 pixels wide, or as wide as its longest care home
    // (measured as the categories are read, on show).
    CodCategoria->view()->setMinimumWidth(200);
    filter("LedtPaciente", "IDENTIFICADOR", edtPaciente);
    filter("LedtNombre", "NOMBRE", edtNombre);
    filter("LedtDNI", "DNI", edtDNI);
    filter("LIactivo", "ACTIVOS", Iactivo);
    filter("LCodCategoria", "CATEGORIAS", CodCategoria);
    root->addWidget(m_filters);

    m_rows = PatientStore(patientsDm()).list({});
    // The model keeps a pointer to m_rows, so later reads assign to that same member and then call
    // refresh.
    auto* source = new MemTableModel(&m_rows, this);
    auto* model = new PatientListModel(source, this);
    DBGPacientes = namedWidget<QTableView>(this, "DBGPacientes");
    DBGPacientes->setModel(model);
    DBGPacientes->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGPacientes->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGPacientes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGPacientes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGPacientes->verticalHeader()->setVisible(false);
    // The name takes what the short columns leave.
    fitGridColumns(DBGPacientes, 1);
    DBGPacientes->horizontalHeader()->setSectionsClickable(true);
    DBGPacientes->setContextMenuPolicy(Qt::CustomContextMenu);
    m_model = source;
    root->addWidget(DBGPacientes, 1);

    // Translatable column titles.
    auto* titles = namedWidget<QWidget>(this, "Lit_DbGrid");
    titles->setVisible(false);
    const char* names[] = {"G1C1", "G1C2", "G1C3", "G1C4", "G1C5", "G1C6"};
    // showEvent reads these labels back in the order they are created, so the order here must stay
    // that of the columns.
    for (int i = 0; i < 6; ++i)
        namedWidget<QLabel>(titles, names[i], QLatin1String(kColumns[i].second));

    connect(DBGPacientes, &QTableView::doubleClicked, this, &TFormPacientes::DBGPacientesDblClick);
    connect(DBGPacientes->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFormPacientes::DBGPacientesTitleClick);
    // The columns are refitted as the rows change: the filters over them follow.
    connect(DBGPacientes->horizontalHeader(), &QHeaderView::sectionResized, this, &TFormPacientes::layoutFilters);
    connect(DBGPacientes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGPacientes->viewport()->mapToGlobal(p)); });
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(DBGPacientes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFormPacientes::syncBajaCaption);
    // The name and both boxes filter as they change, whereas DNI and the identifier just move the
    // current row within the list.
    connect(edtNombre, &QLineEdit::textChanged, this, &TFormPacientes::filtra_pacientes);
    connect(Iactivo, &QComboBox::currentIndexChanged, this, &TFormPacientes::filtra_pacientes);
    connect(CodCategoria, &QComboBox::currentIndexChanged, this, &TFormPacientes::filtra_pacientes);
    connect(edtDNI, &QLineEdit::textChanged, this, &TFormPacientes::edtDNIChange);
    connect(edtPaciente, &QLineEdit::editingFinished, this, &TFormPacientes::edtPacienteExit);
    for (QAction* a : {Nuevo1, PopNuevo})
        connect(a, &QAction::triggered, this, &TFormPacientes::NuevoClick);
    connect(btnNuevo, &QToolButton::clicked, this, &TFormPacientes::NuevoClick);
    for (QAction* a : {Editar1, PopEditar})
        connect(a, &QAction::triggered, this, &TFormPacientes::EditarClick);
    for (QAction* a : {Borrar1, PopBorrar})
        connect(a, &QAction::triggered, this, &TFormPacientes::BorrarClick);
    for (QAction* a : {Baja1, PopBaja})
        connect(a, &QAction::triggered, this, &TFormPacientes::BajaClick);
    for (QAction* a : {Exportar1, PopExportar})
        connect(a, &QAction::triggered, this, [this] {
            // The screen is opened without an argument, so the row's patient is first made the
            // current one in DM; if that fails nothing opens.
            if (currentId() > 0 && DM && DM->Paciente_SelByID(QString::number(currentId())))
                openScreen(QStringLiteral("ExportarPaciente"));
        });
    connect(Importar1, &QAction::triggered, this, [this] {
        openScreen(QStringLiteral("DlgOpcionesImp"));
        filtra_pacientes();
    });
    for (QAction* a : {FichaPaciente1, PopFicha})
        connect(a, &QAction::triggered, this, [this] {
            if (currentId() > 0 && DM && DM->Paciente_SelByID(QString::number(currentId())))
                openScreen(screenname::PatientRecordPrint);
        });
    connect(ImprimirSeleccionados1, &QAction::triggered, this, &TFormPacientes::ImprimirListaClick);
    connect(Tarjetas1, &QAction::triggered, this, &TFormPacientes::TarjetasClick);
    connect(Necesidades1, &QAction::triggered, this, [this] {
        unhookBarcodes(this);
        openScreen(screenname::Necesidades);
    });
    connect(Usuarios1, &QAction::triggered, this, [this] {
        unhookBarcodes(this);
        openScreen(screenname::Users);
    });
    const auto openListing = [this](const QString& name) {
        unhookBarcodes(this);
        openScreen(name);
    };
    connect(Trazabilidad1, &QAction::triggered, this, [openListing] { openListing(screenname::Traceability); });
    connect(Inventario1, &QAction::triggered, this, [openListing] { openListing(screenname::InventoryQuery); });
    connect(btnConsultas, &QToolButton::clicked, this, [openListing] { openListing(screenname::LoadsListing); });
    connect(btnRegistros, &QToolButton::clicked, this, [openListing] { openListing(screenname::QualityRegisters); });
    connect(Cerrar1, &QAction::triggered, this, [this] {
        // While another window is open above the list it stays where it is; btnSalir triggers this
        // same action and so obeys the same rule.
        if (windowOpenAbove(this))
            return;
        unhookBarcodes(this);
        MostrarInicio();
    });
    connect(btnSalir, &QToolButton::clicked, Cerrar1, &QAction::trigger);
    edtPaciente->installEventFilter(this);
    // Moves from No, which adding the items selected, to Si. The signal is already connected, so
    // filtra_pacientes runs here and needs m_model set.
    Iactivo->setCurrentIndex(1);
    formCreated();
}

TFormPacientes::~TFormPacientes()
{
    // The hook's callback captures this and must not outlive the form.
    unhookBarcodes(this);
}

QString TFormPacientes::title() const
{
    return windowTitle();
}

void TFormPacientes::aplicarPerfil()
{
    const bool farmaceutico = DM && Puede(*DM, Derecho::AdministrarPacientes);
    for (QAction* a : {Nuevo1, Editar1, Borrar1, Baja1, PopNuevo, PopEditar, PopBorrar, PopBaja})
        a->setVisible(farmaceutico);
    // The new-patient button follows the menu: only the pharmacist creates.
    btnNuevo->setVisible(farmaceutico);
    // Entries whose work another part does are offered once it is there.
    Exportar1->setVisible(farmaceutico && screenAvailable(QStringLiteral("ExportarPaciente")));
    PopExportar->setVisible(Exportar1->isVisible());
    Importar1->setVisible(farmaceutico && screenAvailable(QStringLiteral("DlgOpcionesImp")));
    Tarjetas1->setVisible(farmaceutico && screenAvailable(screenname::LabelPositions));
    ImprimirSeleccionados1->setVisible(farmaceutico);
    // Profile 2 prints no patient's record.
    FichaPaciente1->setVisible(DM && Puede(*DM, Derecho::AccionPaciente)
                               && screenAvailable(screenname::PatientRecordPrint));
    PopFicha->setVisible(FichaPaciente1->isVisible());
    Necesidades1->setVisible(screenAvailable(screenname::Necesidades));
    Inventario1->setVisible(screenAvailable(screenname::InventoryQuery));
    // The pharmacist manages the users from here.
    Usuarios1->setVisible(DM && Puede(*DM, Derecho::GestionarUsuarios) && screenAvailable(screenname::Users));
    Trazabilidad1->setVisible(screenAvailable(screenname::Traceability));
    btnConsultas->setVisible(screenAvailable(screenname::LoadsListing));
    btnRegistros->setVisible(screenAvailable(screenname::QualityRegisters));
    // A menu is shown only if one of its entries is, so this reads the visibility flags after all
    // of them have been set. A new entry in Imprimir or Utilidades has to be added to its
    // condition, or the menu would stay hidden when that entry is the one left visible.
    for (QMenu* m : MainMenu1->findChildren<QMenu*>()) {
        if (m->objectName() == QLatin1String("Imprimir1"))
            m->menuAction()->setVisible(Tarjetas1->isVisible() || ImprimirSeleccionados1->isVisible());
        if (m->objectName() == QLatin1String("Utilidades1"))
            m->menuAction()->setVisible(Necesidades1->isVisible() || Usuarios1->isVisible()
                                        || Trazabilidad1->isVisible() || Inventario1->isVisible());
    }
}

void TFormPacientes::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; they
    // must not reset the filters the user has set.
    if (event->spontaneous())
        return;
    hookBarcodes(this, [this](const QString& code) { UI_OnGetBarcode(code); });
    // Clearing, filling and preselecting the boxes would start reads of the list through their
    // signals. These stay blocked to the end of the method, and filtra_pacientes is called once,
    // after both boxes have their values.
    const QSignalBlocker b1(CodCategoria), b2(Iactivo);
    CodCategoria->clear();
    // m_categorias stays parallel to the box: entry 2 of one is entry 2 of the other, which is how
    // filtra_pacientes gets the code back.
    m_categorias = DM ? DM->Categorias_Carga() : QList<TCodigos>();
    for (const TCodigos& c : m_categorias)
        CodCategoria->addItem(c.DESCRIPCION);
    // The first addItem selects entry 0; -1 undoes that and means no category filter.
    CodCategoria->setCurrentIndex(-1);
    m_categoryNeeds = comboWidthShowingEveryChoice(CodCategoria);
    CodCategoria->view()->setMinimumWidth(std::max(200, m_categoryNeeds));
    // A category chosen beforehand is applied once and then cleared, so the next show starts with
    // none.
    if (DM && DM->SelectedCodcategoria > 0) {
        CodCategoria->setCurrentIndex(IndiceObjetoLista(m_categorias, DM->SelectedCodcategoria));
        DM->SelectedCodcategoria = -1;
    }
    Iactivo->setCurrentIndex(1);
    filtra_pacientes();
    aplicarPerfil();
    auto* titles = findChild<QWidget*>(QStringLiteral("Lit_DbGrid"));
    QStringList t;
    for (QLabel* l : titles->findChildren<QLabel*>())
        t << l->text();
    listModel(DBGPacientes)->titles = t;
    layoutFilters();
    // Comes after the reload, since it searches the new rows; a patient the filters now leave out
    // is simply not found.
    if (m_lastOpened > 0)
        gotoId(m_lastOpened);
}

void TFormPacientes::layoutFilters()
{
    // Each filter sits over its column, as wide as it: the column of the
    // activity box is as wide as the box needs for its longest choice
    // beside its arrow, and as its caption. The category box, the last,
    // reaches over the columns after its own (which have no filter) as far
    // as its longest care home needs: the columns keep their widths.
    const int activeColumn = 3, categoryColumn = 4;
    // The 2 makes up for the box being drawn 2 pixels narrower than its column: a need of 90 gives
    // a floor of 92 for the column and so a box of 90.
    const int activeNeeds = std::max(Iactivo->sizeHint().width(),
                                     m_filters->findChild<QLabel*>(QStringLiteral("LIactivo"))->sizeHint().width())
        + 2;
    // The floor is stored before keepColumnAtLeast because a column resized there comes back into
    // this method through sectionResized; the inner call then finds the floor equal and does not
    // ask again.
    if (m_activeColumnFloor != activeNeeds) {
        m_activeColumnFloor = activeNeeds;
        keepColumnAtLeast(DBGPacientes, activeColumn, activeNeeds);
    }
    const int x0 = DBGPacientes->x() - m_filters->x();
    const char* fields[] = {"edtPaciente", "edtNombre", "edtDNI", "Iactivo", "CodCategoria"};
    for (int c = 0; c < 5; ++c) {
        auto* w = m_filters->findChild<QWidget*>(QLatin1String(fields[c]));
        auto* l = m_filters->findChild<QLabel*>(QStringLiteral("L") + QLatin1String(fields[c]));
        // x0 turns the grid's left edge into filter-panel coordinates, and the frame lies between
        // that edge and the viewport. With x0 at 0, a column at 120 and a frame of 1 the box
        // starts at 121.
        const int x = x0 + DBGPacientes->columnViewportPosition(c) + DBGPacientes->frameWidth();
        const int width = DBGPacientes->columnWidth(c);
        l->setGeometry(x, 0, width, 20);
        int boxWidth = width - 2;
        // Takes the needed width but stops 2 pixels short of the viewport's right edge, and does
        // not fall below the column's own. With a column of 110 at 700 in a viewport of 900 and a
        // need of 260, min(260, 198) is 198 and max(108, 198) is 198.
        if (c == categoryColumn)
            boxWidth = std::max(
                boxWidth,
                std::min(m_categoryNeeds,
                         DBGPacientes->viewport()->width() - DBGPacientes->columnViewportPosition(c) - 2));
        w->setGeometry(x, 22, boxWidth, 28);
    }
}

void TFormPacientes::resizeEvent(QResizeEvent* event)
{
    TQorvForm::resizeEvent(event);
    // Waits for the event loop, so that the layout has placed the grid and its columns before they
    // are measured.
    QTimer::singleShot(0, this, &TFormPacientes::layoutFilters);
}

bool TFormPacientes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtPaciente && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is consumed here and just moves the focus on; edtPaciente then emits
        // editingFinished for the lost focus, which is what runs edtPacienteExit.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return TQorvForm::eventFilter(watched, event);
}

int TFormPacientes::currentId() const
{
    const QModelIndex i = DBGPacientes->currentIndex();
    // 0 stands for no patient; an index beyond the loaded rows counts as none too.
    if (!i.isValid() || i.row() >= m_rows.rowCount())
        return 0;
    return m_rows.value(i.row(), QStringLiteral("idPaciente")).toInt();
}

// Looks among the loaded rows alone, so a patient left out by the filters gives false and the
// current row stays as it was.
bool TFormPacientes::gotoId(int idPaciente)
{
    const int row = m_rows.locate({QStringLiteral("idPaciente")}, {idPaciente});
    if (row < 0)
        return false;
    DBGPacientes->setCurrentIndex(DBGPacientes->model()->index(row, 0));
    DBGPacientes->scrollTo(DBGPacientes->currentIndex());
    return true;
}

void TFormPacientes::filtra_pacientes()
{
    if (!DM)
        return;
    // Taken before m_rows is replaced, because currentId reads the patient from it.
    const int keep = currentId();
    PatientListFilter f;
    f.activity = Iactivo->currentIndex() < 0 ? PatientListFilter::Active : Iactivo->currentIndex();
    const int cat = CodCategoria->currentIndex();
    if (cat >= 0 && cat < m_categorias.size())
        f.codCategoria = m_categorias.at(cat).CODIGO;
    f.nombre = edtNombre->text();
    m_rows = PatientStore(*DM).list(f, m_sort);
    // The models show the new rows only after refresh, and gotoId has to follow it, as the kept
    // patient may have moved to another row.
    m_model->refresh();
    if (keep > 0)
        gotoId(keep);
    // Called directly because BajaClick can change FechaBaja while the current row keeps its
    // number, and then currentRowChanged has nothing to report.
    syncBajaCaption();
}

void TFormPacientes::syncBajaCaption()
{
    const QModelIndex i = DBGPacientes->currentIndex();
    // The caption names what the action will do, not the present state: without FechaBaja it
    // offers BAJA, with one ALTA. No current row also gives BAJA.
    const bool baja = !i.isValid() || m_rows.value(i.row(), QStringLiteral("FechaBaja")).isNull();
    const QString caption = baja ? Lng(QStringLiteral("STR_BAJA"), QStringLiteral("BAJA"))
                                 : Lng(QStringLiteral("STR_ALTA"), QStringLiteral("ALTA"));
    Baja1->setText(caption);
    PopBaja->setText(caption);
}

// Moves to a row whose DNI matches the text typed so far, in either case of letters; the list is
// not narrowed, and with no match the current row stays.
void TFormPacientes::edtDNIChange()
{
    const QString t = edtDNI->text();
    if (t.isEmpty())
        return;
    MemTable::LocateOptions o;
    o.caseInsensitive = true;
    o.partialKey = true;
    const int row = m_rows.locate({QStringLiteral("DNI")}, {t}, o);
    if (row >= 0)
        DBGPacientes->setCurrentIndex(DBGPacientes->model()->index(row, 0));
}

void TFormPacientes::edtPacienteExit()
{
    const QString t = edtPaciente->text();
    if (t.isEmpty())
        return;
    // An exact reference in the list wins; anything else is handed on as if it had been scanned.
    // An empty box stops above, which also covers the box that UI_OnGetBarcode has cleared.
    const int row = m_rows.locate({QStringLiteral("refPaciente")}, {t});
    if (row >= 0) {
        DBGPacientes->setCurrentIndex(DBGPacientes->model()->index(row, 0));
        return;
    }
    UI_OnGetBarcode(t);
}

void TFormPacientes::UI_OnGetBarcode(const QString& code)
{
    const QString id = PacienteDeCodigoLista(code);
    // Cleared first, so a code that names no patient in the loaded list leaves the box empty
    // instead of keeping the typed text. setText does not emit editingFinished, so filling the box
    // does not start another search.
    edtPaciente->clear();
    if (!id.isEmpty() && gotoId(id.toInt()))
        edtPaciente->setText(
            m_rows.value(DBGPacientes->currentIndex().row(), QStringLiteral("refPaciente")).toString());
}

void TFormPacientes::DBGPacientesTitleClick(int column)
{
    // DBGPacientesDblClick sets this flag for up to 100 ms; a title click in that time is dropped,
    // and the flag with it.
    if (m_swallowTitleClick) {
        m_swallowTitleClick = false;
        return;
    }
    // The direction flips with each click, whichever column is clicked, and the first click gives
    // descending through the test on m_sortedColumn. Clicking NOMBRE, NOMBRE, DNI from the start
    // gives descending, ascending, descending.
    const bool descending = !m_sort.descending || m_sort.column.isEmpty();
    m_sort.column = QLatin1String(kColumns[column].first);
    m_sort.descending = m_sortedColumn < 0 ? true : descending;
    m_sortedColumn = column;
    listModel(DBGPacientes)->sorted = column;
    filtra_pacientes();
    DBGPacientes->horizontalHeader()->viewport()->update();
}

void TFormPacientes::DBGPacientesDblClick()
{
    const QModelIndex i = DBGPacientes->currentIndex();
    // The row's Iactivo dates from the last read of the list, so this is a first check; the
    // patient is selected afresh and tested again below.
    if (!i.isValid() || !DM || m_rows.value(i.row(), QStringLiteral("Iactivo")).toInt() != 1)
        return;
    m_swallowTitleClick = true;
    QTimer::singleShot(100, this, [this] { m_swallowTitleClick = false; });
    const int id = m_rows.value(i.row(), QStringLiteral("idPaciente")).toInt();
    // Kept so that showEvent can return to this patient when the list is shown again.
    m_lastOpened = id;
    LogWrite(QStringLiteral(": PACI:") + QString::number(id));
    // The row names its patient by number: a reference shaped like a label
    // code or a telephone number must not open another patient.
    if (!DM->Paciente_SelByID(QString::number(id)) || DM->Paciente()->Iactivo != 1) {
        MensajeAviso(MensajeBusqueda(DM->Paciente() ? SearchStatus::NotActive : SearchStatus::NotFound));
        return;
    }
    RegistrarPacienteActual(*DM);
    AbrirMenuPaciente();
}

void TFormPacientes::NuevoClick()
{
    if (!DM || !Puede(*DM, Derecho::AdministrarPacientes))
        return;
    const int id = AbrirFichaPacienteNueva(this);
    filtra_pacientes();
    // Drops the selection that filtra_pacientes put back, so only the new patient ends up
    // selected, or no row if none was created or the filters hide it.
    DBGPacientes->clearSelection();
    if (id > 0)
        gotoId(id);
}

void TFormPacientes::EditarClick()
{
    const QModelIndex i = DBGPacientes->currentIndex();
    if (!i.isValid() || !DM || m_rows.value(i.row(), QStringLiteral("Iactivo")).toInt() != 1)
        return;
    // The number is taken before the reload: an edited name can move the row or filter it out.
    const int id = currentId();
    DM->Paciente_SelByID(QString::number(id));
    AbrirFichaPaciente(id, this);
    filtra_pacientes();
    gotoId(id);
}

void TFormPacientes::BajaClick()
{
    const int id = currentId();
    if (id <= 0 || !DM || !DM->Paciente_SelByID(QString::number(id)))
        return;
    PatientStore store(*DM);
    bool borrarStock = false;
    // Only deactivation asks; giving a patient back goes straight on. Any answer but yes to the
    // first question ends here with nothing changed, while NO to the second still deactivates and
    // passes borrarStock as false.
    if (store.toggleKind(id) == PatientStore::Toggle::Deactivate) {
        // Deactivating takes the patient out of every load: asked first,
        // naming the patient, and CANCELAR leaves everything as it was.
        const QString nombre = PatientStore(*DM).row(id).value(QStringLiteral("Nombre")).toString().trimmed();
        if (Confirmar(Lng(QStringLiteral("QST_BAJA_PACIENTE"), QStringLiteral("¿QUIERE DAR DE BAJA AL PACIENTE %1?"))
                          .arg(nombre))
            != kAnswerYes)
            return;
        borrarStock = Confirmar(Lng(QStringLiteral("QST_ELIMINAR_PACI_INVENTARIO"),
                                    QStringLiteral("¿QUIERE ELIMINAR EL INVENTARIO DE MEDICAMENTOS DEL PACIENTE?")))
            == kAnswerYes;
    }
    try {
        // An empty result brings the notice only when the patient turns out to have been removed.
        if (!store.toggleActive(id, borrarStock).has_value() && PacienteEliminado(DM->mainDb(), id))
            MensajeAviso(TextoPacienteEliminado(id));
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
    }
    // Runs after a failure too, so the list is read again either way. With the filter on Si a
    // patient just deactivated is gone from it and gotoId finds nothing.
    filtra_pacientes();
    gotoId(id);
}

void TFormPacientes::BorrarClick()
{
    const QModelIndex i = DBGPacientes->currentIndex();
    if (!i.isValid() || !DM || m_rows.value(i.row(), QStringLiteral("Iactivo")).toInt() != 1)
        return;
    const int id = currentId();
    // The question names whom it deletes, as the deactivation's does.
    const QString nombre = PatientStore(*DM).row(id).value(QStringLiteral("Nombre")).toString().trimmed();
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_PACIENTE"),
                      QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL PACIENTE?"))
                  + QLatin1Char('\n') + nombre)
        != kAnswerYes)
        return;
    try {
        // A week of the patient in course somewhere: said, nothing changed.
        QString refusal;
        // A refusal keeps DM's patient and the current row, hence the early return; any other
        // outcome goes on to the clearing below.
        if (BorrarPaciente(*DM, id, title(), &refusal) == DeleteOutcome::WeekInCourse) {
            MensajeError(refusal);
            filtra_pacientes();
            gotoId(id);
            return;
        }
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
    }
    // After a deletion DM must not go on holding a patient that no longer exists.
    DM->clearPaciente();
    DBGPacientes->clearSelection();
    filtra_pacientes();
    // A deleted patient has no row to return to, so the last row becomes the current one; an empty
    // list gets none.
    if (m_rows.rowCount() > 0)
        DBGPacientes->setCurrentIndex(DBGPacientes->model()->index(m_rows.rowCount() - 1, 0));
}

void TFormPacientes::ImprimirListaClick()
{
    if (m_rows.rowCount() == 0)
        return;
    const int keep = currentId();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Passes all the loaded rows, not just the selected ones; the activity position and the
    // category text go along with them.
    const labels::Document doc = labels::PrintPacientes(
        Lng(QStringLiteral("CAPTION_LIS_LISTADO_DE_PACIENTES"), QStringLiteral("LISTADO DE PACIENTES")),
        labels::rowsOf(m_rows), Iactivo->currentIndex(), CodCategoria->currentText(),
        labels::LabelSettings::fromPreferences());
    QApplication::restoreOverrideCursor();
    mostrarDocumento(doc, documentViewer);
    gotoId(keep);
}

void TFormPacientes::TarjetasClick()
{
    int option = 0;
    if (!ShowDlgSelectListadoHistorico(QString(), &option, QStringLiteral("100 mm"), QStringLiteral("85,5 mm"), this))
        return;
    const int format = option == 2 ? 1 : 0;
    // The label-sheet position dialog belongs to the labels part.
    std::unique_ptr<QWidget> widget(openScreenWith(
        screenname::LabelPositions, {{QStringLiteral("pages"), QStringList{QStringLiteral("PEtiquetas6x2")}}}));
    // widget owns the dialog to the end of the method; positions is the same object seen as a
    // QDialog, and null when the opener gave nothing or another kind of widget.
    auto* positions = qobject_cast<QDialog*>(widget.get());
    if (!positions || positions->exec() != QDialog::Accepted)
        return;
    // The count becomes that many empty cards at the front: with 3, the first patient's card is
    // the fourth in the list. A missing property reads as 0 and adds none.
    const std::optional<int> used = positions->property("vneti").toInt();
    QList<labels::PatientCard> cards;
    for (int i = 0; i < *used; ++i)
        cards.append(labels::PatientCard{});
    // Cards are made for the selected rows, whichever of them is current, and follow the empty
    // ones.
    for (const QModelIndex& i : DBGPacientes->selectionModel()->selectedRows()) {
        labels::PatientCard c;
        c.idPaciente = m_rows.value(i.row(), QStringLiteral("idPaciente")).toInt();
        c.refPaciente = m_rows.value(i.row(), QStringLiteral("refPaciente")).toString();
        c.nombre = m_rows.value(i.row(), QStringLiteral("Nombre")).toString();
        cards.append(c);
    }
    const labels::Document sheet = labels::ImprimirEtiquetasPaciente(
        Lng(QStringLiteral("CAPTION_LIS_LISTADO_DE_PACIENTES"), QStringLiteral("LISTADO DE PACIENTES")), cards, format,
        Preferences ? Preferences->Pais : QStringLiteral("0"));
    // A sheet of labels is printed or kept as a PDF: it has no table for a
    // spreadsheet or a text document.
    if (documentViewer)
        documentViewer(sheet);
    else
        labels::showLabels(sheet);
}

TFormPacientes* MostrarPacientes()
{
    return AbrirFormulario<TFormPacientes>(FCargasFichero(), 0);
}

} // namespace qorv

#include "moc_PatientList.cpp"

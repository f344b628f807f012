/*
 * Shows the loads made between two dates in a grid, narrowed by category, delivery state, patient
 * or blister number, and runs the actions on the selected load: consult, delete, print its label
 * or its treatment changes. The filter controls are gathered into a LoadsFilter and handed to the
 * listing, which the table model reads row by row; form and model share that one listing, so a
 * change to it has to be followed by a model reset. A reset drops the selection, so the id of the
 * current load is noted first and looked up again afterwards. The first show fills the controls
 * and runs the first query, which is why embed and the patient code have to be set before it.
 * Scanner input is hooked while the form is active and selects a row without querying again.
 */
#include "care/ui/FormCargas.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/GridColumns.h"

#include "app/ui/FormStrings.h"
#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScannerHook.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "care/Maintenance.h"
#include "care/ui/CareUi.h"
#include "care/ui/DlgBDUPD.h"
#include "care/ui/ListingUi.h"
#include "data/DataModule.h"
#include "data/LoadDelete.h"
#include "data/LoadSaveSettings.h"
#include "data/Lopd.h"
#include "labels/LabelSettings.h"
#include "labels/ListingReports.h"
#include "patients/TreatmentChanges.h"
#include "settings/Preferences.h"
#include "validation/DeliveryReports.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

struct LoadsGridColumn {
    const char* field;
    const char* title;
};
// The order matters beyond the display: column 0 is the picture, column 2 is centred, and column 3
// is the patient, addressed by number when it switches to the name, is hidden or takes the spare
// width. Each field is both the key into a listing row and the name given to the sort.
const LoadsGridColumn kLoadsColumns[] = {
    {"IMChange", " "},           {"FechaRealizado", "FECHA"},     {"BFRefRecarga", "RECARGA"},
    {"RefPaciente", "PACIENTE"}, {"SitEntrega", "STATUS"},        {"FechaInicio", "INICIO"},
    {"FechaFin", "FIN"},         {"Preparador", "PREPARADO POR"}, {"Validador", "VALIDADO POR"},
};
// Has to equal the number of entries above, since the bounds checks rely on it before indexing the
// array.
constexpr int kLoadsColumnCount = 9;

// The two small pictures of column 0: a load changed after filling, or not.
QPixmap loadsChangeIcon(bool changed)
{
    QPixmap pm(14, 14);
    // A new pixmap starts with undefined contents, so without this fill the corners around the
    // circle could show rubbish.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (changed) {
        p.setPen(QPen(QColor(0, 0, 0xC0), 1.5));
        p.setBrush(QColor(0x60, 0x90, 0xFF));
        p.drawEllipse(QRectF(2, 2, 10, 10));
        p.setPen(QPen(Qt::white, 1.5));
        // Two strokes crossing at (7, 7), the centre of the disc, make a plus sign.
        p.drawLine(QPointF(5, 7), QPointF(9, 7));
        p.drawLine(QPointF(7, 5), QPointF(7, 9));
    } else {
        p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1));
        p.drawEllipse(QRectF(3, 3, 8, 8));
    }
    return pm;
}

// A value that gives no valid date becomes an empty text, so a load without that date shows a
// blank cell. With time, 5 March at 14:07 reads "05/03/" plus the year and "14:07"; without it,
// only the day.
QString loadsDateText(const QVariant& v, bool withTime)
{
    const QDateTime dt = dbToDateTime(v);
    if (!dt.isValid())
        return QString();
    return dt.toString(withTime ? QStringLiteral("dd/MM/yyyy hh:mm") : QStringLiteral("dd/MM/yyyy"));
}

} // namespace

// The grid's view of the listing: rows are read from it as they are drawn.
class LoadsListingModel : public QAbstractTableModel {
public:
    // The listing is borrowed: the form owns it and changes its filter and sort directly, then
    // calls reset.
    LoadsListingModel(LoadsListing* listing, QObject* parent)
        : QAbstractTableModel(parent)
        , m_listing(listing)
    {
    }
    // Decides what column 3 shows and sorts by, and is also copied into the filter together with
    // the patient text.
    bool porNombre = false;
    // Only colours the header of the sorted column; -1 marks none. The sort itself lives in the
    // listing.
    int sorted = -1;
    void reset()
    {
        // The refresh has to happen between these two calls, so that the view never asks for rows
        // of the old count. The view forgets its current row here, so callers read the current
        // load beforehand.
        beginResetModel();
        m_listing->refresh();
        endResetModel();
    }
    // Cells have no children, so a valid parent has no rows or columns, as a table model requires.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_listing->rowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kLoadsColumnCount; }
    // Drawing and sorting both ask here, so a click on the patient column sorts by whichever of
    // reference or name is shown.
    QString field(int column) const
    {
        if (column == 3 && porNombre)
            return QStringLiteral("Nombre");
        return QLatin1String(kLoadsColumns[column].field);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // Read before the role is looked at, because the change flag colours the text of every
        // column. The view asks for several roles per cell, so this runs many times per repaint.
        const QVariantMap row = m_listing->row(index.row());
        const bool changed = row.value(QStringLiteral("IMChange")).toInt() != 0;
        if (role == Qt::ForegroundRole)
            return changed ? QColor(Qt::blue) : QVariant();
        if (index.column() == 0) {
            if (role == Qt::DecorationRole)
                return loadsChangeIcon(changed);
            // The picture carries no text, so the tooltip and screen readers get the word instead.
            if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
                return changed ? QStringLiteral("MODIFICADO") : QString();
            return {};
        }
        if (role == Qt::TextAlignmentRole && index.column() == 2)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return {};
        const QString f = field(index.column());
        // The filling date is the one shown with its time; the start and end of the treatment
        // period show the day only.
        if (f == QLatin1String("FechaRealizado"))
            return loadsDateText(row.value(f), true);
        if (f == QLatin1String("FechaInicio") || f == QLatin1String("FechaFin"))
            return loadsDateText(row.value(f), false);
        return row.value(f).toString();
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || section < 0 || section >= kLoadsColumnCount)
            return QAbstractTableModel::headerData(section, o, role);
        if (role == Qt::DisplayRole)
            return shownColumnTitle(this, QLatin1String(kLoadsColumns[section].title));
        // Dark red marks the column the list is sorted by.
        if (role == Qt::ForegroundRole)
            return section == sorted ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A);
        return {};
    }

private:
    LoadsListing* m_listing;
};

// Builds the menus, filters and grid and connects them, but leaves the dates, categories and first
// query to UIInit. Without a data module the listing gets a default, unconnected database.
TFormCargas::TFormCargas(ScreenOpeners* screens, QWidget* parent)
    : TQorvForm(parent)
    , m_screens(screens)
    , m_listing(DM ? DM->mainDb() : QSqlDatabase())
{
    setObjectName(QStringLiteral("FormCargas"));
    setWindowTitle(Lng(QStringLiteral("CAPTION_LIS_CARGAS_REALIZADAS"), QStringLiteral("CARGAS REALIZADAS")));
    auto* root = listingRoot(this);
    MainMenu1 = listingMenuBar(this);
    QMenu* archivo = namedMenu(MainMenu1, "Archivo1", QStringLiteral("Archivo"));
    Cerrar1 = namedAction(archivo, "Cerrar1", QStringLiteral("Cerrar"));
    QMenu* cargas = namedMenu(MainMenu1, "Cargas1", QStringLiteral("Cargas"));
    addNamedActions(cargas,
                    {{&ImprimirCargas1, "ImprimirCargas1", "Imprimir cargas seleccionadas"},
                     {&Recalcular1, "Recalcular1", "Recalcular Numeros de Blister"}});

    PopupMenu1 = namedWidget<QMenu>(this, "PopupMenu1");
    QMenu* filtro = namedMenu(PopupMenu1, "Filtro1", QStringLiteral("Filtro"));
    addNamedActions(
        filtro,
        {{&AplicarFiltro1, "AplicarFiltro1", "Aplicar Filtro"}, {&QuitarFiltro1, "QuitarFiltro1", "Quitar Filtro"}});
    QMenu* visualizar = namedMenu(PopupMenu1, "Visualizar1", QStringLiteral("Visualizar"));
    addNamedActions(
        visualizar,
        {{&RefPaciente1, "RefPaciente1", "Referencia Paciente"}, {&NomPaciente1, "NomPaciente1", "Nombre Paciente"}});
    // The two entries behave as a pair of options without an action group: setColumnaNombre sets
    // both marks at each change, undoing whatever the click itself toggled.
    RefPaciente1->setCheckable(true);
    NomPaciente1->setCheckable(true);
    RefPaciente1->setChecked(true);
    addNamedActions(PopupMenu1,
                    {{&ImprimirEtiqueta1, "ImprimirEtiqueta1", "Imprimir Etiqueta"},
                     {&ImprimirCambios1, "ImprimirCambios1", "Imprimir Cambios en tratamiento"},
                     {&BorrarBlister1, "BorrarBlister1", "Borrar Blister"},
                     {&ConsultarBlister1, "ConsultarBlister1", "Consultar Blister"}});

    auto* titleLabel = listingTitle(this);
    btnAyuda = listingHelpButton(this, 19);
    btnSalir = listingExitButton(this);
    root->addLayout(listingTitleBar(MainMenu1, titleLabel, {btnAyuda, btnSalir}));

    auto* filters = new QHBoxLayout;
    FechaDesde = namedWidget<QDateEdit>(this, "FechaDesde");
    FechaHasta = namedWidget<QDateEdit>(this, "FechaHasta");
    for (QDateEdit* d : {FechaDesde, FechaHasta}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    CBCategoria = namedWidget<QComboBox>(this, "CBCategoria");
    markDataField(CBCategoria);
    CBCategoria->view()->setMinimumWidth(300);
    CBSitEntrega = namedWidget<QComboBox>(this, "CBSitEntrega");
    CBSitEntrega->addItems({QStringLiteral("TODAS"), QStringLiteral("PREPARADOS"), QStringLiteral("ENTREGADOS"),
                            QStringLiteral("RETORNADOS")});
    CBSitEntrega->setPlaceholderText(QStringLiteral("TODOS"));
    CBSitEntrega->setCurrentIndex(-1);
    edtPaciente = namedWidget<QLineEdit>(this, "edtPaciente");
    edtRecarga = namedWidget<QLineEdit>(this, "edtRecarga");
    addCaptionedField(this, filters, "LFechaDesde", QStringLiteral("FECHA DESDE"), FechaDesde);
    addCaptionedField(this, filters, "LFechaHasta", QStringLiteral("FECHA HASTA"), FechaHasta);
    addCaptionedField(this, filters, "LCategoria", QStringLiteral("CATEGORIA"), CBCategoria);
    addCaptionedField(this, filters, "LSitEntrega", QStringLiteral("SIT. ENTREGA"), CBSitEntrega);
    LPaciente = addCaptionedField(this, filters, "LPaciente", QStringLiteral("PACIENTE"), edtPaciente);
    LPaciente->setCursor(Qt::PointingHandCursor);
    // A label has no click signal, so the press is caught in eventFilter, where it switches
    // between reference and name.
    LPaciente->installEventFilter(this);
    addCaptionedField(this, filters, "LRecarga", QStringLiteral("RECARGA"), edtRecarga);
    btnEtiqueta = namedWidget<QPushButton>(this, "btnEtiqueta", QStringLiteral("ETIQUETA"));
    btnFiltrar = namedWidget<QPushButton>(this, "btnFiltrar", QStringLiteral("FILTRAR"));
    LAltaBaja = namedWidget<QLabel>(this, "LAltaBaja");
    markDataField(LAltaBaja);
    LAltaBaja->hide();
    filters->addWidget(LAltaBaja, 0, Qt::AlignBottom);
    filters->addWidget(btnEtiqueta, 0, Qt::AlignBottom);
    filters->addWidget(btnFiltrar, 0, Qt::AlignBottom);
    root->addLayout(filters);

    m_model = new LoadsListingModel(&m_listing, this);
    DBGCargas = namedWidget<QTableView>(this, "DBGCargas");
    DBGCargas->setModel(m_model);
    DBGCargas->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGCargas->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGCargas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGCargas->verticalHeader()->setVisible(false);
    DBGCargas->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The dates, states and names as wide as they read, the patient taking
    // what is left (the one rule of the grids).
    fitGridColumns(DBGCargas, 3);
    DBGCargas->horizontalHeader()->setSectionsClickable(true);
    DBGCargas->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(DBGCargas, 1);

    connect(btnFiltrar, &QPushButton::clicked, this, &TFormCargas::Refrescar);
    connect(AplicarFiltro1, &QAction::triggered, this, &TFormCargas::Refrescar);
    connect(QuitarFiltro1, &QAction::triggered, this, &TFormCargas::QuitarFiltro);
    for (QDateEdit* d : {FechaDesde, FechaHasta})
        connect(d, &QDateEdit::dateChanged, this, [this] {
            // The first show sets FECHA HASTA before the other controls are filled; this check
            // keeps that change from querying too early.
            if (m_initialised)
                Refrescar();
        });
    for (QComboBox* c : {CBSitEntrega, CBCategoria})
        connect(c, &QComboBox::activated, this, &TFormCargas::Refrescar);
    connect(edtPaciente, &QLineEdit::returnPressed, this, &TFormCargas::Refrescar);
    connect(edtRecarga, &QLineEdit::returnPressed, this, &TFormCargas::Refrescar);
    connect(RefPaciente1, &QAction::triggered, this, [this] { setColumnaNombre(false); });
    connect(NomPaciente1, &QAction::triggered, this, [this] { setColumnaNombre(true); });
    connect(btnEtiqueta, &QPushButton::clicked, this, &TFormCargas::ImprimirEtiqueta);
    connect(ImprimirEtiqueta1, &QAction::triggered, this, &TFormCargas::ImprimirEtiqueta);
    connect(ImprimirCambios1, &QAction::triggered, this, &TFormCargas::ImprimirCambios);
    connect(BorrarBlister1, &QAction::triggered, this, &TFormCargas::BorrarBlister);
    connect(ConsultarBlister1, &QAction::triggered, this, &TFormCargas::ConsultarBlister);
    connect(DBGCargas, &QTableView::doubleClicked, this, &TFormCargas::ConsultarBlister);
    connect(DBGCargas->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFormCargas::DBGCargasTitleClick);
    connect(ImprimirCargas1, &QAction::triggered, this, &TFormCargas::ImprimirCargasSeleccionadas);
    connect(Recalcular1, &QAction::triggered, this, &TFormCargas::RecalcularNumeros);
    connect(Cerrar1, &QAction::triggered, this, &TFormCargas::leave);
    connect(btnSalir, &QToolButton::clicked, this, &TFormCargas::leave);
    connect(DBGCargas, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The treatment-changes entry shows only for a load that has changes.
        bool changes = false;
        // Compared anew each time the menu opens, for the load that is current at that moment.
        if (DM && currentIdRecarga() > 0) {
            MemTable mov;
            DiferenciasRecargaAnterior(*DM, currentIdRecarga(), mov);
            changes = mov.rowCount() > 0;
        }
        ImprimirCambios1->setVisible(changes);
        // For a scroll area the requested position is relative to the viewport, not to the whole
        // table; mapping from the table would shift the menu by the header height.
        PopupMenu1->popup(DBGCargas->viewport()->mapToGlobal(p));
    });
    // The output and the take selector are replaceable functions: these are the defaults, and the
    // methods using them check that one is set.
    reportOutput = [this](const labels::Document& doc) { showCareReport(doc, this); };
    takeSelector = [this](int idRecarga) { return ShowDlgBorradoBlister(m_screens, idRecarga, 0, this); };
    formCreated();
}

TFormCargas::~TFormCargas()
{
    // The scanner callback captures this form, so it must not stay hooked after the form is gone.
    unhookScanner(this);
}

// Call it before the first show: UIInit reads the flag to lock the patient field and to fill
// LAltaBaja.
void TFormCargas::embed(bool hosted)
{
    m_hosted = hosted;
    // One patient's loads have their own help topic.
    setProperty("helpContext", hosted ? 35 : 19);
    btnSalir->setVisible(!hosted);
    Cerrar1->setVisible(!hosted);
    // Inside a patient's workspace the list is that patient's loads: nothing
    // offers to widen it to other patients (the patient and category
    // filters, "Quitar Filtro"), to renumber every load, or shows the
    // patient column.
    Recalcular1->setVisible(!hosted);
    for (const char* menu : {"Filtro1", "Visualizar1"})
        if (auto* m = PopupMenu1->findChild<QMenu*>(QLatin1String(menu)))
            m->menuAction()->setVisible(!hosted);
    for (const char* name : {"LPaciente", "edtPaciente", "LCategoria", "CBCategoria"})
        if (auto* w = findChild<QWidget*>(QLatin1String(name))) {
            w->setVisible(!hosted);
            w->setEnabled(!hosted);
        }
    DBGCargas->setColumnHidden(3, hosted);
    LAltaBaja->setVisible(hosted);
}

void TFormCargas::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising, and
    // needs neither a new hook nor new contents.
    if (event->spontaneous())
        return;
    hookScanner(this, [this](const QString& code) { UI_OnGetBarcode(code); });
    if (!m_initialised) {
        // Comes before UIInit, which works out FECHA DESDE from this date.
        FechaHasta->setDate(QDate::currentDate());
        UIInit();
    }
}

void TFormCargas::changeEvent(QEvent* event)
{
    TQorvForm::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The hook follows the active window, so while another window is in front its scans do not
    // move this list.
    if (isActiveWindow())
        hookScanner(this, [this](const QString& code) { UI_OnGetBarcode(code); });
    else
        unhookScanner(this);
}

bool TFormCargas::eventFilter(QObject* watched, QEvent* event)
{
    // When hosted the patient is fixed and its column hidden, so the label does not switch. The
    // press is passed on to the base class in either case.
    if (watched == LPaciente && event->type() == QEvent::MouseButtonPress && !m_hosted)
        setColumnaNombre(!m_model->porNombre);
    return TQorvForm::eventFilter(watched, event);
}

// Changes only what is shown: the listing is not queried here, and the new mode reaches the filter
// at the next Refrescar.
void TFormCargas::setColumnaNombre(bool nombre)
{
    m_model->porNombre = nombre;
    RefPaciente1->setChecked(!nombre);
    NomPaciente1->setChecked(nombre);
    LPaciente->setText(nombre ? QStringLiteral("NOMBRE PACIENTE") : QStringLiteral("PACIENTE"));
    emit m_model->headerDataChanged(Qt::Horizontal, 3, 3);
    emit m_model->dataChanged(m_model->index(0, 3), m_model->index(m_model->rowCount() - 1, 3));
}

void TFormCargas::UIInit()
{
    // Setting the dates would otherwise start a query through dateChanged if the form is already
    // initialised; the single Refrescar at the end covers everything.
    const QSignalBlocker b1(FechaDesde), b2(FechaHasta);
    FechaDesde->setDate(defaultLoadsFrom(FechaHasta->date()));
    edtRecarga->clear();
    if (!IDPaciCode.isEmpty()) {
        // One patient's loads: PACIENTE holds its reference.
        const QVariant ref = DM
            ? DM->fgleerdato(QStringLiteral("SELECT refPaciente FROM Paciente WHERE idPaciente = :id"),
                             {{QStringLiteral("id"), IDPaciCode.toInt()}})
            : QVariant();
        edtPaciente->setText(ref.toString());
        edtPaciente->setReadOnly(m_hosted);
        if (m_hosted)
            LAltaBaja->setText(textoAltaBaja(IDPaciCode.toInt()));
        // The field now holds a reference, so the filter has to compare it as one and not as a
        // name.
        setColumnaNombre(false);
    } else {
        edtPaciente->clear();
    }
    CBCategoria->clear();
    m_categorias.clear();
    if (DM)
        for (const TCodigos& c : DM->Categorias_Carga()) {
            CBCategoria->addItem(c.DESCRIPCION);
            // Kept in step with the box: entry n of the box has its code at position n here, and
            // filterFromControls depends on that.
            m_categorias << c.CODIGO;
        }
    // Adding the first item to an empty box selects it, which would filter by the first category
    // without anyone choosing it.
    CBCategoria->setCurrentIndex(-1);
    // Set only now that every control has its value; from here on a change of date queries at
    // once.
    m_initialised = true;
    Refrescar();
}

LoadsFilter TFormCargas::filterFromControls() const
{
    LoadsFilter f;
    f.desde = FechaDesde->date();
    f.hasta = FechaHasta->date();
    const int cat = CBCategoria->currentIndex();
    // With no category chosen the index is -1 and the filter keeps its default category.
    if (cat >= 0 && cat < m_categorias.size())
        f.categoria = m_categorias.at(cat);
    // Both -1 (nothing chosen) and 0 ("TODAS") give 0; "PREPARADOS", "ENTREGADOS" and "RETORNADOS"
    // give 1, 2 and 3.
    f.situacion = std::max(0, CBSitEntrega->currentIndex());
    f.paciente = edtPaciente->text();
    f.porNombre = m_model->porNombre;
    f.recarga = edtRecarga->text();
    return f;
}

// Applies the controls to the listing and restores a selection: the load of a typed code if there
// was one, else the load that was current, else the first row.
void TFormCargas::Refrescar()
{
    // GS1 blister data typed into RECARGA selects its load instead of
    // filtering by blister number.
    const std::optional<LoadKey> key = loadKeyOfTypedCode(edtRecarga->text());
    // Has to be emptied before the filter is built, or the whole code would be taken as a blister
    // number.
    if (key)
        edtRecarga->clear();
    // Read before the reset, which clears the grid's current row.
    const int keep = currentIdRecarga();
    const QSignalBlocker block(this);
    m_listing.setFilter(filterFromControls());
    m_model->reset();
    // A typed code whose load is not in the filtered list does not fall back to the first row, so
    // no other load is mistaken for it.
    if (key)
        selectRow(m_listing.rowOfKey(*key));
    else if (keep > 0 && !selectRow(m_listing.rowOfLoad(keep)))
        selectRow(0);
    else if (keep <= 0)
        selectRow(0);
}

// Reads the list again with the filter it already has, ignoring anything typed since. If the load
// has gone, for instance after being deleted, the first row is selected; an empty list selects
// none.
void TFormCargas::reloadKeeping(int idRecarga)
{
    m_model->reset();
    if (!selectRow(m_listing.rowOfLoad(idRecarga)))
        selectRow(0);
}

void TFormCargas::QuitarFiltro()
{
    {
        // Blocked in their own scope so that the two changes of date do not query one by one; the
        // Refrescar below does it once.
        const QSignalBlocker b1(FechaDesde), b2(FechaHasta);
        FechaHasta->setDate(QDate::currentDate());
        FechaDesde->setDate(defaultLoadsFrom(FechaHasta->date()));
    }
    edtRecarga->clear();
    // A hosted list keeps its patient, since clearing the field would bring in the loads of
    // others.
    if (!m_hosted)
        edtPaciente->clear();
    CBSitEntrega->setCurrentIndex(-1);
    CBCategoria->setCurrentIndex(-1);
    Refrescar();
}

int TFormCargas::currentRow() const
{
    const QModelIndex i = DBGCargas->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Returns 0 when no row is current, and callers take 0 or less as no load. The cast is needed
// because reading a row is not a const operation of the listing.
int TFormCargas::currentIdRecarga() const
{
    const int r = currentRow();
    return r < 0 ? 0 : const_cast<LoadsListing&>(m_listing).row(r).value(QStringLiteral("idRecarga")).toInt();
}

// Refuses a row outside the list, so callers can pass the result of a search straight in and use
// the return value to choose a fallback.
bool TFormCargas::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return false;
    const QModelIndex i = m_model->index(row, 1);
    DBGCargas->setCurrentIndex(i);
    DBGCargas->selectRow(row);
    DBGCargas->scrollTo(i);
    return true;
}

void TFormCargas::DBGCargasTitleClick(int column)
{
    if (column < 0 || column >= kLoadsColumnCount)
        return;
    // The first click sorts descending, the next ascending.
    const bool descending = !(m_sortedColumn == column && m_listing.sortDescending());
    const int keep = currentIdRecarga();
    // If the listing does not accept the field, the marked column and the selection stay as they
    // were.
    if (!m_listing.setSort(m_model->field(column), descending))
        return;
    m_sortedColumn = column;
    m_model->sorted = column;
    // Covers all the headers, because the previously sorted column has to lose its colour as well.
    emit m_model->headerDataChanged(Qt::Horizontal, 0, kLoadsColumnCount - 1);
    reloadKeeping(keep);
}

void TFormCargas::UI_OnGetBarcode(const QString& code)
{
    edtRecarga->setText(code);
    const std::optional<LoadKey> key = loadKeyOfScan(code);
    // Cleared whether or not the code was understood, so a later Refrescar does not filter by the
    // scanned text.
    edtRecarga->clear();
    if (!key)
        return;
    // The list as shown, not queried anew; a code of no row leaves the row.
    if (!selectRow(m_listing.rowOfKey(*key)))
        return;
    // With this setting a scan that finds its row goes on to open the load; otherwise it only
    // selects it.
    if (LoadSettings::fromPreferences().Pais == QLatin1String("11"))
        ConsultarBlister();
}

void TFormCargas::ConsultarBlister()
{
    const int id = currentIdRecarga();
    // Does nothing without a current load or when the validation screen is not registered with the
    // openers.
    if (id <= 0 || !m_screens || !m_screens->contains(screenname::ValidationScreen))
        return;
    ScreenContext c = m_screens->context();
    c.arguments = {{QStringLiteral("idRecarga"), id}, {QStringLiteral("autoCerrar"), false}};
    m_screens->open(screenname::ValidationScreen, c);
    // Read again once the call returns, so that changes made to the load there appear in the list.
    reloadKeeping(id);
}

// The delivery and return dates of the listed row decide between refusing, deleting part of the
// load and deleting it whole. The same two dates go along with the deletion, which compares them
// with the stored load.
void TFormCargas::BorrarBlister()
{
    const int row = currentRow();
    if (row < 0 || !DM)
        return;
    const QVariantMap load = m_listing.row(row);
    const int id = load.value(QStringLiteral("idRecarga")).toInt();
    if (Confirmar(
            Lng(QStringLiteral("QST_ELIMINAR_CARGA"), QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR LA CARGA?")))
        != 1)
        return;
    // The list was read earlier: the deletion reads the load again and
    // refuses when another workstation delivered or returned it since.
    const CargaVista vista{load.value(QStringLiteral("FechaEntrega")), load.value(QStringLiteral("FechaRetornado"))};
    QString error;
    bool done = false;
    switch (loadDeleteKind(load.value(QStringLiteral("FechaEntrega")), load.value(QStringLiteral("FechaRetornado")))) {
    case LoadDeleteKind::Refused:
        MensajeError(Lng(QStringLiteral("ERR_BORRADO_CARGA_ENTREGADO"),
                         QStringLiteral("BORRADO DE CARGA NO PERMITIDO. BLISTER YA ENTREGADO")));
        return;
    case LoadDeleteKind::Partial: {
        const QString keep = takeSelector ? takeSelector(id) : QString();
        // An empty answer from the selector means that nothing was chosen: the load stays
        // untouched and the list is not read again.
        if (keep.isEmpty())
            return;
        done = BorrarCargaParcial(*DM, id, keep, false, &error, {}, &vista);
        break;
    }
    case LoadDeleteKind::Whole:
        done = BorrarCarga(*DM, id, &error, {}, &vista);
        break;
    }
    if (!done && !error.isEmpty())
        MensajeError(error);
    // Also runs after a failed deletion, so that a load changed elsewhere shows its present state.
    reloadKeeping(id);
}

void TFormCargas::ImprimirEtiqueta()
{
    const int row = currentRow();
    if (row < 0 || !DM || !m_screens || !m_screens->contains(screenname::LabelsOfLoad))
        return;
    const QVariantMap load = m_listing.row(row);
    // The load's own patient is selected in the data module before the labels screen opens,
    // whichever patient was selected there until now.
    DM->Paciente_SelByID(load.value(QStringLiteral("idPaciente")).toString());
    ScreenContext c = m_screens->context();
    c.arguments = {{QStringLiteral("idRecarga"), load.value(QStringLiteral("idRecarga")).toInt()}};
    m_screens->open(screenname::LabelsOfLoad, c);
}

void TFormCargas::ImprimirCambios()
{
    const int row = currentRow();
    if (row < 0 || !DM)
        return;
    const QVariantMap load = m_listing.row(row);
    const int id = load.value(QStringLiteral("idRecarga")).toInt();
    MemTable mov;
    DiferenciasRecargaAnterior(*DM, id, mov);
    // Checked here as well as in the popup menu, because the differences are computed afresh;
    // without any, nothing is printed and no LOPD entry is written.
    if (mov.rowCount() == 0)
        return;
    const labels::Document doc = ImprimirTratamientoCambio(
        *DM, Lng(QStringLiteral("CAPTION_LIS_TRATAMIENTO_CAMBIOS"), QStringLiteral("CAMBIOS EN EL TRATAMIENTO")), mov,
        load.value(QStringLiteral("BFRefRecarga")).toString(), load.value(QStringLiteral("idPaciente")).toInt(),
        dbToDate(load.value(QStringLiteral("FechaFin"))), dbToDate(load.value(QStringLiteral("FechaInicio"))),
        labels::LabelSettings::fromPreferences());
    if (reportOutput)
        reportOutput(doc);
    RegistrarLOPD(Lng(QStringLiteral("CAPTION_LOPD_Listado_TRATAMIENTO_DEL_PACIENTE"),
                      QStringLiteral("Listado TRATAMIENTO DEL PACIENTE")),
                  eConsulta, eAceptado);
}

// Prints every row of the filtered list, not just the one selected in the grid.
void TFormCargas::ImprimirCargasSeleccionadas()
{
    if (m_listing.rowCount() == 0 || !DM)
        return;
    // The returns for an empty list or no data module come before this, so each override cursor is
    // matched by the restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    labels::LoadsReportFilter filter;
    filter.desde = FechaDesde->date().toString(QStringLiteral("dd/MM/yyyy"));
    filter.hasta = FechaHasta->date().toString(QStringLiteral("dd/MM/yyyy"));
    filter.categoria = CBCategoria->currentText();
    // Nothing chosen reads "TODOS" on the screen: the print says the same.
    filter.situacion = CBSitEntrega->currentIndex() < 0 ? CBSitEntrega->placeholderText() : CBSitEntrega->currentText();
    filter.recarga = edtRecarga->text();
    if (!edtPaciente->text().isEmpty()) {
        const auto rows = DM->rows(QStringLiteral("SELECT refPaciente, Nombre, FechaAlta, FechaBaja FROM Paciente"
                                                  " WHERE refPaciente = :ref"),
                                   {{QStringLiteral("ref"), edtPaciente->text()}});
        // The patient's details are added only when the text equals a stored reference; for any
        // other text the report gets no patient block.
        if (!rows.empty()) {
            const QVariantMap& p = rows.front();
            filter.paciente = labels::LoadsReportPatient{
                rowValue(p, QStringLiteral("refPaciente")).toString(), rowValue(p, QStringLiteral("Nombre")).toString(),
                loadsDateText(rowValue(p, QStringLiteral("FechaAlta")), false),
                loadsDateText(rowValue(p, QStringLiteral("FechaBaja")), false)};
        }
    }
    // The printout reads the list a page at a time from its own copy, so
    // the grid's position and pages stay as they are.
    auto source = std::make_shared<LoadsListing>(m_listing);
    labels::ReportRows rows;
    rows.count = source->rowCount();
    // The function holds a share of the copied listing, so the copy lives as long as the report
    // rows may still be read.
    rows.text = [source](int row, const QString& field) {
        const QVariantMap r = source->row(row);
        // The printout gives the filling date without the time that the grid shows.
        if (field == QLatin1String("FechaRealizado"))
            return loadsDateText(r.value(field), false);
        return r.value(field).toString();
    };
    const labels::Document doc = labels::PrintQRCargas(
        Lng(QStringLiteral("CAPTION_LIS_CARGAS_REALIZADAS"), QStringLiteral("CARGAS REALIZADAS")), rows, filter,
        labels::LabelSettings::fromPreferences());
    // Restored before the output, so that the report is not shown under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (reportOutput)
        reportOutput(doc);
}

void TFormCargas::RecalcularNumeros()
{
    // With this blister format the numbers are not recalculated, so the entry returns before
    // asking.
    if (LoadSettings::fromPreferences().INBlisterFormat == 6)
        return;
    if (Confirmar(QStringLiteral("ESTAS SEGURO DE QUERER RECALCULAR LOS NUMERO DE BLISTER DE LAS CARGAS")) != 1)
        return;
    // The row is found again by its id, as the blister numbers are what this process rewrites.
    const int keep = currentIdRecarga();
    ShowDlgBDUPDProceso(maintenance::RenumberAll, this);
    reloadKeeping(keep);
}

void TFormCargas::leave()
{
    // While another window is open above this one, leaving is ignored and the scanner stays
    // hooked.
    if (windowOpenAbove(this))
        return;
    unhookScanner(this);
    // A hosted list gives up the scanner but does not close itself, as it is part of the patient's
    // workspace.
    if (m_hosted)
        return;
    // Back to the screen it was opened from (the patient list), else to the
    // start screen.
    leaveToOpener(this, m_screens);
}

QWidget* ShowFormCargas(ScreenOpeners* screens, QWidget* mainWindow)
{
    return ShowEmbeddedForm(
        std::type_index(typeid(TFormCargas)), [screens] { return new TFormCargas(screens); }, mainWindow, 0);
}

} // namespace qorv

#include "moc_FormCargas.cpp"

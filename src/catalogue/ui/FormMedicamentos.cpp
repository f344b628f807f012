/*
 * Shows the medication catalogue as a sortable list with a box that locates a code and a box that
 * filters by name, and starts creating, editing, deleting, importing and printing from there. The
 * rows live in the model of m_master, and the table merely displays them. Since sorting and
 * reloading can move rows, actions remember the current medication's id and select it again
 * afterwards. Scanned barcodes arrive through a hook that is released while an editor is open and
 * set again when it closes.
 */
#include "catalogue/ui/FormMedicamentos.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/OpenDocument.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "base/Language.h"
#include "catalogue/MedicationListReport.h"
#include "catalogue/ui/CatalogueUi.h"
#include "data/CatalogueCodes.h"
#include "data/DataModule.h"
#include "rules/PackCheck.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Preferences may not exist yet, in which case the country comes straight from the stored setting.
QString pais()
{
    return Preferences ? Preferences->Pais : inikeys::Country.read();
}

// The rules keep a pointer to the codes, not a copy, so the caller's CatalogueCodes must outlive
// them. Both callers hold it in a local variable for the duration of the conversion. Without
// Preferences, grupoDeGrupos is false.
PackRules reglasPais(const CatalogueCodes& codes)
{
    PackRules r;
    r.pais = PaisDeTexto(pais());
    r.catalogo = &codes;
    r.edicionCompleta = EsEjecutablePrincipal();
    r.grupoDeGrupos = Preferences && Preferences->IGrupoHomogeneo == 1;
    return r;
}

// Searches the top-level windows by object name, so renaming that window breaks the search.
// Returns null when it is not there, and the form is then opened without a parent.
QWidget* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FCargasFichero"))
            return w;
    return nullptr;
}

} // namespace

// Builds menus, table and search boxes, then connects them. The rows are not requested here but in
// showEvent(), so the list is brought up to date each time the screen appears.
TFormMedicamentos::TFormMedicamentos(QWidget* parent)
    : TQorvForm(parent)
    , m_master(MedicationStore())
{
    setObjectName(QStringLiteral("FormMedicamentos"));
    setWindowTitle(QStringLiteral("MEDICAMENTOS"));

    ToolBar1 = namedWidget<QMenuBar>(this, "ToolBar1");
    QMenu* archivo = ToolBar1->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    Exit1 = archivo->addAction(QStringLiteral("C&errar"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    QMenu* medicamento = ToolBar1->addMenu(QStringLiteral("Medicamento"));
    medicamento->setObjectName(QStringLiteral("Medicamento1"));
    Nuevo1 = medicamento->addAction(QStringLiteral("Nuevo"));
    Nuevo1->setObjectName(QStringLiteral("Nuevo1"));
    Editar1 = medicamento->addAction(QStringLiteral("Editar"));
    Editar1->setObjectName(QStringLiteral("Editar1"));
    Borrar1 = medicamento->addAction(QStringLiteral("Borrar"));
    Borrar1->setObjectName(QStringLiteral("Borrar1"));
    QMenu* ver = ToolBar1->addMenu(QStringLiteral("Visualizar"));
    ver->setObjectName(QStringLiteral("Visualizar1"));
    MVermeditodos = ver->addAction(QStringLiteral("Todos los medicamentos"));
    MVermeditodos->setObjectName(QStringLiteral("MVermeditodos"));
    MVerMediManual = ver->addAction(QStringLiteral("Medicamentos creados manualmente"));
    MVerMediManual->setObjectName(QStringLiteral("MVerMediManual"));
    Cargar1 = ToolBar1->addMenu(QStringLiteral("Cargar"));
    Cargar1->setObjectName(QStringLiteral("Cargar1"));
    Importar1 = Cargar1->addAction(QStringLiteral("Importar medicamentos desde fichero"));
    Importar1->setObjectName(QStringLiteral("Importar1"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // These three are the same action objects as in the menu bar, so one connection serves both
    // places.
    PopupMenu1->addAction(Nuevo1);
    PopupMenu1->addAction(Editar1);
    PopupMenu1->addAction(Borrar1);
    QMenu* popupVer = PopupMenu1->addMenu(QStringLiteral("Visualizar"));
    popupVer->setObjectName(QStringLiteral("Visualizar2"));
    // Unlike the shared actions above, the two view choices exist separately in each menu;
    // applyView() keeps the pairs in step.
    VerMediTodos = popupVer->addAction(QStringLiteral("Todos los medicamentos"));
    VerMediTodos->setObjectName(QStringLiteral("VerMediTodos"));
    VerMediManual = popupVer->addAction(QStringLiteral("Medicamentos creados manualmente"));
    VerMediManual->setObjectName(QStringLiteral("VerMediManual"));
    QuitarFiltro1 = PopupMenu1->addAction(QStringLiteral("Quitar Filtro"));
    QuitarFiltro1->setObjectName(QStringLiteral("QuitarFiltro1"));
    Imprimir2 = PopupMenu1->addAction(QStringLiteral("Imprimir medicamentos creados"));
    Imprimir2->setObjectName(QStringLiteral("Imprimir2"));
    Imprimir2->setEnabled(false);
    // A click toggles the check mark of the clicked action by itself, even switching off the one
    // already active. applyView() then sets all four again, so exactly one choice per menu stays
    // marked.
    for (QAction* a : {MVermeditodos, MVerMediManual, VerMediTodos, VerMediManual})
        a->setCheckable(true);

    Label1 = namedWidget<QLabel>(this, "Label1", QStringLiteral(" MEDICAMENTOS"));
    // The base form sets its font on the children; the title keeps its own.
    Label1->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    ToolButton1 = namedWidget<QToolButton>(this, "ToolButton1");
    ToolButton1->setText(QStringLiteral("+"));
    ToolButton1->setToolTip(QStringLiteral("Nuevo"));
    ToolButton2 = namedWidget<QToolButton>(this, "ToolButton2");
    ToolButton2->setText(QStringLiteral("?"));
    ToolButton2->setProperty(formbehaviour::kHelpButton, true);
    ToolButton4 = namedWidget<QToolButton>(this, "ToolButton4");
    ToolButton4->setText(QStringLiteral("X"));

    // The grid's titles, translated with the screen.
    Lit_DbGrid = namedWidget<QWidget>(this, "Lit_DbGrid");
    Lit_DbGrid->hide();
    G1C1 = namedWidget<QLabel>(Lit_DbGrid, "G1C1", QStringLiteral("CODIGO"));
    G1C2 = namedWidget<QLabel>(Lit_DbGrid, "G1C2", QStringLiteral("MEDICAMENTO"));
    G1C3 = namedWidget<QLabel>(Lit_DbGrid, "G1C3", QStringLiteral("DNI"));
    G1C4 = namedWidget<QLabel>(Lit_DbGrid, "G1C4", QStringLiteral("PVP"));
    G1C5 = namedWidget<QLabel>(Lit_DbGrid, "G1C5", QStringLiteral("UNIDADES"));

    LCodigo = namedWidget<QLabel>(this, "LCodigo", QStringLiteral("CODIGO"));
    LMedicamento = namedWidget<QLabel>(this, "LMedicamento", QStringLiteral("MEDICAMENTO"));
    EdtPaciente = namedWidget<QLineEdit>(this, "EdtPaciente");
    EdtNombre = namedWidget<QLineEdit>(this, "EdtNombre");

    DBGrid1 = namedWidget<QTableView>(this, "DBGrid1");
    DBGrid1->setModel(&m_master.model());
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->verticalHeader()->setVisible(false);
    // Row height follows the font of the table, with 6 pixels to spare.
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGrid1->setAlternatingRowColors(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(ToolBar1);
    bar->addWidget(Label1, 1);
    bar->addWidget(ToolButton2);
    bar->addWidget(ToolButton4);
    auto* boxes = new QWidget(this);
    boxes->setObjectName(QStringLiteral("PanelBusqueda"));
    // The panel has no layout of its own: placeBoxes() positions its children. The height allows
    // for a label, a box and 4 pixels; with a label of 16 and a box of 24 that makes 44, and the
    // box, placed 2 below the label, ends at 42.
    boxes->setFixedHeight(EdtNombre->sizeHint().height() + LCodigo->sizeHint().height() + 4);
    LCodigo->setParent(boxes);
    LMedicamento->setParent(boxes);
    EdtPaciente->setParent(boxes);
    EdtNombre->setParent(boxes);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(DBGrid1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(ToolButton1);
    side->addStretch();
    gridRow->addLayout(side);
    // The form's layout takes the bar, the panel and the table; only the table row stretches with
    // the window.
    auto* v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addWidget(boxes);
    v->addLayout(gridRow, 1);

    formCreated();
    setProperty("helpContext", 20);

    connect(Exit1, &QAction::triggered, this, &TFormMedicamentos::SalirClick);
    connect(ToolButton4, &QToolButton::clicked, this, &TFormMedicamentos::SalirClick);
    connect(Nuevo1, &QAction::triggered, this, &TFormMedicamentos::NuevoClick);
    connect(ToolButton1, &QToolButton::clicked, this, &TFormMedicamentos::NuevoClick);
    connect(Editar1, &QAction::triggered, this, &TFormMedicamentos::EditarClick);
    connect(DBGrid1, &QTableView::doubleClicked, this, &TFormMedicamentos::EditarClick);
    connect(Borrar1, &QAction::triggered, this, &TFormMedicamentos::BorrarClick);
    connect(MVermeditodos, &QAction::triggered, this, &TFormMedicamentos::VerTodosClick);
    connect(VerMediTodos, &QAction::triggered, this, &TFormMedicamentos::VerTodosClick);
    connect(MVerMediManual, &QAction::triggered, this, &TFormMedicamentos::VerManualClick);
    connect(VerMediManual, &QAction::triggered, this, &TFormMedicamentos::VerManualClick);
    connect(QuitarFiltro1, &QAction::triggered, this, &TFormMedicamentos::QuitarFiltroClick);
    connect(Importar1, &QAction::triggered, this, &TFormMedicamentos::ImportarClick);
    connect(Imprimir2, &QAction::triggered, this, &TFormMedicamentos::ImprimirClick);
    QAbstractItemModel* lista = &m_master.model();
    // Printing depends on there being rows, so each change that can empty or fill the list checks
    // the print action again.
    connect(lista, &QAbstractItemModel::modelReset, this, &TFormMedicamentos::actualizarImprimir);
    connect(lista, &QAbstractItemModel::rowsInserted, this, &TFormMedicamentos::actualizarImprimir);
    connect(lista, &QAbstractItemModel::rowsRemoved, this, &TFormMedicamentos::actualizarImprimir);
    connect(lista, &QAbstractItemModel::layoutChanged, this, &TFormMedicamentos::actualizarImprimir);
    connect(ToolButton2, &QToolButton::clicked, this, [this] {
        const QString file = property("helpFile").toString();
        if (!file.isEmpty())
            AbrirDocumento(file);
    });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    // Sorting moves the rows, so the selection is carried over by id instead of by position.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const int keep = currentId();
        m_master.sortByColumn(section);
        selectId(keep);
    });
    // Column widths are calculated, not chosen by the user: dragging a header border leads to
    // placeBoxes(), which sets the widths back and realigns the search boxes.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { placeBoxes(); });
    // Each keystroke filters the list again. Repainting is held back meanwhile, and the first
    // match becomes the current row if there is one.
    connect(EdtNombre, &QLineEdit::textChanged, this, [this](const QString& t) {
        setControlsEnabled(false);
        m_master.setNameFilter(t);
        setControlsEnabled(true);
        if (m_master.model().rowCount() > 0)
            DBGrid1->selectRow(0);
    });
    // Typing a code moves the selection without hiding any rows. When nothing matches, the
    // selection stays where it was.
    connect(EdtPaciente, &QLineEdit::textChanged, this, [this](const QString& t) {
        const int row = m_master.locate(t);
        if (row >= 0) {
            DBGrid1->selectRow(row);
            DBGrid1->scrollTo(m_master.model().index(row, 0));
        }
    });
    // Lets eventFilter() handle the Enter key in both boxes and the loss of focus in the code box.
    EdtPaciente->installEventFilter(this);
    EdtNombre->installEventFilter(this);

    EdtNombre->clear();
    // The manual switch is on only while some screen filters the catalogue.
    if (DM && DM->SoloMedicamentosManuales)
        QMessageBox::information(
            this, QApplication::applicationDisplayName(),
            Lng(QStringLiteral("MSG_MEDICAMENTOS_FILTRADOS"), QStringLiteral("Los medicamentos estan filtrados")));
    hookScanner();
}

// The barcode callback holds a pointer to this form, so it must be gone before the form is.
TFormMedicamentos::~TFormMedicamentos()
{
    unhookMachineBarcode(this);
}

// Returns 0 when no row is current or the list is empty; the callers treat 0 as "no medication".
int TFormMedicamentos::currentId() const
{
    const QModelIndex i = DBGrid1->currentIndex();
    if (!i.isValid() || m_master.model().rowCount() == 0)
        return 0;
    return m_master.model().rowAt(i.row()).idMedicamento;
}

// An id that is not in the list, for instance because the name filter hides it, leaves the
// selection as it is.
void TFormMedicamentos::selectId(int id)
{
    const int row = m_master.model().rowOf(id);
    if (row >= 0) {
        DBGrid1->selectRow(row);
        DBGrid1->scrollTo(m_master.model().index(row, 0));
    }
}

// Called again on showing, on activation and after an editor closes, so that scans go back to this
// screen each time.
void TFormMedicamentos::hookScanner()
{
    hookMachineBarcode(this, [this](const QString& code) { Barcode(code); });
}

// Only suspends the painting of the table; the boxes and menus stay usable. The switch does not
// count its calls, so a single call with true ends the pause, and every path that turns it off
// must turn it on again.
void TFormMedicamentos::setControlsEnabled(bool on)
{
    DBGrid1->setUpdatesEnabled(on);
}

// Each show starts from the view of all medications. The view is set before the rows are
// requested, and the titles are set before placeBoxes() runs, since the column widths depend on
// their text.
void TFormMedicamentos::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    applyView(false);
    Imprimir2->setEnabled(false);
    m_master.show(pais());
    // The import menu is offered only when the country setting is "10".
    Cargar1->menuAction()->setVisible(pais() == QLatin1String("10"));
    m_master.model().setHeaders({G1C1->text(), G1C2->text(), G1C4->text(), G1C5->text()});
    ToolButton4->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + u' '
                            + Label1->text().trimmed());
    placeBoxes();
    hookScanner();
    // A row that is still current is respected; the first one is chosen only when there is none.
    if (m_master.model().rowCount() > 0 && !DBGrid1->currentIndex().isValid())
        DBGrid1->selectRow(0);
}

// Takes the scanner back when the window becomes active. Losing activation changes nothing here,
// so the hook stays until something releases it.
void TFormMedicamentos::changeEvent(QEvent* event)
{
    TQorvForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            hookScanner();
    }
}

void TFormMedicamentos::resizeEvent(QResizeEvent* event)
{
    TQorvForm::resizeEvent(event);
    placeBoxes();
}

void TFormMedicamentos::placeBoxes()
{
    // The price and units columns keep their width; the name column takes
    // the rest of the grid, so no horizontal scroll bar is needed.
    QHeaderView* h = DBGrid1->horizontalHeader();
    const int avail = DBGrid1->viewport()->width();
    const QFontMetrics fm(h->font());
    // With 900 pixels and short titles the code column gets 900 / 8 = 112, price and units 900 / 9
    // = 100 each, and the name the remaining 900 - 112 - 200 = 588. The title's width plus 24
    // keeps longer translations readable.
    const int codeW = std::max({90, avail / 8, fm.horizontalAdvance(G1C1->text()) + 24});
    const int numW = std::max(
        {80, avail / 9, fm.horizontalAdvance(G1C5->text()) + 24, fm.horizontalAdvance(G1C4->text()) + 24});
    // sectionResized is connected to this method, so without blocking the signals each resize
    // would call it again from within.
    h->blockSignals(true);
    h->resizeSection(MedicationListModel::ColCodigo, codeW);
    h->resizeSection(MedicationListModel::ColPVP, numW);
    h->resizeSection(MedicationListModel::ColUnidades, numW);
    // The name never drops below 100 pixels. In a very narrow grid the columns may then exceed the
    // visible width, with no scroll bar to reach the rest.
    h->resizeSection(MedicationListModel::ColMedicamento, std::max(100, avail - codeW - 2 * numW));
    h->blockSignals(false);
    const int left = DBGrid1->x() + DBGrid1->frameWidth();
    const int labelH = LCodigo->sizeHint().height();
    const int boxH = EdtPaciente->sizeHint().height();
    // Each label and box takes the width of its column, code being section 0 and name section 1.
    // Changing the order of the columns means changing these indices.
    LCodigo->setGeometry(left, 0, h->sectionSize(0), labelH);
    EdtPaciente->setGeometry(left, labelH + 2, h->sectionSize(0), boxH);
    LMedicamento->setGeometry(left + h->sectionSize(0), 0, h->sectionSize(1), labelH);
    EdtNombre->setGeometry(left + h->sectionSize(0), labelH + 2, h->sectionSize(1), boxH);
}

// Enter moves on like Tab: from the code box to the name box, and from there to the next widget.
// Returning true consumes the key, so neither box sees it. Leaving a filled code box converts its
// text to a national code; that event is passed on, because the box still needs it.
bool TFormMedicamentos::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == EdtPaciente)
                EdtNombre->setFocus();
            else
                focusNextChild();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == EdtPaciente && !EdtPaciente->text().isEmpty()) {
        const CatalogueCodes codes;
        // If the conversion changes the text, textChanged fires and the list locates the converted
        // code.
        EdtPaciente->setText(CodigoNacionalDeBarras(EdtPaciente->text(), reglasPais(codes)));
    }
    return TQorvForm::eventFilter(watched, event);
}

void TFormMedicamentos::Barcode(const QString& code)
{
    // textChanged is sent only when the text differs. Clearing first makes a second scan of the
    // same pack count as a change, so the list goes back to it even if the user has moved away.
    EdtPaciente->clear();
    const CatalogueCodes codes;
    EdtPaciente->setText(CodigoNacionalDeBarras(code, reglasPais(codes)));
}

// Marks the matching entry in both menus and switches the list. setChecked() does not send
// triggered, so the click handlers are not called again from here. The print action is checked
// directly, without relying on a signal from the model.
void TFormMedicamentos::applyView(bool manual)
{
    for (QAction* a : {MVermeditodos, VerMediTodos})
        a->setChecked(!manual);
    for (QAction* a : {MVerMediManual, VerMediManual})
        a->setChecked(manual);
    m_master.setManualView(manual);
    actualizarImprimir();
}

// Printing covers only manually created medications, so it needs that view and at least one row.
void TFormMedicamentos::actualizarImprimir()
{
    Imprimir2->setEnabled(m_master.manualView() && m_master.model().rowCount() > 0);
}

void TFormMedicamentos::VerTodosClick()
{
    applyView(false);
}

void TFormMedicamentos::VerManualClick()
{
    applyView(true);
}

// Clearing the name box removes its filter through textChanged, but only if it held text;
// clearFilter() runs in either case.
void TFormMedicamentos::QuitarFiltroClick()
{
    EdtPaciente->clear();
    EdtNombre->clear();
    m_master.clearFilter();
}

// Without the scanner hook, a scan made while the editor is open does not change the code box of
// this screen. The list is reloaded even when nothing was saved, but the new id is used only after
// a save.
void TFormMedicamentos::NuevoClick()
{
    unhookMachineBarcode(this);
    int id = 0;
    const bool saved = ShowMedicamentoNuevo(true, &id, Label1);
    m_master.reload();
    if (saved)
        selectId(id);
    hookScanner();
}

// Reloads before editing, so the list is current when the editor opens, and again afterwards
// whatever the outcome. Each reload is followed by selecting the same id, as its row may have
// moved.
void TFormMedicamentos::EditarClick()
{
    const int id = currentId();
    if (id == 0)
        return;
    unhookMachineBarcode(this);
    m_master.reload();
    selectId(id);
    ShowMedicamentoEditar(id, true, Label1);
    m_master.reload();
    selectId(id);
    hookScanner();
}

// Checks whether deletion is allowed before asking for confirmation, so the user is not asked
// about something that will be refused. Painting is paused throughout, which is why the early
// return has to resume it too.
void TFormMedicamentos::BorrarClick()
{
    const int id = currentId();
    if (id == 0)
        return;
    // Noted before the deletion, because afterwards the id no longer leads to a row.
    const int row = DBGrid1->currentIndex().row();
    setControlsEnabled(false);
    const DeleteCheck check = m_master.checkDelete(id);
    if (check != DeleteCheck::Allowed) {
        MensajeError(m_master.deleteRefusal(check));
        setControlsEnabled(true);
        selectId(id);
        return;
    }
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_MEDICAMENTO"),
                      QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL MEDICAMENTO?")))
        == kAnswerYes) {
        // remove() gives a verdict of its own, so a refusal is still possible after the first
        // check and is reported in the same way.
        const DeleteCheck now = m_master.remove(id);
        if (now != DeleteCheck::Allowed) {
            MensajeError(m_master.deleteRefusal(now));
            selectId(id);
        } else {
            const int rows = m_master.model().rowCount();
            if (rows > 0)
                DBGrid1->selectRow(std::min(row, rows - 1));
        }
    } else {
        selectId(id);
    }
    setControlsEnabled(true);
}

void TFormMedicamentos::ImportarClick()
{
    QString file;
    // When fileChooser is set, it supplies the path in place of the file dialog. An empty path
    // from either one means no import.
    if (fileChooser) {
        file = fileChooser();
    } else {
        // Has to match one of the filters in the list exactly to be the one preselected.
        QString selected = QStringLiteral("Text File (*.txt)");
        file = askOpenFileName(this, QString(), QDir::currentPath(),
                               QStringLiteral("Fichero de Medicamentos (*.med *.txt *.csv);;Text File (*.txt)"),
                               &selected);
    }
    if (file.isEmpty())
        return;
    const int keep = currentId();
    ShowDlgLOADMedicamentos(kFicheroMedicamentos, file);
    m_master.reload();
    selectId(keep);
}

// Builds the report from the rows the list currently shows, then hands it over for output. The row
// count is tested here as well, so a direct call with an empty list does nothing.
void TFormMedicamentos::ImprimirClick()
{
    if (m_master.model().rowCount() == 0)
        return;
    const int keep = currentId();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setControlsEnabled(false);
    const labels::Document doc = ImprimirMedicamentosPropios(
        Lng(QStringLiteral("CAPTION_LIS_MEDICAMENTOS_PROPIOS"), QStringLiteral("MEDICAMENTOS CREADOS MANUALMENTE")),
        m_master.model().visibleRows(), labels::LabelSettings::fromPreferences());
    // The wait cursor covers only the building of the report and is gone before the output step
    // begins.
    QApplication::restoreOverrideCursor();
    outputCatalogueReport(doc, reportOutput);
    setControlsEnabled(true);
    if (keep != 0)
        selectId(keep);
}

// Switches off the flag that makes the constructor announce a filtered catalogue, then releases
// the scanner before closing. Forms are closed by class, not just this one instance.
void TFormMedicamentos::SalirClick()
{
    if (DM)
        DM->SoloMedicamentosManuales = false;
    unhookMachineBarcode(this);
    CloseFormsOfClass(std::type_index(typeid(TFormMedicamentos)));
}

// Uses the main window as parent when the caller gives none.
TFormMedicamentos* ShowFormMedicamentos(QWidget* parent)
{
    return AbrirFormulario<TFormMedicamentos>(parent ? parent : mainWindow(), 0);
}

} // namespace qorv

#include "moc_FormMedicamentos.cpp"

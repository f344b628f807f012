/*
 * Shows the review of a care home's medication file against the patients' treatments, and the
 * dialog that ties patients to the care home's identifiers. In the first dialog a click on a
 * resident loads that resident's rows into m_details, and a click on one of those fills the panel
 * and decides which buttons work. Each button hands the row's id to CareHomeReview and then
 * reloads the same resident. Loading a file goes through ImportarFicheroResidencia and ends in a
 * refresh of both resident lists. The second dialog queries the patients again on each filter
 * change and saves an identifier as soon as its cell is edited, with m_filling telling its own
 * writes from typing.
 */
#include "interfaces/exchange/ui/DlgInterfaceResidencias.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "interfaces/exchange/CareHomeInterface.h"
#include "interfaces/exchange/ui/ExchangeScreens.h"
#include "interfaces/orders/OrderTables.h"
#include "labels/LabelSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

// One grid column: the title as UTF-8 text and the Latin-1 key under which its value is looked up
// in a row map.
struct ResiColumn {
    const char* title;
    const char* field;
};

// Builds a read-only grid that picks one whole row at a time. The order of `columns` fixes the
// column numbers, and handlers further down test those numbers directly, so a column moved or
// inserted here means checking them too.
QTableWidget* resiGrid(QWidget* parent, const char* name, std::initializer_list<ResiColumn> columns)
{
    auto* g = namedWidget<QTableWidget>(parent, name);
    g->setColumnCount(int(columns.size()));
    QStringList titles, fields;
    for (const ResiColumn& c : columns) {
        titles << QString::fromUtf8(c.title);
        fields << QString::fromLatin1(c.field);
    }
    g->setHorizontalHeaderLabels(titles);
    // The keys travel with the widget as a dynamic property, so resiFill can fill whichever grid
    // it is given without a column list of its own.
    g->setProperty("fields", fields);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    // The one rule of the grids: codes and states as wide as they read, the
    // widest (a name) taking what is left, every title whole.
    fitGridColumns(g);
    return g;
}

// Replaces the whole content of a grid built by resiGrid, row r of the grid showing rows[r]. Every
// cell becomes a new item, so whatever was stored on the old ones (ids under Qt::UserRole, item
// flags) is gone and the caller must set it again. `colour`, when given, is asked for each cell
// with its row map and column number.
void resiFill(QTableWidget* g, const std::vector<QVariantMap>& rows,
              const std::function<QColor(const QVariantMap&, int)>& colour = {})
{
    const QStringList fields = g->property("fields").toStringList();
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < fields.size(); ++c) {
            auto* item = new QTableWidgetItem(rowValue(rows[size_t(r)], fields.at(c)).toString());
            if (colour)
                item->setForeground(colour(rows[size_t(r)], c));
            // The table takes ownership of the item and deletes the one it replaces. This also
            // emits cellChanged, which a grid with an edit handler has to ignore while it is being
            // filled.
            g->setItem(r, c, item);
        }
}

// Adds a captioned, read-only edit to the form. Fields that must accept typing are built with
// namedWidget directly instead.
QLineEdit* resiEdit(QWidget* parent, const char* name, QFormLayout* form, const QString& caption)
{
    auto* e = namedWidget<QLineEdit>(parent, name);
    e->setReadOnly(true);
    form->addRow(rowCaption(parent, e, caption), e);
    return e;
}

// Blue for a row whose SPD is not zero, green for the rest. The grid and the detail panel both
// take their colour from here, so they agree on a row.
QColor resiRowColour(const QVariantMap& row)
{
    return rowValue(row, QStringLiteral("SPD")).toInt() != 0 ? QColor(Qt::blue) : QColor(0, 128, 0);
}

} // namespace

TDlgInterfaceResidencias::TDlgInterfaceResidencias(TDM& dm, ScreenOpeners* screens, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_screens(screens)
{
    setObjectName(QStringLiteral("DlgInterfaceResidencias"));
    setWindowTitle(QStringLiteral("Interface Residencias"));
    // The review asks its questions and opens other screens through these hooks, which keeps it
    // free of widgets. They are handed over when it is built, so they must be filled in before
    // that.
    CareHomeHooks hooks;
    hooks.warning = [](const QString& t) { MensajeAviso(t); };
    hooks.plain = [this](const QString& t) { QMessageBox::information(this, QString(), t); };
    // Reports whether the medicine's screen was accepted. Without an opener, or when that screen
    // is not registered, the answer is false, the same as a cancelled screen.
    hooks.completeMedication = [screens](int id) {
        if (!screens || !screens->contains(screenname::MedicamentoEditar))
            return false;
        QVariantMap result;
        ScreenContext c = screens->context();
        c.arguments.insert(QStringLiteral("idMedicamento"), id);
        // The opened screen gets a pointer to a map in this stack frame and writes its answer
        // there. The pointer is good only until the lambda returns, so the screen must be finished
        // with it when open() comes back; a missing "accepted" reads as false.
        c.arguments.insert(QStringLiteral("result"), QVariant::fromValue(&result));
        screens->open(screenname::MedicamentoEditar, c);
        return result.value(QStringLiteral("accepted")).toBool();
    };
    hooks.openTreatment = [screens](int idSPD, int idPaciente) {
        if (!screens || !screens->contains(screenname::TreatmentLineEditor))
            return;
        QVariantMap result;
        ScreenContext c = screens->context();
        c.arguments.insert(QStringLiteral("idSPD"), idSPD);
        c.arguments.insert(QStringLiteral("idPaciente"), idPaciente);
        c.arguments.insert(QStringLiteral("result"), QVariant::fromValue(&result));
        screens->open(screenname::TreatmentLineEditor, c);
    };
    m_review = std::make_unique<CareHomeReview>(dm, hooks);

    auto* top = new QVBoxLayout(this);
    MainMenu = namedWidget<QMenuBar>(this, "MainMenu");
    QMenu* archivo = MainMenu->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QAction* cargar = archivo->addAction(QStringLiteral("Cargar Interface"));
    cargar->setObjectName(QStringLiteral("CargarInterface1"));
    QAction* imprimir = archivo->addAction(QStringLiteral("Imprimir"));
    imprimir->setObjectName(QStringLiteral("Imprimir1"));
    QAction* salir = archivo->addAction(QStringLiteral("Salir"));
    salir->setObjectName(QStringLiteral("Salir1"));
    QMenu* pacientes = MainMenu->addMenu(QStringLiteral("Pacientes"));
    pacientes->setObjectName(QStringLiteral("Pacientes1"));
    QAction* ident = pacientes->addAction(QStringLiteral("Gestion Identificadores"));
    ident->setObjectName(QStringLiteral("GestionIdentificadores1"));
    top->setMenuBar(MainMenu);

    auto* filters = new QHBoxLayout;
    CodCategoria = namedWidget<QComboBox>(this, "CodCategoria");
    for (const TCodigos& c : dm.Categorias_Carga_TODAS())
        CodCategoria->addItem(c.DESCRIPCION, c.CODIGO);
    // No category is chosen at the start: adding entries to an empty combo box selects the first
    // one, which would look like a choice.
    CodCategoria->setCurrentIndex(-1);
    CBCambios = namedWidget<QCheckBox>(this, "CBCambios", QStringLiteral("Ver solo los cambios"));
    CBCambios->setChecked(true);
    filters->addWidget(CodCategoria, 1);
    filters->addWidget(CBCambios);
    top->addLayout(filters);

    auto* lists = new QHBoxLayout;
    DBGPaciTra = resiGrid(
        this, "DBGPaciTra",
        {{"ID Paci Resi.", "PatientID"}, {"ID Paci Qorv", "RefPaciente"}, {"Nombre Paciente", "PatientName"}});
    DBGPaciNoTra = resiGrid(this, "DBGPaciNoTra", {{"ID Paci Resi.", "PatientID"}, {"Nombre Paciente", "PatientName"}});
    DBGPaciNoTra->setStyleSheet(QStringLiteral("QTableWidget { color: red; }"));
    lists->addWidget(DBGPaciTra, 3);
    lists->addWidget(DBGPaciNoTra, 2);
    top->addLayout(lists, 2);
    // Columns 1 and 2 (the file's code and medicine) are the ones showDetails paints red by
    // number, and column 2 is the one fitGridColumns is told to widen below.
    DBGMovPaci = resiGrid(this, "DBGMovPaci",
                          {{"Accion", "Accion"},
                           {"CN", "IdMedicamento"},
                           {"Medicamento", "Medicamento"},
                           {"Dosis Nueva", "NDosis"},
                           {"CN en Tratamiento", "IdMedicamentoTra"},
                           {"Medicamento en tratamiento", "MedicamentoTra"},
                           {"Dosis Tratamiento", "VDosis"}});
    // The care home's medicine takes what the codes and doses leave; it and
    // the treatment's medicine beside it read whole over the lines their
    // row takes.
    fitGridColumns(DBGMovPaci, 2);
    wrapGridTexts(DBGMovPaci);
    top->addWidget(DBGMovPaci, 2);

    auto* detail = new QGridLayout;
    auto* nuevo = new QGroupBox(this);
    auto* nf = new QFormLayout(nuevo);
    // The one visible edit of the panel left writable: the pharmacist may type another code over
    // the file's, and BTNewClick passes on what stands here.
    IDMedicamento = namedWidget<QLineEdit>(nuevo, "IDMedicamento");
    nf->addRow(rowCaption(nuevo, IDMedicamento, QStringLiteral("CN :")), IDMedicamento);
    Medicamento = resiEdit(nuevo, "Medicamento", nf, QStringLiteral("Medicamento :"));
    NDosis = resiEdit(nuevo, "NDosis", nf, QStringLiteral("Posologia :"));
    Fecini = resiEdit(nuevo, "Fecini", nf, QStringLiteral("Fecha  Inicio : "));
    Fecfin = resiEdit(nuevo, "Fecfin", nf, QStringLiteral("Fecha Fin : "));
    auto* tra = new QGroupBox(this);
    auto* tf = new QFormLayout(tra);
    IDMedicamentoTra = resiEdit(tra, "IDMedicamentoTra", tf, QStringLiteral("CN :"));
    MedicamentoTra = resiEdit(tra, "MedicamentoTra", tf, QStringLiteral("Medicamento :"));
    VDosis = resiEdit(tra, "VDosis", tf, QStringLiteral("Posologia :"));
    Medico = resiEdit(tra, "Medico", tf, QStringLiteral("Medico : "));
    SPD = namedWidget<QCheckBox>(this, "SPD", QStringLiteral("Emblistable"));
    Definido = namedWidget<QCheckBox>(this, "Definido", QStringLiteral("Definido BD"));
    ExisteDB = namedWidget<QCheckBox>(this, "ExisteDB", QStringLiteral("Existe BD"));
    // These boxes show the row's flags and cannot be clicked, so the SPD value handed to the
    // review by the buttons is the one the row brought.
    for (QCheckBox* c : {SPD, Definido, ExisteDB})
        c->setEnabled(false);
    Accion = namedWidget<QLineEdit>(this, "Accion");
    IdTrata = namedWidget<QLineEdit>(this, "IdTrata");
    // Hidden fields holding the action code and treatment id of the row in the panel; selectDetail
    // fills them and LimpiarDetalle empties them.
    Accion->setVisible(false);
    IdTrata->setVisible(false);
    LAccion = namedWidget<QComboBox>(this, "LAccion");
    // The position of each text is its meaning: BTUpdateClick turns index 0 into Keep, 1 into
    // Replace and 2 into NewFromOld. Reordering the texts without changing that mapping would
    // apply a different action from the one read on screen.
    LAccion->addItems({QStringLiteral("MANTENER EL TRATAMIENTO CON EL MEDICAMENTO ACTUAL"),
                       QStringLiteral("REEMPLAZAR TRATAMIENTO CON EL NUEVO MEDICAMENTO"),
                       QStringLiteral("CREAR NUEVO TRATAMIENTO A PARTIR DEL ANTERIOR")});
    BTNew = namedWidget<QPushButton>(this, "BTNew", QStringLiteral("Nuevo"));
    BTUpdate = namedWidget<QPushButton>(this, "BTUpdate", QStringLiteral("Modificar"));
    BTDelete = namedWidget<QPushButton>(this, "BTDelete", QStringLiteral("Borrar"));
    auto* flags = new QHBoxLayout;
    for (QCheckBox* c : {SPD, Definido, ExisteDB})
        flags->addWidget(c);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LAccion, 1);
    for (QPushButton* b : {BTNew, BTUpdate, BTDelete})
        buttons->addWidget(b);
    detail->addWidget(nuevo, 0, 0);
    detail->addWidget(tra, 0, 1);
    detail->addLayout(flags, 1, 0);
    detail->addLayout(buttons, 1, 1);
    top->addLayout(detail);
    PB = namedWidget<QProgressBar>(this, "PB");
    PB->setVisible(false);
    top->addWidget(PB);
    resize(1100, 700);

    connect(cargar, &QAction::triggered, this, &TDlgInterfaceResidencias::CargarInterface);
    connect(imprimir, &QAction::triggered, this, &TDlgInterfaceResidencias::Imprimir);
    connect(salir, &QAction::triggered, this, &QDialog::accept);
    connect(ident, &QAction::triggered, this, [this] {
        TDlgPacienteResidenciaList dlg(m_dm, m_screens, QString(), this);
        dlg.exec();
    });
    // Connected after the box was checked above, so building the dialog does not trigger a refresh
    // from here.
    connect(CBCambios, &QCheckBox::toggled, this, [this](bool on) {
        m_review->onlyChanges = on;
        // The pharmacist looks again at the same resident's rows, the
        // unchanged ones shown or hidden.
        refresh(true);
    });
    connect(DBGPaciTra, &QTableWidget::cellClicked, this, [this](int row, int) { selectResident(DBGPaciTra, row); });
    connect(DBGPaciNoTra, &QTableWidget::cellClicked, this,
            [this](int row, int) { selectResident(DBGPaciNoTra, row); });
    // A double click on a resident of this list opens the patients' dialog already filtered by
    // that resident's name (column 1), ready for the identifier to be entered.
    connect(DBGPaciNoTra, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* name = DBGPaciNoTra->item(row, 1);
        if (!name || name->text().isEmpty())
            return;
        TDlgPacienteResidenciaList dlg(m_dm, m_screens, name->text(), this);
        dlg.exec();
    });
    connect(DBGMovPaci, &QTableWidget::cellClicked, this, [this](int row, int) { selectDetail(row); });
    connect(BTNew, &QPushButton::clicked, this, &TDlgInterfaceResidencias::BTNewClick);
    connect(BTUpdate, &QPushButton::clicked, this, &TDlgInterfaceResidencias::BTUpdateClick);
    connect(BTDelete, &QPushButton::clicked, this, &TDlgInterfaceResidencias::BTDeleteClick);
    // With no residents at all, refresh() ends in showDetails(0), which leaves the panel alone.
    // This call is what starts the buttons disabled and the choice hidden in that case.
    LimpiarDetalle();
    refresh();
    formCreated();
}

TDlgInterfaceResidencias::~TDlgInterfaceResidencias() = default;

// Fills one of the two lists with the residents of the given kind, 1 for DBGPaciTra and 2 for
// DBGPaciNoTra.
void TDlgInterfaceResidencias::fillResidents(QTableWidget* grid, int kind)
{
    const auto rows = m_review->residents(kind);
    resiFill(grid, rows);
    // The row's IDIntResiPaci goes on its first cell, under Qt::UserRole. selectResident and
    // refresh read it from there, so they need no copy of the rows.
    for (int r = 0; r < int(rows.size()); ++r)
        grid->item(r, 0)->setData(Qt::UserRole, rowValue(rows[size_t(r)], QStringLiteral("IDIntResiPaci")));
}

// Reloads both lists and leaves one resident selected. With keepResident, the resident in hand is
// looked for by id in both lists, since a reload may have moved the row; if it is gone, or was not
// asked for, the first row of DBGPaciTra is taken, then the first of DBGPaciNoTra, and failing
// both the detail grid is emptied.
void TDlgInterfaceResidencias::refresh(bool keepResident)
{
    // Must be read before anything is selected, because showDetails overwrites m_resident. Zero
    // stands for no resident and skips the search below.
    const int shown = keepResident ? m_resident : 0;
    fillResidents(DBGPaciTra, 1);
    fillResidents(DBGPaciNoTra, 2);
    for (QTableWidget* grid : {DBGPaciTra, DBGPaciNoTra})
        for (int r = 0; shown && r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->data(Qt::UserRole).toInt() == shown) {
                selectResident(grid, r);
                return;
            }
    if (DBGPaciTra->rowCount() > 0)
        selectResident(DBGPaciTra, 0);
    else if (DBGPaciNoTra->rowCount() > 0)
        selectResident(DBGPaciNoTra, 0);
    else
        showDetails(0);
}

// Highlights the resident, loads the detail rows and puts the first of them in the panel.
// selectRow does not emit cellClicked, so calling this from code does not come back in through the
// click handlers.
void TDlgInterfaceResidencias::selectResident(QTableWidget* grid, int row)
{
    if (row < 0 || row >= grid->rowCount())
        return;
    grid->selectRow(row);
    showDetails(grid->item(row, 0)->data(Qt::UserRole).toInt());
    selectDetail(0);
}

// Makes this resident the current one and shows its rows; id 0 empties the grid without asking the
// review. m_details and the grid are replaced together and the grid is not sorted, so a grid row
// number is also an index into m_details. currentDetailId and selectDetail depend on that.
void TDlgInterfaceResidencias::showDetails(int idIntResiPaci)
{
    m_resident = idIntResiPaci;
    m_details = idIntResiPaci ? m_review->details(idIntResiPaci) : std::vector<QVariantMap>{};
    resiFill(DBGMovPaci, m_details, [](const QVariantMap& row, int column) {
        // The file's code and medicine turn red when ExisteDB is 0. The other cells of the row
        // keep the SPD colour, so a row with SPD 1 and ExisteDB 0 shows two red cells and five
        // blue ones.
        if ((column == 1 || column == 2) && rowValue(row, QStringLiteral("ExisteDB")).toInt() == 0)
            return QColor(Qt::red);
        return resiRowColour(row);
    });
}

// The id of the highlighted detail row, or 0 when no row is current or the row lies outside
// m_details.
int TDlgInterfaceResidencias::currentDetailId() const
{
    const int row = DBGMovPaci->currentRow();
    if (row < 0 || row >= int(m_details.size()))
        return 0;
    return rowValue(m_details[size_t(row)], QStringLiteral("IDIntResiPaciDet")).toInt();
}

// Puts the panel in its neutral state: no texts, no flags, no choice offered and every button off.
// selectDetail starts from it and then enables only what the row's action allows.
void TDlgInterfaceResidencias::LimpiarDetalle()
{
    for (QLineEdit* e : {IDMedicamento, Medicamento, NDosis, Fecini, Fecfin, IDMedicamentoTra, MedicamentoTra, VDosis,
                         Medico, Accion, IdTrata})
        e->clear();
    for (QCheckBox* c : {SPD, Definido, ExisteDB})
        c->setChecked(false);
    LAccion->setCurrentIndex(-1);
    LAccion->setVisible(false);
    LAccion->setEnabled(false);
    for (QPushButton* b : {BTNew, BTUpdate, BTDelete})
        b->setEnabled(false);
}

// Shows one detail row in the panel. The panel is cleared before the range check, so an invalid
// row such as -1 is a way to empty it, which afterAction uses when no rows are left.
void TDlgInterfaceResidencias::selectDetail(int row)
{
    LimpiarDetalle();
    if (row < 0 || row >= int(m_details.size()))
        return;
    DBGMovPaci->selectRow(row);
    const QVariantMap& d = m_details[size_t(row)];
    const QString accion = rowValue(d, QStringLiteral("Accion")).toString();
    // An "MM" row is highlighted but offers nothing to do: the panel stays empty and the buttons
    // stay off from the clearing above.
    if (accion == QLatin1String("MM"))
        return;
    const auto text = [&d](const char* f) { return rowValue(d, QLatin1String(f)).toString(); };
    IDMedicamento->setText(text("IDMedicamento"));
    Medicamento->setText(text("Medicamento"));
    NDosis->setText(text("NDosis"));
    Fecini->setText(dbToDate(rowValue(d, QStringLiteral("fecini"))).toString(QStringLiteral("dd/MM/yyyy")));
    Fecfin->setText(dbToDate(rowValue(d, QStringLiteral("fecfin"))).toString(QStringLiteral("dd/MM/yyyy")));
    IDMedicamentoTra->setText(text("IDMedicamentoTra"));
    MedicamentoTra->setText(text("MedicamentoTra"));
    VDosis->setText(text("VDosis"));
    Medico->setText(text("Medico"));
    Accion->setText(accion);
    IdTrata->setText(text("IdTrata"));
    SPD->setChecked(rowValue(d, QStringLiteral("SPD")).toInt() != 0);
    Definido->setChecked(rowValue(d, QStringLiteral("Definido")).toInt() != 0);
    // Has to be set before the colours below, which read this box to decide whether the file's
    // product is shown in red.
    ExisteDB->setChecked(rowValue(d, QStringLiteral("ExisteDB")).toInt() != 0);
    // Every product edit takes this row's colour, the code typed over
    // included, so that no colour stays from a row shown before; the file's
    // product is red while the catalogue does not hold it. A palette, not a
    // style sheet: the edits keep the form's type.
    const QColor colour = resiRowColour(d);
    for (QLineEdit* e : {IDMedicamento, Medicamento, NDosis, IDMedicamentoTra, MedicamentoTra, VDosis}) {
        const bool fileProduct = e == IDMedicamento || e == Medicamento;
        QPalette p = e->palette();
        p.setColor(QPalette::Text, fileProduct && !ExisteDB->isChecked() ? QColor(Qt::red) : colour);
        e->setPalette(p);
    }
    // BotonesAccion returns a set of bits, one per button, so an action may enable several at once
    // or none.
    const int buttons = BotonesAccion(accion);
    BTNew->setEnabled(buttons & BtnNuevo);
    BTUpdate->setEnabled(buttons & BtnModificar);
    BTDelete->setEnabled(buttons & BtnBorrar);
    // Some actions need the pharmacist to say what becomes of the existing treatment. The list
    // appears with nothing chosen, so that no option is applied by default.
    if (EleccionAccion(accion)) {
        LAccion->setVisible(true);
        LAccion->setEnabled(true);
        LAccion->setCurrentIndex(-1);
    }
}

// Reloads the current resident after a button's action, `row` being the grid row that was acted
// on, and decides what is left in hand.
void TDlgInterfaceResidencias::afterAction(int row, CareHomeApplied applied)
{
    showDetails(m_resident);
    // Is -1 when the resident has no rows left; the min below then gives -1, which selectDetail
    // answers by emptying the panel.
    const int last = int(m_details.size()) - 1;
    if (applied != CareHomeApplied::Done) {
        // Nothing was applied: the same row stays in hand, as it was.
        selectDetail(std::min(row, last));
        return;
    }
    // An applied row leaves the panel empty and every button off: the row
    // that takes its place is acted on only once the pharmacist picks it.
    LimpiarDetalle();
    // The highlight stays at the same position, or on the last row if the list became shorter.
    // Acting on row 4 of five rows leaves four, last is 3 and row 3 is highlighted. The test on
    // `last` is needed because std::clamp requires its lower bound not to exceed the upper one.
    if (last >= 0)
        DBGMovPaci->selectRow(std::clamp(row, 0, last));
}

void TDlgInterfaceResidencias::BTNewClick()
{
    // Read before the review runs, since the reload in afterAction refills the grid. The other two
    // buttons do the same.
    const int row = DBGMovPaci->currentRow();
    const CareHomeApplied applied = m_review->nuevo(currentDetailId(), IDMedicamento->text(), SPD->isChecked());
    if (applied == CareHomeApplied::Stopped && IDMedicamento->isEnabled()) {
        // The code typed stays to be mended.
        IDMedicamento->setFocus();
        return;
    }
    afterAction(row, applied);
}

// Applies the change to the highlighted row. When the action called for a choice, the one selected
// in LAccion goes with it; otherwise the review receives None.
void TDlgInterfaceResidencias::BTUpdateClick()
{
    const int row = DBGMovPaci->currentRow();
    CareHomeChoice choice = CareHomeChoice::None;
    // The list is enabled by selectDetail only for actions that need a choice. When it is enabled
    // but nothing is selected, the index is -1 and the review is told None, so it can tell an
    // unanswered question from Keep.
    if (LAccion->isEnabled())
        choice = LAccion->currentIndex() == 0 ? CareHomeChoice::Keep
            : LAccion->currentIndex() == 1    ? CareHomeChoice::Replace
            : LAccion->currentIndex() == 2    ? CareHomeChoice::NewFromOld
                                              : CareHomeChoice::None;
    afterAction(row, m_review->modificar(currentDetailId(), SPD->isChecked(), choice));
}

void TDlgInterfaceResidencias::BTDeleteClick()
{
    const int row = DBGMovPaci->currentRow();
    afterAction(row, m_review->borrar(currentDetailId()));
}

// Lets the user pick a care-home file, reads it into memory and then replaces the stored interface
// with it. Returns the new interface's id, or 0 when the user cancels, the file is not recognised
// or an error was shown. `progress` and `parent` may both be null.
int ImportarFicheroResidencia(TDM& dm, int cat, QProgressBar* progress, QWidget* parent)
{
    const QString file = chooseExchangeFile(parent ? parent->windowTitle() : QString(),
                                            QStringLiteral("Dosarion (*.Qorv *.txt *.csv *.XML);;Text File (*.txt)"));
    if (file.isEmpty())
        return 0;
    // The category's own time bands decide how the file is read; a category with none, or only
    // blanks, falls back to the default bands.
    QString bands = dm.getCategoriaFranjas(cat);
    if (bands.trimmed().isEmpty())
        bands = BandasResidenciaPorDefecto();
    if (progress)
        progress->setVisible(true);
    int id = 0;
    QList<ResiDetail> detalle;
    try {
        // Reading comes first and fills only `detalle`, the list given to the replacement. An
        // exception or an unrecognised file leaves this block before ReemplazarInterfaceResi is
        // called.
        const ResiplusResult r = ImportarResiplus(dm, file, bands, cat, detalle, [progress](int pos, int max) {
            if (!progress)
                return;
            // The upper limit is at least 1 because a QProgressBar with the range 0 to 0 shows a
            // busy animation instead of a position.
            progress->setRange(0, std::max(1, max));
            progress->setValue(pos);
            // Repaints the bar while the import holds the event loop. User input is left out, so
            // that no click can start a second import or close the dialog in the middle of this
            // one.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        // A file that is not a care-home file keeps the interface under review.
        if (r == ResiplusResult::NotRecognised) {
            QMessageBox::information(parent, QString(), QStringLiteral("No es un fichero con Formato Resiplus"));
        } else {
            // The interface records who loaded it; with no user at hand the name is left empty.
            const TUsuario* u = dm.Usuario();
            id = ReemplazarInterfaceResi(dm, file, dm.getCategoriaName(cat), detalle, u ? u->Nombre : QString());
        }
    } catch (const OrderError& e) {
        MostrarError(e.text());
    } catch (const std::exception& e) {
        MostrarError(QString::fromUtf8(e.what()));
    }
    // Reached after success and after either handler, so the bar does not stay on screen when an
    // import fails.
    if (progress)
        progress->setVisible(false);
    return id;
}

void TDlgInterfaceResidencias::CargarInterface()
{
    // Entry 0 and no selection both give 0 here: a file can be loaded only for a category from
    // entry 1 onwards.
    const int cat = CodCategoria->currentIndex() > 0 ? CodCategoria->currentData().toInt() : 0;
    if (cat == 0) {
        QMessageBox::information(this, QString(), QStringLiteral("Seleccionar una categoria para cargar el fichero"));
        return;
    }
    ImportarFicheroResidencia(m_dm, cat, PB, this);
    // Runs whatever the import returned, and without keepResident, because the rows of a newly
    // loaded interface need not include the resident shown before.
    refresh();
}

void TDlgInterfaceResidencias::Imprimir()
{
    // As when loading, entry 0 counts as no category, so the report then gets an empty name. The
    // state of the changes box goes with it, so the paper follows the same choice as the screen.
    const QString cat = CodCategoria->currentIndex() > 0 ? CodCategoria->currentText() : QString();
    outputExchangeReport(ImprimirInterResidencias(m_dm, m_review->lastInterface(), cat, CBCambios->isChecked(),
                                                  labels::LabelSettings::fromPreferences()));
}

TDlgPacienteResidenciaList::TDlgPacienteResidenciaList(TDM& dm, ScreenOpeners* screens, const QString& nombre,
                                                       QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_screens(screens)
{
    setObjectName(QStringLiteral("DlgPacienteResidenciaList"));
    setWindowTitle(QStringLiteral("Pacientes - Interface "));
    auto* top = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    // Entry 0 is the patients without a category; none chosen: every patient.
    CodCategoria = namedWidget<QComboBox>(this, "CodCategoria");
    for (const TCodigos& c : dm.Categorias_Carga_TODAS())
        CodCategoria->addItem(c.DESCRIPCION, c.CODIGO);
    CodCategoria->setCurrentIndex(-1);
    // The choice is typed over or erased, as any filter field: erased, every
    // patient shows again (entry 0 only those without a category).
    CodCategoria->setEditable(true);
    CodCategoria->setInsertPolicy(QComboBox::NoInsert);
    CodCategoria->lineEdit()->setClearButtonEnabled(true);
    // textEdited fires for typing and not for setText or setCurrentIndex, so this reacts to the
    // user alone. Erasing the text drops the category at once, without waiting for the field to
    // lose focus.
    connect(CodCategoria->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.trimmed().isEmpty())
            CodCategoria->setCurrentIndex(-1);
    });
    connect(CodCategoria->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString text = CodCategoria->lineEdit()->text().trimmed();
        // MatchFixedString compares the whole text without regard to case: "norte" finds an entry
        // "Norte", while "nor" finds nothing and the text of the filter in force comes back.
        const int at = text.isEmpty() ? -1 : CodCategoria->findText(text, Qt::MatchFixedString);
        if (at >= 0 || text.isEmpty())
            CodCategoria->setCurrentIndex(at);
        else // a text naming no category: the filter in force shows again
            CodCategoria->lineEdit()->setText(CodCategoria->itemText(CodCategoria->currentIndex()));
    });
    RefPaciente = namedWidget<QLineEdit>(this, "RefPaciente");
    DNI = namedWidget<QLineEdit>(this, "DNI");
    Nombre = namedWidget<QLineEdit>(this, "Nombre");
    IDParesi = namedWidget<QLineEdit>(this, "IDParesi");
    filters->addWidget(CodCategoria);
    const QStringList hints{QStringLiteral("Referencia"), QStringLiteral("DNI"), QStringLiteral("Nombre"),
                            QStringLiteral("Identificador Residencia")};
    int hint = 0;
    for (QLineEdit* e : {RefPaciente, DNI, Nombre, IDParesi}) {
        e->setPlaceholderText(hints.at(hint++));
        // The hint read whole: it names what the field filters.
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(e->placeholderText()) + 24);
        filters->addWidget(e);
    }
    top->addLayout(filters);
    // Column 3 must remain the identifier: the edit handler, the double click and the flags set in
    // FiltrarPacientes all refer to it by number.
    DBGPacientes = resiGrid(this, "DBGPacientes",
                            {{"Referencia Paciente", "refPaciente"},
                             {"DNI Paciente", "DNI"},
                             {"Nombre Paciente", "Nombre"},
                             {"Identificador Residencia", "IDPaResi"}});
    // Undoes the read-only setting of resiGrid. The first three columns are locked cell by cell in
    // FiltrarPacientes, so these triggers have an effect only on the identifier.
    DBGPacientes->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                  | QAbstractItemView::AnyKeyPressed);
    // With automatic sorting on, the table would move rows while resiFill is still writing them,
    // and the cells of one patient could land in different rows. Sorting is done explicitly
    // instead, once the grid is full.
    DBGPacientes->setSortingEnabled(false);
    top->addWidget(DBGPacientes, 1);
    BNuevo = formButton("BNuevo", QStringLiteral("Nuevo"));
    BCerrar = formButton("BCerrar", QStringLiteral("Cerrar"));
    // A new patient's record opens where the patient subsystem offers it.
    BNuevo->setVisible(screens && screens->contains(screenname::PatientRecordNew));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BNuevo);
    buttons->addWidget(BCerrar);
    top->addLayout(buttons);
    resize(1100, 560); // a whole name beside its references
    // Set before the filters are connected, so the name given by the caller takes part in the
    // single query at the end of the constructor.
    Nombre->setText(nombre);
    connect(CodCategoria, &QComboBox::currentIndexChanged, this, &TDlgPacienteResidenciaList::FiltrarPacientes);
    for (QLineEdit* e : {RefPaciente, DNI, Nombre, IDParesi})
        connect(e, &QLineEdit::textChanged, this, &TDlgPacienteResidenciaList::FiltrarPacientes);
    connect(DBGPacientes, &QTableWidget::cellChanged, this, &TDlgPacienteResidenciaList::identifierEdited);
    // Opens the patient's record from any column but the identifier, where a double click starts
    // editing. The patient is first made current in the data module by id, and the record opens
    // only if that succeeds.
    connect(DBGPacientes, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == 3 || row < 0 || row >= DBGPacientes->rowCount() || !m_screens
            || !m_screens->contains(screenname::PatientRecord))
            return;
        // The row's own patient: a sorted grid is no longer in query order.
        const int id = DBGPacientes->item(row, 0)->data(Qt::UserRole).toInt();
        if (m_dm.Paciente_SelByID(QString::number(id)))
            m_screens->open(screenname::PatientRecord, m_screens->context());
        // The record may have changed what the filter matches, so the list is read again. The id
        // was taken beforehand because this replaces every cell, and the patient may now be on
        // another row or no longer listed.
        FiltrarPacientes();
        // Back on that patient, wherever the record's changes put it: a
        // key typed next writes an identifier into the row in hand.
        DBGPacientes->setCurrentItem(nullptr);
        DBGPacientes->clearSelection();
        for (int r = 0; r < DBGPacientes->rowCount(); ++r)
            if (DBGPacientes->item(r, 0)->data(Qt::UserRole).toInt() == id) {
                DBGPacientes->setCurrentCell(r, column);
                break;
            }
    });
    connect(DBGPacientes->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A newly clicked column starts in descending order, and further clicks on it alternate.
        // Clicking column 2 three times gives descending, ascending, descending.
        const bool descending = m_sortColumn != column || m_sortOrder != Qt::DescendingOrder;
        m_sortColumn = column;
        m_sortOrder = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
        m_filling = true;
        DBGPacientes->sortItems(column, m_sortOrder);
        DBGPacientes->horizontalHeader()->setSortIndicator(column, m_sortOrder);
        // The clicked title in maroon, the others in the scheme's colour.
        for (int c = 0; c < DBGPacientes->columnCount(); ++c)
            if (QTableWidgetItem* h = DBGPacientes->horizontalHeaderItem(c))
                h->setForeground(c == column ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A));
        m_filling = false;
    });
    connect(BNuevo, &QPushButton::clicked, this, &TDlgPacienteResidenciaList::NuevoClick);
    connect(BCerrar, &QPushButton::clicked, this, &QDialog::accept);
    FiltrarPacientes();
    formCreated();
}

TDlgPacienteResidenciaList::~TDlgPacienteResidenciaList()
{
    // The category field gives up its focus while the children are taken
    // down, after this dialog's own part is gone: its handlers must not run.
    CodCategoria->lineEdit()->disconnect(this);
}

// Reads the filter fields, queries the patients and refills the grid, then puts the chosen order
// back. It runs on every change of a filter and after another screen may have changed the
// patients.
void TDlgPacienteResidenciaList::FiltrarPacientes()
{
    CareHomePatientFilter f;
    // -1 asks for every patient. It has to differ from what entry 0 gives, since that entry is a
    // filter of its own.
    f.codCategoria = CodCategoria->currentIndex() < 0 ? -1 : CodCategoria->currentData().toInt();
    f.refPaciente = RefPaciente->text();
    f.dni = DNI->text();
    f.nombre = Nombre->text();
    f.idPaResi = IDParesi->text();
    m_rows = PacientesResidencia(m_dm, f);
    // Filling the cells and setting their flags and data all emit cellChanged. Without this mark
    // identifierEdited would take them for typing and write the identifiers back one by one.
    m_filling = true;
    resiFill(DBGPacientes, m_rows);
    for (int r = 0; r < DBGPacientes->rowCount(); ++r) {
        for (int c = 0; c < 3; ++c)
            DBGPacientes->item(r, c)->setFlags(DBGPacientes->item(r, c)->flags() & ~Qt::ItemIsEditable);
        // The patient's id travels with the first cell when rows are sorted. After sorting, the
        // grid row no longer matches the index in m_rows, so the handlers take the id from here.
        DBGPacientes->item(r, 0)->setData(Qt::UserRole, rowValue(m_rows[size_t(r)], QStringLiteral("idPaciente")));
    }
    // The order chosen by a title stays through every filter.
    if (m_sortColumn >= 0)
        DBGPacientes->sortItems(m_sortColumn, m_sortOrder);
    m_filling = false;
}

void TDlgPacienteResidenciaList::NuevoClick()
{
    // The same condition that decides whether the button is visible, checked again before the
    // opener is used.
    if (!m_screens || !m_screens->contains(screenname::PatientRecordNew))
        return;
    // The new patient is looked for among every patient, then the filter
    // typed comes back.
    QVariantMap result;
    ScreenContext c = m_screens->context();
    c.arguments.insert(QStringLiteral("result"), QVariant::fromValue(&result));
    m_screens->open(screenname::PatientRecordNew, c);
    FiltrarPacientes();
    if (DBGPacientes->rowCount() > 0)
        DBGPacientes->selectRow(DBGPacientes->rowCount() - 1);
}

// Saves an identifier as soon as its cell is edited. Changes made by the dialog itself and changes
// to the other columns are passed over.
void TDlgPacienteResidenciaList::identifierEdited(int row, int column)
{
    if (m_filling || column != 3)
        return;
    const int id = DBGPacientes->item(row, 0)->data(Qt::UserRole).toInt();
    const QString text = DBGPacientes->item(row, 3)->text();
    try {
        if (!GuardarIdResidencia(m_dm, id, text)) {
            // Taken by another patient of the category: the stored value stays.
            m_filling = true;
            // The refused text is replaced by the value read back from the database. Writing it
            // emits cellChanged again, and the mark set above makes that nested call return at
            // once instead of saving a second time.
            DBGPacientes->item(row, 3)->setText(
                m_dm.fgleerdato(QStringLiteral("SELECT IDPaResi FROM Paciente WHERE idPaciente = :p"),
                                {{QStringLiteral("p"), id}})
                    .toString());
            m_filling = false;
        }
    } catch (const std::exception& e) {
        MostrarError(QString::fromUtf8(e.what()));
    }
}

} // namespace qorv

#include "moc_DlgInterfaceResidencias.cpp"

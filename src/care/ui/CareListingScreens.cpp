/*
 * Builds the patient's follow-up lists, the analysis results by date, the summary by diagnosis and
 * the inventory query. Each screen keeps its rows in MemTable members that its grids point to; a
 * loader queries through enBaseDeDatos, assigns into the same member and lays the columns out
 * again. Changes made in dialogs are followed by a reload, and where a row was being edited its
 * position is put back. In the summary the selected diagnosis drives every detail table, so the
 * selection has to be settled before the details are read. The inventory screen turns typed or
 * scanned codes into national codes before it filters.
 */
#include "care/ui/CareListingScreens.h"

#include "settings/GridExport.h"
#include "settings/Preferences.h"
#include "app/ui/ScannerHook.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "care/DiagnosisStore.h"
#include "care/ui/CareUi.h"
#include "care/ui/DiagnosisDialogs.h"
#include "care/ui/FollowUpDialogs.h"
#include "care/ui/ParameterDialogs.h"
#include "catalogue/MedicationStore.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "labels/LabelOutput.h"
#include "labels/LabelSettings.h"
#include "rules/PackCheck.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorv {
namespace {

// Text for the LAlta label. A patient that is not found leaves it empty; a date that comes out
// invalid leaves only its own place blank, as QDate::toString then gives an empty text.
QString altaBajaDe(int idPaciente)
{
    QString out;
    enBaseDeDatos([&](TDM& dm) {
        const auto rows = dm.rows(QStringLiteral("SELECT FechaAlta AS FechaAlta, FechaBaja AS FechaBaja FROM Paciente WHERE idPaciente = :p"),
                                  {{QStringLiteral("p"), idPaciente}});
        if (!rows.empty())
            out = QStringLiteral("ALTA: %1   BAJA: %2")
                      .arg(dbToDate(rows.front().value(QStringLiteral("FechaAlta"))).toString(QStringLiteral("dd/MM/yyyy")),
                           dbToDate(rows.front().value(QStringLiteral("FechaBaja"))).toString(QStringLiteral("dd/MM/yyyy")));
    });
    return out;
}

QPushButton* botonListado(QWidget* parent, const char* name, const QString& text)
{
    return namedWidget<QPushButton>(parent, name, text);
}

// Whether `row` is a valid position of the grid's table.
bool filaValida(const CareGrid* g, int row)
{
    // The upper bound is exclusive: with three rows, 0 to 2 are accepted, while 3 and any negative
    // row are refused.
    return row >= 0 && row < g->tabla()->rowCount();
}

// Selects the nearest row that exists, so a position noted before a reload can be reused. If row 4
// of five was deleted, four remain and clamp(4, 0, 3) gives 3; a row of -1 gives 0.
void seleccionar(CareGrid* g, int row)
{
    // Needed before the clamp: with no rows its upper limit would be -1, below the lower one,
    // which std::clamp does not allow.
    if (g->tabla()->rowCount() == 0)
        return;
    g->selectRow(std::clamp(row, 0, g->tabla()->rowCount() - 1));
}

} // namespace

// The results of one date, as the grid edits them: the parameter's text
// read only, the value typed in the workstation's number format.
class TablaResultados : public QAbstractTableModel {
public:
    // The model is a child of the screen and is deleted with it; the table it points to is the
    // screen's own member and is not owned here.
    TablaResultados(TPaciente_Osa_Analisis* screen, MemTable* t)
        : QAbstractTableModel(screen)
        , m_screen(screen)
        , m_t(t)
    {
    }
    // To be called after the whole table has been exchanged; it makes the view drop its indexes
    // and read rows and values afresh.
    void refrescar()
    {
        beginResetModel();
        endResetModel();
    }
    // Only the top level has rows: a valid parent is a cell, and cells have no children in a
    // table.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : m_t->rowCount(); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 2; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("Parámetro Analítico") : QStringLiteral("Valor");
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid())
            return {};
        // The parameter's name is for display only, so the other roles get nothing from this
        // column.
        if (i.column() == 0)
            return role == Qt::DisplayRole ? m_t->value(i.row(), QStringLiteral("DescParam")) : QVariant();
        const QVariant v = m_t->value(i.row(), QStringLiteral("Valor"));
        // Fifteen significant digits keep what a double holds reliably in decimal: 0.1 shows as
        // 0.1 in the workstation's format, without the tail of its binary form. A null value gives
        // an empty text, not a 0.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return v.isNull() ? QString() : QLocale().toString(v.toDouble(), 'g', 15);
        // The limits are not shown in this grid, so the screen is asked whether the row's value
        // lies outside them.
        if (role == Qt::ForegroundRole && m_screen->valorFuera(i.row()))
            return QBrush(Qt::red);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        // Selection and enabling come from the base class; only the value column gains editing.
        Qt::ItemFlags f = QAbstractTableModel::flags(i);
        if (i.column() == 1)
            f |= Qt::ItemIsEditable;
        return f;
    }
    // Called when an editor is committed, by the user or by GridEditable::terminar. Returning
    // false means the typed text was not taken.
    bool setData(const QModelIndex& i, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || i.column() != 1)
            return false;
        const QString text = value.toString().trimmed();
        // Left invalid for a blank text, which clears the stored value instead of setting it to 0.
        QVariant nuevo;
        if (!text.isEmpty()) {
            // Read with the same locale that data() writes with, so an untouched text goes back to
            // the number it came from.
            const auto n = LeerLimiteTecleado(text, QLocale());
            if (!n) {
                // The stored value stays; the typed text is refused.
                MensajeError(Lng(QStringLiteral("ERR_VALOR_NUMERICO"), QStringLiteral("El valor ha de ser numérico")));
                return false;
            }
            nuevo = *n;
        }
        m_t->setValue(i.row(), QStringLiteral("Valor"), nuevo);
        // With no date fully loaded the new value stays in memory and no write is made.
        if (m_screen->TablaCargada) {
            // Copied after the value was set, so the row handed to the write already carries it.
            const QVariantMap fila = m_t->row(i.row());
            const QDate fecha = m_screen->fechaMostrada;
            int id = 0;
            const int idPaciente = m_screen->IDPaciCode.toInt();
            enBaseDeDatos([&](TDM& dm) { id = EscribirValorAnalisis(dm, idPaciente, fecha, fila); });
            // The id that comes back is kept in the row, so the next edit of the same value goes
            // out with it. A result of 0, also the starting value when the write did not take
            // place, leaves the row's id alone.
            if (id > 0)
                m_t->setValue(i.row(), QStringLiteral("IDAnalResult"), id);
        }
        Q_EMIT dataChanged(index(i.row(), 0), index(i.row(), 1));
        return true;
    }

private:
    TPaciente_Osa_Analisis* m_screen;
    MemTable* m_t;
};

namespace {
// A grid whose open editor can be written before the screen moves on.
class GridEditable : public QTableView {
public:
    using QTableView::QTableView;
    // Ends an edit in progress: commitData sends the text through setData, and NoHint closes the
    // editor without moving on to another cell. Nothing is done if the focus is not inside this
    // grid.
    void terminar()
    {
        if (state() == QAbstractItemView::EditingState)
            if (QWidget* ed = QApplication::focusWidget(); ed && isAncestorOf(ed)) {
                commitData(ed);
                closeEditor(ed, QAbstractItemDelegate::NoHint);
            }
    }
};
} // namespace

// --- Shared list ---------------------------------------------------------------------

ListaSeguimientoPaciente::ListaSeguimientoPaciente(const ScreenContext& context, const QString& name, const QString& title,
                                                   int help, const QString& idPaciCode, QWidget* parent)
    : QorvScreen(context, name, title, help, parent)
    , IDPaciCode(idPaciCode)
{
    LTitulo = lblTitulo;
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    LAlta = namedWidget<QLabel>(this, "LAlta", altaBajaDe(idPaciCode.toInt()));
    // The grid is tied to the member `lista`, still without rows here; the derived lists fill that
    // same object in Cargar.
    DBGrid1 = new CareGrid(this, "DBGrid1", &lista);
    btnNuevo = botonListado(this, "Nuevo1", QStringLiteral("Nuevo"));
    btnModificar = botonListado(this, "Modificar1", QStringLiteral("Modificar"));
    btnEliminar = botonListado(this, "Eliminar1", QStringLiteral("Eliminar"));
    auto* top = new QHBoxLayout;
    top->addWidget(LAlta);
    top->addStretch();
    top->addWidget(btnNuevo);
    top->addWidget(btnModificar);
    top->addWidget(btnEliminar);
    body()->addLayout(top);
    body()->addWidget(DBGrid1, 1);
    // The calls go through `this` at the moment of the click, so each derived list runs its own
    // Nuevo, Modificar or Eliminar.
    connect(btnNuevo, &QPushButton::clicked, this, [this] { Nuevo(); });
    connect(btnModificar, &QPushButton::clicked, this, [this] { Modificar(); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { Modificar(); });
    connect(btnEliminar, &QPushButton::clicked, this, [this] { Eliminar(); });
}

// Last step of each derived constructor. It cannot be done in the base constructor, where a
// virtual call to Cargar would not yet reach the derived class.
void ListaSeguimientoPaciente::iniciar(const QList<QPair<QString, QString>>& columnas)
{
    // Stored before Cargar runs, since Cargar lays out the grid from them.
    m_columnas = columnas;
    formCreated();
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    Cargar();
}

void ListaSeguimientoPaciente::volverA(int row)
{
    seleccionar(DBGrid1, row);
}

// --- PRM list ------------------------------------------------------------------------------

TPaciente_Osa_PRM::TPaciente_Osa_PRM(const ScreenContext& context, const QString& idPaciCode, QWidget* parent)
    : ListaSeguimientoPaciente(context, QStringLiteral("Paciente_Osa_PRM"), osaTxt("CAPTION_MENU_PACI_PRM", "PRM"), 154, idPaciCode,
                               parent)
{
    // Looks the state up in `lista` by row each time it is called, so it goes on working after a
    // reload. An invalid colour gives an empty brush, and the row is then not coloured.
    DBGrid1->setRowForeground([this](int row) {
        const QColor c = ColorEstadoPrm(lista.value(row, QStringLiteral("Estado")));
        return c.isValid() ? QBrush(c) : QBrush();
    });
    iniciar({{QStringLiteral("FechaIni"), QStringLiteral("Fecha Inicio")},
             {QStringLiteral("FechaFin"), QStringLiteral("Fecha Fin")},
             {QStringLiteral("TextoInci"), QStringLiteral("Descripción")},
             {QStringLiteral("LEstado"), QStringLiteral("Estado")}});
}

// Reads the whole list again into `lista`; the columns are laid out each time because the
// assignment replaces the table's contents and fields together.
void TPaciente_Osa_PRM::Cargar()
{
    enBaseDeDatos([this](TDM& dm) { lista = PrmPaciente(dm, idPaciente()); });
    DBGrid1->mostrarColumnas(m_columnas);
}

// The list is read again however the dialog was closed, as its result is not looked at here.
void TPaciente_Osa_PRM::Nuevo()
{
    NewDlgOsa_PRM(idPaciente(), this);
    Cargar();
}

void TPaciente_Osa_PRM::Modificar()
{
    // An id that is missing or not a number reads as 0, so the test below also covers an empty
    // list.
    const int id = DBGrid1->valorActual(QStringLiteral("IDPRM")).toInt();
    // Noted before the reload, which replaces the rows under the grid.
    const int row = DBGrid1->currentRow();
    if (id <= 0)
        return;
    EditDlgOsa_PRM(id, this);
    Cargar();
    volverA(row);
}

void TPaciente_Osa_PRM::Eliminar()
{
    const int id = DBGrid1->valorActual(QStringLiteral("IDPRM")).toInt();
    // The id is tested first, so the question is not asked when there is nothing to delete.
    if (id <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([id](TDM& dm) { EliminarPRM(dm, id); });
    Cargar();
}

// --- Incidents list --------------------------------------------------------------------------

TPaciente_Osa_Medi_Inci::TPaciente_Osa_Medi_Inci(const ScreenContext& context, const QString& idPaciCode, QWidget* parent)
    : ListaSeguimientoPaciente(context, QStringLiteral("Paciente_Osa_Medi_Inci"),
                               osaTxt("CAPTION_MENU_PACI_MEDI_INCI", "Incidencias con medicamentos"), 156, idPaciCode, parent)
{
    // The columns name fields of the incidents query; the list shows code and description of the
    // medicine because it mixes incidents of different medicines.
    iniciar({{QStringLiteral("Fecha"), QStringLiteral("Fecha")},
             {QStringLiteral("IDMedicamento"), QStringLiteral("Codigo")},
             {QStringLiteral("DescMedi"), QStringLiteral("Medicamento")},
             {QStringLiteral("Texto"), QStringLiteral("Incidencia")}});
}

void TPaciente_Osa_Medi_Inci::Cargar()
{
    enBaseDeDatos([this](TDM& dm) { lista = IncidenciasPaciente(dm, idPaciente()); });
    DBGrid1->mostrarColumnas(m_columnas);
}

void TPaciente_Osa_Medi_Inci::Nuevo()
{
    // -1 stands for no medicine chosen beforehand, as in AnadirIncidencia of the summary, where
    // the selected one is passed.
    NewDlgOsa_MEDI_INCI(idPaciente(), -1, this);
    Cargar();
}

void TPaciente_Osa_Medi_Inci::Modificar()
{
    const int id = DBGrid1->valorActual(QStringLiteral("IDInci")).toInt();
    const int row = DBGrid1->currentRow();
    if (id <= 0)
        return;
    EditDlgOsa_MEDI_INCI(id, false, this);
    Cargar();
    // The position is restored by row number, not by id, so if the edit changes the order another
    // record may end up selected.
    volverA(row);
}

void TPaciente_Osa_Medi_Inci::Eliminar()
{
    const int id = DBGrid1->valorActual(QStringLiteral("IDInci")).toInt();
    if (id <= 0 || !confirmarBorrado())
        return;
    // The id is captured by value, so the delete works on the record that was confirmed.
    enBaseDeDatos([id](TDM& dm) { EliminarIncidencia(dm, id); });
    Cargar();
}

// --- Resource-use list ---------------------------------------------------------------------------

TPaciente_Osa_Usorecursos::TPaciente_Osa_Usorecursos(const ScreenContext& context, const QString& idPaciCode, QWidget* parent)
    : ListaSeguimientoPaciente(context, QStringLiteral("Paciente_Osa_Usorecursos"),
                               osaTxt("CAPTION_MENU_PACI_USO_RECURSOS", "Uso de Recursos Sanitarios"), 152, idPaciCode, parent)
{
    iniciar({{QStringLiteral("Fecini"), QStringLiteral("F. Inicio")},
             {QStringLiteral("Fecfin"), QStringLiteral("F. Fin")},
             {QStringLiteral("DescRecurso"), QStringLiteral("Recurso")},
             {QStringLiteral("DescDiag"), QStringLiteral("Diagnostico CIE 10")}});
}

void TPaciente_Osa_Usorecursos::Cargar()
{
    // Qt stacks override cursors, so each one set has to be matched by one restore, here once the
    // query is over.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    enBaseDeDatos([this](TDM& dm) { lista = UsoRecursosPaciente(dm, idPaciente()); });
    QApplication::restoreOverrideCursor();
    DBGrid1->mostrarColumnas(m_columnas);
}

void TPaciente_Osa_Usorecursos::Nuevo()
{
    // Recorded without a diagnosis: -1 and two empty texts stand where NuevoRecurso of the summary
    // passes the id, code and description of its diagnosis.
    ShowOsaUsoRecursoNuevo(idPaciente(), -1, QString(), QString(), this);
    Cargar();
}

void TPaciente_Osa_Usorecursos::Modificar()
{
    const int id = DBGrid1->valorActual(QStringLiteral("IDUsoRecurso")).toInt();
    const int row = DBGrid1->currentRow();
    if (id <= 0)
        return;
    ShowOsaUsoRecursoEditar(id, this);
    Cargar();
    // Goes back to the row noted above, or to the last one if the list has become shorter.
    volverA(row);
}

void TPaciente_Osa_Usorecursos::Eliminar()
{
    const int id = DBGrid1->valorActual(QStringLiteral("IDUsoRecurso")).toInt();
    if (id <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([id](TDM& dm) { EliminarUsoRecurso(dm, id); });
    Cargar();
}

// --- Analysis results -------------------------------------------------------------------------------

TPaciente_Osa_Analisis::TPaciente_Osa_Analisis(const ScreenContext& context, const QString& idPaciCode, QWidget* parent)
    : QorvScreen(context, QStringLiteral("Paciente_Osa_Analisis"), osaTxt("CAPTION_MENU_PACI_ANALISIS", "Resultado Analisis"), 155,
                 parent)
    , IDPaciCode(idPaciCode)
{
    LTitulo = lblTitulo;
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    LAlta = namedWidget<QLabel>(this, "LAlta", altaBajaDe(idPaciCode.toInt()));
    // Both tables get their fields before anything shows them: the grid and the model below only
    // point to these members.
    fechas.addField(QStringLiteral("Fecha"), FieldType::Date);
    fechas.createDataSet();
    CrearCDSAnalisis(CDSAnalisis);
    GridFechas = new CareGrid(this, "GridFechas", &fechas);
    FECHA = namedWidget<DateField>(this, "FECHA");
    btnNuevo = botonListado(this, "btnNuevo", QStringLiteral("Nuevo"));
    btnEliminar = botonListado(this, "btnEliminar", QStringLiteral("Eliminar"));
    btnEvolucion = botonListado(this, "btnEvolucion", QStringLiteral("Evolución parámetros analíticos"));
    auto* grid = new GridEditable(this);
    grid->setObjectName(QStringLiteral("GridResultados"));
    GridResultados = grid;
    // Holds the address of CDSAnalisis for the life of the screen; loading a date assigns into
    // that object, and refrescar tells the view.
    m_modelo = new TablaResultados(this, &CDSAnalisis);
    GridResultados->setModel(m_modelo);
    GridResultados->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridResultados->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing on a cell opens its editor at once, so a column of values can be filled in without
    // the mouse.
    GridResultados->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                    | QAbstractItemView::AnyKeyPressed);
    GridResultados->horizontalHeader()->setStretchLastSection(true);

    auto* top = new QHBoxLayout;
    top->addWidget(LAlta);
    top->addStretch();
    top->addWidget(namedWidget<QLabel>(this, "LFecha", QStringLiteral("FECHA ANALISIS")));
    top->addWidget(FECHA);
    top->addWidget(btnNuevo);
    top->addWidget(btnEliminar);
    body()->addLayout(top);
    auto* mid = new QHBoxLayout;
    mid->addWidget(GridFechas, 1);
    auto* der = new QVBoxLayout;
    der->addWidget(GridResultados, 1);
    der->addWidget(btnEvolucion, 0, Qt::AlignRight);
    mid->addLayout(der, 3);
    body()->addLayout(mid, 1);

    connect(btnNuevo, &QPushButton::clicked, this, &TPaciente_Osa_Analisis::Nuevo);
    connect(btnEliminar, &QPushButton::clicked, this, &TPaciente_Osa_Analisis::Eliminar);
    connect(btnEvolucion, &QPushButton::clicked, this, &TPaciente_Osa_Analisis::Evolucion);
    // Whatever makes a date current (a click, the arrow keys, the list
    // going to a new date), its results are the ones shown, so that
    // "Eliminar" never deletes a date other than the one on screen.
    connect(GridFechas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i, const QModelIndex&) {
                // While the list is refilled its current row means nothing; CargarFechasAnalisis
                // empties the results itself at the end.
                if (m_leyendoFechas)
                    return;
                if (i.isValid() && i.row() < fechas.rowCount())
                    CargarResultadosFecha(fechas.value(i.row(), QStringLiteral("Fecha")).toDate());
                else
                    vaciarResultados();
            });
    formCreated();
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    // The first load comes after the selection handler is connected and leaves no date current, so
    // the screen opens with an empty results grid.
    CargarFechasAnalisis();
}

TPaciente_Osa_Analisis::~TPaciente_Osa_Analisis()
{
    // The grids go after the tables they show: their last selection changes
    // must not reach this screen's members any more.
    GridFechas->selectionModel()->disconnect(this);
}

// Asked by the model for every value it paints. The upper limit goes before the lower one in the
// call.
bool TPaciente_Osa_Analisis::valorFuera(int row) const
{
    return FueraDeLimites(CDSAnalisis.value(row, QStringLiteral("Valor")), CDSAnalisis.value(row, QStringLiteral("Vmax")),
                          CDSAnalisis.value(row, QStringLiteral("VMin")));
}

// Rebuilds the list from the database and deliberately ends with nothing selected, so the results
// on screen cannot belong to a date that is no longer listed.
void TPaciente_Osa_Analisis::CargarFechasAnalisis()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_leyendoFechas = true;
    fechas.emptyDataSet();
    enBaseDeDatos([this](TDM& dm) {
        for (const QDate& d : FechasAnalisis(dm, IDPaciCode.toInt()))
            fechas.append({{QStringLiteral("Fecha"), d}});
    });
    GridFechas->mostrarColumnas({{QStringLiteral("Fecha"), QStringLiteral("Fecha Análisis")}});
    // No date is current after a reload, and no results are shown.
    GridFechas->setCurrentIndex(QModelIndex());
    // Lowered only after the current index has been cleared, so that this change is ignored as
    // well.
    m_leyendoFechas = false;
    QApplication::restoreOverrideCursor();
    // The selection handler was held back above, so the results are emptied here directly.
    vaciarResultados();
}

void TPaciente_Osa_Analisis::vaciarResultados()
{
    // Has to precede the lines below: the write takes its date from fechaMostrada and happens only
    // while TablaCargada is set.
    TerminarEdicion();
    TablaCargada = false;
    fechaMostrada = QDate();
    CDSAnalisis.emptyDataSet();
    m_modelo->refrescar();
}

void TPaciente_Osa_Analisis::TerminarEdicion()
{
    // GridResultados is declared as a plain QTableView, but the constructor always gives it a
    // GridEditable.
    static_cast<GridEditable*>(GridResultados)->terminar();
}

// Shows one date. The order matters: finish the edit under the old date, stop writes, exchange the
// rows, set the new date, refresh the view, and only then allow writes again.
void TPaciente_Osa_Analisis::CargarResultadosFecha(const QDate& fecha)
{
    TerminarEdicion();
    TablaCargada = false;
    enBaseDeDatos([&](TDM& dm) { CDSAnalisis = ResultadosFecha(dm, IDPaciCode.toInt(), fecha); });
    fechaMostrada = fecha;
    m_modelo->refrescar();
    // The reset left no current row; the first one is selected so that typing and the evolution
    // button have a row to work on.
    if (CDSAnalisis.rowCount() > 0)
        GridResultados->selectRow(0);
    GridResultados->setFocus();
    TablaCargada = true;
    // Empties the box for a new date, so Nuevo has to take its copy of the date before it selects
    // a row.
    FECHA->setDate(QDate());
}

// Creates the date typed in FECHA and goes to it. If the check reports a problem, the list, the
// results and the typed date stay as they are.
void TPaciente_Osa_Analisis::Nuevo()
{
    TerminarEdicion();
    // Taken now, since showing the new date's results clears this box.
    const QDate fecha = FECHA->date();
    CareCheck problema;
    enBaseDeDatos([&](TDM& dm) { problema = NuevaFechaAnalisis(dm, IDPaciCode.toInt(), fecha); });
    if (problema) {
        mostrarProblema(this, *problema);
        return;
    }
    CargarFechasAnalisis();
    // Searched for by value, because the new date's place in the list depends on the order of the
    // query.
    const int row = fechas.locate({QStringLiteral("Fecha")}, {fecha});
    if (row >= 0)
        GridFechas->selectRow(row); // shows its results
    FECHA->setDate(QDate());
}

void TPaciente_Osa_Analisis::Eliminar()
{
    const int row = GridFechas->currentRow();
    // Guards against no selection and against a row the table no longer has.
    if (row < 0 || row >= fechas.rowCount())
        return;
    const QDate fecha = fechas.value(row, QStringLiteral("Fecha")).toDate();
    // The question names the date that goes.
    if (Confirmar(PreguntaBorrarRegistro() + QStringLiteral("\n") + QStringLiteral("Fecha Análisis")
                  + QStringLiteral(": ") + fecha.toString(QStringLiteral("dd/MM/yyyy")))
        != kAnswerYes)
        return;
    // Keeps the reload below from writing: an editor still open when it runs is committed to
    // memory only, and not to the date being deleted.
    TablaCargada = false;
    enBaseDeDatos([&](TDM& dm) { EliminarResultadosFecha(dm, IDPaciCode.toInt(), fecha); });
    CargarFechasAnalisis();
}

void TPaciente_Osa_Analisis::Evolucion()
{
    const QModelIndex i = GridResultados->currentIndex();
    if (!i.isValid())
        return;
    // The row number is the same in the view and in CDSAnalisis, as the model maps them one to
    // one.
    ShowEvolucionParametros(IDPaciCode.toInt(), CDSAnalisis.value(i.row(), QStringLiteral("IDParam")).toInt(), -1, this);
}

// A value still in its editor is written when the screen is closed, without the user having to
// leave the cell first.
void TPaciente_Osa_Analisis::closeScreen()
{
    TerminarEdicion();
}

void TPaciente_Osa_Analisis::hideEvent(QHideEvent* event)
{
    // Done before the base class handles the event, while the editor may still have the focus that
    // terminar looks for.
    TerminarEdicion();
    QorvScreen::hideEvent(event);
}

// --- Summary by diagnosis --------------------------------------------------------------------------

TPaciente_Osa_Diagnosticos_Resumen::TPaciente_Osa_Diagnosticos_Resumen(const ScreenContext& context, const QString& idPaciCode,
                                                                       QWidget* parent)
    : QorvScreen(context, QStringLiteral("Paciente_Osa_Diagnosticos_Resumen"),
                 osaTxt("CAPTION_MENU_PACI_DIAGNOSTICOS", "Diagnósticos"), 151, parent)
    , IDPaciCode(idPaciCode)
{
    LTitulo = lblTitulo;
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    LAlta = namedWidget<QLabel>(this, "LAlta", altaBajaDe(idPaciCode.toInt()));
    Ver = namedWidget<QComboBox>(this, "Ver");
    Ver->addItems({QStringLiteral("Diagnosticos abiertos"), QStringLiteral("Todos los diagnosticos")});
    // The grid needs a table to stand on, so patient 0 is used here; CargarDiagnosticos brings in
    // the patient's own rows at the end of the constructor.
    CDSDiagnosticos = DiagnosticosPaciente(*DM, 0, true);
    GridDiagnosticos = new CareGrid(this, "GridDiagnosticos", &CDSDiagnosticos);
    btnNuevo = botonListado(this, "Nuevo1", QStringLiteral("Nuevo"));
    btnModificar = botonListado(this, "Modificar1", QStringLiteral("Modificar"));
    btnEliminar = botonListado(this, "Eliminar1", QStringLiteral("Eliminar"));

    // Fields of the medicines under a diagnosis, declared by hand so that the grid has its columns
    // before any diagnosis is read. IDSPD identifies the treatment line, IDMedicamento the product
    // on it.
    QMedi.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    QMedi.addField(QStringLiteral("IDSPD"), FieldType::Integer);
    QMedi.addField(QStringLiteral("IDVersion"), FieldType::Integer);
    QMedi.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    QMedi.addField(QStringLiteral("DescMedi"), FieldType::WideText);
    QMedi.createDataSet();
    CrearCDSHistoricoTratamiento(CDSEvoMedi);
    CrearCDSIncidencias(CDSINCI);
    CDSUsoRecurso = UsoRecursosPaciente(*DM, 0);
    CDSParam.addField(QStringLiteral("IDparam"), FieldType::Integer);
    CDSParam.addField(QStringLiteral("DescParam"), FieldType::WideText, 100);
    CDSParam.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    CDSParam.createDataSet();
    CrearCDSResultados(CDSEvoAnalisis);
    CDSPRM = PrmDiagnostico(*DM, 0);

    Paginas = namedWidget<QTabWidget>(this, "Paginas");
    // Medicines: the lines, the history of the one selected and its incidents.
    auto* pMedi = new QWidget;
    // These three grids show tables that depend on one another: the row selected in the first
    // decides what the other two hold.
    GridMedicamentos = new CareGrid(pMedi, "GridMedicamentos", &QMedi);
    GridEvolucion = new CareGrid(pMedi, "GridEvolucion", &CDSEvoMedi);
    GridIncidencias = new CareGrid(pMedi, "GridIncidencias", &CDSINCI);
    btnAnadirMedicamento = botonListado(pMedi, "AnadirMedicamento", QStringLiteral("Añadir"));
    btnBorrarMedicamento = botonListado(pMedi, "BorrarMedicamento", QStringLiteral("Borrar"));
    btnVerTratamiento = botonListado(pMedi, "VerTratamiento", QStringLiteral("Ver Tratamiento actual del paciente (COMPLETO)"));
    btnAnadirIncidencia = botonListado(pMedi, "AnadirIncidencia", QStringLiteral("Añadir"));
    btnEditarIncidencia = botonListado(pMedi, "EditarIncidencia", QStringLiteral("Editar"));
    {
        auto* l = new QGridLayout(pMedi);
        auto* bm = new QHBoxLayout;
        bm->addWidget(btnAnadirMedicamento);
        bm->addWidget(btnBorrarMedicamento);
        bm->addWidget(btnVerTratamiento);
        bm->addStretch();
        l->addLayout(bm, 0, 0);
        l->addWidget(GridMedicamentos, 1, 0, 3, 1);
        auto* tabs = namedWidget<QTabWidget>(pMedi, "PaginasMedicamento");
        tabs->addTab(GridEvolucion, QStringLiteral("Evolución del tratamiento"));
        auto* pInci = new QWidget;
        auto* li = new QVBoxLayout(pInci);
        auto* bi = new QHBoxLayout;
        bi->addWidget(btnAnadirIncidencia);
        bi->addWidget(btnEditarIncidencia);
        bi->addStretch();
        li->addLayout(bi);
        // Created under pMedi with the other grids, then moved to the page of its own tab, below
        // its two buttons.
        GridIncidencias->setParent(pInci);
        li->addWidget(GridIncidencias, 1);
        tabs->addTab(pInci, QStringLiteral("Incidencias"));
        l->addWidget(tabs, 0, 1, 4, 1);
        l->setColumnStretch(0, 2);
        l->setColumnStretch(1, 3);
    }
    Paginas->addTab(pMedi, QStringLiteral("Medicamentos"));
    // Resource use under the diagnosis.
    auto* pRec = new QWidget;
    GridRecursos = new CareGrid(pRec, "GridRecursos", &CDSUsoRecurso);
    btnNuevoRecurso = botonListado(pRec, "NuevoRecurso", QStringLiteral("Nuevo"));
    btnModificarRecurso = botonListado(pRec, "ModificarRecurso", QStringLiteral("Modificar"));
    btnEliminarRecurso = botonListado(pRec, "EliminarRecurso", QStringLiteral("Eliminar"));
    {
        auto* l = new QVBoxLayout(pRec);
        auto* b = new QHBoxLayout;
        b->addWidget(btnNuevoRecurso);
        b->addWidget(btnModificarRecurso);
        b->addWidget(btnEliminarRecurso);
        b->addStretch();
        l->addLayout(b);
        l->addWidget(GridRecursos, 1);
    }
    Paginas->addTab(pRec, QStringLiteral("Uso de recursos"));
    // Parameters with the results and the chart.
    auto* pPar = new QWidget;
    GridParametros = new CareGrid(pPar, "GridParametros", &CDSParam);
    GridAnalisis = new CareGrid(pPar, "GridAnalisis", &CDSEvoAnalisis);
    // A result's limits are read from its own row, so each one is judged by the limits recorded
    // with it and not by a single pair for the parameter.
    GridAnalisis->setRowForeground([this](int row) {
        return FueraDeLimites(CDSEvoAnalisis.value(row, QStringLiteral("valor")), CDSEvoAnalisis.value(row, QStringLiteral("Vmax")),
                              CDSEvoAnalisis.value(row, QStringLiteral("Vmin")))
                   ? QBrush(Qt::red)
                   : QBrush();
    });
    Grafico = new GraficoEvolucion(pPar);
    btnAnadirParametro = botonListado(pPar, "AnadirParametro", QStringLiteral("Añadir"));
    btnBorrarParametro = botonListado(pPar, "BorrarParametro", QStringLiteral("Borrar"));
    {
        auto* l = new QGridLayout(pPar);
        auto* b = new QHBoxLayout;
        b->addWidget(btnAnadirParametro);
        b->addWidget(btnBorrarParametro);
        b->addStretch();
        l->addLayout(b, 0, 0);
        l->addWidget(GridParametros, 1, 0);
        l->addWidget(GridAnalisis, 2, 0);
        // The chart takes the whole height of the right column, beside the buttons and the two
        // grids stacked on the left.
        l->addWidget(Grafico, 0, 1, 3, 1);
        l->setColumnStretch(0, 2);
        l->setColumnStretch(1, 3);
    }
    Paginas->addTab(pPar, QStringLiteral("Parámetros analíticos"));
    auto* pPrm = new QWidget;
    GridPRM = new CareGrid(pPrm, "GridPRM", &CDSPRM);
    // Same colouring as in the patient's own list: the colour follows the state, and a state
    // without one gets an empty brush.
    GridPRM->setRowForeground([this](int row) {
        const QColor c = ColorEstadoPrm(CDSPRM.value(row, QStringLiteral("Estado")));
        return c.isValid() ? QBrush(c) : QBrush();
    });
    (new QVBoxLayout(pPrm))->addWidget(GridPRM);
    Paginas->addTab(pPrm, QStringLiteral("PRM"));

    auto* top = new QHBoxLayout;
    top->addWidget(LAlta);
    top->addStretch();
    top->addWidget(Ver);
    top->addWidget(btnNuevo);
    top->addWidget(btnModificar);
    top->addWidget(btnEliminar);
    body()->addLayout(top);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(GridDiagnosticos);
    split->addWidget(Paginas);
    // With factors 1 and 3, extra height goes about one quarter to the diagnoses and three
    // quarters to the detail pages.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    body()->addWidget(split, 1);

    // Connected after the options were added, since adding the first entry changes the current
    // index and would have started a query here. Another choice changes the whole list, so the
    // selection goes back to the first row.
    connect(Ver, &QComboBox::currentIndexChanged, this, [this] {
        CargarDiagnosticos();
        seleccionar(GridDiagnosticos, 0);
        RefrescarDetalle();
        titular();
    });
    connect(GridDiagnosticos, &QAbstractItemView::clicked, this, [this] {
        titular();
        RefrescarDetalle();
    });
    connect(GridDiagnosticos, &QAbstractItemView::doubleClicked, this, [this] {
        // Noted before the dialog and the reload, as the reload replaces the rows.
        const int row = GridDiagnosticos->currentRow();
        const int id = idDiag();
        if (id <= 0)
            return;
        DlgOsaDiagnosticoEditar(id, this);
        CargarDiagnosticos();
        seleccionar(GridDiagnosticos, row);
    });
    connect(btnNuevo, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::NuevoDiagnostico);
    connect(btnModificar, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::ModificarDiagnostico);
    connect(btnEliminar, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EliminarDiagnostico);
    // Both detail lists hang on the medicine selected, so they are read together to keep them on
    // the same one.
    connect(GridMedicamentos, &QAbstractItemView::clicked, this, [this] {
        CargarEvolucionTratamiento();
        CargarIncidenciasMedicamento();
    });
    connect(btnAnadirMedicamento, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::AnadirMedicamento);
    connect(btnBorrarMedicamento, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::BorrarMedicamento);
    connect(btnVerTratamiento, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::VerTratamiento);
    connect(btnAnadirIncidencia, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::AnadirIncidencia);
    connect(btnEditarIncidencia, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EditarIncidencia);
    connect(GridIncidencias, &QAbstractItemView::doubleClicked, this, &TPaciente_Osa_Diagnosticos_Resumen::VerIncidencia);
    connect(btnNuevoRecurso, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::NuevoRecurso);
    connect(btnModificarRecurso, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::ModificarRecurso);
    connect(GridRecursos, &QAbstractItemView::doubleClicked, this, &TPaciente_Osa_Diagnosticos_Resumen::ModificarRecurso);
    connect(btnEliminarRecurso, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EliminarRecurso);
    connect(GridParametros, &QAbstractItemView::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::CargarEvolucionAnalisis);
    connect(btnAnadirParametro, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::AnadirParametro);
    connect(btnBorrarParametro, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::BorrarParametro);
    connect(GridPRM, &QAbstractItemView::doubleClicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EditarPRM);

    formCreated();
    // The plain title is kept before titular() first adds a diagnosis to it.
    TituloPantalla = LTitulo->text();
    // Read once for the life of the screen and handed to each query of incidents, instead of being
    // built again on every click.
    enBaseDeDatos([this](TDM& dm) { m_mismo = MismoMedicamentoCatalogo(dm); });
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    // The same order is used after every change of the list: load, select, read the details of
    // what is selected, then the title. The later steps read the grid's current row.
    CargarDiagnosticos();
    seleccionar(GridDiagnosticos, 0);
    RefrescarDetalle();
    titular();
}

// Gives 0 when the current row has no usable id, so callers test for a value above 0 before they
// query or write.
int TPaciente_Osa_Diagnosticos_Resumen::idDiag() const
{
    return GridDiagnosticos->valorActual(QStringLiteral("IDDiag")).toInt();
}

// Composes the title from the plain one every time, so descriptions do not pile up: "Diagnósticos"
// with X selected reads "Diagnósticos - X", and goes back to "Diagnósticos" when nothing is
// described.
void TPaciente_Osa_Diagnosticos_Resumen::titular()
{
    const QString desc = GridDiagnosticos->valorActual(QStringLiteral("DescDiag")).toString();
    if (TituloPantalla.isEmpty())
        TituloPantalla = LTitulo->text();
    LTitulo->setText(desc.isEmpty() ? TituloPantalla : TituloPantalla + QStringLiteral(" - ") + desc);
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarDiagnosticos()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Position 0 of Ver is the open diagnoses; any other choice asks for all of them.
    enBaseDeDatos([this](TDM& dm) { CDSDiagnosticos = DiagnosticosPaciente(dm, IDPaciCode.toInt(), Ver->currentIndex() == 0); });
    QApplication::restoreOverrideCursor();
    GridDiagnosticos->mostrarColumnas({{QStringLiteral("Fecini"), QStringLiteral("F. Inicio")},
                                       {QStringLiteral("Fecfin"), QStringLiteral("F. Fin")},
                                       {QStringLiteral("CodDiag"), QStringLiteral("Cod. CIE 10")},
                                       {QStringLiteral("DescDiag"), QStringLiteral("Diagnostico CIE 10")}});
}

// Reads all the pages again for the selected diagnosis. Each list is loaded and given a current
// row before the lists that depend on that row are read.
void TPaciente_Osa_Diagnosticos_Resumen::RefrescarDetalle()
{
    // Emptied first, so that if a query below does not go through, these tables stay empty instead
    // of showing the previous diagnosis.
    CDSEvoMedi.emptyDataSet();
    CDSParam.emptyDataSet();
    CDSEvoAnalisis.emptyDataSet();
    CDSPRM.emptyDataSet();
    CDSINCI.emptyDataSet();
    CargarMedicamentosDiagnostico();
    CargarParametrosDiagnostico();
    // Has to come before the treatment history and the incidents, both of which ask this grid for
    // its current medicine.
    seleccionar(GridMedicamentos, 0);
    CargarEvolucionTratamiento();
    // The results and the chart take their parameter from this selection.
    seleccionar(GridParametros, 0);
    CargarEvolucionAnalisis();
    CargarPRMDiagnostico();
    CargarIncidenciasMedicamento();
    CargarUsoRecursosDiagnostico();
}

// Without a diagnosis the table is emptied but the columns are still laid out, so the grid keeps
// its headings.
void TPaciente_Osa_Diagnosticos_Resumen::CargarMedicamentosDiagnostico()
{
    const int id = idDiag();
    if (id > 0)
        enBaseDeDatos([&](TDM& dm) { QMedi = MedicamentosDiagnostico(dm, id); });
    else
        QMedi.emptyDataSet();
    GridMedicamentos->mostrarColumnas(
        {{QStringLiteral("IDMedicamento"), QStringLiteral("Código")}, {QStringLiteral("DescMedi"), QStringLiteral("Descripcion")}});
}

// History of the treatment line selected. The table is created anew each time because
// CargarHistoricoTratamiento is given it to fill, unlike the loaders that return a table.
void TPaciente_Osa_Diagnosticos_Resumen::CargarEvolucionTratamiento()
{
    CrearCDSHistoricoTratamiento(CDSEvoMedi);
    const int idSPD = GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt();
    const int id = idDiag();
    if (idSPD > 0 && id > 0)
        enBaseDeDatos([&](TDM& dm) { CargarHistoricoTratamiento(dm, idSPD, id, CDSEvoMedi); });
    // Set after the filling, so the rows that have just come in are put in the order of their
    // versions.
    CDSEvoMedi.setIndex({QStringLiteral("IDVersion")}, {QStringLiteral("IDVersion")});
    GridEvolucion->mostrarColumnas({{QStringLiteral("FechaCambio"), QStringLiteral("Fecha Cambio")},
                                    {QStringLiteral("IDMedicamento"), QStringLiteral("CN")},
                                    {QStringLiteral("Inicio"), QStringLiteral("F. Inicio")},
                                    {QStringLiteral("Fin"), QStringLiteral("F. Fin")},
                                    {QStringLiteral("DescMedi"), QStringLiteral("Medicamento")},
                                    {QStringLiteral("Posologia"), QStringLiteral("Posología")},
                                    {QStringLiteral("Causa"), QStringLiteral("Cambio")}});
}

// Needs both a medicine and a diagnosis. m_mismo goes along so the query can match the medicine by
// the catalogue's own rule and not by its code alone.
void TPaciente_Osa_Diagnosticos_Resumen::CargarIncidenciasMedicamento()
{
    const int idMedicamento = GridMedicamentos->valorActual(QStringLiteral("IDMedicamento")).toInt();
    const int id = idDiag();
    if (idMedicamento > 0 && id > 0)
        enBaseDeDatos([&](TDM& dm) { CDSINCI = IncidenciasMedicamento(dm, IDPaciCode.toInt(), id, idMedicamento, m_mismo); });
    else
        CDSINCI.emptyDataSet();
    GridIncidencias->mostrarColumnas({{QStringLiteral("Fecha"), QStringLiteral("Fecha")}, {QStringLiteral("Texto"), QStringLiteral("Descripcion")}});
    // A first row is made current so that Editar has an incident to work on without a click.
    seleccionar(GridIncidencias, 0);
}

// Only fills the list; selecting a parameter and reading its results is left to the caller, as
// RefrescarDetalle does.
void TPaciente_Osa_Diagnosticos_Resumen::CargarParametrosDiagnostico()
{
    const int id = idDiag();
    if (id > 0)
        enBaseDeDatos([&](TDM& dm) { CDSParam = ParametrosDiagnostico(dm, id); });
    else
        CDSParam.emptyDataSet();
    GridParametros->mostrarColumnas({{QStringLiteral("DescParam"), QStringLiteral("Parametro análisis")}});
}

// Results of the selected parameter for this patient and diagnosis, shown twice from the same
// table: as rows and as a chart.
void TPaciente_Osa_Diagnosticos_Resumen::CargarEvolucionAnalisis()
{
    CrearCDSResultados(CDSEvoAnalisis);
    const int idParam = GridParametros->valorActual(QStringLiteral("IDparam")).toInt();
    const int id = idDiag();
    if (idParam > 0 && id > 0)
        enBaseDeDatos([&](TDM& dm) { CargarResultadosParametros(dm, IDPaciCode.toInt(), idParam, id, CDSEvoAnalisis); });
    GridAnalisis->mostrarColumnas({{QStringLiteral("Fecha"), QStringLiteral("Fecha Analisis")},
                                   {QStringLiteral("Vmin"), QStringLiteral("L. Minimo")},
                                   {QStringLiteral("Vmax"), QStringLiteral("L. Maximo")},
                                   {QStringLiteral("valor"), QStringLiteral("Resultado")}});
    // Done in every case, so with no parameter selected the chart receives the newly created table
    // and not the former one.
    Grafico->cargar(CDSEvoAnalisis);
}

// Depends on the diagnosis alone, so RefrescarDetalle can call it without any selection in the
// other grids.
void TPaciente_Osa_Diagnosticos_Resumen::CargarPRMDiagnostico()
{
    const int id = idDiag();
    if (id > 0)
        enBaseDeDatos([&](TDM& dm) { CDSPRM = PrmDiagnostico(dm, id); });
    else
        CDSPRM.emptyDataSet();
    GridPRM->mostrarColumnas({{QStringLiteral("FechaIni"), QStringLiteral("Fecha Inicio")},
                              {QStringLiteral("FechaFin"), QStringLiteral("Fecha Fin")},
                              {QStringLiteral("TextoInci"), QStringLiteral("Descripción")},
                              {QStringLiteral("LEstado"), QStringLiteral("Estado")}});
}

// Uses the same query as the patient's full list, narrowed by the diagnosis id; the diagnosis
// column is left out because it would be the same in every row.
void TPaciente_Osa_Diagnosticos_Resumen::CargarUsoRecursosDiagnostico()
{
    const int id = idDiag();
    if (id > 0)
        enBaseDeDatos([&](TDM& dm) { CDSUsoRecurso = UsoRecursosPaciente(dm, IDPaciCode.toInt(), id); });
    else
        CDSUsoRecurso.emptyDataSet();
    GridRecursos->mostrarColumnas({{QStringLiteral("Fecini"), QStringLiteral("F. Inicio")},
                                   {QStringLiteral("Fecfin"), QStringLiteral("F. Fin")},
                                   {QStringLiteral("DescRecurso"), QStringLiteral("Recurso")}});
}

// After the dialog the first diagnosis is selected, whichever one was added, and the details
// follow it.
void TPaciente_Osa_Diagnosticos_Resumen::NuevoDiagnostico()
{
    DlgOsaDiagnosticoNuevo(IDPaciCode.toInt(), this);
    CargarDiagnosticos();
    seleccionar(GridDiagnosticos, 0);
    RefrescarDetalle();
    titular();
}

void TPaciente_Osa_Diagnosticos_Resumen::ModificarDiagnostico()
{
    const int id = idDiag();
    // Taken before the reload. If a diagnosis closed in the dialog drops out of the list of open
    // ones, the row is clamped to the last that remains.
    const int row = GridDiagnosticos->currentRow();
    if (id <= 0)
        return;
    DlgOsaDiagnosticoEditar(id, this);
    CargarDiagnosticos();
    seleccionar(GridDiagnosticos, row);
    RefrescarDetalle();
    titular();
}

void TPaciente_Osa_Diagnosticos_Resumen::EliminarDiagnostico()
{
    const int id = idDiag();
    if (id <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([id](TDM& dm) { BorrarDiagnostico(dm, id); });
    // The deleted row no longer exists, so the selection goes to the first one; with an empty list
    // the details are emptied, as idDiag() then gives no usable id.
    CargarDiagnosticos();
    seleccionar(GridDiagnosticos, 0);
    RefrescarDetalle();
    titular();
}

// Links a line of the patient's treatment to the diagnosis. The medicine is picked from the
// existing treatment, not typed.
void TPaciente_Osa_Diagnosticos_Resumen::AnadirMedicamento()
{
    const int id = idDiag();
    if (id <= 0)
        return;
    LineaElegida linea;
    // Stops when the choice was cancelled and also when the line chosen has no id to link.
    if (!elegirLineaTratamiento(IDPaciCode.toInt(), QString(), &linea) || linea.idSPD <= 0)
        return;
    // Starts as false, so if the database call fails, or the link brings nothing new, the list is
    // not read again.
    bool nuevo = false;
    enBaseDeDatos([&](TDM& dm) { nuevo = VincularLineaDiagnostico(dm, id, linea.idSPD, IDPaciCode.toInt()); });
    if (nuevo)
        CargarMedicamentosDiagnostico();
}

void TPaciente_Osa_Diagnosticos_Resumen::BorrarMedicamento()
{
    const int id = idDiag();
    const int idSPD = GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt();
    // The link is named by its two ends, so both ids are needed; they are tested before the
    // question is asked.
    if (id <= 0 || idSPD <= 0 || !confirmarBorrado())
        return;
    // Removes the link between diagnosis and line; the treatment line itself is not what this call
    // names for deletion.
    enBaseDeDatos([&](TDM& dm) { DesvincularLineaDiagnostico(dm, id, idSPD); });
    CargarMedicamentosDiagnostico();
}

void TPaciente_Osa_Diagnosticos_Resumen::VerTratamiento()
{
    // A selected line is asked for, but what opens is the patient's whole treatment, as the
    // button's text says.
    if (GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt() > 0)
        verTratamientoPaciente(IDPaciCode.toInt(), QString());
}

void TPaciente_Osa_Diagnosticos_Resumen::AnadirIncidencia()
{
    const int idMedicamento = GridMedicamentos->valorActual(QStringLiteral("IDMedicamento")).toInt();
    // The selected medicine is proposed; without one, -1 is passed and the dialog starts with
    // none.
    NewDlgOsa_MEDI_INCI(IDPaciCode.toInt(), idMedicamento > 0 ? idMedicamento : -1, this);
    CargarIncidenciasMedicamento();
}

void TPaciente_Osa_Diagnosticos_Resumen::EditarIncidencia()
{
    const QVariant id = GridIncidencias->valorActual(QStringLiteral("IDINCI"));
    // A null id means there is no incident to open. It is tested before the conversion, which
    // would turn it into 0.
    if (id.isNull())
        return;
    // Incidents with a negative id are not edited here: they go to the read-only view.
    if (id.toInt() < 0) {
        VerIncidencia();
        return;
    }
    const int row = GridIncidencias->currentRow();
    EditDlgOsa_MEDI_INCI(id.toInt(), false, this);
    CargarIncidenciasMedicamento();
    seleccionar(GridIncidencias, row);
}

// Opens the incident on the current row without letting it be changed. It is filled from what the
// grids already hold, with no further query.
void TPaciente_Osa_Diagnosticos_Resumen::VerIncidencia()
{
    const int row = GridIncidencias->currentRow();
    if (!filaValida(GridIncidencias, row))
        return;
    // Shown for reading only: nothing on it looks editable.
    Incidencia i;
    i.idInci = CDSINCI.value(row, QStringLiteral("IDINCI")).toInt();
    i.idPaciente = IDPaciCode.toInt();
    // The incidents list has no medicine column of its own on screen; it was read for the medicine
    // selected, so that one is used.
    i.idMedicamento = GridMedicamentos->valorActual(QStringLiteral("IDMedicamento")).toInt();
    i.fecha = CDSINCI.value(row, QStringLiteral("Fecha")).toDate();
    i.texto = CDSINCI.value(row, QStringLiteral("Texto")).toString();
    // The dialog lives on the stack and runs modally, so it is gone when this method returns and
    // nothing is reloaded.
    TdlgOsa_MEDI_INCI dlg(i, true, this);
    dlg.setWindowTitle(osaTxt("CAPTION_EDITAR", "EDITAR"));
    dlg.exec();
}

// The new record is tied to the selected diagnosis, whose code and description are passed so the
// dialog can show them.
void TPaciente_Osa_Diagnosticos_Resumen::NuevoRecurso()
{
    const int id = idDiag();
    if (id <= 0)
        return;
    ShowOsaUsoRecursoNuevo(IDPaciCode.toInt(), id, GridDiagnosticos->valorActual(QStringLiteral("CodDiag")).toString(),
                           GridDiagnosticos->valorActual(QStringLiteral("DescDiag")).toString(), this);
    CargarUsoRecursosDiagnostico();
}

// Serves both the button and a double click on the grid. The row is noted first so that it can be
// selected again after the reload.
void TPaciente_Osa_Diagnosticos_Resumen::ModificarRecurso()
{
    const int id = GridRecursos->valorActual(QStringLiteral("IDUsoRecurso")).toInt();
    const int row = GridRecursos->currentRow();
    if (id <= 0)
        return;
    ShowOsaUsoRecursoEditar(id, this);
    CargarUsoRecursosDiagnostico();
    seleccionar(GridRecursos, row);
}

void TPaciente_Osa_Diagnosticos_Resumen::EliminarRecurso()
{
    const int id = GridRecursos->valorActual(QStringLiteral("IDUsoRecurso")).toInt();
    if (id <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([id](TDM& dm) { EliminarUsoRecurso(dm, id); });
    // Only this page is read again; the other details do not depend on the resources.
    CargarUsoRecursosDiagnostico();
}

void TPaciente_Osa_Diagnosticos_Resumen::AnadirParametro()
{
    const int id = idDiag();
    if (id <= 0)
        return;
    // The parameter is chosen before the database is touched; 0 or less means that none was.
    const int idParam = ElegirParametroAnalitico(this);
    if (idParam <= 0)
        return;
    bool nuevo = false;
    enBaseDeDatos([&](TDM& dm) { nuevo = VincularParametroDiagnostico(dm, id, idParam); });
    // Reloaded only when a link was really added, so choosing a parameter already linked leaves
    // the grid and its selection alone.
    if (nuevo)
        CargarParametrosDiagnostico();
}

void TPaciente_Osa_Diagnosticos_Resumen::BorrarParametro()
{
    const int id = idDiag();
    const int idParam = GridParametros->valorActual(QStringLiteral("IDparam")).toInt();
    if (id <= 0 || idParam <= 0 || !confirmarBorrado())
        return;
    // Takes the parameter off this diagnosis by the pair of ids; the results recorded for the
    // patient are not part of the call.
    enBaseDeDatos([&](TDM& dm) { DesvincularParametroDiagnostico(dm, id, idParam); });
    CargarParametrosDiagnostico();
}

// Reached by a double click on the list. Only this page is read again, and the edited row's
// position is restored.
void TPaciente_Osa_Diagnosticos_Resumen::EditarPRM()
{
    const int id = GridPRM->valorActual(QStringLiteral("IDPRM")).toInt();
    const int row = GridPRM->currentRow();
    if (id <= 0)
        return;
    EditDlgOsa_PRM(id, this);
    CargarPRMDiagnostico();
    seleccionar(GridPRM, row);
}

// --- Inventory query ---------------------------------------------------------------------------------

TFormCInventario::TFormCInventario(const ScreenContext& context, CareReportOutput output, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCInventario"), Lng(QStringLiteral("CAPTION_CONSULTA_INVENTARIO"), QStringLiteral("Consulta de inventario")),
                 22, parent)
    , m_output(std::move(output))
{
    // A fixed list: every category shown has its code.
    CodCategoria = namedWidget<QComboBox>(this, "CodCategoria");
    CodCategoria->setEditable(false);
    RefPaciente = namedWidget<QLineEdit>(this, "RefPaciente");
    NombrePaciente = namedWidget<QLineEdit>(this, "NombrePaciente");
    Medicamento = namedWidget<QLineEdit>(this, "Medicamento");
    // Lets eventFilter see the Enter key before the box does.
    Medicamento->installEventFilter(this);
    DescMedicamento = namedWidget<QLineEdit>(this, "DescMedicamento");
    VerPrincipios = namedWidget<QRadioButton>(this, "VerPrincipios", QStringLiteral("Ver principios activos"));
    VerMedicamentos = namedWidget<QRadioButton>(this, "VerMedicamentos", QStringLiteral("Ver medicamentos"));
    // One of the two views has to be on from the start, since filtro() reads the choice for the
    // first query in UIInit.
    VerPrincipios->setChecked(true);
    btnFiltrar = botonListado(this, "btnFiltrar", QStringLiteral("FILTRAR"));
    btnQuitarFiltro = botonListado(this, "btnQuitarFiltro", QStringLiteral("Quitar Filtro"));
    btnImprimir = botonListado(this, "btnImprimir", QStringLiteral("IMPRIMIR"));
    btnExportar = botonListado(this, "btnExportar", QStringLiteral("EXPORTAR"));
    DBGrid1 = new CareGrid(this, "DBGrid1", &CDSInventario);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);

    auto* g = new QGridLayout;
    g->addWidget(namedWidget<QLabel>(this, "LCategoria", QStringLiteral("CATEGORIA")), 0, 0);
    g->addWidget(CodCategoria, 0, 1);
    g->addWidget(namedWidget<QLabel>(this, "LRefPaciente", QStringLiteral("REF.PACIENTE")), 0, 2);
    g->addWidget(RefPaciente, 0, 3);
    g->addWidget(namedWidget<QLabel>(this, "LNombre", QStringLiteral("NOMBRE PACIENTE")), 0, 4);
    g->addWidget(NombrePaciente, 0, 5);
    g->addWidget(namedWidget<QLabel>(this, "LMedicamento", QStringLiteral("MEDICAMENTO")), 1, 0);
    g->addWidget(Medicamento, 1, 1);
    g->addWidget(namedWidget<QLabel>(this, "LDescMedicamento", QStringLiteral("DESC MEDICAMENTO")), 1, 2);
    g->addWidget(DescMedicamento, 1, 3);
    g->addWidget(VerPrincipios, 1, 4);
    g->addWidget(VerMedicamentos, 1, 5);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(btnFiltrar);
    b->addWidget(btnQuitarFiltro);
    b->addWidget(btnImprimir);
    b->addWidget(btnExportar);
    body()->addLayout(g);
    body()->addLayout(b);
    body()->addWidget(DBGrid1, 1);

    connect(btnFiltrar, &QPushButton::clicked, this, [this] { ConsultarInventario(); });
    connect(btnQuitarFiltro, &QPushButton::clicked, this, &TFormCInventario::QuitarFiltro);
    connect(btnImprimir, &QPushButton::clicked, this, &TFormCInventario::ImprimirInventario);
    connect(btnExportar, &QPushButton::clicked, this, [this] { Exportar(); });
    connect(Medicamento, &QLineEdit::editingFinished, this, &TFormCInventario::MedicamentoSalida);
    // The clicked section is taken as a field number of the table, so it is checked against the
    // field count before the name is looked up.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section < 0 || section >= CDSInventario.fieldCount())
            return;
        // `orden` lives on between clicks and is renewed with each query, so the sorting of one
        // result does not carry over to the next.
        orden.ordenar(CDSInventario, CDSInventario.field(section).name);
        DBGrid1->refrescar();
    });
    formCreated();
    // Every scanned code goes to this screen from now on. The callback holds `this`, which is why
    // the hook must be released before the screen goes.
    hookScanner(this, [this](const QString& code) { LeerCodigoBarrasInventario(code); });
    UIInit();
}

TFormCInventario::~TFormCInventario()
{
    // Repeated here for a screen destroyed without closeScreen, since the hooked callback would
    // otherwise outlive the object it points to.
    unhookScanner(this);
}

void TFormCInventario::UIInit()
{
    RefPaciente->clear();
    Medicamento->clear();
    CodCategoria->clear();
    // The blank entry at position 0 means any category; it shifts the rest by one against
    // `categorias`, which filtro() allows for.
    CodCategoria->addItem(QString());
    enBaseDeDatos([this](TDM& dm) { categorias = dm.Categorias_Carga(); });
    for (const TCodigos& c : categorias)
        CodCategoria->addItem(c.DESCRIPCION);
    ConsultarInventario();
}

// Gathers the boxes into one value, with spaces trimmed, so that the query works on a copy and not
// on the widgets.
FiltroInventario TFormCInventario::filtro() const
{
    FiltroInventario f;
    // Takes away the blank entry: position 3 of the box is categorias[2], and position 0 gives -1,
    // which the test below leaves without a category.
    const int i = CodCategoria->currentIndex() - 1;
    if (i >= 0 && i < categorias.size())
        f.codCategoria = categorias.at(i).CODIGO;
    f.refPaciente = RefPaciente->text().trimmed();
    f.nombre = NombrePaciente->text().trimmed();
    f.codigo = Medicamento->text().trimmed();
    f.descripcion = DescMedicamento->text().trimmed();
    f.verMedicamentos = VerMedicamentos->isChecked();
    return f;
}

// Returns false only when the medicine code does not pass its check; the rows then stay as they
// were and the focus goes back to the box. ImprimirInventario relies on this to stop.
bool TFormCInventario::ConsultarInventario()
{
    if (CareCheck p = ComprobarCodigoInventario(Medicamento->text())) {
        MensajeError(p->message().toUpper());
        Medicamento->setFocus();
        return false;
    }
    const FiltroInventario f = filtro();
    // The qorv:: prefix picks the free function that runs the query; without it the name would
    // mean this method.
    enBaseDeDatos([&](TDM& dm) { CDSInventario = qorv::ConsultarInventario(dm, f); });
    // The new rows come in the query's own order, so the memory of the last column sorted is
    // cleared.
    orden = OrdenInventario();
    DBGrid1->mostrarColumnas({{QStringLiteral("Categoria"), QStringLiteral("CATEGORIA")},
                              {QStringLiteral("RefPaciente"), QStringLiteral("PACIENTE")},
                              {QStringLiteral("Nombre"), QStringLiteral("NOMBRE")},
                              {QStringLiteral("IdMedicamento"), QStringLiteral("MED")},
                              {QStringLiteral("Medicamento"), QStringLiteral("DESCRIPCION")},
                              {QStringLiteral("Lote"), QStringLiteral("LOTE")},
                              {QStringLiteral("Caducidad"), QStringLiteral("CADUCIDAD")},
                              {QStringLiteral("NSerie"), QStringLiteral("Nº SERIE")},
                              {QStringLiteral("Cantidad"), QStringLiteral("CANTIDAD")}});
    if (CDSInventario.rowCount() > 0)
        DBGrid1->selectRow(0);
    return true;
}

void TFormCInventario::QuitarFiltro()
{
    // Back to the blank entry. The choice between active ingredients and medicines is not a filter
    // to be cleared and stays as it is.
    CodCategoria->setCurrentIndex(0);
    NombrePaciente->clear();
    RefPaciente->clear();
    Medicamento->clear();
    DescMedicamento->clear();
    ConsultarInventario();
}

// Turns a typed or scanned text into the national code by the rules of the configured country. If
// the database call does not succeed, the text comes back as it was given.
QString TFormCInventario::codigoNacional(const QString& text) const
{
    QString out = text;
    enBaseDeDatos([&](TDM& dm) {
        // Has to live as long as `reglas`, which keeps only a pointer to it; both end with the
        // callback, after the conversion is done.
        CatalogueCodes codigos(dm.mainDb());
        PackRules reglas;
        // Preferences may be null, in which case the country is worked out from an empty text.
        reglas.pais = PaisDeTexto(Preferences ? Preferences->Pais : QString());
        reglas.catalogo = &codigos;
        out = CodigoNacionalDeBarras(text, reglas);
    });
    return out;
}

// A scan replaces whatever the medicine box held and filters at once. If no national code comes
// out of it, the box is left empty, an error is shown and the list does not change.
void TFormCInventario::LeerCodigoBarrasInventario(const QString& code)
{
    const QString nacional = codigoNacional(code.trimmed());
    Medicamento->setText(nacional);
    if (nacional.isEmpty()) {
        MensajeError(Lng(QStringLiteral("ERR_CODIGO_BARRAS_NO_LEIDO"), QStringLiteral("El código leído no da ningún código nacional")));
        return;
    }
    ConsultarInventario();
}

// Runs when the box has been edited and left. The typed text is replaced by its national code, so
// that the filter and the printed heading use the same form.
void TFormCInventario::MedicamentoSalida()
{
    const QString text = Medicamento->text().trimmed();
    // Leaving the box blank starts no query; the filter button does that.
    if (text.isEmpty())
        return;
    const QString nacional = codigoNacional(text);
    Medicamento->setText(nacional);
    // With no code found the box ends up empty and the rows on screen are kept.
    if (!nacional.isEmpty())
        ConsultarInventario();
}

bool TFormCInventario::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the medicine code moves on, as Tab does.
    if (watched == Medicamento && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Moving the focus makes the box report that editing has finished, and that runs
            // MedicamentoSalida. The key itself is swallowed by returning true, so it does not
            // trigger it a second time.
            focusNextChild();
            return true;
        }
    }
    // Other keys and other widgets take the normal path.
    return QorvScreen::eventFilter(watched, event);
}

// Queries again before printing, so the paper agrees with the filters as they now stand and not
// with an earlier result. A refused code or an empty list prints nothing.
void TFormCInventario::ImprimirInventario()
{
    if (!ConsultarInventario() || CDSInventario.rowCount() == 0)
        return;
    const int row = DBGrid1->currentRow();
    TextosInventario t;
    t.categoria = CodCategoria->currentText();
    const QString ref = RefPaciente->text().trimmed(), nom = NombrePaciente->text().trimmed();
    // Joins what there is: reference 12 and name Ana give "12 - ANA", and either one alone is
    // printed without the dash.
    t.paciente = (ref.isEmpty() ? nom : (nom.isEmpty() ? ref : ref + QStringLiteral(" - ") + nom)).toUpper();
    t.opcion = VerMedicamentos->isChecked() ? VerMedicamentos->text() : VerPrincipios->text();
    const QString cod = Medicamento->text().trimmed(), desc = DescMedicamento->text().trimmed();
    // Same rule as for the patient: code and description joined by a dash, or the only one filled
    // in.
    t.medicamento = (cod.isEmpty() ? desc : (desc.isEmpty() ? cod : cod + QStringLiteral(" - ") + desc)).toUpper();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const labels::Document doc = PrintQRCategoriaStock(CDSInventario, t, labels::LabelSettings::fromPreferences());
    // The wait cursor covers only the building of the document and is taken off before any dialog
    // or report opens.
    QApplication::restoreOverrideCursor();
    // When the screen was given an output it chooses where the document goes, and an empty result
    // from it prints nothing. Without one, the report is shown on screen.
    if (m_output) {
        if (auto out = m_output(this)) {
            QString error;
            // A print that fails without a text is passed over in silence; only a failure with a
            // message is told.
            if (!out->print(doc, QString(), true, &error) && !error.isEmpty())
                MensajeError(error);
        }
    } else {
        labels::showReport(doc, this);
    }
    seleccionar(DBGrid1, row);
}

// With a file name the dialog is skipped; without one the user is asked, and cancelling, which
// gives an empty name, ends the export.
void TFormCInventario::Exportar(const QString& fileName)
{
    QString file = fileName;
    if (file.isEmpty())
        file = QFileDialog::getSaveFileName(this, btnExportar->text(), QString(), QStringLiteral("Excel (*.xlsx)"));
    if (file.isEmpty())
        return;
    QStringList titles;
    std::vector<QStringList> rows;
    // Titles and cells must skip hidden columns by the same test, or the values would slip under
    // the wrong heading. With column 2 of 0 to 3 hidden, both give columns 0, 1 and 3.
    for (int c = 0; c < DBGrid1->model()->columnCount(); ++c)
        if (!DBGrid1->isColumnHidden(c))
            titles << DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < DBGrid1->rowCount(); ++r) {
        QStringList row;
        // Cells are written as text, in the rows' current order, so a sorting done by clicking a
        // heading is kept in the file.
        for (int c = 0; c < DBGrid1->model()->columnCount(); ++c)
            if (!DBGrid1->isColumnHidden(c))
                row << DBGrid1->value(r, c).toString();
        rows.push_back(row);
    }
    QString error;
    if (!ExportarGridXlsx(file, QStringLiteral("Inventario"), titles, rows, &error))
        MensajeError(error);
}

void TFormCInventario::closeScreen()
{
    // Released on closing, so that scans are no longer taken by a screen out of use even if the
    // object lives on for a while.
    unhookScanner(this);
}

// The event comes both when the window gains and when it loses activation. Only on gaining it is
// the scanner hooked again, so codes go to this screen once more if another had taken them.
void TFormCInventario::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            hookScanner(this, [this](const QString& code) { LeerCodigoBarrasInventario(code); });
    }
    QorvScreen::changeEvent(event);
}

} // namespace qorv

/*
 * Shows one patient's analysis dates beside the values of the current date, and lets those values
 * be typed in place. Making a date current loads its rows into CDSAnalisis, which the table model
 * reads and writes directly, with no copy of its own. An accepted value goes to the database first
 * and into memory only once that write has succeeded. fechaMostrada and TablaCargada say which
 * date the rows belong to and whether typing in them is to be written. Both methods that replace
 * the rows first close the open editor, so that a value half typed is still written against its
 * own row.
 */
#include "care/ui/AnalysisResultsScreen.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/RowActions.h"
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "care/CareListings.h"
#include "care/FollowUp.h"
#include "care/ui/CareUi.h"
#include "care/ui/ParameterDialogs.h"
#include "data/Lopd.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qorv {

// The results of one date, as the grid edits them: the parameter's text
// read only, the value read and written in the program's language as the
// limit boxes beside it and the evolution chart do. Where the point groups
// thousands, "7.500" could be 7,5 or 7500: refused, not guessed.
class TablaResultados : public QAbstractTableModel {
public:
    TablaResultados(TPaciente_Osa_Analisis* screen, MemTable* t)
        : QAbstractTableModel(screen)
        , m_screen(screen)
        , m_t(t)
    {
    }
    // Called once CDSAnalisis has been replaced or emptied as a whole: the reset makes the view
    // forget its old indexes and ask for the row count again.
    void refrescar()
    {
        beginResetModel();
        endResetModel();
    }
    // A valid parent would mean a level below a cell; a flat table answers 0 there, as Qt expects
    // of table models.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : m_t->rowCount(); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 2; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return shownColumnTitle(this, section == 0 ? QStringLiteral("Parámetro Analítico") : QStringLiteral("Valor"));
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid())
            return {};
        // The name column answers the display role alone, so it never takes the red of a value out
        // of its limits.
        if (i.column() == 0)
            return role == Qt::DisplayRole ? m_t->value(i.row(), QStringLiteral("DescParam")) : QVariant();
        // Display and edit give the same text, so the editor opens on something LeerLimiteTecleado
        // reads back under the same format. A null value is shown as an empty cell, not as 0.
        const QVariant v = m_t->value(i.row(), QStringLiteral("Valor"));
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return v.isNull() ? QString() : TextoLimiteTecleado(v.toDouble(), FormatoNumerosCuidado());
        if (role == Qt::ForegroundRole && m_screen->valorFuera(i.row()))
            return QBrush(Qt::red);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(i);
        if (i.column() == 1)
            f |= Qt::ItemIsEditable;
        return f;
    }
    // Works in three steps: read the text, write the database, then change memory. Returning false
    // at the first or second step leaves the row as it was.
    bool setData(const QModelIndex& i, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || i.column() != 1)
            return false;
        const QString text = value.toString().trimmed();
        // Stays an invalid QVariant when the cell is cleared, so a blank text stores "no value"
        // and is told apart from a typed 0.
        QVariant nuevo;
        if (!text.isEmpty()) {
            const auto n = LeerLimiteTecleado(text, FormatoNumerosCuidado());
            if (!n) {
                // The stored value stays; the typed text is refused.
                MensajeError(Lng(QStringLiteral("ERR_VALOR_NUMERICO"), QStringLiteral("El valor ha de ser numérico")));
                return false;
            }
            nuevo = *n;
        }
        // The value on screen before this edit goes along with the new one, since the write can be
        // refused when another workstation has changed or deleted the row.
        const QVariant mostrado = m_t->value(i.row(), QStringLiteral("Valor"));
        if (m_screen->TablaCargada) {
            // A copy of the row takes the new value; the table itself is not touched until the
            // write has gone through.
            QVariantMap fila = m_t->row(i.row());
            fila.insert(QStringLiteral("Valor"), nuevo);
            std::optional<RowEditOutcome> rechazo;
            QString mensaje;
            const bool hecho = enBaseDeDatos([&](TDM& dm) {
                // The refusal is caught inside the callback so that its outcome and message can be
                // carried out of it. The callback then ends normally, and it is rechazo that tells
                // the value was not written.
                try {
                    EscribirValorAnalisis(dm, fila, mostrado);
                } catch (const RowEditRefused& r) {
                    rechazo = r.outcome();
                    mensaje = r.message();
                }
            });
            // Two ways to fail: the database call itself did not succeed, or the row was refused.
            // Only the second has a message to show and rows to load again.
            if (!hecho || rechazo) {
                if (rechazo)
                    m_screen->valorRechazado(*rechazo, mensaje, m_screen->fechaMostrada);
                return false;
            }
        }
        m_t->setValue(i.row(), QStringLiteral("Valor"), nuevo);
        // Both cells of the row are announced, which makes the view ask again for the text and for
        // the colour, as the new value may have crossed a limit.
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
    // Commits the editor through the model's setData, as leaving the cell would, and closes it
    // without opening another. The open editor is taken to be the focused widget inside the grid;
    // outside the editing state nothing happens.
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

TPaciente_Osa_Analisis::TPaciente_Osa_Analisis(const ScreenContext& context, const QString& idPaciCode, QWidget* parent)
    : QorvScreen(context, QStringLiteral("Paciente_Osa_Analisis"),
                 osaTxt("CAPTION_MENU_PACI_ANALISIS", "Resultado Analisis"), 155, parent)
    , IDPaciCode(idPaciCode)
{
    LTitulo = lblTitulo;
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    LAlta = namedWidget<QLabel>(this, "LAlta", textoAltaBaja(idPaciCode.toInt()));
    markDataField(LAlta);
    // The table gets its field before the grid is built on it.
    fechas.addField(QStringLiteral("Fecha"), FieldType::Date);
    fechas.createDataSet();
    CrearCDSAnalisis(CDSAnalisis);
    GridFechas = new CareGrid(this, "GridFechas", &fechas);
    FECHA = namedWidget<DateField>(this, "FECHA");
    btnNuevo = namedWidget<QPushButton>(this, "btnNuevo", QStringLiteral("Nuevo"));
    btnEliminar = namedWidget<QPushButton>(this, "btnEliminar", QStringLiteral("Eliminar"));
    btnEvolucion = namedWidget<QPushButton>(this, "btnEvolucion", QStringLiteral("Evolución parámetros analíticos"));
    auto* grid = new GridEditable(this);
    grid->setObjectName(QStringLiteral("GridResultados"));
    GridResultados = grid;
    // The model keeps the address of CDSAnalisis, so later loads must assign into this same member
    // and not replace it with another object.
    m_modelo = new TablaResultados(this, &CDSAnalisis);
    GridResultados->setModel(m_modelo);
    GridResultados->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridResultados->setSelectionMode(QAbstractItemView::SingleSelection);
    GridResultados->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                    | QAbstractItemView::AnyKeyPressed);
    // The parameter's name takes what its value leaves.
    fitGridColumns(GridResultados, 0);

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
    addFileCloseMenu("Exit1");
    PopupFechas = menusRegistros(
        menuBar(), "Analisis1", QStringLiteral("Analisis"), GridFechas,
        {{"Nuevo", "Nuevo", [this] { Nuevo(); }}, {"Eliminar", "Eliminar", [this] { Eliminar(); }}});
    MenuAnalisis = menuBar()->findChild<QMenu*>(QStringLiteral("Analisis1"));
    PopupResultados = popupRegistros(GridResultados, "PopupResultados", "PRes",
                                     {{"Evolucion", "Evolución parámetros analíticos", [this] { Evolucion(); }}});
    // The button and its menu entries are switched together with the current row. The actions are
    // looked up by object name, so this has to come after the menus are built.
    enableWithCurrentRow(GridFechas,
                         {btnEliminar, MenuAnalisis->findChild<QAction*>(QStringLiteral("MEliminar")),
                          PopupFechas->findChild<QAction*>(QStringLiteral("PEliminar"))});
    enableWithCurrentRow(GridResultados,
                         {btnEvolucion, PopupResultados->findChild<QAction*>(QStringLiteral("PResEvolucion"))});
    // Whatever makes a date current (a click, the arrow keys, the list
    // going to a new date), its results are the ones shown, so that
    // "Eliminar" never deletes a date other than the one on screen.
    connect(GridFechas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i, const QModelIndex&) {
                // Row changes during a refill are skipped: CargarFechasAnalisis empties the
                // results itself when it has finished.
                if (m_leyendoFechas)
                    return;
                if (i.isValid() && i.row() < fechas.rowCount())
                    CargarResultadosFecha(fechas.value(i.row(), QStringLiteral("Fecha")).toDate());
                else
                    vaciarResultados();
            });
    formCreated();
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    // Loaded last, when the grids, the menus and the selection handler are all in place.
    CargarFechasAnalisis();
}

TPaciente_Osa_Analisis::~TPaciente_Osa_Analisis()
{
    // The grids go after the tables they show: their last selection changes
    // must not reach this screen's members any more.
    GridFechas->selectionModel()->disconnect(this);
}

// The limits travel in the same row as the value, the upper one being passed before the lower one.
bool TPaciente_Osa_Analisis::valorFuera(int row) const
{
    return FueraDeLimites(CDSAnalisis.value(row, QStringLiteral("Valor")),
                          CDSAnalisis.value(row, QStringLiteral("Vmax")),
                          CDSAnalisis.value(row, QStringLiteral("VMin")));
}

// Leaves the list with no date selected; a caller that wants one current selects it afterwards, as
// Nuevo does.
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
    m_leyendoFechas = false;
    QApplication::restoreOverrideCursor();
    // Called by hand because the flag above kept the selection handler from doing it.
    vaciarResultados();
}

void TPaciente_Osa_Analisis::vaciarResultados()
{
    // Comes first, while fechaMostrada and TablaCargada still describe the rows on screen, so that
    // a value being typed is written before they go.
    TerminarEdicion();
    TablaCargada = false;
    fechaMostrada = QDate();
    CDSAnalisis.emptyDataSet();
    m_modelo->refrescar();
}

void TPaciente_Osa_Analisis::TerminarEdicion()
{
    // The cast holds because the constructor puts nothing but a GridEditable in GridResultados.
    static_cast<GridEditable*>(GridResultados)->terminar();
}

// Moves the screen to another date: the pending value is written for the old one, then the rows,
// fechaMostrada and the model change together.
void TPaciente_Osa_Analisis::CargarResultadosFecha(const QDate& fecha)
{
    TerminarEdicion();
    // Off while the rows are being exchanged, so that a setData arriving in between would touch
    // memory only.
    TablaCargada = false;
    enBaseDeDatos([&](TDM& dm) { CDSAnalisis = ResultadosFecha(dm, IDPaciCode.toInt(), fecha); });
    fechaMostrada = fecha;
    m_modelo->refrescar();
    if (CDSAnalisis.rowCount() > 0)
        GridResultados->selectRow(0);
    GridResultados->setFocus();
    TablaCargada = true;
    FECHA->setDate(QDate());
}

void TPaciente_Osa_Analisis::valorRechazado(RowEditOutcome outcome, const QString& mensaje, const QDate& fecha)
{
    // Told and shown again once the grid's editor has closed: the grid is
    // still inside the write of that editor here.
    QMetaObject::invokeMethod(
        this,
        [this, outcome, mensaje, fecha] {
            MensajeAviso(mensaje);
            // A deleted row may have taken its whole date with it, so the list of dates is read
            // again. Otherwise the one date is enough, and only if it is still on screen, since
            // the user may have moved on before this queued call runs.
            if (outcome == RowEditOutcome::Deleted)
                CargarFechasAnalisis();
            else if (fechaMostrada == fecha)
                CargarResultadosFecha(fecha);
        },
        Qt::QueuedConnection);
}

void TPaciente_Osa_Analisis::Nuevo()
{
    TerminarEdicion();
    // Copied before anything is reloaded, because showing a date's results clears the FECHA box.
    const QDate fecha = FECHA->date();
    CareCheck problema;
    enBaseDeDatos([&](TDM& dm) { problema = NuevaFechaAnalisis(dm, IDPaciCode.toInt(), fecha); });
    if (problema) {
        mostrarProblema(this, *problema);
        return;
    }
    CargarFechasAnalisis();
    // The reload left no date current, so the new one is searched for by value; its row depends on
    // the order in which the dates were read.
    const int row = fechas.locate({QStringLiteral("Fecha")}, {fecha});
    if (row >= 0)
        GridFechas->selectRow(row); // shows its results
    FECHA->setDate(QDate());
}

void TPaciente_Osa_Analisis::Eliminar()
{
    const int row = GridFechas->currentRow();
    if (row < 0 || row >= fechas.rowCount())
        return;
    const QDate fecha = fechas.value(row, QStringLiteral("Fecha")).toDate();
    // The question names the date that goes.
    if (Confirmar(PreguntaBorrarRegistro() + QStringLiteral("\n") + QStringLiteral("Fecha Análisis")
                  + QStringLiteral(": ") + fecha.toString(QStringLiteral("dd/MM/yyyy")))
        != kAnswerYes)
        return;
    // Switched off before the delete, so that an editor closed during the reload below cannot
    // write a value back for the date just removed.
    TablaCargada = false;
    enBaseDeDatos([&](TDM& dm) { EliminarResultadosFecha(dm, IDPaciCode.toInt(), fecha); });
    CargarFechasAnalisis();
}

void TPaciente_Osa_Analisis::Evolucion()
{
    const QModelIndex i = GridResultados->currentIndex();
    if (!i.isValid())
        return;
    // The view's row is used directly as the table's row, since the model neither sorts nor
    // filters.
    ShowEvolucionParametros(IDPaciCode.toInt(), CDSAnalisis.value(i.row(), QStringLiteral("IDParam")).toInt(), -1,
                            this);
}

void TPaciente_Osa_Analisis::closeScreen()
{
    TerminarEdicion();
}

void TPaciente_Osa_Analisis::hideEvent(QHideEvent* event)
{
    // Hiding also covers a change of page in the workspace, where the screen is left without being
    // closed.
    TerminarEdicion();
    QorvScreen::hideEvent(event);
}

} // namespace qorv

#include "moc_AnalysisResultsScreen.cpp"

/*
 * Builds and runs the screen that shows one patient's diagnoses on top and, below, tabs with what
 * hangs from the selected one: medicines, resource use, analytical parameters and PRM. The grids
 * are bound to the address of member tables, and the Cargar methods refill those same tables and
 * then set the columns shown. Control goes from the selected row to idDiag(), from there to
 * RefrescarDetalle(), and from the selected medicine or parameter to its own evolution. A row must
 * therefore be selected before the tables that depend on it are loaded. Adding, editing and
 * removing go through shared helpers that end by reloading the list concerned.
 */
#include "care/ui/DiagnosisSummaryScreen.h"

#include "app/ui/GridColumns.h"
#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "care/DiagnosisStore.h"
#include "care/ui/CareUi.h"
#include "care/ui/DiagnosisDialogs.h"
#include "care/ui/FollowUpDialogs.h"
#include "care/ui/ParameterDialogs.h"
#include "data/Lopd.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorv {
namespace {

// A tab's buttons, side by side from the left.
QHBoxLayout* filaDeBotones(std::initializer_list<QPushButton*> botones)
{
    auto* fila = new QHBoxLayout;
    for (QPushButton* b : botones)
        fila->addWidget(b);
    // The stretch at the end takes the spare width, so the buttons keep their own size instead of
    // spreading over the row.
    fila->addStretch();
    return fila;
}

} // namespace

// The tables are prepared first, then the grids over them, the layout, the connections and the
// menus; the patient's data is read last, when everything that a load touches exists. The grids
// keep pointers to member tables, so a reload has to assign to the same member and not put another
// table in its place.
TPaciente_Osa_Diagnosticos_Resumen::TPaciente_Osa_Diagnosticos_Resumen(const ScreenContext& context,
                                                                       const QString& idPaciCode, QWidget* parent)
    : QorvScreen(context, QStringLiteral("Paciente_Osa_Diagnosticos_Resumen"),
                 osaTxt("CAPTION_MENU_PACI_DIAGNOSTICOS", "Diagnósticos"), 151, parent)
    , IDPaciCode(idPaciCode)
{
    // LTitulo and lblTitulo are the same label: a text set through one shows in the other.
    LTitulo = lblTitulo;
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    // A long diagnosis goes on over a second line of the title, beside X.
    LTitulo->setWordWrap(true);
    // toInt() gives 0 for a text that is not a number, here and wherever the patient's code is
    // turned into an id.
    LAlta = namedWidget<QLabel>(this, "LAlta", textoAltaBaja(idPaciCode.toInt()));
    markDataField(LAlta);
    Ver = namedWidget<QComboBox>(this, "Ver");
    // The order matters: index 0 is what CargarDiagnosticos() takes as "open only". The items go
    // in before the signal is connected below, so filling the combo starts no load.
    Ver->addItems({QStringLiteral("Diagnosticos abiertos"), QStringLiteral("Todos los diagnosticos")});
    // Called with patient 0 just to have a table under the grid; the real patient is read at the
    // end of the constructor.
    CDSDiagnosticos = DiagnosticosPaciente(*DM, 0, true);
    GridDiagnosticos = new CareGrid(this, "GridDiagnosticos", &CDSDiagnosticos);
    btnNuevo = namedWidget<QPushButton>(this, "Nuevo1", QStringLiteral("Nuevo"));
    btnModificar = namedWidget<QPushButton>(this, "Modificar1", QStringLiteral("Modificar"));
    btnEliminar = namedWidget<QPushButton>(this, "Eliminar1", QStringLiteral("Eliminar"));

    // IDDiag and IDSPD are not among the columns shown, but the code reads IDSPD from the current
    // row to find the line's history and to unlink it.
    QMedi.addField(QStringLiteral("IDDiag"), FieldType::Integer);
    QMedi.addField(QStringLiteral("IDSPD"), FieldType::Integer);
    QMedi.addField(QStringLiteral("IDVersion"), FieldType::Integer);
    QMedi.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    QMedi.addField(QStringLiteral("DescMedi"), FieldType::WideText);
    QMedi.createDataSet();
    CrearCDSHistoricoTratamiento(CDSEvoMedi);
    CrearCDSIncidencias(CDSINCI);
    // As with the diagnoses, id 0 stands in until RefrescarDetalle() reads the rows of a real
    // diagnosis; the same goes for CDSPRM below.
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
    pMedi->setObjectName(QStringLiteral("TSMedicamentos"));
    GridMedicamentos = new CareGrid(pMedi, "GridMedicamentos", &QMedi);
    GridEvolucion = new CareGrid(pMedi, "GridEvolucion", &CDSEvoMedi);
    GridIncidencias = new CareGrid(pMedi, "GridIncidencias", &CDSINCI);
    btnAnadirMedicamento = namedWidget<QPushButton>(pMedi, "AnadirMedicamento", QStringLiteral("Añadir"));
    btnBorrarMedicamento = namedWidget<QPushButton>(pMedi, "BorrarMedicamento", QStringLiteral("Borrar"));
    btnVerTratamiento = namedWidget<QPushButton>(pMedi, "VerTratamiento",
                                                 QStringLiteral("Ver Tratamiento actual del paciente (COMPLETO)"));
    btnAnadirIncidencia = namedWidget<QPushButton>(pMedi, "AnadirIncidencia", QStringLiteral("Añadir"));
    btnEditarIncidencia = namedWidget<QPushButton>(pMedi, "EditarIncidencia", QStringLiteral("Editar"));
    {
        auto* l = new QVBoxLayout(pMedi);
        // The buttons above the lines, the evolution and incidents of the
        // line chosen beside them: on a laptop's screen each grid keeps the
        // page's whole height, so that a few incidents (a returned take
        // reads over several lines) and versions show whole.
        l->addLayout(filaDeBotones({btnAnadirMedicamento, btnBorrarMedicamento, btnVerTratamiento}));
        auto* lado = new QSplitter(Qt::Horizontal, pMedi);
        lado->setObjectName(QStringLiteral("SplitMedicamentos"));
        lado->setChildrenCollapsible(false);
        lado->addWidget(GridMedicamentos);
        auto* tabs = namedWidget<QTabWidget>(pMedi, "PaginasMedicamento");
        tabs->addTab(GridEvolucion, QStringLiteral("Evolución del tratamiento"));
        auto* pInci = new QWidget;
        pInci->setObjectName(QStringLiteral("TSIncidencias"));
        auto* li = new QVBoxLayout(pInci);
        li->setContentsMargins(0, 0, 0, 0);
        // The grid was created on the page itself and moves here to the inner tab, which is the
        // widget compared below to decide whether the buttons show.
        GridIncidencias->setParent(pInci);
        li->addWidget(GridIncidencias, 1);
        tabs->addTab(pInci, QStringLiteral("Incidencias"));
        // The incidents' buttons beside the tabs' titles, shown with the
        // incidents: the grid keeps the height a row of buttons would take.
        auto* botonesInci = new QWidget(tabs);
        auto* fila = filaDeBotones({btnAnadirIncidencia, btnEditarIncidencia});
        fila->setContentsMargins(0, 0, 0, 0);
        botonesInci->setLayout(fila);
        tabs->setCornerWidget(botonesInci, Qt::TopRightCorner);
        // The evolution tab was added first and is the current one, and currentChanged is
        // connected after the tabs are in, so the starting state has to be set by hand.
        botonesInci->setVisible(false);
        connect(tabs, &QTabWidget::currentChanged, botonesInci,
                [tabs, pInci, botonesInci] { botonesInci->setVisible(tabs->currentWidget() == pInci); });
        lado->addWidget(tabs);
        // The spare width is shared 1 to 3: of 400 extra pixels, about 100 go to the lines and 300
        // to the evolution and incidents.
        lado->setStretchFactor(0, 1);
        lado->setStretchFactor(1, 3);
        l->addWidget(lado, 1);
    }
    Paginas->addTab(pMedi, QStringLiteral("Medicamentos"));
    // Resource use under the diagnosis.
    auto* pRec = new QWidget;
    pRec->setObjectName(QStringLiteral("TSRecursos"));
    GridRecursos = new CareGrid(pRec, "GridRecursos", &CDSUsoRecurso);
    btnNuevoRecurso = namedWidget<QPushButton>(pRec, "NuevoRecurso", QStringLiteral("Nuevo"));
    btnModificarRecurso = namedWidget<QPushButton>(pRec, "ModificarRecurso", QStringLiteral("Modificar"));
    btnEliminarRecurso = namedWidget<QPushButton>(pRec, "EliminarRecurso", QStringLiteral("Eliminar"));
    {
        auto* l = new QVBoxLayout(pRec);
        l->addLayout(filaDeBotones({btnNuevoRecurso, btnModificarRecurso, btnEliminarRecurso}));
        l->addWidget(GridRecursos, 1);
    }
    Paginas->addTab(pRec, QStringLiteral("Uso de recursos"));
    // Parameters with the results and the chart.
    auto* pPar = new QWidget;
    pPar->setObjectName(QStringLiteral("TSParametros"));
    GridParametros = new CareGrid(pPar, "GridParametros", &CDSParam);
    GridAnalisis = new CareGrid(pPar, "GridAnalisis", &CDSEvoAnalisis);
    // The row number is used directly on CDSEvoAnalisis, so the grid's rows must keep the table's
    // order. The maximum goes before the minimum in the call, the reverse of the columns on
    // screen. An empty brush leaves the normal colour.
    GridAnalisis->setRowForeground([this](int row) {
        return FueraDeLimites(CDSEvoAnalisis.value(row, QStringLiteral("valor")),
                              CDSEvoAnalisis.value(row, QStringLiteral("Vmax")),
                              CDSEvoAnalisis.value(row, QStringLiteral("Vmin")))
            ? QBrush(Qt::red)
            : QBrush();
    });
    Grafico = new GraficoEvolucion(pPar);
    btnAnadirParametro = namedWidget<QPushButton>(pPar, "AnadirParametro", QStringLiteral("Añadir"));
    btnBorrarParametro = namedWidget<QPushButton>(pPar, "BorrarParametro", QStringLiteral("Borrar"));
    {
        auto* l = new QGridLayout(pPar);
        l->addLayout(filaDeBotones({btnAnadirParametro, btnBorrarParametro}), 0, 0);
        l->addWidget(GridParametros, 1, 0);
        l->addWidget(GridAnalisis, 2, 0);
        // The chart starts at row 0, column 1 and spans three rows, so it stands beside the
        // buttons and both grids. The columns share the spare width 2 to 3.
        l->addWidget(Grafico, 0, 1, 3, 1);
        l->setColumnStretch(0, 2);
        l->setColumnStretch(1, 3);
    }
    Paginas->addTab(pPar, QStringLiteral("Parámetros analíticos"));
    auto* pPrm = new QWidget;
    pPrm->setObjectName(QStringLiteral("TSPRM"));
    GridPRM = new CareGrid(pPrm, "GridPRM", &CDSPRM);
    GridPRM->colorearEstadoPrm();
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
    // The diagnoses whole over their lines, three of them in view above
    // the detail of the one chosen; the medicine, its evolution and its
    // incidents named whole, the medicine's name (or the incident's text)
    // taking what the dates and codes leave.
    GridDiagnosticos->textosEnteros(QStringLiteral("DescDiag"));
    GridMedicamentos->textosEnteros(QStringLiteral("DescMedi"));
    GridEvolucion->textosEnteros(QStringLiteral("DescMedi"));
    GridIncidencias->textosEnteros(QStringLiteral("Texto"));
    // Frame at top and bottom, header and three rows of default height. With a frame of 1, a
    // header of 25 and rows of 30 this gives 2 + 25 + 90 = 117 pixels, and the splitter cannot
    // squeeze the grid below that.
    GridDiagnosticos->setMinimumHeight(2 * GridDiagnosticos->frameWidth()
                                       + GridDiagnosticos->horizontalHeader()->sizeHint().height()
                                       + 3 * GridDiagnosticos->verticalHeader()->defaultSectionSize());
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(GridDiagnosticos);
    split->addWidget(Paginas);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    body()->addWidget(split, 1);

    // The reload replaces the rows, so the first one is selected before the detail and the title
    // are worked out from the current row.
    connect(Ver, &QComboBox::currentIndexChanged, this, [this] {
        CargarDiagnosticos();
        GridDiagnosticos->seleccionarFila(0);
        RefrescarDetalle();
        titular();
    });
    // clicked comes from the mouse. Code that selects a row by itself has to call
    // RefrescarDetalle() and titular() too, as the methods below do.
    connect(GridDiagnosticos, &QAbstractItemView::clicked, this, [this] {
        titular();
        RefrescarDetalle();
    });
    connect(GridDiagnosticos, &QAbstractItemView::doubleClicked, this, [this] { editarDiagnostico(); });
    connect(btnNuevo, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::NuevoDiagnostico);
    connect(btnModificar, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::ModificarDiagnostico);
    connect(btnEliminar, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EliminarDiagnostico);
    // Both inner tabs depend on the selected line, so both are reloaded, whichever is in view.
    connect(GridMedicamentos, &QAbstractItemView::clicked, this, [this] {
        CargarEvolucionTratamiento();
        CargarIncidenciasMedicamento();
    });
    connect(btnAnadirMedicamento, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::AnadirMedicamento);
    connect(btnBorrarMedicamento, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::BorrarMedicamento);
    connect(btnVerTratamiento, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::VerTratamiento);
    connect(btnAnadirIncidencia, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::AnadirIncidencia);
    connect(btnEditarIncidencia, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EditarIncidencia);
    connect(GridIncidencias, &QAbstractItemView::doubleClicked, this,
            &TPaciente_Osa_Diagnosticos_Resumen::VerIncidencia);
    connect(btnNuevoRecurso, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::NuevoRecurso);
    connect(btnModificarRecurso, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::ModificarRecurso);
    connect(GridRecursos, &QAbstractItemView::doubleClicked, this,
            &TPaciente_Osa_Diagnosticos_Resumen::ModificarRecurso);
    connect(btnEliminarRecurso, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EliminarRecurso);
    connect(GridParametros, &QAbstractItemView::clicked, this,
            &TPaciente_Osa_Diagnosticos_Resumen::CargarEvolucionAnalisis);
    connect(btnAnadirParametro, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::AnadirParametro);
    connect(btnBorrarParametro, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos_Resumen::BorrarParametro);
    connect(GridPRM, &QAbstractItemView::doubleClicked, this, &TPaciente_Osa_Diagnosticos_Resumen::EditarPRM);

    // The same actions from the menu and from each grid's pop-up.
    addFileCloseMenu("Exit1");
    using R = TPaciente_Osa_Diagnosticos_Resumen;
    // Turns a method of the screen into a call without arguments, the form the menu entries take.
    // The method pointer is captured by value because the parameter is gone by the time the entry
    // is chosen.
    const auto run = [this](void (R::*f)()) { return [this, f] { (this->*f)(); }; };
    PopupMenu1 = menusRegistros(menuBar(), "Diagnostico1", QStringLiteral("Diagnostico"), GridDiagnosticos,
                                {{"Nuevo", "Nuevo", run(&R::NuevoDiagnostico)},
                                 {"Modificar", "Modificar", run(&R::ModificarDiagnostico)},
                                 {"Eliminar", "Eliminar", run(&R::EliminarDiagnostico)}});
    // Found by the object name passed to menusRegistros() just above; the two texts must stay
    // equal, or findChild() returns null and the "Ver" submenu has no menu to hang from.
    MenuDiagnostico = menuBar()->findChild<QMenu*>(QStringLiteral("Diagnostico1"));
    // The two entry names follow the order of the items in the combo.
    entradasEleccion(namedMenu(MenuDiagnostico, "Ver1", QStringLiteral("Ver")), Ver,
                     {"DiagnosticosAbiertos1", "TodosLosDiagnosticos1"});
    PopupMedicamentos = popupRegistros(
        GridMedicamentos, "PopupMedicamentos", "PMedi",
        {{"Anadir", "Añadir", run(&R::AnadirMedicamento)},
         {"Borrar", "Borrar", run(&R::BorrarMedicamento)},
         {"VerTratamiento", "Ver Tratamiento actual del paciente (COMPLETO)", run(&R::VerTratamiento)}});
    PopupIncidencias = popupRegistros(
        GridIncidencias, "PopupIncidencias", "PInci",
        {{"Anadir", "Añadir", run(&R::AnadirIncidencia)}, {"Editar", "Editar", run(&R::EditarIncidencia)}});
    PopupRecursos = popupRegistros(GridRecursos, "PopupRecursos", "PRecurso",
                                   {{"Nuevo", "Nuevo", run(&R::NuevoRecurso)},
                                    {"Modificar", "Modificar", run(&R::ModificarRecurso)},
                                    {"Eliminar", "Eliminar", run(&R::EliminarRecurso)}});
    PopupParametros = popupRegistros(
        GridParametros, "PopupParametros", "PParam",
        {{"Anadir", "Añadir", run(&R::AnadirParametro)}, {"Borrar", "Borrar", run(&R::BorrarParametro)}});

    // Sends the label's events through eventFilter() first, where the double click on the title is
    // caught.
    LTitulo->installEventFilter(this);
    formCreated();
    // The base title is kept before titular() first adds a diagnosis to the label.
    TituloPantalla = LTitulo->text();
    // Must come before the first RefrescarDetalle(), since CargarIncidenciasMedicamento() passes
    // m_mismo to its query. It is read once here and reused for each line selected afterwards.
    enBaseDeDatos([this](TDM& dm) { m_mismo = MismoMedicamentoCatalogo(dm); });
    // Takes the window title as it stands now, before the diagnoses are read; showEvent() sets
    // another one later.
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    CargarDiagnosticos();
    GridDiagnosticos->seleccionarFila(0);
    RefrescarDetalle();
    titular();
}

// A missing or empty value converts to 0, and the methods here treat 0 or less as "no diagnosis
// selected".
int TPaciente_Osa_Diagnosticos_Resumen::idDiag() const
{
    return GridDiagnosticos->valorActual(QStringLiteral("IDDiag")).toInt();
}

// In workshop mode a double click on the title shows what the blister-cell
// routine makes of a known case, so that a translator or developer can check
// the date format it writes.
bool TPaciente_Osa_Diagnosticos_Resumen::eventFilter(QObject* watched, QEvent* event)
{
    // All three conditions must hold; any other event goes on to the base class, so the label
    // keeps its usual behaviour.
    if (watched == LTitulo && event->type() == QEvent::MouseButtonDblClick && EsModoTodo()) {
        QString texto;
        // The routine writes its result into texto, which is passed by reference. The fixed date,
        // 18 March 2017, was a Saturday, which makes the day in the message easy to check.
        FormatoDiaSemana(5, 2, QDate(2017, 3, 18), texto);
        MensajeInformacion(texto);
        // True stops the event here, so the label itself does not get the double click.
        return true;
    }
    return QorvScreen::eventFilter(watched, event);
}

void TPaciente_Osa_Diagnosticos_Resumen::showEvent(QShowEvent* event)
{
    // The patient workspace sets its own title after creating the screen:
    // the diagnosis is added to that one, not to the one made here.
    if (!m_tituloTomado) {
        // Done at the first show alone. On later shows the label already carries a diagnosis, and
        // taking its text as the base would add the description again.
        m_tituloTomado = true;
        // If the label still reads what titular() put, nobody has changed it and the base stays.
        // With the base "Diagnósticos" and the label "Diagnósticos - Asma", taking the label would
        // lead to "Diagnósticos - Asma - Asma". Any other text was set from outside and becomes
        // the new base.
        if (LTitulo->text() != m_tituloPuesto)
            TituloPantalla = LTitulo->text();
        // The window title gets the base without the diagnosis, so it does not change with the row
        // selected.
        setWindowTitle(TituloPantalla.trimmed());
        titular();
    }
    QorvScreen::showEvent(event);
}

void TPaciente_Osa_Diagnosticos_Resumen::titular()
{
    // Must run after the row is selected, as the description comes from the grid's current row.
    const QString desc = GridDiagnosticos->valorActual(QStringLiteral("DescDiag")).toString();
    if (TituloPantalla.isEmpty())
        TituloPantalla = LTitulo->text();
    // Built from the base each time and not from the label, so descriptions do not pile up: from
    // "Base - A" the next is "Base - B". Without a description the base stands alone. The result
    // is kept for the comparison in showEvent().
    m_tituloPuesto = desc.isEmpty() ? TituloPantalla : TituloPantalla + QStringLiteral(" - ") + desc;
    LTitulo->setText(m_tituloPuesto);
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarDiagnosticos()
{
    // Qt keeps override cursors on a stack, so this call needs its matching restore below; a
    // return added between them would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Index 0 asks for the open diagnoses and any other index for all of them. The lambda assigns
    // to the member, so the grid's pointer stays good.
    enBaseDeDatos(
        [this](TDM& dm) { CDSDiagnosticos = DiagnosticosPaciente(dm, IDPaciCode.toInt(), Ver->currentIndex() == 0); });
    QApplication::restoreOverrideCursor();
    // Selecting a row, the detail and the title are left to the callers. IDDiag is not shown, yet
    // idDiag() reads it from the current row.
    GridDiagnosticos->mostrarColumnas({{QStringLiteral("Fecini"), QStringLiteral("F. Inicio")},
                                       {QStringLiteral("Fecfin"), QStringLiteral("F. Fin")},
                                       {QStringLiteral("CodDiag"), QStringLiteral("Cod. CIE 10")},
                                       {QStringLiteral("DescDiag"), QStringLiteral("Diagnostico CIE 10")}});
}

void TPaciente_Osa_Diagnosticos_Resumen::RefrescarDetalle()
{
    // Emptied before reading, so that rows of the diagnosis selected before are not left beside
    // the new one. CDSUsoRecurso is not in this group: its loader either replaces or empties it.
    CDSEvoMedi.emptyDataSet();
    CDSParam.emptyDataSet();
    CDSEvoAnalisis.emptyDataSet();
    CDSPRM.emptyDataSet();
    CDSINCI.emptyDataSet();
    CargarMedicamentosDiagnostico();
    CargarParametrosDiagnostico();
    // The order counts: the lines are loaded, the first is selected, and then its evolution is
    // read from that selection. Parameters and their results follow the same steps, and the
    // incidents also need the medicine row already selected.
    GridMedicamentos->seleccionarFila(0);
    CargarEvolucionTratamiento();
    GridParametros->seleccionarFila(0);
    CargarEvolucionAnalisis();
    CargarPRMDiagnostico();
    CargarIncidenciasMedicamento();
    CargarUsoRecursosDiagnostico();
}

// Shared by the lists that depend on the diagnosis alone. The reader's result replaces the whole
// table; with no diagnosis the database is not asked and the table is emptied.
void TPaciente_Osa_Diagnosticos_Resumen::leerDelDiagnostico(MemTable& tabla,
                                                            const std::function<MemTable(TDM& dm, int idDiag)>& leer)
{
    const int id = idDiag();
    if (id > 0)
        enBaseDeDatos([&](TDM& dm) { tabla = leer(dm, id); });
    else
        tabla.emptyDataSet();
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarMedicamentosDiagnostico()
{
    leerDelDiagnostico(QMedi, MedicamentosDiagnostico);
    GridMedicamentos->mostrarColumnas({{QStringLiteral("IDMedicamento"), QStringLiteral("Código")},
                                       {QStringLiteral("DescMedi"), QStringLiteral("Descripcion")}});
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarEvolucionTratamiento()
{
    // Prepared again before the check, so that without a line or a diagnosis the grid does not go
    // on showing the previous line's history.
    CrearCDSHistoricoTratamiento(CDSEvoMedi);
    // The history is asked for by IDSPD, the line, and not by the medicine's code.
    const int idSPD = GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt();
    const int id = idDiag();
    if (idSPD > 0 && id > 0)
        enBaseDeDatos([&](TDM& dm) { CargarHistoricoTratamiento(dm, idSPD, id, CDSEvoMedi); });
    // Set after the rows are in, and again on each load because the table was prepared afresh
    // above.
    CDSEvoMedi.setIndex({QStringLiteral("IDVersion")}, {QStringLiteral("IDVersion")});
    GridEvolucion->mostrarColumnas({{QStringLiteral("FechaCambio"), QStringLiteral("Fecha Cambio")},
                                    {QStringLiteral("IDMedicamento"), QStringLiteral("CN")},
                                    {QStringLiteral("Inicio"), QStringLiteral("F. Inicio")},
                                    {QStringLiteral("Fin"), QStringLiteral("F. Fin")},
                                    {QStringLiteral("DescMedi"), QStringLiteral("Medicamento")},
                                    {QStringLiteral("Posologia"), QStringLiteral("Posología")},
                                    {QStringLiteral("Causa"), QStringLiteral("Cambio")}});
    // Takes the field's position in the table, not its place in the list of shown columns, hence
    // the lookup by name.
    keepRuleDaysWhole(GridEvolucion, CDSEvoMedi.fieldIndex(QStringLiteral("Posologia")));
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarIncidenciasMedicamento()
{
    // Unlike the history, the incidents are looked up by the medicine's code and not by the line,
    // together with the patient and the diagnosis.
    const int idMedicamento = GridMedicamentos->valorActual(QStringLiteral("IDMedicamento")).toInt();
    const int id = idDiag();
    if (idMedicamento > 0 && id > 0)
        enBaseDeDatos(
            [&](TDM& dm) { CDSINCI = IncidenciasMedicamento(dm, IDPaciCode.toInt(), id, idMedicamento, m_mismo); });
    else
        CDSINCI.emptyDataSet();
    GridIncidencias->mostrarColumnas(
        {{QStringLiteral("Fecha"), QStringLiteral("Fecha")}, {QStringLiteral("Texto"), QStringLiteral("Descripcion")}});
    // Leaves an incident selected so that "Editar" has a row to act on; EditarIncidencia() puts
    // its own row back after this.
    GridIncidencias->seleccionarFila(0);
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarParametrosDiagnostico()
{
    // IDparam stays out of the columns shown but is what the results and the unlinking read from
    // the current row.
    leerDelDiagnostico(CDSParam, ParametrosDiagnostico);
    GridParametros->mostrarColumnas({{QStringLiteral("DescParam"), QStringLiteral("Parametro análisis")}});
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarEvolucionAnalisis()
{
    CrearCDSResultados(CDSEvoAnalisis);
    // Reads the current row of GridParametros, so the caller must have selected one. With 0 for
    // the parameter or the diagnosis nothing is read and the results stay empty.
    const int idParam = GridParametros->valorActual(QStringLiteral("IDparam")).toInt();
    const int id = idDiag();
    if (idParam > 0 && id > 0)
        enBaseDeDatos(
            [&](TDM& dm) { CargarResultadosParametros(dm, IDPaciCode.toInt(), idParam, id, CDSEvoAnalisis); });
    GridAnalisis->mostrarColumnas({{QStringLiteral("Fecha"), QStringLiteral("Fecha Analisis")},
                                   {QStringLiteral("Vmin"), QStringLiteral("L. Minimo")},
                                   {QStringLiteral("Vmax"), QStringLiteral("L. Maximo")},
                                   {QStringLiteral("valor"), QStringLiteral("Resultado")}});
    // Called even when there are no results, so the chart follows the table and does not keep the
    // previous parameter's curve.
    Grafico->cargar(CDSEvoAnalisis);
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarPRMDiagnostico()
{
    // The function fits the reader's form (connection, diagnosis) and is passed as it is. The
    // colours by state were set up once in the constructor.
    leerDelDiagnostico(CDSPRM, PrmDiagnostico);
    GridPRM->mostrarColumnas({{QStringLiteral("FechaIni"), QStringLiteral("Fecha Inicio")},
                              {QStringLiteral("FechaFin"), QStringLiteral("Fecha Fin")},
                              {QStringLiteral("TextoInci"), QStringLiteral("Descripción")},
                              {QStringLiteral("LEstado"), QStringLiteral("Estado")}});
}

void TPaciente_Osa_Diagnosticos_Resumen::CargarUsoRecursosDiagnostico()
{
    // This query needs the patient as well as the diagnosis, so a lambda adds the patient that
    // leerDelDiagnostico() does not pass.
    leerDelDiagnostico(CDSUsoRecurso,
                       [this](TDM& dm, int id) { return UsoRecursosPaciente(dm, IDPaciCode.toInt(), id); });
    GridRecursos->mostrarColumnas({{QStringLiteral("Fecini"), QStringLiteral("F. Inicio")},
                                   {QStringLiteral("Fecfin"), QStringLiteral("F. Fin")},
                                   {QStringLiteral("DescRecurso"), QStringLiteral("Recurso")}});
}

void TPaciente_Osa_Diagnosticos_Resumen::NuevoDiagnostico()
{
    // The dialog's result is not looked at: after a cancel too, the list is reloaded and goes back
    // to its first row, so detail and title have to follow it.
    DlgOsaDiagnosticoNuevo(IDPaciCode.toInt(), this);
    CargarDiagnosticos();
    GridDiagnosticos->seleccionarFila(0);
    RefrescarDetalle();
    titular();
}

bool TPaciente_Osa_Diagnosticos_Resumen::editarDiagnostico()
{
    // The grid takes the key field, the edit and the reload; the result tells the caller whether
    // to refresh what depends on the row. Shared by the button and the double click.
    return GridDiagnosticos->editarActual(
        QStringLiteral("IDDiag"), [this](int id) { DlgOsaDiagnosticoEditar(id, this); },
        [this] { CargarDiagnosticos(); });
}

void TPaciente_Osa_Diagnosticos_Resumen::ModificarDiagnostico()
{
    // When the grid reports false, the detail and the title on screen are left alone.
    if (!editarDiagnostico())
        return;
    RefrescarDetalle();
    titular();
}

void TPaciente_Osa_Diagnosticos_Resumen::EliminarDiagnostico()
{
    if (!GridDiagnosticos->borrarActual(QStringLiteral("IDDiag"), BorrarDiagnostico, [this] { CargarDiagnosticos(); }))
        return;
    // The row that was current has been deleted, so the first of the reloaded list is selected
    // before the detail is read from it.
    GridDiagnosticos->seleccionarFila(0);
    RefrescarDetalle();
    titular();
}

// Shared by the medicines and the parameters: elegir asks the user and returns an id, unir stores
// the link and recargar reads the list again. 0 or less from elegir means nothing was chosen and
// ends it there.
void TPaciente_Osa_Diagnosticos_Resumen::vincular(const std::function<int()>& elegir,
                                                  const std::function<bool(TDM& dm, int idDiag, int id)>& unir,
                                                  void (TPaciente_Osa_Diagnosticos_Resumen::*recargar)())
{
    const int id = idDiag();
    if (id <= 0)
        return;
    // The choice is made before entering enBaseDeDatos(), so the database work covers the link
    // alone and not the time the user takes.
    const int elegido = elegir();
    if (elegido <= 0)
        return;
    // Starts as false, so the list is reloaded just when unir reports a link made; if it returns
    // false the list on screen stays as it is.
    bool nuevo = false;
    enBaseDeDatos([&](TDM& dm) { nuevo = unir(dm, id, elegido); });
    if (nuevo)
        (this->*recargar)();
}

void TPaciente_Osa_Diagnosticos_Resumen::desvincular(CareGrid* grid, const QString& campo,
                                                     const std::function<void(TDM& dm, int idDiag, int id)>& separar,
                                                     void (TPaciente_Osa_Diagnosticos_Resumen::*recargar)())
{
    const int id = idDiag();
    // Both ids are read before the question is asked, so what is unlinked is the row that was
    // current when the user pressed the button.
    const int actual = grid->valorActual(campo).toInt();
    // The order of the tests matters: with no diagnosis or no row the user is not asked for a
    // confirmation that would lead to nothing.
    if (id <= 0 || actual <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([&](TDM& dm) { separar(dm, id, actual); });
    (this->*recargar)();
}

void TPaciente_Osa_Diagnosticos_Resumen::AnadirMedicamento()
{
    const int idPaciente = IDPaciCode.toInt();
    vincular(
        [idPaciente] {
            // The chooser fills linea when it returns true; otherwise the lambda gives 0, which
            // vincular() takes as a cancel.
            LineaElegida linea;
            return elegirLineaTratamiento(idPaciente, QString(), &linea) ? linea.idSPD : 0;
        },
        [idPaciente](TDM& dm, int idDiag, int idSPD) {
            // The lambda adds the patient to the two ids that vincular() passes.
            return VincularLineaDiagnostico(dm, idDiag, idSPD, idPaciente);
        },
        &TPaciente_Osa_Diagnosticos_Resumen::CargarMedicamentosDiagnostico);
}

void TPaciente_Osa_Diagnosticos_Resumen::BorrarMedicamento()
{
    // The link is removed by IDSPD, the line's id; the "Código" on screen is the medicine's and
    // would point to something else.
    desvincular(GridMedicamentos, QStringLiteral("IDSPD"), DesvincularLineaDiagnostico,
                &TPaciente_Osa_Diagnosticos_Resumen::CargarMedicamentosDiagnostico);
}

void TPaciente_Osa_Diagnosticos_Resumen::VerTratamiento()
{
    // The selected line's id goes along with the patient's; with no line selected nothing opens.
    const int line = GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt();
    if (line > 0)
        verTratamientoPaciente(IDPaciCode.toInt(), QString(), line);
}

void TPaciente_Osa_Diagnosticos_Resumen::AnadirIncidencia()
{
    // An incident can be added with no medicine selected: the dialog then gets -1 in place of 0.
    const int idMedicamento = GridMedicamentos->valorActual(QStringLiteral("IDMedicamento")).toInt();
    NewDlgOsa_MEDI_INCI(IDPaciCode.toInt(), idMedicamento > 0 ? idMedicamento : -1, this);
    CargarIncidenciasMedicamento();
}

void TPaciente_Osa_Diagnosticos_Resumen::EditarIncidencia()
{
    // A null id means there is no current incident, while a negative one is a real row, so the two
    // cases are told apart before converting to a number.
    const QVariant id = GridIncidencias->valorActual(QStringLiteral("IDINCI"));
    if (id.isNull())
        return;
    // Incidents with a negative id are not edited: -7 opens for reading in VerIncidencia(), 7 goes
    // on to the editor.
    if (id.toInt() < 0) {
        VerIncidencia();
        return;
    }
    // Kept because the reload selects row 0; without it the user would lose the place in the list
    // after each edit.
    const int row = GridIncidencias->currentRow();
    EditDlgOsa_MEDI_INCI(id.toInt(), false, this);
    CargarIncidenciasMedicamento();
    GridIncidencias->seleccionarFila(row);
}

void TPaciente_Osa_Diagnosticos_Resumen::VerIncidencia()
{
    // The row is used as an index into CDSINCI, so it is checked against both ends first; this
    // also covers an empty list.
    const int row = GridIncidencias->currentRow();
    if (row < 0 || row >= CDSINCI.rowCount())
        return;
    // Shown for reading only: nothing on it looks editable.
    Incidencia i;
    // The incident is put together from the row on screen and not read again, which also serves
    // the rows with a negative id. The medicine comes from the line selected in the other grid, as
    // the incidents' table is not asked for it.
    i.idInci = CDSINCI.value(row, QStringLiteral("IDINCI")).toInt();
    i.idPaciente = IDPaciCode.toInt();
    i.idMedicamento = GridMedicamentos->valorActual(QStringLiteral("IDMedicamento")).toInt();
    i.fecha = CDSINCI.value(row, QStringLiteral("Fecha")).toDate();
    i.texto = CDSINCI.value(row, QStringLiteral("Texto")).toString();
    TdlgOsa_MEDI_INCI dlg(i, true, this);
    dlg.setWindowTitle(osaTxt("CAPTION_EDITAR", "EDITAR"));
    dlg.exec();
}

void TPaciente_Osa_Diagnosticos_Resumen::NuevoRecurso()
{
    // A resource is created under a diagnosis, so without one there is nothing to open. The code
    // and description go with the id, taken from the same row.
    const int id = idDiag();
    if (id <= 0)
        return;
    ShowOsaUsoRecursoNuevo(IDPaciCode.toInt(), id, GridDiagnosticos->valorActual(QStringLiteral("CodDiag")).toString(),
                           GridDiagnosticos->valorActual(QStringLiteral("DescDiag")).toString(), this);
    // Reloaded whatever the dialog's outcome, since its result is not used here.
    CargarUsoRecursosDiagnostico();
}

void TPaciente_Osa_Diagnosticos_Resumen::ModificarRecurso()
{
    // Also answers the double click. The result is ignored, as no other list on the screen depends
    // on the resource selected.
    GridRecursos->editarActual(
        QStringLiteral("IDUsoRecurso"), [this](int id) { ShowOsaUsoRecursoEditar(id, this); },
        [this] { CargarUsoRecursosDiagnostico(); });
}

void TPaciente_Osa_Diagnosticos_Resumen::EliminarRecurso()
{
    // The deleting function is passed to the grid, which calls the reload given as the last
    // argument; no detail hangs from this list, so nothing else is refreshed.
    GridRecursos->borrarActual(QStringLiteral("IDUsoRecurso"), EliminarUsoRecurso,
                               [this] { CargarUsoRecursosDiagnostico(); });
}

void TPaciente_Osa_Diagnosticos_Resumen::AnadirParametro()
{
    // VincularParametroDiagnostico already takes connection, diagnosis and parameter in the order
    // vincular() uses, so it needs no lambda, unlike the medicine's.
    vincular([this] { return ElegirParametroAnalitico(this); }, VincularParametroDiagnostico,
             &TPaciente_Osa_Diagnosticos_Resumen::CargarParametrosDiagnostico);
}

void TPaciente_Osa_Diagnosticos_Resumen::BorrarParametro()
{
    // Removes the link by IDparam, passed with the diagnosis: the parameter is taken off this
    // diagnosis, and the list is read again.
    desvincular(GridParametros, QStringLiteral("IDparam"), DesvincularParametroDiagnostico,
                &TPaciente_Osa_Diagnosticos_Resumen::CargarParametrosDiagnostico);
}

void TPaciente_Osa_Diagnosticos_Resumen::EditarPRM()
{
    // Reached by double click on the grid. IDPRM is not among the columns shown but identifies the
    // row to edit, and the reload brings back its dates, text and state.
    GridPRM->editarActual(
        QStringLiteral("IDPRM"), [this](int id) { EditDlgOsa_PRM(id, this); }, [this] { CargarPRMDiagnostico(); });
}

} // namespace qorv

#include "moc_DiagnosisSummaryScreen.cpp"

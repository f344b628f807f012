/*
 * Shows a patient's diagnoses, edits one of them with its linked treatment lines and analytic
 * parameters, and shows how a treatment line has evolved. The list dialog opens the edit dialog on
 * a diagnosis id and reloads when it closes; the edit dialog works on its own copy of the record,
 * m_d, which Guardar fills from the fields, checks and stores. Links hang on the stored diagnosis
 * id, so adding one saves the record first. The grids sit on tables that are members of their
 * dialogs: a load changes the table's contents and then sets the columns again. Database work runs
 * through enBaseDeDatos or guardarEdicion, which report failures themselves.
 */
#include "care/ui/DiagnosisDialogs.h"

#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/RowActions.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/db/Database.h"
#include "care/ui/CareUi.h"
#include "care/ui/Cie10Picker.h"
#include "care/ui/ParameterDialogs.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/TreatmentHistory.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorv {
// --- The list ---------------------------------------------------------------------

TPaciente_Osa_Diagnosticos::TPaciente_Osa_Diagnosticos(int idPaciente, bool seleccion, QWidget* parent)
    : TQorvDlgForm(parent)
    , IDPaciCode(QString::number(idPaciente))
    , vIselect(seleccion)
{
    setObjectName(QStringLiteral("Paciente_Osa_Diagnosticos"));
    setWindowTitle(osaTxt("CAPTION_MENU_PACI_DIAGNOSTICOS", "Diagnósticos"));
    Ver = namedWidget<QComboBox>(this, "Ver");
    // The order matters: Cargar takes index 0 as "open only", and the menu entries named below
    // follow the same order.
    Ver->addItems({QStringLiteral("Diagnosticos abiertos"), QStringLiteral("Todos los diagnosticos")});
    // The grid keeps the address of lista, so loads assign into that member and never swap it for
    // another table.
    DBGrid1 = new CareGrid(this, "DBGrid1", &lista);
    btnNuevo = namedWidget<QPushButton>(this, "Nuevo1", QStringLiteral("Nuevo"));
    btnModificar = namedWidget<QPushButton>(this, "Modificar1", QStringLiteral("Modificar"));
    btnEliminar = namedWidget<QPushButton>(this, "Eliminar1", QStringLiteral("Eliminar"));
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));
    MainMenu1 = namedWidget<QMenuBar>(this, "MainMenu1");
    MenuVer = namedMenu(MainMenu1, "Ver1", QStringLiteral("Ver"));
    entradasEleccion(MenuVer, Ver, {"DiagnosticosAbiertos1", "TodosLosDiagnosticos1"});
    // Creates the actions "MModificar", "PModificar" and the like, which are looked up by name
    // further down; this call must therefore come before that search.
    PopupMenu1 = menusRegistros(MainMenu1, "Diagnosticos1", QStringLiteral("Diagnosticos"), DBGrid1,
                                {{"Nuevo", "Nuevo", [this] { Nuevo(); }},
                                 {"Modificar", "Modificar", [this] { Modificar(); }},
                                 {"Eliminar", "Eliminar", [this] { Eliminar(); }}});
    auto* l = new QVBoxLayout(this);
    l->setMenuBar(MainMenu1);
    auto* top = new QHBoxLayout;
    top->addWidget(namedWidget<QLabel>(this, "LVer", QStringLiteral("Ver")));
    top->addWidget(Ver);
    top->addStretch();
    top->addWidget(btnNuevo);
    top->addWidget(btnModificar);
    top->addWidget(btnEliminar);
    l->addLayout(top);
    l->addWidget(DBGrid1, 1);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(btnAceptar);
    b->addWidget(btnCancelar);
    l->addLayout(b);
    resize(900, 480);
    // The other choice brings a different list, where the old row number means nothing, so the
    // first row is taken.
    connect(Ver, &QComboBox::currentIndexChanged, this, [this] {
        Cargar();
        if (DBGrid1->rowCount() > 0)
            DBGrid1->selectRow(0);
    });
    QList<QObject*> onRow{btnModificar, btnEliminar};
    // The names are the menu prefix M or the pop-up prefix P plus the entry's name. An entry
    // renamed above but not here would put a null pointer in the list.
    for (const char* name : {"MModificar", "PModificar", "MEliminar", "PEliminar"})
        onRow << findChild<QAction*>(QLatin1String(name));
    enableWithCurrentRow(DBGrid1, onRow);
    connect(btnNuevo, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos::Nuevo);
    connect(btnModificar, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos::Modificar);
    connect(btnEliminar, &QPushButton::clicked, this, &TPaciente_Osa_Diagnosticos::Eliminar);
    connect(btnAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // When picking, a double click chooses the row; otherwise it opens it for editing.
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        if (vIselect)
            accept();
        else
            Modificar();
    });
    formCreated();
    // Registered once per dialog and under its title, so the title has to be set by now; Cargar
    // makes no such call when it reloads.
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    Cargar();
}

void TPaciente_Osa_Diagnosticos::Cargar()
{
    // If the read fails, the assignment does not happen and the previous rows stay in the grid.
    enBaseDeDatos([this](TDM& dm) { lista = DiagnosticosPaciente(dm, IDPaciCode.toInt(), Ver->currentIndex() == 0); });
    DBGrid1->mostrarColumnas({{QStringLiteral("Fecini"), QStringLiteral("F. Inicio")},
                              {QStringLiteral("Fecfin"), QStringLiteral("F. Fin")},
                              {QStringLiteral("CodDiag"), QStringLiteral("Cod. CIE 10")},
                              {QStringLiteral("DescDiag"), QStringLiteral("Diagnostico CIE 10")}});
    // Steps in only when no row is current, so that the buttons tied to the current row have one
    // to work on.
    if (DBGrid1->rowCount() > 0 && DBGrid1->currentRow() < 0)
        DBGrid1->selectRow(0);
}

int TPaciente_Osa_Diagnosticos::idActual() const
{
    // A Null value, given when no row is current, turns into 0, which the callers take as "nothing
    // chosen".
    return DBGrid1->valorActual(QStringLiteral("IDDiag")).toInt();
}

void TPaciente_Osa_Diagnosticos::Nuevo()
{
    // The result is not looked at, because a cancelled dialog may still have stored the diagnosis:
    // its Añadir buttons save before they link. The list is therefore reloaded in any case.
    DlgOsaDiagnosticoNuevo(IDPaciCode.toInt(), this);
    Cargar();
}

void TPaciente_Osa_Diagnosticos::Modificar()
{
    // Id and row are taken before the dialog opens, since the reload after it replaces the rows
    // they refer to.
    const int id = idActual();
    const int row = DBGrid1->currentRow();
    if (id <= 0)
        return;
    DlgOsaDiagnosticoEditar(id, this);
    Cargar();
    // The reload can return fewer rows. From row 2 of three, a list that comes back with two fails
    // the test, and the row Cargar left current stands.
    if (row >= 0 && row < DBGrid1->rowCount())
        DBGrid1->selectRow(row);
}

void TPaciente_Osa_Diagnosticos::Eliminar()
{
    const int id = idActual();
    // The id is tested first, so the question is not asked when there is nothing to delete.
    if (id <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([id](TDM& dm) { BorrarDiagnostico(dm, id); });
    // Runs after a failed deletion too, so the grid shows what is stored and not what was
    // intended.
    Cargar();
}

// Returns the chosen diagnosis id as text, empty when the dialog was cancelled or no row was
// current. `seleccion` changes only what a double click does; ACEPTAR returns the current row
// either way.
QString SeleccionarDiagnostico(int idPaciente, bool seleccion, QWidget* parent)
{
    TPaciente_Osa_Diagnosticos dlg(idPaciente, seleccion, parent);
    dlg.btnAceptar->setVisible(true);
    dlg.btnCancelar->setVisible(true);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    // ACEPTAR closes the list even without a current row, hence the test on the id.
    const int id = dlg.idActual();
    return id > 0 ? QString::number(id) : QString();
}

// --- The diagnosis dialog -------------------------------------------------------------

TDlgOsa_Diagnosticos::TDlgOsa_Diagnosticos(const Diagnostico& d, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_d(d)
{
    setObjectName(QStringLiteral("DlgOsa_Diagnosticos"));
    // An id of 0 marks a diagnosis not stored yet.
    setWindowTitle(d.idDiag == 0 ? osaTxt("CAPTION_NUEVO", "NUEVO") : osaTxt("CAPTION_EDITAR", "EDITAR"));
    // NUEVO or EDITAR by what it edits: the dialog's own title, kept out of
    // the language file (a harvested one would be put back over it).
    markDataField(this);
    FECINI = namedWidget<DateField>(this, "FECINI");
    FECFIN = namedWidget<DateField>(this, "FECFIN");
    btnBlanquearFin = namedWidget<QPushButton>(this, "btnBlanquearFin", QStringLiteral("X"));
    btnBlanquearFin->setFixedWidth(28);
    CodDiag = namedWidget<QLineEdit>(this, "CodDiag");
    DescDiag = namedWidget<QLineEdit>(this, "DescDiag");
    showStartWhenLeft(DescDiag);
    btnBuscar = namedWidget<QPushButton>(this, "btnBuscar", QStringLiteral("BUSCAR"));
    Notas = namedWidget<QPlainTextEdit>(this, "Notas");
    Notas->setMaximumHeight(80);
    Paginas = namedWidget<QTabWidget>(this, "Paginas");
    auto* pm = namedWidget<QWidget>(Paginas, "TMedicamentos");
    auto* pp = namedWidget<QWidget>(Paginas, "TParametros");
    Paginas->addTab(pm, QStringLiteral("Medicamentos"));
    Paginas->addTab(pp, QStringLiteral("Parámetros analíticos"));
    GridMedicamentos = new CareGrid(pm, "GridMedicamentos", &medicamentos);
    GridParametros = new CareGrid(pp, "GridParametros", &parametros);
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));

    // Builds a page's row of buttons and returns them in the order given. The connections below go
    // by position, bm[0] being "Añadir" and bm[3] the evolution of the treatment, so a button
    // inserted in the middle shifts those after it.
    const auto botones = [](QWidget* page, std::initializer_list<std::pair<const char*, const char*>> list) {
        auto* row = new QHBoxLayout;
        QList<QPushButton*> out;
        for (const auto& [name, text] : list) {
            auto* b = namedWidget<QPushButton>(page, name, QString::fromUtf8(text));
            row->addWidget(b);
            out << b;
        }
        row->addStretch();
        return std::pair{row, out};
    };
    auto [filaM, bm] = botones(pm,
                               {{"AnadirMedicamento", "Añadir"},
                                {"BorrarMedicamento", "Borrar"},
                                {"VerTratamientoActual", "Ver Tratamiento actual del paciente (COMPLETO)"},
                                {"VerEvolucionTratamiento", "Ver evolución de tratamiento del Medicamento"}});
    auto* lm = new QVBoxLayout(pm);
    lm->addLayout(filaM);
    lm->addWidget(GridMedicamentos, 1);
    auto [filaP, bp] = botones(pp,
                               {{"AnadirParametro", "Añadir"},
                                {"BorrarParametro", "Borrar"},
                                {"VerEvolucionParametro", "Evolución parámetros analíticos"}});
    auto* lp = new QVBoxLayout(pp);
    lp->addLayout(filaP);
    lp->addWidget(GridParametros, 1);

    auto* g = new QGridLayout;
    g->addWidget(namedWidget<QLabel>(this, "LFecIni", QStringLiteral("FECHA INICIO")), 0, 0);
    g->addWidget(FECINI, 0, 1);
    g->addWidget(namedWidget<QLabel>(this, "LFecFin", QStringLiteral("FECHA FIN")), 0, 2);
    auto* fin = new QHBoxLayout;
    fin->addWidget(FECFIN);
    fin->addWidget(btnBlanquearFin);
    g->addLayout(fin, 0, 3);
    g->addWidget(namedWidget<QLabel>(this, "LDiag", QStringLiteral("DIAGNOSTICO CIE_10")), 1, 0);
    g->addWidget(CodDiag, 1, 1);
    g->addWidget(DescDiag, 1, 2, 1, 2);
    g->addWidget(btnBuscar, 1, 4);
    g->addWidget(namedWidget<QLabel>(this, "LNotas", QStringLiteral("NOTAS")), 2, 0);
    g->addWidget(Notas, 2, 1, 1, 4);
    g->setColumnStretch(2, 1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(g);
    l->addWidget(Paginas, 1);
    l->addLayout(buttonRow({btnAceptar, btnCancelar}));
    resize(900, 600);

    // Fills the fields from m_d; the reload after a conflicting save uses the same method.
    mostrar();
    Paginas->setCurrentIndex(0);

    // A null QDate empties the field, and leerCampos carries whatever the field then holds into
    // the record.
    connect(btnBlanquearFin, &QPushButton::clicked, this, [this] { FECFIN->setDate(QDate()); });
    connect(btnBuscar, &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::Buscar);
    connect(bm[0], &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::AnadirMedicamento);
    connect(bm[1], &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::BorrarMedicamento);
    connect(bm[2], &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::VerTratamiento);
    connect(bm[3], &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::VerEvolucionTratamiento);
    connect(bp[0], &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::AnadirParametro);
    connect(bp[1], &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::BorrarParametro);
    connect(bp[2], &QPushButton::clicked, this, &TDlgOsa_Diagnosticos::VerEvolucionParametro);
    // Closes only after a successful save; a failed check leaves the dialog open with what was
    // typed.
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (Guardar())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
    CargarPestanas();
}

// The ids in m_d are left alone: they come from the record the dialog was opened on or last
// stored. A new field has to be added here and in mostrar, its counterpart.
void TDlgOsa_Diagnosticos::leerCampos()
{
    m_d.inicio = FECINI->date();
    m_d.fin = FECFIN->date();
    m_d.codigo = CodDiag->text();
    m_d.descripcion = DescDiag->text();
    m_d.notas = Notas->toPlainText();
}

bool TDlgOsa_Diagnosticos::Guardar()
{
    if (!DM)
        return false;
    leerCampos();
    CareCheck p;
    // Two different outcomes: false means the check itself could not run, and the failure has been
    // reported; a problem found by the check arrives in p.
    if (!enBaseDeDatos([&](TDM& dm) {
            // The check may ask the user something while it runs, and any answer but yes counts as
            // declined.
            p = ComprobarDiagnostico(dm, m_d, [](const QString& q) { return Confirmar(q) == kAnswerYes; });
        }))
        return false;
    if (p) {
        // A declined question also ends here: nothing is shown for it, yet the save is stopped.
        mostrarProblema(this, *p);
        return false;
    }
    return guardarEdicion(
        this,
        [this](TDM& dm) {
            // For a new diagnosis this is where the id is born. Reading the row back puts it in
            // m_d, so the links made next, and a second save, refer to the stored row and not to
            // id 0.
            const int id = GuardarDiagnostico(dm, m_d);
            // From now on the dialog edits the stored row.
            if (auto stored = LeerDiagnostico(dm, id))
                m_d = *stored;
            // Shows the code as it was stored, which need not be as it was typed.
            CodDiag->setText(m_d.codigo);
        },
        [this](TDM& dm) {
            // Runs when another workstation changed the record first. The stored version replaces
            // m_d and the fields, so unsaved typing gives way to it; false tells guardarEdicion
            // that the row is gone.
            const std::optional<Diagnostico> ahora = LeerDiagnostico(dm, m_d.idDiag);
            if (!ahora)
                return false;
            m_d = *ahora;
            mostrar();
            return true;
        });
}

void TDlgOsa_Diagnosticos::mostrar()
{
    FECINI->setDate(m_d.inicio);
    FECFIN->setDate(m_d.fin);
    CodDiag->setText(m_d.codigo);
    DescDiag->setText(m_d.descripcion);
    Notas->setPlainText(m_d.notas);
}

void TDlgOsa_Diagnosticos::CargarPestanas()
{
    enBaseDeDatos([this](TDM& dm) {
        // Both tables are read by the diagnosis id in m_d, so after a first save they belong to
        // the new row.
        medicamentos = MedicamentosDiagnostico(dm, m_d.idDiag);
        parametros = ParametrosDiagnostico(dm, m_d.idDiag);
    });
    GridMedicamentos->mostrarColumnas({{QStringLiteral("IDMedicamento"), QStringLiteral("Código")},
                                       {QStringLiteral("DescMedi"), QStringLiteral("Descripcion")}});
    GridParametros->mostrarColumnas({{QStringLiteral("DescParam"), QStringLiteral("Parametro análisis")}});
}

void TDlgOsa_Diagnosticos::Buscar()
{
    QString codigo, descripcion;
    // A cancelled picker leaves code and description as they were; a choice replaces both, so the
    // two stay a pair.
    if (SeleccionarCie10(this, &codigo, &descripcion)) {
        CodDiag->setText(codigo);
        DescDiag->setText(descripcion);
    }
}

void TDlgOsa_Diagnosticos::AnadirMedicamento()
{
    // The link needs a stored diagnosis, and a new one has id 0 until Guardar succeeds. The save
    // stands even if the picker is then cancelled.
    if (!Guardar())
        return;
    LineaElegida linea;
    // The empty version asks for the patient's current lines.
    if (!elegirLineaTratamiento(m_d.idPaciente, QString(), &linea) || linea.idSPD <= 0)
        return;
    enBaseDeDatos([&](TDM& dm) { VincularLineaDiagnostico(dm, m_d.idDiag, linea.idSPD, m_d.idPaciente); });
    CargarPestanas();
}

void TDlgOsa_Diagnosticos::BorrarMedicamento()
{
    // IDSPD is not among the columns shown, but the row still carries it, and the link is found by
    // it. Nothing is saved first, so edits pending in the fields stay pending.
    const int idSPD = GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt();
    if (idSPD <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([&](TDM& dm) { DesvincularLineaDiagnostico(dm, m_d.idDiag, idSPD); });
    CargarPestanas();
}

void TDlgOsa_Diagnosticos::VerTratamiento()
{
    // A current medicine row is required, but its line is not handed on: the button shows the
    // complete treatment.
    if (GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt() > 0)
        verTratamientoPaciente(m_d.idPaciente, QString());
}

void TDlgOsa_Diagnosticos::VerEvolucionTratamiento()
{
    const int idSPD = GridMedicamentos->valorActual(QStringLiteral("IDSPD")).toInt();
    if (idSPD <= 0)
        return;
    // The patient's history is loaded before the dialog opens, because the dialog reads its rows
    // in its constructor.
    enBaseDeDatos([&](TDM& dm) { CargaCDSHistorico(dm, m_d.idPaciente); });
    ShowDiagMediEvo(idSPD, m_d.idDiag, this);
}

void TDlgOsa_Diagnosticos::AnadirParametro()
{
    // Saved first for the same reason as with a medicine: the link is stored under the diagnosis
    // id.
    if (!Guardar())
        return;
    // Zero or less means that no parameter was chosen.
    const int idParam = ElegirParametroAnalitico(this);
    if (idParam <= 0)
        return;
    enBaseDeDatos([&](TDM& dm) { VincularParametroDiagnostico(dm, m_d.idDiag, idParam); });
    CargarPestanas();
}

void TDlgOsa_Diagnosticos::BorrarParametro()
{
    const int idParam = GridParametros->valorActual(QStringLiteral("IDparam")).toInt();
    if (idParam <= 0 || !confirmarBorrado())
        return;
    enBaseDeDatos([&](TDM& dm) { DesvincularParametroDiagnostico(dm, m_d.idDiag, idParam); });
    CargarPestanas();
}

void TDlgOsa_Diagnosticos::VerEvolucionParametro()
{
    const int idParam = GridParametros->valorActual(QStringLiteral("IDparam")).toInt();
    // The diagnosis goes along with the patient and the parameter, and nothing opens without a
    // current row.
    if (idParam > 0)
        ShowEvolucionParametros(m_d.idPaciente, idParam, m_d.idDiag, this);
}

bool DlgOsaDiagnosticoNuevo(int idPaciente, QWidget* parent)
{
    // Only the patient is set; the id keeps its default, and the dialog gives it a value at the
    // first save.
    Diagnostico d;
    d.idPaciente = idPaciente;
    TDlgOsa_Diagnosticos dlg(d, parent);
    // False means that ACEPTAR did not close the dialog, not that nothing was stored: an Añadir
    // may have saved the diagnosis before CANCELAR.
    return dlg.exec() == QDialog::Accepted;
}

bool DlgOsaDiagnosticoEditar(int idDiag, QWidget* parent)
{
    std::optional<Diagnostico> d;
    // Gives up both when the read fails and when the diagnosis no longer exists; only the first is
    // reported, by enBaseDeDatos.
    if (!enBaseDeDatos([&](TDM& dm) { d = LeerDiagnostico(dm, idDiag); }) || !d)
        return false;
    TDlgOsa_Diagnosticos dlg(*d, parent);
    return dlg.exec() == QDialog::Accepted;
}

// --- Treatment evolution -----------------------------------------------------------------

TDlgDiagMediEvo::TDlgDiagMediEvo(int idSPD, int idDiag, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgDiagMediEvo"));
    setWindowTitle(QStringLiteral("Evolucón del tratamiento"));
    DBGrid1 = new CareGrid(this, "DBGrid1", &evolucion);
    btnCerrar = namedWidget<QPushButton>(this, "btnCerrar", QStringLiteral("CERRAR"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(DBGrid1, 1);
    l->addLayout(buttonRow({btnCerrar}));
    resize(1000, 420);
    connect(btnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TDlgDiagMediEvo::VerVersion);
    formCreated();
    // The rows are written into the member the grid already points at, so the grid need not be
    // told of a new table.
    enBaseDeDatos([&](TDM& dm) { CargarHistoricoTratamiento(dm, idSPD, idDiag, evolucion); });
    DBGrid1->mostrarColumnas({{QStringLiteral("IDMedicamento"), QStringLiteral("CN")},
                              {QStringLiteral("DescMedi"), QStringLiteral("Medicamento")},
                              {QStringLiteral("Inicio"), QStringLiteral("F. Inicio")},
                              {QStringLiteral("Fin"), QStringLiteral("F. Fin")},
                              {QStringLiteral("Posologia"), QStringLiteral("Posología")},
                              {QStringLiteral("Causa"), QStringLiteral("Cambio")},
                              {QStringLiteral("FechaCambio"), QStringLiteral("Fecha Cambio")}});
    // Has to come after the load, since the widths are measured on the rows present.
    DBGrid1->resizeColumnsToContents();
}

void TDlgDiagMediEvo::VerVersion()
{
    // Without a data module there is no user to check, and the answer is the same refusal as for a
    // user who is not an administrator.
    if (!DM || !DM->Usuario_isAdmin()) {
        MensajeAviso(osaTxt("WRN_CAMBIO_TRATAMIENTO", "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
        return;
    }
    ScreenOpeners* screens = careScreens();
    // The editor is reached through the table of screen openers; where it is not registered, the
    // double click does nothing.
    if (!screens || !screens->contains(screenname::TreatmentLineEditor))
        return;
    // A copy of the shared context, so the arguments set below apply to this opening alone.
    ScreenContext c = screens->context();
    // ID and IDVersion come from the current row and together name the version of the line to
    // show.
    c.arguments = {{QStringLiteral("idSPD"), DBGrid1->valorActual(QStringLiteral("ID"))},
                   {QStringLiteral("version"), DBGrid1->valorActual(QStringLiteral("IDVersion"))},
                   {QStringLiteral("readOnly"), true}};
    screens->open(screenname::TreatmentLineEditor, c);
}

void ShowDiagMediEvo(int idSPD, int idDiag, QWidget* parent)
{
    // Modal: returns once the user closes the dialog, and its table goes with it.
    TDlgDiagMediEvo dlg(idSPD, idDiag, parent);
    dlg.exec();
}

} // namespace qorv

#include "moc_DiagnosisDialogs.cpp"

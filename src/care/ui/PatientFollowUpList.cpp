/*
 * Runs a patient's follow-up list from a definition that supplies its columns, its menu and the
 * functions that read, create, edit, delete and print records. The screen itself holds the grid,
 * the buttons and the table, and routes button, double click and menu to the same methods.
 * Creating a record reloads the list afterwards, while editing and deleting hand the reload to the
 * grid as a callback. The constructor only builds the widgets: iniciar has to be called afterwards
 * to log the access and read the first records.
 */
#include "care/ui/PatientFollowUpList.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/RowActions.h"
#include "care/ui/CareUi.h"
#include "care/ui/ListingUi.h"
#include "data/Lopd.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

// The base class is initialised before the members, so it reads the name, title and help from def
// before m_def takes its contents. From there on the body has to use m_def.
ListaSeguimientoPaciente::ListaSeguimientoPaciente(const ScreenContext& context, ListaSeguimiento def,
                                                   const QString& idPaciCode, QWidget* parent)
    : QorvScreen(context, def.nombre, def.titulo, def.ayuda, parent)
    , IDPaciCode(idPaciCode)
    , m_def(std::move(def))
{
    LTitulo = lblTitulo;
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    LAlta = namedWidget<QLabel>(this, "LAlta", textoAltaBaja(idPaciCode.toInt()));
    markDataField(LAlta);
    DBGrid1 = new CareGrid(this, "DBGrid1", &lista);
    btnNuevo = namedWidget<QPushButton>(this, "Nuevo1", QStringLiteral("Nuevo"));
    btnModificar = namedWidget<QPushButton>(this, "Modificar1", QStringLiteral("Modificar"));
    btnEliminar = namedWidget<QPushButton>(this, "Eliminar1", QStringLiteral("Eliminar"));
    auto* top = new QHBoxLayout;
    top->addWidget(LAlta);
    top->addStretch();
    top->addWidget(btnNuevo);
    top->addWidget(btnModificar);
    top->addWidget(btnEliminar);
    body()->addLayout(top);
    body()->addWidget(DBGrid1, 1);
    connect(btnNuevo, &QPushButton::clicked, this, [this] { Nuevo(); });
    connect(btnModificar, &QPushButton::clicked, this, [this] { Modificar(); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { Modificar(); });
    connect(btnEliminar, &QPushButton::clicked, this, [this] { Eliminar(); });
    reportOutput = [this](const labels::Document& doc) { showCareReport(doc, this); };
    enableWithCurrentRow(DBGrid1, {btnModificar, btnEliminar});
    // A definition without a menu title ends here with buttons only: neither the menu bar entry
    // nor the grid's context menu is built.
    if (m_def.menu.isEmpty())
        return;
    addFileCloseMenu("Exit1");
    MenuRegistros = menuBar()->addMenu(m_def.menu);
    MenuRegistros->setObjectName(QStringLiteral("MenuRegistros"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const struct {
        const char* caption;
        void (ListaSeguimientoPaciente::*run)();
    } entries[] = {{"Nuevo", &ListaSeguimientoPaciente::Nuevo},
                   {"Modificar", &ListaSeguimientoPaciente::Modificar},
                   {"Eliminar", &ListaSeguimientoPaciente::Eliminar},
                   {"Imprimir", &ListaSeguimientoPaciente::Imprimir}};
    for (const auto& e : entries) {
        // A list without a printout offers none.
        if (e.run == &ListaSeguimientoPaciente::Imprimir && !m_def.imprimir)
            continue;
        for (QMenu* m : {MenuRegistros, PopupMenu1}) {
            QAction* a = m->addAction(QString::fromLatin1(e.caption));
            // The prefix tells the two copies of an entry apart, as in MModificar and PModificar.
            // The lookup below finds the actions by these names, so a changed caption has to be
            // changed there too.
            a->setObjectName((m == MenuRegistros ? QStringLiteral("M") : QStringLiteral("P"))
                             + QLatin1String(e.caption));
            // The method pointer is copied into the lambda, because the loop variable and the
            // local table are gone by the time the action is triggered.
            connect(a, &QAction::triggered, this, [this, run = e.run] { (this->*run)(); });
        }
    }
    QList<QObject*> onRow;
    for (const char* name : {"MModificar", "PModificar", "MEliminar", "PEliminar"})
        onRow << findChild<QAction*>(QLatin1String(name));
    enableWithCurrentRow(DBGrid1, onRow);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
}

void ListaSeguimientoPaciente::iniciar()
{
    formCreated();
    // The consultation is logged before the records are read, so the entry is made even if the
    // read then fails.
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    Cargar();
}

void ListaSeguimientoPaciente::Cargar()
{
    enBaseDeDatos([this](TDM& dm) { lista = m_def.leer(dm, idPaciente()); });
    DBGrid1->mostrarColumnas(m_def.columnas);
    // The list stands on its first record, as it shows it: Modificar and
    // Eliminar act on it without a click first.
    if (DBGrid1->rowCount() > 0 && DBGrid1->currentRow() < 0)
        DBGrid1->selectRow(0);
}

void ListaSeguimientoPaciente::Nuevo()
{
    m_def.nuevo(idPaciente(), this);
    Cargar();
}

void ListaSeguimientoPaciente::Modificar()
{
    // The grid receives the id field's name, the edit to run on that id, and the reload.
    DBGrid1->editarActual(
        m_def.campoId, [this](int id) { m_def.editar(id, this); }, [this] { Cargar(); });
}

void ListaSeguimientoPaciente::Imprimir()
{
    // The menu already leaves out Imprimir when there is no printout; this check covers a direct
    // call.
    if (!m_def.imprimir)
        return;
    labels::Document doc;
    QStringList overflow;
    // The document and the overflow list are filled by the same call, so the check below has to
    // wait for it; if the call fails nothing is printed.
    if (!enBaseDeDatos([&](TDM& dm) { doc = m_def.imprimir(dm, lista, idPaciente(), &overflow); }))
        return;
    // A record that does not fit a page is not printed cut.
    if (!overflow.isEmpty()) {
        MensajeError(QStringLiteral("NO CABE EN UNA PAGINA: ") + overflow.join(QStringLiteral(", ")));
        return;
    }
    if (reportOutput)
        reportOutput(doc);
}

void ListaSeguimientoPaciente::Eliminar()
{
    // The definition may veto the deletion after looking at the grid. Without such a check the
    // request goes straight to the grid.
    if (m_def.borrable && !m_def.borrable(*DBGrid1))
        return;
    DBGrid1->borrarActual(m_def.campoId, m_def.borrar, [this] { Cargar(); });
}

} // namespace qorv

#include "moc_PatientFollowUpList.cpp"

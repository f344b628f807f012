#include "care/ui/PatientFollowUpList.h"

#include "care/ui/CareUi.h"
#include "data/Lopd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

ListaSeguimientoPaciente::ListaSeguimientoPaciente(const ScreenContext& context, ListaSeguimiento def, const QString& idPaciCode,
                                                   QWidget* parent)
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
}

void ListaSeguimientoPaciente::iniciar()
{
    formCreated();
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    Cargar();
}

void ListaSeguimientoPaciente::Cargar()
{
    enBaseDeDatos([this](TDM& dm) { lista = m_def.leer(dm, idPaciente()); });
    DBGrid1->mostrarColumnas(m_def.columnas);
}

void ListaSeguimientoPaciente::Nuevo()
{
    m_def.nuevo(idPaciente(), this);
    Cargar();
}

void ListaSeguimientoPaciente::Modificar()
{
    DBGrid1->editarActual(m_def.campoId, [this](int id) { m_def.editar(id, this); }, [this] { Cargar(); });
}

void ListaSeguimientoPaciente::Eliminar()
{
    if (m_def.borrable && !m_def.borrable(*DBGrid1))
        return;
    DBGrid1->borrarActual(m_def.campoId, m_def.borrar, [this] { Cargar(); });
}

} // namespace qorv

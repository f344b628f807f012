/*
 * Shows the user table in a grid and routes the menu, button and double-click actions to the
 * dialogs and store calls that change it. Refrescar is the centre: it replaces m_users, which the
 * model, the row colours and currentId read, and restores the selection by user id. Showing the
 * screen and each successful add, edit or deactivation lead back to it. Managing users passes
 * through requireUserManager first, while changing the current user does not. The search fields
 * only move the selection; they filter nothing.
 */
#include "app/ui/UsersScreen.h"

#include "app/ui/LoginDialog.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/PasswordPolicyDialog.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/UserDialog.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/SecurityStore.h"
#include "settings/Seguridad.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {
namespace {

// The grid's columns, as userListTable() lays them out.
enum Column { ColUsuario = 0, ColNombre, ColClave, ColPerfil, ColSupUser, ColId, ColActivo };

} // namespace

TFormUsuarios::TFormUsuarios(QWidget* parent)
    : TFormUsuarios(ScreenContext(), parent)
{
}

TFormUsuarios::TFormUsuarios(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormUsuarios"), QStringLiteral("USUARIOS"), 16, parent)
{
    MainMenu = menuBar();
    QMenu* archivo = MainMenu->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    actCerrar = archivo->addAction(QStringLiteral("Cerrar"));
    actCerrar->setObjectName(QStringLiteral("Cerrar1"));
    QMenu* usuario = MainMenu->addMenu(QStringLiteral("Usuario"));
    usuario->setObjectName(QStringLiteral("Usuario1"));
    actNuevo = usuario->addAction(QStringLiteral("Nuevo"));
    actNuevo->setObjectName(QStringLiteral("Nuevo1"));
    actEditar = usuario->addAction(QStringLiteral("Editar"));
    actEditar->setObjectName(QStringLiteral("Editar1"));
    actBorrar = usuario->addAction(QStringLiteral("Borrar"));
    actBorrar->setObjectName(QStringLiteral("Borrar1"));
    usuario->addSeparator();
    actCambioUsuario = usuario->addAction(QStringLiteral("Cambio Usuario"));
    actCambioUsuario->setObjectName(QStringLiteral("CambioUsuario1"));
    QMenu* config = MainMenu->addMenu(QStringLiteral("Configuración"));
    config->setObjectName(QStringLiteral("Configuracion1"));
    actPreferencias = config->addAction(QStringLiteral("Preferencias"));
    actPreferencias->setObjectName(QStringLiteral("Preferencias1"));

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    // The context menu holds the same action objects as the menu bar, so a single connection for
    // each action serves both.
    PopupMenu->addAction(actNuevo);
    PopupMenu->addAction(actEditar);
    PopupMenu->addAction(actBorrar);

    btnNuevo = namedWidget<QToolButton>(this, "btnNuevo");
    btnNuevo->setText(QStringLiteral("+"));
    btnNuevo->setToolTip(QStringLiteral("Nuevo"));

    // Hidden labels hold the column titles, so that they follow the
    // translation.
    const char* titleNames[4] = {"lblColUsuario", "lblColNombre", "lblColClave", "lblColPerfil"};
    const QString titleTexts[4] = {QStringLiteral("USUARIO"), QStringLiteral("NOMBRE COMPLETO"),
                                   QStringLiteral("CLAVE"), QStringLiteral("PERFIL")};
    // The index is also the grid column: Refrescar passes the four label texts to the grid in this
    // order.
    for (int i = 0; i < 4; ++i) {
        m_titles[i] = new QLabel(titleTexts[i], this);
        m_titles[i]->setObjectName(QString::fromLatin1(titleNames[i]));
        m_titles[i]->setVisible(false);
    }

    // The two search fields sit over the columns they search, as wide as
    // them (placeSearchFields).
    m_searchBar = namedWidget<QWidget>(this, "pnlBuscar");
    edtUsuario = namedWidget<QLineEdit>(m_searchBar, "edtUsuario");
    edtUsuario->setPlaceholderText(QStringLiteral("USUARIO"));
    edtNombre = namedWidget<QLineEdit>(m_searchBar, "edtNombre");
    edtNombre->setPlaceholderText(QStringLiteral("NOMBRE COMPLETO"));

    m_users = MemTable(QStringLiteral("cdsUsuarios"));
    // The model keeps the address of m_users. Refrescar therefore assigns new contents to that
    // member and tells the model, and the member must outlive the model's use of it.
    m_model = new MemTableModel(&m_users, this);
    DBGrid1 = namedWidget<QorvGrid>(this, "DBGrid1");
    DBGrid1->setSourceModel(m_model);
    // The colour comes from a column that Refrescar hides, so it is looked up in m_users and not
    // in the visible cells. An empty brush leaves the normal colour.
    DBGrid1->setRowForeground(
        [this](int row) { return m_users.value(row, ColActivo).toInt() == 0 ? QBrush(Qt::red) : QBrush(); });
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    // The 2 added here is taken off again in placeSearchFields: a field that wants 24 pixels gets
    // a bar of 26 and is set to 24 high.
    m_searchBar->setFixedHeight(edtUsuario->sizeHint().height() + 2);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(DBGrid1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(btnNuevo);
    side->addStretch();
    gridRow->addLayout(side);
    body()->addWidget(m_searchBar);
    body()->addLayout(gridRow, 1);

    formCreated();

    connect(actNuevo, &QAction::triggered, this, &TFormUsuarios::NuevoClick);
    connect(btnNuevo, &QToolButton::clicked, this, &TFormUsuarios::NuevoClick);
    connect(actEditar, &QAction::triggered, this, &TFormUsuarios::EditarClick);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { EditarClick(); });
    connect(actBorrar, &QAction::triggered, this, &TFormUsuarios::BorrarClick);
    connect(actCambioUsuario, &QAction::triggered, this, &TFormUsuarios::CambioUsuarioClick);
    connect(actPreferencias, &QAction::triggered, this, &TFormUsuarios::PreferenciasClick);
    connect(actCerrar, &QAction::triggered, this, &TFormUsuarios::SalirClick);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(edtUsuario, &QLineEdit::textChanged, this,
            [this](const QString& t) { search(QStringLiteral("username"), t); });
    connect(edtNombre, &QLineEdit::textChanged, this,
            [this](const QString& t) { search(QStringLiteral("Nombre"), t); });
    // Queued, so that the positions are read once the header has finished its own layout and not
    // in the middle of its signal.
    const auto placeLater = [this] {
        QMetaObject::invokeMethod(this, &TFormUsuarios::placeSearchFields, Qt::QueuedConnection);
    };
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, placeLater);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::geometriesChanged, this, placeLater);
}

void TFormUsuarios::placeSearchFields()
{
    const QList<QLineEdit*> fields{edtUsuario, edtNombre};
    for (int c = 0; c < fields.size(); ++c) {
        // The column's left edge goes from grid viewport to screen to search bar, since the grid
        // and the bar need not start at the same x. With the column at 200, the viewport 10 in and
        // the bar 4 in, the field starts at 206. The screen is the common ancestor that both
        // mappings require.
        const QPoint left = m_searchBar->mapFrom(
            this, DBGrid1->viewport()->mapTo(this, QPoint(DBGrid1->columnViewportPosition(c), 0)));
        // The width is kept from going negative: a column of width 0 would otherwise give -2.
        fields[c]->setGeometry(left.x(), 0, qMax(0, DBGrid1->columnWidth(c) - 2), m_searchBar->height() - 2);
    }
}

void TFormUsuarios::resizeEvent(QResizeEvent* event)
{
    QorvScreen::resizeEvent(event);
    // Queued for the same reason as the header signals: the grid's columns may not have their new
    // widths yet.
    QMetaObject::invokeMethod(this, &TFormUsuarios::placeSearchFields, Qt::QueuedConnection);
}

void TFormUsuarios::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    Refrescar();
}

void TFormUsuarios::Refrescar()
{
    // Must be taken before m_users is replaced, because currentId looks the grid row up in that
    // table. The id is kept rather than the row number, as rows may shift between two reads.
    const int keep = currentId();
    TDM* dm = context().dataModule;
    if (!dm)
        return;
    try {
        // If the read throws, the assignment never happens and the old rows stay on show.
        m_users = userListTable(*dm);
        m_model->refresh();
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
        return;
    }
    // The titles are read from the hidden labels on each refresh, so a changed translation shows
    // up the next time the list is read.
    DBGrid1->setColumnTitles({m_titles[0]->text(), m_titles[1]->text(), m_titles[2]->text(), m_titles[3]->text()});
    // Columns 4 to 6 are hidden but remain in m_users, where currentId and the row colour need
    // them.
    for (int c = ColSupUser; c <= ColActivo; ++c)
        DBGrid1->setColumnHidden(c, true);
    if (keep)
        selectId(keep);
    // Covers the first load and a kept user who has left the list: when no row is current, the
    // first is taken, so that edit and delete have a user to act on.
    if (currentId() == 0 && DBGrid1->rowCount() > 0)
        DBGrid1->selectRow(0);
    placeSearchFields();
}

int TFormUsuarios::currentId() const
{
    const int r = DBGrid1->currentRow();
    // The grid's row is checked against the table before use. 0 stands for no user, and the
    // callers test for it before acting.
    if (r < 0 || r >= m_users.rowCount())
        return 0;
    return m_users.value(r, ColId).toInt();
}

void TFormUsuarios::selectId(int id)
{
    // An id that is not in the table leaves the selection alone.
    const int r = m_users.locate(QStringList{QStringLiteral("idUsuario")}, QVariantList{id});
    if (r >= 0)
        DBGrid1->selectRow(r);
}

void TFormUsuarios::search(const QString& column, const QString& text)
{
    if (text.isEmpty())
        return;
    // The first row in table order whose value begins with the text wins, whatever the case: "an"
    // finds "Ana" but not "Juan". Without a match, or with an empty text, the current row stays.
    for (int r = 0; r < m_users.rowCount(); ++r) {
        if (m_users.value(r, column).toString().startsWith(text, Qt::CaseInsensitive)) {
            DBGrid1->selectRow(r);
            return;
        }
    }
}

bool TFormUsuarios::requireUserManager()
{
    // Starts as refused, so a missing data module or a failed check ends in the same refusal as a
    // user without the right; the exception goes to the log only.
    bool allowed = false;
    try {
        allowed = context().dataModule && canManageUsers(*context().dataModule);
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: SEGURIDAD: ") + QString::fromUtf8(e.what()));
    }
    // On the first day the refusal comes right after the pharmacist was
    // added: it says what to do next.
    return requireProfile(allowed,
                          msgSoloAdministrador() + QLatin1Char('\n')
                              + Lng(QStringLiteral("MSG_SEG_LOGIN_FARMACEUTICO"),
                                    QStringLiteral("CIERRE ESTA PANTALLA E INICIE SESION (LOGIN) CON UN "
                                                   "USUARIO DE PERFIL FARMACEUTICO PARA GESTIONAR LOS USUARIOS")));
}

void TFormUsuarios::NuevoClick()
{
    if (!requireUserManager())
        return;
    if (ShowUsuarioNuevo(this) == QDialog::Accepted)
        Refrescar();
}

void TFormUsuarios::EditarClick()
{
    const int id = currentId();
    if (id == 0)
        return;
    if (!requireUserManager())
        return;
    // Brings the list up to date before editing. The id was taken beforehand, so the dialog still
    // opens on the user chosen even if this refresh moves the current row.
    Refrescar();
    if (ShowUsuarioEditar(id, this) == QDialog::Accepted)
        Refrescar();
}

void TFormUsuarios::BorrarClick()
{
    const int id = currentId();
    if (id == 0)
        return;
    if (!requireUserManager())
        return;
    // Any answer other than yes leaves the user untouched. The id was read before the question, so
    // the user acted on is the one selected at the click.
    if (Confirmar(
            Lng(QStringLiteral("QST_ELIMINAR_USUARIO"), QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL USUARIO?")))
        != kAnswerYes)
        return;
    try {
        // The user is deactivated rather than removed, so the row can come back in red after the
        // refresh.
        deactivateUser(id);
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
        return;
    }
    Refrescar();
}

void TFormUsuarios::CambioUsuarioClick()
{
    // A cancelled login keeps the failures counted so far: resetting them
    // here would let cancel-and-retry get round the lock-out.
    ShowLogin(this);
}

void TFormUsuarios::PreferenciasClick()
{
    if (!requireUserManager())
        return;
    ShowSegurSettings(this);
}

void TFormUsuarios::closeScreen()
{
    // Clearing fires textChanged with an empty text, which search ignores, so the current row does
    // not move.
    edtUsuario->clear();
    edtNombre->clear();
}

TFormUsuarios* ShowUsuarios(const ScreenContext& context)
{
    // The screen is identified by its type, and the factory makes that same type, which is what
    // the cast relies on. The lambda holds its own copy of the context, so it does not depend on
    // the caller's reference.
    return static_cast<TFormUsuarios*>(ShowEmbeddedForm(
        std::type_index(typeid(TFormUsuarios)), [context] { return new TFormUsuarios(context); }, context.mainWindow,
        context.tag));
}

TFormUsuarios* ShowUsuarios(QWidget* parent)
{
    ScreenContext context;
    // Only the main window is filled in; the rest of the context keeps its defaults.
    context.mainWindow = parent;
    return ShowUsuarios(context);
}

} // namespace qorv

#include "moc_UsersScreen.cpp"

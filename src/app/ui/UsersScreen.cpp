#include "app/ui/UsersScreen.h"

#include "base/Language.h"
#include "base/Log.h"
#include "app/Seguridad.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/PasswordPolicyDialog.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/UserDialog.h"
#include "data/DataModule.h"
#include "data/SecurityStore.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qorv {
namespace {

enum Column { ColUsuario = 0, ColNombre, ColClave, ColPerfil, ColSupUser, ColumnCount };

} // namespace

TFormUsuarios::TFormUsuarios(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("FormUsuarios"));
    setWindowTitle(QStringLiteral("USUARIOS"));

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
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
    PopupMenu->addAction(actNuevo);
    PopupMenu->addAction(actEditar);
    PopupMenu->addAction(actBorrar);

    btnAyuda = new QToolButton(this);
    btnAyuda->setObjectName(QStringLiteral("btnAyuda"));
    btnAyuda->setText(QStringLiteral("?"));
    btnSalir = new QToolButton(this);
    btnSalir->setObjectName(QStringLiteral("btnSalir"));
    btnSalir->setText(QStringLiteral("X"));
    btnSalir->setToolTip(QStringLiteral("SALIR"));
    auto* title = new QLabel(QStringLiteral(" USUARIOS"), this);
    title->setObjectName(QStringLiteral("lblTitulo"));
    btnNuevo = new QToolButton(this);
    btnNuevo->setObjectName(QStringLiteral("btnNuevo"));
    btnNuevo->setText(QStringLiteral("+"));
    btnNuevo->setToolTip(QStringLiteral("Nuevo"));

    const char* titleNames[4] = {"lblColUsuario", "lblColNombre", "lblColClave", "lblColPerfil"};
    const QString titleTexts[4] = {QStringLiteral("USUARIO"), QStringLiteral("NOMBRE COMPLETO"), QStringLiteral("CLAVE"),
                                   QStringLiteral("PERFIL")};
    for (int i = 0; i < 4; ++i) {
        m_titles[i] = new QLabel(titleTexts[i], this);
        m_titles[i]->setObjectName(QString::fromLatin1(titleNames[i]));
        m_titles[i]->setVisible(false);
    }

    edtUsuario = new QLineEdit(this);
    edtUsuario->setObjectName(QStringLiteral("edtUsuario"));
    edtUsuario->setPlaceholderText(QStringLiteral("USUARIO"));
    edtNombre = new QLineEdit(this);
    edtNombre->setObjectName(QStringLiteral("edtNombre"));
    edtNombre->setPlaceholderText(QStringLiteral("NOMBRE COMPLETO"));

    DBGrid1 = new QTableWidget(0, ColumnCount, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setColumnHidden(ColSupUser, true);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* bar = new QHBoxLayout;
    bar->addWidget(MainMenu);
    bar->addWidget(title, 1);
    bar->addWidget(btnAyuda);
    bar->addWidget(btnSalir);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(edtUsuario);
    searchRow->addWidget(edtNombre);
    searchRow->addStretch(2);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(DBGrid1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(btnNuevo);
    side->addStretch();
    gridRow->addLayout(side);
    auto* v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addLayout(searchRow);
    v->addLayout(gridRow, 1);

    formCreated();
    DBGrid1->setHorizontalHeaderLabels({m_titles[0]->text(), m_titles[1]->text(), m_titles[2]->text(),
                                        m_titles[3]->text(), QStringLiteral("iSupUser")});

    connect(actNuevo, &QAction::triggered, this, &TFormUsuarios::NuevoClick);
    connect(btnNuevo, &QToolButton::clicked, this, &TFormUsuarios::NuevoClick);
    connect(actEditar, &QAction::triggered, this, &TFormUsuarios::EditarClick);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { EditarClick(); });
    connect(actBorrar, &QAction::triggered, this, &TFormUsuarios::BorrarClick);
    connect(actCambioUsuario, &QAction::triggered, this, &TFormUsuarios::CambioUsuarioClick);
    connect(actPreferencias, &QAction::triggered, this, &TFormUsuarios::PreferenciasClick);
    connect(actCerrar, &QAction::triggered, this, &TFormUsuarios::SalirClick);
    connect(btnSalir, &QToolButton::clicked, this, &TFormUsuarios::SalirClick);
    // The help topic of this screen (context 16) in the help file the base
    // screen found for the current language.
    setProperty("helpContext", 16);
    connect(btnAyuda, &QToolButton::clicked, this, [this] {
        const QString file = property("helpFile").toString();
        if (!file.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(edtUsuario, &QLineEdit::textChanged, this, [this](const QString& t) { search(ColUsuario, t); });
    connect(edtNombre, &QLineEdit::textChanged, this, [this](const QString& t) { search(ColNombre, t); });
}

void TFormUsuarios::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    btnSalir->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + QLatin1Char(' ')
                         + windowTitle());
    Refrescar();
}

void TFormUsuarios::Refrescar()
{
    const int keep = currentId();
    std::vector<UserListRow> rows;
    try {
        rows = listUsers();
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
        return;
    }
    DBGrid1->setRowCount(0);
    DBGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const UserListRow& u = rows[size_t(r)];
        const QString perfil = (DM && u.idPerfil >= 0 && u.idPerfil <= 2) ? DM->PerfilNombre(u.idPerfil) : QString();
        const QString texts[ColumnCount] = {u.username, u.nombre, QStringLiteral("*****"), perfil, QStringLiteral("0")};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setData(Qt::UserRole, u.id);
            if (!u.activo)
                item->setForeground(Qt::red);
            DBGrid1->setItem(r, c, item);
        }
    }
    if (keep)
        selectId(keep);
    if (currentId() == 0 && DBGrid1->rowCount() > 0)
        DBGrid1->selectRow(0);
}

int TFormUsuarios::currentId() const
{
    const int r = DBGrid1->currentRow();
    if (r < 0 || r >= DBGrid1->rowCount() || !DBGrid1->item(r, 0))
        return 0;
    return DBGrid1->item(r, 0)->data(Qt::UserRole).toInt();
}

void TFormUsuarios::selectId(int id)
{
    for (int r = 0; r < DBGrid1->rowCount(); ++r) {
        if (DBGrid1->item(r, 0) && DBGrid1->item(r, 0)->data(Qt::UserRole).toInt() == id) {
            DBGrid1->selectRow(r);
            return;
        }
    }
}

void TFormUsuarios::search(int column, const QString& text)
{
    if (text.isEmpty())
        return;
    for (int r = 0; r < DBGrid1->rowCount(); ++r) {
        if (DBGrid1->item(r, column) && DBGrid1->item(r, column)->text().startsWith(text, Qt::CaseInsensitive)) {
            DBGrid1->selectRow(r);
            return;
        }
    }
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
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_USUARIO"), QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL USUARIO?")))
        != kAnswerYes)
        return;
    try {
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

void TFormUsuarios::SalirClick()
{
    edtUsuario->clear();
    edtNombre->clear();
    CloseFormsOfClass(std::type_index(typeid(TFormUsuarios)));
}

TFormUsuarios* ShowUsuarios(QWidget* parent)
{
    return AbrirFormulario<TFormUsuarios>(parent);
}

} // namespace qorv

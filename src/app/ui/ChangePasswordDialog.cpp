/*
 * Takes a new password twice and has the policy object check it and change it for one user.
 * ACEPTAR runs AceptarClick, which closes the dialog as accepted only once the change went
 * through; a refusal shows its message and leaves the dialog open. CANCELAR rejects the dialog.
 */
#include "app/ui/ChangePasswordDialog.h"

#include "app/ui/LoginDialog.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "settings/Seguridad.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qorv {

TDlgCambioPw::TDlgCambioPw(const QString& usuario, QWidget* parent)
    : TQorvDlgForm(parent)
    , Fusuario(usuario)
{
    setObjectName(QStringLiteral("DlgCambioPw"));
    setWindowTitle(QStringLiteral("CAMBIO CLAVE"));

    auto* l1 = namedWidget<QLabel>(this, "lblNpass", QStringLiteral("NUEVA CLAVE"));
    npass = namedWidget<QLineEdit>(this, "npass");
    npass->setEchoMode(QLineEdit::Password);
    auto* l2 = namedWidget<QLabel>(this, "lblRpass", QStringLiteral("REPITA LA CLAVE"));
    rpass = namedWidget<QLineEdit>(this, "rpass");
    rpass->setEchoMode(QLineEdit::Password);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));

    auto* grid = new QGridLayout;
    grid->addWidget(l1, 0, 0);
    grid->addWidget(npass, 0, 1);
    grid->addWidget(l2, 1, 0);
    grid->addWidget(rpass, 1, 1);
    npass->setMinimumWidth(220);
    layOutForm(grid, {btnAceptar, btnCancelar});

    formCreated();
    connect(btnAceptar, &QPushButton::clicked, this, &TDlgCambioPw::AceptarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    npass->setFocus();
}

void TDlgCambioPw::AceptarClick()
{
    TSeguridad* s = policyObject();
    if (!s)
        return;
    s->ReadStoredPolicy();
    QString msg;
    // One chain, each step reached only when the one before it passed: the entries match, the
    // policy takes the password, the change is made. The empty branches are refusals that leave
    // their text in msg and fall through to the message below. Two empty entries match, so only
    // ValidarClaveNueva can turn down an empty password.
    if (npass->text() != rpass->text()) {
        msg = Lng(QStringLiteral("ERR_SEG_CONTRASENA_ANTIGUA_NUEVA_IGUALES"),
                  QStringLiteral("La contraseña Nueva y la repetida no son iguales"));
    } else if (!s->ValidarClaveNueva(Fusuario, npass->text(), &msg)) {
    } else if (!s->CambiarClave(Fusuario, npass->text(), &msg)) {
    } else {
        npass->clear();
        rpass->clear();
        accept();
        return;
    }
    rpass->setFocus();
    MensajeError(msg);
}

} // namespace qorv

#include "moc_ChangePasswordDialog.cpp"

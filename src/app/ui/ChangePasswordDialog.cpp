#include "app/ui/ChangePasswordDialog.h"

#include "app/Language.h"
#include "app/Seguridad.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MessageDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

TDlgCambioPw::TDlgCambioPw(const QString& usuario, QWidget* parent)
    : TQorvDlgForm(parent), Fusuario(usuario)
{
    setObjectName(QStringLiteral("DlgCambioPw"));
    setWindowTitle(QStringLiteral("CAMBIO CLAVE"));

    auto* l1 = new QLabel(QStringLiteral("NUEVA CLAVE"), this);
    l1->setObjectName(QStringLiteral("lblNpass"));
    npass = new QLineEdit(this);
    npass->setObjectName(QStringLiteral("npass"));
    npass->setEchoMode(QLineEdit::Password);
    auto* l2 = new QLabel(QStringLiteral("REPITA LA CLAVE"), this);
    l2->setObjectName(QStringLiteral("lblRpass"));
    rpass = new QLineEdit(this);
    rpass->setObjectName(QStringLiteral("rpass"));
    rpass->setEchoMode(QLineEdit::Password);
    btnAceptar = new QPushButton(QStringLiteral("ACEPTAR"), this);
    btnAceptar->setObjectName(QStringLiteral("btnAceptar"));
    btnCancelar = new QPushButton(QStringLiteral("CANCELAR"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnAceptar->setAutoDefault(false);
    btnCancelar->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(l1, 0, 0);
    grid->addWidget(npass, 0, 1);
    grid->addWidget(l2, 1, 0);
    grid->addWidget(rpass, 1, 1);
    npass->setMinimumWidth(220);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnAceptar);
    row->addWidget(btnCancelar);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 18);
    v->addLayout(grid);
    v->addSpacing(10);
    v->addLayout(row);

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
    QString msg;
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

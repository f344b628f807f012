/*
 * Asks for user name and password, checks them against the security policy and records the
 * outcome. The policy object carries the current user and that user's count of failures, so the
 * name is set on it before the count is read, raised or cleared. An attempt passes the count, then
 * the password, then, where the policy is active, the expiry check, and only then is the dialog
 * accepted. The functions ahead of the dialog supply the policy object and guard operations
 * reserved for user managers.
 */
#include "app/ui/LoginDialog.h"

#include "app/ui/ChangePasswordDialog.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/SecurityStore.h"
#include "settings/Seguridad.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace qorv {

// Uses the policy already installed, or installs one from the data module. The result is null
// while there is neither, so callers must test it.
TSeguridad* policyObject()
{
    if (Seguridad())
        return Seguridad();
    return DM ? installSeguridad(*DM) : nullptr;
}

QString msgSoloAdministrador()
{
    return Lng(QStringLiteral("ERR_SEG_SOLO_ADMINISTRADOR"),
               QStringLiteral("OPERACION RESERVADA AL PERFIL FARMACEUTICO"));
}

// An error while checking is logged and counts as no permission, as does a missing data module.
bool mayManageUsers()
{
    try {
        return DM && canManageUsers(*DM);
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: SEGURIDAD: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Shows the refusal itself, so a caller only has to stop on false.
bool requireUserManager()
{
    if (mayManageUsers())
        return true;
    MensajeError(msgSoloAdministrador());
    return false;
}

TDlgLogin::TDlgLogin(QWidget* parent, LoginOptions options)
    : TQorvDlgForm(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("DlgLogin"));
    setWindowTitle(QStringLiteral("LOGIN"));

    auto* lblUsuario = namedWidget<QLabel>(this, "lblUsuario", QStringLiteral("USUARIO"));
    edtUsuario = namedWidget<QLineEdit>(this, "edtUsuario");
    edtUsuario->setMaxLength(50);
    auto* lblClave = namedWidget<QLabel>(this, "lblClave", QStringLiteral("CLAVE"));
    edtClave = namedWidget<QLineEdit>(this, "edtClave");
    edtClave->setEchoMode(QLineEdit::Password);
    Aceptar = formButton("Aceptar", QStringLiteral("Aceptar"));
    Aceptar->setMinimumSize(140, 34);

    auto* grid = new QGridLayout;
    grid->addWidget(lblUsuario, 0, 0);
    grid->addWidget(edtUsuario, 0, 1);
    grid->addWidget(lblClave, 1, 0);
    grid->addWidget(edtClave, 1, 1);
    edtUsuario->setMinimumWidth(240);
    layOutForm(grid, {Aceptar});

    formCreated();
    edtUsuario->installEventFilter(this);
    edtClave->installEventFilter(this);
    Aceptar->installEventFilter(this);
    connect(Aceptar, &QPushButton::clicked, this, &TDlgLogin::AceptarClick);
    edtUsuario->setFocus();
}

// Enter works like Tab and Shift+Enter goes back. Only in the password field, with a user name
// filled in, does plain Enter submit the login.
bool TDlgLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == edtClave && !edtUsuario->text().isEmpty() && !(key->modifiers() & Qt::ShiftModifier))
                AceptarClick();
            else if (key->modifiers() & Qt::ShiftModifier)
                focusPreviousChild();
            else
                focusNextChild();
            // The key is consumed here, so the widget and the dialog don't act on the same Enter a
            // second time.
            return true;
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

void TDlgLogin::logAttempt(int result, const QString& triedName)
{
    // A refused attempt names the account tried when it exists; an unknown
    // name is left out, as it may be a password typed in the wrong field.
    if (result == eRechazado) {
        QString user;
        try {
            if (TSeguridad* s = policyObject(); s && s->store().findUser(triedName))
                user = triedName;
            TLOPD(0).Registrar_lopd(user, windowTitle(), eRechazado, eConexion, QStringLiteral("0"));
        } catch (const std::exception& e) {
            // A failure to look up the name or write the record goes to the log only, and the
            // refusal carries on.
            LogWrite(QStringLiteral(": ERROR: LOPD: ") + QString::fromUtf8(e.what()));
        }
        return;
    }
    RegistrarLOPD(windowTitle(), eConexion, TestadoAccion(result));
}

// Runs the caller's own way of ending if one was given. Otherwise the exit waits for the event
// loop, so the click handler that asked for it returns first.
void TDlgLogin::endApplication()
{
    if (m_options.endApplication)
        m_options.endApplication();
    else
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

// Without a policy or data module the click does nothing and the dialog stays open.
void TDlgLogin::AceptarClick()
{
    TSeguridad* s = policyObject();
    if (!s || !DM)
        return;
    // The policy as the pharmacy has it now, saved at any workstation.
    s->ReadStoredPolicy();
    const QString name = edtUsuario->text();
    const QString password = edtClave->text();
    // The count that matters is the one of the name tried now.
    s->SetUsuario(name);
    // Tested before the password, so a name that has used up its attempts is refused even with the
    // right one. This closes the dialog but doesn't end the application.
    if (s->IntentosAgotados()) {
        MensajeError(Lng(QStringLiteral("ERR_SEG_NUMERO_INTENTOS_SOBREPASADO"),
                         QStringLiteral("Numero maximo de Intentos sobrepasado, Cuanta BLOQUEDA")));
        logAttempt(eRechazado, name);
        edtClave->clear();
        reject();
        return;
    }
    QString msg;
    // A wrong password keeps the dialog open with the name in place and the password field emptied
    // and focused. The failure is added to the count of the name set above, so that call has to
    // come first.
    if (!s->ValidarLogin(name, password, &msg)) {
        edtClave->setFocus();
        edtClave->clear();
        logAttempt(eRechazado, name);
        MensajeError(msg);
        s->IncFallos();
        return;
    }
    if (s->activa()) {
        // The result of the change dialog isn't looked at; expiry is tested again instead.
        // Cancelling the change therefore brings the question back, and the loop ends only with a
        // password that is no longer expired or an answer other than yes.
        while (s->Caducada(name)) {
            MensajeError(
                Lng(QStringLiteral("ERR_SEG_CONTRASENA_CADUCADA"), QStringLiteral("La contraseña  caducada ")));
            if (Confirmar(Lng(QStringLiteral("WAR_SEG_PREGUNTA_CAMBIO_CONTRASENA"),
                              QStringLiteral("Quieres cambiar tu contraseña?")))
                != kAnswerYes) {
                // Declining the change counts as a refused login although the password was right,
                // and it also ends the application.
                logAttempt(eRechazado, name);
                edtClave->clear();
                reject();
                endApplication();
                return;
            }
            TDlgCambioPw change(name, this);
            change.exec();
        }
    }
    s->SetUsuario(name);
    // The password accepted ends the name's count of failures.
    s->SetFallos(0);
    // A password still in the enciphered form of older versions becomes a
    // hash now that it is known to be right.
    s->CompletarLogin(name, password);
    edtClave->clear();
    DM->Usuario_CheckLogin(name, QString());
    logAttempt(eAceptado, name);
    accept();
}

// The pending record is written before the dialog runs, under the title the constructor has set.
// The result is 1 for an accepted login and 0 for every other way of closing.
int ShowLogin(QWidget* parent, const LoginOptions& options)
{
    TDlgLogin dlg(parent, options);
    RegistrarLOPD(dlg.windowTitle(), eConexion, ePendiente);
    return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

} // namespace qorv

#include "moc_LoginDialog.cpp"

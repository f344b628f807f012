#pragma once
// The login dialog: the only way the current user of the running program
// changes. Every attempt is written to the access log.
#include "app/ui/QorvForm.h"

#include <functional>

class QLineEdit;
class QPushButton;

namespace qorv {

class TSeguridad;

// What the opener of the login hands in.
struct LoginOptions {
    // What ends the program when a user refuses to change an expired
    // password; empty: the program's exit.
    std::function<void()> endApplication;
};

class TDlgLogin : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgLogin(QWidget* parent = nullptr, LoginOptions options = {});

    QLineEdit* edtUsuario;
    QLineEdit* edtClave;
    QPushButton* Aceptar;

public Q_SLOTS:
    void AceptarClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void logAttempt(int result, const QString& triedName);
    void endApplication();

    LoginOptions m_options;
};

// Shows the login dialog modally: 1 when a user logged in (the data
// module's current user is then that user), 0 when it was cancelled.
int ShowLogin(QWidget* parent = nullptr, const LoginOptions& options = {});

// The run's password policy, created on the data module when the start-up
// has not done it yet; null without a data module.
TSeguridad* policyObject();

// Shown when someone who is not an administrator tries to manage users.
QString msgSoloAdministrador();
// Whether the current user may manage users (new, edit, deactivate,
// policy); every such path asks. The second form shows the refusal.
bool mayManageUsers();
bool requireUserManager();

} // namespace qorv

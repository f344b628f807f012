// The login dialog and the forced password change, driven as a user would:
// what each attempt shows, writes to the access log and leaves stored.
#include "SecurityTestFixture.h"
#include "app/ui/ChangePasswordDialog.h"
#include "support/PeerProcess.h"

#include <QLineEdit>
#include <QTest>

namespace qorv {
namespace {

using test::answerNextMessage;
using test::whenModal;

// Drives the login dialog and the password change through their own widgets and compares what the
// user is told with what is stored. ShowLogin blocks while its dialog is open, so a test first
// queues a handler with whenModal, and that handler fills fields and clicks from inside the call.
// A box opened by such a click blocks in turn, so its handler must be queued before the click.
// After ShowLogin returns 1 or 0, the tests check the current user, the Usuario row and the access
// log. The shared policy object decides locking, expiry and password rules, and is set up before
// the login that depends on it.
class SecurityLogin : public test::SecurityUiTest {
protected:
    // Fills the login dialog and presses "Aceptar"; a refusal's message is
    // read into `shown`.
    static void tryLogin(QWidget* dlg, const QString& user, const QString& pw, QString* shown)
    {
        // The fields are found by object name. Renaming one in the dialog makes findChild return
        // null, and the test crashes here instead of failing an expectation.
        dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(user);
        dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(pw);
        // The reader is queued before the click because the message box runs inside click(), which
        // would otherwise not return. Pass nullptr when no message is expected, so that no reader
        // is left waiting for a later box.
        if (shown)
            answerNextMessage(shown);
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
    }
};

TEST_F(SecurityLogin, RightPasswordMakesTheUserCurrentAndIsLogged)
{
    // The 1 makes ana an administrator, which Usuario_isAdmin() confirms after the login; most
    // other tests here pass 0.
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 1);
    ASSERT_EQ(dm->Usuario(), nullptr); // nobody is logged in at start

    QString shown;
    bool stillOpen = false;
    QString clave;
    // The handler captures locals by reference, which holds because it runs inside the ShowLogin
    // call below, while they still exist.
    whenModal([&](QWidget* dlg) {
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("mala"), &shown);
        // Read between the two attempts: the second one succeeds and closes the dialog, so
        // afterwards nothing could tell whether the refusal had left it open with the password
        // field emptied.
        stillOpen = dlg->isVisible();
        clave = dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->text();
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("Clave1"), nullptr);
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 1);
    EXPECT_EQ(shown, QStringLiteral("Contraseña Incorrecta"));
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(clave.isEmpty());
    ASSERT_NE(dm->Usuario(), nullptr);
    EXPECT_EQ(dm->Usuario()->Usuario, QStringLiteral("ana"));
    EXPECT_TRUE(dm->Usuario_isAdmin());
    // Rows read as user|result. The first, with no user, is there before an attempt is made; the
    // wrong and the right password then add one row each.
    EXPECT_EQ(
        accessLog(),
        (QStringList{QStringLiteral("|PENDIENTE"), QStringLiteral("ana|RECHAZADO"), QStringLiteral("ana|ACEPTADO")}));
}

TEST_F(SecurityLogin, BadInputIsRefusedWithItsMessage)
{
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 0);
    // An inactive account gets the same message as an unknown name, although its password is
    // right; a locked one is told that it is locked.
    addUser(QStringLiteral("baja"), QStringLiteral("Clave1"), 0, {{QStringLiteral("IActiv"), 0}});
    addUser(QStringLiteral("bloq"), QStringLiteral("Clave1"), 0, {{QStringLiteral("iLock"), 1}});
    // Far above the five attempts below, so the failure limit cannot replace the message that a
    // case expects.
    policy->NmaxFallos = 100;
    const struct {
        const char* user;
        const char* pw;
        QString expected;
    } cases[] = {
        {"", "Clave1", QStringLiteral("Usuario Inexitente")},
        {"ana", "", QStringLiteral("Contraseña Incorrecta")},
        {"nadie", "Clave1", QStringLiteral("Usuario Inexitente")},
        {"baja", "Clave1", QStringLiteral("Usuario Inexitente")},
        {"bloq", "Clave1", QStringLiteral("Cuenta de usuario Bloqueado. Pongase en contacto con el administrador")},
    };
    QStringList shown;
    // All five cases go through one dialog, so this also shows that a refusal leaves it usable.
    // None of them logs in, so the handler has to close the dialog itself or ShowLogin would not
    // return.
    whenModal([&](QWidget* dlg) {
        for (const auto& c : cases) {
            QString s;
            tryLogin(dlg, QString::fromUtf8(c.user), QString::fromUtf8(c.pw), &s);
            shown << s;
        }
        dlg->close();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 0);
    // value() gives an empty string when fewer messages came than cases, so a missing message
    // fails its own case instead of reading past the end of the list.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(shown.value(int(i)), cases[i].expected) << cases[i].user;
    EXPECT_EQ(dm->Usuario(), nullptr);
    // One row per attempt; an unknown name is not written (it may be a password).
    EXPECT_EQ(accessLog(),
              (QStringList{QStringLiteral("|PENDIENTE"), QStringLiteral("|RECHAZADO"), QStringLiteral("ana|RECHAZADO"),
                           QStringLiteral("|RECHAZADO"), QStringLiteral("baja|RECHAZADO"),
                           QStringLiteral("bloq|RECHAZADO")}));
    // The refusal for ana's empty password has not locked her account.
    EXPECT_EQ(userValue(QStringLiteral("ana"), QStringLiteral("iLock")).toInt(), 0);
}

TEST_F(SecurityLogin, FailureLimitLocksTheAccountAndClosesTheDialog)
{
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 0);
    addUser(QStringLiteral("luis"), QStringLiteral("Clave2"), 0);
    // Turns the policy on; with it off, failures do not lock an account, whatever NmaxFallos says.
    policy->IactivSeg = 1;
    policy->NmaxFallos = 3;

    QStringList shown;
    bool closedByLimit = false;
    whenModal([&](QWidget* dlg) {
        QString s;
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("x"), &s);
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("x"), &s);
        // Trying another name does not restart ana's count.
        tryLogin(dlg, QStringLiteral("luis"), QStringLiteral("x"), &s);
        // Ana's third failure reaches the limit of 3 but still shows the ordinary message. The
        // limit message comes at the next attempt, even though that one has the right password,
        // and that attempt closes the dialog.
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("x"), &s);
        shown << s;
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("Clave1"), &s);
        shown << s;
        // Must be read inside the handler. It never calls close(), so a hidden dialog here means
        // that the limit closed it.
        closedByLimit = !dlg->isVisible();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 0);
    EXPECT_TRUE(closedByLimit);
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("Contraseña Incorrecta"),
                           QStringLiteral("Numero maximo de Intentos sobrepasado, Cuanta BLOQUEDA")}));
    EXPECT_EQ(userValue(QStringLiteral("ana"), QStringLiteral("iLock")).toInt(), 1);
    // Luis failed once, below the limit of 3, so the attempts are counted by name and not by
    // dialog.
    EXPECT_EQ(userValue(QStringLiteral("luis"), QStringLiteral("iLock")).toInt(), 0);
    EXPECT_EQ(dm->Usuario(), nullptr);

    // The caller clears the count on Cancel; the lock stays until an
    // administrator removes it.
    policy->SetFallos(0);
    // With the count back at 0, the refusal now comes from the stored iLock. That is why its text
    // differs from the limit message above.
    QString s;
    whenModal([&](QWidget* dlg) {
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("Clave1"), &s);
        dlg->close();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 0);
    EXPECT_EQ(s, QStringLiteral("Cuenta de usuario Bloqueado. Pongase en contacto con el administrador"));
}

// A mistyped password never keeps out an account that is not locked. With
// the policy off (the default) failures lock nothing and count for nothing:
// the right password then logs in, at this login and every later one. With
// the policy on, an account locked at the limit and unlocked by an
// administrator (EDITAR USUARIO, at this or another workstation) logs in
// again with its right password, and the login ends its count.
TEST_F(SecurityLogin, AMistypedPasswordNeverKeepsOutAnAccountThatIsNotLocked)
{
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 0);
    policy->IactivSeg = 0;
    policy->NmaxFallos = 3;
    // Three failures per login equal NmaxFallos, so a count kept despite the policy being off
    // would refuse the right password in the first round, and one carried over would do so in the
    // second.
    for (int login = 0; login < 2; ++login) {
        QStringList shown;
        whenModal([&](QWidget* dlg) {
            for (int i = 0; i < 3; ++i) {
                QString s;
                tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("mala"), &s);
                shown << s;
            }
            tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("Clave1"), nullptr);
        });
        EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 1) << "login " << login;
        // QStringList(3, text) is a list of three copies: the third failure reads like the first,
        // with no limit message.
        EXPECT_EQ(shown, QStringList(3, QStringLiteral("Contraseña Incorrecta")));
    }
    EXPECT_EQ(userValue(QStringLiteral("ana"), QStringLiteral("iLock")).toInt(), 0);

    // The same three failures with the policy on do lock the account, which sets up the unlocking
    // that follows.
    policy->IactivSeg = 1;
    whenModal([&](QWidget* dlg) {
        for (int i = 0; i < 3; ++i) {
            QString s;
            tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("mala"), &s);
        }
        dlg->close();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 0);
    // Fatal on purpose: if the account were not locked, unlocking it below would prove nothing.
    ASSERT_EQ(userValue(QStringLiteral("ana"), QStringLiteral("iLock")).toInt(), 1);
    // Writes the iLock column directly and leaves the policy object alone, so a count still
    // standing at 3 would show up as a refusal at the next login.
    dm->rows(QStringLiteral("UPDATE Usuario SET iLock = 0 WHERE username = 'ana'"));
    QString shown;
    whenModal([&](QWidget* dlg) {
        // A reader is queued although no message is expected. Should a refusal come, its text is
        // caught for the failure output and the dialog is closed, so the test fails instead of
        // hanging.
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("Clave1"), &shown);
        if (dlg->isVisible())
            dlg->close();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 1) << shown.toStdString();
    // The refusal the right password must not get never came.
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    // The reader queued by tryLogin was not used, and left in place it could answer a later
    // dialog.
    test::clearModalHooks();
    // Fallos() reports for the user selected here, so ana is named before her count is read.
    policy->SetUsuario(QStringLiteral("ana"));
    EXPECT_EQ(policy->Fallos(), 0);
}

TEST_F(SecurityLogin, EnterInThePasswordFieldLogsIn)
{
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 0);
    // Uses key events instead of setText and a click on Aceptar. Return in the password field must
    // submit by itself, or ShowLogin stays open.
    whenModal([&](QWidget* dlg) {
        auto* user = dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"));
        auto* pw = dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"));
        user->setFocus();
        QTest::keyClicks(user, QStringLiteral("ana"));
        QTest::keyClick(user, Qt::Key_Return); // moves on to the password
        QTest::keyClicks(pw, QStringLiteral("Clave1"));
        QTest::keyClick(pw, Qt::Key_Return);
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 1);
    ASSERT_NE(dm->Usuario(), nullptr);
    EXPECT_EQ(dm->Usuario()->Usuario, QStringLiteral("ana"));
}

TEST_F(SecurityLogin, LegacyPasswordBecomesAHashAtLogin)
{
    // The last argument stores the password in the old enciphered form instead of as a hash.
    const int id = addUser(QStringLiteral("ana"), QStringLiteral("Antigua"), 0, {}, true);
    // The history gets an earlier password and the current one, both enciphered, so the conversion
    // has to reach UsuSegPasw as well as the Usuario row.
    for (const char* old : {"Previa1", "Antigua"})
        insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("UsuSegPasw"),
                  {{QStringLiteral("IDUsuario"), id},
                   {QStringLiteral("FecPassword"), QDateTime::currentDateTime()},
                   {QStringLiteral("Password"), CifrarTexto(QString::fromUtf8(old))}});
    // Kept for comparison after the login: converting the stored form is not a password change, so
    // the date that expiry counts from must stay the same.
    const QDateTime fec = dm->fgleerdato(QStringLiteral("SELECT FecPassword FROM Usuario")).toDateTime();
    whenModal([&](QWidget* dlg) { tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("Antigua"), nullptr); });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 1);
    const QString stored = userValue(QStringLiteral("ana"), QStringLiteral("password")).toString();
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Antigua"), stored));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT FecPassword FROM Usuario")).toDateTime(), fec);
    // No enciphered copy of any of the user's passwords is left behind.
    const auto history = dm->rows(QStringLiteral("SELECT Password FROM UsuSegPasw"));
    // Still two rows: the history is converted in place, with nothing added or dropped.
    ASSERT_EQ(history.size(), 2u);
    for (const auto& h : history)
        EXPECT_TRUE(isPasswordHash(h.value(QStringLiteral("Password")).toString()));
    // The policy is switched on only now, after the conversion. A history depth of 5 covers both
    // rows, so Previa1 must still be recognised as used, now through its hash.
    policy->IactivSeg = 1;
    policy->Histpass = 5;
    EXPECT_FALSE(policy->ValidarClaveNueva(QStringLiteral("ana"), QStringLiteral("Previa1"), nullptr));
}

TEST_F(SecurityLogin, ExpiredPasswordNotChangedEndsTheProgram)
{
    // 40 days old against a validity of 30 days, so the password has expired although it is the
    // right one.
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 0,
            {{QStringLiteral("FecPassword"), QDateTime::currentDateTime().addDays(-40)}});
    policy->IactivSeg = 1;
    policy->tValid = kValidDias;
    policy->nValid = 30;
    const QString before = userValue(QStringLiteral("ana"), QStringLiteral("password")).toString();

    QString expired, question;
    whenModal([&](QWidget* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("ana"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("Clave1"));
        // Queued before Aceptar is clicked, because the expiry notice opens inside that click. The
        // handler in turn queues the answer to the question before it closes the notice; false
        // declines the change.
        whenModal([&](QWidget* err) {
            expired = err->findChild<QLabel*>(QStringLiteral("Text"))->text();
            answerNextMessage(&question, false);
            err->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
        });
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 0);
    EXPECT_EQ(expired, QStringLiteral("La contraseña  caducada "));
    EXPECT_EQ(question, QStringLiteral("Quieres cambiar tu contraseña?"));
    EXPECT_TRUE(applicationEnded);
    EXPECT_EQ(dm->Usuario(), nullptr);
    EXPECT_EQ(userValue(QStringLiteral("ana"), QStringLiteral("password")).toString(), before);
    // The password was right, yet the attempt is logged as refused because the login was not
    // completed.
    EXPECT_EQ(accessLog().last(), QStringLiteral("ana|RECHAZADO"));
}

TEST_F(SecurityLogin, ExpiredPasswordChangedUnderThePolicy)
{
    // Three months old against a validity of two months.
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 0,
            {{QStringLiteral("FecPassword"), QDateTime::currentDateTime().addMonths(-3)}});
    policy->IactivSeg = 1;
    policy->tValid = kValidMeses;
    policy->nValid = 2;
    policy->Minpass = 6;

    QStringList changeErrors;
    // Four levels deep: login, expiry notice, question, change dialog. Each handler queues the
    // next before its click, since that click returns only when the boxes it opens have closed.
    whenModal([&](QWidget* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("ana"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("Clave1"));
        whenModal([&](QWidget* err) {
            whenModal([&](QWidget* confirm) {
                whenModal([&](QWidget* change) {
                    auto* npass = change->findChild<QLineEdit*>(QStringLiteral("npass"));
                    auto* rpass = change->findChild<QLineEdit*>(QStringLiteral("rpass"));
                    auto* ok = change->findChild<QPushButton*>(QStringLiteral("btnAceptar"));
                    // One try per rule, in the order of changeErrors: the two entries differ;
                    // "corta" has 5 characters against a minimum of 6; "xxanaxx" has 7 and so
                    // passes on length, but contains the user name ana.
                    const std::pair<const char*, const char*> tries[] = {
                        {"Nueva_22", "Nueva_23"}, {"corta", "corta"}, {"xxanaxx", "xxanaxx"}};
                    for (const auto& [n, r] : tries) {
                        npass->setText(QString::fromUtf8(n));
                        rpass->setText(QString::fromUtf8(r));
                        QString s;
                        answerNextMessage(&s);
                        ok->click();
                        changeErrors << s;
                    }
                    // The password that failed only for its mismatched repeat is accepted once
                    // both fields agree: 8 characters, without ana. Accepting it also lets the
                    // waiting login finish with 1.
                    npass->setText(QStringLiteral("Nueva_22"));
                    rpass->setText(QStringLiteral("Nueva_22"));
                    ok->click();
                });
                confirm->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
            });
            err->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
        });
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 1);
    EXPECT_FALSE(applicationEnded);
    EXPECT_EQ(changeErrors,
              (QStringList{QStringLiteral("La contraseña Nueva y la repetida no son iguales"),
                           QStringLiteral("La longitud de la contraseña MENOR que :  6"),
                           QStringLiteral("La Contraseña no puede contener en nombre de usuario")}));
    const QString stored = userValue(QStringLiteral("ana"), QStringLiteral("password")).toString();
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Nueva_22"), stored));
    // The change adds one history row, holding the same hash as the account; the replaced password
    // gets no row of its own here.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM UsuSegPasw")).toInt(), 1);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Password FROM UsuSegPasw")).toString(), stored);
    // The change also renewed the password date, otherwise the next login would report expiry
    // again.
    EXPECT_FALSE(policy->Caducada(QStringLiteral("ana")));
    ASSERT_NE(dm->Usuario(), nullptr);
    EXPECT_EQ(accessLog().last(), QStringLiteral("ana|ACEPTADO"));
}

// This workstation started with the policy off. Another one switches it on
// and tightens it, step by step: each step applies here at the next
// password change or login, without a restart.
TEST_F(SecurityLogin, APolicySavedAtAnotherWorkstationAppliesAtTheNextPasswordChangeAndLogin)
{
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"), 0,
            {{QStringLiteral("FecPassword"), QDateTime::currentDateTime().addDays(-40)}});
    addUser(QStringLiteral("luis"), QStringLiteral("Clave2"), 0);
    // The later steps prove something only if this process starts with the policy off.
    ASSERT_FALSE(policy->activa());
    // Saves the settings from a separate process, so this process's policy object is not touched
    // and must pick them up by itself. The result is returned because ASSERT macros need a void
    // function, which this lambda is not; the caller asserts on it.
    const auto otherWorkstation = [](const QStringList& settings) {
        QString said;
        const bool ok = test::runPeer(QStringLiteral("SettingsPeer.Run"), QStringLiteral("policy"), settings, &said);
        EXPECT_TRUE(ok) << said.toStdString();
        return ok;
    };

    // Switched on with a minimum length: a shorter new password is refused.
    ASSERT_TRUE(otherWorkstation({QStringLiteral("IactivSeg=1"), QStringLiteral("Minpass=8")}));
    const QString anaBefore = userValue(QStringLiteral("ana"), QStringLiteral("password")).toString();
    {
        // Shown directly with show(), which does not block, so the fields can be used without a
        // whenModal handler. The refusal's message box still needs its reader queued before the
        // click.
        TDlgCambioPw change(QStringLiteral("ana"));
        change.show();
        // Seven characters against the minimum of 8 just saved.
        change.npass->setText(QStringLiteral("Corta_1"));
        change.rpass->setText(QStringLiteral("Corta_1"));
        QString shown;
        answerNextMessage(&shown);
        change.btnAceptar->click();
        EXPECT_EQ(shown, QStringLiteral("La longitud de la contraseña MENOR que :  8"));
    }
    EXPECT_EQ(userValue(QStringLiteral("ana"), QStringLiteral("password")).toString(), anaBefore);

    // Passwords expire after 30 days: ana's, of 40 days, has expired.
    ASSERT_TRUE(otherWorkstation({QStringLiteral("tValid=1"), QStringLiteral("nValid=30")}));
    QString expired, question;
    whenModal([&](QWidget* dlg) {
        whenModal([&](QWidget* err) {
            expired = err->findChild<QLabel*>(QStringLiteral("Text"))->text();
            answerNextMessage(&question, false);
            err->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
        });
        // Clave1 has six characters, below the new minimum of 8, yet the login gets as far as the
        // expiry notice: the length rule applies to new passwords, not to one already stored.
        tryLogin(dlg, QStringLiteral("ana"), QStringLiteral("Clave1"), nullptr);
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 0);
    EXPECT_EQ(expired, QStringLiteral("La contraseña  caducada "));
    EXPECT_EQ(dm->Usuario(), nullptr);

    // One failure locks an account.
    ASSERT_TRUE(otherWorkstation({QStringLiteral("NmaxFallos=1")}));
    // With a limit of 1, the first failure already locks the account, but its message is still the
    // ordinary one, so the lock shows only in iLock.
    whenModal([&](QWidget* dlg) {
        QString shown;
        tryLogin(dlg, QStringLiteral("luis"), QStringLiteral("mala"), &shown);
        EXPECT_EQ(shown, QStringLiteral("Contraseña Incorrecta"));
        dlg->close();
    });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 0);
    EXPECT_EQ(userValue(QStringLiteral("luis"), QStringLiteral("iLock")).toInt(), 1);
}

TEST_F(SecurityLogin, ServiceAccountNeverExpiresAndIsLogged)
{
    // The password date is null and the policy sets a validity of one year. An ordinary account
    // would need a date to be measured against; this one must log in without it.
    addUser(QStringLiteral("Xolt"), QStringLiteral("Servicio1"), 1, {{QStringLiteral("FecPassword"), QVariant()}});
    policy->IactivSeg = 1;
    policy->tValid = kValidAnos;
    policy->nValid = 1;
    // No handler is queued for an expiry notice, as none may appear; the access log below confirms
    // a single accepted attempt.
    whenModal([&](QWidget* dlg) { tryLogin(dlg, QStringLiteral("Xolt"), QStringLiteral("Servicio1"), nullptr); });
    EXPECT_EQ(ShowLogin(nullptr, loginOptions()), 1);
    EXPECT_EQ(accessLog(), (QStringList{QStringLiteral("|PENDIENTE"), QStringLiteral("Xolt|ACEPTADO")}));
}

} // namespace
} // namespace qorv

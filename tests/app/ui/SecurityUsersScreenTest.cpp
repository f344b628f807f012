// The users screen and the user editor: only the administrator profile may
// manage users, on every path; the editor never shows a stored password and
// stores typed ones as hashes.
#include "SecurityTestFixture.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PasswordPolicyDialog.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/UserDialog.h"
#include "app/ui/UsersScreen.h"
#include "support/PeerProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace qorv {
namespace {

using test::answerNextMessage;
using test::whenModal;

const QString kSoloAdmin = QStringLiteral("OPERACION RESERVADA AL PERFIL FARMACEUTICO");

class SecurityUsersScreen : public test::SecurityUiTest {
protected:
    void SetUp() override
    {
        SecurityUiTest::SetUp();
        if (HasFatalFailure())
            return;
        farma = addUser(QStringLiteral("farma"), QStringLiteral("Farma_1"), 1);
        aux = addUser(QStringLiteral("aux"), QStringLiteral("Aux_1"), 0);
        addUser(QStringLiteral("soporte"), QStringLiteral("Sop_1"), 1, {{QStringLiteral("iSupUser"), 1}});
        screen = std::make_unique<TFormUsuarios>();
        screen->show();
        test::flushEvents();
    }
    void TearDown() override
    {
        screen.reset();
        SecurityUiTest::TearDown();
    }
    QStringList listed()
    {
        QStringList out;
        for (int r = 0; r < screen->DBGrid1->rowCount(); ++r)
            out << screen->DBGrid1->item(r, 0)->text();
        return out;
    }
    int users() { return dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Usuario")).toInt(); }

    int farma = 0, aux = 0;
    std::unique_ptr<TFormUsuarios> screen;
};

TEST_F(SecurityUsersScreen, ListsUsersWithoutSuperUsersOrPasswords)
{
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("farma"), QStringLiteral("aux")}));
    EXPECT_EQ(screen->DBGrid1->item(0, 2)->text(), QStringLiteral("*****"));
    EXPECT_EQ(screen->DBGrid1->item(0, 3)->text(), QStringLiteral("FARMACEUTICO"));
    EXPECT_EQ(screen->DBGrid1->item(1, 3)->text(), QStringLiteral("AUXILIAR"));
    screen->edtNombre->setText(QStringLiteral("au"));
    EXPECT_EQ(screen->currentId(), aux);
    // The exit button names what it closes.
    EXPECT_EQ(screen->btnSalir->toolTip(), QStringLiteral("SALIR USUARIOS"));
}

// Each search field, now over its column, still moves the grid to the
// first user whose name begins with the text; a text no user begins with
// leaves the row where it was, and no row is ever hidden.
TEST_F(SecurityUsersScreen, SearchFieldsMoveToTheUserAndHideNoRow)
{
    struct Caso {
        QLineEdit* campo;
        const char* texto;
        int usuario;
    };
    const Caso casos[] = {
        {screen->edtUsuario, "AU", aux}, {screen->edtUsuario, "fa", farma},   {screen->edtUsuario, "zz", farma},
        {screen->edtNombre, "au", aux},  {screen->edtNombre, "FARMA", farma}, {screen->edtNombre, "zz", farma},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.campo->objectName().toStdString()) + " " + c.texto);
        screen->DBGrid1->selectRow(0);
        c.campo->clear();
        QTest::keyClicks(c.campo, QString::fromLatin1(c.texto));
        EXPECT_EQ(screen->currentId(), c.usuario);
        EXPECT_EQ(listed(), (QStringList{QStringLiteral("farma"), QStringLiteral("aux")}));
        c.campo->clear();
    }
}

// Each search field stands over the column it searches and is as wide as
// it, also after the screen changes its width.
TEST_F(SecurityUsersScreen, SearchFieldsStandOverTheirColumns)
{
    for (int width : {900, 1300}) {
        screen->resize(width, 600);
        test::flushEvents();
        const QList<QLineEdit*> fields{screen->edtUsuario, screen->edtNombre};
        for (int c = 0; c < fields.size(); ++c) {
            SCOPED_TRACE(QStringLiteral("width %1, column %2").arg(width).arg(c).toStdString());
            const int columnLeft =
                screen->DBGrid1->viewport()->mapToGlobal(QPoint(screen->DBGrid1->columnViewportPosition(c), 0)).x();
            EXPECT_TRUE(fields[c]->isVisible());
            EXPECT_EQ(fields[c]->mapToGlobal(QPoint(0, 0)).x(), columnLeft);
            EXPECT_NEAR(fields[c]->width(), screen->DBGrid1->columnWidth(c), 2);
        }
    }
}

TEST_F(SecurityUsersScreen, EveryManagingPathRefusesANonAdministrator)
{
    const QString before =
        dm->fgleerdato(QStringLiteral("SELECT group_concat(username || IActiv || idPerfil) FROM Usuario")).toString();
    const std::function<void()> paths[] = {
        [&] { screen->NuevoClick(); },
        [&] {
            screen->selectId(aux);
            screen->EditarClick();
        },
        [&] {
            screen->selectId(aux);
            screen->BorrarClick();
        },
        [&] { screen->PreferenciasClick(); },
        [&] { ShowUsuarioNuevo(); },
        [&] { ShowUsuarioEditar(aux); },
        [&] { ShowSegurSettings(); },
        [&] { // the editor's own button, reached without the screen
            TDlgUsuario dlg;
            dlg.edtUsuario->setText(QStringLiteral("nuevo"));
            dlg.edtNombre->setText(QStringLiteral("Nuevo"));
            dlg.edtClave->setText(QStringLiteral("Nuevo_1"));
            dlg.edtConfirmarClave->setText(QStringLiteral("Nuevo_1"));
            dlg.ComboBoxPerfil->setCurrentIndex(1);
            dlg.AceptarClick();
        },
        [&] {
            TDlgSegurSettings dlg;
            dlg.IactivSeg->setCurrentIndex(1);
            dlg.IntentosPermitidos->setText(QStringLiteral("1"));
            dlg.NValid->setText(QStringLiteral("1"));
            dlg.MinPass->setText(QStringLiteral("1"));
            dlg.HistPass->setText(QStringLiteral("1"));
            dlg.GuardarClick();
        },
    };
    // Nobody logged in, then the assistant.
    for (bool asAssistant : {false, true}) {
        if (asAssistant) {
            ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
        }
        int i = 0;
        for (const auto& path : paths) {
            QString shown;
            answerNextMessage(&shown);
            path();
            // The users screen adds what to do after the refusal's own text.
            EXPECT_TRUE(shown.startsWith(kSoloAdmin)) << "path " << i << " assistant " << asAssistant;
            EXPECT_EQ(shown.contains(QStringLiteral("LOGIN")), i < 4) << "path " << i;
            test::flushEvents();
            ++i;
        }
    }
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT group_concat(username || IActiv || idPerfil) FROM Usuario")).toString(),
        before);
    EXPECT_EQ(policy->IactivSeg, 0);
    EXPECT_TRUE(dm->fgleerdato(QStringLiteral("SELECT ParamSeg FROM CONF")).toString().isEmpty());
}

TEST_F(SecurityUsersScreen, AdministratorAddsEditsAndDeactivates)
{
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
    policy->IactivSeg = 1;
    policy->Minpass = 6;

    // New user: the rules apply to the typed password.
    QString refused;
    whenModal([&](QWidget* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("eva"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtNombre"))->setText(QStringLiteral("Eva Diaz"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("corta"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtConfirmarClave"))->setText(QStringLiteral("corta"));
        answerNextMessage(&refused);
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
        dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("Larga_99"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtConfirmarClave"))->setText(QStringLiteral("Larga_99"));
        dlg->findChild<QComboBox*>(QStringLiteral("ComboBoxPerfil"))->setCurrentIndex(2);
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
    });
    screen->NuevoClick();
    EXPECT_EQ(refused, QStringLiteral("La longitud de la contraseña MENOR que :  6"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("farma"), QStringLiteral("aux"), QStringLiteral("eva")}));
    const QString stored = userValue(QStringLiteral("eva"), QStringLiteral("password")).toString();
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Larga_99"), stored));
    EXPECT_EQ(userValue(QStringLiteral("eva"), QStringLiteral("idPerfil")).toInt(), 2);
    EXPECT_EQ(userValue(QStringLiteral("eva"), QStringLiteral("IActiv")).toInt(), 1);

    // Edit: no password is shown; leaving it empty keeps it (no rule
    // applies, a history row is still written with the policy on).
    const int historyBefore = dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM UsuSegPasw")).toInt();
    QString shownPassword = QStringLiteral("?");
    whenModal([&](QWidget* dlg) {
        shownPassword = dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->text()
            + dlg->findChild<QLineEdit*>(QStringLiteral("edtConfirmarClave"))->text();
        dlg->findChild<QLineEdit*>(QStringLiteral("edtNombre"))->setText(QStringLiteral("Eva Diaz Ruiz"));
        dlg->findChild<QComboBox*>(QStringLiteral("iLOCK"))->setCurrentIndex(1);
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
    });
    screen->selectId(userValue(QStringLiteral("eva"), QStringLiteral("idUsuario")).toInt());
    screen->EditarClick();
    EXPECT_TRUE(shownPassword.isEmpty());
    EXPECT_EQ(userValue(QStringLiteral("eva"), QStringLiteral("password")).toString(), stored);
    EXPECT_EQ(userValue(QStringLiteral("eva"), QStringLiteral("Nombre")).toString(), QStringLiteral("Eva Diaz Ruiz"));
    EXPECT_EQ(userValue(QStringLiteral("eva"), QStringLiteral("iLock")).toInt(), 1);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM UsuSegPasw")).toInt(), historyBefore + 1);

    // Deactivate after the question: the row stays and is drawn in red.
    QString question;
    answerNextMessage(&question);
    screen->selectId(aux);
    screen->BorrarClick();
    EXPECT_EQ(question, QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL USUARIO?"));
    EXPECT_EQ(userValue(QStringLiteral("aux"), QStringLiteral("IActiv")).toInt(), 0);
    screen->selectId(aux);
    const int row = screen->DBGrid1->currentRow();
    EXPECT_EQ(screen->DBGrid1->item(row, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(users(), 4); // deactivated, not deleted
}

TEST_F(SecurityUsersScreen, NewInstallationWithoutAdministratorMayCreateOne)
{
    dm->rows(QStringLiteral("DELETE FROM Usuario"));
    screen->Refrescar();
    whenModal([&](QWidget* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("jefa"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtNombre"))->setText(QStringLiteral("Jefa"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("Jefa_1"));
        dlg->findChild<QLineEdit*>(QStringLiteral("edtConfirmarClave"))->setText(QStringLiteral("Jefa_1"));
        dlg->findChild<QComboBox*>(QStringLiteral("ComboBoxPerfil"))->setCurrentIndex(1);
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
    });
    screen->NuevoClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("jefa")});

    // From then on only that administrator may manage users.
    QString shown;
    answerNextMessage(&shown);
    screen->NuevoClick();
    EXPECT_TRUE(shown.startsWith(kSoloAdmin)) << shown.toStdString();
}

// The first day in the main window: the pharmacist added through "+", then
// "+" for an assistant is refused, saying what to do; the refusal closed
// with the space bar, what is typed next goes where the focus was (the
// search field) or nowhere, never to the window's exit. Before the refusal
// the focus was in the search field, or (as after the new user's dialog)
// wherever it fell.
TEST_F(SecurityUsersScreen, AKeyTypedAfterARefusalGoesWhereTheFocusWasNeverToTheExit)
{
    screen.reset();
    for (const bool inSearchField : {true, false}) {
        SCOPED_TRACE(inSearchField ? "focus in the search field" : "focus where it fell");
        dm->rows(QStringLiteral("DELETE FROM Usuario"));
        TFCargasFichero window;
        window.show();
        QApplication::setActiveWindow(&window);
        test::flushEvents();
        auto* users = AbrirFormulario<TFormUsuarios>(&window, 0);
        ASSERT_NE(users, nullptr);
        test::flushEvents();
        whenModal([](QWidget* dlg) {
            dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("jefa"));
            dlg->findChild<QLineEdit*>(QStringLiteral("edtNombre"))->setText(QStringLiteral("Jefa"));
            dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("Jefa_1"));
            dlg->findChild<QLineEdit*>(QStringLiteral("edtConfirmarClave"))->setText(QStringLiteral("Jefa_1"));
            dlg->findChild<QComboBox*>(QStringLiteral("ComboBoxPerfil"))->setCurrentIndex(1);
            dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
        });
        users->btnNuevo->click();
        // The window system gives the window back its activation.
        QApplication::setActiveWindow(&window);
        test::flushEvents();
        ASSERT_EQ(users->DBGrid1->rowCount(), 1);
        if (inSearchField)
            users->edtNombre->setFocus();
        test::flushEvents();
        QPointer<QWidget> before = QApplication::focusWidget();

        QString shown;
        bool leftOpen = false;
        whenModal([&shown, &leftOpen](QWidget* dlg) {
            shown = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
            // The box takes the focus with its activation, later on a busy machine.
            EXPECT_TRUE(test::waitFor(
                [dlg] { return QApplication::focusWidget() && dlg->isAncestorOf(QApplication::focusWidget()); }));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg, Qt::Key_Space);
            // A box the space bar left open fails the test instead of hanging it.
            if (dlg->isVisible()) {
                leftOpen = true;
                dlg->close();
            }
        });
        users->btnNuevo->click();
        QApplication::setActiveWindow(&window);
        test::flushEvents();
        EXPECT_FALSE(leftOpen) << "the space bar closed the refusal";
        EXPECT_TRUE(shown.startsWith(kSoloAdmin)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("LOGIN"))) << "says what to do: " << shown.toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the space bar closed the refusal";
        if (inSearchField)
            EXPECT_EQ(QApplication::focusWidget(), users->edtNombre);
        else
            EXPECT_EQ(QApplication::focusWidget(), before.data());
        EXPECT_NE(QApplication::focusWidget(), window.ToolButton3);

        // The next name typed, a space within it. A dialog it opened would
        // be closed and said.
        QStringList opened;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&opened] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
                opened << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        closer.start();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClicks(target, QStringLiteral("ana "));
        QTest::keyClick(target, Qt::Key_Space);
        // A dialog the keys open runs inside the key's own handling, or
        // from what it queued: both are over here.
        test::flushEvents();
        closer.stop();
        EXPECT_TRUE(opened.isEmpty()) << opened.join(',').toStdString();
        EXPECT_TRUE(window.isVisible()) << "the program is still open";
        EXPECT_EQ(currentScreen(), users);
        if (inSearchField)
            EXPECT_EQ(users->edtNombre->text(), QStringLiteral("ana  "));
        CerrarFormulario<TFormUsuarios>();
        test::flushEvents();
    }
}

TEST_F(SecurityUsersScreen, PolicyDialogStoresParamSegRefusesBadNumbersAndKeepsAnotherWorkstationsSetting)
{
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
    TDlgSegurSettings dlg;
    dlg.show();
    test::flushEvents();
    EXPECT_FALSE(dlg.Psegur->isEnabled());
    dlg.IactivSeg->setCurrentIndex(1);
    EXPECT_TRUE(dlg.Psegur->isEnabled());
    dlg.IntentosPermitidos->setText(QStringLiteral("4"));
    dlg.NValid->setText(QStringLiteral("abc"));
    dlg.TValid->setCurrentIndex(2);
    dlg.MinPass->setText(QStringLiteral("8"));
    dlg.HistPass->setText(QStringLiteral("3"));
    QString shown;
    answerNextMessage(&shown);
    dlg.GuardarClick();
    EXPECT_EQ(shown, QStringLiteral("'abc' no es un valor entero valido"));
    EXPECT_EQ(policy->NmaxFallos, 3); // nothing taken from a refused entry
    EXPECT_TRUE(dm->fgleerdato(QStringLiteral("SELECT ParamSeg FROM CONF")).toString().isEmpty());

    dlg.NValid->setText(QStringLiteral("6"));
    dlg.GuardarClick();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT ParamSeg FROM CONF")).toString(),
              QStringLiteral(
                  "NmaxFallos=4\r\nnValid=6\r\ntValid=2\r\nMinpass=8\r\nHistpass=3\r\nPernull=0\r\nIactivSeg=1\r\n"));
    EXPECT_TRUE(policy->activa());

    // Another workstation sets the minimum length; this dialog, showing the
    // one it read, sets another: refused, said, and the stored one shown.
    QString said;
    ASSERT_TRUE(test::runPeer(QStringLiteral("SettingsPeer.Run"), QStringLiteral("policy"),
                              {QStringLiteral("Minpass=10")}, &said))
        << said.toStdString();
    dlg.MinPass->setText(QStringLiteral("9"));
    answerNextMessage(&shown);
    dlg.GuardarClick();
    EXPECT_TRUE(shown.contains(QStringLiteral("OTRO PUESTO"))) << shown.toStdString();
    EXPECT_EQ(dlg.MinPass->text(), QStringLiteral("10"));
    EXPECT_EQ(policy->Minpass, 10);
    EXPECT_TRUE(
        dm->fgleerdato(QStringLiteral("SELECT ParamSeg FROM CONF")).toString().contains(QStringLiteral("Minpass=10")));
    // A setting of its own is saved over the other's.
    dlg.HistPass->setText(QStringLiteral("5"));
    dlg.GuardarClick();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT ParamSeg FROM CONF")).toString(),
              QStringLiteral(
                  "NmaxFallos=4\r\nnValid=6\r\ntValid=2\r\nMinpass=10\r\nHistpass=5\r\nPernull=0\r\nIactivSeg=1\r\n"));

    // The next run reads the policy back.
    setSeguridad(nullptr);
    TSeguridad* again = installSeguridad(*dm);
    EXPECT_EQ(again->Minpass, 10);
    EXPECT_EQ(again->tValid, kValidMeses);
}

TEST_F(SecurityUsersScreen, CancellingTheLoginDoesNotResetTheFailureCount)
{
    policy->IactivSeg = 1;
    policy->NmaxFallos = 3;
    auto failTwiceThenCancel = [&] {
        whenModal([&](QWidget* dlg) {
            for (int i = 0; i < 2; ++i) {
                dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("aux"));
                dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("mala"));
                QString shown;
                answerNextMessage(&shown);
                dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
            }
            dlg->close();
        });
        screen->actCambioUsuario->trigger();
    };
    failTwiceThenCancel();
    EXPECT_EQ(userValue(QStringLiteral("aux"), QStringLiteral("iLock")).toInt(), 0);
    // Cancel and retry must not get round the limit of three.
    failTwiceThenCancel();
    EXPECT_EQ(userValue(QStringLiteral("aux"), QStringLiteral("iLock")).toInt(), 1);
}

} // namespace
} // namespace qorv

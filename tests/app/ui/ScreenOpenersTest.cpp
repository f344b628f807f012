// The table of screen openers: every screen registered as src/main does
// opens offscreen through it (the main window first, the others inside it
// or as modal dialogs), and a screen that nobody registered opens nothing.
#include "SecurityTestFixture.h"
#include "app/ui/AppScreens.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MachineVersionDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/UsersScreen.h"
#include "settings/UpdateCheckMachine.h"

#include <QPointer>

namespace qorv {
namespace {

using test::flushEvents;
using test::whenModal;

class MachineAtVersion2 : public MachineSoftwareService {
public:
    double machineSoftwareVersion() override { return 2.5; }
    bool machineWaiting() override { return true; }
    bool installPackage(const QString&, const QString&, const std::function<bool()>&) override { return false; }
    QString defaultMaintenancePassword() const override { return QStringLiteral("maint"); }
};

class ScreenOpenersTest : public test::SecurityUiTest {
protected:
    void SetUp() override
    {
        SecurityUiTest::SetUp();
        if (HasFatalFailure())
            return;
        registerAppScreens(screens);
        screens.setDataModule(dm.get());
    }
    void TearDown() override
    {
        delete screens.mainWindow();
        SecurityUiTest::TearDown();
    }
    // Opens `name`, closing the modal dialog it shows (if any) with its
    // window's close; returns the dialog's class name, or empty when no
    // dialog came.
    QString openClosingDialog(const QString& name, const ScreenContext& context)
    {
        QString dialogClass;
        const QPointer<QTimer> hook = whenModal([&](QWidget* dlg) {
            dialogClass = QString::fromLatin1(dlg->metaObject()->className());
            dlg->close();
        });
        // A modal dialog runs inside the opener: none came once it returns.
        screens.open(name, context);
        flushEvents();
        delete hook.data();
        return dialogClass;
    }

    ScreenOpeners screens;
    MachineAtVersion2 machine;
};

TEST_F(ScreenOpenersTest, EveryRegisteredScreenOpensOffscreen)
{
    EXPECT_EQ(screens.names(),
              (QStringList{screenname::LoadFileConsole, screenname::Login, screenname::MachineVersion, screenname::Main,
                           screenname::Preferencias, screenname::Users}));

    // The main window first: it becomes the table's main window, which the
    // embedded screens go into.
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(qobject_cast<TFCargasFichero*>(main), nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(screens.mainWindow(), main);

    for (const QString& name : screens.names()) {
        SCOPED_TRACE(name.toStdString());
        if (name == screenname::Main)
            continue;
        ScreenContext context = screens.context();
        if (name == screenname::Users) {
            QWidget* users = screens.open(name, context);
            flushEvents();
            ASSERT_NE(qobject_cast<TFormUsuarios*>(users), nullptr);
            EXPECT_TRUE(users->isVisible());
            EXPECT_EQ(currentScreen(), users);
            EXPECT_TRUE(main->isAncestorOf(users)) << "embedded in the main window";
        } else if (name == screenname::Preferencias) {
            QWidget* settings = screens.open(name, context);
            flushEvents();
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(QString::fromLatin1(settings->metaObject()->className()),
                      QStringLiteral("qorv::TFormPreferencias"));
            EXPECT_EQ(currentScreen(), settings);
        } else if (name == screenname::Login) {
            EXPECT_EQ(openClosingDialog(name, context), QStringLiteral("qorv::TDlgLogin"));
        } else if (name == screenname::LoadFileConsole) {
            // A second console window, modal; the main window stays the main one.
            EXPECT_EQ(openClosingDialog(name, context), QStringLiteral("qorv::TFCargasFichero"));
            EXPECT_EQ(screens.mainWindow(), main);
            EXPECT_EQ(FCargasFichero(), main);
        } else if (name == screenname::MachineVersion) {
            context.arguments.insert(QStringLiteral("message"), QStringLiteral("VERSION 2.5"));
            context.machineSoftware = &machine;
            EXPECT_EQ(openClosingDialog(name, context), QStringLiteral("qorv::TDlgNewMquinaVersion"));
        } else {
            ADD_FAILURE() << "a registered screen this test does not know how to open";
        }
    }
}

TEST_F(ScreenOpenersTest, TheContextCarriesTheServicesThePatientAndTheProfile)
{
    ScreenContext seen;
    screens.add(QStringLiteral("probe"), [&](const ScreenContext& c) -> QWidget* {
        seen = c;
        return nullptr;
    });
    dm->setIdPacienteActivo(42);
    screens.open(QStringLiteral("probe"));
    EXPECT_EQ(seen.screens, &screens);
    EXPECT_EQ(seen.dataModule, dm.get());
    EXPECT_EQ(seen.dispenser, nullptr);
    EXPECT_EQ(seen.patientId, 42);
    EXPECT_EQ(seen.profile, -1) << "nobody logged in";
    EXPECT_EQ(seen.tag, 0);

    // A caller's own request keeps what it says and gets the services.
    ScreenContext request;
    request.patientId = 7;
    request.tag = 3;
    screens.open(QStringLiteral("probe"), request);
    EXPECT_EQ(seen.patientId, 7);
    EXPECT_EQ(seen.tag, 3);
    EXPECT_EQ(seen.dataModule, dm.get());
    EXPECT_EQ(seen.screens, &screens);
}

TEST_F(ScreenOpenersTest, UnknownAndTwiceRegisteredNamesOpenNothingNew)
{
    LogSetEnabled(true);
    EXPECT_EQ(screens.open(QStringLiteral("nowhere")), nullptr);
    EXPECT_TRUE(test::logText().contains(QStringLiteral("no screen registered as nowhere")));

    int calls = 0;
    screens.add(screenname::Users, [&](const ScreenContext&) -> QWidget* {
        ++calls;
        return nullptr;
    });
    EXPECT_EQ(calls, 0);
    QPointer<QWidget> users = screens.open(screenname::Users);
    EXPECT_EQ(calls, 0) << "the first registration stays";
    EXPECT_NE(qobject_cast<TFormUsuarios*>(users.data()), nullptr);
    delete users.data();
    LogSetEnabled(false);
}

} // namespace
} // namespace qorv

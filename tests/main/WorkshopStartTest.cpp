// The program started in workshop mode (-TODO) as its main starts it, with
// every screen of every subsystem: what a workshop does on the settings
// screen reaches the screens it opens.
#include "settings/UpdateCheckPrompterFake.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/SettingsControls.h"
#include "app/ui/SettingsScreen.h"
#include "app/ui/StartUp.h"
#include "app/ui/UiTestHelpers.h"
#include "base/Language.h"
#include "base/Log.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "main/ProgramScreens.h"
#include "settings/Settings.h"
#include "support/ModalHooks.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::waitFor;

class WorkshopStartTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv"));
        // Logging on, as a workshop installation has it; the machine link on
        // loopback only; the language and the country chosen.
        folder.write(QStringLiteral("Qorv.ini"),
                     "[TALLER]\r\nTEST=1\r\n[VERSION]\r\nIPBIND=127.0.0.1\r\nIPDISCOVERY=127.0.0.1\r\n"
                     "IPMAQUINA=127.0.0.1\r\nLENGUAJE=0\r\nPAIS=0\r\n");
        setProgramArguments({QStringLiteral("-TODO")});
    }
    void TearDown() override
    {
        setProgramArguments({});
        setIdioma(0);
        LogSetEnabled(false);
        setExecutableNameOverride(QString());
    }
    test::RecordingPrompter quiet;
};

// Configurar > Preferencias, PLANTILLA ETIQUETAS "Dosarion-m.000", PROBAR
// ETIQUETAS: the test label opens in the preview (no printer here), and its
// captions reach the language file.
TEST_F(WorkshopStartTest, TheTestLabelOpensFromTheSettingsScreenAndHarvestsItsCaptions)
{
    quiet.answer = false;
    quiet.cancelAfterPauses = 0;
    ProgramScreens program;
    StartupOptions options;
    options.dispenserPort = 0;
    options.prompter = &quiet;
    options.screens = &program.screens();
    QorvStartup startup(options);
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    ASSERT_TRUE(EsModoTodo());

    startup.mainWindow()->Preferencias1->trigger();
    ASSERT_TRUE(waitFor([] { return qobject_cast<TFormPreferencias*>(currentScreen()) != nullptr; }));
    auto* settings = qobject_cast<TFormPreferencias*>(currentScreen());
    ASSERT_NE(settings, nullptr);
    auto* templates = settings->findChild<QComboBox*>(QStringLiteral("CBPEtiquetas"));
    ASSERT_NE(templates, nullptr);
    // Chosen as a pharmacist chooses it: the press that opens the list
    // fills it, the item is picked from it.
    QTest::mousePress(templates, Qt::LeftButton);
    templates->hidePopup();
    const int item = templates->findText(QStringLiteral("Dosarion-m.000"));
    ASSERT_GE(item, 0);
    templates->setCurrentIndex(item);
    Q_EMIT templates->activated(item);
    ASSERT_EQ(settingControlValue(templates), QStringLiteral("Dosarion-m.000"));

    QString previewed;
    test::whenModal([&](QWidget* w) {
        previewed = QString::fromLatin1(w->metaObject()->className());
        w->close();
    });
    QTest::mouseClick(settings->ProbarEtiquetas, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !previewed.isEmpty(); })) << test::logText().toStdString();
    EXPECT_EQ(previewed, QStringLiteral("qorv::labels::LabelPreviewDialog"));
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": FORM: LabelPreviewDialog"))) << test::logText().toStdString();
    EXPECT_FALSE(Lenguaje()->Str(QStringLiteral("QREtiquetasForm.QRLMEDICO.text")).isEmpty())
        << "the label's captions reach the language file";
}

} // namespace
} // namespace qorv

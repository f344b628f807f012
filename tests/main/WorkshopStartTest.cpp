// The program started in workshop mode (-TODO) as its main starts it, with
// every screen of every subsystem: what a workshop does on the settings
// screen reaches the screens it opens.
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
#include "settings/UpdateCheckPrompterFake.h"
#include "support/ModalHooks.h"
#include "support/RealMouse.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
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
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": FORM: LabelPreviewDialog")))
        << test::logText().toStdString();
    EXPECT_FALSE(Lenguaje()->Str(QStringLiteral("QREtiquetasForm.QRLMEDICO.text")).isEmpty())
        << "the label's captions reach the language file";
}

// The same path with the real pointer under a window manager, as on a
// pharmacy's desktop: Configurar > Preferencias from the menus, one click on
// PLANTILLA ETIQUETAS' arrow opens its list, a click on "Dosarion-m.000"
// chooses it, one click on PROBAR ETIQUETAS opens the test label.
TEST_F(WorkshopStartTest, TheTemplateIsChosenAndTheTestLabelOpensWithTheRealPointerUnderAWindowManager)
{
    const test::WindowManager manager;
    if (!manager.running())
        GTEST_SKIP() << manager.why.toStdString();
    quiet.answer = false;
    quiet.cancelAfterPauses = 0;
    ProgramScreens program;
    StartupOptions options;
    options.dispenserPort = 0;
    options.prompter = &quiet;
    options.screens = &program.screens();
    QorvStartup startup(options);
    ASSERT_EQ(startup.run(), StartupResult::MainWindowShown);
    QWidget* window = startup.mainWindow();
    ASSERT_TRUE(waitFor([window] { return window->isActiveWindow(); }))
        << "the window manager gives the program the focus";

    QMenuBar* bar = startup.mainWindow()->MainMenu1;
    QAction* configurar = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->actions().contains(startup.mainWindow()->Preferencias1))
            configurar = a;
    ASSERT_NE(configurar, nullptr);
    ASSERT_TRUE(test::realClick(bar, bar->actionGeometry(configurar).center()));
    QMenu* menu = configurar->menu();
    ASSERT_TRUE(waitFor([menu] { return menu->isVisible(); }));
    ASSERT_TRUE(test::realClick(menu, menu->actionGeometry(startup.mainWindow()->Preferencias1).center()));
    ASSERT_TRUE(waitFor([] { return qobject_cast<TFormPreferencias*>(currentScreen()) != nullptr; }));
    auto* settings = qobject_cast<TFormPreferencias*>(currentScreen());
    auto* templates = settings->findChild<QComboBox*>(QStringLiteral("CBPEtiquetas"));
    ASSERT_NE(templates, nullptr);
    // The tab ETIQUETAS at the foot of the screen, the box in sight.
    for (QWidget* child = templates; child && child->parentWidget(); child = child->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget()))
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                tabs->setCurrentWidget(child);
    for (QWidget* p = templates->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            area->ensureWidgetVisible(templates);
            break;
        }
    test::flushEvents();
    ASSERT_TRUE(waitFor([templates] { return templates->isVisible() && !templates->visibleRegion().isEmpty(); }));

    QStyleOptionComboBox option;
    option.initFrom(templates);
    option.editable = templates->isEditable();
    const QRect arrow = templates->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow,
                                                           templates);
    ASSERT_TRUE(arrow.isValid());
    ASSERT_TRUE(test::realClick(templates, arrow.center()));
    QAbstractItemView* list = templates->view();
    ASSERT_TRUE(waitFor([list] { return list->isVisible(); })) << "the first click on the arrow opens the list";
    const int item = templates->findText(QStringLiteral("Dosarion-m.000"));
    ASSERT_GE(item, 0);
    const QModelIndex index = list->model()->index(item, templates->modelColumn());
    list->scrollTo(index);
    test::flushEvents();
    ASSERT_TRUE(test::realClick(list->viewport(), list->visualRect(index).center()));
    ASSERT_TRUE(waitFor([list] { return !list->isVisible(); }));
    EXPECT_EQ(settingControlValue(templates), QStringLiteral("Dosarion-m.000"));

    QString previewed;
    test::whenModal([&](QWidget* w) {
        previewed = QString::fromLatin1(w->metaObject()->className());
        w->close();
    });
    QPushButton* probar = settings->ProbarEtiquetas;
    ASSERT_TRUE(test::realClick(probar, probar->rect().center()));
    ASSERT_TRUE(waitFor([&] { return !previewed.isEmpty(); })) << test::logText().toStdString();
    EXPECT_EQ(previewed, QStringLiteral("qorv::labels::LabelPreviewDialog"));
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": FORM: LabelPreviewDialog")))
        << test::logText().toStdString();
}

} // namespace
} // namespace qorv

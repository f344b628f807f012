// The main window: screens opened inside it one at a time, its language
// items, its connection indicator and its closing sequence.
#include "UiTestHelpers.h"
#include "app/ui/FormStrings.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::flushEvents;
using test::whenModal;

// A screen with one field. The text typed into it tells the same instance brought back from a new
// one.
class PantallaA : public TQorvForm {
public:
    PantallaA()
    {
        setObjectName(QStringLiteral("PantallaA"));
        auto* l = new QVBoxLayout(this);
        edt = new QLineEdit(this);
        edt->setObjectName(QStringLiteral("edtRef"));
        l->addWidget(edt);
        // Called last, once the field has its name and its place in the layout, so that the form
        // is complete by then.
        formCreated();
    }
    QLineEdit* edt;
};

// A second class rather than a second object, because AbrirFormulario and CerrarFormulario pick a
// screen by its type.
class PantallaB : public TQorvForm {
public:
    PantallaB()
    {
        setObjectName(QStringLiteral("PantallaB"));
        formCreated();
    }
};

class MainWindowTest : public test::FullEditionTest {
protected:
    // The base fixture is set up first and torn down last, so the window lives entirely within
    // what it prepares.
    void SetUp() override
    {
        FullEditionTest::SetUp();
        window = std::make_unique<TFCargasFichero>();
        window->show();
        flushEvents();
    }
    void TearDown() override
    {
        // Destroyed by hand: left to the member's destructor, the window would go only after the
        // base fixture had been torn down.
        window.reset();
        FullEditionTest::TearDown();
    }
    std::unique_ptr<TFCargasFichero> window;
};

TEST_F(MainWindowTest, OpeningAScreenReplacesThePreviousOne)
{
    // The second argument ends up as the form's tag, as the reopening with 7 further down checks.
    auto* a = AbrirFormulario<PantallaA>(window.get(), 0);
    flushEvents();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(currentScreen(), a);
    // The screen is a child of the host panel inside the window, not a window of its own.
    EXPECT_EQ(a->parentWidget(), window->ScreenHost);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(window->PCargas->isVisible()) << "the screen fills the client area";
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": FORM: PantallaA")));
    // Marks this instance; the text must still be there when A is opened again.
    a->edt->setText(QStringLiteral("estado de A"));

    auto* b = AbrirFormulario<PantallaB>(window.get(), 0);
    flushEvents();
    EXPECT_EQ(currentScreen(), b);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());

    // Opening A while it is hidden behind B shows the instance already there and changes its tag
    // from 0 to 7. The count of open screens therefore stays at 2.
    auto* again = AbrirFormulario<PantallaA>(window.get(), 7);
    flushEvents();
    EXPECT_EQ(again, a) << "the open instance comes back, not a second one";
    EXPECT_EQ(again->tag(), 7);
    EXPECT_EQ(again->edt->text(), QStringLiteral("estado de A"));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(openScreens().size(), 2);

    // Closing A goes back to B, from which A was opened again, as B was.
    QPointer<PantallaA> gone(a);
    CerrarFormulario<PantallaA>();
    flushEvents();
    // A QPointer turns null when its object is destroyed, so this shows that closing deletes the
    // screen instead of hiding it. The events are flushed first in case the deletion was left to
    // the event loop.
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(currentScreen(), b);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(window->PCargas->isVisible());

    // B was opened from A, which is gone: nothing comes back.
    QPointer<PantallaB> goneB(b);
    CerrarFormulario<PantallaB>();
    flushEvents();
    EXPECT_TRUE(goneB.isNull());
    EXPECT_EQ(currentScreen(), nullptr);
    EXPECT_TRUE(window->PCargas->isVisible()) << "the console's lists come back";
}

TEST_F(MainWindowTest, ClosingTheLastScreenOfTheFullEditionGoesBackToTheStartScreen)
{
    // The start screen stands in for the patients' one, as src/main registers it.
    ScreenOpeners screens;
    screens.add(screenname::Start,
                [](const ScreenContext& c) -> QWidget* { return AbrirFormulario<PantallaB>(c.mainWindow, 0); });
    // The fixture's window goes before the next is built: currentScreen() takes no window, so two
    // main windows would blur whose screen it names.
    window.reset();
    window = std::make_unique<TFCargasFichero>(nullptr, &screens);
    // Only possible once the window exists, and needed before the start screen opens, because the
    // opener hands c.mainWindow to AbrirFormulario.
    screens.setMainWindow(window.get());
    window->show();
    flushEvents();
    auto* start = dynamic_cast<PantallaB*>(currentScreen());
    ASSERT_NE(start, nullptr) << "the full edition opens on the start screen";

    // Covers the start screen. With no start screen registered, closing the last screen brings
    // back the console's lists; here it has to bring back the start screen.
    AbrirFormulario<PantallaA>(window.get(), 0);
    flushEvents();
    EXPECT_FALSE(start->isVisible());
    CerrarFormulario<PantallaA>();
    flushEvents();
    EXPECT_EQ(currentScreen(), start) << "the same start screen comes back";
    EXPECT_TRUE(start->isVisible());
    EXPECT_FALSE(window->PCargas->isVisible());
}

TEST_F(MainWindowTest, FullEditionFrame)
{
    EXPECT_TRUE(window->Panel1->isVisible());
    EXPECT_EQ(window->LTitulo->text(), QStringLiteral("Qorv Dosarion"));
    // Asked of the menu's action, because a QMenu itself counts as visible only while it is popped
    // up.
    EXPECT_FALSE(window->Idioma1->menuAction()->isVisible());
    EXPECT_FALSE(window->ImprimirEtiqueta1->isVisible());
    EXPECT_EQ(window->CONECTADO->text(), QStringLiteral("DESCONECTADO"));
    // The indicator starts as disconnected without being told, and this call is what changes its
    // text.
    window->FSetConectado(true);
    EXPECT_EQ(window->CONECTADO->text(), QStringLiteral("CONECTADO"));
    // Only the beginning is compared, so the test does not have to follow the version number.
    EXPECT_TRUE(window->Software1->text().startsWith(QStringLiteral("Software : Version ")));
}

TEST_F(MainWindowTest, CreationWritesItsTextsToTheLanguageFileInEveryMode)
{
    // No "-TODO": the main window still adds its captions, once.
    const QStringList entries = Lenguaje()->FicLenguaje();
    // An entry is the key followed by one slot per language, parted by bars. A harvested caption
    // fills the first slot and leaves the others empty for the translations.
    EXPECT_TRUE(entries.contains(QStringLiteral("FCargasFichero.LTitulo.text=Qorv Dosarion||||||||")));
    EXPECT_TRUE(entries.contains(QStringLiteral("FCargasFichero.MenuCerrar.text=Cerrar||||||||")));
    // Builds the language object anew from the file, so equal entries prove that the captions were
    // written to disk and not just held in memory.
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    EXPECT_EQ(Lenguaje()->FicLenguaje(), entries) << "the language file holds them";
    {
        // Building another window runs the harvest again. It must find its keys present and add
        // none.
        TFCargasFichero second;
    }
    EXPECT_EQ(Lenguaje()->FicLenguaje(), entries) << "nothing twice";
}

// The connection indicator shows a state ("CONECTADO", "DESCONECTADO"),
// translated through its own keys: workshop mode never harvests it as a
// caption of the window.
TEST_F(MainWindowTest, TheConnectionStateIsNeverHarvestedAsACaption)
{
    // Both states are tried, as a harvest would pick up whichever text the indicator shows at that
    // moment.
    for (bool connected : {false, true}) {
        window->FSetConectado(connected);
        // A copy, so that harvestFormStrings adds its captions here and leaves the language in
        // force untouched.
        QStringList entries = Lenguaje()->FicLenguaje();
        harvestFormStrings(window.get(), entries);
        for (const QString& e : std::as_const(entries))
            EXPECT_FALSE(e.startsWith(QStringLiteral("FCargasFichero.CONECTADO."))) << e.toStdString();
    }
    // The loop above looked at copies; this one looks at what creating the window and changing the
    // state put into the language itself.
    for (const QString& e : Lenguaje()->FicLenguaje())
        EXPECT_FALSE(e.startsWith(QStringLiteral("FCargasFichero.CONECTADO."))) << e.toStdString();
}

TEST_F(MainWindowTest, TitleBarCloseDoesNothingInTheFullEditionAndSaysWhy)
{
    QString said;
    // Armed before close(), which shows its message and waits inside the call. Closing that
    // message is what lets the call return.
    whenModal([&](QWidget* dlg) {
        // If the label is missing, said stays empty and the comparison below fails instead of the
        // test crashing.
        if (auto* text = dlg->findChild<QLabel*>(QStringLiteral("Text")))
            said = text->text();
        dlg->close();
    });
    window->close();
    flushEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(said, QStringLiteral("PARA CERRAR EL PROGRAMA PULSE SALIR"));
}

TEST_F(MainWindowTest, ExitAsksBeforeCancellingARunningLoad)
{
    // Shared with both hooks by reference: cancelLoad clears it, so a window that asks again after
    // cancelling sees the load ended.
    bool running = true;
    int cancelled = 0, finished = 0;
    window->console.loadRunning = [&] { return running; };
    window->console.cancelLoad = [&] {
        ++cancelled;
        running = false;
    };
    window->console.finishCurrentFile = [&] { ++finished; };

    QString question;
    whenModal([&](QWidget* dlg) {
        question = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
        // First the answer is no: neither hook may run and the window stays. The load is therefore
        // still running when the second attempt asks again.
        dlg->findChild<QPushButton*>(QStringLiteral("Label1"))->click();
    });
    window->UI_CerrarPantalla();
    flushEvents();
    EXPECT_EQ(question, QStringLiteral("¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(finished, 0);

    // Now the answer is yes: the load is cancelled once, the current file finished once, and the
    // window goes.
    whenModal([](QWidget* dlg) { dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click(); });
    window->UI_CerrarPantalla();
    flushEvents();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, LanguageItemStoresAppliesAndTellsTheMachine)
{
    QList<int> sent;
    bool waiting = true;
    // Reads the local variable at each call, so the test can switch the machine from waiting to
    // busy halfway through.
    window->machine.waiting = [&] { return waiting; };
    window->machine.sendLanguage = [&](int l) { sent.append(l); };
    // The language file holds Portuguese and English texts ("Aleman" shows
    // the English ones).
    Lenguaje()->setEntries({QStringLiteral("FCargasFichero.Archivo1.title=Archivo|Arquivo||File||||||")});

    // Counting from 0, the entry has text in slots 0, 1 and 3. Slot 5 is empty, but 5 is accepted
    // because it shows the text of slot 3. What is stored, applied and sent is still 5, not 3.
    window->Italiano1Click(5); // "Aleman"
    // The default of -1 is no language, so a key that was not written cannot pass for one that
    // was.
    EXPECT_EQ(inikeys::Language.readInt(-1), 5);
    EXPECT_EQ(Idioma(), 5);
    EXPECT_EQ(sent, QList<int>{5});
    // Each item carries its language number as data, and exactly the item of the language in force
    // may be ticked.
    for (QAction* a : window->languageItems)
        EXPECT_EQ(a->isChecked(), a->data().toInt() == 5);

    // With the machine busy only the machine's half of the change is refused: 1 is stored and
    // applied, but sent still holds just the 5.
    waiting = false;
    QString refusal;
    whenModal([&](QWidget* dlg) {
        refusal = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
        dlg->close();
    });
    window->Italiano1Click(1);
    EXPECT_EQ(refusal, QStringLiteral("NO SE PUEDE CAMBIAR EL IDIOMA PORQUE LA MAQUINA NO ESTA EN ESPERA"));
    EXPECT_EQ(inikeys::Language.readInt(-1), 1) << "the program's language changes all the same";
    EXPECT_EQ(Idioma(), 1);
    EXPECT_EQ(sent, QList<int>{5});
}

// A language item the language file holds no texts of says so, and the
// language in force stays ticked, stored, applied and the machine's.
TEST_F(MainWindowTest, ALanguageItemWithoutTextsInTheLanguageFileIsRefusedSayingSo)
{
    QList<int> sent;
    window->machine.waiting = [] { return true; };
    window->machine.sendLanguage = [&](int l) { sent.append(l); };
    // Only slots 0 and 1 have text. So 1 can be chosen, 2 and 3 are empty, and 5 is refused as
    // well because the English slot it relies on is empty.
    Lenguaje()->setEntries({QStringLiteral("FCargasFichero.Archivo1.title=Archivo|Arquivo||||||||")});
    window->Italiano1Click(1);
    // The refusals below prove something only if 1 is really in force beforehand.
    ASSERT_EQ(Idioma(), 1);
    const struct {
        int language;
        const char* name;
    } refused[] = {{3, "INGLES"}, {2, "FRANCES"}, {5, "ALEMAN"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        QAction* item = nullptr;
        for (QAction* a : window->languageItems)
            if (a->data().toInt() == r.language)
                item = a;
        ASSERT_NE(item, nullptr);
        QString message;
        whenModal([&](QWidget* dlg) {
            message = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
            dlg->close();
        });
        // Goes through the action as a menu click does. A checkable QAction changes its tick
        // before its handler runs, so the refusal has to put the tick back on language 1.
        item->trigger();
        flushEvents();
        EXPECT_TRUE(message.contains(QStringLiteral("NO TIENE TEXTOS EN ") + QLatin1String(r.name)))
            << message.toStdString();
        EXPECT_EQ(Idioma(), 1);
        EXPECT_EQ(inikeys::Language.readInt(-1), 1);
        for (QAction* a : window->languageItems)
            EXPECT_EQ(a->isChecked(), a->data().toInt() == 1) << a->text().toStdString();
    }
    // Just the opening choice reached the machine; the three refusals sent nothing.
    EXPECT_EQ(sent, QList<int>{1});
    // The language is shared by the whole process, so it goes back to 0 for the tests that follow.
    setIdioma(0);
}

// The session ends (a logout, a shutdown) while two hosted screens have
// work on the machine and the console has its run in flight: each takes its
// own road out, unasked, at once; the window stays in sight until the last
// of them may go (a screen freed on its way counts), whichever order they
// finish in, and a second end of the session starts nothing again.
TEST_F(MainWindowTest, AtTheSessionsEndTheWindowWaitsForEveryScreenAndTheConsole)
{
    struct Case {
        const char* name;
        bool consoleLast; // the console's run ends after the screens'
        bool freeSecond; // the second screen is freed instead of saying so
    };
    for (const Case& k : {Case{"screens first", true, false}, Case{"console first", false, false},
                          Case{"a screen freed", true, true}}) {
        SCOPED_TRACE(k.name);
        // Every case needs its own window, since the one before ends with its window closed.
        window = std::make_unique<TFCargasFichero>();
        window->show();
        flushEvents();
        QList<bool> consoleAsked;
        // The argument says whether the console may ask the user. Returning false means not yet,
        // and the window then waits for consoleLeft().
        window->console.leave = [&](bool ask) {
            consoleAsked << ask;
            return false; // its run in flight: it says when it may go
        };
        QPointer<PantallaA> a = AbrirFormulario<PantallaA>(window.get(), 0);
        QPointer<PantallaB> b = AbrirFormulario<PantallaB>(window.get(), 0);
        ASSERT_TRUE(a && b);
        // Each guard is handed a callback that reports its screen ready. The test keeps them, so
        // it decides the order in which the screens let go.
        std::function<void()> readyA, readyB;
        int roads = 0;
        guardSessionEnd(a, [&](const std::function<void()>& ready) {
            ++roads;
            readyA = ready;
            return false;
        });
        guardSessionEnd(b, [&](const std::function<void()>& ready) {
            ++roads;
            readyB = ready;
            return false;
        });
        window->endBySystem();
        // The repeated call is deliberate: roads must be 2 and not 4, and the console must have
        // been asked once.
        window->endBySystem();
        flushEvents();
        EXPECT_EQ(roads, 2) << "each road starts once";
        EXPECT_EQ(consoleAsked, QList<bool>{false}) << "nobody is there to answer";
        ASSERT_TRUE(readyA && readyB);
        // With the console out first, two screens are still pending, so the window may not close
        // yet.
        if (!k.consoleLast) {
            window->consoleLeft();
            flushEvents();
            EXPECT_TRUE(window->isVisible()) << "gone under screens still waiting";
        }
        readyA();
        flushEvents();
        EXPECT_TRUE(window->isVisible()) << "gone under a screen still waiting";
        // Deleting B while it is waited for has to count as its being ready. Its callback is not
        // used in this case, because the screen it speaks for is gone.
        if (k.freeSecond)
            delete b.data();
        else
            readyB();
        flushEvents();
        if (k.consoleLast) {
            EXPECT_TRUE(window->isVisible()) << "gone under the console's run";
            window->consoleLeft();
            flushEvents();
        }
        EXPECT_FALSE(window->isVisible());
        // Leaves no instance of either class open, which AbrirFormulario could otherwise bring
        // back in the next case with its old guard.
        CloseFormsOfClass(std::type_index(typeid(PantallaA)));
        CloseFormsOfClass(std::type_index(typeid(PantallaB)));
        flushEvents();
    }
}

// Starts without a window, because the executable name has to be set before the window is built
// for the console frame to appear.
class ConsoleEditionTest : public test::ProgramFolderTest {};

TEST_F(ConsoleEditionTest, ConsoleFrameShowsLogoAndLanguageMenu)
{
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    {
        // In a scope of its own, so the window is destroyed before the executable name is put
        // back.
        TFCargasFichero window;
        window.show();
        flushEvents();
        EXPECT_FALSE(window.Panel1->isVisible());
        EXPECT_TRUE(window.LogoDosarion->isVisible());
        EXPECT_TRUE(window.Idioma1->menuAction()->isVisible());
        // Here the title bar really closes the window, where the full edition refuses and shows a
        // message.
        window.close();
        flushEvents();
        EXPECT_FALSE(window.isVisible()) << "the console edition closes from its title bar";
    }
    setExecutableNameOverride(QString());
}

} // namespace
} // namespace qorv

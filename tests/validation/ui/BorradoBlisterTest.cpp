// The take and day selector: the answer from the marks (none, first and
// last, a cell marked twice, cancel), the drawing it reads from, the pills
// each cell shows in mode 0 and none in mode 1, and a load id that names no
// load.
#include "validation/ui/DlgBorradoBlister.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "loading/core/MachineClaim.h"
#include "machine/DispenserTcp.h"
#include "support/ModalHooks.h"
#include "support/data/DataFixture.h"
#include "support/dispenser/SimulatedDispenser.h"
#include "validation/ui/BlisterDrawing.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Builds the expected answer: 28 entries, each closed by a semicolon, "0;" for a marked cell and
// "1;" for the rest. answerOf({2}) starts "1;0;1;" and an empty list gives 28 times "1;".
QString answerOf(std::initializer_list<int> marked)
{
    QString s;
    for (int n = 1; n <= 28; ++n)
        s += std::find(marked.begin(), marked.end(), n) != marked.end() ? QStringLiteral("0;") : QStringLiteral("1;");
    return s;
}

// Runs each click sequence on both drawings, since the answer has to be the same whichever one is
// shown.
TEST(BorradoBlister, AnswerHasOneEntryPerCellInCellOrder)
{
    // A click toggles its cell, so 5, 9, 5 leaves 9 alone marked and the answer has its single
    // "0;" in ninth place.
    const struct {
        const char* name;
        std::initializer_list<int> clicks;
        std::initializer_list<int> marked;
    } cases[] = {
        {"nothing marked", {}, {}},
        {"first and last", {1, 28}, {1, 28}},
        {"marked twice is unmarked", {5, 9, 5}, {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool round : {true, false}) {
            // A new dialog per run, so marks made on one drawing cannot reach the next case.
            TDlgBorradoBlisTer dlg;
            dlg.cargar(BorradoBlisterCarga{}, 0, round);
            BlisterDrawing* shown = round ? dlg.PRedondo : dlg.PCuadrado;
            // The dialog is not shown in this test, so isVisible() would be false for both
            // drawings; isVisibleTo() tells what would be seen if it were.
            EXPECT_TRUE(shown->isVisibleTo(&dlg));
            EXPECT_FALSE((round ? dlg.PCuadrado : dlg.PRedondo)->isVisibleTo(&dlg));
            dlg.resize(620, 720);
            // cellRect is asked again at each click, after the resize, so the click aims at the
            // cell's place at the present size.
            for (int n : c.clicks)
                QTest::mouseClick(shown, Qt::LeftButton, {}, shown->cellRect(n).center().toPoint());
            for (int n : c.marked) {
                // A red outline of width 2 is how a mark shows on the drawing.
                EXPECT_EQ(shown->cell(n).outline, QColor(Qt::red));
                EXPECT_EQ(shown->cell(n).outlineWidth, 2);
            }
            dlg.Aceptar->click();
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.posoconsu, answerOf(c.marked));
            // The last entry has its semicolon too, so 28 cells give 28 of them.
            EXPECT_EQ(dlg.posoconsu.count(u';'), 28);
        }
    }
}

TEST(BorradoBlister, CancelGivesAnEmptyAnswer)
{
    TDlgBorradoBlisTer dlg;
    dlg.cargar(BorradoBlisterCarga{}, 0, true);
    // A cell is marked first so that the empty answer comes from the cancel: accepting with
    // nothing marked gives 28 entries, not an empty text.
    dlg.alternarCelda(3);
    dlg.Label2->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.posoconsu.isEmpty());
}

class BorradoBlisterData : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the rest must stop here
        // by itself.
        if (HasFatalFailure())
            return;
        patient = addPatient(QStringLiteral("ANA LOPEZ"));
        addMedication(700, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"), {{QStringLiteral("SPD"), true}});
        addMedication(701, QStringLiteral("SINTROM"), QStringLiteral("4 MG"), {{QStringLiteral("SPD"), true}});
        load = addLoad(patient,
                       {{QStringLiteral("refRecarga"), 44},
                        {QStringLiteral("FechaInicio"), QDate(2024, 3, 4)},
                        {QStringLiteral("FechaFin"), QDate(2024, 3, 10)}});
        // Breakfast every day of one; two on Monday's breakfast of the other.
        line(700, QStringLiteral("1;0;0;0;").repeated(7));
        // The two lines share cell 1, which holds 1 + 2 = 3 pills. Cells 5, 9 and so on up to 25
        // hold the one pill of medication 700, and the other cells none.
        line(701, QStringLiteral("2;0;0;0;") + QStringLiteral("0;0;0;0;").repeated(6));
    }
    // Adds one medication line to the load. It needs the load's id, so it comes after addLoad;
    // dosis has one entry per cell, four takes a day for seven days.
    void line(int med, const QString& dosis)
    {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("IDMEDICAMENTOR"), med},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("TOMA5"), false},
                {QStringLiteral("CANTIDAD"), 9.0},
                {QStringLiteral("MEDICAMENTO"), QStringLiteral("M")},
                {QStringLiteral("DOSIS"), dosis}});
    }
    int patient = 0;
    int load = 0;
};

TEST_F(BorradoBlisterData, ModeZeroShowsEachCellsPillsModeOneNone)
{
    const BorradoBlisterCarga c = CargarBorradoBlister(*dm, load);
    ASSERT_TRUE(c.encontrada);
    EXPECT_EQ(c.blister, QStringLiteral("%1-44").arg(patient));
    EXPECT_EQ(c.fechaInicio, QDate(2024, 3, 4));
    // The count is the sum over the lines, with a space before a single digit; a cell whose sum is
    // zero gives an empty text, not " 0".
    EXPECT_EQ(TextoPorcionesCelda(c, 1), QStringLiteral(" 3"));
    EXPECT_EQ(TextoPorcionesCelda(c, 5), QStringLiteral(" 1"));
    EXPECT_EQ(TextoPorcionesCelda(c, 2), QString());

    TDlgBorradoBlisTer zero;
    zero.cargar(c, 0, false);
    EXPECT_EQ(zero.LBlister->text(), c.blister);
    EXPECT_EQ(zero.LFFinicio->text(), QStringLiteral("04/03/2024"));
    EXPECT_EQ(zero.LFfin->text(), QStringLiteral("10/03/2024"));
    EXPECT_EQ(zero.PCuadrado->cell(1).text, QStringLiteral(" 3"));
    // The round drawing is filled although the square one was asked for. Cell 25 is the seventh
    // day's breakfast: 6 * 4 + 1.
    EXPECT_EQ(zero.PRedondo->cell(25).text, QStringLiteral(" 1"));
    EXPECT_EQ(zero.Label1->text(), QStringLiteral("INDICAR LAS TOMAS CONSUMIDAS"));

    TDlgBorradoBlisTer one;
    one.cargar(c, 1, true);
    for (int n = 1; n <= 28; ++n)
        EXPECT_TRUE(one.PRedondo->cell(n).text.isEmpty()) << n;
    EXPECT_EQ(one.Label1->text(), QStringLiteral("INDICAR LOS DIAS QUE NO HAY QUE MODIFICAR"));
    EXPECT_TRUE(one.windowTitle().isEmpty());
}

TEST_F(BorradoBlisterData, WithoutAMachineTheBlisterTypeChoosesTheDrawingTheAnswerIsReadFrom)
{
    for (int tipo : {0, 1}) {
        SCOPED_TRACE(tipo);
        bool square = false;
        // Set before the dialog opens, because ShowDlgBorradoBlister returns only once the dialog
        // is closed.
        whenModalOf<TDlgBorradoBlisTer>([&square](TDlgBorradoBlisTer* d) {
            square = d->PCuadrado->isVisible();
            BlisterDrawing* shown = square ? d->PCuadrado : d->PRedondo;
            QTest::mouseClick(shown, Qt::LeftButton, {}, shown->cellRect(2).center().toPoint());
            d->Aceptar->click();
        });
        // The click on cell 2 went to the visible drawing, so this fails if the answer is read
        // from the other one.
        EXPECT_EQ(ShowDlgBorradoBlister(*dm, load, 0, false, tipo), answerOf({2}));
        EXPECT_EQ(square, tipo == 1);
    }
}

// One machine, one run: the day selector asks the machine what it is only
// while no run holds it (a run's answers are the run's own), and holds it
// while it asks.
TEST_F(BorradoBlisterData, TheMachineIsAskedOnlyWhileNoRunHoldsIt)
{
    SimulatedDispenser sim;
    TDispenserTCP tcp(sim.loopbackConfig());
    ASSERT_TRUE(tcp.isListening());
    sim.connectTo(tcp.serverPort());
    ASSERT_TRUE(sim.waitConnected());
    // The link must be up before the run is claimed; otherwise "nothing asked" would hold for want
    // of a machine.
    ASSERT_TRUE(waitFor([&] { return tcp.HasClients(); }));
    ScreenOpeners screens;
    registerBorradoBlisterScreen(screens);
    screens.setDataModule(dm.get());
    const auto openAndCancel = [&] {
        // Closed as soon as it shows (the question to the machine comes first).
        QPointer<QTimer> hook = whenModalOf<TDlgBorradoBlisTer>([](TDlgBorradoBlisTer* d) { d->reject(); });
        ScreenContext c = screens.context();
        c.dispenser = &tcp;
        c.arguments.insert(QStringLiteral("idRecarga"), load);
        c.arguments.insert(QStringLiteral("modo"), 0);
        screens.open(screenname::BorradoBlister, c);
        // The hook goes even if no dialog came up, so it cannot close a later one. If the timer is
        // already gone the QPointer is null and the delete does nothing.
        delete hook;
    };

    // Only the address of run matters: it is the token that names the holder of the machine.
    int run = 0;
    ASSERT_TRUE(claimMachine(&tcp, &run));
    openAndCancel();
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("REQUESTINFO")).isEmpty()) << "nothing asked during the run";
    // Opening the screen neither took the machine from the run nor let it go.
    EXPECT_EQ(machineOwner(&tcp), &run);
    releaseMachine(&tcp, &run);

    openAndCancel();
    // Once this question has arrived, any the run had let out would have too.
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTINFO")));
    flushEvents();
    EXPECT_EQ(sim.receivedNamed(QStringLiteral("REQUESTINFO")).size(), 1);
    // The claim made for asking has been given back.
    EXPECT_EQ(machineOwner(&tcp), nullptr);
}

TEST_F(BorradoBlisterData, AnUnknownLoadIsSaidAndAnswersNothing)
{
    EXPECT_FALSE(CargarBorradoBlister(*dm, load + 100).encontrada);
    QStringList seen;
    // The error window is modal and would hold up the call below, so its closing is arranged
    // first.
    whenModal([&seen](QWidget* w) {
        seen << QString::fromLatin1(w->metaObject()->className());
        w->close();
    });
    EXPECT_TRUE(ShowDlgBorradoBlister(*dm, load + 100, 0, false, 1).isEmpty());
    EXPECT_EQ(seen, QStringList{QStringLiteral("qorv::TDlgError")});
}

} // namespace
} // namespace qorv::test

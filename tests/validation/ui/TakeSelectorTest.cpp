// The take selector on the blister drawing: marks toggle, the answer lists
// the marked cells as consumed ("0;"), cancelling answers nothing.
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "support/data/DataFixture.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DlgBorradoBlister.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Registers the pointer type with Qt's metatypes, so that the address of the caller's answer can
// travel in a QVariant among the screen's arguments.
Q_DECLARE_METATYPE(QString*)

namespace qorv::test {
namespace {

class TakeSelectorTest : public DataModuleTest {};

TEST_F(TakeSelectorTest, MarkedCellsAreTheConsumedTakes)
{
    const int p = addPatient(QStringLiteral("ANA"));
    const int load = addLoad(p, {{QStringLiteral("refRecarga"), 4}});
    // The string holds 4 + 24 = 28 amounts, one for each cell: cell 1 has two pills, cell 3 has
    // one and the others have none.
    insert(QStringLiteral("RecargaLinea"), {{QStringLiteral("IDRECARGA"), load}, {QStringLiteral("SPD"), 1},
                                            {QStringLiteral("DOSIS"), QStringLiteral("2;0;1;0;") + QStringLiteral("0;").repeated(24)}});
    TDlgBorradoBlister dlg(load, 0);
    EXPECT_EQ(dlg.LBlister->text(), QStringLiteral("%1-4").arg(p));
    EXPECT_EQ(dlg.Blister->cell(1).text, QStringLiteral(" 2"));
    EXPECT_TRUE(dlg.Blister->cell(2).text.isEmpty());
    dlg.resize(600, 500);
    dlg.show();
    QApplication::processEvents();
    // A click on the drawing marks a cell; clicking it again unmarks it.
    QTest::mouseClick(dlg.Blister, Qt::LeftButton, {}, dlg.Blister->cellRect(1).center().toPoint());
    EXPECT_TRUE(dlg.marked(1));
    EXPECT_EQ(dlg.Blister->cell(1).outline, QColor(Qt::red));
    // Cell 5 is toggled twice and so ends unmarked; cells 1 and 28 stay marked.
    dlg.toggle(28);
    dlg.toggle(5);
    dlg.toggle(5);
    dlg.btnAceptar->click();
    // The answer has a place for each of the 28 cells, with or without pills: "0;" for the marked
    // 1 and 28, "1;" for the 26 between them.
    EXPECT_EQ(dlg.result(), QStringLiteral("0;") + QStringLiteral("1;").repeated(26) + QStringLiteral("0;"));
}

TEST_F(TakeSelectorTest, CancelledThroughTheTableItAnswersNothing)
{
    ScreenOpeners screens;
    registerTakeSelector(screens);
    screens.setDataModule(dm.get());
    QString answer = QStringLiteral("untouched");
    // Set before the screen is opened, because the dialog is modal and can only be answered from
    // inside its own event loop.
    QTimer::singleShot(50, [] {
        if (auto* d = qobject_cast<TDlgBorradoBlister*>(QApplication::activeModalWidget())) {
            EXPECT_TRUE(d->Label1->text().contains(QStringLiteral("DIAS")));
            // A mark is made before cancelling, so that an empty answer shows the mark was
            // dropped.
            d->toggle(3);
            d->btnCancelar->click();
        }
    });
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("idRecarga"), 999}, {QStringLiteral("mode"), 1},
                   {QStringLiteral("result"), QVariant::fromValue(&answer)}};
    screens.open(screenname::TakeSelector, c);
    // The answer began as "untouched", so cancelling has to clear it and not merely leave it
    // alone.
    EXPECT_TRUE(answer.isEmpty());
}

} // namespace
} // namespace qorv::test

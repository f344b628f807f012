// The label-sheet position dialog, pressed with the mouse offscreen.
#include "labels/ui/LabelPositionDialog.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// One dialog, cut down to two sheet pages, takes three presses in a row, and each is checked
// through vneti and the button texts. The steps build on one another: the marks left on the 6x2
// page by the second press are what the last check reads after a press on the other page.
TEST(LabelPositionDialog, PressingAPositionMarksTheOnesBeforeOnThatPageOnly)
{
    TDlgPrintEti dlg;
    dlg.soloPaginas({QStringLiteral("PEtiquetas6x2"), QStringLiteral("PEtiquetas4x3")});
    EXPECT_EQ(dlg.TiposEti->currentWidget()->objectName(), QStringLiteral("PEtiquetas4x3"));
    int visible = 0;
    for (int i = 0; i < dlg.TiposEti->count(); ++i)
        visible += dlg.TiposEti->isTabVisible(i) ? 1 : 0;
    EXPECT_EQ(visible, 2);
    EXPECT_EQ(dlg.vneti, 0) << "accepting without a press leaves nothing blank";

    // Position 5 leaves the four before it blank, and the right button counts as a press too.
    QTest::mouseClick(dlg.posicion(QStringLiteral("PEtiquetas6x2"), 5), Qt::RightButton);
    EXPECT_EQ(dlg.vneti, 4);
    EXPECT_EQ(dlg.posicion(QStringLiteral("PEtiquetas6x2"), 4)->text(), QStringLiteral("X"));
    EXPECT_EQ(dlg.posicion(QStringLiteral("PEtiquetas6x2"), 5)->text(), QStringLiteral("5"));
    // An earlier position takes marks back: 3 shows its number again.
    QTest::mouseClick(dlg.posicion(QStringLiteral("PEtiquetas6x2"), 2), Qt::LeftButton);
    EXPECT_EQ(dlg.vneti, 1);
    EXPECT_EQ(dlg.posicion(QStringLiteral("PEtiquetas6x2"), 3)->text(), QStringLiteral("3"));
    // vneti follows the latest press, whatever its page: 12 gives 11.
    QTest::mouseClick(dlg.posicion(QStringLiteral("PEtiquetas4x3"), 12), Qt::LeftButton);
    EXPECT_EQ(dlg.vneti, 11);
    EXPECT_EQ(dlg.posicion(QStringLiteral("PEtiquetas6x2"), 1)->text(), QStringLiteral("X"))
        << "other pages keep their marks";
    // Positions go down the first column: on the 6x2 sheet 7 is at the top of the second column.
    EXPECT_GT(dlg.posicion(QStringLiteral("PEtiquetas6x2"), 7)->x(),
              dlg.posicion(QStringLiteral("PEtiquetas6x2"), 6)->x());
}

} // namespace
} // namespace qorv

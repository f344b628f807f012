// The shared blister drawing offscreen: every drawn cell of every view
// answers a click with its own number, the cells lie where the blister has
// them (front and back), hidden cells take no clicks, and what a cell holds
// is drawn.
#include "validation/ui/BlisterDrawing.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

using View = BlisterDrawing::View;
using Side = BlisterDrawing::Side;
using Form = BlisterDrawing::Form;
using Layout = BlisterDrawing::SquareLayout;

struct Case {
    const char* name;
    View view;
    Side side;
    Form form;
    Layout layout;
};

const Case kCases[] = {
    {"round front", View::Round, Side::Front, Form::Cells28, Layout::DaysInRows},
    {"round back", View::Round, Side::Back, Form::Cells28, Layout::DaysInRows},
    {"round 21 front", View::Round, Side::Front, Form::Cells21, Layout::DaysInRows},
    {"round 21 back", View::Round, Side::Back, Form::Cells21, Layout::DaysInRows},
    {"calendar front", View::Square, Side::Front, Form::Cells28, Layout::DaysInRows},
    {"calendar back", View::Square, Side::Back, Form::Cells28, Layout::DaysInRows},
    {"calendar 21", View::Square, Side::Front, Form::Cells21, Layout::DaysInRows},
    {"card back", View::Square, Side::Back, Form::Cells28, Layout::DaysInColumns},
    {"card front", View::Square, Side::Front, Form::Cells28, Layout::DaysInColumns},
    {"card 21", View::Square, Side::Back, Form::Cells21, Layout::DaysInColumns},
};

void apply(BlisterDrawing& w, const Case& s)
{
    w.setView(s.view);
    w.setSide(s.side);
    w.setForm(s.form);
    w.setSquareLayout(s.layout);
    w.setCentreShown(true);
    // Not the design size: the drawing scales and still hits its cells.
    w.resize(w.sizeHint() * 1.3 + QSize(37, 11));
}

bool night(int n)
{
    return n >= 1 && n % 4 == 0;
}

TEST(BlisterDrawing, EachDrawnCellReportsItsOwnNumberWhenClicked)
{
    for (const Case& s : kCases) {
        SCOPED_TRACE(s.name);
        BlisterDrawing w;
        apply(w, s);
        w.show();
        QSignalSpy clicks(&w, &BlisterDrawing::cellClicked);
        QSignalSpy doubles(&w, &BlisterDrawing::cellDoubleClicked);
        for (int n = 0; n <= BlisterDrawing::kCells; ++n) {
            const bool drawn = !(s.form == Form::Cells21 && night(n)) && !(n == 0 && s.view == View::Square);
            const QRectF r = w.cellRect(n);
            ASSERT_EQ(!r.isEmpty(), drawn) << "cell " << n;
            if (!drawn)
                continue;
            EXPECT_EQ(w.cellAt(r.center()), n);
            clicks.clear();
            QTest::mousePress(&w, Qt::LeftButton, {}, r.center().toPoint());
            QTest::mouseRelease(&w, Qt::LeftButton, {}, r.center().toPoint());
            ASSERT_EQ(clicks.size(), 1) << "cell " << n;
            EXPECT_EQ(clicks.at(0).at(0).toInt(), n);
            doubles.clear();
            QTest::mouseDClick(&w, Qt::LeftButton, {}, r.center().toPoint());
            ASSERT_EQ(doubles.size(), 1) << "cell " << n;
            EXPECT_EQ(doubles.at(0).at(0).toInt(), n);
        }
        // Between cells nothing is reported.
        clicks.clear();
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(1, 1));
        EXPECT_EQ(clicks.size(), 0);
    }
}

TEST(BlisterDrawing, CellsLieWhereTheBlisterHasThem)
{
    BlisterDrawing w;
    w.resize(w.sizeHint());
    w.setCentreShown(true);
    auto c = [&](int n) { return w.cellRect(n).center(); };

    // Round front: cell 1 just left of the bottom, clockwise: 7 left, 14
    // top, 21 right, 28 just right of the bottom.
    const QPointF mid = c(0);
    EXPECT_GT(c(1).y(), mid.y());
    EXPECT_LT(c(1).x(), mid.x());
    EXPECT_GT(c(28).x(), mid.x());
    for (int n = 1; n <= 28; ++n) {
        EXPECT_GE(c(7).x(), 0);
        EXPECT_LE(c(7).x(), c(n).x() + 1) << n;
        EXPECT_LE(c(14).y(), c(n).y() + 1) << n;
        EXPECT_GE(c(21).x(), c(n).x() - 1) << n;
    }
    // The back is the mirror image.
    const double frontX1 = c(1).x();
    w.setSide(Side::Back);
    EXPECT_GT(c(1).x(), mid.x());
    EXPECT_NEAR(c(1).x() - mid.x(), mid.x() - frontX1, 0.5);

    // Calendar: Monday the top row, breakfast to night left to right; the
    // back puts night first.
    w.setView(View::Square);
    w.setSide(Side::Front);
    w.resize(w.sizeHint());
    EXPECT_LT(c(1).x(), c(4).x());
    EXPECT_NEAR(c(1).y(), c(4).y(), 0.5);
    EXPECT_LT(c(1).y(), c(5).y());
    EXPECT_NEAR(c(1).x(), c(5).x(), 0.5);
    w.setSide(Side::Back);
    EXPECT_GT(c(1).x(), c(4).x());

    // Card: Monday the left column, takes top to bottom; the back puts
    // Sunday first.
    w.setSquareLayout(Layout::DaysInColumns);
    w.setSide(Side::Front);
    w.resize(w.sizeHint());
    EXPECT_LT(c(1).y(), c(2).y());
    EXPECT_NEAR(c(1).x(), c(2).x(), 0.5);
    EXPECT_LT(c(1).x(), c(5).x());
    w.setSide(Side::Back);
    EXPECT_GT(c(1).x(), c(5).x());
}

TEST(BlisterDrawing, HiddenCellsAndTheHiddenCentreTakeNoClicks)
{
    BlisterDrawing w;
    w.resize(w.sizeHint());
    w.show();
    const QPointF centre = QRectF(QPointF(0, 0), QSizeF(w.size())).center();
    EXPECT_EQ(w.cellAt(centre), -1) << "the centre starts hidden";
    w.setCentreShown(true);
    EXPECT_EQ(w.cellAt(centre), 0);

    const QPointF at5 = w.cellRect(5).center();
    w.setCellVisible(5, false);
    EXPECT_EQ(w.cellAt(at5), -1);
    QSignalSpy clicks(&w, &BlisterDrawing::cellClicked);
    QTest::mousePress(&w, Qt::LeftButton, {}, at5.toPoint());
    EXPECT_EQ(clicks.size(), 0);

    // Clearing brings the cell back; the 21-cell form keeps its nights
    // hidden even then.
    w.clearCells();
    EXPECT_EQ(w.cellAt(at5), 5);
    w.setForm(Form::Cells21);
    w.clearCells();
    EXPECT_TRUE(w.cellRect(8).isEmpty());
    EXPECT_FALSE(w.cellRect(7).isEmpty());
    w.setForm(Form::Cells28);
    EXPECT_FALSE(w.cellRect(8).isEmpty());
}

TEST(BlisterDrawing, HoverReportsEachCellOnceWhenEntered)
{
    BlisterDrawing w;
    w.resize(w.sizeHint());
    w.show();
    QSignalSpy hovers(&w, &BlisterDrawing::cellHovered);
    const QPoint at3 = w.cellRect(3).center().toPoint();
    QTest::mouseMove(&w, at3);
    QTest::mouseMove(&w, at3 + QPoint(1, 1));
    QTest::mouseMove(&w, w.cellRect(9).center().toPoint());
    ASSERT_EQ(hovers.size(), 2);
    EXPECT_EQ(hovers.at(0).at(0).toInt(), 3);
    EXPECT_EQ(hovers.at(1).at(0).toInt(), 9);
}

// Dark pixels (text) inside a cell of a grabbed picture.
int darkPixels(const QImage& img, const QRect& r)
{
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < 80)
                ++dark;
    return dark;
}

TEST(BlisterDrawing, CountsFillsAndMarksAreDrawn)
{
    for (const Case& s : kCases) {
        SCOPED_TRACE(s.name);
        BlisterDrawing w;
        apply(w, s);
        w.setCellTexts(QStringLiteral("3;0;;12;") + QString(QStringLiteral("1;")).repeated(24));
        EXPECT_EQ(w.cell(1).text, QStringLiteral("3"));
        EXPECT_EQ(w.cell(2).text, QString()) << "a zero count leaves the cell empty";
        EXPECT_EQ(w.cell(3).text, QString());
        EXPECT_EQ(w.cell(4).text, QStringLiteral("12"));
        w.setCellFill(6, Qt::red);
        const QImage img = w.grab().toImage();

        const QRect inner1 = w.cellRect(1).adjusted(4, 4, -4, -4).toRect();
        const QRect inner2 = w.cellRect(2).adjusted(4, 4, -4, -4).toRect();
        EXPECT_GT(darkPixels(img, inner1), 0) << "count of cell 1 drawn";
        // An empty cell may hold its unfilled mark, never text.
        EXPECT_LT(darkPixels(img, inner2), darkPixels(img, inner1));
        const QPoint redAt = w.cellRect(6).topLeft().toPoint()
            + QPoint(int(w.cellRect(6).width() * 0.3), int(w.cellRect(6).height() * 0.25));
        const QColor red = img.pixelColor(redAt);
        EXPECT_GT(red.red(), 200);
        EXPECT_LT(red.green(), 60);

        // A marked cell is darker than the same cell unmarked.
        const QRect inner7 = w.cellRect(7).toRect();
        const int before = darkPixels(img, inner7);
        w.setCellMarked(7, true);
        const QImage marked = w.grab().toImage();
        const QRect markArea = s.view == View::Round ? QRect(QPoint(0, 0), w.size()) : inner7;
        EXPECT_GT(darkPixels(marked, markArea), darkPixels(img, markArea)) << before;
    }
}

TEST(BlisterDrawing, CaptionsAreTranslatedNamesOrTheCallersOwn)
{
    BlisterDrawing w;
    EXPECT_EQ(w.dayNames().value(0), QStringLiteral("LUNES"));
    EXPECT_EQ(w.dayNames().value(6), QStringLiteral("DOMINGO"));
    EXPECT_EQ(w.takeNames(), (QStringList{"DESAYUNO", "COMIDA", "CENA", "NOCHE"}));
    w.setDayNames({QStringLiteral("01/03/2026")});
    EXPECT_EQ(w.dayNames().size(), 7) << "missing names are empty, not absent";
    EXPECT_EQ(w.dayNames().value(0), QStringLiteral("01/03/2026"));
}

} // namespace
} // namespace qorv::test

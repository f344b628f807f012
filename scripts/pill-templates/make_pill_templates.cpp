// Draws the pill template pictures of src/catalogue/pills. The pill drawing
// recolours them by pixel colour, so they are drawn without smoothing in
// five pure colours: body white, second body red, outline black, score or
// layer line blue, surround yellow.
//
// Build and run (from the repository):
//   g++ -std=c++20 -fPIC scripts/pill-templates/make_pill_templates.cpp \
//     $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_pill_templates
//   QT_QPA_PLATFORM=offscreen /tmp/make_pill_templates src/catalogue/pills
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <functional>

namespace {

// Picks the half painted red: the right one for LeftRight, the bottom one for TopBottom. The other
// half stays white.
enum class Split { LeftRight, TopBottom };
// Bit flags, a plain enum so that they combine with | into an int: both together give 3, a cross.
enum Lines { VerticalLine = 1, HorizontalLine = 2 };

using ShapeFn = std::function<QPainterPath(const QRectF&)>;

QPainterPath ellipse(const QRectF& r)
{
    QPainterPath p;
    p.addEllipse(r);
    return p;
}

QPainterPath rounded(const QRectF& r, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// Half the height as radius turns the short ends into half circles: an 80 by 38 picture has a box
// 35 high, so the radius is 17.5. The box must be at least as wide as it is high.
QPainterPath stadium(const QRectF& r)
{
    return rounded(r, r.height() / 2);
}

QPainterPath octagon(const QRectF& r)
{
    // Cutting 0.29 of the width off each corner gives nearly equal sides in a square box: at 42
    // wide the cut is 12.18, the straight sides 17.64 and the slanted ones about 17.2. The same
    // cut serves the height, so the box should be square.
    const qreal c = r.width() * 0.29;
    QPolygonF poly{{r.left() + c, r.top()}, {r.right() - c, r.top()}, {r.right(), r.top() + c},
                   {r.right(), r.bottom() - c}, {r.right() - c, r.bottom()}, {r.left() + c, r.bottom()},
                   {r.left(), r.bottom() - c}, {r.left(), r.top() + c}};
    QPainterPath p;
    p.addPolygon(poly);
    p.closeSubpath();
    return p;
}

QPainterPath heart(const QRectF& r)
{
    const qreal w = r.width(), h = r.height(), x = r.left(), y = r.top();
    QPainterPath p;
    // Runs from the bottom tip up the left lobe to the dip at 28% of the height, then mirrors that
    // path back to the tip. Some control points lie 5% outside the box, but the curve itself stays
    // inside.
    p.moveTo(x + w / 2, y + h);
    p.cubicTo(x - w * 0.05, y + h * 0.55, x, y + h * 0.05, x + w * 0.27, y + h * 0.05);
    p.cubicTo(x + w * 0.42, y + h * 0.05, x + w / 2, y + h * 0.2, x + w / 2, y + h * 0.28);
    p.cubicTo(x + w / 2, y + h * 0.2, x + w * 0.58, y + h * 0.05, x + w * 0.73, y + h * 0.05);
    p.cubicTo(x + w, y + h * 0.05, x + w * 1.05, y + h * 0.55, x + w / 2, y + h);
    p.closeSubpath();
    return p;
}

QPainterPath triangle(const QRectF& r)
{
    QPainterPath p;
    p.addPolygon(QPolygonF{{r.center().x(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}});
    p.closeSubpath();
    return p;
}

// Paints in layers, each covering the last: surround, white body, red half, blue lines, black
// outline. Returns false, after a message on stderr, when the picture cannot be saved.
bool draw(const QString& folder, const QString& name, QSize size, const ShapeFn& shape, Split split, int lines)
{
    QImage img(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the whole picture is filled first.
    img.fill(QColor(255, 255, 0));
    QPainter p(&img);
    // Smoothing would blend colours along the edges, and those pixels would match none of the
    // five.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The inset is half the 3 pixel pen, so the outline just fits: a width of 73 gives a box from
    // 1.5 to 71.5.
    const QRectF box(1.5, 1.5, size.width() - 3.0, size.height() - 3.0);
    const QPainterPath path = shape(box);
    // Fills and lines below cover whole rectangles; the clip cuts them to the pill.
    p.setClipPath(path);
    p.fillRect(img.rect(), Qt::white);
    if (split == Split::LeftRight)
        p.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), Qt::red);
    else
        p.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2), Qt::red);
    // At a width of 45 the vertical line takes columns 21 and 22.
    const int lw = 2;
    if (lines & VerticalLine)
        p.fillRect(QRect(size.width() / 2 - lw / 2, 0, lw, size.height()), Qt::blue);
    if (lines & HorizontalLine)
        p.fillRect(QRect(0, size.height() / 2 - lw / 2, size.width(), lw), Qt::blue);
    // With the clip still on, the outer half of the outline would be lost.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 3));
    p.drawPath(path);
    p.end();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!img.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace

// Exits with 0 when every picture was written, 1 when one or more failed and 2 without a folder
// argument.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_pill_templates <folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QSize oval(73, 42), compact(45, 45), elongated(80, 38), blister(80, 40);
    const auto sq = [](const QRectF& r) { return rounded(r, r.width() * 0.15); };
    const auto bar = [](const QRectF& r) { return rounded(r, r.height() * 0.35); };
    // The &= still calls draw after a failure, so one bad file does not stop the rest.
    bool ok = true;
    // Oval tablet (index 1) and soft oval capsule (index 7).
    ok &= draw(out, "PROVALADA", oval, ellipse, Split::LeftRight, VerticalLine);
    ok &= draw(out, "PRDOVALADAD", oval, ellipse, Split::TopBottom, HorizontalLine);
    // Same arguments as PROVALADA, so both names get the same picture.
    ok &= draw(out, "POVALADA", oval, ellipse, Split::LeftRight, VerticalLine);
    // Circular tablet (index 2).
    ok &= draw(out, "PRREDONDA", compact, ellipse, Split::LeftRight, VerticalLine);
    ok &= draw(out, "PRDREDONDA", compact, ellipse, Split::LeftRight, VerticalLine | HorizontalLine);
    ok &= draw(out, "PRREDONDAD", compact, ellipse, Split::TopBottom, HorizontalLine);
    ok &= draw(out, "PRDREDONDAD", compact, ellipse, Split::TopBottom, VerticalLine | HorizontalLine);
    // Capsule (index 3).
    ok &= draw(out, "PCAPSULA", elongated, stadium, Split::LeftRight, VerticalLine);
    // Square tablet (index 4).
    ok &= draw(out, "PRCUADRADA", compact, sq, Split::LeftRight, VerticalLine);
    ok &= draw(out, "PRDCUADRADA", compact, sq, Split::LeftRight, VerticalLine | HorizontalLine);
    ok &= draw(out, "PRCUADRADAD", compact, sq, Split::TopBottom, HorizontalLine);
    ok &= draw(out, "PRDCUADRADAD", compact, sq, Split::TopBottom, VerticalLine | HorizontalLine);
    // Octagonal tablet (index 5).
    ok &= draw(out, "POCTOGONAL", compact, octagon, Split::LeftRight, VerticalLine);
    // Capsule-shaped tablet (index 6).
    ok &= draw(out, "PRCAPSULAR", elongated, bar, Split::LeftRight, VerticalLine);
    ok &= draw(out, "PRDCAPSULAR", elongated, bar, Split::LeftRight, VerticalLine | HorizontalLine);
    ok &= draw(out, "PRCAPSULARD", elongated, bar, Split::TopBottom, HorizontalLine);
    ok &= draw(out, "PRDCAPSULARD", elongated, bar, Split::TopBottom, VerticalLine | HorizontalLine);
    // Heart (index 8) and triangle (index 9).
    ok &= draw(out, "PRCORAZON", compact, heart, Split::LeftRight, VerticalLine);
    ok &= draw(out, "PRCORAZOND", compact, heart, Split::TopBottom, HorizontalLine);
    ok &= draw(out, "PRTRIANGULO", compact, triangle, Split::LeftRight, VerticalLine);
    ok &= draw(out, "PRTRIANGULOD", compact, triangle, Split::TopBottom, HorizontalLine);
    // A blister cell holding the pill.
    ok &= draw(out, "PRBLISTER", blister, bar, Split::LeftRight, VerticalLine);
    return ok ? 0 : 1;
}

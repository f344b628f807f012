/*
 * Records a signature as a list of strokes and draws them on screen or into an image. Mouse, pen
 * and touch events all lead to begin, extend and end: begin opens a stroke, extend adds points to
 * the last one, and end closes it and emits `changed`. Painting and image() share drawStrokes, so
 * the sealed image has the same strokes as the screen, without the guide line and border.
 */
#include "care/ui/SignaturePad.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTouchEvent>

namespace qorv {
namespace {

void drawStrokes(QPainter& p, const QList<QPolygonF>& strokes)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF& s : strokes) {
        // A polyline needs two points, so a stroke of one point is drawn as a dot.
        if (s.size() == 1)
            p.drawPoint(s.first());
        else
            p.drawPolyline(s);
    }
}

} // namespace

SignaturePad::SignaturePad(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SignaturePad"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::CrossCursor);
    setAccessibleName(QStringLiteral("Firma"));
}

// Also ends a stroke in progress, so later moves add nothing until the next begin().
void SignaturePad::clear()
{
    m_strokes.clear();
    m_drawing = false;
    update();
    emit changed();
}

QImage SignaturePad::image() const
{
    if (m_strokes.isEmpty())
        return {};
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawStrokes(p, m_strokes);
    return img;
}

// Keeps points inside the image when the pointer leaves the pad: x = 400 becomes 359 and y = -5
// becomes 0.
QPointF SignaturePad::toPad(const QPointF& at) const
{
    return {std::clamp(at.x(), 0.0, double(kWidth - 1)), std::clamp(at.y(), 0.0, double(kHeight - 1))};
}

void SignaturePad::begin(const QPointF& at)
{
    m_strokes.append(QPolygonF{toPad(at)});
    m_drawing = true;
    update();
}

void SignaturePad::extend(const QPointF& at)
{
    // Ignores moves that no begin() has opened, such as a drag that started elsewhere.
    if (!m_drawing || m_strokes.isEmpty())
        return;
    m_strokes.last().append(toPad(at));
    update();
}

void SignaturePad::end()
{
    if (!m_drawing)
        return;
    m_drawing = false;
    emit changed();
}

void SignaturePad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The line to sign on.
    p.setPen(QPen(QColor(190, 190, 190), 1, Qt::DashLine));
    p.drawLine(20, kHeight - 40, kWidth - 20, kHeight - 40);
    drawStrokes(p, m_strokes);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(120, 120, 120));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SignaturePad::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        begin(e->position());
}

void SignaturePad::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        extend(e->position());
}

void SignaturePad::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // Adds the release point before end() closes the stroke, as extend() does nothing
        // afterwards.
        extend(e->position());
        end();
    }
}

void SignaturePad::tabletEvent(QTabletEvent* e)
{
    switch (e->type()) {
    case QEvent::TabletPress:
        begin(e->position());
        break;
    case QEvent::TabletMove:
        extend(e->position());
        break;
    case QEvent::TabletRelease:
        end();
        break;
    default:
        break;
    }
    e->accept(); // no synthesized mouse events on top of the pen's
}

bool SignaturePad::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* t = static_cast<QTouchEvent*>(e);
        if (t->points().isEmpty())
            return true;
        // Only the first touch point is followed; further fingers do not draw.
        const QPointF at = t->points().first().position();
        if (e->type() == QEvent::TouchBegin)
            begin(at);
        else
            extend(at);
        if (e->type() == QEvent::TouchEnd)
            end();
        // Accepting the TouchBegin is what makes Qt deliver the updates and the end of that touch.
        e->accept();
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

} // namespace qorv

#include "moc_SignaturePad.cpp"

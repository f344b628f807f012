/*
 * Keeps one selected widget with eight markers around it and turns mouse events into moves and
 * resizes. Everything arrives through eventFilter: events of a marker resize the widget, events of
 * the widget itself drag it. Both paths compute a new rectangle, apply it, put the markers back in
 * place and emit controlChanged only if the rectangle differs. Selecting, refusing and switching
 * active on or off all pass through drop(), which puts the shared drag state back to idle. The
 * filter sits on the selected widget only while the selector is active.
 */
#include "labels/ui/RunTimeSelector.h"

#include "app/ui/QorvForm.h"
#include "labels/LabelDesign.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>

namespace qorv::labels {

namespace {

Qt::CursorShape selectorMarkerCursor(int i)
{
    // Indexed by marker number; opposite markers are four apart and share a shape, so 0 and 4 both
    // show the same diagonal.
    static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    return shapes[i];
}

} // namespace

TSelectOnRunTime::TSelectOnRunTime(QWidget* owner)
    : QObject(owner)
    , m_owner(owner)
{
    for (int i = 0; i < 8; ++i) {
        auto* n = new QFrame(owner);
        n->setObjectName(QStringLiteral("Node%1").arg(i));
        n->setFixedSize(4, 4);
        n->setAutoFillBackground(true);
        n->setCursor(selectorMarkerCursor(i));
        n->hide();
        n->installEventFilter(this);
        m_nodes[size_t(i)] = n;
    }
    setMarkColor(m_markColor);
}

TSelectOnRunTime::~TSelectOnRunTime()
{
    // The pointer is a QPointer and reads null once the widget is destroyed, so a widget that went
    // first is not touched.
    if (m_control && m_watching)
        m_control->removeEventFilter(this);
}

void TSelectOnRunTime::setMarkColor(const QColor& c)
{
    m_markColor = c;
    for (QFrame* n : m_nodes) {
        QPalette p = n->palette();
        p.setColor(QPalette::Window, c);
        n->setPalette(p);
    }
}

void TSelectOnRunTime::setMarkers3D(bool on)
{
    m_markers3D = on;
    for (QFrame* n : m_nodes)
        n->setFrameStyle(on ? QFrame::Panel | QFrame::Raised : QFrame::NoFrame);
}

bool TSelectOnRunTime::allowed(QWidget* w) const
{
    // The callback is asked before the tag, so it runs even for a widget that the tag then
    // refuses.
    if (onBeforeSelect && !onBeforeSelect(w))
        return false;
    return !selectTaggedControls || widgetTag(w) == selectTag;
}

void TSelectOnRunTime::watch(QWidget* w, bool on)
{
    if (!w)
        return;
    // m_watching makes repeated calls harmless: the filter is installed once and removed once.
    if (on && !m_watching) {
        w->installEventFilter(this);
        m_watching = true;
    } else if (!on && m_watching) {
        w->removeEventFilter(this);
        m_watching = false;
    }
}

void TSelectOnRunTime::drop()
{
    if (m_control) {
        // Takes back the move cursor that a drag sets on the widget. This and the filter's removal
        // must come before m_control is cleared, as both need the widget.
        m_control->unsetCursor();
        watch(m_control, false);
    }
    m_watching = false;
    m_control = nullptr;
    m_dragging = false;
    m_markerDrag = -1;
    showMarkers(false);
}

void TSelectOnRunTime::setSelectControl(QWidget* w)
{
    // The owner and top-level windows count as no selection, so passing one clears the current
    // selection.
    if (w && (w == m_owner || w->isWindow()))
        w = nullptr;
    if (w == m_control)
        return;
    if (w && !allowed(w)) {
        drop();
        return;
    }
    drop();
    if (!w)
        return;
    m_control = w;
    if (m_active)
        watch(w, true);
    showMarkers(true);
}

void TSelectOnRunTime::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    if (m_control)
        watch(m_control, on);
    // A change in either direction ends with nothing selected; the widget has to be selected again
    // afterwards.
    drop();
}

void TSelectOnRunTime::showMarkers(bool show)
{
    QWidget* parent = m_control ? m_control->parentWidget() : nullptr;
    for (QFrame* n : m_nodes) {
        // Markers are placed in the coordinates of their parent, so they must share the selected
        // widget's parent. setParent hides a widget, which is why they are shown again below.
        if (show && parent && n->parentWidget() != parent)
            n->setParent(parent);
        if (!show) {
            n->move(0, 0);
            n->hide();
        }
    }
    if (show && m_control) {
        positionNodes();
        for (QFrame* n : m_nodes)
            n->show();
    }
}

void TSelectOnRunTime::positionNodes()
{
    if (!m_control)
        return;
    const auto points = markerPoints(m_control->geometry());
    for (int i = 0; i < 8; ++i) {
        // Raised after each move, or a sibling, or the selected widget itself, could cover the
        // marker.
        m_nodes[size_t(i)]->move(points[size_t(i)]);
        m_nodes[size_t(i)]->raise();
    }
}

void TSelectOnRunTime::beginDrag(const QPoint& globalPos)
{
    if (!m_control || !m_active)
        return;
    m_dragging = true;
    m_last = globalPos;
    showMarkers(true);
}

void TSelectOnRunTime::dragTo(const QPoint& globalPos)
{
    bool canMove = true, canMoveOut = false;
    if (onCanMove)
        onCanMove(m_control, canMove, canMoveOut);
    // A refused step leaves m_last alone, so the next permitted step covers the whole distance:
    // refused from x 100 to 130, then allowed at 135, it asks for a shift of 35.
    if (!canMove)
        return;
    const QWidget* parent = m_control->parentWidget();
    const QRect r = dragStep(m_control->geometry(), globalPos - m_last, parent ? parent->size() : QSize(), canMoveOut);
    m_last = globalPos;
    if (r != m_control->geometry()) {
        m_control->setGeometry(r);
        positionNodes();
        emit controlChanged(m_control);
    }
}

void TSelectOnRunTime::resizeTo(int marker, const QPoint& globalPos)
{
    if (onCanResize && !onCanResize(m_nodes[size_t(marker)]))
        return;
    QWidget* parent = m_control->parentWidget();
    // Unlike a drag, a resize uses the pointer's position in the parent's coordinates, not the
    // distance since the last event.
    const QPoint q = parent ? parent->mapFromGlobal(globalPos) : globalPos;
    const QRect r = resizeByMarker(m_control->geometry(), marker, q);
    m_last = globalPos;
    if (r != m_control->geometry()) {
        m_control->setGeometry(r);
        emit controlChanged(m_control);
    }
    positionNodes();
}

bool TSelectOnRunTime::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    for (int i = 0; i < 8; ++i) {
        if (watched != m_nodes[size_t(i)])
            continue;
        if (!m_active || !m_control)
            return false;
        // Only a mouse event is one: any other that reaches a node is not read as one.
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
            return false;
        auto* me = static_cast<QMouseEvent*>(event);
        if (t == QEvent::MouseButtonPress) {
            // Remembers which marker was pressed; moves and releases act only on that one, and
            // other mouse events of a marker are passed on.
            m_markerDrag = i;
            m_last = me->globalPosition().toPoint();
            return true;
        }
        if (t == QEvent::MouseMove && m_markerDrag == i) {
            resizeTo(i, me->globalPosition().toPoint());
            return true;
        }
        if (t == QEvent::MouseButtonRelease && m_markerDrag == i) {
            m_markerDrag = -1;
            return true;
        }
        return false;
    }
    if (watched != m_control || !m_active)
        return QObject::eventFilter(watched, event);
    switch (t) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Asked again at each press, since the tag or the callback's answer may have changed since
        // the selection.
        if (!allowed(m_control)) {
            drop();
            return false;
        }
        beginDrag(me->globalPosition().toPoint());
        return false; // the window still sees the press (click, menu)
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            m_control->setCursor(Qt::SizeAllCursor);
            dragTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // Moves are consumed during a drag, so the widget does not react to them itself.
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return false;
    case QEvent::Move:
    case QEvent::Resize:
        // Keeps the markers on the edges when something other than the mouse, such as a layout,
        // moves or resizes the widget.
        positionNodes();
        return false;
    default:
        return false;
    }
}

} // namespace qorv::labels

#include "moc_RunTimeSelector.cpp"

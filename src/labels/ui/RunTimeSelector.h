#pragma once
// TSelectOnRunTime: lets the user pick one child widget of a window at run
// time, drag it with the mouse inside its parent and resize it with eight
// 4 x 4 grab markers ("Node0" to "Node7") placed 2 pixels inside its edges.
// It knows nothing of labels: while a widget is selected (and the selector
// is active) it watches that widget's mouse through an event filter, and
// lets it go when another one is selected. Its geometry (marker points, a
// drag step, a resize by a marker) is the widget-free code of
// labels/LabelDesign.h.
//
// Three callbacks may veto: onBeforeSelect (a selection), onCanMove (a drag
// step, or allow leaving the parent) and onCanResize (a resize step, asked
// with the marker being dragged).
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QFrame;

namespace qorv::labels {

class TSelectOnRunTime : public QObject {
    Q_OBJECT
public:
    // The owner is the window whose children are selected; the markers
    // start as its children and move to the selected widget's parent.
    explicit TSelectOnRunTime(QWidget* owner);
    ~TSelectOnRunTime() override;

    QWidget* selectControl() const { return m_control.data(); }
    // Selects `w` (null, the owner or a top-level window: nothing). A
    // selection refused by onBeforeSelect or by the tag drops the current one.
    void setSelectControl(QWidget* w);

    bool active() const { return m_active; }
    void setActive(bool on);
    QColor markColor() const { return m_markColor; }
    void setMarkColor(const QColor& c);
    bool markers3D() const { return m_markers3D; }
    void setMarkers3D(bool on);
    bool selectTaggedControls = false;
    int selectTag = 9999;

    std::function<bool(QWidget* selected)> onBeforeSelect;
    std::function<void(QWidget* control, bool& canMove, bool& canMoveOutParent)> onCanMove;
    std::function<bool(QWidget* marker)> onCanResize;

    // The eight markers, Node0 to Node7.
    const std::array<QFrame*, 8>& markers() const { return m_nodes; }
    // Starts dragging the selected widget from `globalPos` (a press the
    // window saw first on a widget it has just selected).
    void beginDrag(const QPoint& globalPos);
    bool dragging() const { return m_dragging; }

signals:
    // The user moved or resized the selected widget.
    void controlChanged(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool allowed(QWidget* w) const;
    void drop();
    void watch(QWidget* w, bool on);
    void showMarkers(bool show);
    void positionNodes();
    void dragTo(const QPoint& globalPos);
    void resizeTo(int marker, const QPoint& globalPos);

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_control;
    bool m_active = false;
    bool m_watching = false;
    QColor m_markColor = Qt::black;
    bool m_markers3D = false;
    bool m_dragging = false;
    int m_markerDrag = -1;
    QPoint m_last;
    std::array<QFrame*, 8> m_nodes{};
};

} // namespace qorv::labels

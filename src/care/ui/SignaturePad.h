#pragma once
// The surface a signature is drawn on: with a mouse, a finger on a touch
// screen or a pen on a tablet. It keeps the strokes as lines and renders
// them, black on white, into the image that is sealed into the signature.
#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QWidget>

namespace qorv {

class SignaturePad : public QWidget {
    Q_OBJECT
public:
    // The size strokes are recorded and rendered at (twice the 180 x 110 a
    // printed signature takes, so that it prints sharp).
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 220;

    explicit SignaturePad(QWidget* parent = nullptr);

    bool isEmpty() const { return m_strokes.isEmpty(); }
    void clear();
    // The strokes on white, kWidth x kHeight; null when nothing was drawn.
    QImage image() const;

Q_SIGNALS:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    bool event(QEvent* event) override; // touch

private:
    void begin(const QPointF& at);
    void extend(const QPointF& at);
    void end();
    QPointF toPad(const QPointF& widgetPoint) const;

    QList<QPolygonF> m_strokes;
    bool m_drawing = false;
};

} // namespace qorv

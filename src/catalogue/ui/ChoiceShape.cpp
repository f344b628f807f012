/*
 * Draws the two clickable shapes with QPainter and holds their state in m_on and m_colour. A
 * setter stores the value and asks for a repaint, and paintEvent draws from it. A click changes
 * neither by itself: the owner answers the clicked signal and calls the setter.
 */
#include "catalogue/ui/ChoiceShape.h"

#include "app/ui/QorvForm.h"

#include <QPainter>

namespace qorv {

ChoiceShape::ChoiceShape(const char* name, const QString& caption, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QLatin1String(name));
    setText(caption);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setCheckable(false);
}

void ChoiceShape::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    setChecked(on);
    update();
}

QSize ChoiceShape::sizeHint() const
{
    // The caption starts at x 22, past the 14 pixel mark; a caption 60 wide asks for 22 + 60 + 8 =
    // 90.
    return {22 + fontMetrics().horizontalAdvance(text()) + 8, std::max(22, fontMetrics().height() + 6)};
}

void ChoiceShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline = schemeTextColor();
    const QRectF mark(3, (height() - 14) / 2.0, 14, 14);
    p.setPen(QPen(outline, 1.5));
    p.setBrush(m_on ? outline : QColor(Qt::white));
    p.drawEllipse(mark);
    p.setPen(isEnabled() ? outline : QColor(Qt::gray));
    p.drawText(QRect(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        p.setPen(QPen(outline, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

ColourSwatch::ColourSwatch(const char* name, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QLatin1String(name));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ColourSwatch::setColour(const QColor& c)
{
    m_colour = c;
    setAccessibleDescription(c.name());
    update();
}

void ColourSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(schemeTextColor());
    p.setBrush(m_colour);
    // Leaves one pixel free on each side: in 28 by 22 the rectangle is 25 by 19, and its pen
    // covers 26 by 20.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

} // namespace qorv

#include "moc_ChoiceShape.cpp"

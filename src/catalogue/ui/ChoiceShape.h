#pragma once
// A yes-or-no choice the user clicks: a shape filled with its outline
// colour when on and white when off, with its caption beside it. The
// catalogue dialogs use them for every choice group.
#include <QAbstractButton>

namespace qorv {

class ChoiceShape : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceShape(const char* name, const QString& caption, QWidget* parent);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

// A colour swatch the user clicks to choose a colour.
class ColourSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColourSwatch(const char* name, QWidget* parent);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& c);
    QSize sizeHint() const override { return {28, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour = Qt::white;
};

} // namespace qorv

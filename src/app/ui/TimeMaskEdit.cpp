#include "app/ui/TimeMaskEdit.h"

#include "machine/TomasPaciente.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace qorv {

namespace {

bool hasDigit(const QString& text)
{
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            return true;
    return false;
}

} // namespace

TimeMaskEdit::TimeMaskEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setMaxLength(5);
    setText(frame());
}

void TimeMaskEdit::showTime(const QString& text)
{
    m_digits.clear();
    const QTime t = TTomasPaciente::HoraTecleada(text);
    if (t.isValid())
        setText(t.toString(QStringLiteral("HH:mm")));
    else if (!hasDigit(text))
        setText(frame());
    else
        setText(text);
    selectAll();
}

QTime TimeMaskEdit::time() const
{
    return TTomasPaciente::HoraTecleada(text());
}

QString TimeMaskEdit::typed() const
{
    if (!hasDigit(text()))
        return QString();
    const QTime t = time();
    return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : text();
}

QSize TimeMaskEdit::minimumSizeHint() const
{
    const QSize least = QLineEdit::minimumSizeHint();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins();
    // The time, the two-pixel margins the box keeps each side of its text,
    // and the cursor after it.
    const int text = fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 2 * 2 + 1 + margins.left()
        + margins.right();
    const QSize whole = style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, least.height()), this);
    return {std::max(least.width(), whole.width()), least.height()};
}

void TimeMaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typedKey = event->text();
    if (typedKey.size() == 1 && typedKey.at(0) >= u'0' && typedKey.at(0) <= u'9') {
        m_digits = (m_digits + typedKey).right(4);
        setText(frame());
        return;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        m_digits.chop(1);
        setText(frame());
        return;
    }
    if (event->matches(QKeySequence::Paste))
        return; // a time is typed, digit by digit
    // Enter, Tab, Escape and moving about go on as in any field; other
    // printable keys are no part of a time.
    if (!typedKey.isEmpty() && typedKey.at(0).isPrint())
        return;
    QLineEdit::keyPressEvent(event);
}

QString TimeMaskEdit::frame() const
{
    const QString padded = m_digits.rightJustified(4, u'_');
    return padded.left(2) + u':' + padded.right(2);
}

} // namespace qorv

#pragma once
// A time of day typed in the "__:__" frame of the mask "!90:00": the hour's
// first digit may be left out, so digits come in from the right ("9", "3",
// "0" show "__:_9", "__:93", "_9:30", which reads 09:30). The first digit
// replaces the time shown; Backspace takes the last digit back. Nothing but
// digits gets into the frame. One editor for every time box and the take
// time grid, so a time is typed alike everywhere.
#include <QLineEdit>
#include <QTime>

namespace qorv {

class TimeMaskEdit : public QLineEdit {
public:
    explicit TimeMaskEdit(QWidget* parent = nullptr);

    // Shows a stored time: a time read as one ("0930", "9:30") shows
    // "09:30", nothing (or no digit at all) the empty frame, anything else
    // as it stands so that it can be refused by name.
    void showTime(const QString& text);
    // Empties the frame.
    void clearTime() { showTime(QString()); }

    // The time shown; invalid when the frame is empty, minutes are left out
    // or the time is past 23:59.
    QTime time() const;
    // The box as the checks read it: empty when no digit was typed, "HH:mm"
    // for a time, else the frame as it shows ("__:_7").
    QString typed() const;

    // Never narrower than a whole time: a squeezed box scrolls "12:00" to
    // "2:00" and shows its empty frame as " : ".
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString frame() const;
    QString m_digits;
};

} // namespace qorv

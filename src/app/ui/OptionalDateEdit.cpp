#include "app/ui/OptionalDateEdit.h"

#include <QCalendarWidget>
#include <QEvent>

namespace qorv {

namespace {

// The value that stands for "no date": shown as a blank through the special
// value text. No date the program keeps lies this far back.
const QDate kNoDate(1900, 1, 1);

} // namespace

OptionalDateEdit::OptionalDateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setMinimumDate(kNoDate);
    setSpecialValueText(QStringLiteral(" "));
    setShownDate(QDate());
    calendarWidget()->installEventFilter(this);
}

void OptionalDateEdit::setShownDate(const QDate& date)
{
    const QSignalBlocker quiet(this);
    setDate(date.isValid() && date > kNoDate ? date : kNoDate);
}

QDate OptionalDateEdit::shownDate() const
{
    return hasDate() ? date() : QDate();
}

bool OptionalDateEdit::hasDate() const
{
    return date() > kNoDate;
}

void OptionalDateEdit::stepBy(int steps)
{
    // The first step from nothing lands on today, not next to 1900.
    if (!hasDate()) {
        setDate(QDate::currentDate());
        return;
    }
    QDateEdit::stepBy(steps);
}

bool OptionalDateEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == calendarWidget() && event->type() == QEvent::Show && !hasDate()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

} // namespace qorv

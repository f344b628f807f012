#pragma once
// A date field as people use one: the date is typed (dd/mm/aaaa, or
// "3/2/1940", "03021940") or picked on a calendar in the program's
// language, which opens on the date shown or, when the field is empty, on
// today. Tab leaves it like any other field. An empty field has no date.
// An expiry field shows a month and year and reads one typed as the
// month's last day.
#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

namespace qorv {

class DateField : public QWidget {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr);

    // The date shown; invalid when the field is empty or holds no date.
    QDate date() const;
    // Shows `d`; an invalid date empties the field.
    void setDate(const QDate& d);
    bool isEmpty() const;
    // True when the field is empty or holds a date.
    bool isValid() const;
    // A month and year field (an expiry); a day field by default.
    void setMonthOnly(bool monthOnly);

    // Opens the calendar (the button beside the field); the date chosen
    // there is shown in the field.
    void openCalendar();
    // The calendar while it is open, else null.
    QCalendarWidget* calendar() const { return m_calendar; }

    QLineEdit* edit;
    QToolButton* button;

Q_SIGNALS:
    void dateChanged(const QDate& date);

private:
    QString shownText(const QDate& d) const;
    QCalendarWidget* m_calendar = nullptr;
    bool m_monthOnly = false;
};

} // namespace qorv

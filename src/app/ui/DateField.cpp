/*
 * Couples a text line with a popup calendar; the text is the only place the date is kept. date()
 * parses it anew at each call and setDate() rewrites it, so typing, callers and the calendar share
 * one path, and textChanged reports them all as dateChanged. m_monthOnly picks the parser as well
 * as the display format.
 */
#include "app/ui/DateField.h"

#include "base/Language.h"
#include "base/SharedChecks.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

DateField::DateField(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setMaxLength(10);
    edit->setPlaceholderText(Lng(QStringLiteral("STR_FORMATO_FECHA"), QStringLiteral("dd/mm/aaaa")));
    button = new QToolButton(this);
    button->setObjectName(QStringLiteral("calendar"));
    button->setText(QStringLiteral("..."));
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(edit, 1);
    row->addWidget(button);
    setFocusProxy(edit);
    connect(button, &QToolButton::clicked, this, &DateField::openCalendar);
    // A date typed in any accepted form is shown the usual way when the
    // field is left.
    connect(edit, &QLineEdit::editingFinished, this, [this] {
        // Text that is no date stays as typed, so it can be corrected. A rewrite changes the text
        // and so emits dateChanged again, with the same date.
        const QDate d = date();
        if (d.isValid() && edit->text() != shownText(d))
            edit->setText(shownText(d));
    });
    // Emitted while typing too, so listeners get an invalid date as long as the text is
    // incomplete.
    connect(edit, &QLineEdit::textChanged, this, [this] { Q_EMIT dateChanged(date()); });
}

QDate DateField::date() const
{
    if (!m_monthOnly)
        return FechaTecleada(edit->text());
    // The day is replaced by the month's last: a date in February 2024 gives 29/02/2024.
    const QDate d = FechaCaducidadTecleada(edit->text());
    return d.isValid() ? QDate(d.year(), d.month(), d.daysInMonth()) : QDate();
}

void DateField::setDate(const QDate& d)
{
    edit->setText(d.isValid() ? shownText(d) : QString());
}

void DateField::setMonthOnly(bool monthOnly)
{
    // Read before the mode changes, since the old text needs the old parser. Going to month mode
    // drops the day: 15/03/2025 is shown as 03/2025. Text that holds no date is emptied.
    const QDate d = date();
    m_monthOnly = monthOnly;
    edit->setPlaceholderText(monthOnly ? Lng(QStringLiteral("STR_FORMATO_MES"), QStringLiteral("mm/aaaa"))
                                       : Lng(QStringLiteral("STR_FORMATO_FECHA"), QStringLiteral("dd/mm/aaaa")));
    setDate(d);
}

QString DateField::shownText(const QDate& d) const
{
    return d.toString(m_monthOnly ? QStringLiteral("MM/yyyy") : QStringLiteral("dd/MM/yyyy"));
}

bool DateField::isEmpty() const
{
    return edit->text().trimmed().isEmpty();
}

bool DateField::isValid() const
{
    return isEmpty() || date().isValid();
}

void DateField::openCalendar()
{
    // A popup of its own rather than a menu: a menu keeps the keyboard, so
    // the arrows and Enter would never reach the calendar.
    QDialog popup(this, Qt::Popup);
    popup.setObjectName(QStringLiteral("PopupCalendario"));
    auto* layout = new QVBoxLayout(&popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* cal = new QCalendarWidget(&popup);
    cal->setObjectName(QStringLiteral("calendario"));
    cal->setLocale(localeOfLanguage(Idioma()));
    cal->setFirstDayOfWeek(Qt::Monday);
    cal->setGridVisible(true);
    const QDate shown = date().isValid() ? date() : QDate::currentDate();
    cal->setSelectedDate(shown);
    cal->setCurrentPage(shown.year(), shown.month());
    layout->addWidget(cal);
    connect(cal, &QCalendarWidget::activated, &popup, [this, &popup](const QDate& d) {
        setDate(d);
        popup.close();
    });
    connect(cal, &QCalendarWidget::clicked, &popup, [this, &popup](const QDate& d) {
        setDate(d);
        popup.close();
    });
    m_calendar = cal;
    // Under the field where it fits on the screen, above it where it does
    // not (a field low on a laptop's screen): every week of the month in
    // the mouse's reach.
    popup.adjustSize();
    const QSize size = popup.size();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect room = s->availableGeometry();
        // QRect::bottom() is the last row inside, hence the + 1. With rows 0 to 767, a popup 200
        // high and a field from 700 to 730, 930 exceeds 768, so the popup goes to 500. With no
        // room above either, it is pushed up to end at the screen's bottom, but never past its
        // top.
        if (at.y() + size.height() > room.bottom() + 1) {
            const int above = mapToGlobal(QPoint(0, 0)).y() - size.height();
            at.setY(above >= room.top() ? above : std::max(room.top(), room.bottom() + 1 - size.height()));
        }
        at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - size.width())));
    }
    popup.move(at);
    cal->setFocus();
    popup.exec();
    // The calendar dies with the local popup when this method returns, so the pointer is cleared
    // first.
    m_calendar = nullptr;
    edit->setFocus();
}

} // namespace qorv

#include "moc_DateField.cpp"

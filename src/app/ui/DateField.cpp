#include "app/ui/DateField.h"

#include "base/Language.h"
#include "base/SharedChecks.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace qorv {

DateField::DateField(QWidget* parent) : QWidget(parent)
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
        const QDate d = FechaTecleada(edit->text());
        if (d.isValid() && edit->text() != d.toString(QStringLiteral("dd/MM/yyyy")))
            edit->setText(d.toString(QStringLiteral("dd/MM/yyyy")));
    });
    connect(edit, &QLineEdit::textChanged, this, [this] { Q_EMIT dateChanged(date()); });
}

QDate DateField::date() const
{
    return FechaTecleada(edit->text());
}

void DateField::setDate(const QDate& d)
{
    edit->setText(d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString());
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
    QMenu popup(this);
    auto* cal = new QCalendarWidget(&popup);
    cal->setObjectName(QStringLiteral("calendario"));
    cal->setLocale(localeOfLanguage(Idioma()));
    cal->setFirstDayOfWeek(Qt::Monday);
    cal->setGridVisible(true);
    const QDate shown = date().isValid() ? date() : QDate::currentDate();
    cal->setSelectedDate(shown);
    cal->setCurrentPage(shown.year(), shown.month());
    auto* action = new QWidgetAction(&popup);
    action->setDefaultWidget(cal);
    popup.addAction(action);
    connect(cal, &QCalendarWidget::activated, &popup, [this, &popup](const QDate& d) {
        setDate(d);
        popup.close();
    });
    connect(cal, &QCalendarWidget::clicked, &popup, [this, &popup](const QDate& d) {
        setDate(d);
        popup.close();
    });
    m_calendar = cal;
    popup.exec(mapToGlobal(QPoint(0, height())));
    m_calendar = nullptr;
    edit->setFocus();
}

} // namespace qorv

#include "moc_DateField.cpp"

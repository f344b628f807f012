#pragma once
// Dates that tests build from today, so that a test passes on any day: a lot
// written with a fixed expiry expires the day that date passes, and the
// program then refuses it or asks about it.
#include <QDate>
#include <QString>

namespace qorv::test {

// The last day of the month `years` after today's: a lot's expiry that stays
// in the future for as long as any test runs.
inline QDate expiryInYears(int years = 3)
{
    const QDate d = QDate::currentDate().addYears(years);
    return QDate(d.year(), d.month(), d.daysInMonth());
}

// The expiry as the screens and files write it.
inline QString dayText(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}
inline QString monthText(const QDate& d)
{
    return d.toString(QStringLiteral("MM/yyyy"));
}

} // namespace qorv::test

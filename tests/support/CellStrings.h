#pragma once
// Hand-written 28-cell dose strings for tests: the expected cells of a
// blister are easier to check against a worked example when only the
// non-empty cells are named.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace qorv::test {

// A 28-cell dose string (each value followed by ";") with the given cells
// set and the others 0.
inline QString cells(const std::map<int, int>& set)
{
    QString s;
    for (int i = 0; i < 28; ++i) {
        const auto it = set.find(i);
        s += QString::number(it == set.end() ? 0 : it->second) + u';';
    }
    return s;
}

// A dose string from seven day groups, Monday first ("1;0;1;0;" each).
inline QString week(const QStringList& days)
{
    return days.join(QString());
}

// One value per day of a single take, each followed by ";".
inline QString perDay(const QList<int>& values)
{
    QString s;
    for (int v : values)
        s += QString::number(v) + u';';
    return s;
}

} // namespace qorv::test

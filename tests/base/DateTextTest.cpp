#include "base/DateText.h"

#include <gtest/gtest.h>

using namespace qorv;

namespace {

// The dose lines' dates as Qt's own parsers read them: "dd/MM/yyyy", else
// the first ten characters as an ISO date. The quick reading must agree on
// every shape, valid or not.
QDate qtReading(const QString& text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t.left(10), Qt::ISODate);
    return d;
}

} // namespace

TEST(FechaDeTexto, ReadsEveryShapeAsQtsParsersDo)
{
    const char* const cases[] = {
        // the stored forms
        "05/03/2031",
        "31/12/2099",
        "01/01/0001",
        "29/02/2024",
        "2035-01-01",
        "2035-01-01T10:20:30",
        "2035-01-01 10:20",
        " 07/08/2030 ",
        "\t2030-08-07\n",
        // days that do not exist, and out of range fields
        "29/02/2023",
        "31/04/2030",
        "00/01/2030",
        "01/00/2030",
        "32/01/2030",
        "01/13/2030",
        "01/01/0000",
        "2023-02-29",
        "2030-13-01",
        // near misses of the two forms
        "5/3/2031",
        "05/3/2031",
        "5/03/2031",
        "05/03/31",
        "05-03-2031",
        "05.03.2031",
        "05/03/2031 10:00",
        "05/03/20311",
        "a5/03/2031",
        "05/0b/2031",
        "05/03/203x",
        "0５/03/2031",
        "+5/03/2031",
        "05/03/+031",
        " 5/03/2031",
        "05 /03/2031",
        "2031/03/05",
        "2031-3-5",
        "20310305",
        // nothing
        "",
        "   ",
        "/",
        "//",
        "\?\?/\?\?/\?\?\?\?",
        "sin fecha",
    };
    for (const char* c : cases) {
        const QString text = QString::fromUtf8(c);
        EXPECT_EQ(FechaDeTexto(text), qtReading(text)) << c;
    }
    EXPECT_EQ(FechaDeTexto(QStringLiteral("05/03/2031")), QDate(2031, 3, 5));
    EXPECT_EQ(FechaDeTexto(QStringLiteral("2035-01-01")), QDate(2035, 1, 1));
    EXPECT_FALSE(FechaDeTexto(QStringLiteral("29/02/2023")).isValid());
}

TEST(FechaDeTexto, AgreesWithQtOnEveryDayOfSomeYears)
{
    // Every day (and one past each month's end) of a leap year, a common
    // year and a century not leap, written both ways.
    for (int y : {1900, 2000, 2023, 2024, 2500}) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= 32; ++d) {
                const QString es = QStringLiteral("%1/%2/%3")
                                       .arg(d, 2, 10, QLatin1Char('0'))
                                       .arg(m, 2, 10, QLatin1Char('0'))
                                       .arg(y, 4, 10, QLatin1Char('0'));
                const QString iso = QStringLiteral("%1-%2-%3")
                                        .arg(y, 4, 10, QLatin1Char('0'))
                                        .arg(m, 2, 10, QLatin1Char('0'))
                                        .arg(d, 2, 10, QLatin1Char('0'));
                ASSERT_EQ(FechaDeTexto(es), qtReading(es)) << qPrintable(es);
                ASSERT_EQ(FechaDeTexto(iso), qtReading(iso)) << qPrintable(iso);
            }
        }
    }
}

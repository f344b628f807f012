// Administration chart: five weekly loads per patient summed per medication
// and take hours.
#include "data/DoseScheduleChart.h"
#include "data/Layouts.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

class DoseScheduleChartTest : public DataModuleTest {};

// One chart row covers five weeks, with a start date WDn and a cell list DoWn for each. A line
// that starts later must leave the weeks before it empty.
TEST_F(DoseScheduleChartTest, AMedicationStartingInTheThirdWeekFillsTheEarlierWeekDaysOnly)
{
    const QDate wednesday(2026, 12, 16);
    addMedication(10, QStringLiteral("MED"), QStringLiteral("10 MG"), {{QStringLiteral("SPD"), true}});
    const int p = addPatient(QStringLiteral("ana"), {{QStringLiteral("DNI"), QStringLiteral("x1")}});
    // Half a tablet at the first of four takes, every day, starting on 30 December, two weeks
    // after the chart begins. Day one therefore reads 0,5;0;0;0 and the fifth cell is already the
    // next day's first take.
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), p},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("Dosis"), QStringLiteral("0,5-0-0-0:D:D:1")},
            {QStringLiteral("DosisS1"), QStringLiteral("0,5-0-0-0:D:D:1")},
            {QStringLiteral("Cantidad"), 10.0},
            {QStringLiteral("Inicio"), wednesday.addDays(14)}});
    MemTable patients, chart;
    CreateListaPacientes(patients);
    // The chart is calculated for the patients listed in this table, so the id has to be added
    // before the call.
    patients.append({{QStringLiteral("IDPaciente"), p}});
    CalcularTomasPaciente(*dm, patients, QVariant(wednesday), chart, wednesday);

    ASSERT_EQ(chart.rowCount(), 1);
    EXPECT_EQ(chart.value(0, QStringLiteral("Nombre")).toString(), QStringLiteral("ANA"));
    EXPECT_EQ(chart.value(0, QStringLiteral("medicamento")).toString(), QStringLiteral("MED 10 MG"));
    EXPECT_EQ(chart.value(0, QStringLiteral("WD1")).toDate(), wednesday);
    EXPECT_EQ(chart.value(0, QStringLiteral("WD2")).toDate(), wednesday.addDays(7));
    // The fifth week starts 4 x 7 = 28 days after the first, on 13 January 2027.
    EXPECT_EQ(chart.value(0, QStringLiteral("WD5")).toDate(), wednesday.addDays(28));
    // Weeks 1 and 2 end before the line's start, and their lists are empty text, not 28 zeros.
    EXPECT_TRUE(chart.value(0, QStringLiteral("DoW1")).toString().isEmpty());
    EXPECT_TRUE(chart.value(0, QStringLiteral("DoW2")).toString().isEmpty());
    // Week 3 begins on a Wednesday: its first day's breakfast leads the row.
    EXPECT_TRUE(chart.value(0, QStringLiteral("DoW3")).toString().startsWith(QStringLiteral("0,5;0;0;0;0,5;")))
        << chart.value(0, QStringLiteral("DoW3")).toString().toStdString();
}

} // namespace
} // namespace qorv::test

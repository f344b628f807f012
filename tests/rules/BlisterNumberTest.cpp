/*
 * Checks how the number of a load is put together from its counters, year and reference. The
 * format preference picks the layout, unless country 0, province 19 and cofm 1 together switch on
 * the province rule, which ignores the format. NumeroBlisterRecarga makes that choice; the last
 * test also calls FormatoNumeroBlister, which applies a layout directly.
 */
#include "rules/BlisterNumber.h"

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

struct NumberCase {
    const char* name;
    int format;
    const char* pais;
    const char* ofCP;
    const char* cofm;
    QDate date;
    const char* expected;
};

void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlisterNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(BlisterNumberTest, Layout)
{
    const NumberCase& c = GetParam();
    const BlisterNumberPreferences prefs{c.format, QString::fromLatin1(c.pais), QString::fromLatin1(c.ofCP),
                                         QString::fromLatin1(c.cofm)};
    // load number 5, year 24, patient counter 7, pharmacy counter 123, reference A12
    EXPECT_EQ(NumeroBlisterRecarga(QStringLiteral("5"), QStringLiteral("24"), QStringLiteral("7"),
                                   QStringLiteral("123"), QStringLiteral("A12"), c.date, prefs),
              QString::fromLatin1(c.expected));
}

const QDate kDate(2024, 6, 3);

// Counters are padded, 7 to 07 and 123 to 0123, and an unknown format such as 9 falls back to the
// bare load number. The province rule joins ISO week, ISO year and reference, so 30/12/2024 gives
// 01 and 25 although the year passed in is 24. The 2018 date uses the patient counter and the
// passed year instead. Province 019 does not match 19, as the two are compared as text.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BlisterNumberTest,
    ::testing::Values(NumberCase{"Format0", 0, "0", "28", "0", kDate, "5"},
                      NumberCase{"Format1", 1, "0", "28", "0", kDate, "0724"},
                      NumberCase{"Format2", 2, "0", "28", "0", kDate, "012324"},
                      NumberCase{"Format3", 3, "0", "28", "0", kDate, "005A12"},
                      NumberCase{"Format4", 4, "0", "28", "0", kDate, "0724A12"},
                      NumberCase{"Format5", 5, "3", "", "", kDate, "012324A12"},
                      NumberCase{"Format9", 9, "0", "28", "0", kDate, "5"},
                      // Province rule: ISO week 1 of 2025 for 30/12/2024.
                      NumberCase{"ProvinceIsoWeek", 0, "0", "19", "1", QDate(2024, 12, 30), "0125A12"},
                      NumberCase{"ProvinceMidYear", 0, "0", "19", "1", kDate, "2324A12"},
                      NumberCase{"ProvinceBefore2019", 0, "0", "19", "1", QDate(2018, 6, 15), "0724A12"},
                      NumberCase{"ProvinceOff", 4, "0", "19", "0", kDate, "0724A12"},
                      NumberCase{"ProvinceZeroPadded", 1, "0", "019", "1", kDate, "0724"},
                      NumberCase{"ProvinceOtherCountry", 1, "1", "19", "1", kDate, "0724"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlisterNumber, LongCountersStayWhole)
{
    // Four digits are a minimum width: 12345 stays whole and the number grows to seven characters.
    EXPECT_EQ(FormatoNumeroBlister(2, QStringLiteral("5"), QStringLiteral("24"), QStringLiteral("7"),
                                   QStringLiteral("12345"), QStringLiteral("A12")),
              QStringLiteral("1234524"));
    // Province rule before 2019 with patient counter 3 and year 18.
    EXPECT_EQ(NumeroBlisterRecarga(QStringLiteral("5"), QStringLiteral("18"), QStringLiteral("3"), QStringLiteral("1"),
                                   QStringLiteral("A12"), QDate(2018, 6, 15),
                                   {0, QStringLiteral("0"), QStringLiteral("19"), QStringLiteral("1")}),
              QStringLiteral("0318A12"));
}

} // namespace

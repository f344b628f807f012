/*
 * Checks how a six-digit medicine code is equated with its seven-digit form in Spain and Portugal,
 * while other countries compare the text as it stands. One test runs a table of pairs through the
 * comparison; the other asks for the forms under which a code is to be looked up and for the
 * six-digit form that serves as its identity.
 */
#include "rules/MedicineIdentity.h"

#include <gtest/gtest.h>

using namespace qorv;

namespace {

constexpr int kIdSpain = 0;
constexpr int kIdPortugal = 1;
constexpr int kIdUk = 3;

struct MedicineIdentityCase {
    const char* a;
    const char* b;
    int pais;
    bool same;
};

TEST(MedicineIdentity, SixAndSevenDigitFormsAreOneMedicineOnlyWithTheRightCheckDigit)
{
    // The check digit is the EAN one under the prefix 847000. For 712340 the weighted sum is 27 +
    // 25 = 52 and 8 brings it to 60, hence 7123408. For 071234 it is 27 + 43 = 70, so the digit is
    // 0, not 3.
    const MedicineIdentityCase cases[] = {
        {"712340", "7123408", kIdSpain, true}, // catalogue code against the pack's national code
        {"7123408", "712340", kIdPortugal, true},
        {"712340", "712340", kIdSpain, true},
        {"7123408", "7123408", kIdSpain, true},
        {"712340", "7123409", kIdSpain, false}, // wrong check digit: another code
        {"712340", "7123400", kIdSpain, false},
        {"712341", "7123408", kIdSpain, false},
        {" 712340 ", "7123408", kIdSpain, true}, // typed with blanks
        {"712340", "7123408", kIdUk, false}, // other countries compare literally
        {"", "", kIdSpain, false},
        {"71234A", "71234A", kIdSpain, true},
        {"071234", "0712343", kIdSpain, false}, // 0712343 is not 071234 with its check digit
    };
    for (const MedicineIdentityCase& c : cases) {
        // Each pair is asked both ways round, since the answer must not depend on which side holds
        // the short form.
        EXPECT_EQ(MismoMedicamento(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.pais), c.same)
            << c.a << " / " << c.b << " country " << c.pais;
        EXPECT_EQ(MismoMedicamento(QString::fromLatin1(c.b), QString::fromLatin1(c.a), c.pais), c.same)
            << c.b << " / " << c.a << " country " << c.pais;
    }
}

TEST(MedicineIdentity, LookupFormsTryTheGivenCodeFirstThenItsOtherForm)
{
    EXPECT_EQ(FormasCodigoMedicamento(QStringLiteral("712340"), kIdSpain),
              (QStringList{QStringLiteral("712340"), QStringLiteral("7123408")}));
    EXPECT_EQ(FormasCodigoMedicamento(QStringLiteral("7123408"), kIdSpain),
              (QStringList{QStringLiteral("7123408"), QStringLiteral("712340")}));
    // A wrong check digit, another country or another length leaves the code with its own form
    // only; blanks alone give an empty list, not a list holding an empty code.
    EXPECT_EQ(FormasCodigoMedicamento(QStringLiteral("7123409"), kIdSpain), (QStringList{QStringLiteral("7123409")}));
    EXPECT_EQ(FormasCodigoMedicamento(QStringLiteral("712340"), kIdUk), (QStringList{QStringLiteral("712340")}));
    EXPECT_EQ(FormasCodigoMedicamento(QStringLiteral("123456789"), kIdSpain),
              (QStringList{QStringLiteral("123456789")}));
    EXPECT_TRUE(FormasCodigoMedicamento(QStringLiteral("  "), kIdSpain).isEmpty());
    EXPECT_EQ(IdentidadMedicamento(QStringLiteral("7123408"), kIdSpain), QStringLiteral("712340"));
}

} // namespace

/*
 * Checks when one medication may stand for another and when a fill is refused because it cannot go
 * in a blister. The fixture fills a fake catalogue that leads from code to group and from group to
 * group of groups, and the group tests vary the two switches of the rules over it. The other tests
 * feed messages to a fake drug information service: they give the blisterable state, and that
 * state, with the treatment line and the date, settles the fill.
 */
#include "rules/MedicationGroups.h"

#include <gtest/gtest.h>

#include "rules/RulesFakes.h"
#include "rules/RulesTestPrint.h"

using namespace qorv;
using qorv::test::FakeCatalogo;

namespace {

class MedicationGroupsTest : public ::testing::Test {
protected:
    // The rules that rules() returns point at this member, so they are good only while the fixture
    // lives.
    FakeCatalogo cat;
    void SetUp() override
    {
        // 1 and 2 share group G1; 3 is in G2; G1 and G2 share the group of
        // groups S1; 4 has no group; 6 is in G3, which has no group of groups.
        cat.grupo = {{"1", "G1"}, {"2", "G1"}, {"3", "G2"}, {"4", ""}, {"6", "G3"}};
        cat.superGrupo = {{"G1", "S1"}, {"G2", "S1"}};
    }
    GroupRules rules(bool superGroups, bool full = true) { return GroupRules{&cat, full, superGroups}; }
};

TEST_F(MedicationGroupsTest, SameGroupAndGroupOfGroups)
{
    EXPECT_TRUE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("2"), rules(false)));
    EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("3"), rules(false)));
    EXPECT_TRUE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("3"), rules(true)));
    // Code 6 is found in G3, but G3 leads to no group of groups, and 6b is not in the catalogue at
    // all. An empty answer on either side must not count as a match.
    EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("6"), rules(true)));
    EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("6"), QStringLiteral("6b"), rules(true)));
}

// A medication without a group stands for itself only: accepting it against
// anything would let a wrong pack through.
TEST_F(MedicationGroupsTest, NoGroupMatchesOnlyItself)
{
    for (bool superGroups : {false, true}) {
        EXPECT_TRUE(MismoGrupoMedicamento(QStringLiteral("4"), QStringLiteral("4"), rules(superGroups)));
        EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("4"), QStringLiteral("1"), rules(superGroups)));
        EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("4"), rules(superGroups)));
        EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("4"), QStringLiteral("99"), rules(superGroups))); // not found
        // Both codes are unknown, so taking two empty groups for equal would accept one unknown
        // pack for another.
        EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("98"), QStringLiteral("99"), rules(superGroups)));
    }
}

TEST_F(MedicationGroupsTest, ConsoleEditionLooksUpNoGroups)
{
    // Equal codes match without a lookup. 1 and 2 do not, although both are in G1, and switching
    // on groups of groups does not bring 3 back.
    EXPECT_TRUE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("1"), rules(false, false)));
    EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("2"), rules(false, false)));
    EXPECT_FALSE(MismoGrupoMedicamento(QStringLiteral("1"), QStringLiteral("3"), rules(true, false)));
}

class FakeDrugInfo : public DrugInfoService {
public:
    bool enabled = true;
    QList<Message> messages;
    QStringList asked;
    bool habilitado() const override { return enabled; }
    QList<Message> mensajes(const QString& codigo) override
    {
        asked << codigo;
        return messages;
    }
};

// Fills the first and third places of the aggregate, type and code; the other two stay empty.
DrugInfoService::Message msg(const char* tipo, const char* cod)
{
    return {QString::fromLatin1(tipo), QString(), QString::fromLatin1(cod), QString()};
}

// The answers are 1 after 143/2354, 0 after 143/2355, 2 without messages and 3 when the service is
// off or null.
TEST(MedicamentoEmblistable, LastBlisterMessageDecides)
{
    FakeDrugInfo s;
    EXPECT_EQ(MedicamentoEmblistable(QStringLiteral("654321"), &s), 2);
    s.messages = {msg("143", "2354")};
    EXPECT_EQ(MedicamentoEmblistable(QStringLiteral("654321"), &s), 1);
    s.messages = {msg("143", "2354"), msg("143", "2355")};
    EXPECT_EQ(MedicamentoEmblistable(QStringLiteral("654321"), &s), 0);
    // Type 200 and code 1111 are passed over, so the 143/2355 in first place is still the last one
    // that counts.
    s.messages = {msg("143", "2355"), msg("200", "2354"), msg("143", "1111")};
    EXPECT_EQ(MedicamentoEmblistable(QStringLiteral("654321"), &s), 0);
    s.enabled = false;
    EXPECT_EQ(MedicamentoEmblistable(QStringLiteral("654321"), &s), 3);
    EXPECT_EQ(MedicamentoEmblistable(QStringLiteral("654321"), nullptr), 3);
}

TEST(TratamientoActivoMedicamento, OnlyAnActiveBlisteredLineWithANonBlisterableFillIsFalse)
{
    const QDate today(2026, 12, 14);
    FakeDrugInfo s;
    s.messages = {msg("143", "2355")};
    BlisteredTreatmentLine line;
    line.medicamentoSpd = true;

    EXPECT_FALSE(TratamientoActivoMedicamento(true, line, 77, &s, today));
    // Compared before any further call, because the list keeps growing: one lookup so far, with
    // the number 77 turned into text.
    EXPECT_EQ(s.asked, QStringList{QStringLiteral("77")});
    EXPECT_TRUE(TratamientoActivoMedicamento(false, line, 77, &s, today)); // check switched off
    EXPECT_TRUE(TratamientoActivoMedicamento(true, std::nullopt, 77, &s, today));

    BlisteredTreatmentLine ended = line;
    ended.fin = today.addDays(-1);
    EXPECT_TRUE(TratamientoActivoMedicamento(true, ended, 77, &s, today));
    // The end date is inclusive: a line that ended yesterday is over, one that ends today still
    // counts.
    ended.fin = today;
    EXPECT_FALSE(TratamientoActivoMedicamento(true, ended, 77, &s, today));

    BlisteredTreatmentLine notBlistered = line;
    // spdp on the line outranks medicamentoSpd: 0 takes the line out of the blister although its
    // medication is blistered.
    notBlistered.spdp = 0;
    EXPECT_TRUE(TratamientoActivoMedicamento(true, notBlistered, 77, &s, today));
    BlisteredTreatmentLine forced;
    forced.spdp = 1; // blistered although the medication is not
    EXPECT_FALSE(TratamientoActivoMedicamento(true, forced, 77, &s, today));
    BlisteredTreatmentLine inactive = line;
    inactive.iActTrat = 0;
    EXPECT_TRUE(TratamientoActivoMedicamento(true, inactive, 77, &s, today));

    s.messages = {msg("143", "2354")};
    EXPECT_TRUE(TratamientoActivoMedicamento(true, line, 77, &s, today));
}

} // namespace

// The master screen's list: the name filter and the manual view held by
// the data module, the code locate, the sort and the delete rules.
#include "catalogue/MedicationMaster.h"
#include "support/data/DataFixture.h"
#include <QBrush>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Four medications chosen to tell the filters apart. 1 begins with the searched text in small
// letters, 3 has it in the user description alone, 4 contains it without beginning with it, and 2
// has nothing of it. 2 and 3 are manual; 3 and 4 are defined, one blisterable and the other not,
// which the colour test uses.
class MasterTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base class comes first, since addMedication() needs the database it opens.
        DataModuleTest::SetUp();
        addMedication(1, QStringLiteral("ibuprofeno"), QStringLiteral("600"), {{QStringLiteral("PVP"), 3.5}});
        addMedication(2, QStringLiteral("PARACETAMOL"), QStringLiteral("1 G"),
                      {{QStringLiteral("iManual"), 1}, {QStringLiteral("PVP"), 1.2}});
        addMedication(3, QStringLiteral("X"), QStringLiteral("Y"),
                      {{QStringLiteral("DescUsuario"), QStringLiteral("IBUPROFENO MIO")},
                       {QStringLiteral("iManual"), 1},
                       {QStringLiteral("Definido"), true},
                       {QStringLiteral("SPD"), true}});
        addMedication(4, QStringLiteral("ACIDO IBUPROFENICO"), QStringLiteral("Z"),
                      {{QStringLiteral("Definido"), true}, {QStringLiteral("SPD"), false}});
    }
    // Sorted by code so that a test of the filters compares which rows are listed and does not
    // depend on the order in which the list shows them.
    QList<int> ids(MedicationMaster& m)
    {
        QList<int> out;
        for (int r = 0; r < m.model().rowCount(); ++r)
            out << m.model().rowAt(r).idMedicamento;
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MasterTest, NameFilterIsABeginningInAnyCase)
{
    MedicationMaster m{MedicationStore(dm->mainDb())};
    m.show(QStringLiteral("0"));
    EXPECT_EQ(ids(m), (QList<int>{1, 2, 3, 4}));
    // Medication 1 matches by its name and 3 by its user description, whatever the capitals. 4 has
    // the text in the middle and stays out.
    m.setNameFilter(QStringLiteral("Ibu"));
    EXPECT_EQ(ids(m), (QList<int>{1, 3})) << "begins with, never merely contains";
    EXPECT_EQ(dm->FiltroMedicamentos, QStringLiteral("Ibu")) << "the filter is the data module's";
    m.setManualView(true);
    EXPECT_EQ(ids(m), (QList<int>{3}));
    EXPECT_TRUE(dm->SoloMedicamentosManuales);
    // Clearing the name leaves the manual view on, so 2 and 3 remain: the two conditions are
    // independent and combine when both are set.
    m.clearFilter();
    EXPECT_EQ(ids(m), (QList<int>{2, 3}));
    m.show(QStringLiteral("0"));
    EXPECT_FALSE(m.manualView()) << "showing the screen resets the view";
    EXPECT_EQ(ids(m), (QList<int>{1, 2, 3, 4}));

    m.setNameFilter(QStringLiteral("para"));
    // A second master finds the text left by the first because it lives in the data module.
    // Masters over the same module therefore share their filter, and are not independent of each
    // other.
    MedicationMaster again{MedicationStore(dm->mainDb())};
    again.show(QStringLiteral("0"));
    EXPECT_EQ(ids(again), (QList<int>{1, 2, 3, 4})) << "showing the screen turns filtering off";
    EXPECT_EQ(dm->FiltroMedicamentos, QStringLiteral("para")) << "the text outlives the screen";
    again.setManualView(true);
    EXPECT_EQ(ids(again), (QList<int>{2})) << "and filters again in the manual view";
    // Leaving the manual view also stops the filtering by name, though the text is still held.
    // That is why 1, 3 and 4 return here while "para" is still kept.
    again.setManualView(false);
    EXPECT_EQ(ids(again), (QList<int>{1, 2, 3, 4}));
    again.clearFilter();
}

TEST_F(MasterTest, LocateByCodeAndColours)
{
    MedicationMaster m{MedicationStore(dm->mainDb())};
    m.show(QStringLiteral("0"));
    EXPECT_GE(m.locate(QStringLiteral("3")), 0);
    // The whole text must be a number: "3a" is not shortened to 3. An unreadable code and an
    // unknown one both give -1.
    EXPECT_EQ(m.locate(QStringLiteral("3a")), -1);
    EXPECT_EQ(m.locate(QStringLiteral("99")), -1);
    // These row numbers are good while the list keeps its order and filter; after a sort or a
    // filter they have to be looked up again.
    const int r3 = m.locate(QStringLiteral("3"));
    const int r4 = m.locate(QStringLiteral("4"));
    const int r1 = m.locate(QStringLiteral("1"));
    auto colour = [&](int row) { return m.model().data(m.model().index(row, 1), Qt::ForegroundRole); };
    // Blue marks a defined medication that can go in a blister and green a defined one that
    // cannot. Medication 1 is not defined and gets no colour of its own, so the view's default
    // applies.
    EXPECT_EQ(colour(r3).value<QBrush>().color(), QColor(0, 0, 255));
    EXPECT_EQ(colour(r4).value<QBrush>().color(), QColor(0, 128, 0));
    EXPECT_FALSE(colour(r1).isValid());
    EXPECT_EQ(m.model().data(m.model().index(r3, 1), Qt::DisplayRole), QStringLiteral("IBUPROFENO MIO"));
    EXPECT_EQ(m.model().data(m.model().index(r1, MedicationListModel::ColPVP), Qt::DisplayRole), QStringLiteral("3,50"))
        << "a price is listed with the decimal comma it is typed with";
}

TEST_F(MasterTest, SortByTitleClicksAndForTheUnitedKingdom)
{
    MedicationMaster m{MedicationStore(dm->mainDb())};
    m.show(QStringLiteral("3"));
    // With "3" the list starts sorted by name and then description, which puts ACIDO IBUPROFENICO,
    // medication 4, in front.
    EXPECT_EQ(m.model().sortText(), QStringLiteral("Medicamento ASC ,Descripcion ASC"));
    EXPECT_EQ(m.model().rowAt(0).idMedicamento, 4);
    m.sortByColumn(MedicationListModel::ColPVP);
    // The first click on the price sorts from the highest down, so 3.5 leads, whereas the first
    // click on the code sorts upwards. A second click on the same column turns the order round,
    // and 4 takes the place of 1.
    EXPECT_EQ(m.model().sortText(), QStringLiteral("PVP DESC"));
    EXPECT_EQ(m.model().rowAt(0).idMedicamento, 1);
    m.sortByColumn(MedicationListModel::ColCodigo);
    EXPECT_EQ(m.model().sortText(), QStringLiteral("IDMedicamento ASC"));
    EXPECT_EQ(m.model().rowAt(0).idMedicamento, 1);
    m.sortByColumn(MedicationListModel::ColCodigo);
    EXPECT_EQ(m.model().rowAt(0).idMedicamento, 4);
}

// A medication can be deleted when it is manual and neither a prescription nor a treatment refers
// to it. Medication 1 fails the first condition, 10 is held by a row in Receta, and 2 changes from
// allowed to in use once a row in SPD names it.
TEST_F(MasterTest, DeleteRules)
{
    const int p = addPatient(QStringLiteral("PACIENTE"));
    addMedication(10, QStringLiteral("USADA"), QStringLiteral("R"), {{QStringLiteral("iManual"), 1}});
    insert(QStringLiteral("Receta"), {{QStringLiteral("idPaciente"), p}, {QStringLiteral("idMedicamento"), 10}});
    MedicationMaster m{MedicationStore(dm->mainDb())};
    m.show(QStringLiteral("0"));
    EXPECT_EQ(m.checkDelete(1), DeleteCheck::NotManual);
    EXPECT_EQ(m.deleteRefusal(DeleteCheck::NotManual),
              QStringLiteral("BORRADO IMPOSIBLE. SOLO SE PUEDEN BORRAR MEDICAMENTOS INTRODUCIDOS MANUALMENTE"));
    EXPECT_EQ(m.checkDelete(10), DeleteCheck::InUse);
    EXPECT_EQ(m.checkDelete(2), DeleteCheck::Allowed);
    insert(QStringLiteral("SPD"), {{QStringLiteral("idPaciente"), p}, {QStringLiteral("idMedicamento"), 2}});
    // The list was not shown again after the insert, so the new answer comes from the database and
    // not from the rows already loaded.
    EXPECT_EQ(m.checkDelete(2), DeleteCheck::InUse);
    EXPECT_EQ(m.checkDelete(3), DeleteCheck::Allowed);
    insert(QStringLiteral("MediCodbar"),
           {{QStringLiteral("idMedicamento"), 3}, {QStringLiteral("gtin"), QStringLiteral("8470001234567")}});
    // A pack code of a medication that stays, to show that the deletion takes the codes of
    // medication 3 and no others.
    insert(QStringLiteral("MediCodbar"),
           {{QStringLiteral("idMedicamento"), 1}, {QStringLiteral("gtin"), QStringLiteral("8470007654321")}});
    EXPECT_EQ(m.remove(3), DeleteCheck::Allowed);
    EXPECT_EQ(m.locate(QStringLiteral("3")), -1);
    // Five were stored, the four of the fixture and number 10, and one has been removed.
    EXPECT_EQ(count(QStringLiteral("Medicamento")), 4);
    // Its GTIN codes go with it: a medication created later under the same
    // code does not inherit the old packs.
    const auto codes = dm->rows(QStringLiteral("SELECT idMedicamento, gtin FROM MediCodbar"));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes.front().value(QStringLiteral("idMedicamento")).toInt(), 1);
}

TEST_F(MasterTest, ADeleteChecksAgainWhatChangedWhileTheQuestionWasOpen)
{
    // Allowed when asked; before the answer another workstation makes the
    // medication part of a treatment, or the medication file takes it over.
    const int p = addPatient(QStringLiteral("PACIENTE"));
    MedicationMaster m{MedicationStore(dm->mainDb())};
    m.show(QStringLiteral("0"));
    ASSERT_EQ(m.checkDelete(2), DeleteCheck::Allowed);
    insert(QStringLiteral("SPD"), {{QStringLiteral("idPaciente"), p}, {QStringLiteral("idMedicamento"), 2}});
    // remove() repeats the checks of checkDelete() and returns the reason found now. Callers must
    // look at its result even when they were told just before that the deletion was allowed.
    EXPECT_EQ(m.remove(2), DeleteCheck::InUse);
    ASSERT_EQ(m.checkDelete(3), DeleteCheck::Allowed);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Medicamento SET iManual = 0 WHERE idMedicamento = 3"));
    EXPECT_EQ(m.remove(3), DeleteCheck::NotManual);
    EXPECT_EQ(count(QStringLiteral("Medicamento")), 4) << "nothing deleted";
    EXPECT_GE(m.locate(QStringLiteral("2")), 0);
}

} // namespace
} // namespace qorv::test

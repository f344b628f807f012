// The machine load: blister numbering, blister copies sharing the plan's
// doses, the load's text form and its charge state.
#include "machine/Recarga.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace qorv {
namespace {

// A dose of one unit at the first take of each of seven days: 28 counts adding up to 7. The unit
// is the portion given, so with half() it is 7 halves. The stock of 100 is ample, so no test runs
// short unless it lowers it.
TDosisPtr dose(int idMedicamento, bool spd, const QString& name, Fraction porcion = Fraction::whole())
{
    auto d = std::make_shared<TDosis>();
    d->idMedicamento = idMedicamento;
    d->SPD = spd;
    d->ProductName = name;
    d->Porcion = porcion;
    d->AvailablePills = 100;
    d->LoadDosisFromString(QStringLiteral("1;0;0;0;").repeated(7));
    return d;
}

// The names in load order, so a comparison checks both which doses a copy holds and their
// sequence.
QStringList names(const TRecarga& load)
{
    QStringList out;
    for (const TDosisPtr& d : load.Doses())
        out << d->ProductName;
    return out;
}

// A whole, A half, B, C, D blisterable; E handed out beside the blister.
class RecargaBlisterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A and its half share medication id 1, and E stands before D, so the tests can see
        // portions kept together and a dose outside the blister passed over in mid-list.
        plan.Add(dose(1, true, QStringLiteral("A")));
        plan.Add(dose(1, true, QStringLiteral("(1/2)A"), Fraction::half()));
        plan.Add(dose(2, true, QStringLiteral("B")));
        plan.Add(dose(3, true, QStringLiteral("C")));
        plan.Add(dose(5, false, QStringLiteral("E")));
        plan.Add(dose(4, true, QStringLiteral("D")));
    }
    TRecarga plan;
};

TEST_F(RecargaBlisterTest, NumbersBlistersKeepingPortionsTogether)
{
    // The limit counts medications, not doses: both portions of A are one and B is the second, so
    // C opens blister 2 and D joins it. E takes no place and gets 0.
    EXPECT_EQ(plan.NumerarBlisters(2), 2);
    QList<int> numbers;
    for (const TDosisPtr& d : plan.Doses())
        numbers << d->NBlisterCarga;
    EXPECT_EQ(numbers, QList<int>({1, 1, 1, 2, 0, 2}));

    // Numbering again replaces the earlier numbers: D, at index 5, goes from blister 2 back to 1.
    EXPECT_EQ(plan.NumerarBlisters(9999), 1);
    EXPECT_EQ(plan.GetDosis(5)->NBlisterCarga, 1);
    EXPECT_EQ(plan.NumerarBlisters(0), 1); // no limit
}

TEST_F(RecargaBlisterTest, BlisterCopyRepeatsTheMedicationBesideIt)
{
    // Has to come first, because the copy picks doses by the blister number stored in them.
    plan.NumerarBlisters(2);
    TRecarga working;
    // A dose left from earlier work. The copy must clear its target, or this one would appear in
    // the list below.
    working.Add(dose(9, true, QStringLiteral("stale")));
    plan.CopyBlisterCarga(working, 2);
    // E is numbered 0 and goes with every blister, at its place in the plan's order.
    EXPECT_EQ(names(working), QStringList({"C", "E", "D"}));
    EXPECT_EQ(working.NBlisterCarga, 2);
    plan.CopyBlisterCarga(working, 1);
    EXPECT_EQ(names(working), QStringList({"A", "(1/2)A", "B", "E"}));
}

TEST(RecargaTest, NoBlisterableDosesIsOneBlister)
{
    TRecarga load;
    load.Add(dose(1, false, QStringLiteral("X")));
    EXPECT_EQ(load.NumerarBlisters(3), 1);
    TRecarga empty;
    // Even a load without doses counts as one blister, so a caller never gets zero.
    EXPECT_EQ(empty.NumerarBlisters(3), 1);
}

// The plan, its full copy and the blister copies share dose objects: a count
// changed while a blister is filled shows in the plan, and no load that goes
// away takes a dose another load still holds with it.
TEST(RecargaTest, CopiesShareDosesAndOutliveEachOther)
{
    // Held by pointer so that the plan can be destroyed in the middle of the test.
    auto planned = std::make_unique<TRecarga>();
    planned->idPaciente = 7;
    planned->NBlisterCarga = 3;
    planned->IDRecarga = 99;
    planned->Add(dose(1, true, QStringLiteral("A")));
    planned->Add(dose(2, true, QStringLiteral("B")));
    planned->Add(dose(3, false, QStringLiteral("C")));

    TRecarga full;
    planned->CopyTo(full);
    EXPECT_EQ(full.idPaciente, 7);
    EXPECT_EQ(full.NBlisterCarga, 0); // not copied
    EXPECT_EQ(full.IDRecarga, 0); // not copied
    ASSERT_EQ(full.DosisCount(), 3);
    // Compares pointers: both loads must hold the same object, not two equal ones.
    EXPECT_EQ(full.GetDosis(0), planned->GetDosis(0));
    planned.reset(); // the planner's load goes away first

    // With one medication per blister A goes in 1, B in 2, and C stays beside both. Blister 2 is
    // then B and C, so index 0 of the working load is index 1 of the full one.
    full.NumerarBlisters(1);
    auto working = std::make_unique<TRecarga>();
    full.CopyBlisterCarga(*working, 2);
    ASSERT_EQ(working->DosisCount(), 2);
    working->GetDosis(0)->ChargedPills = 5;
    EXPECT_EQ(full.GetDosis(1)->ChargedPills, 5);

    // Cutting the next blister into the same working load, then dropping it.
    full.CopyBlisterCarga(*working, 1);
    // Clearing gives up only the working load's hold on the doses; the full load must still find
    // its own.
    working->ClearDosis();
    working.reset();
    EXPECT_EQ(full.GetDosis(0)->ProductName, QStringLiteral("A"));

    // And the other way round: the plan goes, the blister copy stays usable.
    TRecarga blister;
    {
        TRecarga plan2;
        full.CopyTo(plan2);
        full.ClearDosis();
        // No numbering is needed here: the numbers live in the shared doses and were set through
        // the full load. When this block ends both other loads have let go, and the blister copy
        // alone keeps A and C alive.
        plan2.CopyBlisterCarga(blister, 1);
    }
    ASSERT_EQ(blister.DosisCount(), 2);
    EXPECT_EQ(blister.GetDosis(0)->ProductName, QStringLiteral("A"));
    EXPECT_EQ(blister.GetDosis(1)->ProductName, QStringLiteral("C"));

    // A blister cut into the load it comes from.
    blister.CopyBlisterCarga(blister, 1);
    // Source and target are the same load, so clearing the target before reading the source would
    // leave nothing.
    EXPECT_EQ(blister.DosisCount(), 2);
}

TEST(RecargaTest, DeleteHandsTheDoseBack)
{
    TRecarga load;
    load.Add(dose(1, true, QStringLiteral("A")));
    load.Add(dose(2, true, QStringLiteral("B")));
    // DosisCount() is one past the last index. Delete throws for a bad index, whereas GetDosis
    // returns null, as the end of this test shows.
    EXPECT_THROW(load.Delete(load.DosisCount()), std::out_of_range);
    EXPECT_THROW(load.Delete(-1), std::out_of_range);
    // The returned pointer keeps the dose alive after the load has removed it and cleared the
    // rest.
    TDosisPtr removed = load.Delete(0);
    EXPECT_EQ(load.DosisCount(), 1);
    load.ClearDosis();
    EXPECT_EQ(removed->ProductName, QStringLiteral("A"));
    EXPECT_EQ(load.GetDosis(0), nullptr);
}

TEST(RecargaTest, TextFormRoundTrip)
{
    TRecarga load;
    // Two units a day make 14 in the week. The second dose has one unit in each of the 28 takes.
    load.AddRecarga(QStringLiteral("PARACETAMOL 1 G"), dm_Charged, 30, 2, QStringLiteral("1;0;1;0;").repeated(7));
    TDosisPtr partial = load.AddRecarga(QStringLiteral("OMEPRAZOL"), dm_started, 3, 0,
                                        QStringLiteral("1;").repeated(28));
    ASSERT_TRUE(partial);
    // The text form holds whole tablets: 3.7 is written as 3, rounded down.
    partial->AvailablePills = 3.7;
    // One tablet already placed in the first take. Saving writes what is left, so that count
    // becomes 1 - 1 = 0 and the total read back is 27.
    TArrayPastillas placed(28, 0);
    placed[0] = 1;
    partial->SetDosis(placed);

    QStringList text;
    load.SaveToStrList(&text);
    ASSERT_EQ(text.size(), 12);
    EXPECT_EQ(text[0], QStringLiteral("NombreProducto=PARACETAMOL 1 G"));
    EXPECT_EQ(text[1], text[0]);
    EXPECT_EQ(text[2], QStringLiteral("Status=Started"));
    EXPECT_EQ(text[3], QStringLiteral("PillsCharged=2"));
    EXPECT_EQ(text[4], QStringLiteral("AvailablePills=30"));
    EXPECT_EQ(text[5], QStringLiteral("1;0;1;0;").repeated(7).chopped(1));
    EXPECT_EQ(text[10], QStringLiteral("AvailablePills=3"));
    EXPECT_TRUE(text[11].startsWith(QStringLiteral("0;1;1;"))); // still to load

    text[2] = QStringLiteral("Status=Charged"); // the state is recomputed, not read
    TRecarga back;
    ASSERT_TRUE(back.LoadFromStringList(text));
    ASSERT_EQ(back.DosisCount(), 2);
    EXPECT_EQ(back.GetDosis(0)->ProductName, QStringLiteral("PARACETAMOL 1 G"));
    EXPECT_EQ(back.GetDosis(0)->PreChargedPills, 2);
    EXPECT_EQ(back.GetDosis(0)->AvailablePills, 30);
    EXPECT_EQ(back.GetDosis(0)->TotalPills, 14);
    EXPECT_EQ(back.GetDosis(0)->Mode, dm_started);
    EXPECT_EQ(back.GetDosis(1)->TotalPills, 27);
    EXPECT_EQ(back.GetDosis(1)->Mode, dm_error); // 27 pills, 3 in stock

    QStringList again;
    back.SaveToStrList(&again);
    // The second save must match the first except where reading recomputes: the state altered
    // above returns to Started, and the second dose is in error because 27 tablets are needed with
    // 3 in stock.
    text[2] = QStringLiteral("Status=Started");
    text[8] = QStringLiteral("Status=Error");
    text[11] = back.GetDosis(1)->GetStrDosisArray();
    EXPECT_EQ(again, text);
}

TEST(RecargaTest, TextFormEdges)
{
    TRecarga load;
    load.AddRecarga(QStringLiteral("A"), dm_started, 10, 0, QStringLiteral("1;0;0;0"));
    load.AddRecarga(QStringLiteral("B"), dm_started, 10, 0, QStringLiteral("0;1;0;0"));
    QStringList text;
    load.SaveToStrList(&text);
    load.SaveToStrList(nullptr); // nothing to write to

    // An empty first line ends the list; a trailing partial group is ignored.
    QStringList stopped = text;
    stopped[6] = QString();
    stopped << QStringLiteral("NombreProducto=partial");
    TRecarga back;
    ASSERT_TRUE(back.LoadFromStringList(stopped));
    EXPECT_EQ(back.DosisCount(), 1);

    // A malformed count line loads nothing, and leaves no earlier dose behind.
    QStringList bad = text;
    bad[11] = QStringLiteral("1;x;0");
    QString error;
    EXPECT_FALSE(back.LoadFromStringList(bad, &error));
    EXPECT_EQ(back.DosisCount(), 0);
    EXPECT_FALSE(error.isEmpty());
    bad = text;
    bad[4] = QStringLiteral("AvailablePills=lots");
    // The error text is optional; a caller may leave it out.
    EXPECT_FALSE(back.LoadFromStringList(bad));

    // Counts that do not read give a null dose and add nothing, so the result must be checked
    // before use.
    EXPECT_EQ(load.AddRecarga(QStringLiteral("C"), dm_started, 1, 0, QStringLiteral("a;b")), nullptr);
    EXPECT_EQ(load.DosisCount(), 2);
}

TEST(RecargaTest, ChargeCycle)
{
    // With nothing to charge, an empty load is finished from the start and has no next dose.
    TRecarga empty;
    EXPECT_TRUE(empty.isTerminated());
    EXPECT_EQ(empty.NextDosis(), nullptr);

    TRecarga load;
    load.Add(dose(1, true, QStringLiteral("A")));
    load.Add(dose(2, true, QStringLiteral("B")));
    EXPECT_FALSE(load.isTerminated());
    // NextDosis does more than look: it puts both the dose and the load into charging.
    TDosisPtr next = load.NextDosis();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ProductName, QStringLiteral("A"));
    EXPECT_EQ(next->Mode, dm_Charging);
    EXPECT_EQ(load.Mode, dm_Charging);

    // Setting the count alone does not finish a dose. CalculateMode has to follow so that the
    // state agrees with it, and only then does the search pass on to index 1.
    next->ChargedPills = next->TotalPills;
    next->CalculateMode();
    EXPECT_EQ(load.NextDosisToCharge(), 1);
    load.Pause(1);
    EXPECT_EQ(load.Mode, dm_pause);
    // An index outside the load changes nothing, so the pause set above must still stand.
    load.Charge(7); // ignored
    load.Pause(-1); // ignored
    EXPECT_EQ(load.Mode, dm_pause);

    load.GetDosis(1)->ChargedPills = load.GetDosis(1)->TotalPills;
    load.GetDosis(1)->CalculateMode();
    EXPECT_TRUE(load.isTerminated());

    // Cancelling works on a finished load too. Charged tablets go back to 0 and all 7 are to be
    // loaded again.
    load.Cancel();
    EXPECT_EQ(load.Mode, dm_cancel);
    EXPECT_EQ(load.GetDosis(0)->Mode, dm_cancel);
    EXPECT_EQ(load.GetDosis(0)->ChargedPills, 0);
    EXPECT_EQ(load.GetDosis(0)->RestedPills, 7);
}

TEST(RecargaTest, IncompleteCountsTabletsNotPortions)
{
    TRecarga load;
    TDosisPtr halves = dose(1, true, QStringLiteral("(1/2)A"), Fraction::half()); // 7 halves
    // 7 halves are 3.5 tablets: a stock of 4 is enough and 3 is not. Comparing 7 portions with the
    // stock would call both incomplete.
    halves->AvailablePills = 4;
    load.Add(halves);
    EXPECT_FALSE(load.isIncomplete());
    // The load holds this same object, so lowering the stock here is enough for it to see the
    // shortage.
    halves->AvailablePills = 3;
    EXPECT_TRUE(load.isIncomplete());
}

} // namespace
} // namespace qorv

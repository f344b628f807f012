// The console's run state on its own: which command each state allows (the
// view enables its controls from the same table), that a refused command
// has a reason to show, and that a blister ends exactly once whatever
// events arrive late or twice.
#include "loading/ConsoleRun.h"

#include <gtest/gtest.h>

#include <map>

namespace qorv {
namespace {

using C = ConsoleCommand;
using S = ConsoleRunState;

// One row per command; the columns are the states in the order
// Idle, Preparing, Sending, Filling, Cancelling, Finishing, SaveFailed,
// LinkLost. '+' allowed, '.' refused.
const std::map<C, const char*>& expectedTable()
{
    static const std::map<C, const char*> table{
        {C::FileClick, "+......."},         {C::FileDoubleClick, "+......."},
        {C::OpenFile, "+......."},          {C::DeleteFile, "+......."},
        {C::SearchFiles, "+......."},       {C::PrintFileLabels, "+......."},
        {C::PrintLoadLabel, "+......."},    {C::LoadClick, "++....++"},
        {C::LoadDoubleClick, "+......."},   {C::LineDoubleClick, "+......."},
        {C::SelectAll, "+......."},         {C::DeleteLoad, "+......."},
        {C::Settings, "+......."},          {C::StartRun, "+......."},
        {C::CancelLoad, ".+++...."},        {C::ServiceStart, "+......."},
        {C::ServiceStop, "++++++++"},       {C::ServiceTick, "+......."},
        {C::AcceptScannedPack, "...+...."}, {C::RetrySave, "......+."},
        {C::DiscardBlister, "......+."},    {C::Leave, "++++...."},
        {C::ConfirmFilled, ".......+"},     {C::ConfirmNotFilled, ".......+"},
        {C::SettleDoubt, "+......."},
    };
    return table;
}

TEST(ConsoleRunTable, EveryCommandInEveryState)
{
    ASSERT_EQ(expectedTable().size(), std::size(kConsoleCommands));
    for (C command : kConsoleCommands) {
        const char* row = expectedTable().at(command);
        int column = 0;
        for (S state : kConsoleRunStates) {
            const QString why = ConsoleRun::refusal(state, command);
            const bool allowed = row[column++] == '+';
            EXPECT_EQ(why.isEmpty(), allowed)
                << consoleCommandName(command) << " in " << consoleRunStateName(state) << ": " << why.toStdString();
        }
    }
}

CapturedBlister blisterOf(int numCarga, int lines)
{
    CapturedBlister b;
    b.numCarga = numCarga;
    b.load.NumCarga = numCarga;
    b.load.RefPaciente = QStringLiteral("P%1").arg(numCarga);
    for (int i = 0; i < lines; ++i) {
        PendingLoadLine p;
        p.NumCarga = numCarga;
        p.IdMedicamento = QString::number(6543210 + i);
        b.lines << p;
        b.lineIndexes << i;
    }
    return b;
}

TEST(ConsoleRunTransitions, ABlisterClosesAndIsFinishedOnce)
{
    ConsoleRun run;
    EXPECT_FALSE(run.capture(blisterOf(1, 2))); // no run
    ASSERT_TRUE(run.begin());
    EXPECT_FALSE(run.begin());
    ASSERT_TRUE(run.capture(blisterOf(1, 2)));
    EXPECT_FALSE(run.capture(blisterOf(2, 1))); // one blister at a time
    EXPECT_EQ(run.blister()->load.RefPaciente, QStringLiteral("P1"));
    EXPECT_EQ(run.blister()->charged, (QList<bool>{false, false}));
    ASSERT_TRUE(run.sent());
    const quint64 generation = run.generation();
    ASSERT_TRUE(run.closed());
    EXPECT_FALSE(run.closed()); // a repeated close
    EXPECT_FALSE(run.cancelled().has_value()); // a cancel after the close
    EXPECT_FALSE(run.end()); // not with a blister on it
    EXPECT_EQ(run.generation(), generation);
    const auto done = run.finished();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->numCarga, 1);
    EXPECT_FALSE(run.finished().has_value());
    EXPECT_FALSE(run.blisterInFlight());
    EXPECT_NE(run.generation(), generation);
    EXPECT_EQ(run.state(), S::Preparing);
    EXPECT_TRUE(run.end());
    EXPECT_EQ(run.state(), S::Idle);
}

TEST(ConsoleRunTransitions, ACancelEndsTheBlisterUnlessItClosedFirst)
{
    ConsoleRun run;
    run.begin();
    run.capture(blisterOf(1, 1));
    run.sent();
    ASSERT_TRUE(run.cancelAsked());
    EXPECT_FALSE(run.cancelAsked());
    // The machine had closed the blister before the cancel reached it.
    ASSERT_TRUE(run.closed());
    EXPECT_FALSE(run.cancelled().has_value());
    run.finished();

    run.capture(blisterOf(2, 1));
    run.sent();
    run.cancelAsked();
    const auto gone = run.cancelled();
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->numCarga, 2);
    EXPECT_FALSE(run.closed()); // a late close finds nothing to close
    EXPECT_EQ(run.state(), S::Preparing);
}

// A blister cancelled after its START stays captured until another START:
// the machine's close for it brings it back to be stored, once; a close
// after another START, or of a blister never sent, finds nothing.
TEST(ConsoleRunTransitions, ABlisterCancelledOnTheMachineComesBackOnlyForItsOwnClose)
{
    struct Case {
        const char* name;
        quint64 start; // its START (0: never sent)
        quint64 startsAtClose; // the machine's STARTs when the close comes
        bool back;
    };
    for (const Case& k :
         {Case{"closed before any other START", 5, 5, true}, Case{"closed after another START", 5, 6, false},
          Case{"never sent to the machine", 0, 0, false}}) {
        SCOPED_TRACE(k.name);
        ConsoleRun run;
        run.begin();
        run.capture(blisterOf(1, 1));
        run.blister()->start = k.start;
        run.sent();
        run.cancelAsked();
        ASSERT_TRUE(run.cancelled().has_value());
        EXPECT_EQ(run.cancelledOnMachine() != nullptr, k.start != 0);
        EXPECT_EQ(run.closedAfterCancel(k.startsAtClose), k.back);
        if (!k.back) {
            EXPECT_EQ(run.state(), S::Preparing);
            EXPECT_FALSE(run.blisterInFlight());
            continue;
        }
        EXPECT_EQ(run.state(), S::Finishing);
        ASSERT_TRUE(run.blisterInFlight());
        EXPECT_EQ(run.blister()->numCarga, 1);
        ASSERT_TRUE(run.finished().has_value());
        EXPECT_FALSE(run.closedAfterCancel(k.startsAtClose)) << "stored once";
        // Another blister on the machine forgets it.
        run.capture(blisterOf(2, 1));
        EXPECT_EQ(run.cancelledOnMachine(), nullptr);
    }
    // Stored apart from the run (its file no longer the console's), it ends
    // there: a second close report finds nothing.
    ConsoleRun run;
    run.begin();
    run.capture(blisterOf(1, 1));
    run.blister()->start = 5;
    run.sent();
    run.cancelAsked();
    ASSERT_TRUE(run.cancelled().has_value());
    ASSERT_TRUE(run.forgetCancelled().has_value());
    EXPECT_FALSE(run.forgetCancelled().has_value());
    EXPECT_FALSE(run.closedAfterCancel(5)) << "stored twice";
    EXPECT_EQ(run.state(), S::Preparing);
}

TEST(ConsoleRunTransitions, AFailedSaveKeepsTheBlisterUntilRetriedOrDiscarded)
{
    ConsoleRun run;
    run.begin();
    run.capture(blisterOf(3, 2));
    run.sent();
    run.closed();
    ASSERT_TRUE(run.saveFailed(QStringLiteral("disk full")));
    EXPECT_EQ(run.state(), S::SaveFailed);
    EXPECT_EQ(run.blister()->saveError, QStringLiteral("disk full"));
    EXPECT_FALSE(run.end());
    EXPECT_FALSE(run.cancelled().has_value());
    EXPECT_FALSE(run.finished().has_value());
    ASSERT_TRUE(run.retrying());
    ASSERT_TRUE(run.saveFailed(QStringLiteral("still full")));
    const auto gone = run.discarded();
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->numCarga, 3);
    EXPECT_FALSE(run.blisterInFlight());
    EXPECT_TRUE(run.end());
}

// The link drops with the blister on the machine: a blister whose INIT had
// gone out waits for the machine's word or the pharmacist's, and ends once.
TEST(ConsoleRunTransitions, ABlisterWhoseLinkWasLostEndsOnceByTheMachinesWordOrThePharmacists)
{
    ConsoleRun run;
    run.begin();
    run.capture(blisterOf(1, 1));
    EXPECT_FALSE(run.blister()->initSent);
    EXPECT_FALSE(run.linkLost()); // still sending: handled as a cancel
    run.sent();
    EXPECT_TRUE(run.blister()->initSent);
    ASSERT_TRUE(run.linkLost());
    EXPECT_EQ(run.state(), S::LinkLost);
    EXPECT_FALSE(run.linkLost());
    EXPECT_FALSE(run.end());
    EXPECT_FALSE(run.finished().has_value());
    EXPECT_FALSE(run.discarded().has_value());
    EXPECT_FALSE(run.cancelAsked());
    // The machine, back, says it closed it: saved like any closed blister;
    // the pharmacist's later word finds nothing to decide.
    ASSERT_TRUE(run.closed());
    EXPECT_FALSE(run.filledByWord());
    EXPECT_FALSE(run.notFilledByWord().has_value());
    run.finished();

    // The pharmacist says it was filled; a late close finds it closed.
    run.capture(blisterOf(2, 1));
    run.sent();
    run.cancelAsked();
    ASSERT_TRUE(run.linkLost());
    ASSERT_TRUE(run.filledByWord());
    EXPECT_EQ(run.state(), S::Finishing);
    EXPECT_FALSE(run.closed());
    EXPECT_FALSE(run.cancelled().has_value());
    run.finished();

    // The pharmacist says it was not; a late close or cancel finds nothing.
    run.capture(blisterOf(3, 1));
    run.sent();
    run.linkLost();
    const auto gone = run.notFilledByWord();
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->numCarga, 3);
    EXPECT_FALSE(run.closed());
    EXPECT_FALSE(run.cancelled().has_value());
    EXPECT_EQ(run.state(), S::Preparing);

    // The machine, back, says it cancelled it.
    run.capture(blisterOf(4, 1));
    run.sent();
    run.linkLost();
    const auto cancelled = run.cancelled();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->numCarga, 4);
    EXPECT_FALSE(run.filledByWord());
    EXPECT_TRUE(run.end());
}

} // namespace
} // namespace qorv

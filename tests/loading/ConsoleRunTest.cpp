// The console's run state on its own: which command each state allows (the
// view enables its controls from the same table), that a refused command
// has a reason to show, and that a blister ends exactly once whatever
// events arrive late or twice.
#include "loading/console/ConsoleRun.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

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

// Its start recorded in the journal every console reads, as the console
// records it before the machine hears of it.
bool startRecorded(ConsoleRun& run)
{
    return run.blister() && run.blister()->life.on(BlisterEvent::Start)
        && run.blister()->life.record(BlisterRecord::JournalStarted, BlisterKept::Shared);
}

bool captureStarted(ConsoleRun& run, CapturedBlister b)
{
    return run.capture(std::move(b)) && startRecorded(run);
}

// Stored where the run stores, as the console stores it before it leaves.
std::optional<CapturedBlister> storedAndFinished(ConsoleRun& run)
{
    if (run.blister())
        run.blister()->life.on(BlisterEvent::Stored);
    return run.finished();
}

TEST(ConsoleRunTransitions, ABlisterClosesAndIsFinishedOnce)
{
    ConsoleRun run;
    EXPECT_FALSE(run.capture(blisterOf(1, 2))); // no run
    ASSERT_TRUE(run.begin());
    EXPECT_FALSE(run.begin());
    ASSERT_TRUE(run.capture(blisterOf(1, 2)));
    EXPECT_FALSE(run.capture(blisterOf(2, 1))); // one blister at a time
    EXPECT_FALSE(run.sent()) << "sent before its start was recorded";
    ASSERT_TRUE(startRecorded(run));
    EXPECT_EQ(run.blister()->load.RefPaciente, QStringLiteral("P1"));
    EXPECT_EQ(run.blister()->charged, (QList<bool>{false, false}));
    ASSERT_TRUE(run.sent());
    const quint64 generation = run.generation();
    ASSERT_TRUE(run.closed());
    EXPECT_FALSE(run.closed()); // a repeated close
    EXPECT_FALSE(run.cancelled().has_value()); // a cancel after the close
    EXPECT_FALSE(run.end()); // not with a blister on it
    EXPECT_EQ(run.generation(), generation);
    EXPECT_FALSE(run.finished().has_value()) << "left the run before it was stored";
    EXPECT_EQ(run.state(), S::Finishing);
    const auto done = storedAndFinished(run);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->numCarga, 1);
    EXPECT_FALSE(storedAndFinished(run).has_value());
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
    captureStarted(run, blisterOf(1, 1));
    run.sent();
    ASSERT_TRUE(run.cancelAsked());
    EXPECT_FALSE(run.cancelAsked());
    // The machine had closed the blister before the cancel reached it.
    ASSERT_TRUE(run.closed());
    EXPECT_FALSE(run.cancelled().has_value());
    ASSERT_TRUE(storedAndFinished(run).has_value());

    captureStarted(run, blisterOf(2, 1));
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
        captureStarted(run, blisterOf(1, 1));
        run.blister()->start = k.start;
        run.sent();
        run.cancelAsked();
        ASSERT_TRUE(run.cancelled().has_value());
        EXPECT_EQ(run.cancelledOnMachine() != nullptr, k.start != 0);
        EXPECT_EQ(run.closedAfterCancel(k.startsAtClose, BlisterKept::Shared), k.back);
        if (!k.back) {
            EXPECT_EQ(run.state(), S::Preparing);
            EXPECT_FALSE(run.blisterInFlight());
            continue;
        }
        EXPECT_EQ(run.state(), S::Finishing);
        ASSERT_TRUE(run.blisterInFlight());
        EXPECT_EQ(run.blister()->numCarga, 1);
        EXPECT_EQ(run.blister()->life.state(), BlisterState::ClosedAfterCancel);
        ASSERT_TRUE(storedAndFinished(run).has_value());
        EXPECT_FALSE(run.closedAfterCancel(k.startsAtClose, BlisterKept::Shared)) << "stored once";
        // Another blister on the machine forgets it.
        run.capture(blisterOf(2, 1));
        EXPECT_EQ(run.cancelledOnMachine(), nullptr);
    }
    // Stored apart from the run (its file no longer the console's), it ends
    // there: a second close report finds nothing.
    ConsoleRun run;
    run.begin();
    captureStarted(run, blisterOf(1, 1));
    run.blister()->start = 5;
    run.sent();
    run.cancelAsked();
    ASSERT_TRUE(run.cancelled().has_value());
    ASSERT_TRUE(run.forgetCancelled().has_value());
    EXPECT_FALSE(run.forgetCancelled().has_value());
    EXPECT_FALSE(run.closedAfterCancel(5, BlisterKept::Shared)) << "stored twice";
    EXPECT_EQ(run.state(), S::Preparing);
}

// A START whose INIT never went out is not known to have reached the
// machine: the blister cancelled before stays the one kept on it.
TEST(ConsoleRunTransitions, AStartWithoutItsInitLeavesTheBlisterKeptBefore)
{
    ConsoleRun run;
    run.begin();
    captureStarted(run, blisterOf(1, 1));
    run.blister()->start = 5;
    run.sent();
    run.cancelAsked();
    ASSERT_TRUE(run.cancelled().has_value());
    captureStarted(run, blisterOf(2, 1));
    run.blister()->start = 6;
    ASSERT_TRUE(run.cancelled().has_value()); // the link dropped before its INIT
    ASSERT_NE(run.cancelledOnMachine(), nullptr);
    EXPECT_EQ(run.cancelledOnMachine()->numCarga, 1);
    EXPECT_TRUE(run.closedAfterCancel(5, BlisterKept::Shared));
    EXPECT_EQ(run.blister()->numCarga, 1);
}

TEST(ConsoleRunTransitions, AFailedSaveKeepsTheBlisterUntilRetriedOrDiscarded)
{
    ConsoleRun run;
    run.begin();
    captureStarted(run, blisterOf(3, 2));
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

// The run names no blister state of its own: whatever moves the captured
// blister's life (the console's recorder, a late report) is what the run
// says, and what it allows; the save's outcome is the blister's too.
TEST(ConsoleRunTransitions, TheRunsStateIsItsBlistersLife)
{
    ConsoleRun run;
    int told = 0;
    run.onChange = [&] { ++told; };
    EXPECT_EQ(run.state(), S::Idle);
    run.begin();
    EXPECT_EQ(run.state(), S::Preparing);
    captureStarted(run, blisterOf(4, 1));
    EXPECT_EQ(run.state(), S::Sending);
    // Moved by its own table, not through the run.
    ASSERT_TRUE(run.blister()->life.on(BlisterEvent::OrdersOut));
    EXPECT_EQ(run.state(), S::Filling);
    EXPECT_TRUE(run.allows(C::AcceptScannedPack));
    EXPECT_FALSE(run.sent()) << "sent twice";
    ASSERT_TRUE(run.blister()->life.on(BlisterEvent::EndUnknown));
    EXPECT_EQ(run.state(), S::LinkLost);
    EXPECT_TRUE(run.allows(C::ConfirmFilled));
    ASSERT_TRUE(run.closed());
    EXPECT_EQ(run.state(), S::Finishing);
    const int before = told;
    ASSERT_TRUE(run.saveFailed(QStringLiteral("full")));
    EXPECT_TRUE(run.blister()->saveFailed);
    EXPECT_EQ(run.state(), S::SaveFailed);
    ASSERT_TRUE(run.retrying());
    EXPECT_FALSE(run.blister()->saveFailed);
    EXPECT_EQ(run.state(), S::Finishing);
    EXPECT_EQ(told, before + 2) << "each move of the run is told";
    run.blister()->life.on(BlisterEvent::Stored);
    ASSERT_TRUE(run.finished().has_value());
    EXPECT_EQ(run.state(), S::Preparing);
}

// How the run goes on only rises while it lasts, and a new run starts
// afresh: a stop asked once is never lost to a later, milder one.
TEST(ConsoleRunTransitions, ARunsCourseOnlyRisesAndEndsWithIt)
{
    ConsoleRun run;
    run.begin();
    EXPECT_EQ(run.course(), RunCourse::GoesOn);
    run.stopServiceAtEnd();
    EXPECT_EQ(run.course(), RunCourse::ServiceStopsAtEnd);
    run.stopAfterBlister();
    run.stopServiceAtEnd();
    EXPECT_EQ(run.course(), RunCourse::StopsAfterBlister);
    ASSERT_TRUE(run.end());
    EXPECT_EQ(run.course(), RunCourse::GoesOn);
    run.stopAfterBlister();
    run.begin();
    EXPECT_EQ(run.course(), RunCourse::GoesOn);
}

// The link drops with the blister on the machine: a blister whose INIT had
// gone out waits for the machine's word or the pharmacist's, and ends once.
TEST(ConsoleRunTransitions, ABlisterWhoseLinkWasLostEndsOnceByTheMachinesWordOrThePharmacists)
{
    ConsoleRun run;
    run.begin();
    captureStarted(run, blisterOf(1, 1));
    EXPECT_FALSE(run.blister()->life.ordersOut());
    EXPECT_FALSE(run.linkLost()); // still sending: handled as a cancel
    run.sent();
    EXPECT_TRUE(run.blister()->life.ordersOut());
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
    ASSERT_TRUE(storedAndFinished(run).has_value());

    // The pharmacist says it was filled; a late close finds it closed.
    captureStarted(run, blisterOf(2, 1));
    run.sent();
    run.cancelAsked();
    ASSERT_TRUE(run.linkLost());
    ASSERT_TRUE(run.filledByWord());
    EXPECT_EQ(run.state(), S::Finishing);
    EXPECT_FALSE(run.closed());
    EXPECT_FALSE(run.cancelled().has_value());
    ASSERT_TRUE(storedAndFinished(run).has_value());

    // The pharmacist says it was not; a late close or cancel finds nothing.
    captureStarted(run, blisterOf(3, 1));
    run.sent();
    run.linkLost();
    const auto gone = run.notFilledByWord();
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->numCarga, 3);
    EXPECT_FALSE(run.closed());
    EXPECT_FALSE(run.cancelled().has_value());
    EXPECT_EQ(run.state(), S::Preparing);

    // The machine, back, says it cancelled it: it may have closed the
    // blister before, its report lost with the link, so the cancel does not
    // end it; the pharmacist's word still does.
    captureStarted(run, blisterOf(4, 1));
    run.sent();
    run.linkLost();
    EXPECT_FALSE(run.cancelled().has_value());
    EXPECT_EQ(run.state(), S::LinkLost);
    const auto cancelled = run.notFilledByWord();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->numCarga, 4);
    EXPECT_FALSE(run.filledByWord());
    EXPECT_TRUE(run.end());
}

// The pharmacist, after a lost link, says the machine did not fill the
// blister: it is cancelled on the machine like any other, kept until the
// machine's next START, and a close the machine reports for it meanwhile
// brings it back to be stored.
TEST(ConsoleRunTransitions, ABlisterSaidNotFilledStaysTheOneCancelledOnTheMachine)
{
    struct Case {
        const char* name;
        quint64 startsAtClose; // the machine's STARTs when its close comes
        bool back;
    };
    for (const Case& k :
         {Case{"closed before any other START", 5, true}, Case{"closed after another START", 6, false}}) {
        SCOPED_TRACE(k.name);
        ConsoleRun run;
        run.begin();
        ASSERT_TRUE(captureStarted(run, blisterOf(1, 1)));
        run.blister()->start = 5;
        ASSERT_TRUE(run.sent());
        ASSERT_TRUE(run.linkLost());
        const auto gone = run.notFilledByWord();
        ASSERT_TRUE(gone.has_value());
        const CapturedBlister* kept = run.cancelledOnMachine();
        ASSERT_NE(kept, nullptr) << "a close before its next START would be lost";
        EXPECT_EQ(kept->numCarga, 1);
        EXPECT_EQ(kept->life.state(), BlisterState::Cancelled);
        EXPECT_EQ(kept->life.owed(), BlisterRecord::CancelMark);
        // Its mark, written for the blister the console was given back,
        // is the kept blister's own.
        EXPECT_EQ(kept->marks, gone->marks);
        // What its move owed was written (or is owed) before either was
        // given: both say the same of it.
        EXPECT_EQ(gone->life.describe(), kept->life.describe());
        EXPECT_EQ(run.closedAfterCancel(k.startsAtClose, BlisterKept::Shared), k.back);
        EXPECT_EQ(run.state(), k.back ? S::Finishing : S::Preparing);
        if (k.back)
            EXPECT_EQ(run.blister()->life.state(), BlisterState::ClosedAfterCancel);
    }
}

// The run never moves a blister where the blister's own table refuses:
// from a fresh run, every sequence of the run's transitions and of what the
// console records of the blister is tried. Each transition that moves a
// blister either moves its life exactly as the table says for its event,
// or, where the table refuses that event, is refused and changes nothing;
// and wherever the run stands, the blister's life says the same.
TEST(ConsoleRunTransitions, EveryMoveOfTheRunIsOneTheBlistersTableAllows)
{
    using BS = BlisterState;
    using BE = BlisterEvent;
    // The blister a transition moves: the one on the machine, or the one
    // kept cancelled on it.
    enum class Whose { OnMachine, Cancelled };
    // `apply` gives the moved blister's life, wherever the blister went
    // (still on the run, kept cancelled, or given back); nothing when the
    // run refused.
    using Life = std::optional<MachineBlister>;
    struct Move {
        const char* name;
        Whose whose;
        // The event it is for the blister's life (by the life's state).
        std::function<BE(const MachineBlister&)> event;
        std::function<Life(ConsoleRun&)> apply;
    };
    const auto is = [](BE e) { return [e](const MachineBlister&) { return e; }; };
    // A transition that keeps the blister on the run, and one that gives it
    // back.
    const auto stays = [](bool (ConsoleRun::*t)()) {
        return [t](ConsoleRun& r) -> Life { return (r.*t)() ? Life(r.blister()->life) : std::nullopt; };
    };
    const auto leaves = [](std::optional<CapturedBlister> (ConsoleRun::*t)()) {
        return [t](ConsoleRun& r) -> Life {
            const std::optional<CapturedBlister> b = (r.*t)();
            return b ? Life(b->life) : std::nullopt;
        };
    };
    const std::vector<Move> moves{
        {"sent", Whose::OnMachine, is(BE::OrdersOut), stays(&ConsoleRun::sent)},
        {"cancelAsked", Whose::OnMachine, is(BE::CancelAsked), stays(&ConsoleRun::cancelAsked)},
        {"linkLost", Whose::OnMachine, is(BE::EndUnknown), stays(&ConsoleRun::linkLost)},
        {"closed", Whose::OnMachine, is(BE::MachineClosed), stays(&ConsoleRun::closed)},
        {"cancelled", Whose::OnMachine,
         [](const MachineBlister& l) { return l.state() == BS::Captured ? BE::NotSent : BE::Cancelled; },
         leaves(&ConsoleRun::cancelled)},
        {"filledByWord", Whose::OnMachine, is(BE::SaidFilled), stays(&ConsoleRun::filledByWord)},
        {"notFilledByWord", Whose::OnMachine, is(BE::SaidNotFilled), leaves(&ConsoleRun::notFilledByWord)},
        {"discarded", Whose::OnMachine, is(BE::Discarded), leaves(&ConsoleRun::discarded)},
        {"closedAfterCancel", Whose::Cancelled, is(BE::MachineClosed),
         [](ConsoleRun& r) -> Life {
             return r.closedAfterCancel(5, BlisterKept::Shared) ? Life(r.blister()->life) : std::nullopt;
         }},
        {"forgetCancelled", Whose::Cancelled, is(BE::MachineClosed), leaves(&ConsoleRun::forgetCancelled)},
        {"nextStart", Whose::Cancelled, is(BE::NextStart), leaves(&ConsoleRun::nextStart)},
    };
    // What else happens to a run: the console's records of its blister,
    // and the moves that carry no event of the blister.
    const std::vector<std::pair<const char*, std::function<void(ConsoleRun&)>>> others{
        {"begin", [](ConsoleRun& r) { r.begin(); }},
        {"capture", [](ConsoleRun& r) { r.capture(blisterOf(1, 1)); }},
        {"start recorded",
         [](ConsoleRun& r) {
             if (startRecorded(r))
                 r.blister()->start = 5;
         }},
        {"start not recorded",
         [](ConsoleRun& r) {
             if (r.blister() && r.blister()->life.on(BE::Start))
                 r.blister()->life.record(BlisterRecord::JournalStarted, BlisterKept::No);
         }},
        {"stored",
         [](ConsoleRun& r) {
             if (r.blister())
                 r.blister()->life.on(BE::Stored);
         }},
        {"saveFailed", [](ConsoleRun& r) { r.saveFailed(QStringLiteral("full")); }},
        {"retrying", [](ConsoleRun& r) { r.retrying(); }},
        {"finished", [](ConsoleRun& r) { r.finished(); }},
        {"end", [](ConsoleRun& r) { r.end(); }},
    };
    const auto lifeOf = [](const CapturedBlister* b) {
        return b ? b->life.describe().toStdString() : std::string("-");
    };
    const auto key = [&](const ConsoleRun& r) {
        return std::string(consoleRunStateName(r.state())) + "|" + lifeOf(r.blister()) + "|"
            + lifeOf(r.cancelledOnMachine());
    };
    // The run's state and its blister's life never part.
    const auto agree = [&](const ConsoleRun& r, const std::string& path) {
        const CapturedBlister* b = r.blister();
        if (!b) {
            EXPECT_TRUE(r.state() == S::Idle || r.state() == S::Preparing) << path;
        } else {
            const BS l = b->life.state();
            switch (r.state()) {
            case S::Sending:
                EXPECT_TRUE(l == BS::Captured || l == BS::Sent) << path;
                break;
            case S::Filling:
                EXPECT_EQ(l, BS::Filling) << path;
                break;
            case S::Cancelling:
                EXPECT_EQ(l, BS::Cancelling) << path;
                break;
            case S::LinkLost:
                EXPECT_EQ(l, BS::LinkLost) << path;
                break;
            case S::Finishing:
            case S::SaveFailed:
                EXPECT_TRUE(l == BS::Closed || l == BS::ClosedAfterCancel) << path;
                break;
            default:
                ADD_FAILURE() << "a blister in a run without one: " << path;
            }
        }
        if (const CapturedBlister* c = r.cancelledOnMachine()) {
            EXPECT_EQ(c->life.state(), BS::Cancelled) << path;
            EXPECT_FALSE(c->life.ended()) << path;
        }
    };
    std::set<std::string> seen;
    std::deque<std::pair<ConsoleRun, std::string>> todo{{ConsoleRun(), std::string("fresh")}};
    std::set<std::string> tried;
    while (!todo.empty()) {
        auto [run, path] = std::move(todo.front());
        todo.pop_front();
        if (!seen.insert(key(run)).second)
            continue;
        agree(run, path);
        for (const Move& m : moves) {
            ConsoleRun next = run;
            const CapturedBlister* before = m.whose == Whose::OnMachine ? run.blister() : run.cancelledOnMachine();
            const std::optional<BlisterStep> step = before && !before->life.ended()
                ? MachineBlister::stepOf(before->life.state(), m.event(before->life))
                : std::nullopt;
            const std::string where = path + " > " + m.name;
            const Life moved = m.apply(next);
            if (!moved) {
                EXPECT_EQ(key(next), key(run)) << "refused, and changed: " << where;
                EXPECT_EQ(next.generation(), run.generation()) << where;
                continue;
            }
            tried.insert(m.name);
            ASSERT_TRUE(step.has_value()) << "done where the blister's table refuses it: " << where;
            EXPECT_EQ(moved->state(), step->to) << where;
            EXPECT_EQ(moved->end(), step->ends) << where;
            todo.emplace_back(std::move(next), where);
        }
        for (const auto& [name, apply] : others) {
            ConsoleRun next = run;
            apply(next);
            todo.emplace_back(std::move(next), path + " > " + name);
        }
    }
    // Every move was met where the blister's table allows it.
    for (const Move& m : moves)
        EXPECT_TRUE(tried.count(m.name)) << m.name << " never allowed";
}

} // namespace
} // namespace qorv

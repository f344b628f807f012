// A blister's life on the machine, cell by cell: every event in every
// state goes where the table says, owes the record it says before anything
// may be told, and is refused everywhere else; a blister ends exactly once.
#include "loading/core/MachineBlister.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qorv {
namespace {

using BS = BlisterState;
using BE = BlisterEvent;
using BR = BlisterRecord;

struct Cell {
    BS to;
    BR record;
    std::optional<BlisterEnd> ends;
};

// The cells allowed; every other (state, event) is refused.
const std::map<std::pair<BS, BE>, Cell>& allowedCells()
{
    const auto doubtful = Cell{BS::Doubtful, BR::DoubtMark, BlisterEnd::Doubtful};
    static const std::map<std::pair<BS, BE>, Cell> cells{
        {{BS::Captured, BE::Start}, {BS::Sent, BR::JournalStarted, std::nullopt}},
        {{BS::Captured, BE::NotSent}, {BS::Captured, BR::None, BlisterEnd::NothingWritten}},
        {{BS::Captured, BE::SaidFilled}, {BS::Closed, BR::JournalClosed, std::nullopt}},

        {{BS::Sent, BE::OrdersOut}, {BS::Filling, BR::JournalSent, std::nullopt}},
        {{BS::Sent, BE::CancelAsked}, {BS::Cancelling, BR::None, std::nullopt}},
        {{BS::Sent, BE::Cancelled}, {BS::Cancelled, BR::CancelMark, std::nullopt}},
        {{BS::Sent, BE::MachineClosed}, {BS::Closed, BR::JournalClosed, std::nullopt}},
        {{BS::Sent, BE::LeftDoubtful}, doubtful},

        {{BS::Filling, BE::CancelAsked}, {BS::Cancelling, BR::None, std::nullopt}},
        {{BS::Filling, BE::MachineClosed}, {BS::Closed, BR::JournalClosed, std::nullopt}},
        {{BS::Filling, BE::EndUnknown}, {BS::LinkLost, BR::None, std::nullopt}},
        {{BS::Filling, BE::LeftDoubtful}, doubtful},

        {{BS::Cancelling, BE::Cancelled}, {BS::Cancelled, BR::CancelMark, std::nullopt}},
        {{BS::Cancelling, BE::MachineClosed}, {BS::Closed, BR::JournalClosed, std::nullopt}},
        {{BS::Cancelling, BE::EndUnknown}, {BS::LinkLost, BR::None, std::nullopt}},
        {{BS::Cancelling, BE::NextStart}, {BS::Cancelling, BR::None, BlisterEnd::NothingWritten}},
        {{BS::Cancelling, BE::LeftDoubtful}, doubtful},

        {{BS::Cancelled, BE::MachineClosed}, {BS::ClosedAfterCancel, BR::JournalClosed, std::nullopt}},
        {{BS::Cancelled, BE::NextStart}, {BS::Cancelled, BR::None, BlisterEnd::NothingWritten}},
        {{BS::Cancelled, BE::LeftDoubtful}, doubtful},

        {{BS::Closed, BE::Stored}, {BS::Closed, BR::LoadStored, BlisterEnd::Stored}},
        {{BS::Closed, BE::Discarded}, {BS::Closed, BR::None, BlisterEnd::NothingWritten}},
        {{BS::Closed, BE::LeftDoubtful}, doubtful},

        {{BS::ClosedAfterCancel, BE::Stored}, {BS::ClosedAfterCancel, BR::LoadStored, BlisterEnd::Stored}},
        {{BS::ClosedAfterCancel, BE::Discarded}, {BS::ClosedAfterCancel, BR::None, BlisterEnd::NothingWritten}},
        {{BS::ClosedAfterCancel, BE::LeftDoubtful}, doubtful},

        {{BS::LinkLost, BE::MachineClosed}, {BS::Closed, BR::JournalClosed, std::nullopt}},
        {{BS::LinkLost, BE::SaidFilled}, {BS::Closed, BR::JournalClosed, std::nullopt}},
        {{BS::LinkLost, BE::SaidNotFilled}, {BS::Cancelled, BR::CancelMark, std::nullopt}},
        {{BS::LinkLost, BE::LeftDoubtful}, doubtful},
    };
    return cells;
}

// A blister brought to `state` the way a run brings it there, each record
// written where every console reads.
MachineBlister blisterIn(BS state)
{
    const std::map<BS, std::vector<BE>> paths{
        {BS::Captured, {}},
        {BS::Sent, {BE::Start}},
        {BS::Filling, {BE::Start, BE::OrdersOut}},
        {BS::Cancelling, {BE::Start, BE::OrdersOut, BE::CancelAsked}},
        {BS::Cancelled, {BE::Start, BE::OrdersOut, BE::CancelAsked, BE::Cancelled}},
        {BS::Closed, {BE::Start, BE::OrdersOut, BE::MachineClosed}},
        {BS::ClosedAfterCancel, {BE::Start, BE::OrdersOut, BE::CancelAsked, BE::Cancelled, BE::MachineClosed}},
        {BS::LinkLost, {BE::Start, BE::OrdersOut, BE::EndUnknown}},
        {BS::Doubtful, {BE::Start, BE::OrdersOut, BE::LeftDoubtful}},
    };
    MachineBlister b;
    for (BE e : paths.at(state)) {
        EXPECT_TRUE(b.on(e)) << blisterEventName(e);
        if (b.owed() != BR::None) {
            EXPECT_TRUE(b.record(b.owed(), BlisterKept::Shared));
        }
    }
    EXPECT_EQ(b.state(), state);
    return b;
}

TEST(MachineBlisterTable, EveryEventInEveryState)
{
    for (BS state : kBlisterStates)
        for (BE event : kBlisterEvents) {
            const auto where = allowedCells().find({state, event});
            const std::optional<BlisterStep> step = MachineBlister::stepOf(state, event);
            const std::string cell = std::string(blisterEventName(event)) + " in " + blisterStateName(state);
            MachineBlister b = blisterIn(state);
            const bool moved = b.on(event);
            if (where == allowedCells().end()) {
                EXPECT_FALSE(step.has_value()) << cell;
                // Refused: nothing of it changed.
                EXPECT_FALSE(moved) << cell;
                EXPECT_EQ(b.state(), state) << cell;
                EXPECT_EQ(b.owed(), BR::None) << cell;
                continue;
            }
            const Cell& want = where->second;
            ASSERT_TRUE(step.has_value()) << cell;
            ASSERT_TRUE(moved) << cell;
            EXPECT_EQ(step->to, want.to) << cell;
            EXPECT_EQ(step->record, want.record) << cell;
            EXPECT_EQ(step->ends, want.ends) << cell;
            // What the move needs on disk is owed before anyone is told.
            EXPECT_EQ(b.owed(), want.record) << cell;
            EXPECT_EQ(b.mayTell(), want.record == BR::None) << cell;
            if (want.record != BR::None) {
                EXPECT_TRUE(b.record(want.record, BlisterKept::Shared)) << cell;
            }
            EXPECT_TRUE(b.mayTell()) << cell;
            EXPECT_EQ(b.state(), want.to) << cell;
            EXPECT_EQ(b.end(), want.ends) << cell;
        }
}

// The program's own START goes out only once its record is kept: one that
// cannot be written leaves the blister unsent, ended with nothing written.
TEST(MachineBlisterTable, StartWaitsForItsRecord)
{
    MachineBlister b;
    ASSERT_TRUE(b.on(BE::Start));
    EXPECT_EQ(b.state(), BS::Captured);
    EXPECT_EQ(b.owed(), BR::JournalStarted);
    // Nothing moves while the start waits for its record.
    EXPECT_FALSE(b.on(BE::OrdersOut));
    EXPECT_FALSE(b.record(BR::JournalStarted, BlisterKept::No));
    EXPECT_EQ(b.state(), BS::Captured);
    ASSERT_TRUE(b.on(BE::NotSent));
    EXPECT_EQ(b.end(), BlisterEnd::NothingWritten);
    EXPECT_EQ(b.owed(), BR::None);
    EXPECT_FALSE(b.on(BE::Start));

    // Kept only on this workstation: sent, but no shared journal speaks for it.
    MachineBlister apart;
    ASSERT_TRUE(apart.on(BE::Start));
    ASSERT_TRUE(apart.record(BR::JournalStarted, BlisterKept::ThisWorkstation));
    EXPECT_EQ(apart.state(), BS::Sent);
    EXPECT_FALSE(apart.inSharedJournal());
    EXPECT_TRUE(blisterIn(BS::Filling).inSharedJournal());
}

// The recorder writes what each move owes, when the move owes it; a record
// it could not keep stays owed, and a start not recorded does not go out.
struct ScriptedRecorder : BlisterRecorder {
    BlisterKept answer = BlisterKept::Shared;
    std::vector<std::pair<BR, BS>> asked; // each record asked for, with the state it was asked in
    BlisterKept write(const MachineBlister& blister, BlisterRecord what) override
    {
        asked.emplace_back(what, blister.state());
        return answer;
    }
};

TEST(MachineBlisterTable, RecorderWritesWhatEachMoveOwes)
{
    MachineBlister b;
    ScriptedRecorder r;
    r.answer = BlisterKept::No;
    EXPECT_FALSE(b.move(BE::Start, r)); // not recorded: not sent
    EXPECT_EQ(b.state(), BS::Captured);
    EXPECT_EQ(b.owed(), BR::JournalStarted);
    r.answer = BlisterKept::Shared;
    EXPECT_TRUE(b.writeOwed(r)); // written again: now it goes out
    EXPECT_EQ(b.state(), BS::Sent);
    EXPECT_TRUE(b.inSharedJournal());
    EXPECT_TRUE(b.move(BE::OrdersOut, r));
    // The machine's close has happened even when its record cannot be kept.
    r.answer = BlisterKept::No;
    EXPECT_TRUE(b.move(BE::MachineClosed, r));
    EXPECT_EQ(b.state(), BS::Closed);
    EXPECT_FALSE(b.mayTell());
    r.answer = BlisterKept::ThisWorkstation;
    EXPECT_TRUE(b.writeOwed(r));
    EXPECT_TRUE(b.mayTell());
    EXPECT_EQ(b.kept(BR::JournalClosed), BlisterKept::ThisWorkstation);
    // A move that owes nothing asks for nothing; a refused one neither.
    const std::size_t before = r.asked.size();
    EXPECT_FALSE(b.move(BE::OrdersOut, r));
    EXPECT_EQ(r.asked.size(), before);
    const std::vector<std::pair<BR, BS>> expected{
        {BR::JournalStarted, BS::Captured}, {BR::JournalStarted, BS::Captured}, {BR::JournalSent, BS::Filling},
        {BR::JournalClosed, BS::Closed},    {BR::JournalClosed, BS::Closed},
    };
    EXPECT_EQ(r.asked, expected);
}

// A close the machine reports has happened whatever the disk says; until
// its record is kept the operator may be told only that it was not.
TEST(MachineBlisterTable, MachineMovesOweTheirRecord)
{
    MachineBlister b = blisterIn(BS::Cancelled);
    ASSERT_TRUE(b.on(BE::MachineClosed));
    EXPECT_EQ(b.state(), BS::ClosedAfterCancel);
    EXPECT_FALSE(b.mayTell());
    EXPECT_FALSE(b.record(BR::JournalClosed, BlisterKept::No));
    EXPECT_FALSE(b.mayTell());
    // Not the record owed.
    EXPECT_FALSE(b.record(BR::LoadStored, BlisterKept::Shared));
    ASSERT_TRUE(b.record(BR::JournalClosed, BlisterKept::Shared));
    EXPECT_TRUE(b.mayTell());
    EXPECT_EQ(b.kept(BR::JournalClosed), BlisterKept::Shared);
}

// Whatever comes late or twice, a blister ends once: every event after its
// end is refused, and its end stays.
TEST(MachineBlisterTable, EndsExactlyOnce)
{
    const std::vector<std::pair<std::vector<BE>, BlisterEnd>> lives{
        {{BE::Start, BE::OrdersOut, BE::MachineClosed, BE::Stored}, BlisterEnd::Stored},
        {{BE::Start, BE::OrdersOut, BE::CancelAsked, BE::Cancelled, BE::NextStart}, BlisterEnd::NothingWritten},
        {{BE::Start, BE::OrdersOut, BE::CancelAsked, BE::Cancelled, BE::MachineClosed, BE::Stored}, BlisterEnd::Stored},
        {{BE::Start, BE::OrdersOut, BE::EndUnknown, BE::SaidNotFilled, BE::LeftDoubtful}, BlisterEnd::Doubtful},
        {{BE::Start, BE::OrdersOut, BE::MachineClosed, BE::Discarded}, BlisterEnd::NothingWritten},
    };
    for (const auto& [events, end] : lives) {
        MachineBlister b;
        for (BE e : events) {
            ASSERT_TRUE(b.on(e)) << blisterEventName(e);
            if (b.owed() != BR::None) {
                ASSERT_TRUE(b.record(b.owed(), BlisterKept::Shared));
            }
        }
        ASSERT_EQ(b.end(), end);
        const BS last = b.state();
        for (BE e : kBlisterEvents) {
            EXPECT_FALSE(b.on(e)) << blisterEventName(e) << " after " << b.describe().toStdString();
            EXPECT_EQ(b.end(), end);
            EXPECT_EQ(b.state(), last);
        }
        EXPECT_FALSE(b.inSharedJournal());
    }
}

} // namespace
// The machine's close names its patient as a 32-bit whole number (the
// START's reference when it reads as one, else 0): what a close says of the
// blister a START named by each kind of reference a pharmacy writes.
TEST(MachineBlisterClose, NamesTheBlisterOnlyByAWholeNumber)
{
    struct Case {
        const char* reference;
        int closed;
        CloseNames named;
    };
    for (const Case& k : {Case{"00123", 123, CloseNames::This}, Case{" 42 ", 42, CloseNames::This},
                          Case{"00123", 124, CloseNames::Another}, Case{"6001", 0, CloseNames::Unknown},
                          Case{"P-0001", 0, CloseNames::Unknown}, Case{"P-0001", 1, CloseNames::Unknown},
                          Case{"0012003AGL", 12003, CloseNames::Unknown}, Case{"17-1", 17, CloseNames::Unknown},
                          Case{"99999999999", 1215752191, CloseNames::Unknown}, Case{"", 5, CloseNames::Unknown}}) {
        SCOPED_TRACE(std::string(k.reference) + " / " + std::to_string(k.closed));
        EXPECT_EQ(closeNamesStart(k.closed, QString::fromLatin1(k.reference)), k.named);
    }
}

} // namespace qorv

#pragma once
// One blister on the machine, from the moment it is captured to its end:
// what state it is in, which of the machine's reports and the operator's
// commands may move it where, and what each move must leave on disk (a
// record in the journal every console reads, a mark, the stored load)
// before anyone is told of it.
//
// The table (stepOf) is the whole of its life. A move not in the table is
// refused and logged, never applied: a late or repeated report cannot end
// a blister twice or bring an ended one back. A blister ends exactly once:
// stored (its close recorded and its load stored where the run stores),
// cancelled with nothing written, or left doubtful for an operator.
//
// Two kinds of moves:
// - a move the program makes (its START to the machine) happens only once
//   its record is on disk: nothing is sent that a stop could leave
//   unrecorded;
// - a move the machine makes (a close, a cancel, a lost link) has happened
//   whatever the disk says: the state follows at once, and the record it
//   needs is owed until written. While one is owed the operator may be told
//   only that it could not be recorded (mayTell()).
#include <QString>

#include <array>
#include <optional>

namespace qorv {

enum class BlisterState {
    Captured, // taken from its load; nothing said to the machine yet
    Sent, // START (and its orders) going out; no INIT yet
    Filling, // every order out, INIT last: the machine may fill it
    Cancelling, // our cancel sent; its answer awaited
    Cancelled, // cancelled; until another START the machine may still close it
    Closed, // the machine closed it: filled
    ClosedAfterCancel, // closed after a confirmed cancel: filled all the same
    LinkLost, // the link dropped with the blister on the machine: its end unknown
    Doubtful, // left for an operator to say whether it was filled
};

enum class BlisterEvent {
    Start, // the program sends its START (gated by its record)
    NotSent, // its start could not be recorded: it never goes out
    OrdersOut, // INIT sent
    CancelAsked, // the operator or the machine asked for a cancel
    Cancelled, // the machine confirmed the cancel (or had no INIT to fill)
    MachineClosed,
    EndUnknown, // the link dropped, or the cancel went unanswered
    SaidFilled, // the operator, looking at the machine (or at a blister filled by hand): filled
    SaidNotFilled,
    Stored, // its load stored and its file marked loaded
    Discarded, // the operator threw a closed blister away
    NextStart, // the machine was sent another START
    LeftDoubtful, // its end cannot be settled here: doubtful for every console
};

// What a move leaves on disk before anyone is told.
enum class BlisterRecord {
    None,
    JournalStarted, // "about to be sent", in the journal every console reads
    JournalSent, // "sent whole"
    JournalClosed, // "closed: the machine filled it"
    CancelMark, // its load kept out at every other console until another START
    LoadStored, // the stored load, and its file saying loaded
    DoubtMark, // a doubtful mark every console reads
};

enum class BlisterEnd {
    Stored,
    NothingWritten,
    Doubtful,
};

// Where a record was kept.
enum class BlisterKept {
    No, // not written
    Shared, // where every console reads (the file's journal, a mark, the database)
    ThisWorkstation, // only in this workstation's program folder
};

class MachineBlister;

// What a machine's close says of a blister. The close names its patient as
// the protocol gives it, a 32-bit whole number; the blister's START named
// it by its reference text. One rule for every screen and console.
enum class CloseNames {
    This, // the START's reference is that whole number
    Another, // the START's reference is another whole number: not this blister
    Unknown, // a close of 0, or a START whose reference is no whole number: it may be this one
};
CloseNames closeNamesStart(int closedPatient, const QString& startReference);

// Where a blister's records are written: the console's journal and marks,
// a load screen's note in its workstation's folder. The core says which
// record a move owes and when; what the record holds (the patient, the
// lines, the stored load) and where it goes are the recorder's.
class BlisterRecorder {
public:
    virtual ~BlisterRecorder() = default;
    // Writes `what` for `blister` (in the state the move left it; for a
    // gated move, the state it leaves). Where it was kept; No when it could
    // not be written: it stays owed.
    virtual BlisterKept write(const MachineBlister& blister, BlisterRecord what) = 0;
};

struct BlisterStep {
    BlisterState to = BlisterState::Captured;
    BlisterRecord record = BlisterRecord::None;
    bool gated = false; // the move waits for its record
    std::optional<BlisterEnd> ends;
};

class MachineBlister {
public:
    // The table: where `event` takes a blister in `from`, and what it
    // records; nothing when the event is refused there.
    static std::optional<BlisterStep> stepOf(BlisterState from, BlisterEvent event);

    BlisterState state() const { return m_state; }
    std::optional<BlisterEnd> end() const { return m_end; }
    bool ended() const { return m_end.has_value(); }
    // Every order went out, INIT last, on a link that held: the machine may
    // fill it, and its START is known to have reached the machine.
    bool ordersOut() const { return m_ordersOut; }

    // The event happens: false (logged, nothing changed) when the table
    // refuses it or the blister has ended. A gated move waits for record().
    bool on(BlisterEvent event);
    // The event happens, and what it owes is written through `recorder`
    // before this returns. False when the table refuses it, and when a
    // gated move's record was not kept: that move has not happened (give
    // it up with NotSent, or write it again with writeOwed()). A move the
    // machine made has happened whatever the disk says: its record stays
    // owed when it was not kept (mayTell() false).
    bool move(BlisterEvent event, BlisterRecorder& recorder);
    // The record still owed, written again; true once nothing is owed.
    bool writeOwed(BlisterRecorder& recorder);
    // The record owed, written (`kept`): a gated move completes once kept.
    // False when it is not the record owed, or it was not kept (still owed).
    bool record(BlisterRecord what, BlisterKept kept);
    BlisterRecord owed() const { return m_owed; }
    // Nothing owed: what the last move means may be told.
    bool mayTell() const { return m_owed == BlisterRecord::None; }
    // The last time `what` was kept, and where.
    BlisterKept kept(BlisterRecord what) const;
    // Its records go to the journal every console reads (its start was
    // kept there, or its file is this console's again), and it has not
    // ended: that journal still speaks for it.
    bool inSharedJournal() const { return !m_end && m_journal == BlisterKept::Shared; }
    // Where its records go from now (its file taken again, or given up).
    void journalNow(BlisterKept where) { m_journal = where; }
    // The blister, for the log: its state and what it owes.
    QString describe() const;

private:
    void applyStep(const BlisterStep& step);
    BlisterState m_state = BlisterState::Captured;
    std::optional<BlisterEnd> m_end;
    BlisterRecord m_owed = BlisterRecord::None;
    std::optional<BlisterStep> m_pending; // a gated move awaiting its record
    std::array<BlisterKept, 7> m_kept{}; // by BlisterRecord
    BlisterKept m_journal = BlisterKept::No;
    bool m_ordersOut = false;
};

const char* blisterStateName(BlisterState s);
const char* blisterEventName(BlisterEvent e);
const char* blisterRecordName(BlisterRecord r);

inline constexpr BlisterState kBlisterStates[] = {
    BlisterState::Captured,          BlisterState::Sent,      BlisterState::Filling,
    BlisterState::Cancelling,        BlisterState::Cancelled, BlisterState::Closed,
    BlisterState::ClosedAfterCancel, BlisterState::LinkLost,  BlisterState::Doubtful,
};
inline constexpr BlisterEvent kBlisterEvents[] = {
    BlisterEvent::Start,         BlisterEvent::NotSent,       BlisterEvent::OrdersOut,  BlisterEvent::CancelAsked,
    BlisterEvent::Cancelled,     BlisterEvent::MachineClosed, BlisterEvent::EndUnknown, BlisterEvent::SaidFilled,
    BlisterEvent::SaidNotFilled, BlisterEvent::Stored,        BlisterEvent::Discarded,  BlisterEvent::NextStart,
    BlisterEvent::LeftDoubtful,
};

} // namespace qorv

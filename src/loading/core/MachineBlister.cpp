/*
 * Decides how a blister changes state and which record each change owes. on() looks the event up
 * in the table stepOf() and applies the step at once or, when it is gated, holds it in m_pending
 * until record() learns that its record was kept. move() does both halves: on(), then writeOwed(),
 * which hands the owed record to the recorder and the outcome to record(). Once m_end is set on()
 * refuses every event, but the last record can still be owed and written.
 */
#include "loading/core/MachineBlister.h"

#include "machine/DispenserOrders.h"

#include "base/Log.h"

#include <utility>

namespace qorv {

namespace {

using BS = BlisterState;
using BE = BlisterEvent;
using BR = BlisterRecord;

// A step that neither waits for its record nor ends the blister.
BlisterStep goTo(BS to, BR record = BR::None)
{
    return BlisterStep{to, record, false, std::nullopt};
}

// The end is held apart from the state, so a blister can end and keep the state it was in: a
// stored one stays Closed.
BlisterStep ending(BS to, BlisterEnd end, BR record = BR::None)
{
    return BlisterStep{to, record, false, end};
}

// Any blister the machine may have filled, whose end cannot be settled
// here, is left doubtful where every console reads.
BlisterStep leftDoubtful()
{
    return ending(BS::Doubtful, BlisterEnd::Doubtful, BR::DoubtMark);
}

} // namespace

std::optional<BlisterStep> MachineBlister::stepOf(BlisterState from, BlisterEvent event)
{
    switch (from) {
    case BS::Captured:
        // The only gated step in the table: the state stays Captured until JournalStarted is kept,
        // and only then becomes Sent.
        if (event == BE::Start)
            return BlisterStep{BS::Sent, BR::JournalStarted, true, std::nullopt};
        if (event == BE::NotSent)
            return ending(BS::Captured, BlisterEnd::NothingWritten);
        // Filled by hand, never on the machine: the operator's word closes it.
        if (event == BE::SaidFilled)
            return goTo(BS::Closed, BR::JournalClosed);
        return std::nullopt;
    case BS::Sent:
        switch (event) {
        case BE::OrdersOut:
            return goTo(BS::Filling, BR::JournalSent);
        // Asking owes no record; the answer does, as CancelMark or JournalClosed.
        case BE::CancelAsked:
            return goTo(BS::Cancelling);
        // Without its INIT the machine cannot fill it, but a close it
        // reports is believed.
        case BE::Cancelled:
            return goTo(BS::Cancelled, BR::CancelMark);
        case BE::MachineClosed:
            return goTo(BS::Closed, BR::JournalClosed);
        case BE::LeftDoubtful:
            return leftDoubtful();
        default:
            return std::nullopt;
        }
    case BS::Filling:
        switch (event) {
        // A machine's own cancel of a filling blister is asked back and
        // confirmed first: it goes through Cancelling.
        case BE::CancelAsked:
            return goTo(BS::Cancelling);
        case BE::MachineClosed:
            return goTo(BS::Closed, BR::JournalClosed);
        // Nothing is recorded for a lost link. The blister stays open for a later close report,
        // the operator's word or a doubtful end.
        case BE::EndUnknown:
            return goTo(BS::LinkLost);
        case BE::LeftDoubtful:
            return leftDoubtful();
        default:
            return std::nullopt;
        }
    case BS::Cancelling:
        switch (event) {
        case BE::Cancelled:
            return goTo(BS::Cancelled, BR::CancelMark);
        case BE::MachineClosed:
            return goTo(BS::Closed, BR::JournalClosed);
        case BE::EndUnknown:
            return goTo(BS::LinkLost);
        // Another START went to a machine waiting with the link held: it
        // let this blister go, and a close of it would have come first.
        case BE::NextStart:
            return ending(BS::Cancelling, BlisterEnd::NothingWritten);
        case BE::LeftDoubtful:
            return leftDoubtful();
        default:
            return std::nullopt;
        }
    // A confirmed cancel is not yet an end. For example, Filling goes by CancelAsked to
    // Cancelling, by Cancelled to Cancelled, and a late MachineClosed still takes it to
    // ClosedAfterCancel, owing JournalClosed.
    case BS::Cancelled:
        switch (event) {
        // Closed before another START: the machine made it.
        case BE::MachineClosed:
            return goTo(BS::ClosedAfterCancel, BR::JournalClosed);
        case BE::NextStart:
            return ending(BS::Cancelled, BlisterEnd::NothingWritten);
        case BE::LeftDoubtful:
            return leftDoubtful();
        default:
            return std::nullopt;
        }
    // A repeated MachineClosed falls to the default here and is refused, so one blister is not
    // closed twice.
    case BS::Closed:
    case BS::ClosedAfterCancel:
        switch (event) {
        // The end is set as soon as the event is accepted; if the write then fails, LoadStored
        // stays owed on an ended blister.
        case BE::Stored:
            return ending(from, BlisterEnd::Stored, BR::LoadStored);
        case BE::Discarded:
            return ending(from, BlisterEnd::NothingWritten);
        case BE::LeftDoubtful:
            return leftDoubtful();
        default:
            return std::nullopt;
        }
    case BS::LinkLost:
        switch (event) {
        // A cancel the machine reports does not end it: it may have closed
        // the blister before, its report lost with the link.
        case BE::MachineClosed:
            return goTo(BS::Closed, BR::JournalClosed);
        case BE::SaidFilled:
            return goTo(BS::Closed, BR::JournalClosed);
        // Leads to Cancelled rather than to an end, so a close that arrives before another START
        // is still taken.
        case BE::SaidNotFilled:
            return goTo(BS::Cancelled, BR::CancelMark);
        case BE::LeftDoubtful:
            return leftDoubtful();
        default:
            return std::nullopt;
        }
    case BS::Doubtful:
        return std::nullopt;
    }
    return std::nullopt;
}

bool MachineBlister::on(BlisterEvent event)
{
    // An ended blister skips the table, so its events are refused and logged like those the table
    // does not know.
    const std::optional<BlisterStep> step = m_end ? std::nullopt : stepOf(m_state, event);
    // A gated move waits for its record: nothing else moves meanwhile but
    // giving it up.
    if (!step || (m_pending && event != BE::NotSent)) {
        LogWrite(QStringLiteral(": LOAD: blister event %1 refused: %2")
                     .arg(QString::fromLatin1(blisterEventName(event)), describe()));
        return false;
    }
    // True here means accepted, not done: m_state is unchanged, and until the record is kept only
    // NotSent gets past the check above.
    if (step->gated) {
        m_pending = step;
        m_owed = step->record;
        return true;
    }
    // A step can be pending here only when the event is NotSent. Dropping it keeps a later
    // record() from completing the START, and applyStep() clears the owed JournalStarted.
    m_pending.reset();
    applyStep(*step);
    // Not reset by later events, so it still tells after a cancel or a lost link that the orders
    // went out.
    if (event == BE::OrdersOut)
        m_ordersOut = true;
    return true;
}

bool MachineBlister::move(BlisterEvent event, BlisterRecorder& recorder)
{
    if (!on(event))
        return false;
    // Read before writing, because record() empties m_pending once the record is kept.
    const bool gated = m_pending.has_value();
    writeOwed(recorder);
    // An ungated move gives true even if its record was not kept; a gated one only if m_pending
    // was emptied. Callers therefore check mayTell() as well before telling anyone.
    return !gated || !m_pending;
}

bool MachineBlister::writeOwed(BlisterRecorder& recorder)
{
    if (m_owed == BR::None)
        return true;
    const BlisterRecord what = m_owed;
    record(what, recorder.write(*this, what));
    return m_owed == BR::None;
}

bool MachineBlister::record(BlisterRecord what, BlisterKept kept)
{
    // Refusing None too means that reporting the same record twice fails the second time, as
    // nothing is owed by then.
    if (what == BR::None || what != m_owed) {
        LogWrite(QStringLiteral(": LOAD: blister record %1 not owed: %2")
                     .arg(QString::fromLatin1(blisterRecordName(what)), describe()));
        return false;
    }
    // m_owed and m_pending stay as they are, so writeOwed() can try again.
    if (kept == BlisterKept::No)
        return false;
    m_kept[std::size_t(what)] = kept;
    // The place where the start was kept decides what inSharedJournal() answers, until
    // journalNow() changes it.
    if (what == BR::JournalStarted)
        m_journal = kept;
    m_owed = BR::None;
    // The step is taken out of m_pending before it is applied, and its record is set to None
    // because it has just been kept; otherwise applyStep() would owe it again.
    if (std::optional<BlisterStep> pending = std::exchange(m_pending, std::nullopt)) {
        pending->record = BR::None;
        applyStep(*pending);
    }
    return true;
}

void MachineBlister::applyStep(const BlisterStep& step)
{
    m_state = step.to;
    // At most one record is owed at a time, and the new step's takes the place of the one before:
    // a close that comes while JournalSent is owed leaves JournalClosed owed.
    m_owed = step.record;
    if (step.ends)
        m_end = step.ends;
}

BlisterKept MachineBlister::kept(BlisterRecord what) const
{
    // The enumerator is the index: None is 0 and DoubtMark 6, which fills the array of 7, so a new
    // record needs a larger array. One never kept reads as No.
    return m_kept[std::size_t(what)];
}

// A blister whose load could not be stored reads "Closed, ended stored, owes LoadStored".
QString MachineBlister::describe() const
{
    QString text = QString::fromLatin1(blisterStateName(m_state));
    if (m_end)
        text += QStringLiteral(", ended ")
            + QString::fromLatin1(*m_end == BlisterEnd::Stored               ? "stored"
                                      : *m_end == BlisterEnd::NothingWritten ? "with nothing written"
                                                                             : "doubtful");
    if (m_owed != BR::None)
        text += QStringLiteral(", owes ") + QString::fromLatin1(blisterRecordName(m_owed));
    return text;
}

// There is no default case, so a compiler that checks enum switches can point out a state without
// a name; "?" is left for values outside the enumeration.
const char* blisterStateName(BlisterState s)
{
    switch (s) {
    case BS::Captured:
        return "Captured";
    case BS::Sent:
        return "Sent";
    case BS::Filling:
        return "Filling";
    case BS::Cancelling:
        return "Cancelling";
    case BS::Cancelled:
        return "Cancelled";
    case BS::Closed:
        return "Closed";
    case BS::ClosedAfterCancel:
        return "ClosedAfterCancel";
    case BS::LinkLost:
        return "LinkLost";
    case BS::Doubtful:
        return "Doubtful";
    }
    return "?";
}

const char* blisterEventName(BlisterEvent e)
{
    switch (e) {
    case BE::Start:
        return "Start";
    case BE::NotSent:
        return "NotSent";
    case BE::OrdersOut:
        return "OrdersOut";
    case BE::CancelAsked:
        return "CancelAsked";
    case BE::Cancelled:
        return "Cancelled";
    case BE::MachineClosed:
        return "MachineClosed";
    case BE::EndUnknown:
        return "EndUnknown";
    case BE::SaidFilled:
        return "SaidFilled";
    case BE::SaidNotFilled:
        return "SaidNotFilled";
    case BE::Stored:
        return "Stored";
    case BE::Discarded:
        return "Discarded";
    case BE::NextStart:
        return "NextStart";
    case BE::LeftDoubtful:
        return "LeftDoubtful";
    }
    return "?";
}

const char* blisterRecordName(BlisterRecord r)
{
    switch (r) {
    case BR::None:
        return "None";
    case BR::JournalStarted:
        return "JournalStarted";
    case BR::JournalSent:
        return "JournalSent";
    case BR::JournalClosed:
        return "JournalClosed";
    case BR::CancelMark:
        return "CancelMark";
    case BR::LoadStored:
        return "LoadStored";
    case BR::DoubtMark:
        return "DoubtMark";
    }
    return "?";
}

// Compares the two only when both are numbers. With a START reference read as 1234, a close of
// 1234 gives This, 1235 gives Another and 0 gives Unknown.
CloseNames closeNamesStart(int closedPatient, const QString& startReference)
{
    // A machine closes with 0 for a reference that is no whole number, and
    // may close with 0 for any: 0 names no one.
    if (closedPatient == 0)
        return CloseNames::Unknown;
    const std::optional<int> number = dispenserPatientNumber(startReference);
    if (!number)
        return CloseNames::Unknown;
    return *number == closedPatient ? CloseNames::This : CloseNames::Another;
}

} // namespace qorv

/*
 * Drives one patient's load through a table of run states and, in step with it, the life of the
 * single blister in course. capture() copies the planned blister in; machine and screen reports
 * then go through methods that check the run, move the blister's life and only then advance the
 * run and call `moved`. A blister cancelled but still able to close is parked in m_cancelled until
 * another START goes out. Saved doses are remembered per period under text keys. The free
 * functions hold the decisions: which event follows which state, which command is refused and why.
 */
#include "loading/patient/PatientLoadRun.h"

#include "base/Language.h"
#include "base/Log.h"
#include "loading/patient/DeskBlisterNote.h"

#include <algorithm>
#include <iterator>

namespace qorv {

namespace {

QString runText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

QString busyReason()
{
    return runText("ERR_CARGA_EN_CURSO", "HAY UNA CARGA EN CURSO: TERMINE O CANCELE EL BLISTER ANTES");
}

QString unsavedReason()
{
    return runText("ERR_BLISTER_SIN_GUARDAR",
                   "EL BLISTER LLENADO NO SE HA GUARDADO: GUARDELO DE NUEVO O DESCARTELO ANTES");
}

QString noBlisterReason()
{
    return runText("ERR_SIN_BLISTER_EN_MAQUINA", "NO HAY NINGUN BLISTER EN LA MAQUINA");
}

QString sendingReason()
{
    return runText("ERR_ENVIANDO_BLISTER", "ESPERE: SE ESTAN ENVIANDO LAS ORDENES DEL BLISTER A LA MAQUINA");
}

QString savingReason()
{
    return runText("ERR_GUARDANDO_BLISTER", "ESPERE: SE ESTA GUARDANDO EL BLISTER");
}

QString handReason()
{
    return runText("ERR_CARGA_MANUAL_EN_CURSO", "TERMINE O CANCELE ANTES LA CARGA MANUAL DEL BLISTER");
}

QString nothingToSaveReason()
{
    return runText("ERR_SIN_BLISTER_PENDIENTE", "NO HAY NINGUN BLISTER PENDIENTE DE GUARDAR");
}

// Why a command that needs the machine filling is refused in `state`.
QString notFillingReason(RunState state)
{
    // The default covers the states with no blister on the machine: Idle, Preparing and Between.
    // Callers answer Filling themselves before asking, so its falling into the default does not
    // show.
    switch (state) {
    case RunState::Sending:
        return sendingReason();
    case RunState::HandFilling:
        return handReason();
    case RunState::Saving:
        return savingReason();
    case RunState::SaveFailed:
        return unsavedReason();
    default:
        return noBlisterReason();
    }
}

// Why a command that needs no run is refused in `state`.
QString notIdleReason(RunState state)
{
    // A blister waiting for its save gets its own text, because the user must save or discard it;
    // every other state reads as a load in progress.
    return state == RunState::SaveFailed ? unsavedReason() : busyReason();
}

RunVerdict runYes()
{
    return {};
}

RunVerdict runNo(const QString& reason)
{
    return {false, reason};
}

} // namespace

QString runStateName(RunState state)
{
    // Indexed by the enum's numeric value, so the order here must stay that of RunState; a state
    // added in the middle shifts the names after it.
    static const char* const names[] = {"Idle",    "Preparing",   "Between", "Sending",
                                        "Filling", "HandFilling", "Saving",  "SaveFailed"};
    return QString::fromLatin1(names[int(state)]);
}

QString runCommandName(RunCommand command)
{
    // Same rule as for the states: the position in the array is the value of the RunCommand.
    static const char* const names[] = {"ListClick", "ListDoubleClick", "ChangePeriod", "Start",        "Stop",
                                        "FinishNow", "Print",           "ForceManual",  "AcceptPack",   "RetrySave",
                                        "Discard",   "Leave",           "MainMenu",     "WorkspaceTab", "OpenScreen"};
    return QString::fromLatin1(names[int(command)]);
}

QString runEventName(RunEvent event)
{
    static const char* const names[] = {"Started",           "Captured",
                                        "BlisterStart",      "OrdersOut",
                                        "CancelAsked",       "MachineCancelled",
                                        "LinkLost",          "MachineClosed",
                                        "HandGuides",        "HandAccepted",
                                        "FilledByHand",      "GuidesDone",
                                        "Finished",          "SaveBegun",
                                        "SaveFailed",        "Saved",
                                        "Cancelled",         "Relaunched",
                                        "ClosedAfterCancel", "Waiting",
                                        "NextBlister",       "Ended",
                                        "EndedCancelled",    "EndedStored",
                                        "Planned",           "ClosedWithoutBlister"};
    // This catches an event added without a name, but not two names in the wrong order.
    static_assert(std::size(names) == kRunEventCount);
    return QString::fromLatin1(names[int(event)]);
}

// The transition table of the run. It changes nothing: the result is the next state, which may
// equal the present one, or nullopt when the event may not happen in `now`. allowsEvent() asks it
// beforehand and advance() applies it, so both follow the same rules.
std::optional<RunState> runStateAfter(RunState now, RunEvent event)
{
    using S = RunState;
    using E = RunEvent;
    const auto when = [](bool allowed, S to) { return allowed ? std::optional<S>(to) : std::nullopt; };
    const bool noBlister = now == S::Idle || now == S::Preparing || now == S::Between;
    const bool onMachine = now == S::Sending || now == S::Filling;
    switch (event) {
    case E::Started:
        return when(now == S::Idle, S::Preparing);
    case E::Captured:
        return when(noBlister, S::Sending);
    case E::BlisterStart:
        // The START has gone but the remaining orders are still going out, so the run stays in
        // Sending; OrdersOut is what takes it to Filling.
        return when(now == S::Sending, S::Sending);
    case E::OrdersOut:
        return when(now == S::Sending, S::Filling);
    case E::CancelAsked:
    case E::MachineCancelled:
        // Asking for the cancel, and even its confirmation, leaves the run in Filling. It leaves
        // through Cancelled, or through MachineClosed if the blister closes after all.
        return when(now == S::Filling, S::Filling);
    case E::LinkLost:
        // A lost link does not decide the blister's fate, so the state is kept: Sending stays
        // Sending and Filling stays Filling.
        return when(onMachine, now);
    case E::MachineClosed:
        // Sending is accepted too, so a close reported before OrdersOut is not lost.
        return when(onMachine, S::Saving);
    case E::HandGuides:
        // A hand blister just captured, or the hand doses of one the
        // machine closed.
        return when(now == S::Sending || now == S::Saving, S::HandFilling);
    case E::HandAccepted:
        return when(now == S::HandFilling, S::HandFilling);
    case E::FilledByHand:
        // From Sending this is a hand blister said to be filled without going through the guides.
        return when(now == S::Sending || now == S::HandFilling, S::Saving);
    case E::GuidesDone:
        return when(now == S::HandFilling, S::Saving);
    case E::Finished:
        return when(now == S::Saving, S::Saving);
    case E::SaveBegun:
        // SaveFailed is accepted so that a retry goes back through Saving, and can then end in
        // Saved or fail again.
        return when(now == S::Saving || now == S::SaveFailed, S::Saving);
    case E::SaveFailed:
        return when(now == S::Saving, S::SaveFailed);
    case E::Saved:
        return when(now == S::Saving, S::Between);
    case E::Cancelled:
        // Whatever the blister's state, its life says whether it may be
        // cancelled; with none, the run's wait ends.
        return S::Idle;
    case E::Relaunched:
        // Back to Preparing, not Idle: the run goes on and the same blister is to be sent again.
        return when(now == S::Filling, S::Preparing);
    case E::ClosedAfterCancel:
        // Only with no blister in course, since the cancelled one comes back as the run's blister
        // and goes straight to its save.
        return when(noBlister, S::Saving);
    case E::Waiting:
        return when(now == S::Preparing || now == S::Between, S::Between);
    case E::NextBlister:
        return when(now == S::Between, S::Preparing);
    case E::Ended:
    case E::EndedCancelled:
    case E::EndedStored:
        return when(noBlister, S::Idle);
    case E::Planned:
    case E::ClosedWithoutBlister:
        // These two concern the screen, not the run, so they are accepted in any state and leave
        // it as it is.
        return now;
    }
    return std::nullopt;
}

// Maps a run event to the state the screen must show. nullopt means the event leaves the screen as
// it was, as with OrdersOut or Saved. Completed is shown at Finished, which comes while the run is
// still in Saving, so it does not mean that the load is stored.
std::optional<usState> screenStateAfter(RunEvent event)
{
    switch (event) {
    case RunEvent::Planned:
        return usLoaded;
    case RunEvent::BlisterStart:
    case RunEvent::HandAccepted:
        return usStarted;
    case RunEvent::EndedCancelled:
        return usCanceled;
    case RunEvent::Finished:
    case RunEvent::EndedStored:
    case RunEvent::ClosedWithoutBlister:
        return usCompleted;
    default:
        return std::nullopt;
    }
}

// Decides from the run state alone; it neither changes the run nor looks at the blister. For
// example, Stop while Between is allowed, in Filling it is allowed, and in Saving it is refused
// with the saving text.
RunVerdict runAllows(RunState state, RunCommand command)
{
    const bool idle = state == RunState::Idle;
    switch (command) {
    case RunCommand::ListClick:
        return runYes(); // shows the row's hint, changes nothing
    case RunCommand::ListDoubleClick:
    case RunCommand::ChangePeriod:
    case RunCommand::Start:
    case RunCommand::ForceManual:
    case RunCommand::Print:
    case RunCommand::MainMenu:
    case RunCommand::WorkspaceTab:
    case RunCommand::OpenScreen:
        // These would change or replace what the run works on, or leave its screen, so they wait
        // for Idle. Preparing and Between also refuse them, although no blister is in course then.
        return idle ? runYes() : runNo(notIdleReason(state));
    case RunCommand::Stop:
        // Nothing of the next blister has gone out while it is prepared or
        // the run waits between blisters: "Cancelar" stops the run there.
        if (state == RunState::Preparing || state == RunState::Between)
            return runYes();
        return state == RunState::Filling ? runYes() : runNo(notFillingReason(state));
    case RunCommand::FinishNow:
    case RunCommand::AcceptPack:
        return state == RunState::Filling ? runYes() : runNo(notFillingReason(state));
    case RunCommand::RetrySave:
    case RunCommand::Discard:
        // Both act on a blister whose save failed; in Saving they are refused as well, since that
        // save has not yet answered.
        return state == RunState::SaveFailed ? runYes() : runNo(nothingToSaveReason());
    case RunCommand::Leave:
        // While the orders go out the question is asked and "No" lets the
        // sending go on; a blister being saved, guided by hand or waiting
        // for its save is never left behind.
        switch (state) {
        case RunState::HandFilling:
            return runNo(handReason());
        case RunState::Saving:
            return runNo(savingReason());
        case RunState::SaveFailed:
            return runNo(unsavedReason());
        default:
            return runYes();
        }
    }
    // Reached only by a value outside the enum, which is refused.
    return runNo(busyReason());
}

QString periodKey(int idPaciente, const QDate& desde, const QDate& hasta, int toma, int forma)
{
    // Every input that makes a different plan is part of the key, in the form
    // patient|from|to|take|form with ISO dates. Changing one of them makes setPeriod() forget what
    // was saved, so a new planning input belongs here too.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(idPaciente)
        .arg(desde.toString(Qt::ISODate), hasta.toString(Qt::ISODate))
        .arg(toma)
        .arg(forma);
}

QString doseKey(const TDosis& d)
{
    // A treatment line gives one dose per portion it uses; a dose without a
    // line is told apart by its medication.
    const QString portion = d.Porcion.decimalText();
    if (d.idSPD != 0)
        return QStringLiteral("s%1/%2/%3").arg(d.idSPD).arg(portion).arg(d.toma5 ? 5 : 0);
    return medicationKey(d);
}

// --- the captured blister --------------------------------------------------------------------

namespace {

bool capturedIsMachineDose(const TDosis& d)
{
    // A dose the machine itself must place: in the blister (SPD), not toma5, and with TipoCarga 0.
    // The other doses are left out of the charged checks below.
    return d.SPD && !d.toma5 && d.TipoCarga == 0;
}

} // namespace

// Product names of the machine doses not marked as charged, in dose order. A product with two such
// doses is listed twice.
QStringList CapturedPatientBlister::notCharged() const
{
    QStringList out;
    for (const TDosisPtr& d : carga.Doses())
        if (capturedIsMachineDose(*d) && d->Mode != dm_Charged)
            out << d->ProductName;
    return out;
}

// Cuts the blister down to what was really placed. Charged machine doses and those that are not
// the machine's stay untouched; an uncharged machine dose is reduced to its reported cells, or
// deleted when nothing was reported or placed.
void CapturedPatientBlister::keepOnlyCharged()
{
    // Runs backwards because Delete(i) moves the later doses down; going forwards would skip the
    // one after each deletion.
    for (int i = carga.DosisCount() - 1; i >= 0; --i) {
        const TDosisPtr d = carga.GetDosis(i);
        if (!capturedIsMachineDose(*d) || d->Mode == dm_Charged)
            continue;
        // The cells as the machine last reported them: what it placed.
        QString placed;
        qint64 pills = 0;
        // `reported` is looked up by the address of the dose object, so it holds only for the
        // doses of this captured copy, not for those of the plan it was copied from.
        const bool wasReported = reported.count(d.get()) != 0;
        for (qint32 v : d->FDosis) {
            // Negative cells count as empty. Cells 2, -1, 1 give "2;0;1;" and three pills.
            placed += QString::number(std::max(0, v)) + u';';
            pills += std::max(0, v);
        }
        // The load comes last in the condition, so the dose is rewritten only when the machine
        // reported it with at least one pill. Text that does not load removes the dose rather than
        // keeping the planned amounts as placed.
        if (!wasReported || pills == 0 || !d->LoadDosisFromString(placed)) {
            carga.Delete(i);
            continue;
        }
        // Taken after the load, when the dose holds the placed cells, so that charged and total
        // agree.
        d->ChargedPills = d->TotalPills;
        d->Mode = dm_Charged;
    }
}

bool CapturedPatientBlister::handDosePending(const TDosis& d) const
{
    // TipoCarga 1 is always a hand dose; with byHand set, the doses meant for the machine have to
    // be placed by hand too. Toma5 doses and those outside the blister never hold it up.
    return d.SPD && !d.toma5 && (d.TipoCarga == 1 || byHand) && d.Mode != dm_Charged;
}

bool CapturedPatientBlister::handDosesPending() const
{
    const auto& doses = carga.Doses();
    return std::any_of(doses.begin(), doses.end(), [this](const TDosisPtr& d) { return handDosePending(*d); });
}

// Marks all machine doses as fully charged. The result says whether anything changed, not whether
// it worked: false means a hand blister or doses that were all complete already.
bool CapturedPatientBlister::machineDosesPlaced()
{
    if (byHand)
        return false;
    bool changed = false;
    for (const TDosisPtr& d : carga.Doses()) {
        // A dose marked charged whose count differs from its total is still corrected, for example
        // 5 charged of 6.
        if (!capturedIsMachineDose(*d) || (d->Mode == dm_Charged && d->ChargedPills == d->TotalPills))
            continue;
        d->ChargedPills = d->TotalPills;
        d->Mode = dm_Charged;
        changed = true;
    }
    return changed;
}

QString CapturedPatientBlister::describe() const
{
    QStringList doses;
    for (const TDosisPtr& d : carga.Doses())
        doses << QStringLiteral("%1 %2 [%3] lote %4").arg(d->idMedicamento).arg(d->ProductName, d->strDosis, d->Lote);
    // The texts of each dose go into one arg() call and the dose list is appended afterwards, so a
    // percent sign in a product name is not taken for a placeholder.
    return QStringLiteral("paciente %1 (%2) %3-%4 blister %5/%6: ")
               .arg(refPaciente)
               .arg(idPaciente)
               .arg(desde.toString(QStringLiteral("dd/MM/yyyy")), hasta.toString(QStringLiteral("dd/MM/yyyy")))
               .arg(numero)
               .arg(total)
        + doses.join(QStringLiteral("; "));
}

// --- the run -------------------------------------------------------------------------------------

PatientLoadRun::PatientLoadRun() = default;

PatientLoadRun::~PatientLoadRun()
{
    // Cleared first, because letGo() calls it and its owner may be half destroyed by now. The
    // blisters are still let go properly: one that has not ended is logged, and its note stays
    // unless its cancel was confirmed.
    blisterLeft = nullptr;
    letGo(m_cancelled);
    letGo(m_blister);
}

bool PatientLoadRun::inFlight() const
{
    // Saving and SaveFailed are left out: the blister is still in course there, but the filling is
    // over.
    return m_state == RunState::Sending || m_state == RunState::Filling || m_state == RunState::HandFilling;
}

// Tells whether a run state and a blister's life can stand together. Without a blister, or with
// one that has ended, only Idle, Preparing and Between fit; the other states need one in course at
// a matching stage.
bool PatientLoadRun::stateFits(RunState state, const MachineBlister* life)
{
    const bool inCourse = life && !life->ended();
    // With no life the value is only a filler: inCourse is false then and settles the answer
    // before it counts.
    const BlisterState b = life ? life->state() : BlisterState::Captured;
    switch (state) {
    case RunState::Idle:
    case RunState::Preparing:
    case RunState::Between:
        return !inCourse;
    case RunState::Sending:
        return inCourse && (b == BlisterState::Captured || b == BlisterState::Sent);
    case RunState::Filling:
        // A cancel the machine confirmed is ended on the screen at once.
        return inCourse
            && (b == BlisterState::Filling || b == BlisterState::Cancelling || b == BlisterState::Cancelled
                || b == BlisterState::LinkLost);
    case RunState::HandFilling:
        // Captured is a blister filled wholly by hand; the closed states are one the machine
        // finished whose hand doses are still to be placed.
        return inCourse
            && (b == BlisterState::Captured || b == BlisterState::Closed || b == BlisterState::ClosedAfterCancel);
    case RunState::Saving:
    case RunState::SaveFailed:
        return inCourse && (b == BlisterState::Closed || b == BlisterState::ClosedAfterCancel);
    }
    return false;
}

bool PatientLoadRun::setState(RunState state)
{
    return setState(state, m_blister ? &m_blister->life : nullptr);
}

// Sets the state directly, outside the event table: only the fit with the blister is checked, and
// `moved` is not called. A refusal is logged and leaves the state as it was.
bool PatientLoadRun::setState(RunState state, const MachineBlister* life)
{
    if (!stateFits(state, life)) {
        LogWrite(
            QStringLiteral(": CARGA: run state %1 refused while %2, blister %3")
                .arg(runStateName(state), runStateName(m_state), life ? life->describe() : QStringLiteral("none")));
        return false;
    }
    m_state = state;
    return true;
}

// Keeps a record of a blister's move and tells where it is kept: Shared once the load is stored,
// ThisWorkstation otherwise, and No when the note could not be written, with the reason left in
// m_error.
BlisterKept WorkstationNotes::write(const MachineBlister& life, BlisterRecord what)
{
    m_error.clear();
    if (what == BlisterRecord::LoadStored && m_storesLoads) {
        // Stored where every workstation reads: the note has done its work.
        if (m_blister && m_blister->note)
            m_blister->note->remove();
        return BlisterKept::Shared;
    }
    // With no blister, or when this recorder does not store loads, no note is written, and that is
    // not reported as a failure.
    if (!m_blister || !m_storesLoads)
        return BlisterKept::ThisWorkstation;
    // That its orders went out whole changes only how a blister left is
    // told, never whether it is asked about: the note of its start stands.
    if (what == BlisterRecord::JournalSent && m_blister->note && m_blister->note->isOpen())
        return BlisterKept::ThisWorkstation;
    // The note is created at the first record that needs it, so a blister that never gets that far
    // has none.
    if (!m_blister->note)
        m_blister->note = std::make_shared<DeskBlisterNote>();
    if (!m_blister->note->write(*m_blister, life, what, &m_error))
        return BlisterKept::No;
    return BlisterKept::ThisWorkstation;
}

WorkstationNotes& WorkstationNotes::loadScreens()
{
    static WorkstationNotes notes(true);
    return notes;
}

WorkstationNotes& WorkstationNotes::ward()
{
    static WorkstationNotes notes(false);
    return notes;
}

bool moveBlister(MachineBlister& life, BlisterEvent event, BlisterRecorder& notes)
{
    return life.move(event, notes);
}

// Picks the event that cancels a blister at its present stage. Success does not mean that it has
// ended: while Filling it only asks the machine, and the blister waits in Cancelling. Callers must
// look at life.ended() afterwards, as cancelCaptured() does.
bool moveCancelled(MachineBlister& life, BlisterRecorder& notes)
{
    bool ok = false;
    switch (life.state()) {
    case BlisterState::Captured: // never went out
        ok = moveBlister(life, BlisterEvent::NotSent, notes);
        break;
    case BlisterState::Sent: // no INIT: the machine cannot fill it
        ok = moveBlister(life, BlisterEvent::Cancelled, notes);
        break;
    case BlisterState::Filling:
        ok = moveBlister(life, BlisterEvent::CancelAsked, notes);
        break;
    case BlisterState::Closed: // filled, and thrown away on purpose
    case BlisterState::ClosedAfterCancel:
        ok = moveBlister(life, BlisterEvent::Discarded, notes);
        break;
    case BlisterState::Cancelling:
    case BlisterState::Cancelled:
        // The cancel is already asked for or confirmed, so there is nothing to move; it is refused
        // only when the life is already over.
        ok = !life.ended();
        break;
    // Its link lost while it filled: cancelled only on the pharmacist's
    // word, looking at the machine; a close it reports before the next
    // START still stores it.
    case BlisterState::LinkLost:
        ok = moveBlister(life, BlisterEvent::SaidNotFilled, notes);
        break;
    default:
        break;
    }
    if (!ok)
        LogWrite(QStringLiteral(": CARGA: cancel of the blister refused: ") + life.describe());
    return ok;
}

bool PatientLoadRun::allowsEvent(RunEvent event) const
{
    if (runStateAfter(m_state, event))
        return true;
    LogWrite(QStringLiteral(": CARGA: run event %1 refused while %2").arg(runEventName(event), runStateName(m_state)));
    return false;
}

// Sets the state before calling `moved`, so the listener reads the new one and gets the old one as
// an argument. An event the table refuses would leave the state alone but still be told, so
// callers check with allowsEvent() first.
void PatientLoadRun::advance(RunEvent event)
{
    const RunState before = m_state;
    m_state = runStateAfter(m_state, event).value_or(m_state);
    if (moved)
        moved(event, before);
}

bool PatientLoadRun::on(RunEvent event)
{
    // The events listed here also move a blister's life. Taken alone they would let the run and
    // its blister drift apart, so they must come through the methods that move both.
    switch (event) {
    case RunEvent::BlisterStart:
    case RunEvent::OrdersOut:
    case RunEvent::CancelAsked:
    case RunEvent::MachineCancelled:
    case RunEvent::LinkLost:
    case RunEvent::MachineClosed:
    case RunEvent::FilledByHand:
    case RunEvent::Saved:
    case RunEvent::Cancelled:
    case RunEvent::Relaunched:
    case RunEvent::ClosedAfterCancel:
        LogWrite(QStringLiteral(": CARGA: run event %1 refused: it is a move of the blister").arg(runEventName(event)));
        return false;
    default:
        break;
    }
    if (!allowsEvent(event))
        return false;
    advance(event);
    return true;
}

namespace {

// The run's event of a move of its blister; none for a move that is not
// the run's (a blister kept after its cancel, told of the next START).
std::optional<RunEvent> runEventOf(BlisterEvent event)
{
    switch (event) {
    case BlisterEvent::Start:
        return RunEvent::BlisterStart;
    case BlisterEvent::OrdersOut:
        return RunEvent::OrdersOut;
    case BlisterEvent::CancelAsked:
        return RunEvent::CancelAsked;
    case BlisterEvent::Cancelled:
        return RunEvent::MachineCancelled;
    case BlisterEvent::MachineClosed:
        return RunEvent::MachineClosed;
    case BlisterEvent::EndUnknown:
        return RunEvent::LinkLost;
    case BlisterEvent::SaidFilled:
        return RunEvent::FilledByHand;
    case BlisterEvent::Stored:
        return RunEvent::Saved;
    default:
        return std::nullopt;
    }
}

} // namespace

// For a blister whose life the caller holds, instead of m_blister. The run is asked first, then
// the life moves, and the run advances last, so a refusal on either side leaves the run where it
// was.
bool PatientLoadRun::moveOwn(MachineBlister& life, BlisterEvent event, BlisterRecorder& notes)
{
    const std::optional<RunEvent> run = runEventOf(event);
    if (!run) {
        LogWrite(QStringLiteral(": CARGA: blister event %1 is no move of the run")
                     .arg(QString::fromLatin1(blisterEventName(event))));
        return false;
    }
    if (!allowsEvent(*run) || !moveBlister(life, event, notes))
        return false;
    advance(*run);
    return true;
}

// The same order for a cancel. Because moveCancelled() may only have asked the machine, the run
// can be Idle while this life is not yet over; the caller still holds it.
bool PatientLoadRun::cancelOwn(MachineBlister& life, BlisterRecorder& notes)
{
    if (!allowsEvent(RunEvent::Cancelled) || !moveCancelled(life, notes))
        return false;
    advance(RunEvent::Cancelled);
    return true;
}

// The common path for events that move the captured blister and the run together. The run is
// checked before the blister moves, because a move already recorded is not taken back here.
bool PatientLoadRun::moveRun(BlisterEvent blister, RunEvent run)
{
    if (!allowsEvent(run) || !move(blister))
        return false;
    advance(run);
    return true;
}

bool PatientLoadRun::move(BlisterEvent event)
{
    if (!m_blister) {
        LogWrite(QStringLiteral(": CARGA: blister event %1 refused: no blister captured")
                     .arg(QString::fromLatin1(blisterEventName(event))));
        return false;
    }
    return moveNoted(*m_blister, event);
}

bool PatientLoadRun::moveNoted(CapturedPatientBlister& b, BlisterEvent event)
{
    WorkstationNotes notes(true, &b);
    const bool taken = moveBlister(b.life, event, notes);
    // Overwritten at every move, so an earlier error is gone after the next good one; read it
    // right after the move it belongs to.
    m_noteError = notes.error();
    return taken;
}

// Writes the open note again with the blister's present contents, without moving its life. False
// means either that there was nothing to update or that the write failed; only the failure changes
// m_noteError.
bool PatientLoadRun::noteAsItStands()
{
    if (!m_blister || !m_blister->note || !m_blister->note->isOpen() || m_blister->life.ended())
        return false;
    QString error;
    if (!m_blister->note->write(*m_blister, m_blister->life, BlisterRecord::JournalClosed, &error)) {
        m_noteError = error;
        return false;
    }
    return true;
}

void PatientLoadRun::letGo(std::optional<CapturedPatientBlister>& b)
{
    if (!b)
        return;
    if (!b->life.ended())
        LogWrite(QStringLiteral(": CARGA: blister let go before its end (%1): ").arg(b->life.describe())
                 + b->describe());
    // Ended, or cancelled as the machine confirmed and let go with nothing
    // written: its note goes. Any other (its end unknown, closed and not
    // stored) keeps it, for the next start to tell.
    if (b->note && (b->life.ended() || b->life.state() == BlisterState::Cancelled))
        b->note->remove();
    // Called while the blister still exists, after its note has been dealt with. The reference is
    // valid only during the call, since the reset follows.
    if (blisterLeft)
        blisterLeft(*b);
    b.reset();
}

// Makes the run's own copy of a planned blister, so later changes to the plan do not reach it. The
// returned reference lasts until the blister is let go or moved to m_cancelled.
CapturedPatientBlister& PatientLoadRun::capture(const TRecarga& blister, int idPaciente, const QString& refPaciente,
                                                const QString& nombre, const QDate& desde, const QDate& hasta,
                                                int numero, int total, const MemTable& lotsLayout)
{
    // Captured while another blister is in course is a fault of the
    // caller: logged, and that one let go (logged with it) as before.
    const bool allowed = allowsEvent(RunEvent::Captured);
    letGo(m_blister);
    // One cancelled before stays closable until a START actually goes out:
    // a blister filled by hand sends none.
    m_blister.emplace();
    CapturedPatientBlister& b = *m_blister;
    b.idPaciente = idPaciente;
    b.refPaciente = refPaciente;
    b.nombre = nombre;
    b.desde = desde;
    b.hasta = hasta;
    b.numero = numero;
    b.total = total;
    // The header, then a copy of every dose that nothing else holds.
    blister.CopyTo(b.carga);
    b.carga.ClearDosis();
    b.carga.FormaBlister = blister.FormaBlister;
    b.carga.NBlisterCarga = blister.NBlisterCarga;
    for (const TDosisPtr& d : blister.Doses())
        b.carga.Add(std::make_shared<TDosis>(*d));
    // The clone is emptied to keep the table's columns without its rows; the lots of this blister
    // are gathered from nothing.
    b.lots = lotsLayout.clone();
    b.lots.emptyDataSet();
    b.weekKey = m_weekKey;
    // The epoch changes whenever the blister in course is replaced or leaves, so a value noted
    // earlier shows that an answer belongs to a previous one.
    ++m_epoch;
    if (allowed) {
        advance(RunEvent::Captured);
    } else {
        // The blister has been replaced already, so the state is forced to match it and the
        // listener is told as usual; advance() would have kept the old state.
        const RunState before = m_state;
        m_state = RunState::Sending;
        if (moved)
            moved(RunEvent::Captured, before);
    }
    return b;
}

QString medicationKey(int idMedicamento, const Fraction& porcion, bool toma5, bool spd)
{
    // Medication 7, not toma5 and in the blister, gives "m7/", its portion in decimals, then
    // "/0/1". The keys given to restoreSaved() must have this very form, or savedInPeriod() will
    // not find them.
    return QStringLiteral("m%1/%2/%3/%4")
        .arg(idMedicamento)
        .arg(porcion.decimalText())
        .arg(toma5 ? 5 : 0)
        .arg(spd ? 1 : 0);
}

QString medicationKey(const TDosis& d)
{
    return medicationKey(d.idMedicamento, d.Porcion, d.toma5, d.SPD);
}

bool PatientLoadRun::startGoesOut()
{
    // The new START is recorded first; if it is refused, the cancelled blister stays closable.
    if (!moveRun(BlisterEvent::Start, RunEvent::BlisterStart))
        return false;
    // The machine is sent another START: the blister cancelled before can
    // no longer close.
    if (m_cancelled) {
        moveNoted(*m_cancelled, BlisterEvent::NextStart);
        letGo(m_cancelled);
    }
    return true;
}

bool PatientLoadRun::ordersOut()
{
    return moveRun(BlisterEvent::OrdersOut, RunEvent::OrdersOut);
}

bool PatientLoadRun::cancelAsked()
{
    // A second request while the first is pending is accepted without another event, so the
    // listener is not told twice.
    if (m_blister && m_blister->life.state() == BlisterState::Cancelling && !m_blister->life.ended())
        return true;
    return moveRun(BlisterEvent::CancelAsked, RunEvent::CancelAsked);
}

bool PatientLoadRun::machineCancelled()
{
    // Only records the confirmation. The run stays in Filling with the blister still in place
    // until endCancelled().
    return moveRun(BlisterEvent::Cancelled, RunEvent::MachineCancelled);
}

bool PatientLoadRun::machineClosed()
{
    return moveRun(BlisterEvent::MachineClosed, RunEvent::MachineClosed);
}

bool PatientLoadRun::filledByHand()
{
    return moveRun(BlisterEvent::SaidFilled, RunEvent::FilledByHand);
}

bool PatientLoadRun::linkLost()
{
    // With no blister, move() logs the refusal and returns false.
    if (!m_blister)
        return move(BlisterEvent::EndUnknown);
    // Before its INIT the machine cannot fill it.
    if (m_blister->life.state() == BlisterState::Sent)
        return moveRun(BlisterEvent::Cancelled, RunEvent::LinkLost);
    // The machine may go on filling it, and close it, with no word reaching
    // the screen: it stays in course, its end unknown, until the machine
    // reports it closed over a link that is back or the pharmacist, looking
    // at the machine, finishes it or cancels it. Never planned again on a
    // guess.
    return moveRun(BlisterEvent::EndUnknown, RunEvent::LinkLost);
}

bool PatientLoadRun::endUnknown() const
{
    return m_blister && !m_blister->life.ended() && m_blister->life.state() == BlisterState::LinkLost;
}

bool PatientLoadRun::relaunched()
{
    // Given up by the program; the machine, at mode 0 since its INIT, never
    // began it. It stays closable until the START that sends it again.
    if (!m_blister || m_blister->life.state() != BlisterState::Filling) {
        LogWrite(QStringLiteral(": CARGA: relaunch of a blister not filling refused"));
        return false;
    }
    // The blister walks through the whole cancel with move(), which does not advance the run, so
    // the listener is told of a single Relaunched event. cancelCaptured() comes last because it
    // takes the blister out of m_blister.
    if (!allowsEvent(RunEvent::Relaunched)
        || !(move(BlisterEvent::CancelAsked) && move(BlisterEvent::Cancelled) && cancelCaptured()))
        return false;
    advance(RunEvent::Relaunched);
    return true;
}

// Asks, without changing anything, whether both the blister and the run would accept a save. It
// tests SaveBegun, not Saved, so a retry from SaveFailed is allowed as well.
bool PatientLoadRun::mayStore() const
{
    return m_blister && !m_blister->life.ended()
        && MachineBlister::stepOf(m_blister->life.state(), BlisterEvent::Stored).has_value()
        && runStateAfter(m_state, RunEvent::SaveBegun).has_value();
}

bool PatientLoadRun::endSaved()
{
    // The stored load is in the database every workstation reads.
    if (!allowsEvent(RunEvent::Saved) || !move(BlisterEvent::Stored))
        return false;
    // The keys are taken before letGo() destroys the blister. From then on savedInPeriod() answers
    // true for these doses.
    for (const TDosisPtr& d : m_blister->carga.Doses())
        m_savedKeys.insert(doseKey(*d));
    // Two counts: m_savedBlisters belongs to the period and setPeriod() clears it, while
    // m_savedCount keeps growing across periods.
    ++m_savedBlisters;
    ++m_savedCount;
    letGo(m_blister);
    ++m_epoch;
    // Comes last, so the listener finds the counts and keys updated and no blister in course.
    advance(RunEvent::Saved);
    return true;
}

bool PatientLoadRun::endCancelled()
{
    if (!allowsEvent(RunEvent::Cancelled) || !cancelCaptured())
        return false;
    advance(RunEvent::Cancelled);
    return true;
}

// Cancels the captured blister and takes it out of the run without advancing the run; the callers
// do that with their own event. With no blister it succeeds, which is how a wait between blisters
// is cancelled.
bool PatientLoadRun::cancelCaptured()
{
    if (m_blister) {
        WorkstationNotes notes(true, &*m_blister);
        if (!moveCancelled(m_blister->life, notes))
            return false;
        if (m_blister->life.ended()) {
            letGo(m_blister);
        } else {
            // Only one cancelled blister is kept for a late close, so the earlier one is let go
            // first.
            letGo(m_cancelled);
            m_cancelled = std::move(m_blister);
            // A moved-from optional still holds a value; without the reset the run would seem to
            // have a blister in course.
            m_blister.reset();
        }
    }
    ++m_epoch;
    return true;
}

// Takes the cancelled blister back when the machine reports it closed after all, so that it can be
// saved. `startsSent` is the number of the last START: a blister with start 4 is taken back at 4,
// but at 5 the close is not its own and it is let go.
bool PatientLoadRun::takeBackClosedAfterCancel(quint64 startsSent)
{
    if (!m_cancelled || m_blister || !allowsEvent(RunEvent::ClosedAfterCancel))
        return false;
    if (m_cancelled->start != startsSent) {
        // Another START went out since: it can no longer close.
        moveNoted(*m_cancelled, BlisterEvent::NextStart);
        letGo(m_cancelled);
        return false;
    }
    // If the life refuses the close, the blister stays parked and the run does not move.
    if (!moveNoted(*m_cancelled, BlisterEvent::MachineClosed))
        return false;
    m_blister = std::move(m_cancelled);
    m_cancelled.reset();
    ++m_epoch;
    advance(RunEvent::ClosedAfterCancel);
    return true;
}

void PatientLoadRun::setPeriod(const QString& key)
{
    // Planning the same period again must keep what was saved in it, or those doses would be
    // offered for loading a second time.
    if (key == m_period)
        return;
    m_period = key;
    m_savedKeys.clear();
    m_savedMedications.clear();
    m_savedBlisters = 0;
}

bool PatientLoadRun::savedInPeriod(const TDosis& dose) const
{
    // Blisters saved in this run are known by exact dose key, restored ones only by medication, so
    // both sets are searched.
    return m_savedKeys.count(doseKey(dose)) != 0 || m_savedMedications.count(medicationKey(dose)) != 0;
}

void PatientLoadRun::restoreSaved(int blisters, std::set<QString> medicationKeys)
{
    // Restored data never replaces what this run saved itself, and a second restore is ignored
    // until the period changes. Call it after setPeriod(), which would otherwise clear it.
    if (m_savedBlisters > 0 || blisters <= 0)
        return;
    m_savedBlisters = blisters;
    m_savedMedications = std::move(medicationKeys);
}

} // namespace qorv

#pragma once
// The run of the per-patient load screen, without widgets or database: the
// state the run is in, the table of what every command may do in each
// state (the screen enables its controls from the same table, so what is
// enabled is what is allowed, and a refused command says why), and the
// blister in flight.
//
// The blister in flight is captured by value when its first order goes to
// the machine: patient, period, blister number, its own copies of the
// doses with their lots, the tablets charged per pack. The machine's close,
// the save, the labels and the photo act on that copy only, never on what
// the lists show by then. It ends exactly one way: saved (once), cancelled
// (nothing written) or, after a save that failed, kept until it is saved
// again or discarded on purpose.
//
// Its life is the one every screen that drives the machine shares
// (MachineBlister.h): each move of the blister is the core's event, its
// records written through the core's recorder (WorkstationNotes), and a
// move the core refuses (a late or repeated report, a blister ended) is
// refused here too, logged, changing nothing. The run's state follows from
// those moves and from its own steps between blisters, through one table
// (runStateAfter): no caller names the state it thinks a move leads to.
//
// The run also remembers, for the period it fills, which treatment doses
// are in a saved blister, so that planning again after a cancel leaves them
// out instead of filling them a second time.
#include "data/MemTable.h"
#include "loading/core/MachineBlister.h"
#include "loading/core/MachineClaim.h"
#include "loading/patient/PatientLoadRules.h"
#include "machine/Recarga.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qorv {

class DeskBlisterNote;
struct CapturedPatientBlister;

enum class RunState {
    Idle, // nothing on the machine: the period may change, "INICIO" may start
    Preparing, // "INICIO" taken: the checks, the blister lot, the machine's version
    Between, // a blister of the period saved: the pause and the wait for mode 0 before the next
    Sending, // the blister is captured; labels, start, charges and init going out
    Filling, // the machine fills the captured blister
    HandFilling, // the guides of the blister's hand doses
    Saving, // closed: the captured blister is saved, labelled, photographed
    SaveFailed, // closed and its save failed: save it again or discard it
};
inline constexpr int kRunStateCount = 8;

enum class RunCommand {
    ListClick, // a click on a dose row (its hint)
    ListDoubleClick, // the patient's stock of a dose, then the plan again
    ChangePeriod, // the dates, take, form or weeks, Enter, "Nueva"
    Start, // "INICIO"
    Stop, // "Cancelar"
    FinishNow, // "Generar Eiquetas"
    Print, // "ETIQUETAS"
    ForceManual, // "Forzar carga manual"
    AcceptPack, // "INICIAR" of the tablets panel
    RetrySave, // "GUARDAR DE NUEVO"
    Discard, // "DESCARTAR BLISTER"
    Leave, // "Cerrar", the exit button
    MainMenu, // a menu of the main window
    WorkspaceTab, // another screen or patient of the workspace
    OpenScreen, // another screen asked by name
};
inline constexpr int kRunCommandCount = 15;

// What moves a run: each move of its blister, and the run's own steps
// around its blisters. The run's state follows from these alone
// (runStateAfter), and what the screen says of the run with it
// (screenStateAfter).
enum class RunEvent {
    Started, // "INICIO" taken
    Captured, // the next blister captured: its orders are about to go out
    BlisterStart, // its START goes out
    OrdersOut, // every order out, INIT last
    CancelAsked, // the machine asked to cancel it
    MachineCancelled, // the machine confirmed the cancel
    LinkLost, // the link dropped while it was on the machine
    MachineClosed, // the machine closed it, or its close order follows "finish now"
    HandGuides, // its hand doses are guided one by one
    HandAccepted, // the pharmacist took the hand filling on
    FilledByHand, // a blister filled by hand, every guide confirmed
    GuidesDone, // the hand doses of a blister the machine closed, all guided
    Finished, // filled, hand doses and all: its close order goes out
    SaveBegun, // the closed blister is written (again, after a failed save)
    SaveFailed,
    Saved,
    Cancelled, // ended on the screen, nothing written; with no blister, the wait ends
    Relaunched, // never begun by the machine: the same blister is prepared again
    ClosedAfterCancel, // the machine closed the blister cancelled last: it is saved
    Waiting, // the pause before the next blister (or a question holds it)
    NextBlister, // the next blister is prepared
    Ended, // the run ends, nothing of it on the machine
    EndedCancelled, // ... and what it filled last was cancelled
    EndedStored, // ... and what it filled last was stored
    Planned, // the period planned (or planned again)
    ClosedWithoutBlister, // the load closed with nothing to put in a blister
};
inline constexpr int kRunEventCount = 26;

QString runStateName(RunState state);
QString runCommandName(RunCommand command);
QString runEventName(RunEvent event);

// The run's table: the state `event` takes a run in `now` to; nothing when
// the run refuses it there (a close with no blister in course, a save
// after a cancel, a second INIT).
std::optional<RunState> runStateAfter(RunState now, RunEvent event);
// What the screen says of the run after `event`; nothing when the event
// leaves it as it was.
std::optional<usState> screenStateAfter(RunEvent event);

struct RunVerdict {
    bool allowed = true;
    QString reason; // the refusal as the pharmacist reads it; empty when allowed
    explicit operator bool() const { return allowed; }
};

// The table.
RunVerdict runAllows(RunState state, RunCommand command);

// What the period key and the saved doses are told apart by.
QString periodKey(int idPaciente, const QDate& desde, const QDate& hasta, int toma, int forma);
QString doseKey(const TDosis& dose);
// A saved line tells only its medication, portion, extra take and whether it
// is blistered: what a dose and a stored load line are both told apart by.
QString medicationKey(const TDosis& dose);
QString medicationKey(int idMedicamento, const Fraction& porcion, bool toma5, bool spd);

// The records of a blister at a load screen, which writes no journal of
// its own: what the core records in a journal or a mark is the captured
// copy, noted on this workstation's disk (DeskBlisterNote) so that a desk
// stopped before its store leaves the blister for its next start; the
// stored load is where every workstation reads (the database), unless the
// screen stores no load (the ward's, whose blister ends with its label).
// Bound to no captured blister (the ward's, the core's tests) nothing is
// written.
class WorkstationNotes : public BlisterRecorder {
public:
    explicit WorkstationNotes(bool storesLoads, CapturedPatientBlister* blister = nullptr)
        : m_storesLoads(storesLoads)
        , m_blister(blister)
    {
    }
    BlisterKept write(const MachineBlister& blister, BlisterRecord what) override;
    // Why the last note could not be written; empty when it was.
    QString error() const { return m_error; }
    // The patient and category screens' notes, and the ward's.
    static WorkstationNotes& loadScreens();
    static WorkstationNotes& ward();

private:
    bool m_storesLoads = true;
    CapturedPatientBlister* m_blister = nullptr;
    QString m_error;
};

// `event` moves `life`, its record written through `notes`: false,
// changing nothing, when the core refuses it.
bool moveBlister(MachineBlister& life, BlisterEvent event, BlisterRecorder& notes = WorkstationNotes::loadScreens());
// The screen cancels the blister, nothing written: the move that means in
// its state. Never sent, or closed and thrown away, it ends; one the
// machine was sent is cancelled, or its cancel asked, and stays closable
// until the machine's next START. False, changing nothing, when refused.
bool moveCancelled(MachineBlister& life, BlisterRecorder& notes = WorkstationNotes::loadScreens());

struct CapturedPatientBlister {
    int idPaciente = 0;
    QString refPaciente;
    QString nombre;
    QDate desde, hasta;
    int numero = 0; // blister n of the period ...
    int total = 0; // ... of N
    TRecarga carga; // its own copies of the doses
    MemTable lots; // tablets charged per pack read (CDSPastillasUsadas)
    std::set<const TDosis*> reported; // the doses the machine reported cells for
    int idRecarga = -1;
    QString saveError;
    quint64 start = 0; // its START on the machine (TDispenser::startsSent); 0 before it
    // Filled by hand from its start (no machine, or "Forzar carga manual"):
    // decided when it is captured, never from what is planned afterwards.
    bool byHand = false;
    // The stored loads of its week that spoke for it when its START went
    // out (seen when the period was planned, the run's own blisters): a
    // store of it later, at another start, reads the week as that START did.
    std::set<int> weekAccounted;
    // Its life on the machine. These screens write no load file: what the
    // core records in a journal or a mark is this captured copy, noted on
    // this workstation's disk (note); only the stored load is where every
    // workstation reads.
    MachineBlister life;
    // The key of the week its run holds in course (CargaEnCurso.Clave).
    QString weekKey;
    // Its note on this workstation's disk, from its first record until it
    // ends: stored, or nothing written.
    std::shared_ptr<DeskBlisterNote> note;

    // The machine doses (blistered, not the extra take, machine-filled)
    // whose pills are not all in the blister yet, by product name.
    QStringList notCharged() const;
    // What the machine placed: a partly charged dose keeps the cells it
    // reported, one never reported and one with no pill placed go out;
    // every other dose stays as planned.
    void keepOnlyCharged();
    // A dose of this blister still to be placed by hand: a hand dose
    // (planned for hand loading, or every dose of a hand blister) not yet
    // confirmed. The machine never fills it.
    bool handDosePending(const TDosis& d) const;
    bool handDosesPending() const;
    // The machine closed it: every dose it fills is in the blister, whatever
    // reports of its pills were lost with a link. True when a dose changed.
    bool machineDosesPlaced();
    // One line with the blister's patient, period and doses (for the log
    // when a filled blister is discarded).
    QString describe() const;
};

class PatientLoadRun {
public:
    PatientLoadRun();
    // A blister the run still holds is let go: its note stays when its end
    // is unknown, for the next start to tell.
    ~PatientLoadRun();
    PatientLoadRun(const PatientLoadRun&) = delete;
    PatientLoadRun& operator=(const PatientLoadRun&) = delete;

    // The key of the week in course the run holds (noted with each blister).
    void setWeekKey(const QString& key) { m_weekKey = key; }
    // Why the captured blister's last note could not be written; empty
    // when it was (a START refused for it says so).
    QString noteError() const { return m_noteError; }
    // The closed blister's note written again as it stands now, just before
    // its store: the doses the machine placed, the packs read.
    bool noteAsItStands();

    RunState state() const { return m_state; }
    // A step of the run that is no move of its blister (see RunEvent): the
    // state the table gives. False, logged and changing nothing, when the
    // table refuses it, and for a move of the blister, which goes through
    // the blister's own moves below.
    bool on(RunEvent event);
    // Told of every event the run took, with the state it was in before.
    std::function<void(RunEvent, RunState before)> moved;
    // The moves of a blister the run's owner keeps itself (the ward's): the
    // core's move of `life`, its record written through `notes`, then the
    // run's state as the table gives. False, changing nothing, when either
    // refuses it.
    bool moveOwn(MachineBlister& life, BlisterEvent event, BlisterRecorder& notes);
    // That blister cancelled on the screen (moveCancelled), the run with it.
    bool cancelOwn(MachineBlister& life, BlisterRecorder& notes);
    // The run put in `state` directly, only where the blister's life (the
    // captured blister's, or `life` for a run that keeps its blister
    // itself) allows it: no blister in course between blisters; sending a
    // blister not yet filling; filling one the machine may fill; saving
    // only a closed one. False, logged and changing nothing, otherwise.
    // The screens move the run through its events only.
    bool setState(RunState state);
    bool setState(RunState state, const MachineBlister* life);
    static bool stateFits(RunState state, const MachineBlister* life);
    RunVerdict check(RunCommand command) const { return runAllows(m_state, command); }
    // A run is on from "INICIO" until it stops (completed, cancelled,
    // refused); the screen's navigation is locked meanwhile.
    bool active() const { return m_state != RunState::Idle; }
    // The machine (or the hand guides) is filling the captured blister.
    bool inFlight() const;
    // Changes whenever a blister or a wait of the screen ends: a wait that
    // began under another epoch must not go on.
    quint64 epoch() const { return m_epoch; }
    void bumpEpoch() { ++m_epoch; }

    // Captures `blister` (deep copies of its doses) with its patient and
    // period; the state becomes Sending. `lotsLayout` gives the fields of
    // the tablets table.
    CapturedPatientBlister& capture(const TRecarga& blister, int idPaciente, const QString& refPaciente,
                                    const QString& nombre, const QDate& desde, const QDate& hasta, int numero,
                                    int total, const MemTable& lotsLayout);
    CapturedPatientBlister* blister() { return m_blister ? &*m_blister : nullptr; }
    const CapturedPatientBlister* blister() const { return m_blister ? &*m_blister : nullptr; }

    // The moves of the captured blister; each is false, changing nothing,
    // when its life refuses it.
    // Its START goes out now (nothing runs events until it has): a blister
    // cancelled before can no longer close.
    bool startGoesOut();
    // Every order out, INIT last.
    bool ordersOut();
    // A cancel asked of the machine (asked already: nothing changes).
    bool cancelAsked();
    // The machine confirmed the cancel.
    bool machineCancelled();
    // The machine closed it, or the close order follows the pharmacist's
    // "finish now".
    bool machineClosed();
    // A blister filled by hand, its guides all confirmed.
    bool filledByHand();
    // The link to the machine dropped while it was on the machine.
    bool linkLost();
    // The link dropped while the blister filled: its end is unknown.
    bool endUnknown() const;
    // The machine never began it: it is sent again, as another START.
    bool relaunched();
    // The save may write it: closed, and not ended.
    bool mayStore() const;

    // The blister ended. Saved: its doses count as done for the period.
    bool endSaved();
    // Cancelled, nothing written. One the machine was sent stays captured
    // until the machine is sent another START, for a close the machine
    // reports for it meanwhile is a blister the machine made after all; a
    // closed one thrown away, or one never sent, ends here. With no blister,
    // the run's wait ends.
    bool endCancelled();
    // That blister closed by the machine after its cancel: it is the
    // blister of the run again, to be saved (Saving), when the machine has
    // had no START since (`startsSent`) and no other blister is captured.
    // False, changing nothing, otherwise.
    bool takeBackClosedAfterCancel(quint64 startsSent);
    const CapturedPatientBlister* cancelledOnMachine() const { return m_cancelled ? &*m_cancelled : nullptr; }
    // Told of each blister as the run lets it go (ended, or dropped
    // unended, which is logged).
    std::function<void(const CapturedPatientBlister&)> blisterLeft;

    // The period the run fills; another key forgets what was saved.
    void setPeriod(const QString& key);
    QString period() const { return m_period; }
    bool savedInPeriod(const TDosis& dose) const;
    // Blisters of the period saved before this run (by a screen closed
    // since): how many, and the medications (medicationKey) they hold. Only
    // while this run itself has saved none of the period.
    void restoreSaved(int blisters, std::set<QString> medicationKeys);
    int savedBlisters() const { return m_savedBlisters; }
    int savedCount() const { return m_savedCount; }

private:
    // The core's move for the captured blister, its record written.
    bool move(BlisterEvent event);
    // The table allows `event` now (logged when it does not).
    bool allowsEvent(RunEvent event) const;
    // The captured blister's move, and the run's event with it.
    bool moveRun(BlisterEvent blister, RunEvent run);
    void advance(RunEvent event);
    // The captured blister cancelled on the screen, nothing written.
    bool cancelCaptured();
    void letGo(std::optional<CapturedPatientBlister>& b);
    bool moveNoted(CapturedPatientBlister& b, BlisterEvent event);
    RunState m_state = RunState::Idle;
    QString m_weekKey;
    QString m_noteError;
    quint64 m_epoch = 0;
    std::optional<CapturedPatientBlister> m_blister;
    std::optional<CapturedPatientBlister> m_cancelled;
    QString m_period;
    std::set<QString> m_savedKeys;
    std::set<QString> m_savedMedications; // read back from the database
    int m_savedBlisters = 0;
    int m_savedCount = 0;
};

} // namespace qorv

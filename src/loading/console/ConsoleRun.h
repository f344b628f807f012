#pragma once
// The run of the load-file console as one explicit state, apart from the
// lists the pharmacist clicks in. Its own part is only whether a file is
// being filled; where the blister on the machine stands is that blister's
// life (MachineBlister), read, never copied.
//
// A blister is captured by value when its first order goes to the machine:
// the file and load it came from, the patient, the lines with their counts,
// the label lines and, as the machine reports them, the medicines completed
// and the packs used. The machine's close, the save, the label, the photo
// and the results act on that captured blister only, whatever the lists
// show by then.
//
// Every command of the console is allowed or refused by one table of
// states (refusal()); the view enables its controls from the same table,
// and a refused command says why. A blister ends exactly once: saved,
// cancelled (nothing written), or kept after a failed save until the save
// is retried or the pharmacist discards it.
//
// A blister whose link to the machine was lost after its orders went out
// has no known end: the machine may have closed it and its close report
// never arrived. The machine's messages carry no way to ask for that
// report again (its status names no blister), so the blister waits in
// LinkLost until the machine itself reports it closed over a link that is
// back, or the pharmacist, looking at the machine, says whether it was
// filled. A cancel the machine reports then does not end it: the machine
// may have closed the blister before it was cancelled. It is never dropped
// or saved on a guess.
#include "base/FileHold.h"
#include "data/MemTable.h"
#include "loading/core/MachineBlister.h"
#include "loading/format/LoadFile.h"
#include "loading/shared/ClosedBlisterNote.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qorv {

class ConsoleRecordPlace;

// A row of the load list (CDSPacientes).
struct ConsoleLoad {
    int NumCarga = 0;
    QString RefPaciente;
    QString Nombre;
    QString Fcarga;
    bool Icarga = false; // every line of it is loaded
    bool Icorrect = true;
    QString ErrText;
    QString SI_FECINI;
    QString SI_FECFIN;
    QString SI_Numcarga;
    int IInvenerror = 0; // 0 ok, 1 patient not in the database, 2 not enough stock
    bool Selected = true;
    QString EstadoCarga;
    // A console stopped with this load's blister on the machine: never sent
    // again until an operator says whether the machine filled it.
    bool doubtful = false;
    QString doubtText;
    // Its store renamed the patient's record to the file's name: said in
    // the row too, until the file is read again.
    QString renamed;
    // The file's last load, its L1 record not yet written: not whole, never
    // sent (see unfinishedLoadOf).
    bool unfinished = false;
    // Kept from the machine at its START by what passes: its week in
    // course at a desk or another console (that hold's row and key), or the
    // database, which could not be read or written then (no row). The
    // service takes the file again once that has gone; `told` is the notice
    // said of it, said again only for a cause of its own.
    struct HeldBack {
        bool held = false;
        int holdRow = 0;
        QString holdKey;
        QString told;
    };
    HeldBack heldBack;
};

// The loads of a file's lines, a load for each run of lines of one load
// number: loaded only when every line of it is, and kept back (with the
// line's error) when a line of it may not go to the machine.
QList<ConsoleLoad> consoleLoadsOf(const QList<PendingLoadLine>& lines);

// What the run is doing, as the view and the table of commands name it.
// Only Idle and Preparing are the run's own (no file, or a file being
// filled with no blister on the machine); the others are the captured
// blister's life (MachineBlister) and its save, read from it, never kept
// beside it.
enum class ConsoleRunState {
    Idle, // no file is being filled
    Preparing, // a file is being filled; no blister on the machine
    Sending, // a blister captured, its orders going to the machine
    Filling, // every order sent; the machine fills
    Cancelling, // cancel sent; waiting for the machine's cancel or close
    Finishing, // the machine closed the blister; saving, labelling
    SaveFailed, // a filled blister whose save failed: retry or discard
    LinkLost, // the link dropped with the blister on the machine: its end unknown
};

enum class ConsoleCommand {
    FileClick,
    FileDoubleClick,
    OpenFile, // Archivo > Abrir nuevo fichero con Cargas
    DeleteFile, // Borrar fichero de cargas, Eliminar Fichero
    SearchFiles, // Buscar Cargas Disponibles
    PrintFileLabels, // Imprimir Etiquetas
    PrintLoadLabel, // Imprimir Etiqueta
    LoadClick,
    LoadDoubleClick,
    LineDoubleClick,
    SelectAll,
    DeleteLoad, // Borrar Carga
    Settings, // the console settings dialog
    StartRun, // Carga > Iniciar
    CancelLoad, // Carga > Cancelar
    ServiceStart, // Servicio > Iniciar, the start button
    ServiceStop, // Servicio > Parar
    ServiceTick, // the service timer
    AcceptScannedPack, // the used-tablets panel's INICIAR
    RetrySave,
    DiscardBlister,
    Leave, // the window closes
    ConfirmFilled, // the link was lost: the pharmacist says the machine filled the blister
    ConfirmNotFilled, // the link was lost: the pharmacist says it did not
    SettleDoubt, // a doubtful blister a stopped console left: filled or not
};

inline constexpr ConsoleRunState kConsoleRunStates[] = {
    ConsoleRunState::Idle,       ConsoleRunState::Preparing, ConsoleRunState::Sending,    ConsoleRunState::Filling,
    ConsoleRunState::Cancelling, ConsoleRunState::Finishing, ConsoleRunState::SaveFailed, ConsoleRunState::LinkLost,
};
inline constexpr ConsoleCommand kConsoleCommands[] = {
    ConsoleCommand::FileClick,         ConsoleCommand::FileDoubleClick,
    ConsoleCommand::OpenFile,          ConsoleCommand::DeleteFile,
    ConsoleCommand::SearchFiles,       ConsoleCommand::PrintFileLabels,
    ConsoleCommand::PrintLoadLabel,    ConsoleCommand::LoadClick,
    ConsoleCommand::LoadDoubleClick,   ConsoleCommand::LineDoubleClick,
    ConsoleCommand::SelectAll,         ConsoleCommand::DeleteLoad,
    ConsoleCommand::Settings,          ConsoleCommand::StartRun,
    ConsoleCommand::CancelLoad,        ConsoleCommand::ServiceStart,
    ConsoleCommand::ServiceStop,       ConsoleCommand::ServiceTick,
    ConsoleCommand::AcceptScannedPack, ConsoleCommand::RetrySave,
    ConsoleCommand::DiscardBlister,    ConsoleCommand::Leave,
    ConsoleCommand::ConfirmFilled,     ConsoleCommand::ConfirmNotFilled,
    ConsoleCommand::SettleDoubt,
};

const char* consoleRunStateName(ConsoleRunState s);
const char* consoleCommandName(ConsoleCommand c);

// What stands on disk for a blister besides its file's journal: its note in
// this workstation's program folder (its file read from outside the load
// folder, or a journal that could not be written), and the doubtful mark
// this console holds for it once its machine was told to cancel it. It goes
// with the blister wherever the blister goes (the run, the blister kept
// cancelled on the machine, a file held back): copies of one captured
// blister share it, so what its life says is kept and what stands on disk
// are the one blister's.
struct BlisterMarks {
    ClosedBlisterNote note;
    QString cancelMark; // the mark's path, once written
    FileHold cancelHold; // held while this console keeps the blister
};

// The blister on the machine, as it was when its first order went out.
struct CapturedBlister {
    QString filePath; // the load file it came from
    int numCarga = 0; // its load in that file
    ConsoleLoad load; // patient reference, name, dates, blister number
    QList<int> lineIndexes; // positions of its lines in the file's table
    QList<PendingLoadLine> lines; // its machine lines, in the order sent
    QList<LabelLoadLine> labels; // its label lines
    QList<bool> charged; // the machine completed each medicine
    int current = 0; // the line being filled
    quint64 start = 0; // its START on the machine (TDispenser::startsSent); 0 before it
    MemTable used; // the packs used (lots), when scanned
    int idRecarga = 0; // the stored load, once saved
    // Its last save failed: it waits for a retried save or its discard.
    bool saveFailed = false;
    QString saveError; // why the last save failed
    bool noteRefused = false; // the operator was told its close could not be noted
    // Its life on the machine and what of it is recorded where: the run's
    // moves drive it, the console's notes record what each owes.
    MachineBlister life;
    std::shared_ptr<BlisterMarks> marks = std::make_shared<BlisterMarks>();
    // The key its patient's week is held in course under (CargaEnCurso),
    // from its START until it is stored, discarded or cancelled; empty
    // while it holds none.
    QString weekKey;

    bool everyLineCharged() const;
    // Patient and lines, for the log of a discarded blister.
    QString describe() const;
};

// How a run goes on from here: each step only ever raises it, and a new
// run starts from GoesOn.
enum class RunCourse {
    GoesOn, // the file is filled to its end; the service then as it was
    ServiceStopsAtEnd, // the pharmacist stopped the service: the file is finished, then it stays stopped
    StopsAfterBlister, // the run ends once the blister on the machine ends, the service stopped
};

class ConsoleRun {
public:
    // Derived: the run's own phase while no blister is captured, else the
    // blister's life and its save.
    ConsoleRunState state() const;
    // Empty when the command is allowed in the state; otherwise why not
    // (the text shown to the pharmacist).
    static QString refusal(ConsoleRunState state, ConsoleCommand command);
    QString refusal(ConsoleCommand command) const { return refusal(state(), command); }
    bool allows(ConsoleCommand command) const { return refusal(command).isEmpty(); }

    // A file is being filled (from the run's start to its end).
    bool active() const { return m_fileInRun; }
    // A blister is captured (sent, filling, cancelling, finishing or
    // waiting for its save).
    bool blisterInFlight() const { return m_blister.has_value(); }
    const CapturedBlister* blister() const { return m_blister ? &*m_blister : nullptr; }
    CapturedBlister* blister() { return m_blister ? &*m_blister : nullptr; }
    // Changes whenever a blister or the run ends: a wait that started
    // before gives up.
    quint64 generation() const { return m_generation; }
    // Where a wait (a question to the machine, the event loop) began: the
    // same blister or file, in `state`. A wait acts only if the run is
    // still there when it ends.
    struct Moment {
        quint64 generation = 0;
        ConsoleRunState state = ConsoleRunState::Idle;
    };
    Moment moment(ConsoleRunState state) const { return Moment{m_generation, state}; }
    bool still(const Moment& m) const { return m.generation == m_generation && m.state == state(); }
    // The next load row the run looks at.
    int cursor = 0;
    RunCourse course() const { return m_course; }
    // Called after every move that may change state(): what shows the run
    // follows it.
    std::function<void()> onChange;
    // Where the blister's records go (the console): each move writes what
    // it owes there, through the console's recorder, before onChange is
    // told. Without one every record stays owed.
    void recordIn(ConsoleRecordPlace* place) { m_place = place; }
    // Why the last record could not be written, when it could not.
    const QString& recordRefused() const { return m_recordRefused; }
    // The run ends once the blister on the machine ends (a cancel, a lost
    // link, a file that cannot say what it filled); the service stops.
    void stopAfterBlister() { m_course = RunCourse::StopsAfterBlister; }
    // The pharmacist stopped the service: the run finishes its file first.
    void stopServiceAtEnd()
    {
        if (m_course == RunCourse::GoesOn)
            m_course = RunCourse::ServiceStopsAtEnd;
    }

    // Transitions. Each answers false, and changes nothing, when the run is
    // not in a state it may leave that way, or when the blister's own life
    // (MachineBlister) refuses the move (logged): a late or repeated machine
    // event cannot finish a blister twice, and the run never does what the
    // blister's table refuses.
    bool begin(); // Idle -> Preparing
    bool capture(CapturedBlister blister); // Preparing -> Sending
    bool sent(); // Sending -> Filling (its start recorded)
    bool cancelAsked(); // Sending, Filling -> Cancelling
    bool linkLost(); // Filling, Cancelling -> LinkLost
    bool closed(); // Sending, Filling, Cancelling, LinkLost -> Finishing
    std::optional<CapturedBlister> cancelled(); // Sending, Cancelling -> Preparing
    bool filledByWord(); // LinkLost -> Finishing (the pharmacist saw it filled)
    std::optional<CapturedBlister> notFilledByWord(); // LinkLost -> Preparing (the pharmacist saw it empty)
    bool saveFailed(const QString& why); // Finishing -> SaveFailed
    bool retrying(); // SaveFailed -> Finishing
    std::optional<CapturedBlister> finished(); // Finishing -> Preparing (stored, or nothing to store)
    std::optional<CapturedBlister> discarded(); // SaveFailed -> Preparing
    bool end(); // Preparing -> Idle
    // The blister cancelled last after its START went out (by a cancel, or
    // on the pharmacist's word that the machine did not fill it), kept
    // until the machine is sent another START: a close the machine reports
    // for it meanwhile is a blister the machine made.
    const CapturedBlister* cancelledOnMachine() const { return m_cancelled ? &*m_cancelled : nullptr; }
    // Preparing -> Finishing: that blister, closed by the machine after its
    // cancel with no START since (`startsSent`), is the run's blister again,
    // to be stored like any closed one; its records go to its file's
    // journal when the file is this console's again (`journal`).
    bool closedAfterCancel(quint64 startsSent, BlisterKept journal);
    // That blister, closed after its cancel and stored apart from the run
    // (its file is no longer this console's, its close noted apart): it
    // ends here, once.
    std::optional<CapturedBlister> forgetCancelled();
    // That blister's close read while it cannot go back to the run: taken
    // out as forgetCancelled() takes it, and held here, its marks still
    // this console's, until its store apart takes it (takeClosedApart()).
    bool closeCancelledApart();
    std::optional<CapturedBlister> takeClosedApart();
    const std::deque<CapturedBlister>& closedApart() const { return m_closedApart; }
    // That blister's end cannot be settled here (the machine reported a
    // close that names another patient): it ends doubtful, its mark saying
    // `why`.
    std::optional<CapturedBlister> leaveCancelledDoubtful(const QString& why);
    // The blister whose end is unknown is left by a console that goes: it
    // ends doubtful for every console, its mark saying `why`.
    bool leftDoubtful(const QString& why);
    // Finishing: the closed blister is stored where the run stores (or
    // has nothing to store), its file saying loaded.
    bool stored();
    // The machine was sent another START: that blister can no longer close
    // and ends here, given back and to onCancelledGone (for what stands on
    // disk of it to go). The one way a kept blister ends by a START.
    std::optional<CapturedBlister> nextStart();
    // The machine's last START reached is `startsReached`: when it is not
    // that blister's own, another START went out since, and it ends
    // (nextStart). True when it ended so.
    bool anotherStartReached(quint64 startsReached);
    std::function<void(const CapturedBlister&)> onCancelledGone;

private:
    // The blister's life takes `event`, its record written first (a
    // doubtful mark saying `doubt`); false, logged, when it refuses.
    bool lifeMoves(CapturedBlister& blister, BlisterEvent event, const QString& doubt = {});
    // The blister on the machine ends cancelled: it leaves the run, kept as
    // the one cancelled on the machine once its START went out.
    std::optional<CapturedBlister> releaseCancelled();
    // The blister leaves the run when it is in state `from`; the run goes on
    // to the next load.
    std::optional<CapturedBlister> releaseBlister(ConsoleRunState from);
    // The move happened (`moved`): onChange is told.
    bool told(bool moved) const;
    bool m_fileInRun = false;
    RunCourse m_course = RunCourse::GoesOn;
    std::optional<CapturedBlister> m_blister;
    std::optional<CapturedBlister> m_cancelled;
    std::deque<CapturedBlister> m_closedApart;
    quint64 m_generation = 0;
    ConsoleRecordPlace* m_place = nullptr;
    QString m_recordRefused;
};

} // namespace qorv

#pragma once
// The load-file console: it watches the load folder, lists the load files
// with their check result, shows the loads of one file and the lines of one
// load, and fills the selected loads on the dispenser one after the other
// (patient header, one charge per medicine, then the machine's close), saves
// and labels each one and writes the file's results back. In service mode a
// timer does all of it unattended: the oldest file first.
//
// This is the window's logic without widgets; the main window's console
// view shows its tables through ConsoleModels and forwards the menus. What
// needs the user (a question, an error, a dialog of another part) goes
// through ConsoleHooks. Its code: LoadFileConsole.cpp (the window's
// commands), ConsoleFiles.cpp (the file shown and its results, over the
// load folder's list that ConsoleLoadFolder keeps), ConsoleMachine.cpp
// (the run: what goes to the machine and what its events mean, over the
// link ConsoleRunDriver keeps), ConsoleSave.cpp (what a closed blister
// writes) and ConsoleMarks.cpp (the shared folder's marks); what the
// operator is told while the service goes on waits in ConsoleNotices; the
// answer for a doubtful blister is worked out by
// DoubtSettling, on the blister's own file and load.
//
// Beyond the classic console:
// - every wait for the machine has a bound (ESPERAMAQUINA); past it the
//   not-waiting error stops the service;
// - a file without loads, a load without lines, a line that does not
//   decipher or a failed check lists the file as incorrect and stops the
//   service with a message naming it; the file is kept;
// - results are written after every finished load and at the end of the
//   file, to the file that was read (never to a name the file gives); a file
//   whose every line is loaded is deleted (IBORRAR 1) or kept marked loaded
//   and never taken again; a file left with unfilled lines is passed over by
//   the service until it changes, so it never blocks newer files, or until
//   what held one of its loads back at its START (its week in course
//   elsewhere, the database busy) has gone;
// - a machine not connected at a tick only makes the service wait for the
//   next tick;
// - the run is one explicit state (ConsoleRun): the blister on the machine
//   is captured when its first order goes out, and its close, save, label,
//   photo and results use that capture only; every command is checked
//   against the run's table of states and a refused one says why; the
//   capture carries its life on the machine (MachineBlister) and what stands
//   on disk for it (its note apart, its cancel mark): what of it is
//   recorded, and where, goes with the blister, not beside the run, and the
//   run never moves it where its life refuses;
// - a save that fails after the machine closed keeps the blister for a
//   retried save until it is saved or explicitly discarded;
// - a file whose results cannot be written, an order already converted and
//   an order whose load file name is taken are set aside: listed with the
//   reason and never taken, until the file changes (remembered by content
//   across restarts);
// - a blister a console left on the machine when it stopped (sent, or
//   closed and not marked loaded) is doubtful: only that load is kept out,
//   for every console, whatever the file's bytes become, until an operator
//   says whether the machine filled it; the rest of its file is served;
// - a blister its machine was told to fill and then cancelled stays this
//   console's until the machine is sent another START: its load is kept
//   out at every other console by a doubtful mark this console holds, and
//   a close the machine reports for it meanwhile is recorded where every
//   console reads and stored before the operator is told;
// - a file far larger than any load file is listed by its size, never read;
// - what the operator is told while the service runs (a doubtful blister,
//   a file kept back) waits in a queue, one shown at a time, and the
//   service goes on meanwhile;
// - only ".Qorv" files are listed; order files only where the country
//   converts them.
#include "data/MemTable.h"
#include "labels/Page.h"
#include "loading/console/ConsoleContent.h"
#include "loading/console/ConsoleLoadFolder.h"
#include "loading/console/ConsoleNotices.h"
#include "loading/console/ConsoleRecorder.h"
#include "loading/console/ConsoleRun.h"
#include "loading/console/ConsoleRunDriver.h"
#include "loading/console/ConsoleSettings.h"
#include "loading/format/LoadFile.h"
#include "loading/shared/ClosedBlisterNote.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"
#include "loading/shared/TreatmentLog.h"
#include "machine/Dosis.h"
#include "machine/Fraction.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QFileInfo;
class QSqlDatabase;
class QTimer;

namespace qorv {

class TDM;
class LoadFileClaims;
class TDispenserTCP;
struct StoredLoad;
struct WeekAsk;
struct WeekCheck;
namespace labels {
class LabelOutput;
struct Document;
} // namespace labels

// The service light (Semaforo, its label and the Servicio menu's state).
enum class ServiceState {
    Waiting = 1, // EN ESPERA
    Loading = 2, // CARGANDO
    Stopped = 3, // PARADO
};

// The load state label (LabelEstado).
enum class LoadState {
    NotStarted = 0, // (SIN COMENZAR)
    Loading = 1, // (CARGANDO...)
    Cancelled = 2, // (CANCELADO)
    Completed = 3, // (COMPLETADO)
};

// How the console's way out stands (LoadFileConsole::leave).
enum class LeaveStep {
    Stays, // answered no, or a blister waits for the operator (its save failed)
    Waits, // leaving: what its run has in flight ends first, then readyToLeave
    Now, // nothing of its run in flight: the window may go now
};
enum class LeaveAnswer {
    Ask, // the operator is there: the cancel question
    Yes, // nobody to answer (the session or the program ends): cancelled as on yes
};

// A label header of a printed load (CDSLPacientes).
struct ConsoleLabelHeader {
    int NumCarga = 0;
    QString RefPaciente, Nombre, Fcarga, NumBlister, Farmacia, FarmaTelef, Medico, MediTelef, FPreparacion, Finicio,
        FFin;
    bool Icarga = false;
    QString QR;
};

// What the console asks of the user and of other parts. Unset members do
// nothing (a question is then answered no).
struct ConsoleHooks {
    std::function<void(const QString&)> showError; // MostrarError
    std::function<void(const QString&)> showWarning; // MensajeAviso
    // Says in the window's state line, with no box to answer, why a click
    // is refused while a file is being filled: a box brought up by a click
    // never holds the machine's run. Unset: showWarning.
    std::function<void(const QString&)> sayInStateLine;
    std::function<bool(const QString&)> confirm; // Confirmar, yes
    std::function<QString(const QString& folder, bool full)> chooseFile; // the open dialog; empty: cancelled
    std::function<void(int idPaciente)> editPatient; // EditarPaciente
    std::function<void(int idPaciente, int idMedicamento)> editStock; // EditarInventarioPaciente
    std::function<void(int idPaciente, int idRecarga)> capturePhoto; // CapturarFotoBlister
    std::function<void(int idRecarga)> printSavedLoad; // ImprimirEtiquetasRecarga
    std::function<void(bool on)> connectionTimer; // the window's Timer3
    std::function<void(bool on)> usedPillsPanel; // the used-tablets panel
    // Shows a notice without waiting for it (answered with answerNotice);
    // unset: it goes to showError and counts as seen.
    std::function<void(const ConsoleNotice&)> showNotice;
    // Shows labels in the preview and returns once it is closed (the labels
    // a missing printer leaves to the preview); unset: the labels library's
    // preview.
    std::function<void(const labels::Document&)> showLabels;
};

class LoadFileConsole : public QObject {
    Q_OBJECT
public:
    explicit LoadFileConsole(QObject* parent = nullptr);
    ~LoadFileConsole() override;

    // --- What the console works with ---------------------------------------
    void setMachine(TDispenserTCP* machine);
    TDispenserTCP* machine() const { return m_machine; }
    void setDataModule(TDM* dm) { m_dm = dm; }
    // Labels the output would preview (no printer installed) are held and
    // shown once no blister is being filled, so that the service never
    // waits on a preview.
    void setLabelOutput(labels::LabelOutput* output);
    void setOrderConverter(OrderFileConverter* converter) { m_converter = converter; }
    void setLineCipher(LoadFileLineCipher* cipher) { m_cipher = cipher; }
    ConsoleHooks hooks;
    // Pause of the simulation per line (2000 ms); tests shorten it.
    int simulationStepMs = 2000;
    // Pause between two charge orders (50 ms).
    int chargeGapMs = 50;
    // How long a cancel waits for the machine to say it cancelled (or that
    // it had closed the blister already).
    int cancelAnswerMs = 3000;
    // How long a load file stands unchanged before the service takes it: a
    // file another program is still writing is never taken half written.
    // Timed from this console's first sight of it, never by the file's own
    // time, so a file already there at the start waits it once too.
    int fileSettleMs = 3000;
    // How long a temporary file a stop left (in the load folder or the
    // program folder) stands unchanged, held by no writer, before a scan
    // removes it: a write takes well under this. Timed on this console's
    // clock from its first sight of the file.
    int temporaryLeftMs = 60000;
    // How long a file whose last load is not whole by its format (no L1
    // record yet) stands unchanged before the operator is told and the
    // loads before it are filled: its writer may only be pausing.
    int unfinishedLoadMs = 60000;

    // --- Tables --------------------------------------------------------------
    const QList<ConsoleFile>& files() const { return m_folder.files(); }
    int currentFileRow() const { return m_folder.currentRow(); }
    const LoadFileContent& content() const { return m_content.get(); }
    const QList<ConsoleLoad>& loads() const { return m_loads; }
    int currentLoadRow() const { return m_loadRow; }
    // Positions in content().lines of the lines shown (CDSPaciCarga).
    const QList<int>& shownLines() const { return m_shown; }
    // A line loaded, or completed by the machine in the blister on it now.
    bool lineCharged(int contentIndex) const;
    const MemTable& usedPills() const { return m_used; }
    const std::map<int, ConsoleLabelHeader>& labelHeaders() const { return m_labelHeaders; }
    // The free stock per (patient, medicine) of the last stock check.
    const std::map<std::pair<int, int>, double>& stock() const { return m_stock; }
    QString currentFileName() const { return m_content.get().fileName; }
    QString currentFilePath() const { return m_filePath; }
    const ConsoleSettings& settings() const { return m_settings; }

    // --- State ---------------------------------------------------------------
    const ConsoleRun& run() const { return m_run; }
    // The command now: empty when allowed, else why not.
    QString refusal(ConsoleCommand command) const { return m_run.refusal(command); }
    ServiceState serviceState() const { return m_serviceState; }
    bool serviceMode() const { return m_settings.serviceMode; }
    bool serviceTimerActive() const;
    // Loading while the blister on the machine has had every order and has
    // not ended, completed from its close; between blisters, how the last
    // one (or the run) ended.
    LoadState loadState() const;
    bool loadInProgress() const { return m_run.blisterInFlight(); }
    bool runActive() const { return m_run.active(); }
    bool simulating() const { return m_settings.simulate; }
    static QString serviceStateText(ServiceState state);
    static QString loadStateText(LoadState state);
    // The last pack of the blister on the machine the console refused:
    // which and why (empty when none, or once a pack is accepted).
    QString envaseRechazado() const { return m_envaseRechazado; }

    // --- The window's operations ---------------------------------------------
    // FormShow: folders, switches, service mode, empty tables, timer on in
    // state 1. Nothing happens while a file is being filled.
    void show();
    // A file load run is active or the machine is filling a load: showing
    // the window again (back from the tray) leaves everything as it is.
    bool filling() const;
    // The machine's events come to this console again (another window that
    // took them has closed).
    void takeMachineEvents() { m_driver.hookMachine(); }
    void LeerParametrosConsola();
    void SetModoServicio();
    void SetEstadoServicio(ServiceState state);
    // How the last blister or the run ended (or NotStarted), shown once no
    // blister is on the machine.
    void SetEstadoCarga(LoadState outcome);
    void BuscarFicherosCarga();
    void UI_DescargarServidorFTP();
    void TCargaAutoTimer();
    // Reads a file of the load folder (by name) and builds its lists.
    bool LeerFichero(const QString& name);
    void CargarListaCargas();
    void CargarLineasCarga(int loadRow);
    void IniciarCargaFichero();
    void LeerInfoDispensador();
    bool ComprobarMaquinaLista();
    bool ComprobarConexion();
    bool ComprobarMaquinaEnEspera(bool beforeFirstLoad);
    void SiguienteCarga();
    void DispenserChangeState(const TArrayPastillas& counts, int total, int current, enum_DispenserMode mode,
                              const QString& product);
    void DispenserValBarcode(const QString& idMedicamento, const QString& code);
    // `closedPatient`: the patient the machine's close names, as the
    // protocol gives it (nothing: the console's own simulation closed the
    // blister in flight).
    void DispenserClose(std::optional<int> closedPatient = std::nullopt);
    void FinCarga();
    void MarcarCargaCancelada(const CapturedBlister& blister);
    void FinalizarFichero();
    bool HayLineasPendientes() const;
    bool ui_ficFinalizado() const;
    void EscribirLogTratamiento();
    void BorrarCarga(int loadRow);
    void SimularCarga();

    // Menus and lists. Each is checked against the run's table first.
    void MenuCargaNuevaClick();
    void EliminarFichero(int fileRow);
    void BuscarCargasDisponibles();
    void MenuIniciarClick();
    void MenuCancelarClick();
    void ServicioIniciarClick();
    void ServicioPararClick();
    void FileClicked(int fileRow);
    void FileDoubleClicked(int fileRow);
    void LoadClicked(int loadRow);
    void LoadDoubleClicked(int loadRow);
    void LineDoubleClicked(int shownRow);
    void CheckAll(bool on);
    void BorrarCargaClick(int loadRow);
    void AcceptScannedPack(); // the used-tablets panel's "INICIAR"
    void ImprimirEtiquetasClick();
    void ImprimirEtiquetaClick();
    // The blister whose save failed: save it again, or throw it away (the
    // pharmacist confirms; its contents go to the log).
    void RetrySaveClick();
    void DiscardBlisterClick();
    // The link to the machine was lost with a blister on it and the machine
    // has not said how it ended: the pharmacist, looking at the machine,
    // says it was filled (it is saved) or not (it is cancelled; its lines
    // stay to be filled). Each asks first.
    void ConfirmFilledClick();
    void ConfirmNotFilledClick();
    // A doubtful blister (a console stopped with it on the machine): the
    // operator says whether the machine filled it (DoubtSettling). Filled:
    // its load is stored once (unless stored already) and marked loaded in
    // its own file; not filled: it is filled again, by any console. Either
    // way it is then no longer doubtful. Only while no file is being filled
    // (the service may be on); false, said, when refused or when a step
    // fails, and the blister stays doubtful.
    bool settleDoubt(const QString& markPath, bool filled);
    // The same from the load list, for the doubtful load of the row (asks
    // first): whatever the run is doing, one another console is showing or
    // answering is said so, and nothing is asked.
    void SettleDoubtfulLoadClick(int loadRow, bool filled);
    // The notice shown now, if any; the operator's answer to it.
    std::optional<ConsoleNotice> shownNotice() const { return m_notices.shown(); }
    void answerNotice(quint64 id, NoticeAnswer answer) { m_notices.answer(id, answer); }
    // The machine's link dropped (OnClientDisconnect).
    void DispenserLost();
    // The window closes: refused (with the reason shown) while a blister is
    // being cancelled or saved, or waits for its save; otherwise the cancel
    // question, then the file is finished.
    bool closeConsole();
    // The one road out of the console, whichever way the window goes (its
    // Cerrar, the window manager's close, the system's end of the session,
    // the program's end): the road Carga > Cancelar takes. A blister on
    // the machine is asked about (`answer` Ask) with the cancel question,
    // which holds the next blister while it is open; yes (or Yes given:
    // nobody is there to answer) cancels it and keeps it until the machine
    // answers. From then on the console never drives the machine again: no
    // START, no service tick, no wait that asks its status. It says what it
    // waits for while something of its run is in flight, and emits
    // readyToLeave once nothing is; the results are written first.
    LeaveStep leave(LeaveAnswer answer);
    bool leaving() const { return m_leaving; }
    // What a console leaving waits for; empty when it is not leaving or
    // waits for nothing.
    QString leavingText() const;
    // Whether the window may close now; says why not.
    bool mayLeave();
    // Cancels the load being filled without asking (the caller asked).
    void cancelLoadNow();
    // Writes the current file's results (or deletes it when every line is
    // loaded and IBORRAR is 1) and forgets it. Nothing while a file is
    // being filled.
    void finishCurrentFile();
    // "Forzar uso del medicamento escaneado".
    bool forceScannedPack = false;

    // --- Stock, patients, save and labels --------------------------------------
    QString UI_GetReferencia(const QString& refPaciente);
    void UI_CargarInventario();
    void UI_ValidarInventario();
    void UI_CrearNuevoPaciente();
    // Stores a load of the current file as it stands in the tables.
    int GuardarCargaComoRecarga(int numCarga);
    void ImprimirEtiquetasCargaFichero(int numCarga);

signals:
    void filesChanged();
    void loadsChanged();
    void linesChanged();
    void usedPillsChanged();
    void packRefusalChanged();
    void serviceStateChanged(qorv::ServiceState state);
    void loadStateChanged(qorv::LoadState state);
    void serviceModeChanged(bool on);
    void currentFileChanged(const QString& name);
    void controlsChanged(); // menus that depend on the tables or the run
    // A file finished (deleted, or kept with its results).
    void fileFinished(const QString& name, bool deleted);
    void loadSaved(int numCarga, int idRecarga);
    void loadLabelled(int numCarga);
    // A blister's save failed; it waits for RetrySaveClick or
    // DiscardBlisterClick.
    void saveFailed(int numCarga, const QString& why);
    void blisterDiscarded(int numCarga);
    // The notice shown is no longer waiting for an answer (settled
    // elsewhere): its window goes.
    void noticeWithdrawn(quint64 id);
    // A console leaving (leave()) has nothing of its run in flight any
    // more: its window may go.
    void readyToLeave();

private:
    using Judgement = ConsoleFileJudgement;
    Judgement judgeFile(const QString& path) const;
    // The same of the file's bytes read before (nothing: `unread` says why
    // they could not be read).
    Judgement judgeFile(const QString& path, const std::optional<QByteArray>& bytes, const QString& unread,
                        const LoadFileSettings& settings) const;
    LoadFileSettings fileSettings() const;
    LoadFileLineCipher& cipher() const;
    QString pathOf(const QString& name) const;
    // Takes the load file `name` for the service, in one rename: false when
    // another console took it first (said to the operator `byHand`), or
    // when the folder refuses (said, and the service stops).
    bool claimForService(const QString& name, bool byHand = false);
    // Takes the file shown for a run started by hand; false, said, when
    // another console holds it or it changed since it was read.
    // `tell`: a file another console holds, or changed since it was read,
    // is said to the operator (not when a late close is being stored).
    bool claimShownFile(bool tell = true);
    // Puts the files taken back into the load folder.
    void giveBackClaims();
    // The run's table: false, with the reason said, when refused.
    bool permitted(ConsoleCommand command);
    void clearTables();
    void setServiceTimer(bool on);
    void stopService(const QString& error);
    void broadcast(bool on);
    void connectionTimer(bool on);
    bool loadFillable(const ConsoleLoad& l) const;
    QList<int> lineIndexesOf(int numCarga) const;
    // lineIndexesOf of every load, in one pass.
    QHash<int, QList<int>> linesByLoad() const;
    // UI_ValidarInventario with each load's patient looked up before.
    void validateStock(const QList<int>& patients, const QHash<int, QList<int>>& byLoad);
    // The stock check found a problem in the file listed as shown: the
    // list says so, and the service stops for it; unless the file is still
    // being written, when the service waits for it (and the others) as its
    // light says, and a tick stops for it once it stands unchanged.
    void stockProblemInShownFile();
    // Writes the file whole with its results, synced; its results journal
    // then goes.
    bool writeResults(const QString& path);
    // The same, and nothing else: false with `why` when it cannot be
    // written (`unwritable`: its results were made and the disk refused
    // them), with `why` empty when the file changed under the run (said).
    bool writeResultsOnly(const QString& path, QString* why, bool* unwritable);
    // A file this console holds in its claim folder whose journal or
    // results cannot be written there (a full disk, no rights): what other
    // consoles must see of it would be missing. No blister of it goes to
    // the machine, it stays where no other console takes it, the operator
    // is told once (naming the folder and why), and every scan tries again:
    // what it filled and could not record goes to its journal first, and
    // the note kept apart of each such blister goes only then; once the
    // folder has room for the file, it goes back to the load folder. The
    // service goes on meanwhile.
    struct HeldFile {
        QString path;
        QList<ResultsJournal::Entry> unrecorded;
        QList<std::shared_ptr<ClosedBlisterNote>> notes;
        QString why; // as last logged
    };
    QHash<QString, HeldFile> m_held; // by file name
    // Holds the claimed file at `path` back; false when it is not one this
    // console holds in its claim folder.
    bool holdBack(const QString& path, const QString& why);
    bool isHeld(const QString& path) const;
    // The closed blister, stored, whose result could not be recorded: kept
    // with its file, its note with it.
    void keepUnrecorded(const CapturedBlister& blister);
    void retryHeld();
    // The held file is gone, loaded whole: its notes have done their work.
    void releaseHeld(const QString& path);
    // A file of the load folder loaded whole goes (IBORRAR 1), its marks and
    // journal with it, its treatment log written.
    void deleteIfLoadedWhole(const QString& name);
    // A filled blister's result, on disk before the next blister starts: a
    // record in the file's results journal where the file lies in this
    // console's claim folder and was written whole since it was taken,
    // else the file written whole.
    bool writeBlisterResult(const CapturedBlister& blister);
    // Results of the file at `path` that could not be written (`why`): a
    // file this console holds in its claim folder is held back when the
    // folder refused the write, else it is set aside and the service stops.
    // Always false.
    bool resultsNotWritten(const QString& path, const QString& why, bool unwritable);
    // The file written whole when its journal holds records: before it goes
    // back to the load folder.
    void settleResultsJournal();
    // Settles a journal another console (or this one's earlier process)
    // left beside a file it had taken; a blister it says started or closed
    // and not marked sets the file aside for every console (LoadFileAside)
    // before the journal goes, and is shown to the operator. A journal that
    // cannot be settled keeps its file back, and the operator is told once.
    LoadFileClaims::Settle journalSettler();
    bool settleLeftJournal(const QString& loadFile);
    // Takes back what consoles that ended had taken; a file they loaded
    // whole goes, as its console would have deleted it.
    void takeBackAbandoned();
    // Removes what a stopped program's writes left in the program folder,
    // once this console has seen it stand for temporaryLeftMs.
    void sweepProgramFolder();
    // Shows each file of the load folder set aside, and each doubtful
    // blister, not yet shown to an operator, once; marks whose file is gone
    // or no longer what they name go.
    // `again`: doubtful blisters an operator chose to answer later are
    // shown again too.
    void tellSetAside(bool again = false);
    // Marks the open blisters a stopped console left of `loadFile` (now as
    // it is) doubtful; false when a mark cannot be written (each such
    // blister, and why, in `unkept`).
    bool markDoubtful(const QString& loadFile, const QList<ResultsJournal::Closed>& open,
                      QStringList* unkept = nullptr);
    // The doubtful blisters of the file at `path`; a mark that cannot be
    // read sets `unreadable`, and is told once.
    QList<LoadFileAside::Doubt> doubtsFor(const QString& path, QString* unreadable = nullptr);
    // Another console holds the doubtful blister's mark: it shows its
    // warning, or is answering it, now.
    bool doubtHeldElsewhere(const QString& markPath) const;
    // The row's load is the doubtful blister of one of `doubts`.
    static int doubtOf(const QList<LoadFileAside::Doubt>& doubts, const ConsoleLoad& load);
    // Before its START, in one write transaction: its patient's week is in
    // course at no desk or other console, no load stored from elsewhere
    // covers it, and it is recorded in course for this blister. False when
    // it is held elsewhere (or cannot be read): nothing goes out, and the
    // operator is told which week and where. A stored load that covers it
    // holds it back as doubtful for every console (holdBackAsStored), unless
    // the files mark them as two blisters of the week (their blister
    // numbers), this file's own blisters of the week account for it, or an
    // operator said it is another blister.
    bool holdWeekInCourse(CapturedBlister& blister);
    // What held back `load` of the file at `path` at its START (its
    // ConsoleLoad::heldBack) has gone: the hold it met stands no more, or
    // the database that could not be read lets the week be read and taken
    // now. Asked at the service's ticks while such a load waits, never
    // waiting on another writer; its notice may then be said again for a
    // cause of its own.
    bool heldBackGone(const QString& path, const ConsoleLoad& load);
    // What the week rule is asked for `blister` (LoadPeriodStore), read on
    // `db`'s transaction: before its START and again at its store. Its
    // patient looked up by its reference, unless the caller has (`known`:
    // its id, 0 when the database does not know it).
    WeekAsk weekAsk(const CapturedBlister& blister, QSqlDatabase db, std::optional<int> known = std::nullopt);
    // The week its console's blister held, its doubt answered here.
    void releaseAnsweredWeek(const LoadFileAside::Doubt& doubt);
    void holdBackAsStored(const CapturedBlister& blister, const StoredLoad& cover);
    // Its blister stored, discarded or cancelled: the week is free again.
    void releaseWeekInCourse(const CapturedBlister& blister);
    // A filled blister that is not stored (thrown away, or refused by the
    // week rule at its store): its lines are to fill again in its file,
    // nothing of it left noted, its week let go.
    void dropFilledBlister(const CapturedBlister& gone);
    // The blister noted before the machine is told to fill it, and its
    // close before anything of it is written: in its file's results journal
    // where the file lies in this console's claim folder, else in a note of
    // its own (ClosedBlisterNote). False, with `why`, when it cannot be
    // noted at all: the blister then never goes to the machine.
    // Each records what the blister's move owes (blister.life), through
    // the console's one recorder of a blister's records
    // (ConsoleBlisterRecorder), which reaches the console through this.
    class RecordPlace;
    std::unique_ptr<ConsoleRecordPlace> makeRecordPlace();
    bool noteStartedBlister(CapturedBlister& blister, QString* why);
    void noteClosedBlister(CapturedBlister& blister);
    // Its file says loaded (or it is set aside, or discarded): the
    // blister's note has done its work.
    void closedBlisterDone(const CapturedBlister& blister);
    // The results file's bytes: its header, then each load's records.
    QList<QByteArray> resultsPieces();
    void finishIfLoaded();
    void emitAll();
    // Lists the file of the row: `judged` is its content as judged in this
    // scan, else the file is read.
    bool readFileRow(int fileRow, LoadFileContent* judged = nullptr, const QByteArray& hash = {});
    // The file of the row, opened by the operator from the list: shown
    // whatever its check said, an incorrect one with its loads and its bad
    // lines in red so that it can be fixed; one that shows no load says why.
    void openFileRow(int fileRow);
    // What the window shows of a file beside its lists (the state of its
    // load, the pack refused, the packs used) is that file's: once another
    // file is shown instead of `before`, or none, it goes.
    void shownFileChangedFrom(const QString& before);
    // The load the operator chose in the load list, found again once the
    // list is read anew (by its number, patient and period).
    struct ChosenLoad {
        int numCarga = 0;
        QString key; // doubtKey
    };
    std::optional<ChosenLoad> chosenLoad() const;
    void chooseLoadAgain(const std::optional<ChosenLoad>& chosen);
    // The file shown, when it is `name`, read again as it now stands (gone:
    // the lists emptied) with the load chosen kept; then the folder listed
    // anew.
    void showAgainAsItStands(const QString& name);
    // `hash`: of the bytes the content was read from.
    bool showContent(const QString& path, LoadFileContent content, const QByteArray& hash);
    void showFirstLoad();
    int patientOf(const QString& refPaciente, QString* dbReference = nullptr);
    // The catalogue's code of a file's medicine, whichever of its forms the
    // file carries; the file's own number when the catalogue holds neither.
    int catalogueMedicine(const QString& code);
    void clearScannedPack();
    // What the console says of the last pack refused; empty clears it.
    void setPackRefusal(const QString& text);

    // The machine conversation.
    CapturedBlister captureLoad(int loadRow) const;
    void sendBlister();
    void cancelBlister(bool ask);
    // `machineTold`: the machine has had our cancel already.
    void blisterCancelled(bool byMachine, bool machineTold = false);
    void machineCancelled();
    void cancelledBlisterDone(const CapturedBlister& blister, bool tellMachine, bool stopRun);
    // Filling or Cancelling -> LinkLost, said to the pharmacist: the link
    // dropped, or (`cancelUnanswered`) the machine did not confirm our
    // cancel. Said in a notice that goes once the blister's end is known.
    void blisterEndUnknown(bool cancelUnanswered = false);
    // A close report for the blister cancelled last, read before the
    // machine had another START: the machine made it. It is taken from the
    // kept place as the close is read, its close recorded where every
    // console reads (its file's journal, or its mark), and stored from the
    // event loop before the operator is told.
    // `named`: the close named that blister's patient, whatever STARTs
    // went out since.
    void closedAfterCancel(bool named = false);
    // That blister, closed, stored apart from the run (`marked`: this
    // console holds the mark every console reads of it).
    void storeClosedApart(bool marked);
    // A close that names neither the blister in flight nor the one kept
    // after its cancel: nothing is stored on it, both are left doubtful
    // (the one in flight for the pharmacist to say; the kept one at every
    // console), and it is told.
    // The close names neither blister of this console, or cannot tell the
    // kept cancelled blister from the one in flight (`ambiguous`): neither
    // is stored on it; both are left for the operator, told.
    void closeNamesNeither(int closedPatient, bool ambiguous);
    void closedAfterCancelElsewhere(const CapturedBlister& blister, bool marked);
    // The blister cancelled after its machine was told to fill it may still
    // be closed, filled, by that machine until it is sent another START: it
    // stays this console's. Its load is marked doubtful for every other
    // console (LoadFileAside), the mark held by this console, so that no
    // other console fills it or asks about it; a console stopped meanwhile
    // leaves the mark unheld, and the next console finds the blister
    // doubtful, never fillable. The mark goes with the blister
    // (CapturedBlister::marks). Where its load is kept out: Shared once a
    // mark stands; No (`why`) when the mark cannot be written: its note
    // then stays open, and its file is kept back; nothing when nothing of
    // it needs keeping out (no INIT went out, no machine).
    std::optional<BlisterKept> keepCancelledBlister(const CapturedBlister& blister, QString* why);
    // The machine was sent another START: the cancelled blister can no
    // longer be closed, and its mark and note go.
    void cancelledBlisterGone(const CapturedBlister& gone);
    // The blister has ended: a mark this console holds for it goes (nothing
    // of it is left in doubt), with its note.
    void blisterMarksGo(const CapturedBlister& blister);
    // The doubtful marks this console holds for its own blisters: they keep
    // their loads out at the other consoles only.
    QStringList ownCancelMarks() const;
    void endRun(bool stopService);
    void scheduleNextLoad();
    // The save: one place for what a closed blister writes.
    void finishBlister();
    void showClosedBlistersLeft();
    // `already`, when given: the load stored before (as `knownId`, or of
    // the same patient and period) is not stored again; it says so.
    // `askMachine`: the machine's humidity and temperature go with it (a
    // blister closed just now, not one settled later).
    // `refused`, when given: what the week rule found when it refused the
    // store (a load stored meanwhile, the patient deleted).
    // A store that renamed the patient's record to the file's name keeps
    // what it changed in m_renamedAtStore: its caller says it once what the
    // store owes is done (tellRenamed), never before the blister is marked.
    int saveBlister(const CapturedBlister& blister, QString* error, bool* already = nullptr, int knownId = 0,
                    bool askMachine = true, WeekCheck* refused = nullptr);
    // The rename the last store made, said without a box the run could wait
    // on: a notice, the load's row (when its file is the one shown), and the
    // log. Nothing when that store renamed nothing.
    void tellRenamed(int numCarga, const QString& filePath);
    // The week rule refused the store of the blister the machine closed:
    // nothing is stored, the blister ends, the operator is told without a
    // box, and the run goes on.
    void weekRefusedAtStore(const WeekCheck& refused);
    void blisterDone(const CapturedBlister& blister);
    // A filled blister of this load goes into the database as a stored
    // load (a closed one, one closed after its cancel, a doubt answered
    // filled): one rule for all of them.
    bool storesLoad(const CapturedBlister& blister) const;
    // The stored blister's lines say loaded, and its file's results are
    // written: false when nothing any other console reads says so yet
    // (its file then held back with it, or the run stopped after it).
    bool writeStoredResult(const CapturedBlister& blister);
    void printBlisterLabel(int numCarga, const QList<PendingLoadLine>& lines, const QList<LabelLoadLine>& labels);
    void printSavedLoad(int idRecarga, int numCarga);
    // The labels of load `numCarga` of `patient` did not print (`why`): the
    // operator is told, during a run without stopping the service.
    void labelNotPrinted(int numCarga, const QString& patient, const QString& why);
    // The file handling. A file set aside is so for every console of its
    // load folder (LoadFileAside), and in this workstation's memory; false
    // when the mark for the others cannot be written.
    // `told`: the caller shows the reason itself.
    bool setAside(const QString& path, const QString& reason, bool told = false);
    // Why the file at `path` (its bytes `bytes`, when read) is set aside.
    static std::optional<QString> setAsideReason(const QString& path, const QByteArray* bytes = nullptr)
    {
        return ConsoleLoadFolder::setAsideReason(path, bytes);
    }

    ConsoleSettings m_settings;
    TDispenserTCP* m_machine = nullptr;
    QPointer<QObject> m_machineGuard;
    TDM* m_dm = nullptr;
    labels::LabelOutput* m_labelOutput = nullptr;
    // Labels waiting for the preview, and whether it is open now.
    std::vector<labels::Document> m_heldLabels;
    bool m_showingLabels = false;
    void showHeldLabels();
    OrderFileConverter* m_converter = nullptr;
    LoadFileLineCipher* m_cipher = nullptr;
    QTimer* m_serviceTimer = nullptr;
    QTimer* m_settlingTimer = nullptr;

    // The load folder: its file list and what is known of each file.
    ConsoleLoadFolder m_folder;
    // The same, its timings those of this console now.
    ConsoleLoadFolder& folder();
    QString m_filePath; // the file read: results and deletion go here
    // The files this console has taken from the load folder for its service.
    std::unique_ptr<LoadFileClaims> m_claims;
    // The claimed file written whole since it was taken: its filled
    // blisters go into its results journal.
    QString m_journalFile;
    // Each load file's treatment log, and what that log held before this
    // file was first logged (the record of an earlier load file of the same
    // name): kept ahead of the file's results, never written over, and kept
    // until the file is gone, so that a file read again after another is
    // recorded once. By the file's name: taking the file moves it between the load folder
    // and this console's claim folder, and it is the same file in both.
    QHash<QString, TreatmentLog::Start> m_logStarts;
    QString treatmentLogKey() const;
    // A log not written is said once, naming the file, not only logged:
    // the record the pharmacy keeps of the file would be missing.
    void tellTreatmentLog(const TreatmentLog::Outcome& outcome);
    // The file is gone: a later file of its name starts a record of its own.
    void forgetTreatmentLog();
    // The file's tables, and its results built load by load: a finished
    // blister builds again only its own load, whatever the size of the
    // file, and the file and its treatment log written from one content
    // share one build.
    ConsoleContent m_content;
    QList<ConsoleLoad> m_loads;
    int m_loadRow = -1; // the load shown; the run never reads it
    QList<int> m_shown;
    MemTable m_used;
    std::map<int, ConsoleLabelHeader> m_labelHeaders;
    std::map<std::pair<int, int>, double> m_stock;
    QHash<QString, int> m_catalogueCodes; // catalogueMedicine's answers of one stock check
    // What the operator is told while the service goes on. What keeps a
    // file back and cannot be kept where every console sees it (a mark that
    // cannot be written, read or held; a treatment log that cannot be
    // written) is said by this console once under its key (tellOnce).
    ConsoleNotices m_notices{this, hooks.showNotice, hooks.showError};
    using Stamp = ConsoleLoadFolder::Stamp;
    static Stamp stampOf(const QString& path) { return ConsoleLoadFolder::stampOf(path); }
    static QString doubtKey(const ConsoleLoad& load) { return ConsoleLoadFolder::doubtKey(load); }
    // The file shown is still what this console read or last wrote of it:
    // its size, time and bytes. Results are written into it, or it is
    // deleted, only then.
    bool fileStillAsRead(const QString& path) const;
    // It changed under the run: kept as it is, neither written nor deleted,
    // and said.
    void fileChangedUnderRun(const QString& path);
    // The file at `path` is this console's to write results into or to set
    // aside: taken into its claim folder, or read from outside the load
    // folder. One lying in the load folder is every console's.
    bool holdsFile(const QString& path) const;
    QByteArray m_readHash;
    bool m_changedUnderRun = false;
    // The file shown is one whose check failed, opened for the operator to
    // fix: finishing it leaves its bytes as the operator's editor will find
    // them, until a run of its correct loads is started by hand.
    bool m_shownToFix = false;
    Stamp m_shownStamp; // the file shown, as it was read

    std::unique_ptr<ConsoleRecordPlace> m_recordPlace;
    ConsoleRun m_run;
    // The link to the machine as the run drives it.
    ConsoleRunDriver m_driver{this, m_machine, m_machineGuard, m_run, m_settings, m_notices, hooks.confirm};
    // The file settings of the run, read at its first need.
    mutable std::optional<LoadFileSettings> m_runFileSettings;
    bool m_closing = false; // the destructor gives the files back
    // The way out was taken (leave()): nothing more goes to the machine.
    bool m_leaving = false;
    bool m_leaveAnswered = false; // leave() was given Yes: nobody is there to answer
    bool m_leaveChecked = false; // a check of the way out is queued
    bool m_left = false; // nothing of its run in flight any more: the window may go
    LeaveStep leaveStep();
    void checkLeave();
    bool m_settlingDoubt = false; // an answer for a doubtful blister is being worked out
    bool m_storeRefused = false; // the last closed blister's store was refused by the week rule
    // A serving service stopped only because the link dropped with a blister
    // on the machine: once the machine's own close ends that blister, the
    // service goes on with the other loads, as the operator is told. The
    // operator's answer in its place, or a result that cannot be written,
    // leaves it stopped.
    bool m_serviceResumesAfterLinkLost = false;
    QString m_renamedAtStore; // what the last store changed of its patient's record, not yet said
    ServiceState m_serviceState = ServiceState::Waiting;
    LoadState m_lastLoad = LoadState::NotStarted; // SetEstadoCarga
    LoadState m_shownLoad = LoadState::NotStarted; // as last told
    // The run moved: the load state is told when it changed.
    void runMoved();
    // The last scanned pack.
    QString m_gtinIdMedicamento, m_gtinLote, m_gtinCaducidad, m_gtinNserie;
    QString m_envaseRechazado;
};

} // namespace qorv

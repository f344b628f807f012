#pragma once
// One patient's load screen without widgets: the period and its plan, the
// cut into blisters, and each blister filled on the dispenser, saved with
// its lots, labelled (or written as an exchange file) and followed by the
// next one. The screen (loading/ui/PatientLoadScreen.h) shows its tables and
// forwards its buttons; whatever needs the user or another part goes through
// PatientLoadHooks.
//
// Beyond the classic screen:
// - every wait for the machine, the wait for mode 0 between blisters
//   included, has a bound (ESPERAMAQUINA); past it the start is refused with
//   the not-waiting message;
// - a machine lost while a blister runs cancels the blister on the screen
//   with a message; nothing is saved;
// - the run is an explicit state (PatientLoadRun.h): every command is
//   checked against its table and a refused one says why; the blister in
//   flight is captured by value when its first order goes out and its
//   close, save, lots, labels and photo act on that copy only;
// - a save that fails keeps the filled blister: the screen says so and
//   offers to save it again (ReintentarGuardado) until it is saved or the
//   pharmacist discards it (DescartarBlister, logged with its contents);
//   nothing else runs meanwhile;
// - planning again after a cancel leaves out the blisters of the period
//   already saved, and the doses outside the blister go with the first
//   blister of the period only;
// - "Generar Eiquetas" before every dose is charged names the doses not
//   charged, asks, and saves what the machine placed;
// - one machine runs one patient's blister at a time: "INICIO" on another
//   patient's screen is refused while a run holds the machine;
// - the machine's version is read once before each blister, so every order
//   of a blister takes one form;
// - the finish of a machine blister guides only the hand doses not yet
//   confirmed: a dose guided once in a forced hand filling is not asked
//   again;
// - a machine report naming none of the blister's doses never marks a hand
//   dose charged (the machine never had it), and the safety net waits for
//   the machine's doses only: the hand doses are guided at the finish;
// - whether a blister is filled by hand, and which of its doses are, is
//   the captured blister's, never what is planned after it (a close the
//   machine reports after a cancel stores it with no hand question);
// - a week in course is held for every other desk (LoadPeriodStore.h):
//   recorded in the transaction that lets its blister go out, released
//   when the run ends; a refusal names where it is in course;
// - while the question of "Cancelar" is open, no other blister starts.
#include "data/MemTable.h"
#include "loading/patient/DeskBlisterNote.h"
#include "loading/patient/PatientLoadRules.h"
#include "loading/patient/PatientLoadRun.h"
#include "loading/screens/FillingGuides.h"
#include "loading/shared/LoadPeriodStore.h"
#include "machine/Recarga.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTimer;

namespace qorv {

class TDM;
class TDispenserTCP;
class GroupedStock;

// Pauses and bounds, from section VERSION of the program's INI.
struct PatientLoadTiming {
    int chargeGapMs = 50; // PAUSACARGA: between two charge orders
    int climateRetryMs = 300; // PAUSAHT: after a failed humidity reading
    int betweenBlistersMs = 10000; // ESPERABLISTER: before the next blister asks for mode 0
    int machineWaitMs = 300000; // ESPERAMAQUINA (seconds in the file): the bound of every wait
    int safetyMs = 10000; // SEGURIDADBLISTER: finish when every dose is charged but no close came
    int indicatorMs = 5000; // the connection indicator
    int workshopRepeatMs = 6000; // the workshop's automatic repetition
    int cancelAnswerMs = 3000; // the machine's word on a cancel it reported
    static PatientLoadTiming read();
};

// The settings the screen reads (a snapshot of the preferences; defaults
// when the program keeps none).
struct PatientLoadPrefs {
    int TipoBlister = 1;
    int iPrintBlisterlote = 0;
    int iCheckTH = 1;
    ClimateLimits climate;
    int iCapLoteScan = 0;
    int iCarporLote = 0;
    int iVerPastiCarga = 0;
    int iVerinvenCarga = 0;
    int IValStockExit = 1;
    int iCapWEBCam = 0;
    int iValcargas = 0;
    int iDesInvenNoSPD = 0;
    int iGestionarInventario = 1;
    int IGrupoHomogeneo = 0;
    QString Pais = QStringLiteral("0");
    QString HDMIDir;
    int Idioma = 0;
    static PatientLoadPrefs fromPreferences();
};

struct PatientLoadHooks {
    std::function<void(const QString&)> error; // MensajeError
    std::function<void(const QString&)> warning; // MensajeAviso
    std::function<bool(const QString&)> confirm; // Confirmar; unset: no
    // The blister lot dialog: the lot typed, nothing when cancelled.
    std::function<std::optional<QString>(const QString& caption)> blisterLot;
    // The non-blisterable list (ShowDlgCargaNoEmblistable) over these rows.
    std::function<void(const MemTable& rows, const QString& caption)> nonBlisterable;
    // The labels of a saved load (DespacharEtiquetasRecarga).
    std::function<void(int idRecarga)> printLabels;
    // The main window's load switch and the hosting workspace's lock.
    std::function<void(bool locked)> lock;
    // Later parts, each optional.
    std::function<void(int idRecarga)> programNfc; // AbrirProgramacionNFC
    std::function<void(int idPaciente, int idRecarga)> photo; // CapturarFotoBlister
    std::function<void(int idRecarga)> validate; // LanzarValidacionCarga(id, 1, 1)
    // The filling guide of one hand dose (BlisterManualRedondo,
    // BlisterManualCuadrado, BlisterManualCuadradoDelante): 1 when the
    // operator confirmed it. Unset: every guide counts as cancelled.
    std::function<int(const FillingGuideRequest&)> guide;
    // The patient's stock of one medication (EditarInventarioPaciente with
    // the create-treatment flag). Unset: the dose grid's double click does
    // nothing.
    std::function<void(int idPaciente, int idMedicamento)> editStock;
    // A blister this workstation's machine closed (or may have filled) and
    // its desk never stored, told when a load screen opens: true "the
    // machine filled it", false "it did not", nothing "later" (it is told
    // again at the next opening). Unset: nothing is asked.
    std::function<std::optional<bool>(const QString& text)> blisterLeft;
};

class SignatureRequest;

// The layout of the list of a load's doses outside the blister (not
// blisterable, or the extra take): CDSOtros of the patient and category
// load screens.
void CreateOtrosCDS(MemTable& t);

// Asks the machine for its information record and keeps its software
// version in the connection and in the preferences, which the start screen
// reads to decide whether the category and file panels show: 0 when the
// machine does not answer.
double LeerVersionMaquina(TDispenserTCP* machine);

class PatientLoadController : public QObject {
    Q_OBJECT
public:
    explicit PatientLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent = nullptr);
    ~PatientLoadController() override;

    PatientLoadHooks hooks;
    // The preparation signature asked for when a blister is saved (the
    // program's signature capture); null: none is asked for.
    SignatureRequest* firma = nullptr;
    PatientLoadTiming timing;
    PatientLoadPrefs prefs;
    // Replaces the clock's today (tests).
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    // --- The period controls --------------------------------------------------------------
    QDate startPicked() const { return m_startPicked.value_or(QDate()); }
    QDate endPicked() const { return m_endPicked.value_or(QDate()); }
    bool startShown() const { return m_startPicked.has_value(); }
    int toma() const { return m_toma; }
    QString nSem() const { return m_nSem; }
    int formaBlister() const { return m_formaBlister; }
    // The period controls: refused (with the reason) while a run is on.
    void edtFechaChange(const QDate& d); // the start picker, by hand
    void EdtFechaFChange(const QDate& d); // the end picker, by hand
    void TomaChange(int toma); // take chooser
    void FormaBlisterChange(int forma); // "7x4" / "7x3 Sin Noche"
    void NSemChange(const QString& weeks);
    void setStartBlank(); // FormShow: the start picker shows no date

    // --- Screen -----------------------------------------------------------------------------
    int idPaciente() const { return m_idPaciente; }
    void setIdPaciCode(const QString& id) { m_idPaciCode = id; }
    // FormShow: plan, connection, machine information.
    void FormShow();
    // "Nueva": the show handler again.
    void Nueva1Click();
    // The Enter key: the plan again.
    void EnterKey();
    // Timer1's first tick: the three plan checks.
    void ComprobacionInicial();
    void PrepararRecarga();
    void MostrarDosis();
    // While dosesChanged is emitted for a machine report: the dose it
    // changed (its place in the load), whose row alone was built again;
    // -1 whenever the list was built whole or changed otherwise.
    int reportedDose() const { return m_reportedDose; }
    // While dosesChanged is emitted: the doses are those the list showed
    // (the same, or copies field for field in the same order: the blister
    // taken or captured), and the list was not built again. Stored data is
    // not vouched for: a list that shows some reads it again.
    bool sameDoses() const { return m_sameDoses; }
    bool CerrarCargaSinBlister();

    usState UI_Status() const { return m_state; }
    void setUI_Status(usState s);
    bool UI_DispenserConectado() const { return m_conectado; }
    void setUI_DispenserConectado(bool on);
    // Timer3: the indicator follows the machine.
    void Timer3Timer();
    // Timer3 on or off (a screen that shows the indicator without FormShow).
    void setConnectionPoll(bool on) { indicator(on); }
    bool connectionPolled() const;
    bool exchangeMode() const;
    int tipoCarga() const;

    // --- The run ------------------------------------------------------------------------------
    const PatientLoadRun& run() const { return m_run; }
    // The table, with what lies outside this screen: another run holding
    // the machine refuses "INICIO".
    RunVerdict allows(RunCommand command) const;
    // The refusal a navigation away from this screen gets now; empty when
    // it may go.
    QString navigationRefusal() const { return allows(RunCommand::MainMenu).reason; }
    // The filled blister whose save failed: save it again, or discard it
    // (asked first; logged with its contents; nothing is written).
    bool savePending() const { return m_run.state() == RunState::SaveFailed; }
    void ReintentarGuardado();
    void DescartarBlister();
    // "ETIQUETAS": the labels of the last saved load again.
    void ImprimirClick();
    // "Forzar carga manual" ticked or cleared by the pharmacist.
    bool ICargaManualClick(bool on);

    // --- A run of several patient-weeks (the category load) -------------------------------
    // The next patient-week of a category run: that patient, the week from
    // `start`, all takes. Refused while a run is on.
    // `nombre`: the patient as the run's list shows it.
    bool takePatientWeek(int idPaciente, const QDate& start, const QString& nombre = {});
    // The loads of that patient-week the run saw stored when it planned it
    // (IdsCargasQueCubren): a load covering the week that is not among them
    // was stored meanwhile at another workstation, and the week is not
    // filled. Given after takePatientWeek.
    void setLoadsSeen(std::set<int> ids);
    // The last blister start or save found the period loaded at another
    // workstation meanwhile: nothing was sent or stored, the pharmacist was
    // told, and the next period is planned. Cleared at the next "INICIO".
    bool periodLoadedElsewhere() const { return m_cargadoFuera; }
    // The last blister start found the period in course at another desk
    // (or category run): nothing was sent, the pharmacist was told where.
    // Cleared at the next "INICIO".
    bool periodInCourseElsewhere() const { return m_enCursoFuera; }
    // The last blister start found the patient deleted meanwhile (at
    // another workstation): nothing was sent, the pharmacist was told.
    // Cleared at the next "INICIO".
    bool patientDeletedMeanwhile() const { return m_pacienteEliminado; }
    // The key under which this screen's runs hold their weeks in course.
    QString weekInCourseKey() const { return m_claveEnCurso; }
    // The blisters desks of this workstation left closed and not stored
    // (their program stopped before the store): each told, and, answered by
    // a pharmacist, settled once. Only with no run on. True when one of this
    // screen's patient was settled (the period is planned again);
    // `settled` counts every blister settled.
    bool tellBlistersLeft(int* settled = nullptr);
    // The weeks this screen holds in course are released: its run ended (a
    // category's run calls it at its own end).
    void liberarSemanasEnCurso();
    // The menu command that finishes a blister now, as the screen's menu
    // names it (the messages point to it).
    QString finishNowCaption = QStringLiteral("Generar Eiquetas");
    // The reminder device is programmed after each saved blister (a
    // category run programs none).
    bool programsReminder = true;
    // Set, the run's one exchange file: "INICIO" does not delete it, and
    // each saved blister of the run is added to it.
    QString runExchangeFile;
    // The run remembers blisters of this patient-week saved already (a
    // cancelled week taken up again).
    bool remembersWeek(int idPaciente, const QDate& start) const;
    // Set by such a run once its start checks passed: the machine was
    // checked once (connection, humidity and temperature, waiting) and the
    // exchange question asked once, so each blister takes the run's
    // readings instead of asking again, and an exchange blister is neither
    // asked about nor reported done one by one.
    struct RunStartChecks {
        int humedad = 0;
        int temperatura = 0;
    };
    std::optional<RunStartChecks> runChecked;
    // The run that holds the machine for this screen's blisters: a category
    // run holds it from its start to its end, across its patient-weeks and
    // the pauses between them, so nothing else starts on the machine there.
    // Null: this screen's own run holds it.
    const void* machineRunOwner = nullptr;
    // Such a run also watches each START: when the machine has not reported
    // the blister started after `relaunchTicks` ticks of `relaunchTickMs`
    // and is waiting (mode 0) again, the pharmacist is asked whether to send
    // the same blister again. 0 ticks: not watched.
    int relaunchTicks = 0;
    int relaunchTickMs = 1000;
    bool relaunchWatching() const;
    // Set by such a run: a week the week rule refuses as a blister starts
    // or is stored (stored or in course elsewhere, its patient deleted) is
    // said through it, never in a box the run would wait on; the run leaves
    // that week out and goes on. Unset (the patient's own screen): an
    // error box, once the run has stopped.
    std::function<void(const QString& text)> weekLeftOut;

    // --- Filling -----------------------------------------------------------------------------
    void InicioClick();
    void IniciarBlister();
    void EnviarDosis();
    // "Cancelar": while a blister is prepared or the run waits between
    // blisters the run stops there (DetenerAntesDelBlister); while the
    // machine fills, the machine is told to cancel the blister. False when
    // refused or not confirmed.
    bool Cancelar1Click();
    void CancelarRecarga();
    // The machine reports a cancel of the blister it fills: ended only once
    // it confirms the cancel; a close that comes first saves the blister.
    void machineCancelled();
    // Stops the run before its next blister is sent: nothing of it goes
    // out, the period is planned again without the blisters saved, and the
    // pharmacist is told.
    void DetenerAntesDelBlister();
    // The blister on the machine ends as it would (saved, or cancelled by
    // the machine), and the run stops before the next one.
    void DetenerTrasBlister();
    bool stopAfterBlister() const { return m_stopAfterBlister; }
    // A question about stopping the run is open (this screen's "Cancelar",
    // or the category's): the next blister waits for its answer, so nothing
    // more goes to the machine under it. Every hold is released once.
    void holdRun();
    void releaseRun();
    bool runHeld() const { return m_holds > 0; }
    void GenerarEiquetas1Click();
    void BTAceptMediClick(); // "INICIAR" of the tablets panel
    // The dose grid's double click: the row's stock, then the plan again,
    // back on that medication's row.
    void DBGrid1DblClick(int row);
    // The other grid's click: a treatment ending within 15 days is told.
    void DBGrid2CellClick(int row);
    // "INICIO TEST": the log is deleted (asked first once the first test
    // ran and the last has not). False when it was kept.
    bool IdSerieClick();
    bool forzarCargaManual = false; // "Forzar carga manual"
    bool IForzarMedi = false; // "Forzar uso del medicamento escaneado"
    // Leaving: false when the operator kept the screen. With a blister on
    // the machine the answer takes the road of "Cancelar": the machine is
    // told, the blister kept until it answers, and leaveReady() tells the
    // screen to go once its end is known (stored, or cancelled as the
    // machine confirmed). A blister whose end cannot be known here (the
    // link lost, or asked again while the machine says nothing) is left to
    // this workstation's note, its week held, and the screen goes at once.
    bool Salir();
    // Whether the last leave question was answered yes (false when it was
    // not asked).
    bool leaveAnsweredYes() const { return m_leaveAnsweredYes; }
    // The session ends: leaving's road, with nobody there to answer (the
    // blister cancelled as on yes, nothing shown in a box, only logged).
    // True when the screen may go now; otherwise leaveReady() comes once the
    // blister's end is known, or once it is handed to this workstation's
    // note when the machine gives no word on the cancel within its wait.
    bool leaveUnasked();
    // The session is ending: what the screen would ask or tell goes to the
    // log, not to a box nobody answers.
    bool unattended() const { return m_unattended; }
    // The answer to the leave question was yes: the screen goes once the
    // blister's end is known.
    bool leaving() const { return m_leaving; }
    void FinalizarBlister();
    void ImprimirEtiquetas();
    // Hand filling of the blister's hand doses (load type 1, or every dose
    // with "Forzar carga manual"), one guide each; with `finish` the blister
    // is then finished. False when the operator cancelled (the blister is
    // then cancelled and the period planned again).
    bool CargaManual(bool finish);
    // The guide request of a dose (lot, expiry and serial only when loading
    // by lot).
    FillingGuideRequest guideRequest(const TDosis& dose) const;

    // Machine events (hooked while the screen is active).
    void DispenserChangeState(const TArrayPastillas& counts, int total, int current, enum_DispenserMode mode,
                              const QString& product);
    void DispenserValBarcode(const QString& idMedicamento, const QString& code);
    void DispenserClose(int idPaciente);
    void DispenserLost();
    void hookMachine();
    void unhookMachine();

    // The checks: true refuses the start.
    bool ComprobarTratamientoMalDefinido();
    bool ComprobarCaducados();
    bool ComprobarTratamientoIndefinido();
    bool ComprobarMaquinaDesconectada();
    bool ComprobarHumedadTemperatura(int& humedad, int& temperatura);
    bool ComprobarPastillasSuficientes();
    bool ComprobarMaquinaEnEspera();
    // The machine's checks before a blister starts: connection, version,
    // humidity and temperature (their corrected readings returned), and
    // the machine waiting.
    bool ComprobarMaquinaParaCargar(int& humedad, int& temperatura);
    bool AvisarFinCargaManual();

    // --- Workshop mode ([TALLER] TEST) --------------------------------------------------------
    bool workshop() const { return m_workshop; }
    bool repetir = false; // "REPETIR"
    bool descontarInventario = false; // "DESCONTAR INVENTARIO"
    bool testMode = false; // "TEST" (ticks "REPETIR")
    int repeticiones() const { return m_repeatTag; }
    QString repetirCaption() const { return m_repeatCaption; }
    QString ComprobarTestsPendientes();
    void setTestMode(bool on);

    // --- What the screen shows ------------------------------------------------------------------
    TRecarga& recarga() { return *m_recarga; }
    const TRecarga& recargaSave() const { return *m_recargaSave; }
    MemTable& CDSRecarga() { return m_cdsRecarga; }
    MemTable& CDSOtros() { return m_cdsOtros; }
    MemTable& CDSPastillasUsadas() { return m_usadas; }
    int NumBlisCarga() const { return m_numBlis; }
    int CurNumblisCarga() const { return m_curBlis; }
    int NummediporBlister() const { return m_nummediporBlister; }
    // The dose grid's "BLISTER" column: only for a patient whose
    // NumMediporBlister is set and not 0.
    bool blisterNumberShown() const { return m_blisterNumberShown; }
    QDate FCarga() const { return m_fCarga; }
    QDate FCargaF() const { return m_fCargaF; }
    int iRow() const { return m_iRow; }
    // No blister is being filled (BlisterFinalizado).
    bool BlisterFinalizado() const { return !m_run.inFlight(); }
    int IdrecargaSave() const { return m_idRecargaSave; }
    QString HDMIFilename() const { return m_hdmiFile; }
    bool CargaCerrada() const { return m_cargaCerrada; }
    bool waitingForMachine() const { return m_waiting; }
    // "INICIO": by the state, or again after a refused machine check.
    bool inicioShown() const;
    bool safetyTimerActive() const;
    bool labelsMenuShown() const { return m_labelsMenu; } // "Generar Eiquetas"
    bool inventoryShown() const { return m_inventoryShown; }
    bool pillsPanelShown() const { return m_pillsPanel; } // Panel3
    bool chargingPanelShown() const { return m_chargingPanel; } // PMediEnCarga
    QString lastError() const { return m_lastError; }
    // The last pack of this blister the screen refused: which and why
    // (empty when none, or once a pack is accepted).
    QString envaseRechazado() const { return m_envaseRechazado; }

signals:
    void dosesChanged();
    void stateChanged(int state);
    void connectionChanged(bool on);
    void periodChanged();
    void usedPillsChanged();
    void packRefusalChanged();
    void panelsChanged();
    void waitingChanged(bool waiting);
    void blisterSaved(int idRecarga);
    // The run changed state: what is allowed changed with it.
    void runChanged();
    // The blister the screen was left under has ended: the screen goes.
    void leaveReady();

private:
    // The grid row of a dose in the blister, and what the grids show of it.
    std::vector<QVariant> blisterDoseRow(const TDosis& d, int orden) const;
    // The cells of that row a machine report changes (what is still to load,
    // the state, whether it is loaded, whether it is right), in this order.
    std::array<QVariant, 4> blisterDoseState(const TDosis& d) const;
    bool caducado(const TDosis& d) const;
    bool finCercano(const TDosis& d, QString* texto) const;
    void showReportedDose(int row);
    // The grid row of the dose at `orden` of the load, -1 when it has none.
    int rowOfDose(int orden) const;
    // The lists show what MostrarDosis would build from the working load's
    // doses as they are now: no dose changed and no list was written since.
    bool listsShowDoses() const;
    // A product name folded as the machine's reports give it (patientMachineName).
    QString machineNameOf(const QString& name) const;
    void markListsShown();
    // The lists stand for doses that are those they show: told as shown.
    void showSameDoses();
    // The list is shown: the dose in work, the safety net, the signal.
    void dosesShown();
    // Says why `command` is refused, true then.
    bool refuse(RunCommand command);
    // False, with why, when another run holds the machine.
    bool startRun();
    // The run ends (`how`: Ended, EndedCancelled or EndedStored).
    void stopRun(RunEvent how = RunEvent::Ended);
    // What the screen says of the last pack refused; empty clears it.
    void setPackRefusal(const QString& text);
    // The dose a pack scanned by lot is for: the machine's medicine, the
    // dose in work when it is that one, else its first dose not finished.
    struct ScannedDose {
        QString idMedicamento;
        QString lote;
        QDate caducidad;
    };
    ScannedDose doseOfScan(const QString& idMedicamento) const;
    const void* runOwner() const { return machineRunOwner ? machineRunOwner : this; }
    // Takes blister n of the cut into the working load.
    void takeBlister(int n);
    // The blister in flight, captured under the patient's reference and name
    // (read when not given).
    void captureBlister();
    void captureBlister(const QString& refPaciente, const QString& nombre);
    // The lists show the captured blister's own doses; `shownAlready`: they
    // show those very doses now, and stand.
    void showCaptured(bool shownAlready = false);
    void GuardarBlister();
    void afterSave(CapturedPatientBlister& b, int id);
    // After a blister is stored; `afterCancel`: it was one the machine
    // closed after its cancel, whose run had ended.
    void continueRun(bool afterCancel);
    void fail(const QString& text);
    // A week the week rule refused: weekLeftOut's, or an error box.
    void weekRefused(const QString& text);
    void warn(const QString& text);
    bool ask(const QString& text);
    void lock(bool on);
    void broadcast(bool on);
    void indicator(bool on);
    void readMachineVersion();
    bool pause(int ms);
    bool waitForMachineIdle();
    // The blister in flight ends on the screen; one that had gone to the
    // machine stays closable until its next START.
    void endRunOnScreen();
    // A close report for the blister cancelled last, before any START
    // since: the machine made it, and it is saved now. False when the
    // report is not for that blister.
    bool closedAfterCancel();
    // The run stops before its next blister, nothing said.
    void stopBeforeNextBlister();
    // A blister of this screen the machine has or may have, not ended.
    bool blisterOnMachine() const;
    // The blister whose end cannot be known here stays in this
    // workstation's note, its week held; the screen may go (true).
    bool handBlisterOver();
    // The run ends and the machine is let go: the screen may go.
    void finishLeaving();
    // Leaving, and the run over: leaveReady() from the event loop.
    void leaveOnceEnded();
    // After a cancel: the period planned again without the blisters saved,
    // the run off, the indicator and discovery on again.
    void replanAfterCancel();
    int FilaDosisEnCarga() const;
    TDosisPtr doseOfRow(int row) const;
    bool TodasDosisFinalizadas() const;
    void RegistrarPastillasCargadas();
    void RecordarTomaExtra();
    void ComprobarCargaSinTratamiento();
    // The all-takes week the last run stopped part way through (its start
    // and end), when it has not begun yet.
    std::optional<std::pair<QDate, QDate>> semanaCortada();
    void recuperarBlistersGuardados();
    // The loads covering the period as the pharmacist sees it planned.
    void notarCargasVistas();
    // Before a blister goes out: false (nothing sent, the refusal dealt
    // with) when its period was loaded elsewhere meanwhile or cannot be read.
    bool periodoLibre(const QString& nombre);
    // What this screen asks of the week (LoadPeriodStore's rule): the loads
    // covering it seen when it was planned account for it (this screen's
    // own saves among them); `excepto`: the load being saved. Read on the
    // caller's transaction. Throws DatabaseError.
    WeekAsk preguntaSemana(int idPaciente, const QDate& desde, const QDate& hasta, int toma, int excepto = 0);
    // The period was loaded elsewhere: told, nothing more of it is filled,
    // the next period planned. `filled`: the blister was filled already.
    // The period is taken by value: the screen's own is planned anew before
    // the refusal names the week it refuses.
    void periodoCargadoFuera(QString paciente, QDate desde, QDate hasta, const std::vector<StoredLoad>& cargas,
                             bool filled);
    // The period is in course at another desk: told where, nothing sent; a
    // pharmacist at the screen itself may release it.
    void periodoEnCursoFuera(const QString& paciente, const WeekInCourse& w);
    // A blister a stopped desk left, settled as the pharmacist answered:
    // filled, stored through this screen's save (the week it held released
    // in the store's own transaction) unless a load covering its week was
    // stored meanwhile; not filled, its week released. Its note goes once
    // the outcome is written; otherwise it stays, and what failed is told.
    bool settleBlisterLeft(DeskBlisterNote::Left& left, bool filled);
    // The stored load's id, or -1 with `error`, and `fuera` the loads that
    // covered its week (nothing stored then).
    int storeBlisterLeft(CapturedPatientBlister& b, std::vector<StoredLoad>& fuera, QString& error);

    void addTablet(MemTable& table, const QVariantList& key);
    void clearPack();
    QVariant paciente(const QString& column) const;
    // Several columns of the patient's row, read together (nulls when it
    // cannot be read).
    QVariantList paciente(const QStringList& columns) const;
    void setTipoCarga(int value);
    void relaunchTick();
    void relanzarBlister();

    TDM* m_dm = nullptr;
    QPointer<TDispenserTCP> m_machine;
    std::unique_ptr<TRecarga> m_recarga;
    std::unique_ptr<TRecarga> m_recargaSave;
    std::unique_ptr<GroupedStock> m_stockLotes;
    MemTable m_cdsRecarga, m_cdsOtros, m_usadas;
    QString m_idPaciCode;
    int m_idPaciente = 0;
    std::optional<QDate> m_startPicked, m_endPicked;
    int m_toma = 0;
    QString m_nSem = QStringLiteral("1");
    int m_formaBlister = 0;
    bool m_cambioManual = false;
    int m_numBlis = 0, m_curBlis = 1, m_nummediporBlister = 9999;
    bool m_blisterNumberShown = false;
    QStringList m_lineasNoPlanificadas; // the lines the last plan left out, as the pharmacist reads them
    int m_blisOffset = 0; // blisters of the period saved before this cut
    QString m_periodoAvisado; // the period whose earlier blisters were announced
    // The loads that covered the period when it was planned for the
    // pharmacist, and this screen's own saves since; the key names the
    // patient, period and take they were read for.
    QString m_cargasVistasKey;
    std::set<int> m_cargasVistas;
    bool m_cargadoFuera = false;
    bool m_enCursoFuera = false;
    bool m_pacienteEliminado = false;
    QString m_nombreEnLista; // the patient as a category run's list shows it
    QString m_claveEnCurso;
    bool m_semanaEnCurso = false; // a week is recorded in course under that key
    std::set<int> m_semanaCuenta; // the stored loads that spoke for it then
    QDate m_fCarga, m_fCargaF;
    int m_iRow = 0;
    int m_reportedDose = -1;
    // Each dose as its row was last built whole (by its place in the load),
    // what else the rows were built from, and the list's revision after the
    // last write: a report that changed only a dose's count and state
    // rewrites those cells alone.
    struct RowsBuilt {
        std::map<int, TDosis> doses;
        quint64 revision = 0;
        bool gestion = false;
        int carporLote = 0;
        QDate fCarga;
    } m_rowsBuilt;
    std::vector<int> m_doseSlots; // the grid's field of each value a dose row puts
    mutable QHash<QString, QString> m_machineNames; // product names as the machine gives them back
    // Each row's product as the machine names it, as of the list's revision:
    // every report looks the reported product up among the rows.
    struct RowMachineNames {
        quint64 revision = ~quint64(0);
        std::vector<QString> names;
    };
    mutable RowMachineNames m_rowMachineNames;
    // The row the current dose's values were read from, and the list's
    // revision then: a report that changed only state cells keeps them.
    struct CurrentRead {
        quint64 revision = ~quint64(0);
        int row = -1;
    } m_currentRead;
    const std::vector<QString>& rowMachineNames() const;
    bool m_sameDoses = false;
    // What the lists were last built from, and their revisions then.
    struct ListsShown {
        const TRecarga* from = nullptr;
        quint64 doses = 0, others = 0;
    } m_listsShown;
    usState m_state = usLoaded;
    bool m_conectado = false;
    // The connection box has turned the load type at least once: from then
    // on the machine's answer, not the preferences as last read, decides.
    bool m_conectadoDecide = false;
    bool m_gestionInventario = true;
    bool m_conInventario = true;
    bool m_cargaCerrada = false;
    bool m_ivalSock = false;
    int m_idRecargaSave = -1;
    QString m_hdmiFile;
    QString m_curIdMedicamento, m_curLote, m_curNSerie;
    QDate m_curCaducidad;
    double m_curPorcion = 1.0;
    QString m_gtinId, m_gtinLote, m_gtinCad, m_gtinSerie;
    QString m_maqProductName;
    bool m_barcodePending = false;
    QString m_envaseRechazado;
    bool m_labelsMenu = false;
    bool m_inventoryShown = false;
    bool m_pillsPanel = false;
    bool m_chargingPanel = false;
    bool m_waiting = false;
    bool m_inicioForced = false;
    bool m_hooked = false;
    bool m_locked = false;
    int m_tipoCargaLocal = 1;
    PatientLoadRun m_run;
    QTimer* m_safety = nullptr; // TAccionFinalizarBlister
    QTimer* m_indicator = nullptr; // Timer3
    QTimer* m_repeat = nullptr; // Timer2
    QTimer* m_relaunch = nullptr; // watches a START until the blister starts
    int m_relaunchCount = 0;
    bool m_startSignal = false; // the machine reported the blister in flight started
    bool m_relaunchBusy = false;
    std::optional<quint64> m_cancelAsking; // the blister (epoch) the machine is asked about a cancel of
    bool m_stopAfterBlister = false;
    bool m_leaving = false; // left with a blister on the machine: the screen goes once its end is known
    bool m_handedOver = false; // its blister left to this workstation's note, its week held
    bool m_leaveAnsweredYes = false;
    bool m_unattended = false; // the session ends: nobody to ask or tell
    int m_holds = 0;
    std::optional<quint64> m_heldStart; // the run (epoch) whose next blister waits for the hold's end
    bool m_workshop = false;
    int m_vueltas = 0;
    int m_repeatTag = 0;
    QString m_repeatCaption;
    qint64 m_inicioMs = 0;
    QString m_lastError;
};

} // namespace qorv

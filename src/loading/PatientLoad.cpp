/*
 * Plans one patient's load for a period, shows it in two lists and guards the start of the run
 * that fills the blisters. Changes of period, take or blister shape pass a refusal check and end
 * in PrepararRecarga, which rebuilds dates, doses and lists. The run state in m_run decides what
 * is allowed; a start claims the machine link and a stop releases it, unless an outer run owns it.
 * Machine reports arrive through hooks set at construction. Waits run an event loop, so code after
 * them must check that the run and the object still exist.
 */
#include "loading/PatientLoad.h"

#include "loading/PatientLoadDetail.h"

#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadSave.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "loading/CategoryLoad.h"
#include "loading/ConsoleStore.h"
#include "loading/LoadFile.h"
#include "loading/LoadFileSettings.h"
#include "loading/LoadFileWriter.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterNumber.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/WeekPattern.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <QTimer>

#include <iterator>

namespace qorv {


namespace {

// The fields a dose row of the blister grid puts, in this order: found once
// in the grid, then put by position.
namespace doseslot {
// The values index both the names below and the slot vector filled in the constructor, so a new
// field goes at the same place in both lists. Count stays last because it gives the length.
enum : int {
    IdMedicamento, IDMedicamentoT, NBlisterCarga, TipoCarga, orden, Dosis, Disponible, Porcion, Carga, SPD, Falta,
    Descripcion, Posologia, Lote, Caducidad, Nserie, ProductName, Estado, Finalizado, TfinTrata, FinCercano,
    iaviso, IavisoMP, IavisoBli, laviso, Medicamento, icorrect, Count
};
constexpr const char* names[] = {
    "IdMedicamento", "IDMedicamentoT", "NBlisterCarga", "TipoCarga", "orden", "Dosis", "Disponible", "Porcion",
    "Carga", "SPD", "Falta", "Descripcion", "Posologia", "Lote", "Caducidad", "Nserie", "ProductName", "Estado",
    "Finalizado", "TfinTrata", "FinCercano", "iaviso", "IavisoMP", "IavisoBli", "laviso", "Medicamento",
    "icorrect"
};
// Stops the build when a name is missing or extra. Two names in swapped order pass unnoticed, so
// the order has to be kept by hand.
static_assert(std::size(names) == Count);
} // namespace doseslot

IniKey patientLoadKey(const char* name, const char* def)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString::fromLatin1(def)};
}

} // namespace

// Lays out the list of doses that stay out of the blister. MostrarDosis fills it by field name, so
// a field renamed here has to be renamed there too.
void CreateOtrosCDS(MemTable& t)
{
    for (const char* f : {"SPD", "Medicamento", "Posologia", "Estado", "Notas", "Descripcion", "TfinTrata"})
        t.addField(QString::fromLatin1(f), FieldType::WideText);
    t.addField(QStringLiteral("ICorrect"), FieldType::Boolean);
    t.addField(QStringLiteral("Toma5"), FieldType::Boolean);
    t.addField(QStringLiteral("Carga"), FieldType::Float);
    t.createDataSet();
}

// --- settings -------------------------------------------------------------------------------------

PatientLoadTiming PatientLoadTiming::read()
{
    PatientLoadTiming t;
    // Zero, negative or unreadable settings fall back to the default, so a setting cannot switch a
    // wait off: ESPERABLISTER=0 still gives 10000 ms.
    const auto positive = [](const IniKey& k, int def) {
        const int v = k.readInt(def);
        return v > 0 ? v : def;
    };
    t.chargeGapMs = positive(patientLoadKey("PAUSACARGA", "50"), 50);
    t.climateRetryMs = positive(patientLoadKey("PAUSAHT", "300"), 300);
    t.betweenBlistersMs = positive(patientLoadKey("ESPERABLISTER", "10000"), 10000);
    // The one wait that is set in seconds: the default of 300 becomes 300000 ms.
    t.machineWaitMs = positive(patientLoadKey("ESPERAMAQUINA", "300"), 300) * 1000;
    t.safetyMs = positive(patientLoadKey("SEGURIDADBLISTER", "10000"), 10000);
    return t;
}

// Takes a snapshot. A preference changed while the screen is open is not seen until it is read
// again, as ComprobarHumedadTemperatura does for the climate limits. With no preferences loaded,
// the struct's own defaults stand.
PatientLoadPrefs PatientLoadPrefs::fromPreferences()
{
    PatientLoadPrefs p;
    if (!Preferences)
        return p;
    const TPreferences& s = *Preferences;
    p.TipoBlister = s.TipoBlister;
    p.iPrintBlisterlote = s.iPrintBlisterlote;
    p.iCheckTH = s.iCheckTH;
    p.climate = {s.HumedadMinima, s.HumedadMaxima, s.TemperaturaMinima, s.TemperaturaMaxima, s.Varihumedad,
                 s.Varitemperatura};
    p.iCapLoteScan = s.iCapLoteScan;
    p.iCarporLote = s.iCarporLote;
    p.iVerPastiCarga = s.iVerPastiCarga;
    p.iVerinvenCarga = s.iVerinvenCarga;
    p.IValStockExit = s.IValStockExit;
    p.iCapWEBCam = s.iCapWEBCam;
    p.iValcargas = s.iValcargas;
    p.iDesInvenNoSPD = s.iDesInvenNoSPD;
    p.iGestionarInventario = s.iGestionarInventario ? 1 : 0;
    p.IGrupoHomogeneo = s.IGrupoHomogeneo;
    p.Pais = s.Pais;
    p.HDMIDir = s.HDMIDir;
    // The language is kept as text in the preferences. An empty or non-numeric one becomes 0,
    // because toInt answers 0 when it cannot convert.
    p.Idioma = s.Idioma.trimmed().toInt();
    return p;
}

// --- life -----------------------------------------------------------------------------------------------

PatientLoadController::PatientLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent)
    : QObject(parent)
    , m_dm(dm)
    , m_machine(machine)
    , m_recarga(std::make_unique<TRecarga>())
    , m_recargaSave(std::make_unique<TRecarga>())
{
    timing = PatientLoadTiming::read();
    prefs = PatientLoadPrefs::fromPreferences();
    // This copy is used only while no preferences are loaded; otherwise tipoCarga() and
    // setTipoCarga() work on the shared object. The fallback of 1 is loading by hand, the type
    // also set when the machine is not connected.
    m_tipoCargaLocal = Preferences ? Preferences->TipoCarga : 1;
    m_workshop = inikeys::WorkshopTest.readInt(0) == 1;

    // Ends a blister whose closing report does not come. dosesShown starts this timer once the
    // machine's doses are finished and stops it when that no longer holds. The state is tested
    // again at the timeout, so a blister closed in the meantime is not finished a second time.
    m_safety = new QTimer(this);
    m_safety->setObjectName(QStringLiteral("TAccionFinalizarBlister"));
    m_safety->setSingleShot(true);
    connect(m_safety, &QTimer::timeout, this, [this] {
        if (m_run.state() != RunState::Filling)
            return;
        LogWrite(QStringLiteral(": CARGA: no close from the machine, the blister is finished by the screen"));
        // The state leaves Filling before FinalizarBlister runs, so a refresh of the list during
        // the finish cannot start this timer again.
        setRunState(RunState::Saving);
        m_labelsMenu = false;
        emit panelsChanged();
        FinalizarBlister();
    });
    m_relaunch = new QTimer(this);
    m_relaunch->setObjectName(QStringLiteral("TimerRelanzar"));
    connect(m_relaunch, &QTimer::timeout, this, &PatientLoadController::relaunchTick);
    m_indicator = new QTimer(this);
    m_indicator->setObjectName(QStringLiteral("Timer3"));
    connect(m_indicator, &QTimer::timeout, this, &PatientLoadController::Timer3Timer);
    m_repeat = new QTimer(this);
    m_repeat->setObjectName(QStringLiteral("Timer2"));
    m_repeat->setSingleShot(true);
    // The conditions are tested again at the timeout, because the user or another run may have
    // acted since the timer was started. startRun claims the machine first, so the plan is rebuilt
    // only for a run that can go on.
    connect(m_repeat, &QTimer::timeout, this, [this] {
        if (m_run.active() || !allows(RunCommand::Start) || !startRun())
            return;
        PrepararRecarga();
        IniciarBlister();
    });

    // The fields the dose grid shows first, in its order; the grid's
    // columns follow the table's.
    for (const char* f : {"SPD", "Medicamento"})
        m_cdsRecarga.addField(QString::fromLatin1(f), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("Carga"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("Falta"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("Estado"), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("NBlisterCarga"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("Disponible"), FieldType::Float);
    m_cdsRecarga.addField(QStringLiteral("Porcion"), FieldType::Float);
    m_cdsRecarga.addField(QStringLiteral("icorrect"), FieldType::Boolean);
    m_cdsRecarga.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("IDMedicamentoT"), FieldType::Integer);
    for (const char* f : {"Dosis", "Descripcion", "Posologia", "TfinTrata"})
        m_cdsRecarga.addField(QString::fromLatin1(f), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("iaviso"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("laviso"), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("IavisoMP"), FieldType::Boolean);
    m_cdsRecarga.addField(QStringLiteral("IavisoBli"), FieldType::Boolean);
    for (const char* f : {"Lote", "Nserie", "Caducidad"})
        m_cdsRecarga.addField(QString::fromLatin1(f), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("TipoCarga"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("orden"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("ProductName"), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("Finalizado"), FieldType::Boolean);
    // The treatment ends within 15 days of the load's start.
    m_cdsRecarga.addField(QStringLiteral("FinCercano"), FieldType::Boolean);
    m_cdsRecarga.createDataSet();
    // Taken once the table is complete, since the slots are positions in the field order above.
    // blisterDoseRow, dosesShown and the row searches use them instead of looking names up at
    // every report.
    m_doseSlots = fieldSlots(m_cdsRecarga, doseslot::names);

    CreateOtrosCDS(m_cdsOtros);

    CreatePastillasUsadasCDS(m_usadas);
    // Hooked last, so that no report meets tables or timers that are not built yet.
    hookMachine();
}

PatientLoadController::~PatientLoadController()
{
    // A pause still waiting in its event loop compares epochs, so this makes it answer false and
    // the code behind it stops.
    m_run.bumpEpoch();
    // Releasing in this object's own name leaves a claim held by a different owner in place.
    releaseMachine(m_machine.data(), this);
    unhookMachine();
}

// Subscribes to the machine's reports once; m_hooked turns a second call into nothing. The
// handlers test m_hooked too, so that a report already on its way when unhookMachine runs is
// dropped.
void PatientLoadController::hookMachine()
{
    if (!m_machine || m_hooked)
        return;
    m_hooked = true;
    TDispenserTCP* m = m_machine.data();
    connect(m, &TDispenser::stateChanged, this,
            [this](const TArrayPastillas& counts, int total, int current, enum_DispenserMode mode, const QString& p) {
                if (m_hooked)
                    DispenserChangeState(counts, total, current, mode, p);
            });
    connect(m, &TDispenser::barcodeValidated, this, [this](const QString& id, const QString& code) {
        if (m_hooked)
            DispenserValBarcode(id, code);
    });
    connect(m, &TDispenser::loadClosed, this, [this](int id) {
        if (m_hooked)
            DispenserClose(id);
    });
    // These are plain callbacks, not signals: an assignment replaces what was there, so one screen
    // at a time holds them and unhookMachine has to clear them.
    m->OnCancel = [](QObject*) {};
    m->OnClientConnect = [](QObject*) {};
    QPointer<PatientLoadController> self(this);
    // The loss is handled on the next turn of the event loop, not inside the machine's own
    // callback. The screen may be destroyed before the callback or before the delayed call, so the
    // guarded pointer is tested in both.
    m->OnClientDisconnect = [self](QObject*) {
        if (self)
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->DispenserLost();
            });
    };
}

void PatientLoadController::unhookMachine()
{
    if (!m_hooked)
        return;
    // Cleared before the machine is tested, so the object counts as unhooked even when the machine
    // was destroyed first and there is nothing left to disconnect.
    m_hooked = false;
    if (!m_machine)
        return;
    disconnect(m_machine.data(), nullptr, this, nullptr);
    m_machine->OnCancel = nullptr;
    m_machine->OnClientConnect = nullptr;
    m_machine->OnClientDisconnect = nullptr;
}

// --- helpers -----------------------------------------------------------------------------------------------

void PatientLoadController::fail(const QString& text)
{
    // Kept and logged whether or not a screen has set the hook, so the reason is still there when
    // nobody shows it.
    m_lastError = text;
    LogWrite(QStringLiteral(": CARGA: ") + text);
    if (hooks.error)
        hooks.error(text);
}

// Differs from fail in leaving no line in the log; refuse writes its own line before calling it.
void PatientLoadController::warn(const QString& text)
{
    m_lastError = text;
    if (hooks.warning)
        hooks.warning(text);
}

// Without a confirm hook the answer is no, so nothing that needs the user's consent goes ahead
// unattended.
bool PatientLoadController::ask(const QString& text)
{
    return hooks.confirm && hooks.confirm(text);
}

void PatientLoadController::lock(bool on)
{
    // Only what this screen locked is unlocked by it: another screen's
    // idle plan never frees the navigation a running load holds.
    if (on == m_locked && !on)
        return;
    // A repeated lock reaches the hook again; only a repeated unlock was dropped above.
    m_locked = on;
    if (hooks.lock)
        hooks.lock(on);
}

// --- the run -----------------------------------------------------------------------------------------------

RunVerdict PatientLoadController::allows(RunCommand command) const
{
    // Another owner matters only for a start that uses the machine: load type 0 without forced
    // hand filling. The holder is compared with runOwner(), so a machine already claimed for this
    // same run does not block its next start.
    RunVerdict v = m_run.check(command);
    if (v && command == RunCommand::Start && m_machine && tipoCarga() == 0 && !forzarCargaManual) {
        const void* owner = machineOwner(m_machine.data());
        if (owner && owner != runOwner())
            return {false, patientLoadText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE")};
    }
    return v;
}

// A guard for the handlers: true means the command was refused, logged and explained to the user,
// and the caller has to return without changing anything.
bool PatientLoadController::refuse(RunCommand command)
{
    const RunVerdict v = allows(command);
    if (v)
        return false;
    LogWrite(QStringLiteral(": CARGA: %1 refused while %2").arg(runCommandName(command), runStateName(m_run.state())));
    warn(v.reason);
    return true;
}

void PatientLoadController::setRunState(RunState state)
{
    m_run.setState(state);
    emit runChanged();
}

// Answers false, with the run state untouched, when another owner holds the machine. With hand
// filling forced the claim is still tried, but failing to get it does not stop the start.
bool PatientLoadController::startRun()
{
    // The check and the claim are one step: a wait of this screen that ran
    // the event loop since "INICIO" may have let another run take the machine.
    if (m_machine && tipoCarga() == 0 && !claimMachine(m_machine.data(), runOwner()) && !forzarCargaManual) {
        fail(patientLoadText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
        return false;
    }
    // State and lock are both set before runChanged goes out, so a listener finds the run fully
    // started.
    m_run.setState(RunState::Preparing);
    lock(true);
    emit runChanged();
    return true;
}

// Brings the run back to idle. The request to stop after the current blister is cleared as well,
// or it would carry over and end the next run early.
void PatientLoadController::stopRun()
{
    m_stopAfterBlister = false;
    m_run.setState(RunState::Idle);
    // A run of several patient-weeks lets the machine go at its own end.
    if (!machineRunOwner)
        releaseMachine(m_machine.data(), this);
    lock(false);
    emit runChanged();
}

void PatientLoadController::broadcast(bool on)
{
    if (m_machine)
        m_machine->SetBroadcast(on);
}

void PatientLoadController::indicator(bool on)
{
    if (on)
        m_indicator->start(timing.indicatorMs);
    else
        m_indicator->stop();
}

QVariant PatientLoadController::paciente(const QString& column) const
{
    return paciente(QStringList{column}).value(0);
}

// Reads several columns with one statement. The answer has one entry for each column asked for,
// even without a patient, without a matching row or after a database error; those entries are then
// null variants, so callers can index the list without testing its size.
QVariantList PatientLoadController::paciente(const QStringList& columns) const
{
    QVariantList out(columns.size());
    if (!m_dm || m_idPaciente == 0)
        return out;
    try {
        // Column names cannot be bound as parameters, so they are joined into the text, each in
        // double quotes; only the patient id is bound.
        QSqlQuery& q = runCachedStatement(m_dm->mainDb(),
                                          QStringLiteral("SELECT \"%1\" FROM Paciente WHERE idPaciente = :id")
                                              .arg(columns.join(QStringLiteral("\", \""))),
                                          {{QStringLiteral("id"), m_idPaciente}});
        while (q.next())
            for (int i = 0; i < columns.size(); ++i)
                out[i] = q.value(i);
        // The cached statement outlives this call, so its reading is ended here; left active, it
        // would go on holding its result.
        q.finish();
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        return QVariantList(columns.size());
    }
    return out;
}

int PatientLoadController::tipoCarga() const
{
    return Preferences ? Preferences->TipoCarga : m_tipoCargaLocal;
}

void PatientLoadController::setTipoCarga(int value)
{
    // In memory only: the indicator never changes the stored preference.
    m_tipoCargaLocal = value;
    if (Preferences)
        Preferences->TipoCarga = value;
}

bool PatientLoadController::exchangeMode() const
{
    return prefs.TipoBlister == 3 && tipoCarga() == 1;
}

bool PatientLoadController::safetyTimerActive() const
{
    return m_safety->isActive();
}

// Sleeps while events run; false when the blister run ended meanwhile or
// the screen is going.
bool PatientLoadController::pause(int ms)
{
    // Taken before the wait: a run that ends meanwhile changes the epoch, and the caller learns
    // that it must not go on. At the end self is tested before the epoch, because m_run cannot be
    // read once the object has been deleted inside the loop.
    const quint64 epoch = m_run.epoch();
    const QPointer<PatientLoadController> self(this);
    QEventLoop loop;
    // A negative wait counts as zero, which still lets pending events run before the loop ends.
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
    return self && epoch == m_run.epoch();
}

void PatientLoadController::readMachineVersion()
{
    if (!m_machine)
        return;
    QString v;
    // The machine is tested again after the call, in case it went away meanwhile. The C locale
    // reads 2.5 with a point whatever the workstation's language, and text that is not a number
    // gives 0.
    if (m_machine->Getversion(v) && m_machine)
        m_machine->setSoftVersion(QLocale::c().toDouble(v.trimmed()));
}

// --- period controls --------------------------------------------------------------------------------------

void PatientLoadController::setStartBlank()
{
    // With no start picked, the next PrepararRecarga may again offer the week of an interrupted
    // load.
    m_startPicked.reset();
}

void PatientLoadController::edtFechaChange(const QDate& d)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    m_startPicked = d;
    // The manual mark makes PrepararRecarga keep to the picked dates: it then looks neither for an
    // interrupted week nor for the end of the last load of a single take.
    m_cambioManual = true;
    PrepararRecarga();
}

void PatientLoadController::EdtFechaFChange(const QDate& d)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    m_endPicked = d;
    m_cambioManual = true;
    PrepararRecarga();
}

void PatientLoadController::TomaChange(int toma)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    // A take outside the range is pulled to its nearest end, so 7 becomes 4; 0 stands for all
    // takes together.
    m_toma = std::clamp(toma, 0, 4);
    // With the manual mark cleared, the end of the new take's last load is read again and passed
    // to the period calculation.
    m_cambioManual = false;
    PrepararRecarga();
}

void PatientLoadController::FormaBlisterChange(int forma)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    m_formaBlister = forma == 1 ? 1 : 0;
    m_cambioManual = false;
    PrepararRecarga();
}

void PatientLoadController::NSemChange(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    // For all takes the text is only stored, without a new plan. For a single take it moves the
    // end date, counting both ends: 2 weeks from 1 March end on 14 March, 7 * 2 - 1 = 13 days
    // later.
    if (m_toma == 0) {
        m_nSem = weeks;
        return;
    }
    m_nSem = weeks.trimmed().isEmpty() ? QStringLiteral("1") : weeks;
    bool ok = false;
    int n = m_nSem.trimmed().toInt(&ok);
    // Text that is not a number, or a number below 1, counts as one week for the end date.
    if (!ok || n < 1)
        n = 1;
    m_endPicked = startPicked().addDays(7 * n - 1);
    PrepararRecarga();
}

// --- showing and planning ---------------------------------------------------------------------------------

void PatientLoadController::Nueva1Click()
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    FormShow();
}

void PatientLoadController::EnterKey()
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    PrepararRecarga();
}

// Asks the machine for its version and stores it in the machine object and in the preferences.
// Without a machine or an answer the version is 0, and that is stored too;
// ComprobarMaquinaEnEspera then relies on the last known mode instead of asking for the status.
double LeerVersionMaquina(TDispenserTCP* machine)
{
    QPointer<TDispenserTCP> guard(machine);
    double vuPC = 0;
    if (guard) {
        TDispenser::MachineInfo info;
        // The guard is looked at again after the call because the machine may be destroyed while
        // it runs.
        if (guard->GetINFO(info) && guard)
            vuPC = QLocale::c().toDouble(info.ver_uPc.trimmed());
        if (guard)
            guard->vuPC = vuPC;
    }
    if (Preferences)
        Preferences->vuPC = vuPC;
    return vuPC;
}

// Starts afresh for the active patient: take, picked dates and the manual mark are dropped before
// planning, so the period is calculated and an interrupted week can be offered.
void PatientLoadController::FormShow()
{
    if (m_dm && !m_idPaciCode.isEmpty())
        m_dm->Paciente_SelByID(m_idPaciCode);
    m_idPaciente = m_dm ? m_dm->idPacienteActivo() : 0;
    m_toma = 0;
    m_startPicked.reset();
    m_endPicked.reset();
    m_cambioManual = false;
    PrepararRecarga();
    m_labelsMenu = false;
    broadcast(true);
    setUI_DispenserConectado(m_machine && m_machine->IsAlive());
    // Lets ComprobacionInicial give its warnings once more for this showing.
    m_ivalSock = false;
    indicator(true);
    LeerVersionMaquina(m_machine);
    emit panelsChanged();
}

// Runs three checks at most once for each showing. Their answers are not used: here they only
// inform the user and block nothing. The mark is set first, so a message that lets events run does
// not bring the checks up twice.
void PatientLoadController::ComprobacionInicial()
{
    if (m_ivalSock)
        return;
    m_ivalSock = true;
    ComprobarPastillasSuficientes();
    ComprobarTratamientoMalDefinido();
    ComprobarCaducados();
}

// Rebuilds everything from the database in a fixed order: period, stock, plan, removal of doses
// already saved, blister numbering, lists, state. m_recarga is the plan on show, and m_recargaSave
// is the copy whose blisters are numbered. A database error is logged or reported, and the method
// goes on with what it has, so the lists and the state still match m_recarga.
void PatientLoadController::PrepararRecarga()
{
    if (m_dm && m_idPaciente == 0)
        m_idPaciente = m_dm->idPacienteActivo();
    const QVariant icon = paciente(QStringLiteral("IConInven"));
    // A missing or blank IConInven counts as managed stock; only a value that converts to 0 turns
    // it off. Since paciente() answers null on a database error, a failed reading counts as
    // managed too.
    m_gestionInventario = icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0;
    m_conInventario = m_dm && m_idPaciente ? PacienteConInventario(m_dm->mainDb(), m_idPaciente) : true;
    m_recarga = std::make_unique<TRecarga>();
    m_cargaCerrada = false;

    // The period.
    LoadPeriodInput in;
    in.today = today();
    in.toma = m_toma;
    in.manualChange = m_cambioManual;
    in.startPicked = m_startPicked;
    in.endPicked = m_endPicked;
    in.nSem = m_nSem;
    try {
        // Finds the end of the last load of exactly this take, where last means the highest
        // refRecarga and not the latest date. No patient, no load or an unreadable end gives
        // nullopt, so the calculation gets no earlier end to continue from.
        const auto lastEnd = [&](int toma) -> std::optional<QDate> {
            if (!m_dm || !m_idPaciente)
                return std::nullopt;
            const QVariant ref = m_dm->fgleerdato(
                QStringLiteral("SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = :p AND Toma = :t"),
                {{QStringLiteral("p"), m_idPaciente}, {QStringLiteral("t"), toma}});
            if (ref.isNull())
                return std::nullopt;
            const QDate d = dbToDate(m_dm->fgleerdato(
                QStringLiteral("SELECT FechaFin FROM Recarga WHERE idPaciente = :p AND refRecarga = :r"),
                {{QStringLiteral("p"), m_idPaciente}, {QStringLiteral("r"), ref}}));
            return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
        };
        in.lastAllTakesEnd = lastEnd(0);
        if (m_toma != 0 && !m_cambioManual)
            in.lastTakeEnd = lastEnd(m_toma);
        // A run stopped part way through a week (a screen closed after a
        // cancel) goes on with that week, not the next one.
        if (m_toma == 0 && !m_cambioManual && !in.startPicked)
            if (const std::optional<std::pair<QDate, QDate>> cortada = semanaCortada()) {
                // Handed over as if the user had picked these dates, so the calculation receives
                // the interrupted week through its usual inputs.
                in.startPicked = cortada->first;
                in.endPicked = cortada->second;
            }
        const LoadPeriod p = CalcularPeriodoCarga(in);
        m_fCarga = p.start;
        m_fCargaF = p.end;
        m_nSem = p.nSem;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        // Without a readable history the period becomes the seven days from today, counting today.
        m_fCarga = today();
        m_fCargaF = m_fCarga.addDays(6);
    }
    // The calculated dates become the picked ones, so a later change of one date keeps the other
    // as shown. It also means that an interrupted week is looked for again only after the start
    // has been cleared.
    m_startPicked = m_fCarga;
    m_endPicked = m_fCargaF;
    m_iRow = 0;
    emit periodChanged();

    // The plan, for the load type the machine allows now: a plan made while
    // the indicator still showed an earlier answer would cut hand doses for
    // a machine blister (or the reverse).
    if (m_machine)
        setUI_DispenserConectado(m_machine->IsAlive());
    PlanOutcome outcome;
    if (m_dm && m_idPaciente) {
        try {
            // Runs before the grouped stock and the planning data are read, so that both readings
            // come after its update.
            ActualizarInventario(*m_dm, m_idPaciente, m_fCarga);
            m_stockLotes.reset();
            // Grouped stock is built only when loading by lot; otherwise the planner receives a
            // null pointer.
            if (prefs.iCarporLote == 1)
                m_stockLotes = std::make_unique<GroupedStock>(InventarioPacienteAgrupado(*m_dm, m_idPaciente));
            m_recarga->FormaBlister = m_formaBlister;
            LoadSettings s = LoadSettings::fromPreferences();
            // The load type follows the connection just tested above, and the lot option follows
            // the screen's own preferences, whatever the stored settings say.
            s.TipoCarga = tipoCarga();
            s.iCarporLote = prefs.iCarporLote;
            outcome = PlanificarRecarga(*m_recarga, LeerDatosPlanificacion(*m_dm, m_idPaciente), m_fCarga, m_fCargaF,
                                        m_toma, s, m_stockLotes.get());
            for (const PlanProblem& p : outcome.problems)
                LogWrite(QStringLiteral(": CARGA: ") + p.medicamento + QStringLiteral(": ") + p.reason);
        } catch (const DatabaseError& e) {
            fail(e.text());
        }
    }
    // Filled in again here because planning is skipped without a patient and cut short by a
    // database error; the plan carries its patient and dates in those cases too.
    m_recarga->FormaBlister = m_formaBlister;
    m_recarga->idPaciente = m_idPaciente;
    m_recarga->FechaInicio = m_fCarga;
    m_recarga->FechaFin = m_fCargaF;
    // The doses of this period already in a saved blister are not planned
    // again: a cancel after blister 1 fills only what is left.
    m_run.setPeriod(periodKey(m_idPaciente, m_fCarga, m_fCargaF, m_toma, m_formaBlister));
    // Has to follow setPeriod, since the saved blisters it asks for belong to the period set
    // there, and to precede the loop below, which removes the doses it restores as saved.
    recuperarBlistersGuardados();
    // Goes backwards because deleting a dose moves the later ones down; going forwards would skip
    // the dose after each deletion.
    for (int i = m_recarga->DosisCount() - 1; i >= 0; --i)
        if (m_run.savedInPeriod(*m_recarga->GetDosis(i)))
            m_recarga->Delete(i);
    m_recargaSave = std::make_unique<TRecarga>();
    m_nummediporBlister = LimiteMedicamentosBlister(paciente(QStringLiteral("NumMediporBlister")));
    // Copied after the removal, so only the doses still to be filled are numbered into blisters.
    m_recarga->CopyTo(*m_recargaSave);
    m_numBlis = m_recargaSave->NumerarBlisters(m_nummediporBlister);
    // Blisters saved earlier are kept as an offset: with 2 saved, the offset is 2 while m_curBlis
    // starts again at 1.
    m_blisOffset = m_run.savedBlisters();
    m_curBlis = 1;
    MostrarDosis();
    setUI_Status(usLoaded);
    // Comes last because closing the date sets usCompleted, which the usLoaded above would
    // otherwise overwrite.
    ComprobarCargaSinTratamiento();
}

// Returns the week of the patient's last load of all takes when only part of its blisters was
// saved. A week that began before today is not offered, nor is one with none or all of its
// blisters saved.
std::optional<std::pair<QDate, QDate>> PatientLoadController::semanaCortada()
{
    if (!m_dm || !m_idPaciente)
        return std::nullopt;
    const std::vector<QVariantMap> ultima = m_dm->rows(
        QStringLiteral("SELECT FechaInicio, FechaFin FROM Recarga WHERE idPaciente = :p AND COALESCE(Toma, 0) = 0 "
                       "ORDER BY refRecarga DESC, idRecarga DESC LIMIT 1"),
        {{QStringLiteral("p"), m_idPaciente}});
    if (ultima.empty())
        return std::nullopt;
    const QDate inicio = dbToDate(rowValue(ultima.front(), QStringLiteral("FechaInicio")));
    QDate fin = dbToDate(rowValue(ultima.front(), QStringLiteral("FechaFin")));
    if (!inicio.isValid() || inicio < today())
        return std::nullopt;
    const SavedWeek w = SemanaGuardada(*m_dm, m_idPaciente, inicio);
    if (w.saved <= 0 || w.complete())
        return std::nullopt;
    // A missing end, one before the start or one more than six days after it is replaced by a full
    // week: a start of 3 March with an end of 20 March gives 9 March.
    if (!fin.isValid() || fin < inicio || fin > inicio.addDays(6))
        fin = inicio.addDays(6);
    return std::make_pair(inicio, fin);
}

void PatientLoadController::recuperarBlistersGuardados()
{
    // This screen saved nothing of the period: what an earlier run saved
    // of it is read from the database (the notes "n/N" of its loads, as the
    // category run reads them), so that only the blisters not yet saved are
    // planned, and numbered on from them.
    if (!m_dm || !m_idPaciente || m_run.savedBlisters() > 0)
        return;
    try {
        const SavedWeek w = SemanaGuardada(*m_dm, m_idPaciente, m_fCarga);
        if (w.saved <= 0 || w.complete())
            return;
        // Each stored line is reduced to a key of medicine, portion, extra-take mark and SPD mark.
        // restoreSaved hands the set to the run, and PrepararRecarga then asks savedInPeriod about
        // each planned dose.
        std::set<QString> guardados;
        for (const QVariantMap& l : m_dm->rows(
                 QStringLiteral("SELECT L.IDMEDICAMENTO, L.MEDICAMENTO, L.TOMA5, L.SPD FROM RecargaLinea L "
                                "INNER JOIN Recarga R ON R.idRecarga = L.IDRECARGA WHERE R.idPaciente = :p "
                                "AND R.FechaInicio = :f AND COALESCE(R.Toma, 0) = :t"),
                 {{QStringLiteral("p"), m_idPaciente}, {QStringLiteral("f"), m_fCarga}, {QStringLiteral("t"), m_toma}}))
            guardados.insert(medicationKey(rowValue(l, QStringLiteral("IDMEDICAMENTO")).toInt(),
                                           CalcPorcion_toma(rowValue(l, QStringLiteral("MEDICAMENTO")).toString()),
                                           rowValue(l, QStringLiteral("TOMA5")).toInt() != 0,
                                           rowValue(l, QStringLiteral("SPD")).toInt() != 0));
        m_run.restoreSaved(w.saved, std::move(guardados));
        LogWrite(QStringLiteral(": CARGA: ") + QString::number(w.saved) + u'/' + QString::number(w.total)
                 + QStringLiteral(" blisters of ") + m_fCarga.toString(Qt::ISODate) + QStringLiteral(" already saved"));
        // PrepararRecarga comes through here on many changes, so the period last warned about is
        // remembered and the user is not told twice in a row about the same one. It is marked only
        // when there is a hook to show the warning.
        if (m_periodoAvisado != m_run.period() && hooks.warning) {
            m_periodoAvisado = m_run.period();
            hooks.warning(patientLoadText("WRN_CARGA_INTERRUMPIDA",
                                          "LA CARGA DE ESTE PERIODO SE INTERRUMPIO: YA SE HAN GUARDADO %1 DE %2 BLISTERES. "
                                          "SE SIGUE CON LOS QUE FALTAN")
                              .arg(w.saved)
                              .arg(w.total));
        }
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
    }
}

// Offers to close a date for which nothing was planned. It asks only for all takes and only when
// the patient has rows in SPD; if that count cannot be read, it does not ask.
void PatientLoadController::ComprobarCargaSinTratamiento()
{
    // A period whose blisters are all saved is loaded, not a date without
    // doses.
    if (!m_dm || !m_idPaciente || m_recarga->DosisCount() > 0 || m_toma != 0 || m_run.savedBlisters() > 0)
        return;
    try {
        if (m_dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), m_idPaciente}})
                .toInt()
            == 0)
            return;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        return;
    }
    const QString q = patientLoadText("QST_CERRAR_CARGA_1", "NO EXISTE CARGA PARA LA FECHA : ") + u' '
        + m_fCarga.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("\n\r")
        + patientLoadText("QST_CERRAR_CARGA_2", "¿QUIRES DAR COMO FINALIZADO LA CARGA PARA ESTA FECHA?");
    if (ask(q))
        CerrarCargaSinBlister();
}

// Records the week as done without filling a blister. The patient's last load number and the new
// Recarga row are written in one transaction, because the number must not move on without its
// load. On failure it reports the error and answers false, leaving the screen's state as it was.
bool PatientLoadController::CerrarCargaSinBlister()
{
    if (!m_dm || !m_idPaciente)
        return false;
    QSqlDatabase db = m_dm->mainDb();
    try {
        Transaction t(db);
        // A patient without a previous load reads as 0, so the first number is 1.
        const int numero = paciente(QStringLiteral("NumeroUltimaCargaRealizada")).toInt() + 1;
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("FechaUltimaCargaRealizada"), m_fCarga},
                    {QStringLiteral("NumeroUltimaCargaRealizada"), numero}},
                   QStringLiteral("idPaciente = :pid"), {{QStringLiteral("pid"), m_idPaciente}});
        // Two digits of the year: 2025 gives 25 and 2005 gives 5. The blister number pads that to
        // 05, while Bano receives the plain number.
        const int ano = m_fCarga.year() % 100;
        const int correAno = Get_Recarga_Vcorre_ano(db, m_idPaciente, ano);
        const int correFarma = Get_Recarga_Vcorre_ano_Farma(db, ano);
        const LoadSettings s = LoadSettings::fromPreferences();
        const QString numeroBlister = NumeroBlisterRecarga(
            QString::number(numero), QStringLiteral("%1").arg(ano, 2, 10, QLatin1Char('0')), QString::number(correAno),
            QString::number(correFarma), paciente(QStringLiteral("refPaciente")).toString(), m_fCarga,
            BlisterNumberPreferences{s.INBlisterFormat, s.Pais, s.ofCP, s.COFM});
        const QDate hoy = today();
        insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                  {{QStringLiteral("idPaciente"), m_idPaciente},
                   {QStringLiteral("refRecarga"), numero},
                   {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
                   {QStringLiteral("FechaInicio"), m_fCarga},
                   {QStringLiteral("FechaFin"), m_fCarga.addDays(6)},
                   {QStringLiteral("Estado"), 9},
                   {QStringLiteral("idTipoBlister"), 0},
                   {QStringLiteral("idTratamiento"), 0},
                   {QStringLiteral("Notas"), QString()},
                   {QStringLiteral("Toma"), 0},
                   {QStringLiteral("idUsuario"), m_dm->Usuario() ? QVariant(m_dm->Usuario()->id) : QVariant()},
                   {QStringLiteral("Humedad"), m_recarga->Humedad},
                   {QStringLiteral("Temperatura"), m_recarga->Temperatura},
                   {QStringLiteral("TomasRetornadas"), 0},
                   {QStringLiteral("ComprimidosRetornados"), 0},
                   {QStringLiteral("FechaEntrega"), hoy},
                   {QStringLiteral("FechaRetornado"), hoy},
                   {QStringLiteral("FechaRecogida"), hoy},
                   {QStringLiteral("Bano"), ano},
                   {QStringLiteral("BNCorreAno"), correAno},
                   {QStringLiteral("BNcorreAnoFarma"), correFarma},
                   {QStringLiteral("BFRefRecarga"), numeroBlister}});
        t.commit();
    } catch (const DatabaseError& e) {
        fail(e.text());
        return false;
    }
    // Keeps ComprobarTratamientoIndefinido from reporting the empty list as an undefined
    // treatment. The next PrepararRecarga clears it.
    m_cargaCerrada = true;
    setUI_Status(usCompleted);
    return true;
}

// --- grids -------------------------------------------------------------------------------------------------------

bool PatientLoadController::caducado(const TDosis& d) const
{
    // Expired is measured against the period's last day, not against today. For a period ending on
    // 10 March, a date of 10 March is expired and 11 March is not. A date that cannot be read does
    // not count as expired.
    const QDate c = patientDoseDate(d.Caducidad);
    return c.isValid() && c < m_fCargaF.addDays(1);
}

// Writes the end date to texto whenever the treatment has one, near or not, and leaves texto alone
// otherwise; callers use the empty text to tell the cases apart. The answer is true for an end
// fewer than 15 days after the period's start: 14 days is near, 15 is not. Years from 2500 on
// count as no end.
bool PatientLoadController::finCercano(const TDosis& d, QString* texto) const
{
    const QDate f = patientDoseDate(d.Ttrata_fin);
    if (!f.isValid() || f.year() >= 2500)
        return false;
    *texto = d.Ttrata_fin;
    return m_fCarga.daysTo(f) < 15;
}

// Builds the grid row of one blister dose. The full list and a single machine report both come
// here, so a dose looks the same either way. The index i is the dose's place in m_recarga; stored
// as orden, it is the way back from a row to its dose.
std::vector<QVariant> PatientLoadController::blisterDoseRow(const TDosis& d, int i) const
{
    QString fin;
    const bool cercano = finCercano(d, &fin);
    // The row in the grid's field order: built for every machine report.
    std::vector<QVariant> r(m_cdsRecarga.fieldCount());
    // A field that is not put stays null, such as TfinTrata for a treatment without an end.
    const auto put = [&](int slot, QVariant v) { r[m_doseSlots[slot]] = std::move(v); };
    QString med = QString::number(d.IDMedicamento_R) + u' ' + d.ProductName_R;
    QString product = d.ProductName_R;
    // FilaDosisEnCarga compares this product text with the name held in m_maqProductName, so a
    // change in how it is built also changes which row a report finds.
    product.remove(QLatin1Char(';'));
    product.replace(QChar(0xE1), QLatin1Char('A')).replace(QChar(0xC1), QLatin1Char('A'));
    put(doseslot::IdMedicamento, d.IDMedicamento_R);
    put(doseslot::IDMedicamentoT, d.idMedicamento);
    put(doseslot::NBlisterCarga, d.NBlisterCarga);
    put(doseslot::TipoCarga, d.TipoCarga);
    put(doseslot::orden, i);
    put(doseslot::Dosis, d.strDosis);
    put(doseslot::Disponible, d.AvailablePills);
    put(doseslot::Porcion, d.Porcion.toDouble());
    put(doseslot::Carga, d.TotalPills);
    put(doseslot::SPD, QStringLiteral("SI"));
    // What the machine has not placed yet (it reports the pills placed).
    put(doseslot::Falta, std::max(0, d.ChargedPills > 0 ? d.TotalPills - d.ChargedPills : d.TotalPills));
    put(doseslot::Descripcion, d.Descripcion);
    if (!d.Posologia.isEmpty())
        put(doseslot::Posologia, d.PosologiaEtiqueta);
    if (m_gestionInventario) {
        put(doseslot::Lote, d.Lote);
        put(doseslot::Caducidad, d.Caducidad);
        put(doseslot::Nserie, d.Nserie);
        // When loading by lot, the lot, expiry and serial number go into both texts, so that two
        // rows of the same medicine from different lots can be told apart.
        if (prefs.iCarporLote == 1) {
            const QString cad = patientDoseDate(d.Caducidad).toString(QStringLiteral("MM/yyyy"));
            med = QString::number(d.IDMedicamento_R) + QStringLiteral("  ") + patientLoadText("CAPTION_LOTE", "LOTE")
                + QStringLiteral("  ( ") + d.Lote + QStringLiteral("  ") + cad + QStringLiteral("  ") + d.Nserie
                + QStringLiteral(" ) ") + d.ProductName_R;
            product += u' ' + patientLoadText("CAPTION_LOTE", "LOTE") + QStringLiteral(" ( ") + u' ' + d.Lote + u' ' + u' '
                + cad + u' ' + d.Nserie + u' ' + u')';
        }
    }
    put(doseslot::ProductName, product);
    const bool exp = caducado(d);
    QString estado = exp ? patientLoadText("MSG_MedicamentoCaducado", "Caducado") : TextoEstadoDosis(d.Mode, m_conInventario);
    // A badly defined treatment takes precedence over the expired text, which in turn takes
    // precedence over the dose's own state.
    if (d.Mode == dm_error_spd)
        estado = patientLoadText("MSG_MedicamentoSPDNodefinido", "SPD mal");
    put(doseslot::Estado, estado);
    put(doseslot::Finalizado, d.Mode == dm_Charged);
    if (!fin.isEmpty()) {
        put(doseslot::TfinTrata, fin);
        put(doseslot::FinCercano, cercano);
        if (cercano)
            med += QStringLiteral("  (") + fin + u')';
    }
    QString laviso;
    if (d.iaviso == 1) {
        put(doseslot::iaviso, 1);
        laviso = d.laviso;
        med += QStringLiteral("  (") + d.laviso + u')';
    }
    // Adds one warning to both texts: on a new line in laviso, unless it is the first, and in
    // brackets behind the medicine's name.
    const auto addAviso = [&](const QString& text) {
        laviso = laviso.isEmpty() ? text : laviso + u'\n' + text;
        med += QStringLiteral("  (") + text + u')';
    };
    if (d.iavisoMP) {
        put(doseslot::IavisoMP, true);
        addAviso(patientLoadText("CAPTION_MANIPULAR_PRECAUCION", "¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    }
    if (d.iavisoBli) {
        put(doseslot::IavisoBli, true);
        addAviso(patientLoadText("CAPTION_INFO_BLISTER", "¡¡¡ MEDICACION EMBLISTADA!!!"));
    }
    put(doseslot::laviso, laviso);
    put(doseslot::Medicamento, med);
    // With managed stock, an expired dose or one in dm_error makes the row incorrect. Without it
    // only a badly defined treatment does, even though the state text may still read as expired.
    bool correcto = !(exp || d.Mode == dm_error || d.Mode == dm_error_spd);
    if (!m_gestionInventario)
        correcto = d.Mode != dm_error_spd;
    put(doseslot::icorrect, correcto);
    return r;
}

// Splits the plan in two: doses for the blister go to m_cdsRecarga, while extra takes and doses
// marked as not SPD go to m_cdsOtros. Both tables are emptied first, so a row number kept from
// before may point to another dose; orden is what identifies it.
void PatientLoadController::MostrarDosis()
{
    m_cdsRecarga.emptyDataSet();
    m_cdsOtros.emptyDataSet();
    for (int i = 0; i < m_recarga->DosisCount(); ++i) {
        const TDosisPtr dp = m_recarga->GetDosis(i);
        const TDosis& d = *dp;
        if (!d.SPD || d.toma5) {
            QString fin;
            const bool cercano = finCercano(d, &fin);
            QVariantMap r;
            r[QStringLiteral("ICorrect")] = true;
            r[QStringLiteral("Toma5")] = d.toma5;
            r[QStringLiteral("SPD")] = QStringLiteral("NO");
            QString med = QString::number(d.idMedicamento) + u' ' + d.ProductName;
            QString pos = d.Posologia;
            if (d.toma5) {
                pos = QString::number(d.TotalPills) + QStringLiteral("  ") + patientLoadText("STR_TOMAEXTRA", "TOMA EXTRA")
                    + QStringLiteral(" (") + d.PosologiaEtiqueta + u')';
                r[QStringLiteral("Carga")] = d.TotalPills;
            }
            if (!fin.isEmpty()) {
                r[QStringLiteral("TfinTrata")] = fin;
                if (cercano)
                    med += QStringLiteral("  (") + fin + u')';
            }
            r[QStringLiteral("Medicamento")] = med;
            r[QStringLiteral("Posologia")] = pos;
            r[QStringLiteral("Descripcion")] = d.Descripcion;
            // A dose outside the blister shows expiry and dm_error only when it is an extra take
            // or iDesInvenNoSPD is 1. Otherwise it stays marked as correct with no state text.
            if (prefs.iDesInvenNoSPD == 1 || d.toma5) {
                if (caducado(d)) {
                    r[QStringLiteral("Estado")] = patientLoadText("MSG_MedicamentoCaducado", "Caducado");
                    r[QStringLiteral("ICorrect")] = false;
                } else if (d.Mode == dm_error) {
                    r[QStringLiteral("Estado")] = TextoEstadoDosis(dm_error, m_conInventario);
                    r[QStringLiteral("ICorrect")] = false;
                }
            }
            m_cdsOtros.append(r);
            continue;
        }
        m_cdsRecarga.appendValues(blisterDoseRow(d, i));
    }
    // Noted before dosesChanged goes out, so a listener that asks listsShowDoses gets the answer
    // for the new rows.
    markListsShown();
    dosesShown();
}

void PatientLoadController::showReportedDose(int row)
{
    // A machine report changes one dose: its row alone is built again, as
    // the whole list would build it.
    const int orden = m_cdsRecarga.value(row, QStringLiteral("orden")).toInt();
    m_cdsRecarga.setRowValues(row, blisterDoseRow(*m_recarga->GetDosis(orden), orden));
    markListsShown();
    // Set only while dosesChanged goes out, which lets a listener tell one changed dose from a
    // rebuilt list; -1 means no single dose.
    m_reportedDose = orden;
    dosesShown();
    m_reportedDose = -1;
}

// Row and dose index part as soon as a dose goes to the other list: with doses 0 and 2 in the
// blister and dose 1 outside, dose 2 is in row 1. A dose that is not in the blister list gives -1.
int PatientLoadController::rowOfDose(int orden) const
{
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (m_cdsRecarga.value(r, QStringLiteral("orden")).toInt() == orden)
            return r;
    return -1;
}

void PatientLoadController::markListsShown()
{
    m_listsShown = {m_recarga.get(), m_cdsRecarga.revision(), m_cdsOtros.revision()};
}

// True while both tables still hold what was last written from the present m_recarga. A plan
// object replaced by PrepararRecarga or a later change to either table's revision makes it false.
bool PatientLoadController::listsShowDoses() const
{
    return m_listsShown.from && m_listsShown.from == m_recarga.get() && m_listsShown.doses == m_cdsRecarga.revision()
        && m_listsShown.others == m_cdsOtros.revision();
}

// Both ways of refreshing the blister list end here. It keeps the selected row within the list,
// copies that row's values to the current dose members, starts or stops the timer that finishes a
// blister, and only then tells listeners.
void PatientLoadController::dosesShown()
{
    if (m_iRow < 0 || m_iRow >= m_cdsRecarga.rowCount())
        m_iRow = 0;
    if (m_cdsRecarga.rowCount() > 0) {
        const auto field = [this](int slot) { return m_cdsRecarga.value(m_iRow, m_doseSlots[slot]); };
        m_curIdMedicamento = field(doseslot::IdMedicamento).toString();
        m_curLote = field(doseslot::Lote).toString();
        m_curNSerie = field(doseslot::Nserie).toString();
        const QDate c = patientDoseDate(field(doseslot::Caducidad).toString());
        if (c.isValid())
            m_curCaducidad = c;
        m_curPorcion = field(doseslot::Porcion).toDouble();
    }
    // The safety net runs exactly while every dose row is finished and a
    // blister is running.
    if (TodasDosisFinalizadas() && m_run.state() == RunState::Filling) {
        // A timer already running is not started again, so further reports after the last dose do
        // not keep pushing the finish back.
        if (!m_safety->isActive())
            m_safety->start(timing.safetyMs);
    } else {
        m_safety->stop();
    }
    emit dosesChanged();
}

bool PatientLoadController::TodasDosisFinalizadas() const
{
    // The hand doses are guided at the finish, so the safety net waits for
    // the machine's doses only.
    const int finalizado = m_doseSlots[doseslot::Finalizado], tipo = m_doseSlots[doseslot::TipoCarga];
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (!m_cdsRecarga.value(r, finalizado).toBool() && m_cdsRecarga.value(r, tipo).toInt() == 0)
            return false;
    // A list that is empty or holds only hand doses also counts as finished; dosesShown therefore
    // asks for the Filling state as well.
    return true;
}

TDosisPtr PatientLoadController::doseOfRow(int row) const
{
    if (row < 0 || row >= m_cdsRecarga.rowCount())
        return nullptr;
    // The plan is indexed by the row's orden and not by the row number, since doses outside the
    // blister have no row here.
    return m_recarga->GetDosis(m_cdsRecarga.value(row, QStringLiteral("orden")).toInt());
}

QString PatientLoadController::machineNameOf(const QString& name) const
{
    // The rows are matched at every report: each name is folded once.
    const auto known = m_machineNames.constFind(name);
    if (known != m_machineNames.cend())
        return *known;
    // The cache is emptied as a whole once it holds more than 4096 names. That costs only time,
    // since a forgotten name is folded again when next asked for.
    if (m_machineNames.size() > 4096)
        m_machineNames.clear();
    return *m_machineNames.insert(name, patientMachineName(name));
}

int PatientLoadController::FilaDosisEnCarga() const
{
    // A product name decides first: the first row whose folded name is equal is taken, whether
    // finished or not. Without a name, or when no row matches, the search goes on to the first
    // machine dose still open.
    if (!m_maqProductName.isEmpty()) {
        const QString wanted = machineNameOf(m_maqProductName);
        const int product = m_doseSlots[doseslot::ProductName];
        for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
            if (machineNameOf(m_cdsRecarga.value(r, product).toString()) == wanted)
                return r;
    }
    // The first row not charged; rows are the blister's doses in load order.
    // A report naming no dose of ours belongs to a dose the machine fills:
    // a hand dose is never sent to it, so its report never charges one.
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r) {
        const TDosisPtr d = doseOfRow(r);
        if (d && d->Mode != dm_Charged && d->TipoCarga == 0)
            return r;
    }
    // No machine dose is left open, so the caller has no row to update.
    return -1;
}

// --- state ------------------------------------------------------------------------------------------------------

bool PatientLoadController::inicioShown() const
{
    // During a run the start is hidden in every case. Otherwise m_inicioForced can show it where
    // the state alone would not; setUI_Status clears that mark, so it lasts until the next state
    // is set.
    return !m_run.active() && (m_inicioForced || VistaEstado(m_state, exchangeMode()).inicioShown);
}

void PatientLoadController::setUI_Status(usState s)
{
    m_state = s;
    m_inicioForced = false;
    // Keeps the machine object in step with the screen: it counts as running in usStarted and in
    // no other state.
    if (m_machine)
        m_machine->IsRunning = s == usStarted;
    emit stateChanged(int(s));
}

// The connection decides the load type: 0, by machine, when connected and 1, by hand, when not. An
// unchanged connection does nothing, so a load type set by other means lasts until the connection
// next changes.
void PatientLoadController::setUI_DispenserConectado(bool on)
{
    if (on == m_conectado)
        return;
    m_conectado = on;
    setTipoCarga(on ? 0 : 1);
    emit connectionChanged(on);
}

bool PatientLoadController::connectionPolled() const
{
    return m_indicator->isActive();
}

void PatientLoadController::Timer3Timer()
{
    // The load type follows the connection, and it must not switch under a blister being filled,
    // so polling has no effect until the run is over.
    if (m_run.active())
        return;
    setUI_DispenserConectado(m_machine && m_machine->IsAlive());
}

// --- the checks -----------------------------------------------------------------------------------------------

bool PatientLoadController::ComprobarTratamientoMalDefinido()
{
    // As in the other checks below that answer with a bool, true means a problem was found; here
    // the user has already been told.
    for (const TDosisPtr& d : m_recarga->Doses())
        if (d->Mode == dm_error_spd) {
            fail(patientLoadText("ERR_MEDICAMENTOS_MAL_DEFINIDO", "TRATAMIENTO DE MEDICAMENTO MAL DEFINIDO"));
            return true;
        }
    return false;
}

// Gathers every expired medicine into one message, using the same limit as caducado: the period's
// last day is already too early an expiry. It goes through the whole plan, including doses outside
// the blister, and is skipped for a patient without inventory.
bool PatientLoadController::ComprobarCaducados()
{
    if (!m_conInventario)
        return false;
    QString list;
    const QDate limite = m_fCargaF.addDays(1);
    for (const TDosisPtr& d : m_recarga->Doses()) {
        const QDate c = patientDoseDate(d->Caducidad);
        if (c.isValid() && c < limite)
            list += QStringLiteral("\r\n") + d->ProductName;
    }
    if (list.isEmpty())
        return false;
    fail(patientLoadText("ERR_MEDICAMENTOS_CADUCADOS", "LOS SIGUIENTES MEDICAMENTOS ESTAN CADUCADOS: ") + list);
    return true;
}

// Looks at the blister list and not at the plan, so a plan with only doses outside the blister
// counts as undefined. A date closed without a blister also answers true, but without the message.
bool PatientLoadController::ComprobarTratamientoIndefinido()
{
    if (m_cdsRecarga.rowCount() > 0)
        return false;
    if (!m_cargaCerrada)
        fail(patientLoadText("ERR_TRATAMIENTO_INDEFINID0", "TRATAMIENTO INDEFINIDO"));
    return true;
}

bool PatientLoadController::ComprobarMaquinaDesconectada()
{
    if (m_machine && m_machine->IsAlive())
        return false;
    fail(patientLoadText("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
    return true;
}

bool PatientLoadController::ComprobarHumedadTemperatura(int& humedad, int& temperatura)
{
    humedad = 0;
    temperatura = 0;
    // The limits as the settings hold them now: a correction made while the
    // screen is open applies from the next blister, without a restart.
    if (Preferences) {
        const PatientLoadPrefs now = PatientLoadPrefs::fromPreferences();
        prefs.iCheckTH = now.iCheckTH;
        prefs.climate = now.climate;
    }
    if (prefs.iCheckTH == 0)
        return false;
    int failures = 0;
    // The qorv prefix is needed: inside this class the plain name finds the member function, which
    // takes other arguments. The free function gets one callback that reads and one that waits
    // between tries, and the wait lets events run.
    const ClimateCheck c = qorv::ComprobarHumedadTemperatura(
        [&](int& h, int& t) {
            if (m_machine && m_machine->GetHT(h, t)) {
                LogWrite(QStringLiteral(" TH:  LECTURA CORRECTA  Temperatura : %1 Humedad : %2").arg(t).arg(h));
                return true;
            }
            LogWrite(QStringLiteral(" TH:  LECTURA INCORRECTA %1").arg(++failures));
            return false;
        },
        [&] { pause(timing.climateRetryMs); }, prefs.climate);
    // A failed reading is reported, but it does not decide the answer: the load is refused only
    // when the check itself says so.
    if (!c.readError.isEmpty())
        fail(c.readError);
    humedad = c.humedad;
    temperatura = c.temperatura;
    if (c.refused) {
        fail(c.limitError);
        return true;
    }
    return false;
}

bool PatientLoadController::ComprobarPastillasSuficientes()
{
    if (!m_conInventario)
        return false;
    for (const TDosisPtr& d : m_recarga->Doses()) {
        if (!d->SPD)
            continue;
        // TotalPills counts portions and AvailablePills whole pills, so a charged dose is
        // converted first: 7 halves need 7 * 0.5 = 3.5 pills, too many for a stock of 3. A dose in
        // dm_error fails without any sum.
        if (d->Mode == dm_error
            || (d->Mode == dm_Charged && double(d->TotalPills) * d->Porcion.toDouble() > d->AvailablePills)) {
            fail(patientLoadText("ERR_MEDICAMENTOS_INSUFICIENTES", "NO HAY SUFICIENTES PASTILLAS PARA SIGUIENTE CARGA "));
            return true;
        }
    }
    return false;
}

bool PatientLoadController::ComprobarMaquinaEnEspera()
{
    if (!m_machine) {
        fail(patientLoadText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
        return true;
    }
    enum_DispenserMode s = m_machine->Mode();
    // From version 2 on the machine is asked for its status. An older or unknown version is judged
    // by the last known mode, and so is a machine that gives no answer; the mode is then read
    // again, as it may have changed during the call.
    if (m_machine->vuPC >= 2) {
        enum_DispenserMode answered = dm_init;
        if (m_machine->Getstatus(answered))
            s = answered;
        else if (m_machine)
            s = m_machine->Mode();
    }
    // Only dm_init counts as waiting; any other mode refuses the load.
    if (s == dm_init)
        return false;
    fail(patientLoadText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
    return true;
}

// The connection comes first, because the later steps need a machine that answers. Each step runs
// only if the one before found no problem, so the user gets the first reason and not a series. The
// climate reading stays in the arguments even when the machine then proves not to be waiting.
bool PatientLoadController::ComprobarMaquinaParaCargar(int& humedad, int& temperatura)
{
    humedad = 0;
    temperatura = 0;
    if (ComprobarMaquinaDesconectada())
        return true;
    readMachineVersion();
    return ComprobarHumedadTemperatura(humedad, temperatura) || ComprobarMaquinaEnEspera();
}

// Applies to machine loading only. One extra take or hand dose is enough for the reminder, which
// is given once for the whole plan; the answer says whether it was given.
bool PatientLoadController::AvisarFinCargaManual()
{
    if (tipoCarga() != 0)
        return false;
    for (const TDosisPtr& d : m_recarga->Doses()) {
        if (d->toma5 || d->TipoCarga == 1) {
            warn(patientLoadText("CAPTION_ATENCION", "ATENCION !!!!!!!!!") + QStringLiteral("\n\r\n\r")
                 + patientLoadText("CAPTION_SEGUIR_CARGA_MANUAL", "RECUERDA QUE HAY QUE FINALIZAR LA CARGA MANUALMENTE"));
            return true;
        }
    }
    return false;
}

// Counts doses planned for hand loading and not yet charged. Unlike isHandDose it ignores forced
// hand filling, so a machine dose is not pending here even when it is being filled by hand.
bool PatientLoadController::manualDosesPending() const
{
    for (const TDosisPtr& d : m_recarga->Doses())
        if (d->SPD && !d->toma5 && d->TipoCarga == 1 && d->Mode != dm_Charged)
            return true;
    return false;
}

bool PatientLoadController::isHandDose(const TDosis& d) const
{
    // A dose confirmed already (in this blister's forced hand filling) is
    // not guided again at the finish.
    return d.SPD && !d.toma5 && (d.TipoCarga == 1 || forzarCargaManual) && d.Mode != dm_Charged;
}

// --- the lists ----------------------------------------------------------------------------------------------

void PatientLoadController::DBGrid1DblClick(int row)
{
    if (prefs.iGestionarInventario == 0 || !hooks.editStock || row < 0 || row >= m_cdsRecarga.rowCount())
        return;
    if (refuse(RunCommand::ListDoubleClick))
        return;
    // The medicine is remembered by its id because the plan is rebuilt after the stock is edited,
    // and the same row may then hold another dose.
    const int idMedicamento = m_cdsRecarga.value(row, QStringLiteral("IDMedicamentoT")).toInt();
    hooks.editStock(m_idPaciente, idMedicamento);
    PrepararRecarga();
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (m_cdsRecarga.value(r, QStringLiteral("IDMedicamentoT")).toInt() == idMedicamento) {
            // Selects the first row of that medicine. If it is no longer listed, the selection
            // stays where PrepararRecarga put it, on the first row.
            m_iRow = r;
            break;
        }
    // The selection moved after the lists were last announced, so listeners are told again.
    emit dosesChanged();
}

void PatientLoadController::DBGrid2CellClick(int row)
{
    if (row < 0 || row >= m_cdsOtros.rowCount())
        return;
    const QString fin = m_cdsOtros.value(row, QStringLiteral("TfinTrata")).toString();
    const QDate f = patientDoseDate(fin);
    // The same limit as in finCercano, applied to the date text kept in the row: an end 14 days
    // after the period's start warns, one after 15 days does not.
    if (f.isValid() && f.year() < 2500 && m_fCarga.daysTo(f) < 15)
        warn(patientLoadText("WRN_FIN_TRATAMIENTO", "EL TRATAMIENTO ACABA EL DIA ") + u' ' + fin);
}

bool PatientLoadController::IdSerieClick()
{
    const QString log = LogFilePath();
    // The user is asked only when the log holds Test 1 entries and no Test 3 entry; in any other
    // case the log is removed without a question. A refusal keeps the log and answers false.
    if (ContarArranquesLog(QStringLiteral("Test 1")) > 0 && ContarArranquesLog(QStringLiteral("Test 3")) == 0
        && !ask(patientLoadText("MSG_CONFORMIDAD_ELIMINAR_LOG", "Seguro que quires Eliminar el fichero de log?")))
        return false;
    QFile::remove(log);
    return true;
}

} // namespace qorv

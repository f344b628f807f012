/*
 * Keeps the common ground of a patient's load: the timings and preferences, the in-memory dose
 * tables, the timers, the link to the machine and the start and end of a run. A command is first
 * judged by allows; startRun then claims the machine for a load it fills and locks the navigation,
 * and stopRun ends the run and unlocks. Events given to m_run come back through its moved
 * callback, which sets the screen state. Machine signals are handled only while m_hooked is set.
 * Waits run the event loop, so code after one must check that its run still stands.
 */
#include "loading/patient/PatientLoad.h"

#include "data/SqliteStatement.h"

#include "loading/patient/PatientLoadDetail.h"
#include "loading/patient/PatientLoadDoseSlots.h"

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
#include "loading/category/CategoryLoad.h"
#include "loading/console/ConsoleStore.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileSettings.h"
#include "loading/format/LoadFileWriter.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterNumber.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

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

IniKey patientLoadKey(const char* name, const char* def)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString::fromLatin1(def)};
}

} // namespace

void CreateOtrosCDS(MemTable& t)
{
    for (const char* f : {"SPD", "Medicamento", "Posologia", "Estado", "Notas", "Descripcion", "TfinTrata"})
        t.addField(QString::fromLatin1(f), FieldType::WideText);
    t.addField(QStringLiteral("ICorrect"), FieldType::Boolean);
    t.addField(QStringLiteral("Toma5"), FieldType::Boolean);
    t.addField(QStringLiteral("Carga"), FieldType::Float);
    // The treatment ends within 15 days of the load's start.
    t.addField(QStringLiteral("FinCercano"), FieldType::Boolean);
    t.createDataSet();
}

// --- settings -------------------------------------------------------------------------------------

PatientLoadTiming PatientLoadTiming::read()
{
    PatientLoadTiming t;
    // A missing wait takes the default, and so does a zero or negative one, so the ini cannot
    // switch a wait off: PAUSACARGA=80 gives 80, PAUSACARGA=0 gives 50.
    const auto positive = [](const IniKey& k, int def) {
        const int v = k.readInt(def);
        return v > 0 ? v : def;
    };
    t.chargeGapMs = positive(patientLoadKey("PAUSACARGA", "50"), 50);
    t.climateRetryMs = positive(patientLoadKey("PAUSAHT", "300"), 300);
    t.betweenBlistersMs = positive(patientLoadKey("ESPERABLISTER", "10000"), 10000);
    // Read in seconds and kept in milliseconds: the default 300 becomes 300000, five minutes. The
    // other four values are used as they are read.
    t.machineWaitMs = positive(patientLoadKey("ESPERAMAQUINA", "300"), 300) * 1000;
    t.safetyMs = positive(patientLoadKey("SEGURIDADBLISTER", "10000"), 10000);
    return t;
}

// A copy, so preferences read again later do not change it under a running load. Without a
// Preferences object the struct's own defaults stand. TipoCarga is left out on purpose of this
// copy: tipoCarga() reads it live.
PatientLoadPrefs PatientLoadPrefs::fromPreferences()
{
    PatientLoadPrefs p;
    if (!Preferences)
        return p;
    const TPreferences& s = *Preferences;
    p.TipoBlister = s.TipoBlister;
    p.iPrintBlisterlote = s.iPrintBlisterlote;
    p.iCheckTH = s.iCheckTH;
    // Filled by position: humidity before temperature, minimum before maximum, the two variations
    // last. The order has to match the fields of the climate struct.
    p.climate = {s.HumedadMinima,     s.HumedadMaxima, s.TemperaturaMinima,
                 s.TemperaturaMaxima, s.Varihumedad,   s.Varitemperatura};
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
    // The preference is text; blank or non-numeric text gives 0.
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
    // Only used while there is no Preferences object. 0 is a load the machine fills, 1 one it does
    // not.
    m_tipoCargaLocal = Preferences ? Preferences->TipoCarga : 1;
    m_claveEnCurso = ClaveSemanaEnCurso();
    m_run.setWeekKey(m_claveEnCurso);
    // What the screen says of the run follows from the run's events, here
    // alone.
    m_run.moved = [this](RunEvent event, RunState before) {
        // The screen state is set before runChanged goes out, so its listeners read the new one.
        // An event without a screen state leaves the screen as it is, and runChanged is sent only
        // when the run's state really changed.
        if (const std::optional<usState> s = screenStateAfter(event))
            setUI_Status(*s);
        if (m_run.state() != before)
            emit runChanged();
    };
    m_workshop = inikeys::WorkshopTest.readInt(0) == 1;

    m_safety = new QTimer(this);
    m_safety->setObjectName(QStringLiteral("TAccionFinalizarBlister"));
    m_safety->setSingleShot(true);
    // The run may have left Filling by the time this fires, and then nothing is done. Otherwise
    // the run itself has to accept the close before FinalizarBlister is called.
    connect(m_safety, &QTimer::timeout, this, [this] {
        if (m_run.state() != RunState::Filling)
            return;
        LogWrite(QStringLiteral(": CARGA: no close from the machine, the blister is finished by the screen"));
        // Every dose reported charged: the close order that follows ends it.
        if (!m_run.machineClosed())
            return;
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
    // The repeat passes the same gates as any start: no active run, Start allowed, machine
    // claimed. The order counts, since allows only looks while startRun takes the machine and
    // marks the run started; the refill and the blister come after both. A refusal by allows is
    // silent here.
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
    // Taken once the table has all its fields, so the slots match the order declared above.
    m_doseSlots = fieldSlots(m_cdsRecarga, doseslot::names);

    CreateOtrosCDS(m_cdsOtros);

    CreatePastillasUsadasCDS(m_usadas);
    // Last, so that a machine signal finds the timers, the tables and the run's callback in place.
    hookMachine();
}

PatientLoadController::~PatientLoadController()
{
    m_run.moved = nullptr; // nothing is shown any more
    // Anything that compares epochs sees the run as over from here on.
    m_run.bumpEpoch();
    if (blisterOnMachine() && !m_handedOver) {
        // The program ends with a blister on the machine: the machine is
        // told to cancel it, and it stays in this workstation's note with
        // its week held, for the next load screen to settle.
        if (m_machine && m_hooked && m_run.state() == RunState::Filling && !m_run.endUnknown()) {
            m_machine->Cancel();
            m_run.cancelAsked();
        }
        if (const CapturedPatientBlister* b = m_run.blister())
            LogWrite(QStringLiteral(": CARGA: screen closed with a blister on the machine, left to this "
                                    "workstation's note (%1): ")
                         .arg(b->life.describe())
                     + b->describe());
    } else if (!m_handedOver) {
        // No blister is on the machine, so nothing needs the weeks held any longer. After a
        // hand-over neither branch runs, and the weeks are left as they are.
        liberarSemanasEnCurso();
    }
    releaseMachine(m_machine.data(), this);
    // After the cancel above, which is sent only while m_hooked is still set.
    unhookMachine();
}

void PatientLoadController::hookMachine()
{
    // A second call does nothing; connecting again would handle each machine report twice.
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
    m->OnCancel = [](QObject*) {};
    m->OnClientConnect = [](QObject*) {};
    // The callback is a plain function held by the machine and can outlive this controller, hence
    // the guarded pointer. DispenserLost is put off to the next turn of the event loop, so it does
    // not run inside the machine's own call; the timer drops it if the controller is destroyed
    // first.
    QPointer<PatientLoadController> self(this);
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
    // Cleared before the machine is looked at: if the machine is already gone, the flag must still
    // fall although there is nothing to disconnect.
    m_hooked = false;
    if (!m_machine)
        return;
    disconnect(m_machine.data(), nullptr, this, nullptr);
    // These are plain callbacks, not signals, so the disconnect above does not reach them.
    m_machine->OnCancel = nullptr;
    m_machine->OnClientConnect = nullptr;
    m_machine->OnClientDisconnect = nullptr;
}

// --- helpers -----------------------------------------------------------------------------------------------

void PatientLoadController::fail(const QString& text)
{
    m_lastError = text;
    LogWrite(QStringLiteral(": CARGA: ") + text);
    if (hooks.error)
        hooks.error(text);
}

// With weekLeftOut set, the refusal goes there and the error hook stays silent; otherwise it is an
// ordinary fail.
void PatientLoadController::weekRefused(const QString& text)
{
    if (!weekLeftOut)
        return fail(text);
    m_lastError = text;
    LogWrite(QStringLiteral(": CARGA: ") + text);
    weekLeftOut(text);
}

// Unlike fail, this writes nothing to the log; refuse logs its own line before calling it.
void PatientLoadController::warn(const QString& text)
{
    m_lastError = text;
    if (hooks.warning)
        hooks.warning(text);
}

// Without a confirm hook the answer is no, so a question nobody can see is never taken as agreed.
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
    // A repeated lock still reaches the hook; only a repeated unlock is dropped above.
    m_locked = on;
    if (hooks.lock)
        hooks.lock(on);
}

// --- the run -----------------------------------------------------------------------------------------------

RunVerdict PatientLoadController::allows(RunCommand command) const
{
    // The run's own rules come first. A start the machine would fill is then refused while another
    // owner holds it; a free machine or one held by runOwner() passes. Nothing is claimed here, so
    // the answer can be out of date by the time startRun is called.
    RunVerdict v = m_run.check(command);
    if (v && command == RunCommand::Start && m_machine && tipoCarga() == 0 && !forzarCargaManual) {
        const void* owner = machineOwner(m_machine.data());
        if (owner && owner != runOwner())
            return {false,
                    patientLoadText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE")};
    }
    return v;
}

// True means the command must not go on; the reason has already been logged and shown, so the
// caller just returns.
bool PatientLoadController::refuse(RunCommand command)
{
    const RunVerdict v = allows(command);
    if (v)
        return false;
    LogWrite(QStringLiteral(": CARGA: %1 refused while %2").arg(runCommandName(command), runStateName(m_run.state())));
    warn(v.reason);
    return true;
}

// On false the run and the lock are as they were and the error has been told. With
// forzarCargaManual the claim is still tried, but losing it does not stop the start.
bool PatientLoadController::startRun()
{
    // The check and the claim are one step: a wait of this screen that ran
    // the event loop since "INICIO" may have let another run take the machine.
    if (m_machine && tipoCarga() == 0 && !claimMachine(m_machine.data(), runOwner()) && !forzarCargaManual) {
        fail(patientLoadText("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
        return false;
    }
    m_run.on(RunEvent::Started);
    lock(true);
    emit runChanged();
    return true;
}

// The event given says how the run ended. While machineRunOwner is set, the weeks and the machine
// belong to a wider run and are kept; the lock is let go either way.
void PatientLoadController::stopRun(RunEvent how)
{
    m_stopAfterBlister = false;
    m_heldStart.reset();
    m_run.on(how);
    // A category run lets its weeks go as it takes the next, and all at its
    // end (liberarSemanasEnCurso).
    if (!machineRunOwner)
        liberarSemanasEnCurso();
    // A run of several patient-weeks lets the machine go at its own end.
    if (!machineRunOwner)
        releaseMachine(m_machine.data(), this);
    lock(false);
    emit runChanged();
    leaveOnceEnded();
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

// One value per column, in the order asked. With no data module, patient 0, no row or a failed
// read, the list keeps its length and holds empty values, so callers may index it unchecked.
QVariantList PatientLoadController::paciente(const QStringList& columns) const
{
    QVariantList out(columns.size());
    if (!m_dm || m_idPaciente == 0)
        return out;
    try {
        // Asked several times at every blister: the statement stays prepared.
        SqliteStatement q = SqliteStatement::kept(m_dm->mainDb(),
                                                  QStringLiteral("SELECT \"%1\" FROM Paciente WHERE idPaciente = ?")
                                                      .arg(columns.join(QStringLiteral("\", \""))));
        // Bound rather than written into the text, so one column list gives the same statement for
        // every patient and the kept one can be reused.
        q.bind(0, m_idPaciente);
        while (q.next())
            for (int i = 0; i < columns.size(); ++i)
                out[i] = q.value(i);
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        // A fresh list, so a read that fails halfway does not hand back part of a row.
        return QVariantList(columns.size());
    }
    return out;
}

int PatientLoadController::tipoCarga() const
{
    // The preferences may be read again from the database while the screen
    // is open (Configurar > Preferencias), which brings back the stored
    // choice: a machine the box shows connected still fills every blister.
    if (m_conectadoDecide)
        return m_conectado ? 0 : 1;
    // Until the connection box has decided, the preference in memory counts.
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
    // Goes through tipoCarga, so it follows the connection: with TipoBlister 3, a box showing
    // connected gives 0 and no exchange, and one showing disconnected gives 1 and exchange.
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
    // Taken before the loop, because an event handled in it may end this run, start another or
    // destroy the controller. If the epoch was 7 here and is 8 afterwards, the caller gets false
    // and must not go on with its blister.
    const quint64 epoch = m_run.epoch();
    const QPointer<PatientLoadController> self(this);
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
    // The pointer is tested first: m_run cannot be read once the controller is gone.
    return self && epoch == m_run.epoch();
}

void PatientLoadController::readMachineVersion()
{
    if (!m_machine)
        return;
    QString v;
    // The machine is tested again in case it went during the call. The C locale reads "2.5" as 2.5
    // whatever the desktop's language; text that is not a number gives 0.
    if (m_machine->Getversion(v) && m_machine)
        m_machine->setSoftVersion(QLocale::c().toDouble(v.trimmed()));
}

// --- state ------------------------------------------------------------------------------------------------------

bool PatientLoadController::inicioShown() const
{
    // An active run hides the button whatever else is set. Otherwise m_inicioForced shows it even
    // where the state's view would not, until the next setUI_Status clears it.
    return !m_run.active() && (m_inicioForced || VistaEstado(m_state, exchangeMode()).inicioShown);
}

void PatientLoadController::setUI_Status(usState s)
{
    m_state = s;
    m_inicioForced = false;
    // The machine's flag follows the screen state and is true only in usStarted; it is set before
    // stateChanged, so listeners find both in step.
    if (m_machine)
        m_machine->IsRunning = s == usStarted;
    emit stateChanged(int(s));
}

void PatientLoadController::setUI_DispenserConectado(bool on)
{
    if (on == m_conectado) {
        // Unchanged: what the box decided is put back into the preferences
        // in memory, which the labels' layout reads, should they have been
        // read again meanwhile.
        if (m_conectadoDecide)
            setTipoCarga(on ? 0 : 1);
        return;
    }
    // All three are in place before connectionChanged goes out, so a listener that asks tipoCarga
    // gets the new choice.
    m_conectado = on;
    m_conectadoDecide = true;
    setTipoCarga(on ? 0 : 1);
    emit connectionChanged(on);
}

bool PatientLoadController::connectionPolled() const
{
    return m_indicator->isActive();
}

void PatientLoadController::Timer3Timer()
{
    // The connection is not polled during a run, so a missed answer cannot change the load type in
    // the middle of a blister.
    if (m_run.active())
        return;
    setUI_DispenserConectado(m_machine && m_machine->IsAlive());
}

} // namespace qorv

#include "moc_PatientLoad.cpp"

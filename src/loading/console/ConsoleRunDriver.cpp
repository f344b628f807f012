#include "loading/console/ConsoleRunDriver.h"

#include "base/Log.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/ConsoleNotices.h"
#include "loading/console/ConsoleRoutines.h"
#include "loading/console/ConsoleSettings.h"
#include "loading/core/CancelAnswer.h"
#include "loading/core/MachineClaim.h"
#include "machine/DispenserTcp.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QTimer>

namespace qorv {

namespace {

// The charge text of a line: "|" and ";" separate its fields, so a name
// never brings one in.
QString consoleChargeField(QString text)
{
    text.remove(QLatin1Char('|'));
    text.remove(QLatin1Char(';'));
    return text;
}

} // namespace

ConsoleRunDriver::ConsoleRunDriver(QObject* owner, TDispenserTCP* const& machine, const QPointer<QObject>& guard,
                                   ConsoleRun& run, const ConsoleSettings& settings, ConsoleNotices& notices,
                                   const std::function<bool(const QString&)>& confirm)
    : m_owner(owner)
    , m_machine(machine)
    , m_machineGuard(guard)
    , m_run(run)
    , m_settings(settings)
    , m_notices(notices)
    , m_confirm(confirm)
{
}

void ConsoleRunDriver::hookMachine()
{
    if (!m_machine || !m_machineGuard)
        return;
    m_machine->OnChangeState = [this](QObject*, const TArrayPastillas& counts, int total, int current,
                                      enum_DispenserMode mode, const QString& product) {
        if (events.changeState)
            events.changeState(counts, total, current, mode, product);
    };
    m_machine->OnValBarcode = [this](QObject*, const QString& id, const QString& code) {
        if (events.valBarcode)
            events.valBarcode(id, code);
    };
    m_machine->OnClose = [this](QObject*, int closedPatient) {
        if (events.close)
            events.close(closedPatient);
    };
    m_machine->OnCancel = [](QObject*) {};
    m_machine->OnClientConnect = [](QObject*) {};
    // Handled from the event loop, not inside the socket's own signal.
    m_machine->OnClientDisconnect = [this](QObject*) {
        QTimer::singleShot(0, m_owner, [this] {
            if (events.lost)
                events.lost();
        });
    };
}

void ConsoleRunDriver::unhookMachine()
{
    if (!m_machine || !m_machineGuard)
        return;
    m_machine->OnChangeState = nullptr;
    m_machine->OnValBarcode = nullptr;
    m_machine->OnClose = nullptr;
    m_machine->OnCancel = nullptr;
    m_machine->OnClientConnect = nullptr;
    m_machine->OnClientDisconnect = nullptr;
}

bool ConsoleRunDriver::waitMachine(const std::function<bool()>& ready, bool askStatus)
{
    if (leaving)
        return false;
    const quint64 generation = m_run.generation();
    QDeadlineTimer deadline(m_settings.machineWaitMs);
    // A machine that is back already says so when asked: the first question
    // goes before the first pause, not after it.
    if (askStatus && !ready() && m_machine && m_machineGuard) {
        enum_DispenserMode s = dm_init;
        m_machine->Getstatus(s);
    }
    while (!ready()) {
        // Once the program is ending its pauses return at once: a wait
        // that went on would flood the machine with questions.
        if (!m_machine || !m_machineGuard || generation != m_run.generation() || leaving)
            return false;
        if (deadline.hasExpired()) {
            if (stopService)
                stopService(consoleMachineNotWaitingText());
            return false;
        }
        consolePause(50);
        if (askStatus && m_machine && m_machineGuard) {
            enum_DispenserMode s = dm_init;
            m_machine->Getstatus(s);
        }
    }
    return generation == m_run.generation() && !leaving;
}

bool ConsoleRunDriver::connected() const
{
    return m_machine && m_machineGuard && m_machine->IsAlive();
}

bool ConsoleRunDriver::claimMachineForRun()
{
    // A simulated run sends nothing to the machine.
    if (m_settings.simulate || !m_machine || !m_machineGuard)
        return true;
    if (!claimMachine(m_machine, m_owner)) {
        if (!m_waitingForOtherRun)
            LogWrite(QStringLiteral(": LOAD FILE: another run holds the machine; the load files wait"));
        m_waitingForOtherRun = true;
        return false;
    }
    if (m_waitingForOtherRun)
        LogWrite(QStringLiteral(": LOAD FILE: the machine is free again"));
    m_waitingForOtherRun = false;
    return true;
}

void ConsoleRunDriver::releaseMachineOfRun()
{
    releaseMachine(m_machine, m_owner);
}

void ConsoleRunDriver::readMachineInfo()
{
    m_vuPC = 0;
    if (!m_machine || !m_machineGuard)
        return;
    TDispenser::MachineInfo info;
    if (m_machine->GetINFO(info))
        m_vuPC = QLocale::c().toDouble(info.ver_uPc.trimmed());
    m_machine->vuPC = m_vuPC;
}

quint64 ConsoleRunDriver::lastStartReached() const
{
    quint64 n = m_machine ? m_machine->startsSent() : 0;
    while (n > 0 && m_unreachedStarts.contains(n))
        --n;
    return n;
}

bool ConsoleRunDriver::machineLinked() const
{
    return !m_settings.simulate && m_machine && m_machineGuard && m_machine->HasClients();
}

ConsoleRunDriver::OrdersOut ConsoleRunDriver::sendOrders(bool machine, const ConsoleRun::Moment& sending, int lineCount,
                                                         int chargeGapMs)
{
    const auto stillSending = [&] { return m_run.still(sending); };
    if (machine) {
        const ConsoleLoad load = m_run.blister()->load;
        m_machine->Start(load.RefPaciente, load.Nombre, QString(), QString(), load.Fcarga, QString(),
                         QStringLiteral("0"), QStringLiteral("0"));
        m_run.blister()->start = m_machine->startsSent();
        m_machine->NumMedicar = 0;
    }
    for (int i = 0; i < lineCount; ++i) {
        consolePause(chargeGapMs);
        if (!stillSending())
            return OrdersOut::RunMoved;
        const PendingLoadLine p = m_run.blister()->lines.at(i);
        const QString text = consoleChargeField(p.IdMedicamento) + QLatin1Char('|') + consoleChargeField(p.ProductName)
            + QLatin1Char('|') + consoleChargeField(p.Descripcion) + QStringLiteral("|0|")
            + ConvertirFraccionDosis(p.ProductName).ratioText() + QLatin1Char('|') + p.Posologia;
        if (machine && m_machine && m_machineGuard)
            m_machine->InitCargaStringV2(text);
    }
    if (machine && m_machine && m_machineGuard)
        m_machine->SendINIT(QString::number(m_machine->NumMedicar));
    // A link gone by now took the INIT with it: the machine cannot fill the
    // blister, and its START is not known to have reached it.
    if (machine && !machineLinked())
        return OrdersOut::LinkGone;
    return OrdersOut::Sent;
}

// Its answer comes after whatever it reported before it read the cancel: a
// close report among them has ended the blister as closed by then. Only an
// answer of a machine cancelled or empty confirms the cancel; one still
// filling is asked again until the wait is over. False also when the
// blister ended otherwise meanwhile.
bool ConsoleRunDriver::cancelAnswered(int waitMs)
{
    CancelQuestion q;
    q.machine = [this]() -> TDispenser* { return machineLinked() ? m_machine : nullptr; };
    q.asking = [this, cancelling = m_run.moment(ConsoleRunState::Cancelling)] { return m_run.still(cancelling); };
    q.pause = consolePause;
    q.waitMs = waitMs;
    return machineConfirmsCancel(q);
}

bool ConsoleRunDriver::askCancel()
{
    if (!m_confirm)
        return false;
    // A question asked inside another (the window closing while Carga >
    // Cancelar asks) leaves the outer one to answer for the run.
    const bool outer = m_cancelQuestion != CancelPrompt::Closed;
    if (!outer)
        m_cancelQuestion = CancelPrompt::Open;
    const bool yes = m_confirm(
        consoleText("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?"));
    if (outer)
        return yes;
    const bool nextWaited = m_cancelQuestion == CancelPrompt::OpenNextWaiting;
    m_cancelQuestion = CancelPrompt::Closed;
    // The operator wants this run to end: whatever became of the blister
    // meanwhile, no other one follows it.
    if (yes && m_run.active())
        m_run.stopAfterBlister();
    if (nextWaited && nextLoadWaited)
        nextLoadWaited();
    return yes;
}

bool ConsoleRunDriver::nextLoadWaitsForAnswer()
{
    // Nothing more goes to the machine while the operator decides
    // whether to cancel: the answer lets the run go on, or stops it.
    if (m_cancelQuestion == CancelPrompt::Closed)
        return false;
    m_cancelQuestion = CancelPrompt::OpenNextWaiting;
    LogWrite(QStringLiteral(": LOAD FILE: the next blister waits for the answer to the cancel question"));
    return true;
}

void ConsoleRunDriver::tellEndUnknown(const QString& text)
{
    m_endUnknownNotice = m_notices.queue(ConsoleNotice{0, text, false, QString()}, FileHold());
}

void ConsoleRunDriver::endKnown(const QString& text)
{
    if (m_endUnknownNotice == 0)
        return;
    m_notices.withdraw(m_endUnknownNotice);
    m_endUnknownNotice = 0;
    if (!text.isEmpty())
        m_notices.queue(ConsoleNotice{0, text, false, QString()}, FileHold());
}

} // namespace qorv

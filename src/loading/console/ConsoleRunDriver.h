#pragma once
// The load-file console's link to its machine, as a run drives it: the
// machine's events handed to the console, a blister's orders (START, one
// charge per line, INIT), the machine's answer after a cancel, the bounded
// waits for the machine, the machine taken from the other screens for a
// run, what the machine says of itself, the STARTs not known to have
// reached it, the operator's cancel question and the notice of a blister
// whose end is unknown. The console owns one and keeps the run itself
// (which blister goes, what each event means, the cancel, the save); what
// the driver needs of the console (the machine it was given, the run, its
// settings, its notices, its question to the operator, a stop of the
// service, the next blister) it lends.
#include "loading/console/ConsoleRun.h"
#include "machine/Dosis.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class QObject;

namespace qorv {

class ConsoleNotices;
struct ConsoleSettings;
class TDispenserTCP;

// The machine's events, as the console handles them.
struct ConsoleMachineEvents {
    std::function<void(const TArrayPastillas& counts, int total, int current, enum_DispenserMode mode,
                       const QString& product)>
        changeState;
    std::function<void(const QString& idMedicamento, const QString& code)> valBarcode;
    // `closedPatient`: the patient the machine's close names, as the
    // protocol gives it (a whole number; closeNamesStart).
    std::function<void(int closedPatient)> close;
    // The link dropped; called from the event loop.
    std::function<void()> lost;
};

class ConsoleRunDriver {
public:
    // `owner` (the console) is who holds the machine for a run and the
    // context of what is done from the event loop. `machine` and `guard`
    // are the console's, read at each use; `confirm` is its question to
    // the operator, read at each use too.
    ConsoleRunDriver(QObject* owner, TDispenserTCP* const& machine, const QPointer<QObject>& guard, ConsoleRun& run,
                     const ConsoleSettings& settings, ConsoleNotices& notices,
                     const std::function<bool(const QString&)>& confirm);

    ConsoleMachineEvents events;
    // Stops the service, saying `text` (a wait past its bound).
    std::function<void(const QString& text)> stopService;
    // The next blister waited for the answer to the cancel question, and
    // may go now.
    std::function<void()> nextLoadWaited;

    // The console is leaving: every wait gives up at once, asking the
    // machine nothing more.
    bool leaving = false;

    // The machine's events go to `events`, or nowhere.
    void hookMachine();
    void unhookMachine();
    // Waits, handling events, until `ready`; false when the run moved on
    // meanwhile (a cancel), or after the bound, which stops the service.
    bool waitMachine(const std::function<bool()>& ready, bool askStatus);
    // ComprobarConexion.
    bool connected() const;
    // There is a link to a real machine now.
    bool machineLinked() const;
    // The machine taken for this console's run, or the files wait (false).
    bool claimMachineForRun();
    void releaseMachineOfRun();
    // LeerInfoDispensador: the machine's micro version (`vuPC`).
    void readMachineInfo();
    double vuPC() const { return m_vuPC; }

    // The orders of the run's blister: its START (`toMachine`), one charge
    // per line, `gapMs` apart, while the run is still at `sending`, then its
    // INIT.
    enum class OrdersOut {
        Sent, // every order went out, over a link that held
        RunMoved, // the run moved on meanwhile: nothing more went out
        LinkGone, // the link dropped by the INIT: the machine cannot fill it
    };
    OrdersOut sendOrders(bool toMachine, const ConsoleRun::Moment& sending, int lineCount, int gapMs);
    // Asked after our cancel, whether the machine holds the blister still
    // (waiting `waitMs` at most).
    bool cancelAnswered(int waitMs);

    // The blisters sent in this run.
    void runStarts() { m_started = 0; }
    int started() const { return m_started; }
    void blisterSent() { ++m_started; }

    // The machine's last START it may have acted on (as
    // TDispenser::startsSent counts them): a START of this console whose
    // INIT never went out on a link that held is not known to have reached
    // it, and leaves the blister it cancelled before kept.
    quint64 lastStartReached() const;
    void startUnreached(quint64 start) { m_unreachedStarts.insert(start); }

    // The operator's cancel question. While it is open the blister on the
    // machine goes on and its reports are recorded, but the next blister
    // waits for the answer: a yes stops the run (after the blister, if it
    // is still on the machine), a no lets it go on (nextLoadWaited).
    bool askCancel();
    // The next blister is due: true when it waits for the answer to the
    // cancel question instead.
    bool nextLoadWaitsForAnswer();

    // A blister's end is unknown: `text` says so in a notice, until...
    void tellEndUnknown(const QString& text);
    // ...its end is known: the notice goes, and `text`, when given, says
    // how it ended.
    void endKnown(const QString& text = QString());

private:
    QObject* m_owner;
    TDispenserTCP* const& m_machine;
    const QPointer<QObject>& m_machineGuard;
    ConsoleRun& m_run;
    const ConsoleSettings& m_settings;
    ConsoleNotices& m_notices;
    const std::function<bool(const QString&)>& m_confirm;

    // The cancel question, and whether the next blister waits for its
    // answer.
    enum class CancelPrompt {
        Closed,
        Open,
        OpenNextWaiting,
    };
    CancelPrompt m_cancelQuestion = CancelPrompt::Closed;
    QSet<quint64> m_unreachedStarts;
    quint64 m_endUnknownNotice = 0;
    // Said once in the log each way: the service waits while another
    // screen's run holds the machine.
    bool m_waitingForOtherRun = false;
    int m_started = 0;
    double m_vuPC = 0;
};

} // namespace qorv

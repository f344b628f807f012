#include "loading/console/ConsoleRun.h"

#include <utility>

#include "base/Language.h"
#include "base/Log.h"
#include "loading/console/ConsoleRecorder.h"
#include "loading/console/ConsoleRoutines.h"

#include <QStringList>

namespace qorv {

namespace {

// A run with nowhere to record keeps every record owed.
struct Unrecorded final : BlisterRecorder {
    BlisterKept write(const MachineBlister&, BlisterRecord) override { return BlisterKept::No; }
};

QString runText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

// Why nothing that changes the file, its lists or the settings may run.
QString busyRefusal(ConsoleRunState s)
{
    switch (s) {
    case ConsoleRunState::Idle:
        return {};
    case ConsoleRunState::Preparing:
        return runText("ERR_CONSOLA_FICHERO_EN_CURSO", "NO DISPONIBLE MIENTRAS SE CARGA UN FICHERO");
    case ConsoleRunState::Sending:
    case ConsoleRunState::Filling:
        return runText("ERR_CONSOLA_BLISTER_EN_CURSO", "NO DISPONIBLE MIENTRAS LA MAQUINA LLENA UN BLISTER");
    case ConsoleRunState::Cancelling:
        return runText("ERR_CONSOLA_CANCELANDO", "NO DISPONIBLE MIENTRAS SE CANCELA EL BLISTER");
    case ConsoleRunState::Finishing:
        return runText("ERR_CONSOLA_GUARDANDO", "NO DISPONIBLE MIENTRAS SE GUARDA EL BLISTER");
    case ConsoleRunState::SaveFailed:
        return runText("ERR_CONSOLA_BLISTER_SIN_GUARDAR",
                       "HAY UN BLISTER LLENO SIN GUARDAR: REINTENTE EL GUARDADO O DESCARTELO");
    case ConsoleRunState::LinkLost:
        return runText("ERR_CONSOLA_BLISTER_SIN_CONEXION",
                       "SE PERDIO LA CONEXION CON LA MAQUINA CON UN BLISTER EN CURSO: INDIQUE EN EL MENU CARGA "
                       "SI LA MAQUINA LO LLENO");
    }
    return {};
}

QString nothingToCancel()
{
    return runText("ERR_CONSOLA_SIN_BLISTER", "NO HAY NINGUN BLISTER EN CURSO");
}

QString nothingToSave()
{
    return runText("ERR_CONSOLA_NADA_QUE_GUARDAR", "NO HAY NINGUN BLISTER PENDIENTE DE GUARDAR");
}

QString nothingUnknown()
{
    return runText("ERR_CONSOLA_SIN_BLISTER_DUDOSO", "NO HAY NINGUN BLISTER CUYA CARGA SE DESCONOZCA");
}

} // namespace

QList<ConsoleLoad> consoleLoadsOf(const QList<PendingLoadLine>& lines)
{
    QList<ConsoleLoad> loads;
    for (const PendingLoadLine& p : lines) {
        if (loads.isEmpty() || loads.last().NumCarga != p.NumCarga) {
            ConsoleLoad l;
            l.NumCarga = p.NumCarga;
            l.RefPaciente = p.RefPaciente;
            l.Nombre = p.Nombre;
            l.Fcarga = p.Fcarga;
            l.Icarga = p.ICarga;
            l.Icorrect = p.ICorrectc;
            l.ErrText = p.ErrText;
            l.SI_FECINI = p.SI_FECINI;
            l.SI_FECFIN = p.SI_FECFIN;
            l.SI_Numcarga = p.SI_NUMCARGA;
            l.IInvenerror = 0;
            l.EstadoCarga = p.EstadoCarga;
            l.Selected = p.Selected;
            loads << l;
        } else {
            // A load is loaded only when every line of it is: a blister
            // cancelled after one medicine is filled again, whole.
            loads.last().Icarga = loads.last().Icarga && p.ICarga;
            if (!p.ICorrectc) {
                loads.last().Icorrect = false;
                loads.last().ErrText = p.ErrText;
            }
        }
        // A line that may not go to the machine keeps its whole load back.
        if (!p.Icorrect && loads.last().Icorrect) {
            loads.last().Icorrect = false;
            loads.last().ErrText = p.ErrText;
        }
    }
    // A load whose period reads from neither its R1 nor its L1 could be
    // filled but never stored: it is never sent, and says why.
    for (ConsoleLoad& l : loads) {
        if (!l.Icorrect || l.Icarga || (FechaDeFichero(l.SI_FECINI).isValid() && FechaDeFichero(l.SI_FECFIN).isValid()))
            continue;
        l.Icorrect = false;
        l.ErrText = faltanFechasBlisterText(l.SI_FECINI, l.SI_FECFIN);
    }
    return loads;
}

const char* consoleRunStateName(ConsoleRunState s)
{
    switch (s) {
    case ConsoleRunState::Idle:
        return "Idle";
    case ConsoleRunState::Preparing:
        return "Preparing";
    case ConsoleRunState::Sending:
        return "Sending";
    case ConsoleRunState::Filling:
        return "Filling";
    case ConsoleRunState::Cancelling:
        return "Cancelling";
    case ConsoleRunState::Finishing:
        return "Finishing";
    case ConsoleRunState::SaveFailed:
        return "SaveFailed";
    case ConsoleRunState::LinkLost:
        return "LinkLost";
    }
    return "?";
}

const char* consoleCommandName(ConsoleCommand c)
{
    switch (c) {
    case ConsoleCommand::FileClick:
        return "FileClick";
    case ConsoleCommand::FileDoubleClick:
        return "FileDoubleClick";
    case ConsoleCommand::OpenFile:
        return "OpenFile";
    case ConsoleCommand::DeleteFile:
        return "DeleteFile";
    case ConsoleCommand::SearchFiles:
        return "SearchFiles";
    case ConsoleCommand::PrintFileLabels:
        return "PrintFileLabels";
    case ConsoleCommand::PrintLoadLabel:
        return "PrintLoadLabel";
    case ConsoleCommand::LoadClick:
        return "LoadClick";
    case ConsoleCommand::LoadDoubleClick:
        return "LoadDoubleClick";
    case ConsoleCommand::LineDoubleClick:
        return "LineDoubleClick";
    case ConsoleCommand::SelectAll:
        return "SelectAll";
    case ConsoleCommand::DeleteLoad:
        return "DeleteLoad";
    case ConsoleCommand::Settings:
        return "Settings";
    case ConsoleCommand::StartRun:
        return "StartRun";
    case ConsoleCommand::CancelLoad:
        return "CancelLoad";
    case ConsoleCommand::ServiceStart:
        return "ServiceStart";
    case ConsoleCommand::ServiceStop:
        return "ServiceStop";
    case ConsoleCommand::ServiceTick:
        return "ServiceTick";
    case ConsoleCommand::AcceptScannedPack:
        return "AcceptScannedPack";
    case ConsoleCommand::RetrySave:
        return "RetrySave";
    case ConsoleCommand::DiscardBlister:
        return "DiscardBlister";
    case ConsoleCommand::Leave:
        return "Leave";
    case ConsoleCommand::ConfirmFilled:
        return "ConfirmFilled";
    case ConsoleCommand::ConfirmNotFilled:
        return "ConfirmNotFilled";
    case ConsoleCommand::SettleDoubt:
        return "SettleDoubt";
    }
    return "?";
}

bool CapturedBlister::everyLineCharged() const
{
    return !charged.isEmpty() && !charged.contains(false);
}

QString CapturedBlister::describe() const
{
    QStringList parts{
        QStringLiteral("load %1 of %2, patient %3 %4, blister %5, %6 - %7")
            .arg(numCarga)
            .arg(filePath, load.RefPaciente, load.Nombre, load.SI_Numcarga, load.SI_FECINI, load.SI_FECFIN)};
    for (qsizetype i = 0; i < lines.size(); ++i)
        parts << QStringLiteral("%1 %2 [%3]%4")
                     .arg(lines.at(i).IdMedicamento, lines.at(i).ProductName, lines.at(i).Posologia,
                          charged.value(i) ? QStringLiteral(" charged") : QString());
    return parts.join(QStringLiteral("; "));
}

QString ConsoleRun::refusal(ConsoleRunState s, ConsoleCommand c)
{
    using C = ConsoleCommand;
    using S = ConsoleRunState;
    switch (c) {
    case C::ServiceStop:
        // Stopping the service never touches the blister by itself; it
        // asks before cancelling one.
        return {};
    case C::LoadClick:
        // Only shows a load's lines: harmless when nothing is on the
        // machine, since the run never reads what the lists show.
        if (s == S::Preparing || s == S::SaveFailed || s == S::LinkLost)
            return {};
        return busyRefusal(s);
    case C::CancelLoad:
        if (s == S::Preparing || s == S::Sending || s == S::Filling)
            return {};
        if (s == S::Idle)
            return nothingToCancel();
        return busyRefusal(s);
    case C::AcceptScannedPack:
        if (s == S::Filling)
            return {};
        if (s == S::Idle || s == S::Preparing)
            return nothingToCancel();
        return busyRefusal(s);
    case C::RetrySave:
    case C::DiscardBlister:
        if (s == S::SaveFailed)
            return {};
        return nothingToSave();
    case C::ConfirmFilled:
    case C::ConfirmNotFilled:
        if (s == S::LinkLost)
            return {};
        return nothingUnknown();
    case C::Leave:
        // The window asks before cancelling a blister being filled; a
        // closed blister is never left unsaved, nor one whose end is
        // unknown.
        if (s == S::Cancelling || s == S::Finishing || s == S::SaveFailed || s == S::LinkLost)
            return busyRefusal(s);
        return {};
    default:
        return busyRefusal(s);
    }
}

bool ConsoleRun::told(bool moved) const
{
    if (moved && onChange)
        onChange();
    return moved;
}

ConsoleRunState ConsoleRun::state() const
{
    if (!m_blister)
        return m_fileInRun ? ConsoleRunState::Preparing : ConsoleRunState::Idle;
    switch (m_blister->life.state()) {
    case BlisterState::Captured:
    case BlisterState::Sent:
        return ConsoleRunState::Sending;
    case BlisterState::Filling:
        return ConsoleRunState::Filling;
    // A blister cancelled leaves the run in the same move: Cancelled is
    // never seen here, and would still wait for the machine's word.
    case BlisterState::Cancelling:
    case BlisterState::Cancelled:
        return ConsoleRunState::Cancelling;
    case BlisterState::Closed:
    case BlisterState::ClosedAfterCancel:
        return m_blister->saveFailed ? ConsoleRunState::SaveFailed : ConsoleRunState::Finishing;
    // Left doubtful, its end is for someone looking at the machine to say.
    case BlisterState::LinkLost:
    case BlisterState::Doubtful:
        return ConsoleRunState::LinkLost;
    }
    return ConsoleRunState::LinkLost;
}

bool ConsoleRun::begin()
{
    if (m_fileInRun)
        return false;
    m_fileInRun = true;
    cursor = 0;
    m_course = RunCourse::GoesOn;
    return told(true);
}

bool ConsoleRun::capture(CapturedBlister blister)
{
    if (state() != ConsoleRunState::Preparing)
        return false;
    blister.charged = QList<bool>(blister.lines.size(), false);
    blister.current = 0;
    blister.start = 0;
    blister.saveFailed = false;
    blister.life = MachineBlister();
    blister.marks = std::make_shared<BlisterMarks>();
    // The blister cancelled before stays until the machine has this one's
    // START (nextStart()): this one may never go out.
    m_blister = std::move(blister);
    return told(true);
}

bool ConsoleRun::lifeMoves(CapturedBlister& b, BlisterEvent event, const QString& doubt)
{
    // The blister's own table has the last word: a move it refuses (logged
    // there) leaves the run as it is. What a move owes is written before
    // anyone hears of it.
    m_recordRefused.clear();
    bool moved = false;
    if (m_place) {
        ConsoleBlisterRecorder recorder(*m_place, b, &m_recordRefused, doubt);
        moved = b.life.move(event, recorder);
    } else {
        Unrecorded nowhere;
        moved = b.life.move(event, nowhere);
    }
    if (moved)
        return true;
    LogWrite(QStringLiteral(": LOAD: the console's run refuses %1 in %2 for %3")
                 .arg(QString::fromLatin1(blisterEventName(event)), QString::fromLatin1(consoleRunStateName(state())),
                      b.describe()));
    return false;
}

bool ConsoleRun::sent()
{
    return told(state() == ConsoleRunState::Sending && lifeMoves(*m_blister, BlisterEvent::OrdersOut));
}

bool ConsoleRun::cancelAsked()
{
    const ConsoleRunState s = state();
    if (s != ConsoleRunState::Sending && s != ConsoleRunState::Filling)
        return false;
    return told(lifeMoves(*m_blister, BlisterEvent::CancelAsked));
}

bool ConsoleRun::linkLost()
{
    const ConsoleRunState s = state();
    if (s != ConsoleRunState::Filling && s != ConsoleRunState::Cancelling)
        return false;
    return told(lifeMoves(*m_blister, BlisterEvent::EndUnknown));
}

bool ConsoleRun::closed()
{
    const ConsoleRunState s = state();
    if (s != ConsoleRunState::Sending && s != ConsoleRunState::Filling && s != ConsoleRunState::Cancelling
        && s != ConsoleRunState::LinkLost)
        return false;
    return told(lifeMoves(*m_blister, BlisterEvent::MachineClosed));
}

bool ConsoleRun::filledByWord()
{
    return told(state() == ConsoleRunState::LinkLost && lifeMoves(*m_blister, BlisterEvent::SaidFilled));
}

std::optional<CapturedBlister> ConsoleRun::notFilledByWord()
{
    if (state() != ConsoleRunState::LinkLost || !lifeMoves(*m_blister, BlisterEvent::SaidNotFilled))
        return std::nullopt;
    // Cancelled on the word of the pharmacist: the machine may still report
    // it closed until its next START, like any blister cancelled on it.
    return releaseCancelled();
}

std::optional<CapturedBlister> ConsoleRun::cancelled()
{
    // A cancel ends only a blister that has not gone past its orders
    // unasked: one filling is asked to cancel first (Cancelling), and one
    // whose link was lost may have been closed before, its report lost.
    const ConsoleRunState s = state();
    if (s != ConsoleRunState::Sending && s != ConsoleRunState::Cancelling)
        return std::nullopt;
    // One whose start was never recorded never went out.
    const BlisterEvent event = m_blister->life.state() == BlisterState::Captured ? BlisterEvent::NotSent
                                                                                 : BlisterEvent::Cancelled;
    if (!lifeMoves(*m_blister, event))
        return std::nullopt;
    return releaseCancelled();
}

std::optional<CapturedBlister> ConsoleRun::releaseCancelled()
{
    std::optional<CapturedBlister> out = std::move(m_blister);
    m_blister.reset();
    ++m_generation;
    // Only a blister whose INIT went out may be filled by the machine after
    // its cancel; one whose START never got that far leaves the blister
    // kept before as it was: its START is not known to have reached the
    // machine.
    if (out->start != 0 && out->life.ordersOut()) {
        // Only one START is the machine's last: a blister kept before has
        // had its next one.
        if (m_cancelled)
            nextStart();
        m_cancelled = *out;
    }
    told(true);
    return out;
}

bool ConsoleRun::closedAfterCancel(quint64 startsSent, BlisterKept journal)
{
    if (state() != ConsoleRunState::Preparing || !m_cancelled)
        return false;
    // Closed after another START: not this blister's close.
    if (m_cancelled->start != startsSent)
        return false;
    m_cancelled->life.journalNow(journal);
    if (!lifeMoves(*m_cancelled, BlisterEvent::MachineClosed))
        return false;
    m_blister = std::move(m_cancelled);
    m_cancelled.reset();
    m_blister->saveFailed = false;
    ++m_generation;
    return told(true);
}

std::optional<CapturedBlister> ConsoleRun::forgetCancelled()
{
    if (!m_cancelled)
        return std::nullopt;
    m_cancelled->life.journalNow(BlisterKept::No);
    if (!lifeMoves(*m_cancelled, BlisterEvent::MachineClosed))
        return std::nullopt;
    return std::exchange(m_cancelled, std::nullopt);
}

bool ConsoleRun::closeCancelledApart()
{
    std::optional<CapturedBlister> closed = forgetCancelled();
    if (!closed)
        return false;
    m_closedApart.push_back(std::move(*closed));
    return true;
}

std::optional<CapturedBlister> ConsoleRun::takeClosedApart()
{
    if (m_closedApart.empty())
        return std::nullopt;
    std::optional<CapturedBlister> out = std::move(m_closedApart.front());
    m_closedApart.pop_front();
    return out;
}

std::optional<CapturedBlister> ConsoleRun::leaveCancelledDoubtful(const QString& why)
{
    if (!m_cancelled || !lifeMoves(*m_cancelled, BlisterEvent::LeftDoubtful, why))
        return std::nullopt;
    return std::exchange(m_cancelled, std::nullopt);
}

bool ConsoleRun::leftDoubtful(const QString& why)
{
    return told(state() == ConsoleRunState::LinkLost && lifeMoves(*m_blister, BlisterEvent::LeftDoubtful, why));
}

bool ConsoleRun::stored()
{
    return told(state() == ConsoleRunState::Finishing && lifeMoves(*m_blister, BlisterEvent::Stored));
}

std::optional<CapturedBlister> ConsoleRun::nextStart()
{
    if (!m_cancelled || !lifeMoves(*m_cancelled, BlisterEvent::NextStart))
        return std::nullopt;
    std::optional<CapturedBlister> gone = std::exchange(m_cancelled, std::nullopt);
    if (onCancelledGone)
        onCancelledGone(*gone);
    return gone;
}

bool ConsoleRun::anotherStartReached(quint64 startsReached)
{
    if (!m_cancelled || m_cancelled->start == startsReached)
        return false;
    return nextStart().has_value();
}

bool ConsoleRun::saveFailed(const QString& why)
{
    if (state() != ConsoleRunState::Finishing)
        return false;
    m_blister->saveError = why;
    m_blister->saveFailed = true;
    return told(true);
}

bool ConsoleRun::retrying()
{
    if (state() != ConsoleRunState::SaveFailed)
        return false;
    m_blister->saveFailed = false;
    return told(true);
}

std::optional<CapturedBlister> ConsoleRun::releaseBlister(ConsoleRunState from)
{
    if (state() != from)
        return std::nullopt;
    std::optional<CapturedBlister> out = std::move(m_blister);
    m_blister.reset();
    ++m_generation;
    told(true);
    return out;
}

std::optional<CapturedBlister> ConsoleRun::finished()
{
    // It leaves the run only once stored where the run stores (or with
    // nothing to store): its end is its own life's.
    const ConsoleRunState s = state();
    if (s != ConsoleRunState::Finishing || m_blister->life.end() != BlisterEnd::Stored) {
        if (s == ConsoleRunState::Finishing)
            LogWrite(QStringLiteral(": LOAD: the console's run keeps a blister not stored: ") + m_blister->describe()
                     + QStringLiteral(" (") + m_blister->life.describe() + QLatin1Char(')'));
        return std::nullopt;
    }
    return releaseBlister(ConsoleRunState::Finishing);
}

std::optional<CapturedBlister> ConsoleRun::discarded()
{
    if (state() != ConsoleRunState::SaveFailed || !lifeMoves(*m_blister, BlisterEvent::Discarded))
        return std::nullopt;
    return releaseBlister(ConsoleRunState::SaveFailed);
}

bool ConsoleRun::end()
{
    if (state() != ConsoleRunState::Preparing)
        return false;
    m_fileInRun = false;
    m_course = RunCourse::GoesOn;
    ++m_generation;
    return told(true);
}

} // namespace qorv

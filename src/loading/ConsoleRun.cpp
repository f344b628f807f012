/*
 * Tracks one console filling run as a state machine that allows a single blister on the machine at
 * a time. The usual path is begin, capture, sent, closed, finished, then either another capture or
 * end; cancelling, a lost link and a failed save branch off and lead back to Preparing or
 * Finishing. Each transition checks m_state first and returns false or an empty optional, without
 * moving the state, when called out of turn. The blister's own life object is fed an event at many
 * of these steps, so both must advance together. Helpers turn pending lines into loads and decide
 * which console commands a state refuses.
 */
#include "loading/ConsoleRun.h"

#include <utility>

#include "base/Language.h"

#include <QStringList>

namespace qorv {

namespace {

// The key is read as Latin-1 and the default text as UTF-8, so a default may hold accented letters
// but a key should stay plain ASCII.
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

// Groups lines by comparing each one with the last load only, so the lines of one load must arrive
// next to each other. Lines numbered 7, 7, 8 give two loads; 7, 8, 7 would give three, with 7
// twice. The patient, dates and selection come from the first line of each group.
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
            // Later bad lines overwrite ErrText, so the last failing ICorrectc gives the text
            // shown. The Icorrect check further down writes only while the load still counts as
            // correct, so it never replaces an earlier reason.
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
    return loads;
}

// The switch has no default, so a compiler can warn when a new state lacks a name; "?" covers a
// value outside the enumeration. The result is a string literal, so callers must not free it.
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

// A blister without lines counts as not charged, since contains(false) alone would be true of an
// empty list only by absence.
bool CapturedBlister::everyLineCharged() const
{
    return !charged.isEmpty() && !charged.contains(false);
}

QString CapturedBlister::describe() const
{
    // The texts go in through one multi-argument arg() call, which replaces all its places in a
    // single pass. A patient or path containing "%5" is therefore printed as it is rather than
    // being filled by a later argument.
    QStringList parts{
        QStringLiteral("load %1 of %2, patient %3 %4, blister %5, %6 - %7")
            .arg(numCarga)
            .arg(filePath, load.RefPaciente, load.Nombre, load.SI_Numcarga, load.SI_FECINI, load.SI_FECFIN)};
    // charged.value(i) gives false past the end of the list, so a blister described before
    // capture() has sized charged still prints all its lines.
    for (qsizetype i = 0; i < lines.size(); ++i)
        parts << QStringLiteral("%1 %2 [%3]%4")
                     .arg(lines.at(i).IdMedicamento, lines.at(i).ProductName, lines.at(i).Posologia,
                          charged.value(i) ? QStringLiteral(" charged") : QString());
    return parts.join(QStringLiteral("; "));
}

// Returns the text to show when a command may not run in this state, or an empty string when it
// may. Commands without a case of their own fall to the default and run only in Idle, so a newly
// added command is blocked during a run until it is given a case.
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
    // Preparing is allowed although no blister is captured yet; once a cancel, a close or a save
    // is under way, the busy text is returned instead.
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

// Succeeds only from Idle, so a second start cannot reset the cursor of a run already going.
bool ConsoleRun::begin()
{
    if (m_state != ConsoleRunState::Idle)
        return false;
    m_state = ConsoleRunState::Preparing;
    cursor = 0;
    stopAfterBlister = false;
    return true;
}

bool ConsoleRun::capture(CapturedBlister blister)
{
    if (m_state != ConsoleRunState::Preparing)
        return false;
    // Progress fields are reset here whatever the caller passed in, with one charged flag per
    // line: three lines start as false, false, false. A start of 0 means no start has been
    // recorded, which cancelled() relies on.
    blister.charged = QList<bool>(blister.lines.size(), false);
    blister.current = 0;
    blister.initSent = false;
    blister.start = 0;
    blister.life = MachineBlister();
    m_blister = std::move(blister);
    // Another blister goes to the machine: the one cancelled before can no
    // longer close.
    if (m_cancelled)
        m_cancelled->life.on(BlisterEvent::NextStart);
    m_cancelled.reset();
    m_state = ConsoleRunState::Sending;
    return true;
}

// Refused once a cancel has been asked for, so a late confirmation of sending cannot bring a
// Cancelling blister back to Filling.
bool ConsoleRun::sent()
{
    if (m_state != ConsoleRunState::Sending)
        return false;
    m_blister->initSent = true;
    m_blister->life.on(BlisterEvent::OrdersOut);
    m_state = ConsoleRunState::Filling;
    return true;
}

bool ConsoleRun::cancelAsked()
{
    if (m_state != ConsoleRunState::Sending && m_state != ConsoleRunState::Filling)
        return false;
    m_blister->life.on(BlisterEvent::CancelAsked);
    m_state = ConsoleRunState::Cancelling;
    return true;
}

// Sending is not accepted here: only a blister being filled or cancelled can end up with an
// unknown outcome.
bool ConsoleRun::linkLost()
{
    if (m_state != ConsoleRunState::Filling && m_state != ConsoleRunState::Cancelling)
        return false;
    m_blister->life.on(BlisterEvent::EndUnknown);
    m_state = ConsoleRunState::LinkLost;
    return true;
}

// Accepts Sending as well, so a close that arrives before sent() still leads to Finishing, and
// LinkLost, so a machine that reports back settles the doubt without the operator.
bool ConsoleRun::closed()
{
    if (m_state != ConsoleRunState::Sending && m_state != ConsoleRunState::Filling
        && m_state != ConsoleRunState::Cancelling && m_state != ConsoleRunState::LinkLost)
        return false;
    m_blister->life.on(BlisterEvent::MachineClosed);
    m_state = ConsoleRunState::Finishing;
    return true;
}

// The operator's word leads to Finishing just as closed() does, so the blister still has to be
// saved; only the event recorded in its life differs.
bool ConsoleRun::filledByWord()
{
    if (m_state != ConsoleRunState::LinkLost)
        return false;
    m_blister->life.on(BlisterEvent::SaidFilled);
    m_state = ConsoleRunState::Finishing;
    return true;
}

// The event goes to the released copy, after the run has already returned to Preparing, so the
// caller must take the result to keep that record.
std::optional<CapturedBlister> ConsoleRun::notFilledByWord()
{
    std::optional<CapturedBlister> out = releaseBlister(ConsoleRunState::LinkLost);
    if (out)
        out->life.on(BlisterEvent::SaidNotFilled);
    return out;
}

std::optional<CapturedBlister> ConsoleRun::cancelled()
{
    if (m_state != ConsoleRunState::Sending && m_state != ConsoleRunState::Filling
        && m_state != ConsoleRunState::Cancelling && m_state != ConsoleRunState::LinkLost)
        return std::nullopt;
    std::optional<CapturedBlister> out = std::move(m_blister);
    // Moving from an optional leaves it engaged with a moved-from value, so the reset is what
    // makes m_blister test as empty. closedAfterCancel() depends on that.
    m_blister.reset();
    m_state = ConsoleRunState::Preparing;
    ++m_generation;
    if (out) {
        // One whose start was never recorded never went out.
        out->life.on(out->life.state() == BlisterState::Captured ? BlisterEvent::NotSent : BlisterEvent::Cancelled);
        // A copy is kept only if a start was recorded, because the machine may still close such a
        // blister. The event above is applied first so that the kept copy and the returned one
        // agree.
        if (out->start != 0)
            m_cancelled = *out;
    }
    return out;
}

// Takes back a cancelled blister when the machine closes it after all, which is possible only
// before another is captured. The start must equal the count given: kept with start 4 and called
// with 4 it goes to Finishing, but called with 5 it is dropped, since a later start has gone out.
bool ConsoleRun::closedAfterCancel(quint64 startsSent)
{
    if (m_state != ConsoleRunState::Preparing || !m_cancelled || m_blister)
        return false;
    if (m_cancelled->start != startsSent) {
        m_cancelled.reset();
        return false;
    }
    m_blister = std::move(m_cancelled);
    m_cancelled.reset();
    m_blister->life.on(BlisterEvent::MachineClosed);
    m_state = ConsoleRunState::Finishing;
    ++m_generation;
    return true;
}

std::optional<CapturedBlister> ConsoleRun::forgetCancelled()
{
    return std::exchange(m_cancelled, std::nullopt);
}

// Does nothing unless a cancelled blister is held and its life still owes the cancel mark, so a
// stray call cannot record a result against another kind of record.
void ConsoleRun::cancelledKept(BlisterKept kept)
{
    if (m_cancelled && m_cancelled->life.owed() == BlisterRecord::CancelMark)
        m_cancelled->life.record(BlisterRecord::CancelMark, kept);
}

bool ConsoleRun::saveFailed(const QString& why)
{
    if (m_state != ConsoleRunState::Finishing || !m_blister)
        return false;
    m_blister->saveError = why;
    m_state = ConsoleRunState::SaveFailed;
    return true;
}

// Goes back to Finishing with the same blister still held, so a retry can end in finished() or
// fail again through saveFailed().
bool ConsoleRun::retrying()
{
    if (m_state != ConsoleRunState::SaveFailed)
        return false;
    m_state = ConsoleRunState::Finishing;
    return true;
}

// Shared exit for finished(), discarded() and notFilledByWord(): ownership passes to the caller
// and the run is ready for the next blister. The generation changes here, as it does in
// cancelled(), closedAfterCancel() and end(), so a value noted earlier no longer matches.
std::optional<CapturedBlister> ConsoleRun::releaseBlister(ConsoleRunState from)
{
    if (m_state != from)
        return std::nullopt;
    std::optional<CapturedBlister> out = std::move(m_blister);
    m_blister.reset();
    m_state = ConsoleRunState::Preparing;
    ++m_generation;
    return out;
}

std::optional<CapturedBlister> ConsoleRun::finished()
{
    return releaseBlister(ConsoleRunState::Finishing);
}

std::optional<CapturedBlister> ConsoleRun::discarded()
{
    std::optional<CapturedBlister> out = releaseBlister(ConsoleRunState::SaveFailed);
    if (out)
        out->life.on(BlisterEvent::Discarded);
    return out;
}

// Only Preparing can end, so a blister still held must first be finished, cancelled or discarded.
// The stop request is cleared so it does not carry over.
bool ConsoleRun::end()
{
    if (m_state != ConsoleRunState::Preparing)
        return false;
    m_state = ConsoleRunState::Idle;
    stopAfterBlister = false;
    ++m_generation;
    return true;
}

} // namespace qorv

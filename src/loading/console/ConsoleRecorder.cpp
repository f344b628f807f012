#include "loading/console/ConsoleRecorder.h"

#include "base/Log.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/ConsoleRun.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/ResultsJournal.h"

#include <utility>

namespace qorv {

QString consoleBlisterContentsText(const CapturedBlister& b)
{
    QStringList medicines;
    for (qsizetype i = 0; i < b.lines.size(); ++i) {
        const PendingLoadLine& l = b.lines.at(i);
        QString m = (l.IdMedicamento + QLatin1Char(' ') + l.ProductName).trimmed();
        if (!l.Descripcion.trimmed().isEmpty())
            m += QLatin1Char(' ') + l.Descripcion.trimmed();
        if (b.charged.value(i))
            m += QStringLiteral(" (") + consoleText("MSG_MEDICAMENTO_YA_CARGADO", "LA MAQUINA LO HABIA CARGADO")
                + QLatin1Char(')');
        medicines << m;
    }
    return consoleText("MSG_CONTENIDO_BLISTER", "DEL %1 AL %2, BLISTER %3: %4")
        .arg(b.load.SI_FECINI, b.load.SI_FECFIN, b.load.SI_Numcarga, medicines.join(QStringLiteral("; ")));
}

ConsoleBlisterRecorder::ConsoleBlisterRecorder(ConsoleRecordPlace& place, CapturedBlister& blister, QString* why,
                                               QString doubt)
    : m_place(place)
    , m_b(blister)
    , m_why(why)
    , m_doubt(std::move(doubt))
{
}

BlisterKept ConsoleBlisterRecorder::write(const MachineBlister& life, BlisterRecord what)
{
    switch (what) {
    case BlisterRecord::JournalStarted:
        return started();
    case BlisterRecord::JournalSent:
        return sent(life);
    case BlisterRecord::JournalClosed:
        return closed(life);
    case BlisterRecord::CancelMark:
        return cancelMarked(life);
    case BlisterRecord::LoadStored:
        return stored(life);
    case BlisterRecord::DoubtMark:
        return doubtful(life);
    case BlisterRecord::None:
        break;
    }
    return BlisterKept::No;
}

QString ConsoleBlisterRecorder::patient() const
{
    return m_b.load.RefPaciente + QLatin1Char(' ') + m_b.load.Nombre;
}

BlisterKept ConsoleBlisterRecorder::started()
{
    // Beside a file this console holds, the note is one synced record in
    // the journal its result goes to; whoever takes the file back after a
    // stop finds it there.
    if (m_b.filePath.isEmpty() || !m_place.journalHeld(m_b.filePath))
        return m_b.marks->note.open(m_b.filePath, m_b.numCarga, patient(), consoleBlisterContentsText(m_b), false,
                                    m_why)
            ? BlisterKept::ThisWorkstation
            : BlisterKept::No;
    try {
        ResultsJournal::noteStarted(
            m_b.filePath, {m_b.numCarga, m_b.load.RefPaciente, patient(), consoleBlisterContentsText(m_b), 0, false});
        m_place.journalWritten(m_b.filePath);
        return BlisterKept::Shared;
    } catch (const LoadFileError& e) {
        // Never noted apart instead: a note only this workstation sees
        // would leave the file, back in the load folder, saying nothing
        // of a blister filled, and another console would fill it again.
        LogWrite(QStringLiteral(": LOAD FILE: ") + e.text() + QStringLiteral("; the blister is not sent"));
        if (m_why)
            *m_why = e.text();
        return BlisterKept::No;
    }
}

BlisterKept ConsoleBlisterRecorder::sent(const MachineBlister& life)
{
    if (!life.inSharedJournal()) {
        m_b.marks->note.sent();
        return BlisterKept::ThisWorkstation;
    }
    try {
        ResultsJournal::noteSent(m_b.filePath, m_b.numCarga);
        return BlisterKept::Shared;
    } catch (const LoadFileError& e) {
        // The journal still says it was about to be sent, which it was.
        LogWrite(QStringLiteral(": LOAD FILE: cannot note the sent blister: ") + e.text());
        return BlisterKept::No;
    }
}

BlisterKept ConsoleBlisterRecorder::closed(const MachineBlister& life)
{
    if (life.inSharedJournal()) {
        try {
            ResultsJournal::noteClosed(
                m_b.filePath, {m_b.numCarga, m_b.load.RefPaciente, patient(), consoleBlisterContentsText(m_b), 0});
            return BlisterKept::Shared;
        } catch (const LoadFileError& e) {
            // The journal still says the blister started: it is not lost.
            LogWrite(QStringLiteral(": LOAD FILE: ") + e.text()
                     + QStringLiteral("; the closed blister is noted apart"));
        }
    }
    if (m_b.marks->note.isOpen()) {
        m_b.marks->note.closed();
        return BlisterKept::ThisWorkstation;
    }
    // A journal that says the blister started still tells of it.
    return m_b.marks->note.open(m_b.filePath, m_b.numCarga, patient(), consoleBlisterContentsText(m_b), true, m_why)
        ? BlisterKept::ThisWorkstation
        : life.inSharedJournal() ? BlisterKept::Shared
                                 : BlisterKept::No;
}

BlisterKept ConsoleBlisterRecorder::cancelMarked(const MachineBlister& life)
{
    const std::optional<BlisterKept> kept = m_place.keepCancelled(m_b, m_why);
    // Without a mark every console reads, its open note is all that keeps
    // its load out: it stays with the blister.
    if (kept == BlisterKept::No)
        return BlisterKept::No;
    if (life.inSharedJournal() && !m_b.filePath.isEmpty()) {
        try {
            ResultsJournal::noteCancelled(m_b.filePath, m_b.numCarga);
        } catch (const LoadFileError& e) {
            // The journal says it started: the next start asks someone to look.
            LogWrite(QStringLiteral(": LOAD FILE: cannot note the cancelled blister: ") + e.text());
        }
    }
    // In the journal, the "cancelled" record closed the note.
    m_b.marks->note.done();
    // Nothing of it needs keeping out: its START never reached a machine
    // that could fill it.
    return kept.value_or(BlisterKept::ThisWorkstation);
}

BlisterKept ConsoleBlisterRecorder::stored(const MachineBlister& life)
{
    if (m_b.idRecarga > 0) {
        if (m_b.marks->note.isOpen())
            m_b.marks->note.stored(m_b.idRecarga);
        // Its end is this move: the journal that took its close takes it.
        if (life.kept(BlisterRecord::JournalClosed) == BlisterKept::Shared) {
            try {
                ResultsJournal::noteStored(m_b.filePath, m_b.numCarga, m_b.idRecarga);
            } catch (const LoadFileError& e) {
                LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot note the stored load %1: %2")
                             .arg(m_b.idRecarga)
                             .arg(e.text()));
            }
        }
    }
    // Its file says loaded, or the stored load does where every console
    // reads (the database), whatever its file could take.
    return m_place.resultWritten(m_b) || m_b.idRecarga > 0 ? BlisterKept::Shared : BlisterKept::No;
}

BlisterKept ConsoleBlisterRecorder::doubtful(const MachineBlister& life)
{
    BlisterMarks& m = *m_b.marks;
    // The mark this console holds for it says why, and is let go for
    // whoever answers it.
    if (life.kept(BlisterRecord::CancelMark) == BlisterKept::Shared && m.cancelHold.held()) {
        LoadFileAside::noteDoubt(m.cancelMark, m_doubt);
        m.cancelHold.release();
        m.cancelMark.clear();
        m.note.done();
        return BlisterKept::Shared;
    }
    // One with no mark of its own yet (its end lost with the link, or a
    // cancel mark that could not be written) gets one; a mark another
    // console stood for it is that console's.
    if (life.kept(BlisterRecord::CancelMark) == BlisterKept::No && m_place.markDoubt(m_b, m_doubt, m_why)) {
        // A note made apart goes only once a mark every console reads
        // stands for the blister.
        m.note.done();
        return BlisterKept::Shared;
    }
    // Its journal, which noted it before it went out, or its note apart
    // leaves it doubtful for the next console.
    if (life.kept(BlisterRecord::JournalStarted) == BlisterKept::Shared)
        return BlisterKept::Shared;
    return BlisterKept::ThisWorkstation;
}

} // namespace qorv

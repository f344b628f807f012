#include "loading/console/ConsoleRecorder.h"

#include "base/Log.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/ConsoleRun.h"
#include "loading/shared/ResultsJournal.h"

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

ConsoleBlisterRecorder::ConsoleBlisterRecorder(ConsoleRecordPlace& place, CapturedBlister& blister, QString* why)
    : m_place(place)
    , m_b(blister)
    , m_why(why)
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
    default:
        return BlisterKept::No;
    }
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

} // namespace qorv

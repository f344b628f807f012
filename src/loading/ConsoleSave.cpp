// The load-file console's save: what a blister the machine closed writes
// (results, the stored load, the label, the photo), its retry after a
// failed save or its explicit discard, and the console's labels.
#include "loading/LoadFileConsole.h"

#include "settings/Settings.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"
#include "base/db/Database.h"
#include "settings/PharmacyChecks.h"
#include "data/DataModule.h"
#include "data/LoadExport.h"
#include "data/LoadSave.h"
#include "data/LotsUsed.h"
#include "labels/LabelDispatch.h"
#include "labels/LabelSettings.h"
#include "settings/Preferences.h"
#include "labels/LayoutConsole.h"
#include "loading/ClosedBlisterNote.h"
#include "loading/ConsoleFileMemory.h"
#include "loading/ConsoleHelpers.h"
#include "loading/ConsoleRoutines.h"
#include "loading/ConsoleStore.h"
#include "loading/LoadFileAside.h"
#include "loading/LoadFileClaim.h"
#include "loading/ResultsJournal.h"
#include "machine/DispenserTcp.h"
#include "machine/Recarga.h"

#include <QCoreApplication>
#include <QDate>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace qorv {


namespace {

QString saveFailedText(int numCarga, const QString& why)
{
    return consoleText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") + QStringLiteral(" ") + QString::number(numCarga)
        + QStringLiteral(": ") + why + QStringLiteral(". ")
        + consoleText("MSG_BLISTER_SIN_GUARDAR",
              "EL BLISTER LLENO SE CONSERVA: PULSE \"REINTENTAR GUARDADO\" O \"DESCARTAR BLISTER\" EN EL MENU CARGA");
}

} // namespace

void LoadFileConsole::FinCarga()
{
    if (m_run.state() != ConsoleRunState::Finishing)
        return;
    SetEstadoCarga(3);
    if (!m_settings.simulate && m_machine && m_machineGuard)
        m_machine->Close();
    finishBlister();
}

// The lines of the captured blister in the file's table: loaded, or back
// to be filled (a discarded blister).
static void consoleSetBlisterLines(ConsoleContent& content, QList<ConsoleLoad>& loads, const CapturedBlister& b,
                                   bool loaded)
{
    for (ConsoleLoad& l : loads) {
        if (l.NumCarga != b.numCarga)
            continue;
        l.Icarga = loaded;
        if (l.Icorrect) {
            l.EstadoCarga = loaded ? QStringLiteral("1") : QStringLiteral("2");
            l.Selected = loaded ? false : b.load.Selected;
        }
    }
    if (!b.load.Icorrect)
        return;
    for (qsizetype k = 0; k < b.lineIndexes.size(); ++k) {
        const int i = b.lineIndexes.at(k);
        if (i < 0 || i >= content.lines().size() || content.lines().at(i).NumCarga != b.numCarga)
            continue;
        const bool selected = loaded ? false : b.lines.value(k).Selected;
        content.changeLine(i, [loaded, selected](PendingLoadLine& p) {
            p.ICarga = loaded;
            p.EstadoCarga = loaded ? QStringLiteral("1") : QStringLiteral("2");
            p.Selected = selected;
        });
    }
    for (qsizetype k = 0; k < content.labels().size(); ++k)
        if (content.labels().at(k).NumCarga == b.numCarga)
            content.changeLabel(k, [loaded](LabelLoadLine& l) { l.ICarga = loaded; });
}

void LoadFileConsole::markBlisterLoaded(const CapturedBlister& blister)
{
    if (blister.filePath != m_filePath) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: the closed blister's file %1 is not the file shown %2")
                     .arg(blister.filePath, m_filePath));
        return;
    }
    consoleSetBlisterLines(m_content, m_loads, blister, true);
    emit loadsChanged();
    emit linesChanged();
}

// A blister the machine closed. It is noted on disk first; then stored;
// only then do its file's lines say loaded, so the file never says loaded
// a load that is not stored. A stop anywhere in between leaves the note,
// which the next start shows to the operator (and the file is set aside,
// never filled again as it stands). Only a stored (or not to be stored)
// blister is labelled and photographed.
void LoadFileConsole::finishBlister()
{
    CapturedBlister* b = m_run.blister();
    if (!b)
        return;
    noteClosedBlister(*b);
    const bool save = m_settings.saveToDb || (b->load.Icorrect && EsEjecutablePrincipal());
    if (save && b->idRecarga == 0) {
        QString error;
        b->idRecarga = saveBlister(*b, &error);
        if (b->idRecarga <= 0 && !error.isEmpty()) {
            b->idRecarga = 0;
            const int numCarga = b->numCarga;
            m_run.saveFailed(error);
            stopService(saveFailedText(numCarga, error));
            emit saveFailed(numCarga, error);
            emit controlsChanged();
            return;
        }
        if (b->idRecarga > 0)
            noteBlisterStored(*b);
    }
    markBlisterLoaded(*b);
    if (!b->filePath.isEmpty() && b->filePath == m_filePath && !writeBlisterResult(*b))
        m_run.stopAfterBlister = true;
    // The file says loaded, or it is set aside: the note has done its work.
    closedBlisterDone();
    if (b->idRecarga > 0)
        emit loadSaved(b->numCarga, b->idRecarga);
    blisterDone(*b);
}

namespace {

// What is known of a blister a console left on the machine when it
// stopped: about to be sent (its start noted, not that its orders all went
// out), sent whole, or closed by the machine (and maybe stored).
QString closedBlisterLeftText(const QString& patient, int numCarga, const QString& fileName, int idRecarga,
                              const QString& contents, bool closed, bool sent)
{
    const QString after = consoleText("MSG_BLISTER_QUEDA_DUDOSO",
                                      "ESE BLISTER QUEDA DUDOSO: NO SE VUELVE A CARGAR HASTA QUE INDIQUE, EN ESTE AVISO O "
                                      "EN LA LISTA DE CARGAS DEL FICHERO, SI LA MAQUINA LO LLENO; EL RESTO DEL FICHERO "
                                      "SE CARGA. COMPRUEBE EL BLISTER Y LAS CARGAS GUARDADAS DEL PACIENTE. CONTENIDO: %1")
                              .arg(contents);
    if (!closed && !sent)
        return consoleText("ERR_BLISTER_POR_ENVIAR_DUDOSO",
                           "LA CONSOLA SE DETUVO CUANDO IBA A ENVIAR A LA MAQUINA EL BLISTER DE %1 (CARGA %2 DEL "
                           "FICHERO %3): NO CONSTA QUE LLEGARA A ENVIARSE ENTERO, NI QUE LA MAQUINA LO LLENARA NI QUE "
                           "SE GUARDARA. %4")
            .arg(patient)
            .arg(numCarga)
            .arg(fileName, after);
    if (!closed)
        return consoleText("ERR_BLISTER_ENVIADO_DUDOSO",
                           "SE ENVIO A LA MAQUINA EL BLISTER DE %1 (CARGA %2 DEL FICHERO %3) Y LA CONSOLA SE DETUVO "
                           "ANTES DE SABER COMO TERMINO: NO CONSTA QUE LA MAQUINA LO CERRARA NI QUE SE GUARDARA. %4")
            .arg(patient)
            .arg(numCarga)
            .arg(fileName, after);
    const QString stored = idRecarga > 0
        ? consoleText("MSG_BLISTER_GUARDADO_COMO", "SE GUARDO COMO CARGA %1").arg(idRecarga)
        : consoleText("MSG_BLISTER_SIN_CONSTANCIA", "NO CONSTA QUE SE GUARDARA");
    return consoleText("ERR_BLISTER_CERRADO_DUDOSO",
                       "LA MAQUINA CERRO EL BLISTER DE %1 (CARGA %2 DEL FICHERO %3) Y LA CONSOLA SE DETUVO ANTES DE "
                       "MARCARLO COMO CARGADO: %4. %5")
        .arg(patient)
        .arg(numCarga)
        .arg(fileName, stored, after);
}

// Where the load file `name` of `folder` stands now: the folder itself, or
// the claim folder of a console working on it (or of one that stopped).
QStringList whereLoadFileIs(const QString& folder, const QString& name)
{
    QStringList out;
    const QDir dir(folder);
    const auto look = [&] {
        if (QFileInfo::exists(dir.filePath(name)) && !out.contains(dir.filePath(name)))
            out << dir.filePath(name);
    };
    look();
    for (const QString& claim : dir.entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QString path = QDir(dir.filePath(claim)).filePath(name);
        if (QFileInfo::exists(path))
            out << path;
    }
    // A file moved back from a claim folder while they were looked at.
    look();
    return out;
}

QString lineKeyOf(const QList<PendingLoadLine>& lines, int numCarga)
{
    QStringList parts;
    for (const PendingLoadLine& p : lines)
        if (p.NumCarga == numCarga)
            parts << p.IdMedicamento.trimmed() + QLatin1Char(':') + p.Posologia.trimmed();
    return LoadFileAside::lineKey(parts);
}

} // namespace

bool LoadFileConsole::noteStartedBlister(const CapturedBlister& b, QString* why)
{
    closedBlisterDone();
    const QString patient = b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre;
    // Beside a file this console holds, the note is one synced record in
    // the journal its result goes to; whoever takes the file back after a
    // stop finds it there.
    const bool claimed = m_claims && !b.filePath.isEmpty() && b.filePath == m_filePath
        && m_claims->claimedPath(QFileInfo(m_filePath).fileName()) == m_filePath;
    if (claimed) {
        try {
            ResultsJournal::noteStarted(b.filePath, {b.numCarga, b.load.RefPaciente, patient, b.describe(), 0, false});
            m_noteInJournal = true;
            return true;
        } catch (const LoadFileError& e) {
            LogWrite(QStringLiteral(": LOAD FILE: ") + e.text() + QStringLiteral("; the blister is noted apart"));
        }
    }
    return m_closedNote.open(b.filePath, b.numCarga, patient, b.describe(), false, why);
}

void LoadFileConsole::noteSentBlister(const CapturedBlister& b)
{
    if (m_noteInJournal) {
        try {
            ResultsJournal::noteSent(b.filePath, b.numCarga);
            return;
        } catch (const LoadFileError& e) {
            // The journal still says it was about to be sent, which it was.
            LogWrite(QStringLiteral(": LOAD FILE: cannot note the sent blister: ") + e.text());
            return;
        }
    }
    m_closedNote.sent();
}

void LoadFileConsole::noteClosedBlister(CapturedBlister& b)
{
    if (m_closeNoted)
        return;
    const QString patient = b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre;
    if (m_noteInJournal) {
        try {
            ResultsJournal::noteClosed(b.filePath, {b.numCarga, b.load.RefPaciente, patient, b.describe(), 0});
            m_closeNoted = true;
            return;
        } catch (const LoadFileError& e) {
            // The journal still says the blister started: it is not lost.
            LogWrite(QStringLiteral(": LOAD FILE: ") + e.text() + QStringLiteral("; the closed blister is noted apart"));
        }
    }
    if (m_closedNote.isOpen()) {
        m_closedNote.closed();
        m_closeNoted = true;
        return;
    }
    QString why;
    // A journal that says the blister started still tells of it.
    m_closeNoted = m_closedNote.open(b.filePath, b.numCarga, patient, b.describe(), true, &why) || m_noteInJournal;
    if (m_closeNoted || b.noteRefused)
        return;
    // Nothing on the disk says this blister closed: a stop before its file
    // says loaded would leave no trace of it, so the operator knows now.
    b.noteRefused = true;
    const QString text = consoleText("ERR_NOTA_BLISTER_CERRADO",
                                     "NO SE HA PODIDO ANOTAR EL BLISTER CERRADO DE %1 (CARGA %2 DEL FICHERO %3): %4. "
                                     "SI EL PROGRAMA SE DETIENE ANTES DE GUARDARLO, COMPRUEBE ESTE BLISTER")
                             .arg(patient)
                             .arg(b.numCarga)
                             .arg(QFileInfo(b.filePath).fileName(), why);
    LogWrite(QStringLiteral(": ERROR: LOAD FILE: ") + text);
    if (hooks.showError)
        hooks.showError(text);
}

void LoadFileConsole::noteBlisterStored(const CapturedBlister& b)
{
    if (m_closedNote.isOpen())
        m_closedNote.stored(b.idRecarga);
    if (!m_noteInJournal)
        return;
    try {
        ResultsJournal::noteStored(b.filePath, b.numCarga, b.idRecarga);
    } catch (const LoadFileError& e) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot note the stored load %1: %2").arg(b.idRecarga).arg(e.text()));
    }
}

void LoadFileConsole::noteBlisterCancelled(const CapturedBlister& b)
{
    if (m_noteInJournal) {
        try {
            ResultsJournal::noteCancelled(b.filePath, b.numCarga);
        } catch (const LoadFileError& e) {
            // The journal says it started: the next start asks someone to look.
            LogWrite(QStringLiteral(": LOAD FILE: cannot note the cancelled blister: ") + e.text());
        }
    }
    closedBlisterDone();
}

void LoadFileConsole::closedBlisterDone()
{
    // In the journal, the "loaded" or "cancelled" record (or the file
    // written whole, which removed the journal) closed the note.
    m_noteInJournal = false;
    m_closeNoted = false;
    m_closedNote.done();
}

bool LoadFileConsole::settleLeftJournal(const QString& loadFile)
{
    // Going away, nothing can be shown: a blister noted stays noted with
    // its file, for the next console.
    if (m_closing)
        return ResultsJournal::settle(loadFile, fileSettings(), cipher());
    QList<ResultsJournal::Closed> open;
    QString why;
    QStringList unkept; // the blisters, when they could not be kept beside the file
    // What the journal says of its blisters is kept beside the file, for
    // every console, before the journal goes: each blister doubtful by its
    // patient and period, whatever the file's bytes become. The operator is
    // shown it after (tellSetAside), by whichever console gets there first.
    const auto keep = [&](const QList<ResultsJournal::Closed>& left) { return markDoubtful(loadFile, left, &unkept); };
    const QString held = QStringLiteral("held:") + loadFile;
    if (ResultsJournal::settle(loadFile, fileSettings(), cipher(), &why, &open, keep)) {
        forgetTold(held);
        return true;
    }
    // Kept back in the claim folder; said once to an operator.
    if (QFileInfo::exists(loadFile)) {
        const QString text = consoleText("ERR_FICHERO_RETENIDO",
                                         "EL FICHERO DE CARGAS %1 QUEDA RETENIDO EN %2 Y NO SE CARGARA: NO SE PUEDE "
                                         "ESCRIBIR EN EL LO QUE UNA CONSOLA DETENIDA LLENO (%3). REVISELO ANTES DE "
                                         "VOLVER A CARGARLO")
                                 .arg(QFileInfo(loadFile).fileName(),
                                      QDir::toNativeSeparators(QFileInfo(loadFile).absolutePath()), why);
        QString markWhy;
        // No mark says it for every console (its name is taken): this
        // console says it, once, rather than log it at every tick.
        if (!LoadFileAside::set(loadFile, ConsoleFileMemory::contentHash(loadFile), text, false, &markWhy)) {
            QStringList said{text};
            said << unkept;
            said << consoleText("ERR_MARCA_NO_ESCRITA", "NO SE PUEDE DEJAR APARTADO PARA LAS DEMAS CONSOLAS: %1")
                        .arg(markWhy);
            tellOnce(held, said.join(QLatin1Char(' ')));
        }
    }
    return false;
}

bool LoadFileConsole::markDoubtful(const QString& loadFile, const QList<ResultsJournal::Closed>& open,
                                   QStringList* unkept)
{
    const QString name = QFileInfo(loadFile).fileName();
    std::optional<LoadFileContent> content;
    if (QFileInfo::exists(loadFile)) {
        try {
            content = LeerFicheroCargas(loadFile, fileSettings(), QDate::currentDate(), cipher());
        } catch (const LoadFileError& e) {
            // Never let go without its mark: the file stays where it is.
            LogWrite(QStringLiteral(": LOAD FILE: the doubtful blister of %1 cannot be marked: %2").arg(name, e.text()));
            if (unkept)
                for (const ResultsJournal::Closed& c : open)
                    *unkept << closedBlisterLeftText(c.patient, c.numCarga, name, c.idRecarga, c.contents, c.closed,
                                                     c.sent)
                                   + QLatin1Char(' ')
                                   + consoleText("ERR_MARCA_DUDOSO_NO_ESCRITA",
                                                 "NO SE PUEDE MARCAR COMO DUDOSO PARA LAS DEMAS CONSOLAS: %1")
                                         .arg(e.text());
            return false;
        }
    }
    bool all = true;
    for (const ResultsJournal::Closed& c : open) {
        const QString text =
            closedBlisterLeftText(c.patient, c.numCarga, name, c.idRecarga, c.contents, c.closed, c.sent);
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        // Its load in the file: the number it had, of the same patient.
        const PendingLoadLine* found = nullptr;
        if (content) {
            for (const PendingLoadLine& p : content->lines)
                if (p.NumCarga == c.numCarga && p.RefPaciente == c.refPaciente) {
                    found = &p;
                    break;
                }
        }
        if (!found) {
            // Its file (or its load) is gone: nothing is left to fill, and
            // the operator is told.
            queueNotice(ConsoleNotice{0, text, false, QString()}, FileHold());
            continue;
        }
        const bool loaded = std::all_of(content->lines.begin(), content->lines.end(), [&](const PendingLoadLine& p) {
            return p.NumCarga != found->NumCarga || p.ICarga;
        });
        if (loaded) {
            LogWrite(QStringLiteral(": LOAD FILE: load %1 of %2 says loaded: nothing doubtful is left of it")
                         .arg(c.numCarga)
                         .arg(name));
            continue;
        }
        LoadFileAside::Doubt d;
        d.name = name;
        d.numCarga = found->NumCarga;
        d.refPaciente = found->RefPaciente;
        d.fecIni = found->SI_FECINI;
        d.fecFin = found->SI_FECFIN;
        d.lines = lineKeyOf(content->lines, found->NumCarga);
        d.patient = c.patient;
        d.reason = text;
        d.idRecarga = c.idRecarga;
        QString why;
        if (!LoadFileAside::setDoubt(loadFile, d, &why)) {
            all = false;
            if (unkept)
                *unkept << text
                               + QLatin1Char(' ')
                               + consoleText("ERR_MARCA_DUDOSO_NO_ESCRITA",
                                             "NO SE PUEDE MARCAR COMO DUDOSO PARA LAS DEMAS CONSOLAS: %1")
                                     .arg(why);
        }
    }
    return all;
}

QList<LoadFileAside::Doubt> LoadFileConsole::doubtsFor(const QString& path, QString* unreadable)
{
    if (path.isEmpty())
        return {};
    QStringList refused;
    const QString home = LoadFileClaims::homeFolderOf(path);
    const QString name = QFileInfo(path).fileName();
    const QList<LoadFileAside::Doubt> out = LoadFileAside::doubtsOf(home, name, &refused);
    // Said once, however many scans find it; again once it has been read.
    const QString key = QStringLiteral("doubtful:") + QDir(home).filePath(name);
    if (refused.isEmpty()) {
        forgetTold(key);
        return out;
    }
    const QString text = consoleText("ERR_MARCA_BLISTER_ILEGIBLE",
                                     "NO SE PUEDE LEER LA MARCA DE UN BLISTER DUDOSO DEL FICHERO %1 (%2): NO SE "
                                     "CARGA NINGUNA CARGA PENDIENTE DE EL HASTA QUE SE PUEDA LEER")
                             .arg(name, refused.join(QStringLiteral("; ")));
    tellOnce(key, text);
    if (unreadable)
        *unreadable = text;
    return out;
}

int LoadFileConsole::doubtOf(const QList<LoadFileAside::Doubt>& doubts, const ConsoleLoad& load)
{
    for (qsizetype i = 0; i < doubts.size(); ++i) {
        const LoadFileAside::Doubt& d = doubts.at(i);
        if (d.refPaciente == load.RefPaciente && d.fecIni == load.SI_FECINI && d.fecFin == load.SI_FECFIN)
            return int(i);
    }
    return -1;
}

void LoadFileConsole::tellSetAside()
{
    if (m_settings.loadFolder.isEmpty())
        return;
    const QString folder = m_settings.loadFolder;
    const auto queued = [this](const QString& markPath) {
        return std::any_of(m_notices.begin(), m_notices.end(),
                           [&](const QueuedNotice& q) { return q.notice.markPath == markPath; });
    };
    // Files set aside whole: shown once while the mark is the file's; a
    // mark whose file is gone, or has changed since, says nothing now.
    for (const LoadFileAside::Mark& m : LoadFileAside::all(folder)) {
        // Nothing can be noted in a mark that cannot be read, nor can it be
        // judged by its bytes: it stays, and each console says it once.
        if (m.unreadable) {
            tellOnce(m.path, m.reason);
            continue;
        }
        // Only a mark that says what bytes it set aside can be judged.
        if (queued(m.path) || m.hash.isEmpty())
            continue;
        const QStringList where = whereLoadFileIs(folder, m.name);
        const bool current = std::any_of(where.begin(), where.end(), [&](const QString& path) {
            return ConsoleFileMemory::contentHash(path) == m.hash;
        });
        if (!current) {
            FileHold hold = LoadFileAside::holdToTell(m);
            if (!hold.held())
                continue;
            LogWrite(QStringLiteral(": LOAD FILE: the mark of %1 goes: %2")
                         .arg(m.name, where.isEmpty() ? QStringLiteral("the file is gone")
                                                      : QStringLiteral("the file is no longer what it set aside")));
            LoadFileAside::remove(m.path);
            continue;
        }
        if (m.told)
            continue;
        // Held by the console showing it now. One that cannot be held (a
        // second name, another user's mode) keeps its file back all the
        // same, and is said once by each console.
        QString why;
        FileHold hold = LoadFileAside::holdToTell(m, &why);
        if (!hold.held()) {
            if (!why.isEmpty())
                tellOnce(m.path, consoleText("ERR_MARCA_SIN_AVISO", "EL FICHERO DE CARGAS %1 QUEDA APARTADO (%2): %3")
                                     .arg(m.name, why, m.reason));
            continue;
        }
        LogWrite(QStringLiteral(": LOAD FILE: %1 set aside, shown: %2").arg(m.name, m.reason));
        queueNotice(ConsoleNotice{0, m.reason, false, m.path}, std::move(hold));
    }
    // Doubtful blisters: each shown once while its load is in its file.
    for (const LoadFileAside::Doubt& d : LoadFileAside::doubtsIn(folder)) {
        if (queued(d.path))
            continue;
        const QStringList where = whereLoadFileIs(folder, d.name);
        if (where.isEmpty()) {
            FileHold hold = LoadFileAside::holdDoubt(d);
            if (!hold.held())
                continue;
            if (d.told) {
                LogWrite(QStringLiteral(": LOAD FILE: %1 is gone: the mark of the doubtful blister of %2 goes")
                             .arg(d.name, d.patient));
                LoadFileAside::remove(d.path);
                continue;
            }
            // Told once, then it goes.
            const QString text = consoleText("MSG_FICHERO_BLISTER_DUDOSO_NO_ESTA",
                                             "EL FICHERO %1 YA NO ESTA EN LA CARPETA DE CARGAS. %2")
                                     .arg(d.name, d.reason);
            queueNotice(ConsoleNotice{0, text, false, d.path}, std::move(hold));
            continue;
        }
        if (d.told)
            continue;
        // Shown as current only while its file still has its load to fill.
        const QString& path = where.first();
        bool current = false;
        bool loaded = false;
        try {
            const LoadFileContent c = LeerFicheroCargas(path, fileSettings(), QDate::currentDate(), cipher());
            for (const PendingLoadLine& p : c.lines) {
                if (p.RefPaciente != d.refPaciente || p.SI_FECINI != d.fecIni || p.SI_FECFIN != d.fecFin)
                    continue;
                current = true;
                loaded = std::all_of(c.lines.begin(), c.lines.end(),
                                     [&](const PendingLoadLine& q) { return q.NumCarga != p.NumCarga || q.ICarga; });
                break;
            }
        } catch (const LoadFileError& e) {
            LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
            continue;
        }
        FileHold hold = LoadFileAside::holdDoubt(d);
        if (!hold.held())
            continue;
        if (loaded) {
            LogWrite(QStringLiteral(": LOAD FILE: the doubtful blister of %1 is loaded in %2: its mark goes")
                         .arg(d.patient, d.name));
            LoadFileAside::remove(d.path);
            continue;
        }
        if (!current)
            continue;
        queueNotice(ConsoleNotice{0, d.reason, true, d.path}, std::move(hold));
    }
}

void LoadFileConsole::tellOnce(const QString& key, const QString& text)
{
    if (m_toldOnce.contains(key))
        return;
    m_toldOnce.insert(key);
    // From a service tick too: queued, never a dialog that stops the service.
    queueNotice(ConsoleNotice{0, text, false, QString()}, FileHold());
}

void LoadFileConsole::forgetTold(const QString& key)
{
    m_toldOnce.remove(key);
}

void LoadFileConsole::queueNotice(ConsoleNotice notice, FileHold hold)
{
    notice.id = ++m_lastNotice;
    LogWrite(QStringLiteral(": LOAD FILE: told: ") + notice.text);
    if (!hooks.showNotice) {
        // Nobody to answer later: said now, and seen.
        if (hooks.showError)
            hooks.showError(notice.text);
        if (notice.markPath.isEmpty())
            return;
        m_notices.append(QueuedNotice{notice, std::make_shared<FileHold>(std::move(hold))});
        m_noticeShown = true;
        answerNotice(notice.id, NoticeAnswer::Later);
        return;
    }
    m_notices.append(QueuedNotice{notice, std::make_shared<FileHold>(std::move(hold))});
    showNextNotice();
}

void LoadFileConsole::showNextNotice()
{
    if (m_noticeShown || m_notices.isEmpty() || !hooks.showNotice)
        return;
    m_noticeShown = true;
    // Shown from the event loop: the scan that found it goes on meanwhile.
    const ConsoleNotice notice = m_notices.first().notice;
    QTimer::singleShot(0, this, [this, notice] {
        if (!m_notices.isEmpty() && m_notices.first().notice.id == notice.id && hooks.showNotice)
            hooks.showNotice(notice);
    });
}

std::optional<ConsoleNotice> LoadFileConsole::shownNotice() const
{
    if (!m_noticeShown || m_notices.isEmpty())
        return std::nullopt;
    return m_notices.first().notice;
}

void LoadFileConsole::answerNotice(quint64 id, NoticeAnswer answer)
{
    if (!m_noticeShown || m_notices.isEmpty() || m_notices.first().notice.id != id)
        return;
    const QueuedNotice q = m_notices.takeFirst();
    m_noticeShown = false;
    const ConsoleNotice& n = q.notice;
    if (!n.markPath.isEmpty()) {
        if (LoadFileAside::isBlisterMark(QFileInfo(n.markPath).fileName())) {
            const std::optional<LoadFileAside::Doubt> d = LoadFileAside::readDoubt(n.markPath);
            if (d && !n.doubt) {
                // Its file is gone: told, and nothing is left to settle.
                LoadFileAside::remove(n.markPath);
            } else if (d && answer == NoticeAnswer::Later) {
                LoadFileAside::toldDoubt(*d);
            } else if (d) {
                // Settled under its own hold: this one lets go first.
                q.hold->release();
                if (!settleDoubt(n.markPath, answer == NoticeAnswer::Filled))
                    LogWrite(QStringLiteral(": LOAD FILE: the doubtful blister of %1 stays doubtful").arg(d->patient));
            }
        } else if (const std::optional<LoadFileAside::Mark> m = LoadFileAside::findAt(n.markPath)) {
            LoadFileAside::told(*m);
        }
    }
    q.hold->release();
    showNextNotice();
}

void LoadFileConsole::sweepProgramFolder()
{
    // The program folder's own files (the memories of files and logs)
    // written by a program that stopped half way.
    const QStringList swept = m_temporaries.sweep(programFolder(), temporaryLeftMs);
    if (!swept.isEmpty())
        LogWrite(QStringLiteral(": LOAD FILE: left by a stop in the program folder, removed: ")
                 + swept.join(QStringLiteral(", ")));
}

// Notes left by a console that stopped between a blister's start and its
// file saying loaded: each blister is made doubtful in its file, which is
// served but for it, and shown to the operator.
void LoadFileConsole::showClosedBlistersLeft()
{
    // The files of a console that ended go back to the load folder first;
    // the blisters their journals note are marked doubtful on the way.
    if (QDir(m_settings.loadFolder).exists())
        takeBackAbandoned();
    sweepProgramFolder();
    const QList<ClosedBlisterNote::Left> left = ClosedBlisterNote::leftovers();
    for (const ClosedBlisterNote::Left& n : left) {
        // Which blister it tells of is not known: the operator is told it
        // stands there, once.
        if (!n.unreadable.isEmpty()) {
            tellOnce(n.path, consoleText("ERR_NOTA_BLISTER_ILEGIBLE",
                                         "NO SE PUEDE LEER LA NOTA %1 DE UN BLISTER QUE UNA CONSOLA DETENIDA DEJO EN LA "
                                         "MAQUINA (%2): COMPRUEBE LOS BLISTERS CERRADOS Y LAS CARGAS GUARDADAS ANTES DE "
                                         "VOLVER A CARGAR")
                                 .arg(QDir::toNativeSeparators(n.path), n.unreadable));
            continue;
        }
        const QString name = QFileInfo(n.loadFile).fileName();
        const QString inFolder = QDir(m_settings.loadFolder).filePath(name);
        const QString file =
            QFileInfo::exists(inFolder) ? inFolder : (QFileInfo::exists(n.loadFile) ? n.loadFile : QString());
        // The note names its patient with the name: the file's load of that
        // number whose reference it begins with.
        ResultsJournal::Closed c{n.numCarga, n.patient.section(QLatin1Char(' '), 0, 0), n.patient, n.contents,
                                 n.idRecarga, n.closed, n.sent};
        if (!file.isEmpty()) {
            try {
                const LoadFileContent content =
                    LeerFicheroCargas(file, fileSettings(), QDate::currentDate(), cipher());
                for (const PendingLoadLine& p : content.lines)
                    if (p.NumCarga == n.numCarga && n.patient.startsWith(p.RefPaciente + QLatin1Char(' '))) {
                        c.refPaciente = p.RefPaciente;
                        break;
                    }
            } catch (const LoadFileError& e) {
                LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
            }
        }
        // A note whose blister cannot be marked stays, for the next start;
        // the operator is told now, once.
        QStringList unkept;
        if (!markDoubtful(file.isEmpty() ? n.loadFile : file, {c}, &unkept)) {
            tellOnce(n.path, unkept.join(QLatin1Char(' ')));
            continue;
        }
        ClosedBlisterNote::forget(n);
    }
    tellSetAside();
}

// Saved (or nothing to save): the label, the photo, then the next load.
void LoadFileConsole::blisterDone(const CapturedBlister& blister)
{
    const bool full = EsEjecutablePrincipal();
    bool print = m_settings.printLabels;
    bool photo = m_settings.saveToDb && m_settings.webcam;
    if (blister.load.Icorrect && full) {
        print = true;
        photo = consolePreferenceOn(QStringLiteral("iCapWEBCam"));
    }
    const int idRecarga = blister.idRecarga;
    if (print) {
        if (idRecarga == 0)
            printBlisterLabel(blister.numCarga, blister.lines, blister.labels);
        else
            printSavedLoad(idRecarga, blister.numCarga);
    }
    if (photo && idRecarga > 0 && hooks.capturePhoto) {
        const QString ref = blister.load.RefPaciente;
        QCoreApplication::processEvents();
        hooks.capturePhoto(patientOf(ref), idRecarga);
    }
    if (hooks.usedPillsPanel)
        hooks.usedPillsPanel(false);
    m_run.finished();
    emit controlsChanged();
    scheduleNextLoad();
}

void LoadFileConsole::RetrySaveClick()
{
    if (!permitted(ConsoleCommand::RetrySave) || !m_run.retrying())
        return;
    emit controlsChanged();
    finishBlister();
    if (m_run.state() == ConsoleRunState::Preparing || m_run.state() == ConsoleRunState::Idle)
        LogWrite(QStringLiteral(": LOAD FILE: blister saved on a retry"));
}

void LoadFileConsole::DiscardBlisterClick()
{
    if (!permitted(ConsoleCommand::DiscardBlister))
        return;
    const CapturedBlister* b = m_run.blister();
    if (!hooks.confirm
        || !hooks.confirm(consoleText("QST_DESCARTAR_BLISTER",
                              "¿DESCARTAR EL BLISTER LLENO SIN GUARDARLO? SUS MEDICAMENTOS QUEDAN PENDIENTES DE CARGA: %1")
                              .arg(b->load.RefPaciente + QLatin1Char(' ') + b->load.Nombre)))
        return;
    const std::optional<CapturedBlister> gone = m_run.discarded();
    if (!gone)
        return;
    LogWrite(QStringLiteral(": LOAD FILE: filled blister discarded without saving (%1): %2")
                 .arg(gone->saveError, gone->describe()));
    if (gone->filePath == m_filePath) {
        consoleSetBlisterLines(m_content, m_loads, *gone, false);
        if (!m_filePath.isEmpty())
            writeResults(m_filePath);
    }
    closedBlisterDone();
    emit blisterDiscarded(gone->numCarga);
    SetEstadoCarga(2);
    finishIfLoaded();
    endRun(true);
}

bool LoadFileConsole::settleDoubt(const QString& markPath, bool filled)
{
    if (!permitted(ConsoleCommand::SettleDoubt))
        return false;
    const auto say = [this](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        if (hooks.showError)
            hooks.showError(text);
    };
    // This console's own notice of it lets go: it is being answered.
    for (qsizetype i = 0; i < m_notices.size(); ++i) {
        if (m_notices.at(i).notice.markPath != markPath)
            continue;
        const quint64 id = m_notices.at(i).notice.id;
        const bool shown = i == 0 && m_noticeShown;
        m_notices.removeAt(i);
        if (shown) {
            m_noticeShown = false;
            emit noticeWithdrawn(id);
        }
        break;
    }
    // Held while it is settled: never by two consoles at once.
    FileHold hold = FileHold::tryHold(markPath);
    std::optional<LoadFileAside::Doubt> d = hold.held() ? LoadFileAside::readDoubt(markPath) : std::nullopt;
    if (!d) {
        if (QFileInfo::exists(markPath)) {
            say(consoleText("ERR_BLISTER_DUDOSO_OTRA_CONSOLA",
                            "EL BLISTER DUDOSO LO ESTA MOSTRANDO O RESOLVIENDO OTRA CONSOLA; VUELVA A INTENTARLO "
                            "CUANDO TERMINE"));
            return false;
        }
        // Settled meanwhile at another console.
        showNextNotice();
        return true;
    }
    const QString folder = QFileInfo(markPath).absolutePath();
    const bool inLoadFolder = QFileInfo(folder).absoluteFilePath() == QFileInfo(m_settings.loadFolder).absoluteFilePath();
    if (!filled) {
        LoadFileAside::remove(markPath);
        hold.release();
        LogWrite(QStringLiteral(": LOAD FILE: the operator says the machine did not fill the doubtful blister of %1 "
                                "(load %2 of %3): it may be filled again")
                     .arg(d->patient)
                     .arg(d->numCarga)
                     .arg(d->name));
        if (QFileInfo(m_filePath).fileName() == d->name && QFileInfo::exists(m_filePath))
            LeerFichero(m_filePath);
        BuscarFicherosCarga();
        emitAll();
        showNextNotice();
        return true;
    }
    // Filled: its file is taken and read, its load stored once and marked
    // loaded in it, and only then does the mark go.
    EscribirLogTratamiento();
    const QString inFolder = QDir(folder).filePath(d->name);
    if (inLoadFolder && !(m_claims && m_claims->claimedPath(d->name)) && !claimForService(d->name, true))
        return false;
    const QString path = inLoadFolder ? pathOf(d->name) : inFolder;
    const auto giveUp = [&](const QString& text) {
        say(text);
        giveBackClaims();
        clearTables();
        BuscarFicherosCarga();
        emitAll();
        return false;
    };
    if (!LeerFichero(path))
        return giveUp(consoleText("ERR_BLISTER_DUDOSO_FICHERO", "NO SE PUEDE LEER EL FICHERO %1 DEL BLISTER DUDOSO DE %2")
                          .arg(d->name, d->patient));
    int row = -1;
    for (qsizetype i = 0; i < m_loads.size() && row < 0; ++i)
        if (doubtOf({*d}, m_loads.at(i)) == 0)
            row = int(i);
    if (row < 0)
        return giveUp(consoleText("ERR_BLISTER_DUDOSO_SIN_CARGA",
                                  "EL FICHERO %1 YA NO TIENE LA CARGA DEL BLISTER DUDOSO DE %2: NO SE GUARDA")
                          .arg(d->name, d->patient));
    if (lineKeyOf(m_content.lines(), m_loads.at(row).NumCarga) != d->lines)
        return giveUp(consoleText("ERR_BLISTER_DUDOSO_CAMBIADO",
                                  "LA CARGA DE %1 HA CAMBIADO EN EL FICHERO %2 DESDE QUE SE ENVIO A LA MAQUINA: NO SE "
                                  "GUARDA COMO LLENA. SI LA MAQUINA NO LA LLENO, INDIQUELO; SI LA LLENO, BORRE LA CARGA "
                                  "DEL FICHERO Y GUARDELA A MANO")
                          .arg(d->patient, d->name));
    if (!m_loads.at(row).Icarga) {
        CapturedBlister b = captureLoad(row);
        const bool save = m_settings.saveToDb || (b.load.Icorrect && EsEjecutablePrincipal());
        if (save) {
            QString error;
            bool already = false;
            const int id = saveBlister(b, &error, &already, d->idRecarga);
            if (id <= 0 && !error.isEmpty())
                return giveUp(consoleText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") + QStringLiteral(" ")
                              + QString::number(b.numCarga) + QStringLiteral(": ") + error);
            b.idRecarga = id;
            LogWrite(QStringLiteral(": LOAD FILE: the doubtful blister of %1 (load %2 of %3) %4 %5")
                         .arg(d->patient)
                         .arg(b.numCarga)
                         .arg(d->name, already ? QStringLiteral("was stored already as") : QStringLiteral("stored as"))
                         .arg(id));
            if (id > 0 && !already)
                emit loadSaved(b.numCarga, id);
        }
        m_loads[row].doubtful = false;
        markBlisterLoaded(b);
        // Written into the file (deleted when nothing is left to fill).
        if (ui_ficFinalizado()) {
            finishIfLoaded();
        } else {
            EscribirLogTratamiento();
            if (!writeResults(m_filePath))
                return giveUp(consoleText("ERR_GUARDAR_RESULTADOS", "NO SE HAN PODIDO GUARDAR LOS RESULTADOS DEL FICHERO")
                              + QStringLiteral(": ") + d->name);
        }
    }
    LogWrite(QStringLiteral(": LOAD FILE: the operator says the machine filled the doubtful blister of %1 (load %2 of "
                            "%3): marked loaded")
                 .arg(d->patient)
                 .arg(d->numCarga)
                 .arg(d->name));
    LoadFileAside::remove(markPath);
    hold.release();
    giveBackClaims();
    clearTables();
    if (QFileInfo::exists(inFolder))
        LeerFichero(inFolder);
    BuscarFicherosCarga();
    emitAll();
    showNextNotice();
    return true;
}

void LoadFileConsole::SettleDoubtfulLoadClick(int loadRow, bool filled)
{
    if (!permitted(ConsoleCommand::SettleDoubt))
        return;
    if (loadRow < 0 || loadRow >= m_loads.size() || !m_loads.at(loadRow).doubtful)
        return;
    const ConsoleLoad l = m_loads.at(loadRow);
    const QList<LoadFileAside::Doubt> doubts = doubtsFor(m_filePath);
    const int d = doubtOf(doubts, l);
    if (d < 0)
        return;
    const QString patient = l.RefPaciente + QLatin1Char(' ') + l.Nombre;
    const QString question = filled
        ? consoleText("QST_BLISTER_DUDOSO_LLENO",
                      "¿LA MAQUINA LLENO EL BLISTER DUDOSO DE %1? SE MARCARA COMO CARGADO Y, SI NO CONSTA GUARDADO, SE "
                      "GUARDARA Y SE DESCONTARA DEL INVENTARIO")
              .arg(patient)
        : consoleText("QST_BLISTER_DUDOSO_NO_LLENO",
                      "¿LA MAQUINA NO LLENO EL BLISTER DUDOSO DE %1? SE PODRA VOLVER A CARGAR")
              .arg(patient);
    if (!hooks.confirm || !hooks.confirm(question))
        return;
    settleDoubt(doubts.at(d).path, filled);
}

int LoadFileConsole::GuardarCargaComoRecarga(int numCarga)
{
    for (int row = 0; row < m_loads.size(); ++row) {
        if (m_loads.at(row).NumCarga != numCarga)
            continue;
        CapturedBlister b = captureLoad(row);
        b.used = m_used;
        QString error;
        const int id = saveBlister(b, &error);
        if (id > 0)
            emit loadSaved(numCarga, id);
        if (id <= 0 && !error.isEmpty() && hooks.showError)
            hooks.showError(consoleText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") + QStringLiteral(" ")
                            + QString::number(numCarga) + QStringLiteral(": ") + error);
        return id;
    }
    return 0;
}

// --- saving a closed blister --------------------------------------------------------------------

int LoadFileConsole::saveBlister(const CapturedBlister& blister, QString* error, bool* already, int knownId)
{
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return 0;
    const int numCarga = blister.numCarga;
    const auto fail = [numCarga, error](const QString& why) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: load %1 not saved: %2").arg(numCarga).arg(why));
        if (error)
            *error = why;
        return 0;
    };
    const ConsoleLoad* load = &blister.load;

    // Working lines: the machine lines, then the label lines not among them.
    struct WorkLine {
        int idMedicamento = 0;
        QString code;
        bool spd = true;
        QString productName, descripcion, posologia, lPosologia;
    };
    QList<WorkLine> work;
    QString medico, mediTelef;
    for (const PendingLoadLine& p : blister.lines) {
        WorkLine w;
        w.code = p.IdMedicamento;
        w.productName = p.ProductName;
        w.descripcion = p.Descripcion;
        w.posologia = p.Posologia;
        for (const LabelLoadLine& l : blister.labels)
            if (l.IdMedicamento == p.IdMedicamento) {
                w.lPosologia = l.Posologia;
                break;
            }
        medico = p.Medico;
        mediTelef = p.MediTelef;
        work << w;
    }
    for (const LabelLoadLine& l : blister.labels) {
        const bool known = std::any_of(work.begin(), work.end(), [&](const WorkLine& w) { return w.code == l.IdMedicamento; });
        if (known)
            continue;
        WorkLine w;
        w.code = l.IdMedicamento;
        w.productName = l.ProductName;
        w.lPosologia = l.Posologia;
        w.descripcion = l.Descripcion;
        w.spd = l.spd == QLatin1String("1");
        work << w;
    }
    for (WorkLine& w : work) {
        bool ok = false;
        w.idMedicamento = w.code.trimmed().toInt(&ok);
        if (!ok || w.idMedicamento <= 0)
            return fail(QStringLiteral("the medicine code '%1' is not a catalogue number").arg(w.code));
    }
    const QDate inicio = FechaDeFichero(load->SI_FECINI);
    const QDate fin = FechaDeFichero(load->SI_FECFIN);
    if (!inicio.isValid() || !fin.isValid())
        return fail(consoleText("ERR_FECHAS_CARGA", "LAS FECHAS DE LA CARGA NO SON VALIDAS") + QStringLiteral(" (")
                    + load->SI_FECINI + QStringLiteral(" - ") + load->SI_FECFIN + QLatin1Char(')'));
    // The machine's humidity and temperature, asked before the database is
    // written (the request waits on the event loop).
    std::optional<std::pair<int, int>> ht;
    if (m_machine && m_machineGuard && !m_settings.simulate) {
        int h = 0, t = 0;
        if (m_machine->GetHT(h, t))
            ht = std::make_pair(h, t);
    }
    const QString reference = UI_GetReferencia(load->RefPaciente);
    const bool full = EsEjecutablePrincipal();
    QSqlDatabase db = m_dm->mainDb();
    const QString usuario = m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString();
    QString renombrado;
    int idRecarga = 0;
    try {
        Transaction tx(db);
        // The patient: found by its reference, or created.
        const ReferenciaCarga ref = DividirReferencia(reference);
        int idPaciente = 0;
        int numero = 0;
        {
            QSqlQuery q = runQuery(db,
                                   QStringLiteral("SELECT idPaciente, COALESCE(NumeroUltimaCargaRealizada, 0) FROM Paciente "
                                                  "WHERE RefPaciente = :r ORDER BY idPaciente LIMIT 1"),
                                   {{QStringLiteral("r"), ref.referencia}});
            if (q.next()) {
                idPaciente = q.value(0).toInt();
                numero = q.value(1).toInt();
            }
        }
        // A doubtful blister said filled is stored once: a load its console
        // stored before it stopped (known by its id, else of the same
        // patient and period) is the one, whoever settled it first.
        if (already && idPaciente > 0) {
            QSqlQuery q = runQuery(db,
                                   QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p AND (idRecarga = :id "
                                                  "OR (FechaInicio = :i AND FechaFin = :f)) ORDER BY idRecarga = :known "
                                                  "DESC, idRecarga DESC LIMIT 1"),
                                   {{QStringLiteral("p"), idPaciente},
                                    {QStringLiteral("id"), knownId},
                                    {QStringLiteral("known"), knownId},
                                    {QStringLiteral("i"), inicio},
                                    {QStringLiteral("f"), fin}});
            if (q.next()) {
                *already = true;
                return q.value(0).toInt();
            }
        }
        if (idPaciente == 0) {
            DatosPacienteCarga d;
            d.refPaciente = reference;
            d.nombre = load->Nombre;
            d.numeroUltimaCarga = 0;
            d.iconInven = 0;
            d.usuario = usuario;
            idPaciente = CrearPacienteCarga(db, d);
        }
        renombrado = RenombrarPacienteCarga(db, idPaciente, load->Nombre, usuario);
        // The full load save counts the load itself.
        const int next = numero + 1;
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("NumeroUltimaCargaRealizada"), m_settings.lotCadu ? numero : next},
                    {QStringLiteral("FechaUltimaCargaRealizada"), inicio}},
                   QStringLiteral("idPaciente = :id"), {{QStringLiteral("id"), idPaciente}});
        if (!m_dm->Paciente_SelByID(QString::number(idPaciente)))
            throw DatabaseError(QStringLiteral("patient %1 cannot be selected").arg(idPaciente));

        // New medicines, and each line's name.
        for (WorkLine& w : work) {
            const QVariant n = m_dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE idMedicamento = :m"),
                                                {{QStringLiteral("m"), w.idMedicamento}});
            if (n.toInt() == 0)
                insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                          {{QStringLiteral("idMedicamento"), w.idMedicamento},
                           {QStringLiteral("Medicamento"), NombreMedicamentoSinFraccion(w.productName)},
                           {QStringLiteral("SPD"), w.spd},
                           {QStringLiteral("iManual"), 1},
                           {QStringLiteral("DescUsuario"), QVariant()}});
            w.productName = NombreLineaConFraccion(w.productName);
        }

        if (!m_settings.lotCadu) {
            const int ano = inicio.year() % 100;
            QVariantMap cab{
                {QStringLiteral("idPaciente"), idPaciente},
                {QStringLiteral("refRecarga"), next},
                {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
                {QStringLiteral("FechaInicio"), inicio},
                {QStringLiteral("FechaFin"), fin},
                {QStringLiteral("Estado"), 0},
                {QStringLiteral("TomasRetornadas"), 0},
                {QStringLiteral("ComprimidosRetornados"), 0},
                {QStringLiteral("Bano"), ano},
                {QStringLiteral("BNCorreAno"), Get_Recarga_Vcorre_ano(db, idPaciente, ano)},
                {QStringLiteral("BNcorreAnoFarma"), Get_Recarga_Vcorre_ano_Farma(db, ano)},
                {QStringLiteral("BFRefRecarga"), load->SI_Numcarga},
                {QStringLiteral("idUsuario"), full && m_dm->Usuario() ? m_dm->Usuario()->id : 1},
                {QStringLiteral("Medico_nom"), medico},
                {QStringLiteral("Medico_telef"), mediTelef},
            };
            if (ht) {
                cab.insert(QStringLiteral("Humedad"), ht->first);
                cab.insert(QStringLiteral("Temperatura"), ht->second);
            }
            idRecarga = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"), cab));
            for (const WorkLine& w : work) {
                const Fraction cantidad = Fraction(consoleSumCounts(w.posologia)) * ConvertirFraccionDosis(w.productName);
                insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"),
                          {{QStringLiteral("IDRECARGA"), idRecarga},
                           {QStringLiteral("IDMEDICAMENTO"), w.idMedicamento},
                           {QStringLiteral("IDMEDICAMENTOR"), w.idMedicamento},
                           {QStringLiteral("MEDICAMENTO"), w.productName},
                           {QStringLiteral("CANTIDAD"), cantidad.toDouble()},
                           {QStringLiteral("DOSIS"), w.spd ? w.posologia : QString()},
                           {QStringLiteral("SPD"), w.spd && std::llround(cantidad.toDouble()) != 0},
                           {QStringLiteral("DESCRIPCION"), w.descripcion},
                           {QStringLiteral("LOTE"), QStringLiteral("*****")},
                           {QStringLiteral("CADUCIDAD"), QDate(2500, 12, 31)},
                           {QStringLiteral("POSOLOGIA"), w.lPosologia}});
            }
            updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                       {{QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, idRecarga)}},
                       QStringLiteral("idRecarga = :id"), {{QStringLiteral("id"), idRecarga}});
            AuditarCargaGuardada(idPaciente, usuario);
        } else {
            TRecarga recarga;
            recarga.idPaciente = idPaciente;
            recarga.FechaInicio = inicio;
            recarga.FechaFin = fin;
            if (ht) {
                recarga.Humedad = ht->first;
                recarga.Temperatura = ht->second;
            }
            for (const WorkLine& w : work) {
                TDosis d;
                d.idMedicamento = w.idMedicamento;
                d.IDMedicamento_R = w.idMedicamento;
                d.idSPD = -1;
                d.Posologia = w.lPosologia;
                d.PosologiaEtiqueta = w.lPosologia;
                d.strDosis = w.spd ? w.posologia : QString();
                if (!d.strDosis.isEmpty())
                    d.LoadDosisFromString(d.strDosis, false);
                d.TotalPills = consoleSumCounts(d.strDosis);
                d.SPD = w.spd && d.TotalPills != 0;
                d.ProductName_R = w.productName;
                const QVariantMap med = m_dm->rows(QStringLiteral("SELECT Medicamento, Descripcion, Volumen FROM Medicamento "
                                                                  "WHERE idMedicamento = :m"),
                                                   {{QStringLiteral("m"), w.idMedicamento}})
                                            .front();
                d.ProductName = rowValue(med, QStringLiteral("Medicamento")).toString();
                d.Descripcion = rowValue(med, QStringLiteral("Descripcion")).toString();
                d.Descripcion_c = d.Descripcion;
                d.volumen = rowValue(med, QStringLiteral("Volumen")).toString();
                d.Porcion = PorcionDePrefijo(w.productName);
                if (d.Porcion != Fraction::whole())
                    d.ProductName = d.Porcion.prefix() + QLatin1Char(' ') + d.ProductName;
                d.Descripcion_R = d.Descripcion;
                d.Descripcion_c_R = d.Descripcion_c;
                recarga.Add(std::move(d));
            }
            QString saveError;
            idRecarga = RecargaSave(*m_dm, recarga, inicio, fin, true, &saveError);
            if (idRecarga <= 0)
                throw DatabaseError(saveError);
        }
        if (full && blister.used.rowCount() > 0) {
            QString lotError;
            if (!ActRecargaLoteReal(*m_dm, idRecarga, blister.used, m_settings.lotCadu, &lotError))
                throw DatabaseError(lotError);
        }
        tx.commit();
    } catch (const DatabaseError& e) {
        return fail(e.text());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!renombrado.isEmpty()) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + renombrado);
        if (hooks.showWarning)
            hooks.showWarning(renombrado);
    }
    return idRecarga;
}

// --- labels -------------------------------------------------------------------------------------

void LoadFileConsole::ImprimirEtiquetasCargaFichero(int numCarga)
{
    printBlisterLabel(numCarga, m_content.lines(), m_content.labels());
}

// The console's own label of a load, from the lines given: the file's
// tables, or the captured blister's.
void LoadFileConsole::printBlisterLabel(int numCarga, const QList<PendingLoadLine>& lines,
                                       const QList<LabelLoadLine>& labelLines)
{
    QList<labels::ConsoleLabelLine> blister, others;
    bool any = false;
    for (const LabelLoadLine& l : labelLines) {
        if (l.NumCarga != numCarga)
            continue;
        any = true;
        if (!m_labelHeaders.count(numCarga)) {
            ConsoleLabelHeader h;
            h.NumCarga = l.NumCarga;
            h.RefPaciente = l.RefPaciente;
            h.Nombre = l.Nombre;
            h.Icarga = l.ICarga;
            h.NumBlister = l.NumBlister;
            h.Farmacia = l.Farmacia;
            h.FarmaTelef = l.FarmaTelef;
            h.Medico = l.Medico;
            h.MediTelef = l.MediTelef;
            h.FPreparacion = l.FPreparacion;
            h.Finicio = l.Finicio;
            h.FFin = l.FFin;
            for (const PendingLoadLine& p : lines)
                if (p.NumCarga == numCarga) {
                    h.Fcarga = p.Fcarga;
                    break;
                }
            m_labelHeaders.emplace(numCarga, h);
        }
        if (l.spd == QLatin1String("1"))
            blister << labels::ConsoleLabelLine{l.IdMedicamento + QLatin1Char(' ') + l.ProductName, l.Descripcion,
                                               l.Posologia, l.IdMedicamento};
        else if (l.spd == QLatin1String("0"))
            others << labels::ConsoleLabelLine{l.IdMedicamento + QLatin1Char(' ') + l.ProductName, l.Descripcion,
                                              l.Posologia, QString()};
    }
    if (!any)
        return;
    ConsoleLabelHeader& h = m_labelHeaders[numCarga];
    h.QR = ConstruirCodigoEtiqueta(numCarga, h.NumBlister, lines, labelLines, FechaDeFichero(h.Finicio));
    if (!m_labelOutput) {
        LogWrite(QStringLiteral(": LOAD FILE: no label output"));
        return;
    }
    labels::ConsoleLabelRecord r{h.Nombre, h.RefPaciente, h.Medico, h.MediTelef, h.NumBlister, h.FPreparacion,
                                 h.Finicio, h.FFin, h.Farmacia, h.FarmaTelef, h.QR};
    QString error;
    // The United Kingdom has its own small label.
    const bool printed = m_settings.country == QLatin1String("3")
        ? labels::ImprimirEtiquetasUKPharmacyDosarion(*m_labelOutput, &r, &blister, &others, &error)
        : labels::ImprimirEtiquetasDosarion(*m_labelOutput, &r, &blister, &others, Qt::white, &error);
    if (!printed) {
        LogWrite(QStringLiteral(": LOAD FILE: label of load %1 not printed: %2").arg(numCarga).arg(error));
        if (hooks.showWarning && !m_run.active())
            hooks.showWarning(error);
        return;
    }
    emit loadLabelled(numCarga);
}

void LoadFileConsole::printSavedLoad(int idRecarga, int numCarga)
{
    if (hooks.printSavedLoad) {
        hooks.printSavedLoad(idRecarga);
        return;
    }
    if (!m_labelOutput || !m_dm)
        return;
    // ImprimirEtiquetasRecarga: the layout the load's template chooses.
    labels::DispatchHooks dispatchHooks;
    dispatchHooks.warn = [this](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        if (hooks.showWarning && !m_run.active())
            hooks.showWarning(text);
    };
    labels::LabelDispatcher dispatcher(*m_dm, *m_labelOutput, dispatchHooks);
    // On the preferences' label printer, as every stored load's labels. A
    // console that started without saving (switched on since, or its
    // database made at its first start) has read no preferences: read here,
    // or the printer would be empty and the unattended print would take
    // the system's default printer.
    std::optional<TPreferences> read;
    if (!Preferences) {
        read.emplace(m_dm->mainDb().connectionName());
        dispatcher.setSettings(labels::LabelSettings::fromPreferences(&*read));
    }
    const labels::DispatchResult r = dispatcher.DespacharEtiquetasRecarga(idRecarga);
    if (r.outcome == labels::DispatchOutcome::Printed)
        emit loadLabelled(numCarga);
    else
        LogWrite(QStringLiteral(": LOAD FILE: labels of load %1 not printed: %2").arg(idRecarga).arg(r.message));
}

void LoadFileConsole::ImprimirEtiquetasClick()
{
    if (!permitted(ConsoleCommand::PrintFileLabels))
        return;
    if (!hooks.confirm
        || !hooks.confirm(consoleText("QST_PRINT_ETI_FICHERO_CARGAS", "¿ESTAS SEGURO QUERER CARGAR UN NUEVO FICHERO DE CARGAS?")))
        return;
    EscribirLogTratamiento();
    if (!readFileRow(m_fileRow))
        return;
    if (m_content.labels().isEmpty()) {
        if (hooks.confirm)
            hooks.confirm(consoleText("MSG_NO_HAY_EIQUETAS_PARA_IMPRIMIR", "NO HAY ETIQUETAS PARA IMPRIMIR"));
        return;
    }
    for (const ConsoleLoad& l : m_loads)
        ImprimirEtiquetasCargaFichero(l.NumCarga);
}

void LoadFileConsole::ImprimirEtiquetaClick()
{
    if (!permitted(ConsoleCommand::PrintLoadLabel))
        return;
    if (m_loadRow < 0 || m_loadRow >= m_loads.size())
        return;
    const int numCarga = m_loads.at(m_loadRow).NumCarga;
    const bool hasLabels = std::any_of(m_content.labels().begin(), m_content.labels().end(),
                                       [numCarga](const LabelLoadLine& l) { return l.NumCarga == numCarga; });
    if (!hasLabels) {
        if (hooks.confirm)
            hooks.confirm(consoleText("MSG_NO_HAY_EIQUETAS_PARA_IMPRIMIR", "NO HAY ETIQUETAS PARA IMPRIMIR"));
        return;
    }
    ImprimirEtiquetasCargaFichero(numCarga);
}

} // namespace qorv

// The load-file console's marks in the shared load folder and what it
// tells the operator of them (through ConsoleNotices): files set aside and
// doubtful blisters (a console stopped with a blister on its machine), kept
// for every console beside the files; and the operator's answer for a
// doubtful blister, worked out by DoubtSettling on the blister's own file
// and load.
#include "loading/console/LoadFileConsole.h"

#include "base/FileHold.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/shared/ClosedBlisterNote.h"
#include "loading/shared/DoubtSettling.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qorv {

namespace {

// Said wherever an answer meets a doubt another console holds.
QString doubtElsewhereText()
{
    return consoleText("ERR_BLISTER_DUDOSO_OTRA_CONSOLA",
                       "EL BLISTER DUDOSO LO ESTA MOSTRANDO O RESOLVIENDO OTRA CONSOLA; VUELVA A INTENTARLO CUANDO "
                       "TERMINE");
}

// What is known of a blister a console left on the machine when it
// stopped: about to be sent (its start noted, not that its orders all went
// out), sent whole, or closed by the machine (and maybe stored).
QString closedBlisterLeftText(const QString& patient, int numCarga, const QString& fileName, int idRecarga,
                              const QString& contents, bool closed, bool sent)
{
    const QString after = consoleText(
                              "MSG_BLISTER_QUEDA_DUDOSO",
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
    for (const QString& claim :
         dir.entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QString path = QDir(dir.filePath(claim)).filePath(name);
        if (QFileInfo::exists(path))
            out << path;
    }
    // A file moved back from a claim folder while they were looked at.
    look();
    return out;
}

} // namespace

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
        m_notices.forgetTold(held);
        return true;
    }
    // Kept back in the claim folder; said once to an operator.
    if (QFileInfo::exists(loadFile)) {
        const QString text = consoleText("ERR_FICHERO_RETENIDO",
                                         "EL FICHERO DE CARGAS %1 QUEDA RETENIDO EN %2 Y NO SE CARGARA: NO SE PUEDE "
                                         "ESCRIBIR EN EL LO QUE UNA CONSOLA DETENIDA LLENO (%3). REVISELO ANTES DE "
                                         "VOLVER A CARGARLO")
                                 .arg(QFileInfo(loadFile).fileName(),
                                      QDir::toNativeSeparators(QFileInfo(loadFile).absolutePath()), consoleReason(why));
        QString markWhy;
        // No mark says it for every console (its name is taken): this
        // console says it, once, rather than log it at every tick.
        if (!LoadFileAside::set(loadFile, ConsoleFileMemory::contentHash(loadFile), text, false, &markWhy)) {
            QStringList said{text};
            said << unkept;
            said << consoleText("ERR_MARCA_NO_ESCRITA", "NO SE PUEDE DEJAR APARTADO PARA LAS DEMAS CONSOLAS: %1")
                        .arg(consoleReason(markWhy));
            m_notices.tellOnce(held, said.join(QLatin1Char(' ')));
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
            LogWrite(
                QStringLiteral(": LOAD FILE: the doubtful blister of %1 cannot be marked: %2").arg(name, e.text()));
            if (unkept)
                for (const ResultsJournal::Closed& c : open)
                    *unkept << closedBlisterLeftText(c.patient, c.numCarga, name, c.idRecarga, c.contents, c.closed,
                                                     c.sent)
                            + QLatin1Char(' ')
                            + consoleText("ERR_MARCA_DUDOSO_NO_ESCRITA",
                                          "NO SE PUEDE MARCAR COMO DUDOSO PARA LAS DEMAS CONSOLAS: %1")
                                  .arg(consoleReason(e.text()));
            return false;
        }
    }
    bool all = true;
    for (const ResultsJournal::Closed& c : open) {
        const QString text = closedBlisterLeftText(c.patient, c.numCarga, name, c.idRecarga, c.contents, c.closed,
                                                   c.sent);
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
            m_notices.queue(ConsoleNotice{0, text, false, QString()}, FileHold());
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
        d.lines = DoubtSettling::lineKeyOf(content->lines, found->NumCarga);
        d.patient = c.patient;
        d.reason = text;
        d.idRecarga = c.idRecarga;
        QString why;
        if (!LoadFileAside::setDoubt(loadFile, d, &why)) {
            all = false;
            if (unkept)
                *unkept << text + QLatin1Char(' ')
                        + consoleText("ERR_MARCA_DUDOSO_NO_ESCRITA",
                                      "NO SE PUEDE MARCAR COMO DUDOSO PARA LAS DEMAS CONSOLAS: %1")
                              .arg(consoleReason(why));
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
    QList<LoadFileAside::Doubt> out = LoadFileAside::doubtsOf(home, name, &refused);
    // The blister this console's machine was told to cancel keeps its load
    // out at the other consoles only: here it may go to the machine again,
    // which is the START that ends it.
    const QStringList own = ownCancelMarks();
    out.removeIf([&own](const LoadFileAside::Doubt& d) { return own.contains(d.path); });
    // Said once, however many scans find it; again once it has been read.
    const QString key = QStringLiteral("doubtful:") + QDir(home).filePath(name);
    if (refused.isEmpty()) {
        m_notices.forgetTold(key);
        return out;
    }
    const QString text = consoleText("ERR_MARCA_BLISTER_ILEGIBLE",
                                     "NO SE PUEDE LEER LA MARCA DE UN BLISTER DUDOSO DEL FICHERO %1 (%2): NO SE "
                                     "CARGA NINGUNA CARGA PENDIENTE DE EL HASTA QUE SE PUEDA LEER")
                             .arg(name, consoleReason(refused.join(QStringLiteral("; "))));
    m_notices.tellOnce(key, text);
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

void LoadFileConsole::tellSetAside(bool again)
{
    if (m_settings.loadFolder.isEmpty())
        return;
    const QString folder = m_settings.loadFolder;
    // Files set aside whole: shown once while the mark is the file's; a
    // mark whose file is gone, or has changed since, says nothing now.
    for (const LoadFileAside::Mark& m : LoadFileAside::all(folder)) {
        // Nothing can be noted in a mark that cannot be read, nor can it be
        // judged by its bytes: it stays, and each console says it once.
        if (m.unreadable) {
            m_notices.tellOnce(m.path, m.reason);
            continue;
        }
        // Only a mark that says what bytes it set aside can be judged.
        if (m_notices.queuedFor(m.path) || m.hash.isEmpty())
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
                         .arg(m.name,
                              where.isEmpty() ? QStringLiteral("the file is gone")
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
                m_notices.tellOnce(m.path,
                                   consoleText("ERR_MARCA_SIN_AVISO", "EL FICHERO DE CARGAS %1 QUEDA APARTADO (%2): %3")
                                       .arg(m.name, consoleReason(why), m.reason));
            continue;
        }
        LogWrite(QStringLiteral(": LOAD FILE: %1 set aside, shown: %2").arg(m.name, m.reason));
        m_notices.queue(ConsoleNotice{0, m.reason, false, m.path}, std::move(hold));
    }
    // Doubtful blisters: each shown once while its load is in its file.
    for (const LoadFileAside::Doubt& d : LoadFileAside::doubtsIn(folder)) {
        if (m_notices.queuedFor(d.path))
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
            m_notices.queue(ConsoleNotice{0, text, false, d.path}, std::move(hold));
            continue;
        }
        if (d.told && !(again && d.later))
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
        m_notices.queue(ConsoleNotice{0, d.reason, true, d.path}, std::move(hold));
    }
}

void LoadFileConsole::sweepProgramFolder()
{
    folder().sweepProgramFolder();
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
            m_notices.tellOnce(
                n.path,
                consoleText("ERR_NOTA_BLISTER_ILEGIBLE",
                            "NO SE PUEDE LEER LA NOTA %1 DE UN BLISTER QUE UNA CONSOLA DETENIDA DEJO EN LA "
                            "MAQUINA (%2): COMPRUEBE LOS BLISTERS CERRADOS Y LAS CARGAS GUARDADAS ANTES DE "
                            "VOLVER A CARGAR")
                    .arg(QDir::toNativeSeparators(n.path), consoleReason(n.unreadable)));
            continue;
        }
        const QString name = QFileInfo(n.loadFile).fileName();
        const QString inFolder = QDir(m_settings.loadFolder).filePath(name);
        const QString file = QFileInfo::exists(inFolder) ? inFolder
                                                         : (QFileInfo::exists(n.loadFile) ? n.loadFile : QString());
        // The note names its patient with the name: the file's load of that
        // number whose reference it begins with.
        ResultsJournal::Closed c{
            n.numCarga, n.patient.section(QLatin1Char(' '), 0, 0), n.patient, n.contents, n.idRecarga, n.closed,
            n.sent};
        if (!file.isEmpty()) {
            try {
                const LoadFileContent content = LeerFicheroCargas(file, fileSettings(), QDate::currentDate(), cipher());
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
            m_notices.tellOnce(n.path, unkept.join(QLatin1Char(' ')));
            continue;
        }
        ClosedBlisterNote::forget(n);
    }
    // At the start: those left for later are shown again too.
    tellSetAside(true);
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
    if (m_settlingDoubt) {
        say(consoleText("ERR_BLISTER_DUDOSO_OTRO_EN_CURSO",
                        "SE ESTA RESOLVIENDO OTRO BLISTER DUDOSO; VUELVA A INTENTARLO CUANDO TERMINE"));
        return false;
    }
    // This console's own notice of it lets go: it is being answered.
    m_notices.withdrawFor(markPath);
    // Held while it is settled: never by two consoles at once.
    FileHold hold = FileHold::tryHold(markPath);
    std::optional<LoadFileAside::Doubt> d = hold.held() ? LoadFileAside::readDoubt(markPath) : std::nullopt;
    if (!d) {
        if (QFileInfo::exists(markPath)) {
            say(doubtElsewhereText());
            return false;
        }
        // Settled meanwhile at another console: the list says so now, when
        // it shows the mark's file.
        const QString shown = QFileInfo(m_filePath).fileName();
        if (!shown.isEmpty() && QFileInfo(markPath).fileName().startsWith(shown + QLatin1Char('.')))
            showAgainAsItStands(shown);
        m_notices.showNext();
        return true;
    }
    // No service tick takes a file while the answer is worked out.
    m_settlingDoubt = true;
    DoubtSettling::Result r;
    if (!filled) {
        r = DoubtSettling::notFilled(*d);
    } else {
        // What this console filled of the file it shows is in the file
        // before the file is read for the answer.
        settleResultsJournal();
        const QString folder = QFileInfo(markPath).absolutePath();
        if (!m_claims || QFileInfo(m_claims->loadFolder()).absoluteFilePath() != folder) {
            if (QFileInfo(m_settings.loadFolder).absoluteFilePath() == folder) {
                giveBackClaims();
                m_claims = std::make_unique<LoadFileClaims>(m_settings.loadFolder, journalSettler());
            }
        }
        DoubtSettling::Needs needs;
        needs.claims = m_claims.get();
        needs.fileSettings = fileSettings();
        needs.cipher = &cipher();
        needs.deleteLoaded = m_settings.deleteLoaded;
        needs.treatmentLog = m_settings.treatmentLog;
        needs.logFolder = m_settings.logFolder;
        needs.store = [this](const CapturedBlister& b, QString* error, bool* already, int knownId) {
            return storesLoad(b) ? saveBlister(b, error, already, knownId, false) : 0;
        };
        r = DoubtSettling::filled(needs, *d);
        tellTreatmentLog(r.log);
        if (r.deleted)
            m_logStarts.remove(d->name);
        if (r.idRecarga > 0 && !r.alreadyStored)
            emit loadSaved(r.numCarga, r.idRecarga);
    }
    hold.release();
    m_settlingDoubt = false;
    // A file passed over for this load is served again once it may be
    // filled again; the week its blister held is no longer in course.
    if (r.settled) {
        folder().forgetPassedOver(d->name);
        releaseAnsweredWeek(*d);
    }
    // The file shown, when it is this one, is shown as it now stands.
    showAgainAsItStands(d->name);
    // A rename its store made, said once the answer is stored and marked.
    tellRenamed(r.numCarga, QFileInfo(m_filePath).fileName() == d->name ? m_filePath : d->name);
    if (!r.settled) {
        say(r.error);
        m_notices.showNext();
        return false;
    }
    m_notices.showNext();
    return true;
}

bool LoadFileConsole::doubtHeldElsewhere(const QString& markPath) const
{
    // This console's own warning of it holds it too: answering here lets
    // that go (settleDoubt).
    if (m_notices.queuedFor(markPath))
        return false;
    QString why;
    const FileHold probe = FileHold::tryHold(markPath, false, &why);
    return !probe.held() && why.isEmpty() && QFileInfo::exists(markPath);
}

void LoadFileConsole::SettleDoubtfulLoadClick(int loadRow, bool filled)
{
    const auto refuse = [this](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        if (hooks.showWarning)
            hooks.showWarning(text);
    };
    // The list may have changed under the pointer (the service reads the
    // folder at each tick): nothing is answered for a load not chosen.
    if (loadRow < 0 || loadRow >= m_loads.size() || !m_loads.at(loadRow).doubtful) {
        refuse(consoleText("MSG_ELIJA_BLISTER_DUDOSO",
                           "LA CARGA ELEGIDA NO ES UN BLISTER DUDOSO: ELIJA EN LA LISTA DE CARGAS LA CARGA MARCADA "
                           "\"BLISTER DUDOSO\""));
        return;
    }
    const ConsoleLoad l = m_loads.at(loadRow);
    const QList<LoadFileAside::Doubt> doubts = doubtsFor(m_filePath);
    const int d = doubtOf(doubts, l);
    if (d < 0) {
        // Answered meanwhile at another console: the list says so now (its
        // file deleted there, loaded whole: the folder as it now stands),
        // once no file is being filled here.
        if (m_run.allows(ConsoleCommand::SettleDoubt))
            showAgainAsItStands(QFileInfo(m_filePath).fileName());
        refuse(
            consoleText("MSG_BLISTER_DUDOSO_YA_RESUELTO", "EL BLISTER DUDOSO DE %1 YA SE HA RESUELTO EN OTRA CONSOLA")
                .arg(l.RefPaciente + QLatin1Char(' ') + l.Nombre));
        return;
    }
    // Another console shows its warning or is answering it: said before
    // anything is asked, whatever this console is doing.
    if (doubtHeldElsewhere(doubts.at(d).path)) {
        refuse(doubtElsewhereText());
        return;
    }
    if (!permitted(ConsoleCommand::SettleDoubt))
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

void LoadFileConsole::showAgainAsItStands(const QString& name)
{
    if (!name.isEmpty() && QFileInfo(m_filePath).fileName() == name) {
        const std::optional<ChosenLoad> chosen = chosenLoad();
        const QString now = pathOf(name);
        if (QFileInfo::exists(now) && LeerFichero(now))
            chooseLoadAgain(chosen);
        else
            clearTables();
    }
    BuscarFicherosCarga();
    emitAll();
}

} // namespace qorv

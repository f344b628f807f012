// The load folder as the console knows it: the scan of its files and its
// order files, how long each has stood unchanged, what is passed over or
// set aside, and what a stop left behind.
#include "loading/console/ConsoleLoadFolder.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/console/ConsoleHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qorv {

namespace {

QString memoryUnreadableText(const QString& why)
{
    return consoleText("MSG_MEMORIA_CONSOLA_ILEGIBLE",
                       "NO SE PUEDE LEER LA MEMORIA DE FICHEROS DE LA CONSOLA (%1): LOS PEDIDOS NO SE CONVIERTEN "
                       "HASTA QUE SE PUEDA LEER; LOS FICHEROS DE CARGAS SE SIGUEN CARGANDO")
        .arg(consoleReason(why));
}

} // namespace

ConsoleLoadFolder::ConsoleLoadFolder()
{
    m_clock.start();
}

std::optional<ConsoleFile> ConsoleLoadFolder::orderFile(const QFileInfo& fi, const QDateTime& created,
                                                        const ConsoleFolderListing& with)
{
    ConsoleFile f;
    f.NomFic = fi.fileName();
    f.DateFic = created;
    // An order that is a link would be converted from whatever it points at,
    // outside the folder.
    if (fi.isSymLink()) {
        f.Icorrect = false;
        f.reason = consoleText("ERR_FICHERO_ES_ENLACE", "EL FICHERO ES UN ENLACE, NO UN FICHERO DE CARGAS");
        return f;
    }
    ConsoleFileMemory memory;
    // Whether it was converted before cannot be known: converted again, it
    // could be filled twice.
    if (const QString unread = memory.unreadable(); !unread.isEmpty()) {
        f.setAside = true;
        f.reason = memoryUnreadableText(unread);
        return f;
    }
    const QByteArray hash = ConsoleFileMemory::contentHash(fi.absoluteFilePath());
    if (const auto known = memory.find(ConsoleFileMemory::Kind::Converted, hash)) {
        // Converted before and not deleted then: never converted again.
        if (QFile::remove(fi.absoluteFilePath()))
            return std::nullopt;
        f.setAside = true;
        f.reason = consoleText("MSG_PEDIDO_YA_CONVERTIDO", "PEDIDO YA CONVERTIDO EN %1; NO SE CONVIERTE OTRA VEZ")
                       .arg(known->detail);
        return f;
    }
    const QString target = fi.completeBaseName() + QStringLiteral(".Qorv");
    const QStringList taken = fi.dir().entryList({fi.completeBaseName() + QStringLiteral(".*")}, QDir::Files);
    for (const QString& name : taken) {
        if (name.compare(target, Qt::CaseInsensitive) == 0) {
            f.setAside = true;
            f.reason = consoleText("MSG_PEDIDO_FICHERO_EXISTE", "%1 NO SE CONVIERTE: YA EXISTE EL FICHERO DE CARGAS %2")
                           .arg(fi.fileName(), name);
            return f;
        }
    }
    const std::optional<OrderConversionOutcome> out = with.converter->convert(fi.absoluteFilePath(), with.country,
                                                                              EsModoTodo());
    if (!out)
        return std::nullopt;
    if (!out->ok) {
        f.Icorrect = false;
        f.reason = out->reason;
        return f;
    }
    const QString loadName = QFileInfo(out->loadFileName).fileName();
    memory.remember(ConsoleFileMemory::Kind::Converted, hash, fi.fileName(), loadName);
    if (!QFileInfo::exists(fi.absoluteFilePath()))
        return std::nullopt;
    f.setAside = true;
    f.reason =
        consoleText("MSG_PEDIDO_YA_CONVERTIDO", "PEDIDO YA CONVERTIDO EN %1; NO SE CONVIERTE OTRA VEZ").arg(loadName);
    return f;
}

void ConsoleLoadFolder::list(const ConsoleFolderListing& with)
{
    clear();
    QDir dir(with.folder);
    if (!dir.exists())
        return;
    // What stands under the memory's name is never waited on: the console
    // says so once and goes on with the files.
    if (const QString unread = ConsoleFileMemory().unreadable(); !unread.isEmpty())
        with.tellOnce(QStringLiteral("memory:") + unread, memoryUnreadableText(unread));
    const QString country = with.country;
    const auto converts = [&](const QString& suffix) {
        const bool orderLike = suffix == QLatin1String("XML") || suffix == QLatin1String("TXT");
        return with.converter && orderLike
            && (country == QLatin1String("7") || country == QLatin1String("3")
                || (country == QLatin1String("0") && EsModoTodo() && suffix == QLatin1String("TXT")));
    };
    QSet<QString> listed;
    m_listedStamps.clear();
    QSet<QString> seen;
    const auto listLoadFile = [&](const QFileInfo& fi, const QDateTime& created) {
        if (listed.contains(fi.fileName()))
            return;
        listed.insert(fi.fileName());
        ConsoleFile f;
        f.NomFic = fi.fileName();
        f.DateFic = created;
        // A link is not a load file: what it points at lies outside the
        // folder, and its results would be written there.
        if (fi.isSymLink()) {
            f.Icorrect = false;
            f.reason = consoleText("ERR_FICHERO_ES_ENLACE", "EL FICHERO ES UN ENLACE, NO UN FICHERO DE CARGAS");
            m_files << f;
            return;
        }
        // Far larger than any load file: listed by its size alone, never
        // read (its bytes would stall the console and every other file),
        // and said once; the service goes on with the others.
        if (const QString tooLarge = loadFileTooLargeText(fi.fileName(), fi.size()); !tooLarge.isEmpty()) {
            f.Icorrect = false;
            f.setAside = true;
            f.reason = tooLarge;
            m_files << f;
            with.tellOnce(QStringLiteral("too large:%1:%2").arg(fi.absoluteFilePath()).arg(fi.size()), tooLarge);
            return;
        }
        std::optional<QByteArray> bytes;
        QString unread;
        const Stamp before = stampOf(fi.absoluteFilePath());
        try {
            bytes = BytesFicheroCargas(fi.absoluteFilePath());
        } catch (const LoadFileError& e) {
            // Gone since the folder was listed: another console took it (or
            // it was removed), which is no fault of the file.
            if (!QFileInfo::exists(fi.absoluteFilePath()))
                return;
            unread = e.text();
        }
        const Stamp after = stampOf(fi.absoluteFilePath());
        const QByteArray hash = bytes ? ConsoleFileMemory::contentHashOf(*bytes) : QByteArray();
        if (const auto aside = bytes ? setAsideReason(fi.absoluteFilePath(), &*bytes) : std::nullopt) {
            f.setAside = true;
            f.reason = *aside;
            m_files << f;
            return;
        }
        // Another program may still be writing it: the service would send
        // half a load to the machine, or never fill a load written after
        // the read. Half written is no fault of the file either.
        seen.insert(fi.fileName());
        f.settling = bytes && !standsStill(fi.fileName(), before, after);
        // A writer that writes in place and pauses leaves it standing still
        // for as long as it pauses: whether a program holds it open for
        // writing is asked of the system, where it can tell. Nor is a file
        // whose last line has no end yet whole by its format.
        if (bytes && !f.settling
            && (openWriters(fi.absoluteFilePath()) == OpenWriters::Some
                || (!bytes->isEmpty() && !bytes->endsWith('\n')))) {
            m_sightings.remove(fi.fileName());
            f.settling = true;
        }
        if (!f.settling)
            m_listedStamps.insert(fi.fileName(), after);
        ConsoleFileJudgement j = with.judge(fi.absoluteFilePath(), bytes, unread);
        f.Icorrect = j.correct;
        f.reason = j.reason;
        f.allLoaded = j.allLoaded;
        // Nor is a file whose every load but the last carries its L1 record
        // and whose last has none yet, however long it stands and whoever
        // has it open: its writer may add the rest of that load. One that
        // stays so is told, and the loads before it are filled; that one is
        // never sent.
        if (const int unfinished = j.content ? unfinishedLoadOf(*j.content) : 0; unfinished > 0 && !f.settling)
            f.settling = !unfinishedToldOf(fi.absoluteFilePath(), *j.content, unfinished, with);
        if (f.settling)
            m_listedStamps.remove(fi.fileName());
        if (f.settling && f.Icorrect)
            f.reason = consoleText("MSG_FICHERO_ESCRIBIENDOSE",
                                   "EL FICHERO SE ESTA ESCRIBIENDO: SE CARGARA CUANDO NO CAMBIE");
        // The loads a stopped console left doubtful are kept out, and said.
        if (j.content) {
            QString unreadable;
            const QList<LoadFileAside::Doubt> doubts = with.doubts(fi.absoluteFilePath(), &unreadable);
            if (!unreadable.isEmpty()) {
                f.setAside = true;
                f.reason = unreadable;
                m_files << f;
                return;
            }
            bool fillable = false;
            int lastLoad = -1;
            QSet<QString> doubtfulNow;
            const int unfinished = unfinishedLoadOf(*j.content);
            for (const PendingLoadLine& p : j.content->lines) {
                if (p.NumCarga == lastLoad || p.ICarga || p.NumCarga == unfinished)
                    continue;
                lastLoad = p.NumCarga;
                ConsoleLoad l;
                l.RefPaciente = p.RefPaciente;
                l.SI_FECINI = p.SI_FECINI;
                l.SI_FECFIN = p.SI_FECFIN;
                if (with.isDoubtful(doubts, l)) {
                    ++f.doubtful;
                    doubtfulNow.insert(doubtKey(l));
                } else {
                    fillable = true;
                }
            }
            // Passed over with a load kept out as doubtful that may now be
            // filled: taken again.
            const auto over = m_passedOver.constFind(fi.fileName());
            if (over != m_passedOver.constEnd() && !doubtfulNow.contains(over->doubtful)) {
                LogWrite(QStringLiteral(": LOAD FILE: %1 has a load no longer doubtful: it is taken again")
                             .arg(fi.fileName()));
                m_passedOver.remove(fi.fileName());
            }
            f.nothingToFill = !fillable;
            if (f.doubtful > 0 && f.reason.isEmpty())
                f.reason = consoleText("MSG_FICHERO_BLISTER_DUDOSO",
                                       "%1 BLISTER(S) DUDOSO(S): INDIQUE SI LA MAQUINA LOS LLENO EN LA LISTA DE CARGAS")
                               .arg(f.doubtful);
        }
        const auto stamp = m_passedOver.constFind(fi.fileName());
        if (stamp != m_passedOver.constEnd()) {
            if (stamp->stamp.size == fi.size() && stamp->stamp.modified == fi.lastModified())
                f.passedOver = true;
            else
                m_passedOver.remove(fi.fileName());
        }
        // Passed over with a load held back at its START by what passes
        // (its week in course elsewhere, the database busy): taken again
        // once that has gone, at an ordinary tick. Asked only while such a
        // load waits; one whose cause lasts keeps the file passed over.
        if (f.passedOver && with.heldBackGone) {
            const QList<ConsoleLoad>& held = stamp->heldBack;
            const auto gone = std::find_if(held.cbegin(), held.cend(), [&](const ConsoleLoad& l) {
                return with.heldBackGone(fi.absoluteFilePath(), l);
            });
            if (gone != held.cend()) {
                LogWrite(QStringLiteral(": LOAD FILE: %1: what held back load %2 has gone: it is taken again")
                             .arg(fi.fileName())
                             .arg(gone->NumCarga));
                m_passedOver.remove(fi.fileName());
                f.passedOver = false;
            }
        }
        // Kept only where the lists would read it under the same path.
        if (j.content && fi.absoluteFilePath() == with.pathOf(f.NomFic) && with.judged)
            with.judged(f, *j.content, hash, !f.allLoaded && !f.passedOver && !f.settling && !f.nothingToFill);
        m_files << f;
    };
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& fi : entries) {
        if (fi.isDir() || fi.fileName().startsWith(QLatin1String("Qorv_SV"), Qt::CaseInsensitive))
            continue;
        QDateTime created = fi.birthTime();
        if (!created.isValid())
            created = fi.lastModified();
        const QString suffix = fi.suffix().toUpper();
        if (suffix == QLatin1String("QORV")) {
            listLoadFile(fi, created);
        } else if (converts(suffix)) {
            if (const std::optional<ConsoleFile> order = orderFile(fi, created, with))
                m_files << *order;
            const QFileInfo load(dir.filePath(fi.completeBaseName() + QStringLiteral(".Qorv")));
            if (load.exists())
                listLoadFile(load, created);
        }
        // Anything else is not the console's: not listed, never judged.
    }
    // A file gone is forgotten; one of its name later is seen anew.
    for (auto it = m_sightings.begin(); it != m_sightings.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_sightings.erase(it);
    std::stable_sort(m_files.begin(), m_files.end(),
                     [](const ConsoleFile& a, const ConsoleFile& b) { return a.DateFic < b.DateFic; });
}

int ConsoleLoadFolder::rowToShow() const
{
    // The oldest file the service would take; else the oldest it will take
    // once it stands unchanged (files written within one tick of the clock
    // list in no set order); the oldest file when none.
    int row = -1;
    for (const bool settled : {true, false}) {
        for (qsizetype i = 0; i < m_files.size() && row < 0; ++i) {
            const ConsoleFile& f = m_files.at(i);
            if (f.Icorrect && !f.allLoaded && !f.passedOver && !f.setAside && !f.nothingToFill
                && (!settled || !f.settling))
                row = int(i);
        }
    }
    if (row < 0 && !m_files.isEmpty())
        row = 0;
    return row;
}

void ConsoleLoadFolder::clear()
{
    m_files.clear();
    m_row = -1;
}

void ConsoleLoadFolder::listOnly(const ConsoleFile& file)
{
    m_files = {file};
    m_row = 0;
}

void ConsoleLoadFolder::removeRow(int row)
{
    if (row >= 0 && row < m_files.size())
        m_files.removeAt(row);
}

void ConsoleLoadFolder::markStockProblem(int row)
{
    if (row >= 0 && row < m_files.size())
        m_files[row].IInvenerror = 1;
}

bool ConsoleLoadFolder::setAside(const QString& path, const QString& reason, bool told)
{
    const QFileInfo fi(path);
    const QByteArray hash = ConsoleFileMemory::contentHash(path);
    // Beside the file, for every console of the folder: the memory of this
    // workstation alone would let another one take the file.
    const bool shared = LoadFileAside::set(path, hash, reason, told);
    ConsoleFileMemory().remember(ConsoleFileMemory::Kind::SetAside, hash, fi.fileName(), reason);
    LogWrite(QStringLiteral(": LOAD FILE: %1 set aside: %2").arg(fi.fileName(), reason));
    markSetAside(fi.fileName(), reason);
    return shared;
}

void ConsoleLoadFolder::markSetAside(const QString& name, const QString& reason)
{
    for (ConsoleFile& f : m_files)
        if (f.NomFic == name) {
            f.setAside = true;
            f.reason = reason;
        }
}

void ConsoleLoadFolder::sweepProgramFolder()
{
    // The program folder's own files (the memories of files and logs)
    // written by a program that stopped half way.
    const QStringList swept = m_temporaries.sweep(programFolder(), temporaryLeftMs);
    if (!swept.isEmpty())
        LogWrite(QStringLiteral(": LOAD FILE: left by a stop in the program folder, removed: ")
                 + swept.join(QStringLiteral(", ")));
}

bool ConsoleLoadFolder::unfinishedToldOf(const QString& path, const LoadFileContent& content, int numCarga,
                                         const ConsoleFolderListing& with)
{
    const QString name = QFileInfo(path).fileName();
    const auto seen = m_sightings.constFind(name);
    if (seen == m_sightings.constEnd() || m_clock.elapsed() - seen->since < unfinishedLoadMs)
        return false;
    QString patient;
    for (const PendingLoadLine& p : content.lines)
        if (p.NumCarga == numCarga) {
            patient = p.RefPaciente + QLatin1Char(' ') + p.Nombre;
            break;
        }
    // Said once for this load of this file, whatever the console writes
    // into the file meanwhile.
    const QString key = QStringLiteral("unfinished:%1:%2:%3").arg(path).arg(numCarga).arg(patient);
    if (patient.isEmpty()) {
        with.tellOnce(key,
                      consoleText("MSG_CARGA_SIN_TERMINAR_SIN_LINEAS",
                                  "EL FICHERO DE CARGAS %1 SIGUE SIN TERMINAR DE ESCRIBIRSE: SU ULTIMA CARGA (%2) NO "
                                  "TIENE AUN NINGUN MEDICAMENTO NI SU REGISTRO L1. NO SE CARGA NADA DE EL HASTA QUE "
                                  "ESTE COMPLETO")
                          .arg(name)
                          .arg(numCarga));
        // Written again with its results, the file would lose that load's
        // R1: nothing of it is taken until its writer goes on.
        return false;
    }
    with.tellOnce(key,
                  consoleText("MSG_CARGA_SIN_TERMINAR",
                              "EL FICHERO DE CARGAS %1 SIGUE SIN TERMINAR DE ESCRIBIRSE: LA CARGA DE %2 NO TIENE SU "
                              "REGISTRO L1 Y NO SE ENVIA A LA MAQUINA HASTA QUE ESTE COMPLETA. LAS CARGAS ANTERIORES "
                              "SE LLENAN")
                      .arg(name, patient));
    return true;
}

ConsoleLoadFolder::Stamp ConsoleLoadFolder::stampOf(const QString& path)
{
    const QFileInfo now(path);
    if (!now.exists())
        return {};
    return Stamp{now.size(), now.lastModified()};
}

bool ConsoleLoadFolder::standsStill(const QString& name, const Stamp& before, const Stamp& after)
{
    if (!(before == after)) {
        m_sightings.remove(name);
        return false;
    }
    // Judged on this console's own clock only: the file's time comes from
    // whoever stamped it (a share whose clock runs behind this one's would
    // make a file still being written look settled). A file first seen
    // now, at a start too, waits fileSettleMs once.
    if (!m_clock.isValid())
        m_clock.start();
    const auto seen = m_sightings.constFind(name);
    if (seen == m_sightings.constEnd() || !(seen->stamp == after)) {
        m_sightings.insert(name, Sighting{after, m_clock.elapsed()});
        return fileSettleMs <= 0;
    }
    return m_clock.elapsed() - seen->since >= fileSettleMs;
}

std::optional<QString> ConsoleLoadFolder::setAsideReason(const QString& path, const QByteArray* bytes)
{
    const QByteArray hash = bytes ? ConsoleFileMemory::contentHashOf(*bytes) : ConsoleFileMemory::contentHash(path);
    if (const auto mark = LoadFileAside::find(path, hash))
        return mark->reason;
    if (const auto e = ConsoleFileMemory().find(ConsoleFileMemory::Kind::SetAside, hash))
        return e->detail;
    return std::nullopt;
}

void ConsoleLoadFolder::rememberPassedOver(const QString& path, const QList<ConsoleLoad>& loads)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return;
    PassedOver over{Stamp{fi.size(), fi.lastModified()}, {}, {}};
    for (const ConsoleLoad& l : loads) {
        if (l.doubtful && !l.Icarga)
            over.doubtful.insert(doubtKey(l));
        else if (l.heldBack.held && !l.Icarga)
            over.heldBack << l;
    }
    m_passedOver.insert(fi.fileName(), over);
}

QString ConsoleLoadFolder::doubtKey(const ConsoleLoad& load)
{
    return load.RefPaciente + QLatin1Char('\t') + load.SI_FECINI + QLatin1Char('\t') + load.SI_FECFIN;
}

} // namespace qorv

#include "loading/shared/ResultsJournal.h"

#include "base/FileHold.h"
#include "base/Log.h"
#include "base/SharedFile.h"
#include "loading/console/ConsoleContent.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileWriter.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace qorv {

namespace {

const QString JournalSuffix = QStringLiteral(".loaded");

// One record a line, its fields tab-separated: "loaded", the load's number
// and its patient's reference; "started" and "closed", the load's number,
// the reference, the patient and the blister's lines; "stored", the load's
// number and the stored load; "cancelled", the load's number and the
// reference; "sent", the load's number and "-" (its orders went out
// whole). A field never holds a tab or a line break.
QByteArray field(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.toUtf8();
}

QByteArray recordOf(const ResultsJournal::Entry& e)
{
    return "loaded\t" + QByteArray::number(e.numCarga) + '\t' + field(e.refPaciente) + '\n';
}

QByteArray blisterRecord(const char* kind, const ResultsJournal::Closed& c)
{
    return QByteArray(kind) + '\t' + QByteArray::number(c.numCarga) + '\t' + field(c.refPaciente) + '\t'
        + field(c.patient) + '\t' + field(c.contents) + '\n';
}

// A journal made readable by whoever may read its file: another user's
// console that finds it after a stop settles it, never passes it by.
void appendRecord(const QString& loadFile, const QByteArray& record, bool synced = true)
{
    QString why;
    if (appendSharedFile(ResultsJournal::pathFor(loadFile), record, synced, &why, sharedModeOf(loadFile)) < 0)
        throw LoadFileError(QStringLiteral("cannot write: ") + why);
}

} // namespace

QString ResultsJournal::pathFor(const QString& loadFile)
{
    return loadFile + JournalSuffix;
}

bool ResultsJournal::isJournal(const QString& fileName)
{
    return fileName.endsWith(JournalSuffix, Qt::CaseInsensitive);
}

void ResultsJournal::append(const QString& loadFile, const Entry& entry)
{
    appendRecord(loadFile, recordOf(entry));
}

void ResultsJournal::noteStarted(const QString& loadFile, const Closed& c)
{
    appendRecord(loadFile, blisterRecord("started", c));
}

void ResultsJournal::noteSent(const QString& loadFile, int numCarga)
{
    // Not waited for: lost with a stop, the blister is doubtful all the
    // same, only told as about to be sent; the close's wait takes it along.
    appendRecord(loadFile, "sent\t" + QByteArray::number(numCarga) + "\t-\n", false);
}

void ResultsJournal::noteClosed(const QString& loadFile, const Closed& c)
{
    appendRecord(loadFile, blisterRecord("closed", c));
}

void ResultsJournal::noteCancelled(const QString& loadFile, int numCarga)
{
    appendRecord(loadFile, "cancelled\t" + QByteArray::number(numCarga) + "\t-\n");
}

void ResultsJournal::noteStored(const QString& loadFile, int numCarga, int idRecarga)
{
    appendRecord(loadFile, "stored\t" + QByteArray::number(numCarga) + '\t' + QByteArray::number(idRecarga) + '\n',
                 false);
}

std::optional<QList<ResultsJournal::Entry>> ResultsJournal::read(const QString& loadFile)
{
    const std::optional<Contents> all = readAll(loadFile);
    if (!all)
        return std::nullopt;
    return all->loaded;
}

std::optional<ResultsJournal::Contents> ResultsJournal::readAll(const QString& loadFile, QString* why)
{
    const auto unreadable = [&](const QString& text) -> std::optional<Contents> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    // A plain file only: a FIFO planted under its name never holds the
    // console, a link never brings in another file's lines.
    bool missing = false;
    QString refused;
    const std::optional<QByteArray> bytes = readSharedFile(pathFor(loadFile), &refused, &missing);
    if (missing)
        return Contents{};
    if (!bytes) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + refused);
        return unreadable(refused);
    }
    Contents out;
    const QList<QByteArray> lines = bytes->split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // A record cut short by a stop in its write was never synced, and
        // its blister never went on: the last line only may be one.
        if (line.isEmpty() || (i == lines.size() - 1))
            continue;
        const auto bad = [&] {
            QByteArray shown = line.left(60);
            shown.replace('\0', "\\0");
            shown.replace('\t', ' ');
            return unreadable(
                line.contains('\0')
                    ? QStringLiteral("line %1 holds NUL bytes: %2").arg(i + 1).arg(QString::fromUtf8(shown))
                    : QStringLiteral("line %1 is not a record: %2").arg(i + 1).arg(QString::fromUtf8(shown)));
        };
        const QList<QByteArray> parts = line.split('\t');
        bool ok = false;
        const int numCarga = parts.size() >= 3 ? parts.at(1).toInt(&ok) : 0;
        if (!ok || numCarga <= 0)
            return bad();
        const QByteArray& kind = parts.at(0);
        const auto forget = [&out, numCarga] {
            out.open.removeIf([numCarga](const Closed& c) { return c.numCarga == numCarga; });
        };
        if (kind == "loaded" && parts.size() == 3) {
            out.loaded << Entry{numCarga, QString::fromUtf8(parts.at(2))};
            // Marked loaded: its note has done its work.
            forget();
        } else if ((kind == "closed" || kind == "started") && parts.size() == 5) {
            forget();
            out.open << Closed{numCarga,
                               QString::fromUtf8(parts.at(2)),
                               QString::fromUtf8(parts.at(3)),
                               QString::fromUtf8(parts.at(4)),
                               0,
                               kind == "closed"};
        } else if (kind == "sent" && parts.size() == 3) {
            for (Closed& c : out.open)
                if (c.numCarga == numCarga)
                    c.sent = true;
        } else if (kind == "cancelled" && parts.size() == 3) {
            forget();
        } else if (kind == "stored" && parts.size() == 3) {
            const int id = parts.at(2).toInt(&ok);
            if (!ok || id <= 0)
                return bad();
            for (Closed& c : out.open)
                if (c.numCarga == numCarga)
                    c.idRecarga = id;
        } else {
            return bad();
        }
    }
    return out;
}

void ResultsJournal::remove(const QString& loadFile)
{
    const QString path = pathFor(loadFile);
    if (!QFile::exists(path))
        return;
    // The file written whole is on disk under its name before the journal
    // goes: a stop in between settles the same entries again, which changes
    // nothing.
    syncToDisk(QFileInfo(loadFile).absolutePath(), true);
    QFile::remove(path);
    syncToDisk(QFileInfo(loadFile).absolutePath(), true);
}

bool ResultsJournal::settle(const QString& loadFile, const LoadFileSettings& settings, LoadFileLineCipher& cipher,
                            QString* why, QList<Closed>* open, const Keep& keep)
{
    const auto failed = [&](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 not settled: %2").arg(loadFile, text));
        if (why)
            *why = text;
        return false;
    };
    QString unreadable;
    const std::optional<Contents> all = readAll(loadFile, &unreadable);
    if (!all)
        return failed(QStringLiteral("its journal %1 cannot be read (%2)").arg(pathFor(loadFile), unreadable));
    if (!all->open.isEmpty() && !open)
        return failed(QStringLiteral("the blister of load %1 %2 and was not marked loaded")
                          .arg(all->open.first().numCarga)
                          .arg(all->open.first().closed ? QStringLiteral("closed") : QStringLiteral("was started")));
    // The open notes are kept elsewhere before the journal goes, never after.
    const auto kept = [&] {
        if (all->open.isEmpty() || !keep || keep(all->open))
            return true;
        failed(QStringLiteral("the blister of load %1 cannot be kept where every console sees it")
                   .arg(all->open.first().numCarga));
        return false;
    };
    const QList<Entry>* entries = &all->loaded;
    if (entries->isEmpty() || !QFileInfo::exists(loadFile)) {
        // Nothing to settle, or the file went (deleted once loaded whole).
        if (!kept())
            return false;
        remove(loadFile);
        if (open)
            *open = all->open;
        return true;
    }
    try {
        ConsoleContent content;
        content.reset(LeerFicheroCargas(loadFile, settings, QDate::currentDate(), cipher));
        for (const Entry& e : *entries) {
            bool found = false;
            for (qsizetype i = 0; i < content.lines().size(); ++i) {
                const PendingLoadLine& p = content.lines().at(i);
                if (p.NumCarga != e.numCarga)
                    continue;
                if (p.RefPaciente != e.refPaciente)
                    return failed(QStringLiteral("load %1 is no longer %2's").arg(e.numCarga).arg(e.refPaciente));
                found = true;
                content.changeLine(i, [](PendingLoadLine& line) {
                    line.ICarga = true;
                    line.EstadoCarga = QStringLiteral("1");
                    line.Selected = false;
                });
            }
            if (!found)
                return failed(QStringLiteral("the file has no load %1").arg(e.numCarga));
            for (qsizetype k = 0; k < content.labels().size(); ++k)
                if (content.labels().at(k).NumCarga == e.numCarga)
                    content.changeLabel(k, [](LabelLoadLine& l) { l.ICarga = true; });
        }
        LoadFileWriter::saveBytes(loadFile, content.resultsPieces(settings, cipher));
    } catch (const LoadFileError& e) {
        return failed(e.text());
    }
    if (!kept())
        return false;
    remove(loadFile);
    LogWrite(QStringLiteral(": LOAD FILE: %1: %2 filled load(s) of a console that stopped written into it")
                 .arg(loadFile)
                 .arg(entries->size()));
    if (open)
        *open = all->open;
    return true;
}

} // namespace qorv

#include "loading/ResultsJournal.h"

#include "base/FileHold.h"
#include "base/Log.h"
#include "base/SharedFile.h"
#include "loading/ConsoleContent.h"
#include "loading/LoadFile.h"
#include "loading/LoadFileWriter.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace qorv {

namespace {

const QString JournalSuffix = QStringLiteral(".loaded");

// One record a line, its fields tab-separated: "loaded", the load's number
// and its patient's reference; "closed", the load's number, the reference,
// the patient and the blister's lines; "stored", the load's number and the
// stored load. A field never holds a tab or a line break.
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
    LoadFileWriter::appendBytes(pathFor(loadFile), recordOf(entry));
}

void ResultsJournal::noteClosed(const QString& loadFile, const Closed& c)
{
    LoadFileWriter::appendBytes(pathFor(loadFile),
                                "closed\t" + QByteArray::number(c.numCarga) + '\t' + field(c.refPaciente) + '\t'
                                    + field(c.patient) + '\t' + field(c.contents) + '\n');
}

void ResultsJournal::noteStored(const QString& loadFile, int numCarga, int idRecarga)
{
    LoadFileWriter::appendBytes(pathFor(loadFile),
                                "stored\t" + QByteArray::number(numCarga) + '\t' + QByteArray::number(idRecarga) + '\n',
                                LoadFileWriter::Durability::Unsynced);
}

std::optional<QList<ResultsJournal::Entry>> ResultsJournal::read(const QString& loadFile)
{
    const std::optional<Contents> all = readAll(loadFile);
    if (!all)
        return std::nullopt;
    return all->loaded;
}

std::optional<ResultsJournal::Contents> ResultsJournal::readAll(const QString& loadFile)
{
    // A plain file only: a FIFO planted under its name never holds the
    // console, a link never brings in another file's lines.
    bool missing = false;
    QString why;
    const std::optional<QByteArray> bytes = readSharedFile(pathFor(loadFile), &why, &missing);
    if (missing)
        return Contents{};
    if (!bytes) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + why);
        return std::nullopt;
    }
    Contents out;
    const QList<QByteArray> lines = bytes->split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // A record cut short by a stop in its write was never synced, and
        // its blister never went on: the last line only may be one.
        if (line.isEmpty() || (i == lines.size() - 1))
            continue;
        const QList<QByteArray> parts = line.split('\t');
        bool ok = false;
        const int numCarga = parts.size() >= 3 ? parts.at(1).toInt(&ok) : 0;
        if (!ok || numCarga <= 0)
            return std::nullopt;
        const QByteArray& kind = parts.at(0);
        if (kind == "loaded" && parts.size() == 3) {
            out.loaded << Entry{numCarga, QString::fromUtf8(parts.at(2))};
            // Marked loaded: its closed note has done its work.
            out.open.removeIf([numCarga](const Closed& c) { return c.numCarga == numCarga; });
        } else if (kind == "closed" && parts.size() == 5) {
            out.open.removeIf([numCarga](const Closed& c) { return c.numCarga == numCarga; });
            out.open << Closed{numCarga, QString::fromUtf8(parts.at(2)), QString::fromUtf8(parts.at(3)),
                               QString::fromUtf8(parts.at(4)), 0};
        } else if (kind == "stored" && parts.size() == 3) {
            const int id = parts.at(2).toInt(&ok);
            if (!ok || id <= 0)
                return std::nullopt;
            for (Closed& c : out.open)
                if (c.numCarga == numCarga)
                    c.idRecarga = id;
        } else {
            return std::nullopt;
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
                            QString* why, QList<Closed>* open)
{
    const auto failed = [&](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 not settled: %2").arg(loadFile, text));
        if (why)
            *why = text;
        return false;
    };
    const std::optional<Contents> all = readAll(loadFile);
    if (!all)
        return failed(QStringLiteral("its journal %1 cannot be read").arg(pathFor(loadFile)));
    if (!all->open.isEmpty() && !open)
        return failed(QStringLiteral("the blister of load %1 closed and was not marked loaded")
                          .arg(all->open.first().numCarga));
    const QList<Entry>* entries = &all->loaded;
    if (entries->isEmpty() || !QFileInfo::exists(loadFile)) {
        // Nothing to settle, or the file went (deleted once loaded whole).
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
    remove(loadFile);
    LogWrite(QStringLiteral(": LOAD FILE: %1: %2 filled load(s) of a console that stopped written into it")
                 .arg(loadFile)
                 .arg(entries->size()));
    if (open)
        *open = all->open;
    return true;
}

} // namespace qorv

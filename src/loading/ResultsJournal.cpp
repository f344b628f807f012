#include "loading/ResultsJournal.h"

#include "base/FileHold.h"
#include "base/Log.h"
#include "loading/ConsoleContent.h"
#include "loading/LoadFile.h"
#include "loading/LoadFileWriter.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace qorv {

namespace {

const QString JournalSuffix = QStringLiteral(".loaded");

// One record a line: "loaded", the load's number and its patient's
// reference, tab-separated; a reference never holds a tab or a line break.
QByteArray recordOf(const ResultsJournal::Entry& e)
{
    QString ref = e.refPaciente;
    ref.replace(QLatin1Char('\t'), QLatin1Char(' '));
    ref.replace(QLatin1Char('\r'), QLatin1Char(' '));
    ref.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "loaded\t" + QByteArray::number(e.numCarga) + '\t' + ref.toUtf8() + '\n';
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

std::optional<QList<ResultsJournal::Entry>> ResultsJournal::read(const QString& loadFile)
{
    QFile f(pathFor(loadFile));
    if (!f.exists())
        return QList<Entry>{};
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<Entry> out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // A record cut short by a stop in its write was never synced, and
        // its blister never went on: the last line only may be one.
        if (line.isEmpty() || (i == lines.size() - 1))
            continue;
        const QList<QByteArray> parts = line.split('\t');
        bool ok = false;
        const int numCarga = parts.size() == 3 && parts.at(0) == "loaded" ? parts.at(1).toInt(&ok) : 0;
        if (!ok || numCarga <= 0)
            return std::nullopt;
        out << Entry{numCarga, QString::fromUtf8(parts.at(2))};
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
                            QString* why)
{
    const auto failed = [&](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 not settled: %2").arg(loadFile, text));
        if (why)
            *why = text;
        return false;
    };
    const std::optional<QList<Entry>> entries = read(loadFile);
    if (!entries)
        return failed(QStringLiteral("its journal %1 cannot be read").arg(pathFor(loadFile)));
    if (entries->isEmpty() || !QFileInfo::exists(loadFile)) {
        // Nothing to settle, or the file went (deleted once loaded whole).
        remove(loadFile);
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
    return true;
}

} // namespace qorv

#include "loading/shared/LoadFileAside.h"

#include "base/Log.h"
#include "base/SharedFile.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qorv {

namespace {

const QString MarkSuffix = QStringLiteral(".aside");
// A doubtful blister's mark: a name of its own, so that no reader of the
// whole-file marks takes it for one of them.
const QString DoubtSuffix = QStringLiteral(".doubtful");

// One value a line: a line break inside a value would start another key.
QByteArray line(const char* key, const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArray(key) + '=' + v.toUtf8() + '\n';
}

// The name of a doubtful blister's mark: its file, its load, and a key of
// its patient and period.
QString doubtMarkName(const QString& name, const LoadFileAside::Doubt& d)
{
    const QByteArray key = QCryptographicHash::hash(
                               (d.refPaciente + QLatin1Char('\n') + d.fecIni + QLatin1Char('\n') + d.fecFin).toUtf8(),
                               QCryptographicHash::Sha1)
                               .toHex()
                               .left(12);
    return name + QLatin1Char('.') + QString::number(d.numCarga) + QLatin1Char('.') + QString::fromLatin1(key)
        + DoubtSuffix;
}

// A mark is "key=value" lines, and a bare "told" once the operator has
// been told of it; what is not a key line is skipped.
template <class OnKey>
void forEachMarkLine(const QByteArray& bytes, bool& told, OnKey onKey)
{
    for (const QByteArray& raw : bytes.split('\n')) {
        if (raw == "told") {
            told = true;
            continue;
        }
        const qsizetype eq = raw.indexOf('=');
        if (eq >= 0)
            onKey(raw.left(eq), QString::fromUtf8(raw.mid(eq + 1)));
    }
}

} // namespace

QString LoadFileAside::lineKey(const QStringList& codesAndCounts)
{
    return codesAndCounts.join(QLatin1Char('/'));
}

bool LoadFileAside::isBlisterMark(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("\\.\\d+\\.[0-9a-f]{12}\\.doubtful$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

QString LoadFileAside::doubtPath(const QString& loadFile, const Doubt& d)
{
    return QDir(LoadFileClaims::homeFolderOf(loadFile)).filePath(doubtMarkName(QFileInfo(loadFile).fileName(), d));
}

namespace {

QByteArray doubtBytes(const LoadFileAside::Doubt& d)
{
    return line("file", d.name) + line("load", QString::number(d.numCarga)) + line("ref", d.refPaciente)
        + line("from", d.fecIni) + line("to", d.fecFin) + line("lines", d.lines) + line("patient", d.patient)
        + line("reason", d.reason) + (d.idRecarga > 0 ? line("stored", QString::number(d.idRecarga)) : QByteArray())
        + (d.covered ? line("covered", QStringLiteral("1")) : QByteArray())
        + (d.fillDespite > 0 ? line("despite", QString::number(d.fillDespite)) : QByteArray());
}

} // namespace

bool LoadFileAside::setDoubt(const QString& loadFile, const Doubt& doubt, QString* why)
{
    const QString name = QFileInfo(loadFile).fileName();
    const QString path = doubtPath(loadFile, doubt);
    // Marked already (the same blister told of twice): what it says stays.
    // The memory of an answer gives way to a new doubt: a load stored since
    // covers the week.
    if (const std::optional<Doubt> now = readDoubt(path); now && now->name == name && now->fillDespite == 0)
        return true;
    // One that stands there and cannot be read may say more (its stored
    // load): it is never written over, and keeps its load out meanwhile.
    {
        QString unread;
        bool missing = false;
        if (!readSharedFile(path, &unread, &missing) && !missing) {
            LogWrite(QStringLiteral(": ERROR: LOAD FILE: the doubtful blister of %1 cannot be marked: %2")
                         .arg(name, unread));
            if (why)
                *why = unread;
            return false;
        }
    }
    Doubt d = doubt;
    d.name = name;
    d.fillDespite = 0;
    const QByteArray bytes = doubtBytes(d);
    QString error;
    // Readable by whoever may read the file: a console run by another user
    // must find the mark, never fill the blister again.
    if (!replaceSharedFile(path, bytes, true, &error, sharedModeOf(loadFile))) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: the doubtful blister of %1 cannot be marked for the other "
                                "consoles: %2")
                     .arg(name, error));
        if (why)
            *why = error;
        return false;
    }
    return true;
}

std::optional<LoadFileAside::Doubt> LoadFileAside::readDoubt(const QString& path)
{
    QString why;
    bool missing = false;
    const std::optional<QByteArray> bytes = readSharedFile(path, &why, &missing);
    if (!bytes)
        return std::nullopt;
    Doubt d;
    d.path = path;
    forEachMarkLine(*bytes, d.told, [&d](const QByteArray& key, const QString& value) {
        if (key == "file")
            d.name = value;
        else if (key == "load")
            d.numCarga = value.toInt();
        else if (key == "ref")
            d.refPaciente = value;
        else if (key == "later")
            d.later = value == QLatin1String("1");
        else if (key == "from")
            d.fecIni = value;
        else if (key == "to")
            d.fecFin = value;
        else if (key == "lines")
            d.lines = value;
        else if (key == "patient")
            d.patient = value;
        else if (key == "reason")
            d.reason = value;
        else if (key == "stored")
            d.idRecarga = value.toInt();
        else if (key == "covered")
            d.covered = value == QLatin1String("1");
        else if (key == "despite")
            d.fillDespite = value.toInt();
    });
    if (d.name.isEmpty() || d.refPaciente.isEmpty())
        return std::nullopt;
    return d;
}

QList<LoadFileAside::Doubt> LoadFileAside::doubtsOf(const QString& folder, const QString& name, QStringList* unreadable,
                                                    QList<Doubt>* answered)
{
    QList<Doubt> out;
    const QDir dir(folder);
    const QString prefix = name + QLatin1Char('.');
    for (const QString& entry :
         dir.entryList({QLatin1Char('*') + DoubtSuffix}, QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name)) {
        if (!entry.startsWith(prefix) || !isBlisterMark(entry))
            continue;
        const QString path = dir.filePath(entry);
        QString why;
        bool missing = false;
        if (!readSharedFile(path, &why, &missing)) {
            // Gone meanwhile (settled): nothing to keep out.
            if (!missing && unreadable)
                *unreadable << why;
            continue;
        }
        std::optional<Doubt> d = readDoubt(path);
        if (!d) {
            if (unreadable)
                *unreadable
                    << QStringLiteral("%1: not a mark of a doubtful blister").arg(QDir::toNativeSeparators(path));
            continue;
        }
        if (d->name != name)
            continue;
        if (d->fillDespite == 0)
            out << *d;
        else if (answered)
            *answered << *d;
    }
    return out;
}

bool LoadFileAside::answerFillDespite(const Doubt& doubt, QString* why)
{
    Doubt d = doubt;
    d.fillDespite = std::max(d.idRecarga, 1);
    QString error;
    // Told and answered: nobody is asked again while it stands.
    if (replaceSharedFile(d.path, doubtBytes(d) + QByteArray("told\n"), true, &error, sharedModeOf(d.path)))
        return true;
    LogWrite(
        QStringLiteral(": ERROR: LOAD FILE: the answer for the load of %1 cannot be kept for the other consoles: %2")
            .arg(d.patient, error));
    if (why)
        *why = error;
    return false;
}

QList<LoadFileAside::Doubt> LoadFileAside::doubtsIn(const QString& folder)
{
    QList<Doubt> out;
    const QDir dir(folder);
    for (const QString& entry :
         dir.entryList({QLatin1Char('*') + DoubtSuffix}, QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!isBlisterMark(entry))
            continue;
        if (std::optional<Doubt> d = readDoubt(dir.filePath(entry)))
            out << *d;
    }
    return out;
}

void LoadFileAside::toldDoubt(const Doubt& doubt, bool later)
{
    QString why;
    if (appendSharedFile(doubt.path, later ? QByteArray("told\nlater=1\n") : QByteArray("told\n"), true, &why) < 0)
        LogWrite(QStringLiteral(": LOAD FILE: ") + why);
}

bool LoadFileAside::noteDoubt(const QString& markPath, const QString& reason, int idRecarga, QString* why)
{
    QByteArray bytes = line("reason", reason);
    if (idRecarga > 0)
        bytes += line("stored", QString::number(idRecarga));
    QString error;
    if (appendSharedFile(markPath, bytes, true, &error) >= 0)
        return true;
    LogWrite(QStringLiteral(": ERROR: LOAD FILE: ") + error);
    if (why)
        *why = error;
    return false;
}

void LoadFileAside::remove(const QString& markPath)
{
    if (::unlink(QFile::encodeName(markPath).constData()) == 0)
        syncToDisk(QFileInfo(markPath).absolutePath(), true);
}

bool LoadFileAside::removeLoadedWhole(const QString& loadFile)
{
    if (::unlink(QFile::encodeName(loadFile).constData()) != 0 && errno != ENOENT)
        return false;
    syncToDisk(QFileInfo(loadFile).absolutePath(), true);
    ResultsJournal::remove(loadFile);
    removeAllOf(LoadFileClaims::homeFolderOf(loadFile), QFileInfo(loadFile).fileName());
    return true;
}

void LoadFileAside::removeAllOf(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    for (const QString& entry : dir.entryList({QLatin1Char('*') + MarkSuffix, QLatin1Char('*') + DoubtSuffix},
                                              QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry == name + MarkSuffix || (entry.startsWith(name + QLatin1Char('.')) && isBlisterMark(entry))) {
            LogWrite(QStringLiteral(": LOAD FILE: %1 is done and gone: its mark %2 goes").arg(name, entry));
            remove(dir.filePath(entry));
        }
    }
}

QString LoadFileAside::markPath(const QString& loadFile)
{
    return QDir(LoadFileClaims::homeFolderOf(loadFile)).filePath(QFileInfo(loadFile).fileName() + MarkSuffix);
}

bool LoadFileAside::isMark(const QString& fileName)
{
    return fileName.endsWith(MarkSuffix, Qt::CaseInsensitive);
}

std::optional<LoadFileAside::Mark> LoadFileAside::read(const QString& path)
{
    // A plain file only: never read through a link, nor waited on.
    QString why;
    bool missing = false;
    const std::optional<QByteArray> bytes = readSharedFile(path, &why, &missing);
    if (missing)
        return std::nullopt;
    Mark m;
    m.path = path;
    QString name = QFileInfo(path).fileName();
    name.chop(MarkSuffix.size());
    // Standing there, it was set by someone: taken for none, the file it
    // holds back would be filled again.
    const auto unreadable = [&](const QString& what) {
        m.name = name;
        m.unreadable = true;
        m.reason = consoleText("ERR_MARCA_ILEGIBLE",
                               "EL FICHERO DE CARGAS %1 QUEDA APARTADO: NO SE PUEDE LEER SU MARCA %2 (%3). "
                               "REVISELA ANTES DE VOLVER A CARGARLO")
                       .arg(name, QDir::toNativeSeparators(path), what);
        return m;
    };
    if (!bytes)
        return unreadable(why);
    forEachMarkLine(*bytes, m.told, [&m](const QByteArray& key, const QString& value) {
        if (key == "file")
            m.name = value;
        else if (key == "hash")
            m.hash = value.toLatin1();
        else if (key == "reason")
            m.reason = value;
    });
    if (m.name.isEmpty() || m.hash.isEmpty())
        return unreadable(QStringLiteral("no mark of a load file"));
    return m;
}

bool LoadFileAside::set(const QString& loadFile, const QByteArray& hash, const QString& reason, bool told,
                        QString* error)
{
    if (hash.isEmpty())
        return false;
    const QString path = markPath(loadFile);
    const QString name = QFileInfo(loadFile).fileName();
    QString flat = reason;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Set aside again for the same bytes: what was said before stays.
    // One that cannot be read is said in the mark that takes its place.
    if (const std::optional<Mark> now = read(path); now && (now->hash == hash || now->unreadable)) {
        if (now->reason.contains(flat))
            return true;
        flat = now->reason + QLatin1Char(' ') + flat;
    }
    QString why;
    // Readable by whoever may read the file: a console run by another user
    // must find the mark, never take the file for one with none.
    if (!replaceSharedFile(path,
                           line("file", name) + line("hash", QString::fromLatin1(hash)) + line("reason", flat)
                               + (told ? QByteArray("told\n") : QByteArray()),
                           true, &why, sharedModeOf(loadFile))) {
        LogWrite(
            QStringLiteral(": ERROR: LOAD FILE: %1 cannot be set aside for the other consoles: %2").arg(name, why));
        if (error)
            *error = why;
        return false;
    }
    return true;
}

std::optional<LoadFileAside::Mark> LoadFileAside::find(const QString& loadFile, const QByteArray& hash)
{
    if (hash.isEmpty())
        return std::nullopt;
    std::optional<Mark> m = read(markPath(loadFile));
    if (m && m->unreadable)
        return m;
    if (!m || m->hash != hash || m->name != QFileInfo(loadFile).fileName())
        return std::nullopt;
    return m;
}

QList<LoadFileAside::Mark> LoadFileAside::all(const QString& folder)
{
    QList<Mark> out;
    const QDir dir(folder);
    // What else stands under a mark's name is listed too: it holds its file
    // back, and is said.
    for (const QString& name :
         dir.entryList({QLatin1Char('*') + MarkSuffix},
                       QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (isBlisterMark(name))
            continue;
        if (std::optional<Mark> m = read(dir.filePath(name)))
            out << *m;
    }
    return out;
}

FileHold LoadFileAside::holdToTell(const Mark& mark, QString* error)
{
    return FileHold::tryHold(mark.path, false, error);
}

void LoadFileAside::told(const Mark& mark)
{
    QString why;
    if (appendSharedFile(mark.path, "told\n", true, &why) < 0)
        LogWrite(QStringLiteral(": LOAD FILE: ") + why);
}

} // namespace qorv

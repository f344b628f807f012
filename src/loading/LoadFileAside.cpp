#include "loading/LoadFileAside.h"

#include "base/Log.h"
#include "base/SharedFile.h"
#include "loading/ConsoleHelpers.h"
#include "loading/LoadFileClaim.h"

#include <QDir>
#include <QFileInfo>

namespace qorv {

namespace {

const QString MarkSuffix = QStringLiteral(".aside");

// One value a line: a line break inside a value would start another key.
QByteArray line(const char* key, const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArray(key) + '=' + v.toUtf8() + '\n';
}

} // namespace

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
    for (const QByteArray& raw : bytes->split('\n')) {
        if (raw == "told") {
            m.told = true;
            continue;
        }
        const qsizetype eq = raw.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = raw.left(eq);
        const QString value = QString::fromUtf8(raw.mid(eq + 1));
        if (key == "file")
            m.name = value;
        else if (key == "hash")
            m.hash = value.toLatin1();
        else if (key == "reason")
            m.reason = value;
    }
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
    if (!replaceSharedFile(path, line("file", name) + line("hash", QString::fromLatin1(hash)) + line("reason", flat)
                                     + (told ? QByteArray("told\n") : QByteArray()),
                           true, &why, sharedModeOf(loadFile))) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: %1 cannot be set aside for the other consoles: %2").arg(name, why));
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

QList<LoadFileAside::Mark> LoadFileAside::untold(const QString& folder)
{
    QList<Mark> out;
    const QDir dir(folder);
    // What else stands under a mark's name is listed too: it holds its file
    // back, and is said.
    for (const QString& name : dir.entryList({QLatin1Char('*') + MarkSuffix},
                                             QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name)) {
        std::optional<Mark> m = read(dir.filePath(name));
        if (m && !m->told)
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

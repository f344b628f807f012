#include "base/db/DatabaseUsers.h"

#include "base/FileHold.h"
#include "base/Log.h"
#include "base/SharedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>

#include <unistd.h>

namespace qorv {

namespace {

const QString MarkSuffix = QStringLiteral(".inuse");

QString markPrefix(const QString& path)
{
    return QLatin1Char('.') + QFileInfo(path).fileName() + QLatin1Char('.');
}

QString ownName()
{
    return hostNameForFileNames() + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid());
}

QString ownMarkName(const QString& path)
{
    return markPrefix(path) + ownName() + MarkSuffix;
}

QString programName()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

struct Mark {
    QString file;
    FileHold hold;
    ~Mark()
    {
        // Held, so nobody else removes it meanwhile.
        if (hold.held())
            QFile::remove(file);
    }
};

QMutex marksMutex;
QHash<QString, std::shared_ptr<Mark>>& marks()
{
    static QHash<QString, std::shared_ptr<Mark>> m;
    return m;
}

QString key(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

QString DatabaseUser::describe() const
{
    return host.isEmpty() ? program : QStringLiteral("%1 (%2)").arg(program, host);
}

bool markDatabaseUse(const QString& path)
{
    QMutexLocker lock(&marksMutex);
    if (marks().contains(key(path)))
        return true;
    const QDir folder = QFileInfo(path).absoluteDir();
    const QString file = folder.filePath(ownMarkName(path));
    // Written and held under a name of its own first: a mark others can see
    // is always held already.
    const QString partial = file + QStringLiteral(".new");
    // A name left by a dead program of the same number, or planted, is
    // dropped first: the mark is always a file of its own, made here.
    ::unlink(QFile::encodeName(partial).constData());
    QString why;
    FileHold hold = FileHold::tryHold(partial, true, &why);
    bool ok = hold.held();
    if (ok) {
        const QByteArray text =
            (programName() + QLatin1Char('\n') + QSysInfo::machineHostName() + QLatin1Char('\n')).toUtf8();
        ok = ::ftruncate(hold.descriptor(), 0) == 0
            && ::write(hold.descriptor(), text.constData(), size_t(text.size())) == text.size()
            && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(file).constData()) == 0;
    }
    if (!ok) {
        QFile::remove(partial);
        LogWrite(
            QStringLiteral(": ERROR: %1: cannot leave the mark of this program beside the database %2").arg(file, why));
        return false;
    }
    auto mark = std::make_shared<Mark>();
    mark->file = file;
    mark->hold = std::move(hold);
    marks().insert(key(path), mark);
    return true;
}

void forgetDatabaseUse(const QString& path)
{
    QMutexLocker lock(&marksMutex);
    marks().remove(key(path));
}

bool holdsDatabaseUse(const QString& path)
{
    QMutexLocker lock(&marksMutex);
    return marks().contains(key(path));
}

QList<DatabaseUser> otherDatabaseUsers(const QString& path)
{
    QList<DatabaseUser> out;
    const QDir folder = QFileInfo(path).absoluteDir();
    const QString prefix = markPrefix(path);
    const QString own = ownMarkName(path);
    const QStringList found = folder.entryList({prefix + QLatin1Char('*') + MarkSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : found) {
        if (name == own)
            continue;
        const QString file = folder.filePath(name);
        // A link is no program's mark (and is never read through).
        if (QFileInfo(file).isSymLink())
            continue;
        FileHold probe = FileHold::tryHold(file);
        if (probe.held()) {
            // Its program has ended.
            QFile::remove(file);
            continue;
        }
        if (!QFileInfo::exists(file))
            continue;
        DatabaseUser user;
        if (const std::optional<QByteArray> text = readSharedFile(file)) {
            const QStringList lines = QString::fromUtf8(text->left(4096)).split(QLatin1Char('\n'));
            user.program = lines.value(0).trimmed();
            user.host = lines.value(1).trimmed();
        }
        const QStringList parts =
            name.mid(prefix.size(), name.size() - prefix.size() - MarkSuffix.size()).split(QLatin1Char('.'));
        user.pid = parts.value(parts.size() - 1).toLongLong();
        if (user.program.isEmpty())
            user.program = QStringLiteral("?");
        out << user;
    }
    return out;
}

QString databaseUseName()
{
    return ownName();
}

bool databaseUseHeldBy(const QString& path, const QString& name)
{
    if (name == ownName())
        return true;
    // Only a name as marks are named: nothing else of the folder is probed.
    static const QRegularExpression markName(QStringLiteral("^[A-Za-z0-9_-]+\\.[0-9]+$"));
    if (!markName.match(name).hasMatch())
        return false;
    const QString file = QFileInfo(path).absoluteDir().filePath(markPrefix(path) + name + MarkSuffix);
    const QFileInfo info(file);
    if (!info.exists() || info.isSymLink())
        return false;
    // Held by its program while it runs; a probe that holds it finds it left.
    const FileHold probe = FileHold::tryHold(file);
    return !probe.held() && QFileInfo::exists(file);
}

} // namespace qorv

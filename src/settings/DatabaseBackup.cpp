#include "settings/DatabaseBackup.h"

#include "base/FileHold.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qorv {

namespace {

QString targetName(BackupKind kind, const QDateTime& now, const QString& prefix)
{
    switch (kind) {
    case BackupKind::Scheduled:
        return prefix + QStringLiteral("_") + now.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss"))
            + QStringLiteral("_backup.dat");
    case BackupKind::User:
        return prefix + QStringLiteral("_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".dat");
    case BackupKind::BeforeUpgrade:
        return prefix + QStringLiteral("_ActBD_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"))
            + QStringLiteral(".dat");
    case BackupKind::BeforeRestore:
        return prefix + QStringLiteral("_AntesDeRestaurar_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"))
            + QStringLiteral(".dat");
    }
    return {};
}

// The copy opens, passes SQLite's quick check and holds every table of the
// original.
bool copyChecksOut(const QString& path, const QStringList& tables, QString* why)
{
    static QAtomicInteger<int> counter;
    const QString name = QStringLiteral("qorv_backup_check_%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        copy.setDatabaseName(path);
        copy.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!copy.open()) {
            *why = copy.lastError().text();
        } else {
            QSqlQuery q(copy);
            if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()
                || q.value(0).toString() != QLatin1String("ok")) {
                *why = QStringLiteral("quick_check");
            } else {
                const QStringList copied = copy.tables();
                ok = true;
                for (const QString& t : tables) {
                    if (!copied.contains(t, Qt::CaseInsensitive)) {
                        *why = QStringLiteral("falta la tabla ") + t;
                        ok = false;
                        break;
                    }
                }
            }
            copy.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A copy holds every patient's data: it is created empty and readable by
// its owner only before anything is written into it (SQLite fills an empty
// file and keeps its mode).
bool createOwnerOnly(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    f.close();
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

const QString HoldSuffix = QStringLiteral(".hold");

// Gives `from` the name `*to`, or, when that name is taken, the first free
// one of "<name>_2.dat", "<name>_3.dat" ... (`*to` then says which). An
// existing file is never replaced, also when another program writes a copy
// of the same name at the same moment.
bool renameToFreeName(const QString& from, QString* to, QString* why)
{
    const QFileInfo wanted(*to);
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1
            ? wanted.filePath()
            : wanted.dir().filePath(wanted.completeBaseName() + QStringLiteral("_%1.").arg(n) + wanted.suffix());
        const bool done = moveNoReplace(from, name);
        if (done) {
            *to = name;
            return true;
        }
        if (errno != EEXIST) {
            *why = name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    *why = QStringLiteral("no hay nombre libre para ") + wanted.fileName();
    return false;
}

// Why a backup into `folder` failed, in the program's words, for the user
// who asked for it: the folder that cannot be made, the access, the space
// (the copy needs about as much as the database, `needed` bytes); else that
// the detail is in the log.
QString backupRefusal(const QString& folder, bool folderMade, qint64 needed, const QString& why)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (!folderMade)
        return Lng(QStringLiteral("WRN_BACKUP_SIN_CARPETA"),
                   QStringLiteral("NO SE PUEDE CREAR LA CARPETA DE COPIAS %1"))
            .arg(shown);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS))
        return Lng(QStringLiteral("WRN_BACKUP_SIN_PERMISO"),
                   QStringLiteral("NO HAY PERMISO PARA ESCRIBIR EN LA CARPETA DE COPIAS %1"))
            .arg(shown);
    const QStorageInfo disk(folder);
    const bool full = why.contains(QLatin1String("disk is full"), Qt::CaseInsensitive)
        || why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))
        || (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < needed);
    if (full)
        return Lng(QStringLiteral("WRN_BACKUP_SIN_ESPACIO"),
                   QStringLiteral("NO QUEDA ESPACIO EN EL DISCO DE LA CARPETA DE COPIAS %1 (HACEN FALTA %2 MB)"))
            .arg(shown)
            .arg((needed + (1 << 20) - 1) >> 20);
    if (why.contains(QString::fromLocal8Bit(std::strerror(EACCES)))
        || why.contains(QString::fromLocal8Bit(std::strerror(EPERM))))
        return Lng(QStringLiteral("WRN_BACKUP_SIN_PERMISO"),
                   QStringLiteral("NO HAY PERMISO PARA ESCRIBIR EN LA CARPETA DE COPIAS %1"))
            .arg(shown);
    return Lng(QStringLiteral("WRN_BACKUP_ERROR_ESCRITURA"),
               QStringLiteral("NO SE HA PODIDO ESCRIBIR LA COPIA EN LA CARPETA %1 (EL DETALLE ESTA EN EL REGISTRO DEL "
                              "PROGRAMA)"))
        .arg(shown);
}

} // namespace

QString carpetaBackup(const QSqlDatabase& db)
{
    return carpetaBackupDe(db.databaseName());
}

QString carpetaBackupDe(const QString& databasePath)
{
    const QFileInfo fi(databasePath);
    QString folder = fi.path();
    if (folder == QLatin1String(".") || fi.isRelative())
        folder = programFolder();
    return QDir(folder).filePath(QStringLiteral("backup"));
}

int clearDeadBackupParts(const QString& folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList found = dir.entryList({QStringLiteral(".*.part"), QStringLiteral(".*.part") + HoldSuffix},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : found) {
        const QString part = dir.filePath(name.endsWith(HoldSuffix) ? name.chopped(HoldSuffix.size()) : name);
        const QString holdFile = part + HoldSuffix;
        QString why;
        FileHold hold;
        if (QFileInfo::exists(holdFile)) {
            hold = FileHold::tryHold(holdFile, false, &why);
            if (!hold.held())
                continue; // a backup at work, or a hold this user cannot test
        }
        bool any = false;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            const QString f = part + QLatin1String(suffix);
            if (QFileInfo::exists(f) && QFile::remove(f))
                any = true;
        }
        if (hold.held())
            QFile::remove(holdFile);
        if (any) {
            ++removed;
            LogWrite(QStringLiteral(": BACKUP: copia a medias eliminada: ") + part);
        }
    }
    return removed;
}

BackupResult CopiaSeguridadBD(const QSqlDatabase& db, BackupKind kind, const QString& namePrefix)
{
    BackupResult result;
    result.showToUser = kind == BackupKind::User;
    QString why;
    QString folder;
    bool folderMade = false;

    const QString source = db.databaseName();
    const bool isFile = db.isOpen() && db.driverName() == QLatin1String("QSQLITE") && !source.isEmpty()
        && source != QLatin1String(":memory:") && !source.startsWith(QLatin1String("file::memory:"));
    if (!isFile) {
        why = QStringLiteral("la base de datos no está abierta");
    } else {
        folder = carpetaBackup(db);
        folderMade = QDir().mkpath(folder) && QFileInfo(folder).isDir();
        if (!folderMade) {
            why = QStringLiteral("no se puede crear la carpeta de copias");
        } else {
            const QString name = targetName(kind, QDateTime::currentDateTime(), namePrefix);
            result.target = QDir(folder).filePath(name);
            // Written under a hidden name of its own, which the restore list
            // does not offer, and given its name only once it is whole and
            // checked: a backup stopped half way is never taken for a copy.
            // The hold beside it says the copy is being written; one that
            // nobody holds is a killed backup's, which the next start clears.
            const QString partial = QDir(folder).filePath(QStringLiteral(".%1.%2.%3.part")
                                                              .arg(name, hostNameForFileNames())
                                                              .arg(QCoreApplication::applicationPid()));
            const FileHold writing = FileHold::tryHold(partial + HoldSuffix, true, &why);
            const auto removePartial = [&] {
                for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                    QFile::remove(partial + QLatin1String(suffix));
            };
            if (writing.held())
                removePartial();
            if (!writing.held()) {
                if (why.isEmpty())
                    why = QStringLiteral("la copia ya se está escribiendo");
            } else if (!createOwnerOnly(partial)) {
                why = QStringLiteral("no se puede crear la copia");
            } else {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("VACUUM INTO ?"));
                q.addBindValue(partial);
                if (!q.exec())
                    why = q.lastError().text();
                else if (copyChecksOut(partial, db.tables(), &why) && syncToDisk(partial))
                    // Never over another copy: a copy of the same second
                    // (the one a restore is restoring, say) keeps its name
                    // and this one takes the next free one.
                    result.ok = renameToFreeName(partial, &result.target, &why);
                if (result.ok)
                    syncToDisk(folder, true);
                else if (why.isEmpty())
                    why = QStringLiteral("no se puede escribir la copia");
            }
            if (writing.held()) {
                removePartial();
                QFile::remove(partial + HoldSuffix);
            }
        }
    }

    result.message = result.ok
        ? Lng(QStringLiteral("WRN_BACKUP_CORRECTA"), QStringLiteral("BACKUP REALIZADA CORRECTAMENTE"))
        : Lng(QStringLiteral("WRN_BACKUP_INCORRECTA"), QStringLiteral("BACKUP NO SE HA PODIDO REALIZAR"));
    if (!result.ok && !folder.isEmpty()) {
        const qint64 needed = QFileInfo(source).size() + QFileInfo(source + QStringLiteral("-wal")).size();
        result.message += QStringLiteral(": ") + backupRefusal(folder, folderMade, needed, why);
    }
    LogWrite(QStringLiteral(": BACKUP: ") + result.message + QStringLiteral(" (") + QString::number(int(kind))
             + QStringLiteral(")"));
    if (!result.ok && !why.isEmpty())
        LogWrite(QStringLiteral(": BACKUP: ") + why);
    return result;
}

} // namespace qorv

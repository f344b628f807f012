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

#include <fcntl.h>
#include <unistd.h>

namespace qorv {

namespace {

QString targetName(BackupKind kind, const QDateTime& now, const QString& prefix)
{
    switch (kind) {
    case BackupKind::Scheduled:
        return prefix + QStringLiteral("_") + now.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss")) + QStringLiteral("_backup.dat");
    case BackupKind::User:
        return prefix + QStringLiteral("_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".dat");
    case BackupKind::BeforeUpgrade:
        return prefix + QStringLiteral("_ActBD_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".dat");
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

} // namespace

QString carpetaBackup(const QSqlDatabase& db)
{
    const QFileInfo fi(db.databaseName());
    QString folder = fi.path();
    if (folder == QLatin1String(".") || fi.isRelative())
        folder = programFolder();
    return QDir(folder).filePath(QStringLiteral("backup"));
}

BackupResult CopiaSeguridadBD(const QSqlDatabase& db, BackupKind kind, const QString& namePrefix)
{
    BackupResult result;
    result.showToUser = kind == BackupKind::User;
    QString why;

    const QString source = db.databaseName();
    const bool isFile = db.isOpen() && db.driverName() == QLatin1String("QSQLITE") && !source.isEmpty()
        && source != QLatin1String(":memory:") && !source.startsWith(QLatin1String("file::memory:"));
    if (!isFile) {
        why = QStringLiteral("la base de datos no está abierta");
    } else {
        const QString folder = carpetaBackup(db);
        if (!QDir().mkpath(folder)) {
            why = QStringLiteral("no se puede crear la carpeta de copias");
        } else {
            const QString name = targetName(kind, QDateTime::currentDateTime(), namePrefix);
            result.target = QDir(folder).filePath(name);
            // Written under a hidden name of its own, which the restore list
            // does not offer, and given its name only once it is whole and
            // checked: a backup stopped half way is never taken for a copy.
            const QString partial = QDir(folder).filePath(
                QStringLiteral(".%1.%2.part").arg(name).arg(QCoreApplication::applicationPid()));
            const auto removePartial = [&] {
                for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                    QFile::remove(partial + QLatin1String(suffix));
            };
            removePartial();
            if (!createOwnerOnly(partial)) {
                why = QStringLiteral("no se puede crear la copia");
            } else {
                QSqlDatabase handle = db;
                QSqlQuery q(handle);
                q.prepare(QStringLiteral("VACUUM INTO ?"));
                q.addBindValue(partial);
                if (!q.exec())
                    why = q.lastError().text();
                else if (copyChecksOut(partial, handle.tables(), &why) && syncToDisk(partial))
                    // A copy of the same second is replaced.
                    result.ok = ::rename(QFile::encodeName(partial).constData(),
                                         QFile::encodeName(result.target).constData())
                        == 0;
                if (result.ok)
                    syncToDisk(folder, true);
                else if (why.isEmpty())
                    why = QStringLiteral("no se puede escribir la copia");
            }
            removePartial();
        }
    }

    result.message = result.ok
        ? Lng(QStringLiteral("WRN_BACKUP_CORRECTA"), QStringLiteral("BACKUP REALIZADA CORRECTAMENTE"))
        : Lng(QStringLiteral("WRN_BACKUP_INCORRECTA"), QStringLiteral("BACKUP NO SE HA PODIDO REALIZAR"));
    LogWrite(QStringLiteral(": BACKUP: ") + result.message + QStringLiteral(" (") + QString::number(int(kind))
             + QStringLiteral(")"));
    if (!result.ok && !why.isEmpty())
        LogWrite(QStringLiteral(": BACKUP: ") + why);
    return result;
}

} // namespace qorv

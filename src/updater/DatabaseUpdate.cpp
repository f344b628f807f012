#include "updater/DatabaseUpdate.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/DatabaseGate.h"
#include "base/db/DatabaseUsers.h"
#include "base/db/Schema.h"
#include "data/SchemaCompare.h"
#include "settings/DatabaseBackup.h"
#include "updater/SchemaUpgrade.h"
#include "updater/UpdaterData.h"
#include "updater/UpdaterState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

namespace qorv {

namespace {

QString upgradeFailed()
{
    return Lng(QStringLiteral("ERR_ACTUALIZACION_BD"), QStringLiteral("NO SE HA PODIDO ACTUALIZAR LA BASE DE DATOS"));
}

// One database of the upgrade.
struct Target {
    Target(DatabaseKind k, QString file, QString conn, QString prefix)
        : kind(k)
        , path(std::move(file))
        , connection(std::move(conn))
        , backupPrefix(std::move(prefix))
    {
    }
    DatabaseKind kind;
    QString path;
    QString connection;
    QString backupPrefix;
    Schema schema;
    QStringList sql;
    bool hasSchema = false; // its part of the package holds schema lines
    bool upToDate = false; // it records this version already: left as it is
    bool created = false;
    bool open = false;
    bool inTransaction = false;
};

QString tempFile(const QString& name)
{
    const QString folder = QDir(programFolder()).filePath(QStringLiteral("temp"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

QString readText(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return QString();
    const QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return fromCp1252(bytes);
}

bool writeLines(const QString& path, const QStringList& lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toUtf8() + "\r\n";
    return f.write(bytes) == bytes.size();
}

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool exec(QSqlDatabase db, const QString& sql, QString* why)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    *why = q.lastError().text();
    return false;
}

// Closes every connection of the run; rolls back what is still open and
// removes a main database this run created, unless the run succeeded.
class Run {
public:
    explicit Run(TDMU* dmu)
        : m_dmu(dmu)
    {
    }
    ~Run()
    {
        for (Target& t : targets) {
            if (t.open) {
                {
                    QSqlDatabase db = QSqlDatabase::database(t.connection, false);
                    if (t.inTransaction) {
                        QString why;
                        exec(db, QStringLiteral("ROLLBACK"), &why);
                    }
                    db.close();
                }
                QSqlDatabase::removeDatabase(t.connection);
            }
            if (t.created && !succeeded) {
                for (const char* suffix : {"", "-wal", "-shm"})
                    QFile::remove(t.path + QLatin1String(suffix));
            }
        }
        if (m_dmu) {
            QDir::setCurrent(programFolder());
            QString why;
            if (!m_dmu->open(&why))
                LogWrite(QStringLiteral(": ERROR: ") + why);
        }
    }

    QList<Target> targets;
    bool succeeded = false;

private:
    TDMU* m_dmu;
};

bool loadPart(const QString& text, int version, const QString& database, Target* t, QString* error)
{
    t->schema = Schema::parse(text, version, error, database);
    if (!error->isEmpty())
        return false;
    t->sql = Schema::parseCommands(text, version, error, database);
    if (!error->isEmpty())
        return false;
    t->hasSchema = !t->schema.isEmpty();
    return true;
}

bool upgrade(Target& t, int version, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(t.connection, false);
    QString why;
    // Held for the whole run: nothing else writes while the schema changes,
    // and a database another program is writing stops the upgrade here.
    if (!exec(db, QStringLiteral("BEGIN EXCLUSIVE"), &why)) {
        *error = QStringLiteral("%1: %2").arg(t.path, why);
        return false;
    }
    t.inTransaction = true;

    Schema current;
    if (!Schema::fromDatabase(db, &current, &why)) {
        *error = QStringLiteral("%1: %2").arg(t.path, why);
        return false;
    }
    GenSchema(tempFile(QStringLiteral("DBschema.txt")), 0, current.text(0));

    QList<SchemaCommand> commands;
    if (t.hasSchema)
        commands = compareSchemas(current, t.schema);
    commands += sqlCommands(t.sql);
    writeLines(tempFile(QStringLiteral("Comandos.txt")), commandLines(commands));

    const QString logFile = tempFile(QStringLiteral("log.txt"));
    QStringList log = readLines(logFile);
    QDir::setCurrent(programFolder());
    bool ok = ActSchema(db, current, t.hasSchema ? t.schema : current, commands, &log, &why);
    // The version reached is written into the file in the same transaction:
    // a run that stops between the two databases' commits leaves each one
    // knowing whether it was upgraded.
    if (ok && !exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version), &why))
        ok = false;
    writeLines(logFile, log);
    if (!ok)
        *error = QStringLiteral("%1 (%2)").arg(why, t.path);
    return ok;
}

// A history database the package has no part for is copied all the same:
// every upgrade leaves both files backed up.
bool backUpUntouchedHistory(const QString& path, QString* error)
{
    const QString name = QStringLiteral("qorv_upgrade_history_backup");
    bool ok = false;
    {
        const OpenOutcome opened = openDatabaseFile(name, path, false);
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!opened.ok()) {
            *error = QStringLiteral("%1: %2").arg(path, opened.detail);
        } else {
            const BackupResult backup = CopiaSeguridadBD(db, BackupKind::BeforeUpgrade, QStringLiteral("DataH"));
            ok = backup.ok;
            if (!ok)
                *error = backup.message + QStringLiteral(": ") + path;
        }
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

bool GenSchema(const QString& file, int version, const QString& text)
{
    QStringList kept;
    for (const QString& line : readLines(file)) {
        const QStringList f = line.split('|');
        bool isNumber = false;
        const int v = f.value(0).trimmed().toInt(&isNumber);
        if (isNumber && v == version && f.value(1).trimmed() != QLatin1String("S"))
            continue;
        kept.append(line);
    }
    kept += text.split('\n', Qt::SkipEmptyParts);
    return writeLines(file, kept);
}

bool ApplyDatabaseUpdate(int version, const QString& package, const QString& iniPath, TDMU* dmu, QString* message,
                         const DatabaseUpdateOptions& options)
{
    if (updaterRunState().hostMode == 2)
        return true;
    auto fail = [&](const QString& why) {
        LogWrite(QStringLiteral(": ERROR: ") + why);
        if (message)
            *message = why;
        return false;
    };

    bool readable = false;
    const QString text = readText(package, &readable);
    if (!readable)
        return fail(QStringLiteral("%1 cannot be read").arg(package));

    // In like every program that opens the database: a restore replacing
    // the file now is waited for, and one that starts later finds this
    // program's mark and is refused, so the upgrade is never made to a file
    // a restore then puts aside, nor recorded over one it puts back.
    const QString mainPath = updaterDatabasePath(DatabaseKind::Main);
    const bool markedBefore = holdsDatabaseUse(mainPath);
    QString refused;
    if (!enterDatabase(mainPath, &refused))
        return fail(upgradeFailed() + QStringLiteral("\r\n") + refused);
    // Kept while the updater's own connection is open again after the run.
    const auto leave = qScopeGuard([&] {
        if (!markedBefore && !(dmu && dmu->isOpen()))
            forgetDatabaseUse(mainPath);
    });

    if (dmu)
        dmu->close();
    Run run(dmu);

    // The history database's lines follow a D line of its own; without one
    // the history database is left as it is.
    QString error;
    const QString historyName = databaseFileName(DatabaseKind::History);
    const QString historyPath = updaterDatabasePath(DatabaseKind::History);
    bool historyUpgraded = false;
    if (Schema::namesDatabase(text, version, historyName)) {
        Target history{DatabaseKind::History, updaterDatabasePath(DatabaseKind::History),
                       QStringLiteral("qorv_upgrade_history"), QStringLiteral("DataH")};
        if (!loadPart(text, version, historyName, &history, &error))
            return fail(error);
        if (QFileInfo::exists(history.path)) {
            run.targets.append(history);
            historyUpgraded = true;
        }
    }
    Target main{DatabaseKind::Main, mainPath, QStringLiteral("qorv_upgrade_main"), QStringLiteral("Data")};
    if (!loadPart(text, version, databaseFileName(DatabaseKind::Main), &main, &error))
        return fail(error);
    main.created = !QFileInfo::exists(main.path);
    run.targets.append(main);

    for (Target& t : run.targets) {
        const OpenOutcome opened = openDatabaseFile(t.connection, t.path, t.created);
        if (!opened.ok()) {
            if (t.created)
                return fail(QStringLiteral("Problemas en creacion de Base de datos ") + opened.detail);
            return fail(QStringLiteral("%1: %2").arg(t.path, opened.detail));
        }
        t.open = true;
        QSqlDatabase db = QSqlDatabase::database(t.connection, false);
        QString why;
        // Tables are rebuilt with the foreign keys off (they are checked
        // after each rebuild); the switch only takes outside a transaction.
        if (!exec(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(options.busyTimeoutMs), &why)
            || !exec(db, QStringLiteral("PRAGMA foreign_keys = OFF"), &why))
            return fail(QStringLiteral("%1: %2").arg(t.path, why));
        // Upgraded by an earlier run that stopped before the other one was:
        // its statements are not run twice.
        t.upToDate = recordedSchemaVersion(db) >= version;
        if (t.upToDate)
            LogWrite(QStringLiteral(": UPD: %1 holds BD version %2 already").arg(t.path).arg(version));
    }

    // No backup, no upgrade: both databases are copied first, the history
    // one even when the package leaves it alone.
    if (!historyUpgraded && QFileInfo::exists(historyPath) && !backUpUntouchedHistory(historyPath, &error))
        return fail(error);
    for (Target& t : run.targets) {
        if (t.created)
            continue;
        const BackupResult backup = CopiaSeguridadBD(QSqlDatabase::database(t.connection, false),
                                                     BackupKind::BeforeUpgrade, t.backupPrefix);
        if (!backup.ok)
            return fail(backup.message + QStringLiteral(": ") + t.path);
    }

    for (Target& t : run.targets) {
        if (t.upToDate)
            continue;
        if (!upgrade(t, version, &error))
            return fail(upgradeFailed() + QStringLiteral("\r\n") + error);
    }
    // The main database commits first. Each commit holds its database's new
    // version: when the history one then fails, the next run upgrades the
    // history database alone, and BD is recorded only once both hold it.
    for (DatabaseKind kind : {DatabaseKind::Main, DatabaseKind::History}) {
        for (Target& t : run.targets) {
            if (t.kind != kind || !t.inTransaction)
                continue;
            QString why;
            if (!exec(QSqlDatabase::database(t.connection, false), QStringLiteral("COMMIT"), &why))
                return fail(QStringLiteral("%1: %2").arg(t.path, why));
            t.inTransaction = false;
        }
    }
    run.succeeded = true;

    QFile::remove(package);
    IniFile(iniPath).writeInteger(QStringLiteral("VERSION"), QStringLiteral("BD"), version);
    LogWrite(QStringLiteral(": UPD: Instalacion BD version ") + QString::number(version));
    if (message)
        message->clear();
    return true;
}

} // namespace qorv

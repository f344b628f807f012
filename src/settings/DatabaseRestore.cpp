#include "settings/DatabaseRestore.h"

#include "base/FileHold.h"
#include "base/IniFile.h"
#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/DatabaseGate.h"
#include "base/db/DatabaseUsers.h"
#include "base/db/ProgramObjects.h"
#include "base/db/Schema.h"
#include "settings/DatabaseBackup.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace qorv {

namespace {

// When a copy was taken, as its name says: "<prefix>_yyyymmdd_hhmmss.dat"
// (a user's, before an upgrade, before a restore) or
// "<prefix>_yyyy_mm_dd_hh_mm_ss_backup.dat" (a scheduled one), each maybe
// with "_<n>" for a later copy of the same second. Invalid for any other
// name.
struct CopyTime {
    QDateTime when;
    int sameSecond = 1;
};

CopyTime copyTimeFromName(const QString& name)
{
    static const QRegularExpression compact(QStringLiteral("_(\\d{8})_(\\d{6})(?:_(\\d+))?\\.dat$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scheduled(
        QStringLiteral("_(\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2})_backup(?:_(\\d+))?\\.dat$"),
        QRegularExpression::CaseInsensitiveOption);
    CopyTime t;
    if (const QRegularExpressionMatch m = compact.match(name); m.hasMatch()) {
        t.when = QDateTime::fromString(m.captured(1) + m.captured(2), QStringLiteral("yyyyMMddHHmmss"));
        t.sameSecond = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    } else if (const QRegularExpressionMatch s = scheduled.match(name); s.hasMatch()) {
        t.when = QDateTime::fromString(s.captured(1), QStringLiteral("yyyy_MM_dd_HH_mm_ss"));
        t.sameSecond = s.captured(2).isEmpty() ? 1 : s.captured(2).toInt();
    }
    return t;
}

} // namespace

QStringList listarCopias(const QString& folder)
{
    struct Entry {
        QString name;
        CopyTime time;
    };
    std::vector<Entry> found;
    QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QString name = fi.fileName();
        if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String("-journal"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String("-wal"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String("-shm"), Qt::CaseInsensitive))
            continue;
        CopyTime t = copyTimeFromName(name);
        // A copy named otherwise (brought from elsewhere) goes by its file's time.
        if (!t.when.isValid())
            t.when = fi.lastModified();
        found.push_back({name, t});
    }
    // Newest first: the copy a pharmacist looks for is nearly always a recent one.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a.time.when != b.time.when)
            return a.time.when > b.time.when;
        if (a.time.sameSecond != b.time.sameSecond)
            return a.time.sameSecond > b.time.sameSecond;
        return a.name < b.name;
    });
    QStringList out;
    for (const Entry& e : found)
        out << e.name;
    return out;
}

namespace {

QString restoreConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("qorv_restore_check_%1").arg(counter.fetchAndAddRelaxed(1));
}

// The copy holds the program's tables and nothing that runs or stands in
// for them: every table of the schema, no other table, no trigger and no
// view. A trigger would run with the pharmacist's next write (one could
// empty the access log), and the program would fill the tables a copy lacks
// with empty ones. The search index and its triggers are the program's own:
// they are dropped from the copy and made again, from the program's own
// statements, when it is next opened. Only the copy is touched.
bool backupSchemaMatches(const QString& path, QString* why)
{
    const QString name = restoreConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            *why = QStringLiteral("cannot open the copy: ") + db.lastError().text();
        } else {
            QSqlQuery q(db);
            auto run = [&](const QString& sql) {
                if (!q.exec(sql)) {
                    *why = sql + QStringLiteral(": ") + q.lastError().text();
                    return false;
                }
                return true;
            };
            ok = true;
            for (const QString& trigger : programobjects::triggers())
                ok = ok && run(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quotedSqlName(trigger)));
            ok = ok
                && run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quotedSqlName(programobjects::NameTrigramTable)));
            QStringList extra;
            QStringList present;
            if (ok && run(QStringLiteral("SELECT type, name FROM sqlite_master"))) {
                const Schema& schema = Schema::builtIn(DatabaseKind::Main);
                while (q.next()) {
                    const QString type = q.value(0).toString();
                    const QString object = q.value(1).toString();
                    if (type == QLatin1String("index")
                        || object.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
                        continue;
                    if (type == QLatin1String("table") && schema.hasTable(object))
                        present << object.toLower();
                    else
                        extra << type + QLatin1Char(' ') + object;
                }
                QStringList missing;
                for (const QString& table : schema.tables())
                    if (!present.contains(table.toLower()))
                        missing << table;
                if (!extra.isEmpty())
                    *why = QStringLiteral("the copy holds what the program's schema does not: ")
                        + extra.join(QStringLiteral(", "));
                else if (!missing.isEmpty())
                    *why = QStringLiteral("the copy lacks tables: ") + missing.join(QStringLiteral(", "));
                ok = extra.isEmpty() && missing.isEmpty();
            } else {
                ok = false;
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The copy is a database of this program: its schema is the program's, it
// opens as the main database and every page checks out.
bool soundMainDatabase(const QString& path, QString* why)
{
    if (!backupSchemaMatches(path, why))
        return false;
    const QString name = restoreConnectionName();
    OpenOutcome o = openDatabaseFile(name, path, false, DatabaseKind::Main);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (o.ok())
        o = checkDatabaseIntegrity(path);
    if (!o.ok()) {
        *why = o.detail.isEmpty() ? QStringLiteral("not a database of this program") : o.detail;
        return false;
    }
    return true;
}

QString restoreFailed()
{
    return Lng(QStringLiteral("WRN_RESTAURACION_INCORRECTA"), QStringLiteral("RESTAURACION NO SE HA PODIDO REALIZAR"));
}

std::function<void(RestoreStep)>& stepHook()
{
    static std::function<void(RestoreStep)> hook;
    return hook;
}

void reached(RestoreStep step)
{
    if (stepHook())
        stepHook()(step);
}

// What the user is told when other programs hold the database: which ones
// to close (all of them named, "another program" when unknown).
QString heldByOthers(const QStringList& programs)
{
    const QString names = programs.isEmpty() ? Lng(QStringLiteral("MSG_OTRO_PROGRAMA"), QStringLiteral("OTRO PROGRAMA"))
                                             : programs.join(QStringLiteral(", "));
    return restoreFailed() + QStringLiteral(": ")
        + Lng(QStringLiteral("WRN_RESTAURACION_CERRAR_PROGRAMA"),
              QStringLiteral("CIERRE ANTES %1, QUE TIENE ABIERTA LA BASE DE DATOS"))
              .arg(names);
}

QStringList otherHolders(const QString& path)
{
    QStringList out;
    for (const DatabaseUser& u : otherDatabaseUsers(path))
        out << u.describe();
    return out;
}

// Brings everything of the write-ahead log into the file itself and ends
// the log, through SQLite: it does so only when no connection of any
// program holds the file, so it is also the last word on whether another
// program (one that left no mark) still has it open. Afterwards the file
// alone is the database, with no log beside it that could be applied to
// the file that replaces it.
bool endTheLog(const QString& path, bool* busy, QString* why)
{
    const QString name = restoreConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        if (!db.open()) {
            *why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && q.next()
                && q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
            if (!ok) {
                // SQLITE_BUSY (5) and SQLITE_LOCKED (6): someone holds it.
                const QString code = q.lastError().nativeErrorCode();
                *busy = code.isEmpty() || code == QLatin1String("5") || code == QLatin1String("6");
                *why = QStringLiteral("the database is held elsewhere: ") + q.lastError().text();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (ok && QFileInfo::exists(path + QStringLiteral("-wal"))) {
        ok = false;
        *busy = true;
        *why = QStringLiteral("the write-ahead log is still there");
    }
    return ok;
}

// The schema version the file at `path` records.
int schemaVersionOf(const QString& path)
{
    const QString name = restoreConnectionName();
    int version = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open())
            version = recordedSchemaVersion(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

// BD in the file where the updater records the schema version of the
// database (and reads it to decide whether a schema upgrade is due). It
// never records more than the database file holds: an upgrade recorded
// over an older file would never be offered again.
class RecordedSchemaVersion {
public:
    explicit RecordedSchemaVersion(const QString& databasePath)
        : m_ini(databaseVersionsIniPath(databasePath))
    {
        if (!QFileInfo::exists(m_ini))
            m_ini = sharedIniPath();
        IniFile ini(m_ini);
        m_had = ini.hasKey(kSection, kKey);
        m_text = ini.readString(kSection, kKey);
        m_version = m_text.trimmed().toInt(&m_number);
    }
    // The version recorded (0 when none is).
    int version() const { return m_number ? m_version : 0; }
    // Records `version` when the file does not say it already.
    bool record(int version)
    {
        if ((m_number && m_version == version) || (!m_had && version == 0))
            return true;
        return IniFile(m_ini).writeInteger(kSection, kKey, version);
    }
    // Puts back the version the file said before it was lowered.
    void putBack() { IniFile(m_ini).writeString(kSection, kKey, m_text); }

private:
    static inline const QString kSection = QStringLiteral("VERSION");
    static inline const QString kKey = QStringLiteral("BD");
    QString m_ini;
    QString m_text;
    bool m_had = false;
    bool m_number = false;
    int m_version = 0;
};

} // namespace

void setRestoreStepHook(std::function<void(RestoreStep)> hook)
{
    stepHook() = std::move(hook);
}

RestoreOutcome RestaurarCopia(const QSqlDatabase& db, const QString& backupFile,
                              const std::function<void()>& closeConnections)
{
    RestoreOutcome r;
    r.message = restoreFailed();
    const QString target = db.databaseName();
    const auto finish = [&] {
        LogWrite(QStringLiteral(": BACKUP: ") + r.message);
        if (!r.ok && !r.detail.isEmpty())
            LogWrite(QStringLiteral(": BACKUP: ") + r.detail);
        return r;
    };
    // Another program working on the database would go on writing to the
    // file replaced under it, and each of its saves would be lost.
    if (const QStringList others = otherHolders(target); !others.isEmpty()) {
        r.message = heldByOthers(others);
        r.detail = QStringLiteral("the database is open in ") + others.join(QStringLiteral(", "));
        return finish();
    }
    QTemporaryDir scratch(QFileInfo(target).absolutePath() + QStringLiteral("/.restore-XXXXXX"));
    const QString checked = scratch.filePath(QStringLiteral("restore.dat"));
    if (!scratch.isValid() || !QFile::copy(backupFile, checked)) {
        r.detail = QStringLiteral("cannot copy ") + backupFile;
        return finish();
    }
    if (!soundMainDatabase(checked, &r.detail)) {
        r.message = Lng(QStringLiteral("ERR_COPIA_NO_VALIDA"),
                        QStringLiteral("LA COPIA NO ES UNA BASE DE DATOS DEL PROGRAMA"))
            + QStringLiteral(": ") + QFileInfo(backupFile).fileName();
        return finish();
    }
    // A copy from before an upgrade goes back with the schema version it
    // holds: the version recorded for the updater follows it, so that the
    // next update applies the upgrade to it again.
    const int copyVersion = schemaVersionOf(checked);
    const int versionInUse = recordedSchemaVersion(db);
    reached(RestoreStep::Checked);
    const BackupResult safety = CopiaSeguridadBD(db, BackupKind::BeforeRestore);
    if (!safety.ok) {
        r.detail = QStringLiteral("no safety copy of the current database");
        return finish();
    }
    r.safetyCopy = safety.target;
    reached(RestoreStep::SafetyCopyTaken);
    if (closeConnections)
        closeConnections();
    reached(RestoreStep::ConnectionsClosed);
    // From here to the rename no program comes in: one that left its mark
    // before the gate closed is found below, one that comes later waits at
    // the gate and opens the restored file.
    QString gateError;
    bool gateBusy = false;
    const DatabaseGate gate = DatabaseGate::close(target, 10000, &gateError, &gateBusy);
    if (!gate.held()) {
        // A gate that is not a plain file (or cannot be made) is named: no
        // program to close would let the restore through.
        r.message = gateBusy ? heldByOthers({}) : restoreFailed() + QStringLiteral(": ") + gateError;
        r.detail = gateError;
        return finish();
    }
    // A program may have opened the database meanwhile.
    if (const QStringList others = otherHolders(target); !others.isEmpty()) {
        r.message = heldByOthers(others);
        r.detail = QStringLiteral("the database is open in ") + others.join(QStringLiteral(", "));
        return finish();
    }
    bool busy = false;
    if (!endTheLog(target, &busy, &r.detail)) {
        if (busy)
            r.message = heldByOthers({});
        return finish();
    }
    reached(RestoreStep::LogEnded);
    // Nothing of the old file's logs may meet the restored one: a log left
    // beside it would be applied to it at the next open.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = target + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::remove(companion)) {
            r.detail = QStringLiteral("cannot remove ") + companion;
            return finish();
        }
    }
    // An older copy's version is recorded before the rename, a newer one's
    // after it: stopped at any moment, the record never says more than the
    // file in place holds (an upgrade the file already holds is only
    // recorded again by the updater, never run twice).
    RecordedSchemaVersion recorded(target);
    const int upgradeInUse = std::max(recorded.version(), versionInUse);
    const bool lowered = copyVersion < recorded.version();
    if (lowered && !recorded.record(copyVersion)) {
        r.detail = QStringLiteral("cannot record the schema version of the copy");
        return finish();
    }
    // One rename puts the checked copy in the database's place: whenever
    // the program is stopped, the old database or the new one is there.
    if (!syncToDisk(checked, false)
        || ::rename(QFile::encodeName(checked).constData(), QFile::encodeName(target).constData()) != 0) {
        r.detail = QStringLiteral("cannot write ") + target + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        if (lowered)
            recorded.putBack();
        return finish();
    }
    syncToDisk(QFileInfo(target).absolutePath(), true);
    if (!lowered && !recorded.record(copyVersion))
        LogWrite(
            QStringLiteral(": ERROR: BACKUP: cannot record schema version %1 of the restored copy").arg(copyVersion));
    reached(RestoreStep::Replaced);
    r.ok = true;
    r.message = Lng(QStringLiteral("WRN_RESTAURACION_CORRECTA"),
                    QStringLiteral("RESTAURACION REALIZADA CORRECTAMENTE"));
    if (copyVersion < upgradeInUse)
        r.message += QStringLiteral("\n\n")
            + Lng(QStringLiteral("MSG_RESTAURACION_VERSION_ANTERIOR"),
                  QStringLiteral("LA COPIA ES DE LA VERSION %1 DE LA BASE DE DATOS: LA PROXIMA ACTUALIZACION VOLVERA A "
                                 "APLICAR LA VERSION %2."))
                  .arg(copyVersion)
                  .arg(upgradeInUse);
    return finish();
}

NetworkTarget destinoRed(const QString& folder)
{
    NetworkTarget t;
    t.folder = QDir::cleanPath(folder);
    // Under the names the program opens them by: on Linux case matters.
    t.database = QDir(t.folder).filePath(databaseFileName(DatabaseKind::Main));
    t.history = QDir(t.folder).filePath(databaseFileName(DatabaseKind::History));
    t.databaseExists = QFileInfo::exists(t.database);
    return t;
}

namespace {

bool mergeFolder(const QString& from, const QString& to, QString* error)
{
    if (!QFileInfo(from).isDir())
        return true;
    if (!QDir().mkpath(to)) {
        *error = to;
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(from);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString dest = QDir(to).filePath(base.relativeFilePath(file));
        if (QFileInfo::exists(dest))
            continue;
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()) || !QFile::copy(file, dest)) {
            *error = dest;
            return false;
        }
    }
    return true;
}

// Copies the database `from` to `to` through SQLite itself: a plain file
// copy would miss the transactions still in its write-ahead log. The copy
// is made under a name of its own and takes the final name only once it
// opens as a database of `kind` of this program and every page checks out.
bool copyDatabaseForNetwork(const QString& from, const QString& to, DatabaseKind kind, QString* why)
{
    static QAtomicInteger<int> counter;
    const int n = counter.fetchAndAddRelaxed(1);
    const QString partial = to + QStringLiteral(".copia");
    auto removePartial = [&] {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(partial + QLatin1String(suffix));
    };
    removePartial();
    bool copied = false;
    {
        const QString name = QStringLiteral("qorv_network_source_%1").arg(n);
        const OpenOutcome o = openDatabaseFile(name, from, false, kind);
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (!o.ok()) {
                *why = from + QStringLiteral(": ") + o.detail;
            } else {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("VACUUM INTO ?"));
                q.addBindValue(partial);
                copied = q.exec();
                if (!copied)
                    *why = to + QStringLiteral(": ") + q.lastError().text();
            }
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (copied) {
        const QString name = QStringLiteral("qorv_network_copy_%1").arg(n);
        OpenOutcome o = openDatabaseFile(name, partial, false, kind);
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (o.ok())
            o = checkDatabaseIntegrity(partial);
        if (!o.ok()) {
            copied = false;
            *why = to + QStringLiteral(": ") + o.detail;
        }
    }
    if (copied) {
        for (const char* suffix : {"-wal", "-shm"})
            QFile::remove(partial + QLatin1String(suffix));
        copied = QFile::rename(partial, to);
        if (!copied)
            *why = to;
    }
    removePartial();
    return copied;
}

} // namespace

bool PrepararInstalacionRed(const QString& source, const NetworkTarget& target, QString* error)
{
    QString failed;
    const QDir src(source);
    const struct {
        QString from, to;
        std::optional<DatabaseKind> database;
    } files[] = {
        {src.filePath(databaseFileName(DatabaseKind::Main)), target.database, DatabaseKind::Main},
        // Found under any case, written under the one the program opens.
        {findFileNoCase(source, sharedIniName()), findFileNoCase(target.folder, sharedIniName()), std::nullopt},
        {src.filePath(databaseFileName(DatabaseKind::History)), target.history, DatabaseKind::History},
    };
    for (const auto& f : files) {
        if (QFileInfo::exists(f.to) || !QFileInfo::exists(f.from))
            continue;
        QString why;
        const bool ok = f.database ? copyDatabaseForNetwork(f.from, f.to, *f.database, &why)
                                   : QFile::copy(f.from, f.to);
        if (!ok) {
            failed = why.isEmpty() ? f.to : why;
            break;
        }
    }
    if (failed.isEmpty()) {
        for (const char* folder : {"files", "Blister_Captures"}) {
            if (!mergeFolder(src.filePath(QLatin1String(folder)), QDir(target.folder).filePath(QLatin1String(folder)),
                             &failed))
                break;
        }
    }
    if (!failed.isEmpty()) {
        if (error)
            *error = failed;
        LogWrite(QStringLiteral(": ERROR: network installation: cannot write ") + failed);
        return false;
    }
    return true;
}

} // namespace qorv

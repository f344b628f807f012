#include "loading/shared/LoadFileClaim.h"

#include "base/FileHold.h"
#include "base/Log.h"
#include "base/SharedFile.h"
#include "loading/shared/ResultsJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv {

namespace {

const QString ClaimPrefix = QStringLiteral(".qorv-claim.");
const QString HolderName = QStringLiteral(".holder");

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A claim folder is a real folder of this user: never a link to some other
// folder, whose files would then be moved about.
bool ownRealFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Moves the claimed file `from` back to `to` in the load folder, never over
// a file of that name. A claim folder on another file system (a mount)
// cannot rename into the load folder: the file is copied, whole and synced,
// under a temporary name of the load folder, put in place in one step, and
// only then removed from the claim folder. A stop in between leaves the
// same bytes under both names, which the next give-back finds and ends.
// False with `why` when it cannot go back.
bool moveBack(const QString& from, const QString& to, QString* why)
{
    if (moveNoReplace(from, to))
        return true;
    const int error = errno;
    // Both names on one file, or the same bytes under both: a give-back
    // stopped half way.
    struct stat sa {
    }, sb{};
    if (::stat(native(from).constData(), &sa) == 0 && ::stat(native(to).constData(), &sb) == 0) {
        const bool same = (sa.st_ino == sb.st_ino && sa.st_dev == sb.st_dev)
            || (sa.st_size == sb.st_size && readSharedFile(from) == readSharedFile(to) && readSharedFile(to));
        if (same) {
            ::unlink(native(from).constData());
            syncToDisk(QFileInfo(from).absolutePath(), true);
            return true;
        }
    }
    if (error != EXDEV) {
        *why = to + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    const std::optional<QByteArray> bytes = readSharedFile(from, why);
    if (!bytes)
        return false;
    const QString staged = QFileInfo(to).absoluteDir().filePath(QLatin1Char('.') + QFileInfo(to).fileName()
                                                                + QStringLiteral(".qorv-tmp.back"));
    if (!replaceSharedFile(staged, *bytes, true, why, sharedModeOf(QFileInfo(to).absolutePath())))
        return false;
    if (!moveNoReplace(staged, to)) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(native(staged).constData());
        return false;
    }
    syncToDisk(QFileInfo(to).absolutePath(), true);
    ::unlink(native(from).constData());
    syncToDisk(QFileInfo(from).absolutePath(), true);
    LogWrite(
        QStringLiteral(": LOAD FILE: %1 copied back to %2: its claim folder is on another file system").arg(from, to));
    return true;
}

// Gives the files of the claim folder `claimFolder` back to `loadFolder`;
// true when the folder is left empty of them.
bool giveBackFolder(const QString& claimFolder, const QString& loadFolder, QStringList* given,
                    const LoadFileClaims::Settle& settle, QList<LoadFileClaims::Foreign>* stuck = nullptr)
{
    bool all = true;
    const QDir dir(claimFolder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (name == HolderName || ResultsJournal::isJournal(name))
            continue;
        const QString from = dir.filePath(name);
        // A write its console never finished: the file it was to replace
        // is there whole, and this is no file to serve.
        if (isSharedTemporaryName(name)) {
            ::unlink(native(from).constData());
            continue;
        }
        const QString to = QDir(loadFolder).filePath(name);
        // What its console filled since it last wrote the file whole goes
        // into the file first: it never goes back saying those loads are
        // still to fill.
        if (QFileInfo::exists(ResultsJournal::pathFor(from)) && (!settle || !settle(from))) {
            LogWrite(QStringLiteral(": LOAD FILE: %1 stays in %2: the loads filled since it was last written cannot be "
                                    "written into it")
                         .arg(name, claimFolder));
            all = false;
            continue;
        }
        QString why;
        if (moveBack(from, to, &why)) {
            if (given)
                *given << name;
            continue;
        }
        LogWrite(QStringLiteral(": LOAD FILE: %1 cannot go back to the load folder: %2").arg(from, why));
        if (stuck)
            stuck->append({name, claimFolder, QString(), why});
        all = false;
    }
    // A journal whose file is gone (deleted once loaded whole) has nothing
    // left to settle, but a closed blister it notes is still told.
    for (const QString& name : names) {
        if (!ResultsJournal::isJournal(name))
            continue;
        const QString file = dir.filePath(name.chopped(ResultsJournal::pathFor(QString()).size()));
        if (!QFileInfo::exists(file) && (!settle || settle(file)))
            QFile::remove(dir.filePath(name));
    }
    return all;
}

// This process may list the folder and look at what it holds.
bool mayLookInto(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno != EACCES; // gone meanwhile: nothing is hidden there
    // Looking up a name in it needs the folder's search right.
    struct stat st {};
    const bool search = ::fstatat(fd, ".", &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != EACCES;
    ::close(fd);
    return search;
}

// The load files of another user's claim folder whose console has ended
// (its holder held by nobody, never made, or not to be opened by this user).
void foreignFiles(const QString& folder, const QString& holder, QList<LoadFileClaims::Foreign>* out)
{
    struct stat st {};
    if (::lstat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == ::geteuid())
        return;
    QString owner = QString::number(st.st_uid);
    if (const passwd* pw = ::getpwuid(st.st_uid); pw && pw->pw_name)
        owner = QString::fromLocal8Bit(pw->pw_name);
    // One this console may not look into hides whatever it holds, and
    // whether its console is at work: it is told by what is known without
    // reading it, its name and its owner.
    if (!mayLookInto(folder)) {
        out->append({QString(), folder, owner, QString()});
        return;
    }
    QString why;
    if (QFileInfo::exists(holder) && !FileHold::tryHold(holder, false, &why).held() && why.isEmpty())
        return; // its console is at work
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == HolderName || ResultsJournal::isJournal(name) || isSharedTemporaryName(name))
            continue;
        out->append({name, folder, owner, QString()});
    }
}

} // namespace

QString LoadFileClaims::claimFolderName()
{
    // The host name and the process number say whose it is to whoever looks;
    // a random part, drawn once for the program, makes it this program's
    // alone: two workstations cloned from one image (or two containers) may
    // share both.
    static const QString name = ClaimPrefix + hostNameForFileNames() + QLatin1Char('.')
        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('.')
        + QString::number(QRandomGenerator::system()->generate64(), 36);
    return name;
}

LoadFileClaims::LoadFileClaims(const QString& loadFolder, Settle settle)
    : m_loadFolder(loadFolder)
    , m_settle(std::move(settle))
{
    m_claimFolder = QDir(loadFolder).filePath(claimFolderName());
}

LoadFileClaims::~LoadFileClaims()
{
    giveBackAll();
    if (m_hold.held()) {
        QFile::remove(QDir(m_claimFolder).filePath(HolderName));
        m_hold.release();
        QDir().rmdir(m_claimFolder);
    }
}

bool LoadFileClaims::ready(QString* error)
{
    if (m_hold.held())
        return true;
    // Another console's sweep for abandoned claims may find this folder
    // between its making and its hold, hold it a moment and remove it: the
    // folder is then made and held again. Only what outlasts a few tries is
    // a fault of the folder.
    constexpr int Tries = 10;
    for (int attempt = 1;; ++attempt) {
        const bool lastTry = attempt == Tries;
        // Readable by every console of the folder: one run by another user
        // that finds it after a stop gives its files back.
        if (!makeSharedFolder(m_claimFolder, m_loadFolder) && errno != EEXIST) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            LogWrite(QStringLiteral(": LOAD FILE: cannot make %1 %2").arg(m_claimFolder, why));
            if (error)
                *error = why;
            return false;
        }
        if (!ownRealFolder(m_claimFolder)) {
            struct stat st {};
            if (!lastTry && ::lstat(native(m_claimFolder).constData(), &st) != 0 && errno == ENOENT)
                continue;
            LogWrite(QStringLiteral(": LOAD FILE: %1 is not a folder of this console's own").arg(m_claimFolder));
            if (error)
                *error =
                    QStringLiteral("%1 is not a folder of this console's own").arg(QFileInfo(m_claimFolder).fileName());
            return false;
        }
        // Held before any file goes in, so no other console takes the folder
        // for one that died.
        QString why;
        m_hold = FileHold::tryHold(QDir(m_claimFolder).filePath(HolderName), true, &why);
        if (m_hold.held()) {
            ::fchmod(m_hold.descriptor(), sharedModeOf(m_loadFolder));
            break;
        }
        if (!lastTry) {
            ::usleep(10000);
            continue;
        }
        LogWrite(QStringLiteral(": LOAD FILE: cannot hold %1 %2").arg(m_claimFolder, why));
        if (error)
            *error = why.isEmpty() ? QStringLiteral("%1 is held by another console").arg(m_claimFolder) : why;
        return false;
    }
    giveBackFolder(m_claimFolder, m_loadFolder, nullptr, m_settle);
    return true;
}

std::optional<QString> LoadFileClaims::take(const QString& name, QString* error)
{
    if (error)
        error->clear();
    if (const auto held = claimedPath(name))
        return held;
    if (!ready(error))
        return std::nullopt;
    const QString from = QDir(m_loadFolder).filePath(name);
    const QString to = QDir(m_claimFolder).filePath(name);
    // One rename: of two consoles, one finds the file and the other does not.
    if (std::rename(native(from).constData(), native(to).constData()) != 0) {
        // Gone: another console took it, or it was removed. Anything else
        // is a fault of the folder, not the other console's doing.
        if (errno != ENOENT && error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // The move on the disk before anything of the file is noted beside it:
    // after a power cut the file is found with its journal, never back in
    // the load folder without it.
    syncToDisk(m_claimFolder, true);
    syncToDisk(m_loadFolder, true);
    m_claimed << name;
    return to;
}

std::optional<QString> LoadFileClaims::claimedPath(const QString& name) const
{
    if (!m_claimed.contains(name))
        return std::nullopt;
    return QDir(m_claimFolder).filePath(name);
}

void LoadFileClaims::giveBack(const QString& name)
{
    if (!m_claimed.contains(name))
        return;
    const QString from = QDir(m_claimFolder).filePath(name);
    if (QFileInfo::exists(ResultsJournal::pathFor(from)) && (!m_settle || !m_settle(from))) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 stays claimed: the loads filled since it was last written cannot be "
                                "written into it")
                     .arg(from));
        return; // tried again with the next give-back
    }
    if (QString why; QFileInfo::exists(from) && !moveBack(from, QDir(m_loadFolder).filePath(name), &why)) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 cannot go back to the load folder: %2").arg(from, why));
        return; // tried again with the next give-back
    }
    m_claimed.removeAll(name);
}

void LoadFileClaims::giveBackAll(const QStringList& keep)
{
    const QStringList names = m_claimed;
    for (const QString& name : names)
        if (!keep.contains(name))
            giveBack(name);
}

void LoadFileClaims::leave(const QString& name)
{
    m_claimed.removeAll(name);
}

QString LoadFileClaims::homeFolderOf(const QString& filePath)
{
    const QFileInfo file(filePath);
    const QString folder = file.absolutePath();
    if (QFileInfo(folder).fileName().startsWith(ClaimPrefix))
        return QFileInfo(folder).absolutePath();
    return folder;
}

QStringList LoadFileClaims::takeBackAbandoned(const QString& loadFolder, const Settle& settle,
                                              SharedTemporarySweep* sweep, qint64 temporaryLeftMs,
                                              QList<Foreign>* foreign)
{
    QStringList given;
    const QDir dir(loadFolder);
    // Writes a stop cut short left in the load folder itself, as in a claim
    // folder: only those no live writer holds.
    const QStringList swept = sweep ? sweep->sweep(loadFolder, temporaryLeftMs) : QStringList();
    if (!swept.isEmpty())
        LogWrite(QStringLiteral(": LOAD FILE: left by a stop, removed: ") + swept.join(QStringLiteral(", ")));
    for (const QString& name : dir.entryList({ClaimPrefix + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString folder = dir.filePath(name);
        const QString holder = QDir(folder).filePath(HolderName);
        if (!ownRealFolder(folder)) {
            if (foreign)
                foreignFiles(folder, holder, foreign);
            continue;
        }
        FileHold probe = FileHold::tryHold(holder);
        if (!probe.held()) {
            // Held by a console at work; or with no holder file at all, a
            // folder whose console died before it held it.
            if (QFileInfo::exists(holder))
                continue;
            probe = FileHold::tryHold(holder, true);
            if (!probe.held())
                continue;
        }
        if (giveBackFolder(folder, loadFolder, &given, settle, foreign)) {
            QFile::remove(holder);
            probe.release();
            QDir().rmdir(folder);
        }
    }
    if (!given.isEmpty())
        LogWrite(QStringLiteral(": LOAD FILE: given back from a console that ended: ")
                 + given.join(QStringLiteral(", ")));
    return given;
}

} // namespace qorv

/*
 * Keeps what is known of one blister in a small key=value text file that outlives the process.
 * open() creates the file, holds it and writes the first lines; sent(), closed() and stored()
 * append through the held descriptor and do nothing when no note is open; done() removes the file
 * and lets go. A later start collects what remains with leftovers(), which passes over notes still
 * held, and drops each with forget().
 */
#include "loading/shared/ClosedBlisterNote.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv {

namespace {

const QString NoteSuffix = QStringLiteral(".blister");

// True only once fsync has succeeded. A short write goes on from `at`: with 10 bytes and a first
// write of 4, the next call asks for the remaining 6. A write of 0 bytes counts as a failure,
// since repeating it might never end.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
    }
    return ::fsync(fd) == 0;
}

// One value per line: a line break inside a value would start another key.
QByteArray line(const char* key, const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArray(key) + '=' + v.toUtf8() + '\n';
}

// Held by a console at work, seen by one that may only read it (another
// user's note).
bool heldByAnother(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Zeroed on purpose: a length of 0 covers the whole file, and F_OFD_GETLK requires l_pid to be
    // 0. Asking about a read lock finds a conflicting write lock; with none, l_type comes back as
    // F_UNLCK.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

QString ClosedBlisterNote::folder()
{
    return QDir(programFolder()).filePath(QStringLiteral(".closed-blisters"));
}

bool ClosedBlisterNote::open(const QString& loadFile, int numCarga, const QString& patient, const QString& contents,
                             bool closed, QString* error)
{
    // One object keeps one note: an earlier one still open is removed here, even if the new one
    // then fails.
    done();
    const QString dir = folder();
    // Readable by whoever uses the program folder: another user's console
    // shows the blister after a stop.
    QString why;
    if (!sharedFolderReady(dir, programFolder(), &why)) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: ") + why);
        if (error)
            *error = why;
        return false;
    }
    static int sequence = 0;
    const QString name = QStringLiteral("%1.%2.%3.%4")
                             .arg(hostNameForFileNames())
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++sequence)
        + NoteSuffix;
    const QString path = QDir(dir).filePath(name);
    FileHold hold = FileHold::tryHold(path, true, &why);
    const QByteArray text = line("file", loadFile) + line("load", QString::number(numCarga)) + line("patient", patient)
        + line("contents", contents) + line("state", closed ? QStringLiteral("closed") : QStringLiteral("started"));
    if (hold.held())
        ::fchmod(hold.descriptor(), sharedModeOf(dir));
    if (!hold.held() || !writeAll(hold.descriptor(), text)) {
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot note the closed blister in %1 %2").arg(path, why));
        // leftovers() would list a half-written note as a blister, so it is removed.
        if (hold.held())
            QFile::remove(path);
        if (error)
            *error = why.isEmpty() ? QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(path)) : why;
        return false;
    }
    // Syncing a file does not secure its name in the folder, so the folder is synced too before
    // the note counts as open.
    syncToDisk(dir, true);
    m_path = path;
    m_hold = std::move(hold);
    return true;
}

void ClosedBlisterNote::sent()
{
    if (!m_hold.held())
        return;
    if (!writeAll(m_hold.descriptor(), line("state", QStringLiteral("sent"))))
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot note the sent blister in %1").arg(m_path));
}

void ClosedBlisterNote::closed()
{
    if (!m_hold.held())
        return;
    if (!writeAll(m_hold.descriptor(), line("state", QStringLiteral("closed"))))
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot note the closed blister in %1").arg(m_path));
}

void ClosedBlisterNote::stored(int idRecarga)
{
    if (!m_hold.held())
        return;
    if (!writeAll(m_hold.descriptor(), line("stored", QString::number(idRecarga))))
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot note the stored load %1 in %2").arg(idRecarga).arg(m_path));
}

void ClosedBlisterNote::done()
{
    if (!m_hold.held())
        return;
    // Removed while held, so no other console reads it half gone.
    QFile::remove(m_path);
    syncToDisk(folder(), true);
    m_hold.release();
    m_path.clear();
}

QList<ClosedBlisterNote::Left> ClosedBlisterNote::leftovers()
{
    QList<Left> out;
    const QDir dir(folder());
    if (!dir.exists())
        return out;
    for (const QString& name : dir.entryList({QLatin1Char('*') + NoteSuffix}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString path = dir.filePath(name);
        // Held: its console is at work on it. One that cannot be held
        // (another user's) is still read, and told.
        QString why;
        FileHold probe = FileHold::tryHold(path, false, &why);
        // An empty `why` is taken as a live console's hold. When a reason is given,
        // heldByAnother() asks the lock itself, and a note nobody holds goes on to be read.
        if (!probe.held() && (why.isEmpty() || heldByAnother(path)))
            continue;
        Left left;
        left.path = path;
        const std::optional<QByteArray> text = readSharedFile(path, &why);
        if (!text) {
            left.unreadable = why;
            out << left;
            continue;
        }
        // Only the first '=' splits, so a path such as "a=b.txt" stays whole. Pieces without one,
        // such as the empty piece after the last line break, are skipped.
        for (const QByteArray& raw : text->split('\n')) {
            const qsizetype eq = raw.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = raw.left(eq);
            const QString value = QString::fromUtf8(raw.mid(eq + 1));
            if (key == "file")
                left.loadFile = value;
            else if (key == "load")
                left.numCarga = value.toInt();
            else if (key == "patient")
                left.patient = value;
            else if (key == "contents")
                left.contents = value;
            else if (key == "stored")
                left.idRecarga = value.toInt();
            else if (key == "state") {
                // Lines are in the order written and the last state decides `closed`, while `sent`
                // sticks: started, sent, closed gives both true; started, sent gives closed false
                // and sent true.
                left.closed = value == QLatin1String("closed");
                left.sent = left.sent || value == QLatin1String("sent");
            }
        }
        out << left;
    }
    return out;
}

void ClosedBlisterNote::forget(const Left& left)
{
    // Held again first: a note that cannot be held now is left in place, and the next leftovers()
    // may list it again.
    FileHold probe = FileHold::tryHold(left.path);
    if (!probe.held())
        return;
    QFile::remove(left.path);
    syncToDisk(folder(), true);
}

} // namespace qorv

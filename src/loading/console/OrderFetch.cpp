/*
 * Moves the files of a remote folder into a local load folder, one at a time: download under a
 * temporary name, rename, then delete on the server. The network calls run on helper threads while
 * the caller's event loop turns, yet each is waited for, so they never overlap. A missing load
 * folder that cannot be made or a failed listing ends the fetch; a problem with one file is noted
 * and the next file is tried.
 */
#include "loading/console/OrderFetch.h"

#include "base/Log.h"
#include "machine/FtpFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace qorv {

namespace {

// Runs `work` on a thread of its own while the caller's event loop runs.
template <class F>
void awayFromThisThread(F work)
{
    // Written by the worker and read by the poll on this thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    // The flag is polled because a quit sent before exec() has started would be lost. Work that
    // takes 3 ms is noticed at the first tick, about 10 ms in.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(10);
    if (!done)
        loop.exec();
    // Joined before returning, so what `work` captured by reference outlives the thread and its
    // results can be read straight after the call.
    t.join();
}

} // namespace

FtpAddress parseFtpServer(const QString& server)
{
    FtpAddress a;
    QString s = server.trimmed();
    if (s.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive))
        s = s.mid(6);
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    const qsizetype colon = s.lastIndexOf(QLatin1Char(':'));
    // Only a single colon, and not a leading one, marks a port; a host with several, such as an
    // IPv6 address, stays whole.
    if (colon > 0 && s.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const int port = s.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            a.port = port;
            s = s.left(colon);
        }
    }
    a.host = s;
    return a;
}

FtpFetchResult DescargarCarpetaFTP(const FtpServerSettings& server, const QString& loadFolder)
{
    FtpFetchResult r;
    // Returns with connected false and no problems, which tells an unset server from a listing
    // that failed.
    if (!server.isSet())
        return r;
    const FtpAddress address = parseFtpServer(server.server);
    QDir dir(loadFolder);
    if (!dir.exists() && !QDir().mkpath(loadFolder)) {
        r.problems << QStringLiteral("cannot create the load folder ") + loadFolder;
        return r;
    }
    FtpFolderClient client(address.host, address.port, server.user, server.password);
    QList<FtpEntry> entries;
    UploadResult listed;
    awayFromThisThread([&] { listed = client.list(server.folder, entries); });
    if (!listed.ok()) {
        r.problems << listed.detail;
        return r;
    }
    r.connected = true;
    for (const FtpEntry& e : entries) {
        if (e.folder)
            continue;
        // The name comes from the server and becomes part of a local path below, so it is checked
        // before any use.
        if (!FtpFolderClient::isPlainName(e.name)) {
            r.problems << QStringLiteral("remote name refused: ") + e.name;
            continue;
        }
        const QString target = dir.filePath(e.name);
        if (QFile::exists(target)) {
            r.problems << QStringLiteral("%1 is in the load folder already; the remote file is kept").arg(e.name);
            continue;
        }
        const QString part = dir.filePath(QStringLiteral("Qorv_SV") + e.name + QStringLiteral(".part"));
        // The download's own name: whatever stands there (a download that
        // was cut, or a link planted to have it written elsewhere) goes
        // first, never followed; the download is then a file made new.
        if (::unlink(QFile::encodeName(part).constData()) != 0 && errno != ENOENT) {
            r.problems << QStringLiteral("cannot clear %1: %2").arg(part, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        UploadResult got;
        awayFromThisThread([&] { got = client.download(server.folder, e.name, part, e.size); });
        if (!got.ok()) {
            QFile::remove(part);
            r.problems << got.detail;
            continue;
        }
        // QFile::rename does not overwrite: a file that took the target name during the download
        // stays, and the remote copy is kept.
        if (!QFile::rename(part, target)) {
            QFile::remove(part);
            r.problems << QStringLiteral("cannot rename the download of ") + e.name;
            continue;
        }
        // Noted before the remote delete, because the file is in the load folder even if that
        // delete fails.
        r.fetched << e.name;
        UploadResult removed;
        awayFromThisThread([&] { removed = client.remove(server.folder, e.name); });
        if (!removed.ok())
            r.problems << removed.detail;
    }
    for (const QString& p : r.problems)
        LogWrite(QStringLiteral(": LOAD FILE: FTP: ") + p);
    return r;
}

} // namespace qorv

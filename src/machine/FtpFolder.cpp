/*
 * Talks to an FTP server through libcurl to list a folder, fetch one file or delete one. The three
 * calls share nothing but the login data and timeouts: each makes its own curl handle, so they can
 * come in any order. They check the host, and where a file is named the name too, before a handle
 * exists, then set the options, run the transfer and turn the curl code into an UploadResult.
 * Received bytes reach their target through two write callbacks, one filling memory for a listing
 * and one filling a file for a download.
 */
#include "machine/FtpFolder.h"

#include "base/LoopbackGuard.h"
#include "machine/CurlFtp.h"
#include "machine/UploaderFtp.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace qorv {

namespace {

// libcurl takes a return value other than size * count as a write error and ends the transfer, so
// the whole block is reported as taken.
size_t toArray(char* buffer, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(buffer, static_cast<qsizetype>(size * count));
    return size * count;
}

// A failed write returns 0, which differs from the block's size and makes libcurl stop, so a full
// disk ends the download instead of running on to its end.
size_t toFile(char* buffer, size_t size, size_t count, void* user)
{
    auto* file = static_cast<QSaveFile*>(user);
    const qint64 n = file->write(buffer, static_cast<qint64>(size * count));
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// Trailing slashes go first, so "in" and "in/" both give "in/a.txt". A folder that is empty or
// only slashes gives the bare name, which is then relative to the login folder.
QString joined(const QString& folder, const QString& name)
{
    QString f = folder;
    while (f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f.isEmpty() ? name : f + QLatin1Char('/') + name;
}

UploadResult failed(CURLcode code, const QString& what)
{
    return {curlftp::statusOf(code), what + QStringLiteral(": ") + QString::fromUtf8(curl_easy_strerror(code))};
}

} // namespace

FtpFolderClient::FtpFolderClient(QString host, int port, QString user, QString password, UploaderTimeouts timeouts)
    : m_host(std::move(host))
    , m_port(port)
    , m_user(std::move(user))
    , m_password(std::move(password))
    , m_timeouts(timeouts)
{
}

QString FtpFolderClient::url(const QString& path) const
{
    return UploaderFtp::remoteUrl(m_host, m_port, path);
}

// A separator would let a server's name point outside the intended folder, and a CR or LF would
// end the FTP command and begin another. Both download() and remove() ask this before using a
// name.
bool FtpFolderClient::isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QList<FtpEntry> FtpFolderClient::parseListing(const QByteArray& text)
{
    // Captures the type letter, the size and the name. A single blank is matched before the name,
    // so further leading blanks stay part of it: "-rw-r--r-- 1 ftp ftp 120 Jan 05 10:30 a b.txt"
    // gives "-", 120 and "a b.txt".
    static const QRegularExpression unixLine(QStringLiteral(
        "^([-dlbcps])[-rwxsStT]{9}\\S*\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\S+\\s(.+)$"));
    // Captures "<DIR>" or the size, then the name: "01-05-24 10:30AM <DIR> in" gives a folder "in"
    // with size -1.
    static const QRegularExpression dosLine(
        QStringLiteral("^\\d{2}-\\d{2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}\\s*[AaPp]?[Mm]?\\s+(<DIR>|\\d+)\\s+(.+)$"));
    QList<FtpEntry> out;
    for (QByteArray raw : text.split('\n')) {
        // FTP lines end in CR LF and the split is at LF, so the CR is cut here to keep it out of
        // the name.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        FtpEntry e;
        if (const auto m = unixLine.match(line); m.hasMatch()) {
            e.folder = m.captured(1) == QLatin1String("d");
            if (m.captured(1) == QLatin1String("l"))
                continue; // links are not followed
            e.size = m.captured(2).toLongLong();
            e.name = m.captured(3);
        } else if (const auto d = dosLine.match(line); d.hasMatch()) {
            e.folder = d.captured(1) == QLatin1String("<DIR>");
            e.size = e.folder ? -1 : d.captured(1).toLongLong();
            e.name = d.captured(2);
        } else {
            // Lines in neither layout, such as "total 12" or the empty piece after the last line
            // end, are passed over without an error.
            continue;
        }
        if (e.name == QLatin1String(".") || e.name == QLatin1String(".."))
            continue;
        out << e;
    }
    return out;
}

UploadResult FtpFolderClient::list(const QString& folder, QList<FtpEntry>& entries)
{
    if (!destinationAllowed(m_host))
        return {UploadResult::Status::Refused, QStringLiteral("destination refused: ") + m_host};
    curlftp::globalInit();
    curlftp::Handle h;
    if (!h.c)
        return {UploadResult::Status::Unreachable, QStringLiteral("no FTP client")};
    QString path = folder;
    // libcurl lists a folder when the path ends in a slash and would otherwise try to fetch a file
    // of that name. An empty folder becomes "/" here and an empty path two lines below.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    const QByteArray u = url(path == QLatin1String("/") ? QString() : path).toUtf8();
    const QByteArray user = m_user.toUtf8(), pass = m_password.toUtf8();
    curlftp::commonOptions(h.c, u, user, pass, m_timeouts);
    QByteArray listing;
    curl_easy_setopt(h.c, CURLOPT_WRITEFUNCTION, toArray);
    curl_easy_setopt(h.c, CURLOPT_WRITEDATA, &listing);
    const CURLcode code = curl_easy_perform(h.c);
    if (code != CURLE_OK)
        return failed(code, QStringLiteral("FTP list of '%1' on %2").arg(folder, m_host));
    // Reached only after a complete transfer, so on failure the caller's list keeps what it had.
    entries = parseListing(listing);
    return UploadResult::success();
}

UploadResult FtpFolderClient::download(const QString& folder, const QString& name, const QString& localFile,
                                       qint64 expectedSize)
{
    if (!isPlainName(name))
        return {UploadResult::Status::Refused, QStringLiteral("FTP name refused: ") + name};
    if (!destinationAllowed(m_host))
        return {UploadResult::Status::Refused, QStringLiteral("destination refused: ") + m_host};
    curlftp::globalInit();
    curlftp::Handle h;
    if (!h.c)
        return {UploadResult::Status::Unreachable, QStringLiteral("no FTP client")};
    // QSaveFile writes to a temporary file and puts it in place of localFile at commit(), so a
    // download that fails on the way leaves an earlier localFile untouched.
    QSaveFile file(localFile);
    if (!file.open(QIODevice::WriteOnly))
        return {UploadResult::Status::FileUnreadable, QStringLiteral("cannot write ") + localFile};
    const QByteArray u = url(joined(folder, name)).toUtf8();
    const QByteArray user = m_user.toUtf8(), pass = m_password.toUtf8();
    curlftp::commonOptions(h.c, u, user, pass, m_timeouts);
    curl_easy_setopt(h.c, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(h.c, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(h.c, CURLOPT_WRITEDATA, &file);
    const CURLcode code = curl_easy_perform(h.c);
    if (code != CURLE_OK) {
        file.cancelWriting();
        return failed(code, QStringLiteral("FTP download of '%1'").arg(name));
    }
    curl_off_t got = 0;
    curl_off_t announced = -1;
    curl_easy_getinfo(h.c, CURLINFO_SIZE_DOWNLOAD_T, &got);
    curl_easy_getinfo(h.c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // The server's announced size comes first, and libcurl gives -1 when there is none. A given
    // expectedSize must match as well: with nothing announced, 400 expected and 380 received, the
    // download fails. With neither size known, no length is checked.
    const qint64 want = announced >= 0 ? qint64(announced) : expectedSize;
    if ((want >= 0 && qint64(got) != want) || (expectedSize >= 0 && qint64(got) != expectedSize)) {
        file.cancelWriting();
        return {UploadResult::Status::TransferFailed,
                QStringLiteral("FTP download of '%1' incomplete: %2 of %3 bytes").arg(name).arg(got).arg(want)};
    }
    // Write errors held back until now show up here, so success is reported only once the file is
    // in place.
    if (!file.commit())
        return {UploadResult::Status::FileUnreadable, QStringLiteral("cannot write ") + localFile};
    return UploadResult::success();
}

UploadResult FtpFolderClient::remove(const QString& folder, const QString& name)
{
    // The folder goes into the DELE line as it is, where a CR or LF would start a second command.
    // Slashes are allowed, as it may be a path of several levels.
    for (const QChar c : folder)
        if (c.category() == QChar::Other_Control)
            return {UploadResult::Status::Refused, QStringLiteral("FTP folder refused")};
    if (!isPlainName(name))
        return {UploadResult::Status::Refused, QStringLiteral("FTP name refused: ") + name};
    if (!destinationAllowed(m_host))
        return {UploadResult::Status::Refused, QStringLiteral("destination refused: ") + m_host};
    curlftp::globalInit();
    curlftp::Handle h;
    if (!h.c)
        return {UploadResult::Status::Unreachable, QStringLiteral("no FTP client")};
    // The URL names the login folder, not the file: the deletion travels as a quoted command, with
    // a path relative to where the login lands.
    const QByteArray u = url(QString()).toUtf8();
    const QByteArray user = m_user.toUtf8(), pass = m_password.toUtf8();
    curlftp::commonOptions(h.c, u, user, pass, m_timeouts);
    const QByteArray command = "DELE " + joined(folder, name).toUtf8();
    // libcurl keeps a pointer to this list and does not copy it, so it is freed only after
    // curl_easy_perform() has returned.
    curl_slist* quote = curl_slist_append(nullptr, command.constData());
    curl_easy_setopt(h.c, CURLOPT_QUOTE, quote);
    // Without this, curl would go on to fetch the login folder's listing after the DELE.
    curl_easy_setopt(h.c, CURLOPT_NOBODY, 1L);
    const CURLcode code = curl_easy_perform(h.c);
    curl_slist_free_all(quote);
    if (code != CURLE_OK)
        return failed(code, QStringLiteral("FTP delete of '%1'").arg(name));
    return UploadResult::success();
}

} // namespace qorv

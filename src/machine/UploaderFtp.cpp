/*
 * Logs in to an FTP server, or copies one local file to it, with a libcurl handle made anew for
 * each call. Both operations check the destination first, build the address with remoteUrl, take
 * their shared options from commonOptions and then block in curl_easy_perform. During an upload
 * libcurl calls back into this code for file data and for the cancel check. A curl failure becomes
 * an UploadResult through statusOf, and an upload must also match the file's size before it counts
 * as done.
 */
#include "machine/UploaderFtp.h"

#include "base/LoopbackGuard.h"
#include "machine/CurlFtp.h"

#include <QFile>
#include <QUrl>

namespace qorv {

namespace {

// Read callback of libcurl: 0 bytes tells it the file has ended, so a read error (-1) must be
// turned into the abort code and not pass for a normal end.
size_t readFromFile(char* buffer, size_t size, size_t count, void* user)
{
    auto* file = static_cast<QFile*>(user);
    const qint64 n = file->read(buffer, static_cast<qint64>(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// Ends the transfer when the user cancelled (curl calls it about once a
// second, and as data moves).
int stopWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const Uploader*>(user)->cancelRequested() ? 1 : 0;
}

using curlftp::commonOptions;
using curlftp::globalInit;
using curlftp::statusOf;
using CurlGuard = curlftp::Handle;

} // namespace

UploaderFtp::UploaderFtp(int port, UploaderTimeouts timeouts)
    : m_port(port)
    , m_timeouts(timeouts)
{
}

QString UploaderFtp::remoteUrl(const QString& host, int port, const QString& remotePath)
{
    QString path = remotePath;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    // All leading slashes go, since the "%2F" put back below stands for the root. "/home/default/a
    // b" gives the path "%2Fhome/default/a%20b"; "/" alone gives just "%2F".
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // Split before encoding, because encoding the whole path would also turn the separating
    // slashes into "%2F".
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    QString h = host;
    // An IPv6 address holds colons itself; the brackets keep them apart from the colon before the
    // port.
    if (h.contains(QLatin1Char(':')))
        h = QLatin1Char('[') + h + QLatin1Char(']');
    // The last two values go in with one arg call. In two calls, the "%2F" inserted first would be
    // taken for place marker %2 by the second.
    return QStringLiteral("ftp://%1:%2/%3%4")
        .arg(h)
        .arg(port)
        .arg(absolute ? QStringLiteral("%2F") : QString(), parts.join(QLatin1Char('/')));
}

UploadResult UploaderFtp::login(const QString& host, const QString& user, const QString& password)
{
    using S = UploadResult::Status;
    if (!destinationAllowed(host))
        return {S::Refused, QStringLiteral("destination refused: ") + host};
    globalInit();
    CurlGuard g;
    if (!g.c)
        return {S::Unreachable, QStringLiteral("no FTP client")};
    const QByteArray url = remoteUrl(host, m_port, QStringLiteral("/")).toUtf8();
    const QByteArray u = user.toUtf8(), p = password.toUtf8();
    commonOptions(g.c, url, u, p, m_timeouts);
    // Log in and stop: no listing, no transfer.
    curl_easy_setopt(g.c, CURLOPT_NOBODY, 1L);
    const CURLcode code = curl_easy_perform(g.c);
    if (code == CURLE_OK)
        return UploadResult::success();
    return {statusOf(code),
            QStringLiteral("FTP login to %1 as %2: %3").arg(host, user, QString::fromUtf8(curl_easy_strerror(code)))};
}

UploadResult UploaderFtp::upload(const QString& host, const QString& user, const QString& password,
                                 const QString& remotePath, const QString& localFile)
{
    using S = UploadResult::Status;
    if (!destinationAllowed(host))
        return {S::Refused, QStringLiteral("destination refused: ") + host};
    if (cancelRequested())
        return {S::Cancelled, QStringLiteral("FTP upload cancelled before it started")};
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        return {S::FileUnreadable, QStringLiteral("cannot read ") + localFile};
    globalInit();
    CurlGuard g;
    if (!g.c)
        return {S::Unreachable, QStringLiteral("no FTP client")};
    const QByteArray url = remoteUrl(host, m_port, remotePath).toUtf8();
    const QByteArray u = user.toUtf8(), p = password.toUtf8();
    commonOptions(g.c, url, u, p, m_timeouts);
    curl_easy_setopt(g.c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(g.c, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(g.c, CURLOPT_READFUNCTION, readFromFile);
    curl_easy_setopt(g.c, CURLOPT_READDATA, &file);
    // The cast matters: curl_easy_setopt is variadic and reads exactly a curl_off_t here.
    curl_easy_setopt(g.c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    // libcurl calls the progress function only with NOPROGRESS at 0; without this line a cancel
    // would go unnoticed during the copy.
    curl_easy_setopt(g.c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(g.c, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
    // Converted to Uploader first, because stopWhenCancelled casts the bare pointer back to that
    // type.
    curl_easy_setopt(g.c, CURLOPT_XFERINFODATA, static_cast<const Uploader*>(this));
    const CURLcode code = curl_easy_perform(g.c);
    if (code == CURLE_ABORTED_BY_CALLBACK && cancelRequested())
        return {S::Cancelled, QStringLiteral("FTP upload of %1 cancelled by the user").arg(localFile)};
    if (code != CURLE_OK)
        return {statusOf(code),
                QStringLiteral("FTP upload of %1 to %2: %3")
                    .arg(localFile, remotePath, QString::fromUtf8(curl_easy_strerror(code)))};
    curl_off_t uploaded = 0;
    curl_easy_getinfo(g.c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    // Compares the bytes libcurl counted with the file's size, so a short copy is not reported as
    // a success.
    if (uploaded != static_cast<curl_off_t>(file.size()))
        return {S::TransferFailed,
                QStringLiteral("FTP upload incomplete: %1 of %2 bytes").arg(uploaded).arg(file.size())};
    return UploadResult::success();
}

} // namespace qorv

#include "machine/UploaderFtp.h"

#include "base/LoopbackGuard.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace qorv {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlGuard {
    CURL* c = curl_easy_init();
    ~CurlGuard()
    {
        if (c)
            curl_easy_cleanup(c);
    }
};

size_t readFromFile(char* buffer, size_t size, size_t count, void* user)
{
    auto* file = static_cast<QFile*>(user);
    const qint64 n = file->read(buffer, static_cast<qint64>(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

UploadResult::Status statusOf(CURLcode code)
{
    using S = UploadResult::Status;
    switch (code) {
    case CURLE_OK: return S::Ok;
    case CURLE_LOGIN_DENIED: return S::LoginRefused;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return S::Unreachable;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
        return S::FileUnreadable;
    default:
        return S::TransferFailed;
    }
}

void commonOptions(CURL* c, const QByteArray& url, const QByteArray& user, const QByteArray& password,
                   const UploaderTimeouts& t)
{
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectMs));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max(1, t.connectMs / 1000)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.stallSeconds));
    // Passive mode: the program opens every connection to the machine.
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
}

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
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    QString h = host;
    if (h.contains(QLatin1Char(':')))
        h = QLatin1Char('[') + h + QLatin1Char(']');
    return QStringLiteral("ftp://%1:%2/%3%4").arg(h).arg(port).arg(absolute ? QStringLiteral("%2F") : QString(), parts.join(QLatin1Char('/')));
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
    return {statusOf(code), QStringLiteral("FTP login to %1 as %2: %3").arg(host, user, QString::fromUtf8(curl_easy_strerror(code)))};
}

UploadResult UploaderFtp::upload(const QString& host, const QString& user, const QString& password,
                                 const QString& remotePath, const QString& localFile)
{
    using S = UploadResult::Status;
    if (!destinationAllowed(host))
        return {S::Refused, QStringLiteral("destination refused: ") + host};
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
    curl_easy_setopt(g.c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    const CURLcode code = curl_easy_perform(g.c);
    if (code != CURLE_OK)
        return {statusOf(code), QStringLiteral("FTP upload of %1 to %2: %3").arg(localFile, remotePath, QString::fromUtf8(curl_easy_strerror(code)))};
    curl_off_t uploaded = 0;
    curl_easy_getinfo(g.c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    if (uploaded != static_cast<curl_off_t>(file.size()))
        return {S::TransferFailed, QStringLiteral("FTP upload incomplete: %1 of %2 bytes").arg(uploaded).arg(file.size())};
    return UploadResult::success();
}

} // namespace qorv

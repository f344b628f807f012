/*
 * Shared groundwork for FTP exchanges through libcurl: one-time initialisation, the options set on
 * a handle before its transfer, and the reduction of libcurl's many result codes to the few
 * outcomes UploadResult knows. commonOptions only prepares the handle and does not report options
 * that fail to set. statusOf takes the code of the finished exchange.
 */
#include "machine/CurlFtp.h"

#include <algorithm>
#include <mutex>

namespace qorv::curlftp {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
static size_t discard(char*, size_t size, size_t count, void*)
{
    // Claiming the whole block as taken keeps the transfer going; libcurl treats a smaller count
    // as a write error.
    return size * count;
}

UploadResult::Status statusOf(CURLcode code)
{
    using S = UploadResult::Status;
    switch (code) {
    case CURLE_OK:
        return S::Ok;
    case CURLE_LOGIN_DENIED:
        return S::LoginRefused;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return S::Unreachable;
    case CURLE_ABORTED_BY_CALLBACK:
    // Both codes come from the program's own callbacks, not from the network, and are put down to
    // the local file.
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
    // Whole seconds with a floor of one: 2500 ms gives 2, while 800 ms would otherwise divide down
    // to 0.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max(1, t.connectMs / 1000)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.stallSeconds));
    // Passive mode: the program opens every connection to the server.
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
}

} // namespace qorv::curlftp

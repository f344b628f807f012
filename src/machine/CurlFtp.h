#pragma once
// What the FTP code over libcurl shares: the one global initialisation, an
// easy handle freed on scope exit, and the options every FTP exchange sets
// (credentials, FTP only, passive mode, time-outs, no signals).
#include "machine/Uploader.h"

#include <QByteArray>

#include <curl/curl.h>

namespace qorv::curlftp {

void globalInit();

struct Handle {
    CURL* c = curl_easy_init();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (c)
            curl_easy_cleanup(c);
    }
};

// The byte arrays must outlive the transfer.
void commonOptions(CURL* c, const QByteArray& url, const QByteArray& user, const QByteArray& password,
                   const UploaderTimeouts& t);

UploadResult::Status statusOf(CURLcode code);

} // namespace qorv::curlftp

#pragma once
// FTP login and upload (libcurl): passive mode, binary transfer, the file
// stored under the remote path given.
#include "machine/Uploader.h"

namespace qorv {

class UploaderFtp final : public Uploader {
public:
    explicit UploaderFtp(int port = 21, UploaderTimeouts timeouts = UploaderTimeouts());

    UploadResult login(const QString& host, const QString& user, const QString& password) override;
    UploadResult upload(const QString& host, const QString& user, const QString& password, const QString& remotePath,
                        const QString& localFile) override;

    // The address of a remote path: "ftp://host:port/%2Fhome/default/name"
    // (the leading "%2F" makes the path absolute on the server).
    static QString remoteUrl(const QString& host, int port, const QString& remotePath);

private:
    int m_port;
    UploaderTimeouts m_timeouts;
};

} // namespace qorv

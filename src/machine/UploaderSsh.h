#pragma once
// SSH password login and SCP upload (libssh). The machine's host key is
// checked before any password is sent: trust on first use through
// UploaderHostKeys.
#include "machine/Uploader.h"
#include "machine/UploaderHostKeys.h"

namespace qorv {

class UploaderSsh final : public Uploader {
public:
    explicit UploaderSsh(int port = 22, UploaderHostKeys hostKeys = UploaderHostKeys(),
                         UploaderTimeouts timeouts = UploaderTimeouts());

    UploadResult login(const QString& host, const QString& user, const QString& password) override;
    UploadResult upload(const QString& host, const QString& user, const QString& password, const QString& remotePath,
                        const QString& localFile) override;

private:
    UploadResult run(const QString& host, const QString& user, const QString& password, const QString* remotePath,
                     const QString* localFile);

    int m_port;
    UploaderHostKeys m_hostKeys;
    UploaderTimeouts m_timeouts;
};

} // namespace qorv

#pragma once
// One folder of an FTP server (libcurl, passive mode, binary transfers):
// its listing, the download of one file and its deletion. Each call is one
// login; every call blocks, so callers run them off the user-interface
// thread.
#include "machine/Uploader.h"

#include <QList>
#include <QString>

namespace qorv {

struct FtpEntry {
    QString name;
    bool folder = false;
    qint64 size = -1; // -1 when the listing gives none
};

class FtpFolderClient {
public:
    FtpFolderClient(QString host, int port, QString user, QString password, UploaderTimeouts timeouts = {});

    // LIST of `folder` (relative to the login folder; empty: the login
    // folder itself).
    UploadResult list(const QString& folder, QList<FtpEntry>& entries);
    // RETR of folder/name into `localFile` (created or replaced). Fails when
    // fewer bytes arrive than the server announced or the listing gave.
    UploadResult download(const QString& folder, const QString& name, const QString& localFile,
                          qint64 expectedSize = -1);
    // DELE of folder/name.
    UploadResult remove(const QString& folder, const QString& name);

    // The entries of a LIST reply in the Unix or the DOS layout; "." and
    // ".." left out.
    static QList<FtpEntry> parseListing(const QByteArray& text);
    // A name that may be used as a local file name and in an FTP command:
    // not empty, not "." or "..", no "/" or "\", no control character.
    static bool isPlainName(const QString& name);

private:
    QString url(const QString& path) const;

    QString m_host;
    int m_port;
    QString m_user, m_password;
    UploaderTimeouts m_timeouts;
};

} // namespace qorv

#pragma once
// The order files of country "3" wait on an FTP server: the console fetches
// every file of the remote folder into its load folder and deletes it on the
// server only once it is whole there. Sub-folders are not followed.
#include "loading/console/ConsoleSettings.h"

#include <QStringList>

namespace qorv {

struct FtpFetchResult {
    bool connected = false; // the listing was read
    QStringList fetched; // names now in the load folder
    QStringList problems; // what went wrong, for the log (never a password)
};

// Host and port of a server setting ("host" or "host:port"; 21 by default).
struct FtpAddress {
    QString host;
    int port = 21;
};
FtpAddress parseFtpServer(const QString& server);

// Lists the remote folder and, for each file, downloads it under a
// temporary name the scan skips ("Qorv_SV" + name + ".part"), renames it to
// its own name in the load folder (a file already there is left alone and
// the remote one kept for a later scan) and then deletes it on the server.
// The transfers run off the calling thread; the caller's event loop keeps
// running meanwhile.
FtpFetchResult DescargarCarpetaFTP(const FtpServerSettings& server, const QString& loadFolder);

} // namespace qorv

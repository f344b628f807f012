#pragma once
// The daily update check's server side: the three update endpoints and the
// order in which they are tried, the download of the server's version list
// (update.ini) and rollout file (UPDCONF.txt), the decision whether a module
// of interest has a newer version, downloads of named files from the chosen
// server, and the barcode-file update.
//
// Everything runs on the user-interface thread: downloads wait in a local
// event loop with bounded time-outs. Messages reach the user through an
// UpdatePrompter, so this code needs no widgets.
#include "base/net/HttpClient.h"
#include "settings/Settings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

// What the update routines (and the machine software upload) need from the
// user interface; each caller hands in its own. The program's shows
// dialogs; logOnlyUpdatePrompter() only logs and answers "no".
class UpdatePrompter {
public:
    virtual ~UpdatePrompter() = default;
    // A plain message box.
    virtual void message(const QString& text) = 0;
    // The common error dialog.
    virtual void error(const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool confirm(const QString& text) = 0;
    // The same question with "CONTINUAR" on the accept button.
    virtual bool confirmContinue(const QString& text) { return confirm(text); }
    // An information the user acknowledges.
    virtual void notice(const QString& text) = 0;
    // Waits about `ms` while the user interface keeps working; false when
    // the user asked to stop waiting (a cancel button).
    virtual bool pause(int ms) = 0;
};

// The prompter where nobody can be asked: logs, answers "no", waits.
UpdatePrompter& logOnlyUpdatePrompter();

namespace inikeys {
// Qorv.ini, [VERSION]: the host parts of the three update endpoints.
extern const IniKey UpdServerHost1; // UPDSERVER1
extern const IniKey UpdServerHost2; // UPDSERVER2
extern const IniKey UpdServerHost3; // UPDSERVER3
} // namespace inikeys

// --- Endpoints ----------------------------------------------------------

// The host part of endpoint 1..3 as set, with a trailing "/".
QString updateEndpointHost(int endpoint);
// The order in which the endpoints are tried: 1,2,3 for UPDSERVER 1 (and
// any value but 2 and 3); 2,1,3 for 2; 3,2,1 for 3.
QList<int> updateEndpointOrder(int updServer);
// ".UPD" when UPDSERVER is 3, else ".upd".
QString updatePackageExtension(int updServer);
// "Qorv_BETA/" for the beta channel, else "Qorv/".
QString updateChannelFolder(bool beta);
// The base addresses tried in order: each endpoint's host and the channel
// folder; a non-empty override replaces the first one unchanged.
QStringList updateCandidateAddresses(int updServer, const QString& overrideUrl, bool beta, const QStringList& hosts);

// The server chosen by the last server choice (empty before the first).
QString chosenUpdateServer();
QString chosenPackageExtension();
// Tests start from a clean slate.
void resetChosenUpdateServer();

// --- Files --------------------------------------------------------------

// The working folder UPDATE in the program folder (created when missing).
QString updateWorkFolder();
// A version list is valid when one of its lines reads "[VERSION]" (letter
// case and surrounding blanks aside).
bool updateIniValid(const QString& path);
bool updateIniTextValid(const QByteArray& text);

// The rollout rule of UPDCONF.txt: true when a line of `country` says "SI"
// for the module (QorvMAQ field 7, UPDATE field 8, MAQ field 9).
bool rolloutAllows(const QByteArray& updconf, const QString& country, const QString& module);

// --- Downloads ----------------------------------------------------------

// Time-outs of every download: no data for `stallTimeoutMs` or a transfer
// longer than `totalTimeoutMs` ends it as a failure.
using DownloadLimits = HttpLimits;
void setDownloadLimits(const DownloadLimits& limits);
DownloadLimits downloadLimits();

// While one lives, every download (of any family) shares one deadline of
// `ms` from its making: a download ends when its own limits or the deadline
// are reached, and one started after the deadline fails at once. The
// start-up's update check runs under one, so that servers that accept and
// never answer cannot hold the program before its main window.
class DownloadDeadline {
public:
    explicit DownloadDeadline(int ms);
    ~DownloadDeadline();
    DownloadDeadline(const DownloadDeadline&) = delete;
    DownloadDeadline& operator=(const DownloadDeadline&) = delete;
};

// While one lives, every download ends as a failure within a tenth of a
// second of `cancelled` saying true, and the server choice neither tries
// another server nor tells the user anything: the user asked to stop.
class DownloadCancel {
public:
    explicit DownloadCancel(std::function<bool()> cancelled);
    ~DownloadCancel();
    DownloadCancel(const DownloadCancel&) = delete;
    DownloadCancel& operator=(const DownloadCancel&) = delete;
};
// True while a DownloadCancel lives whose check says the user cancelled.
bool downloadCancelled();

// Downloads `url` into `localFile`. True only when the server answered
// with a 2xx status, the body arrived whole (as long as announced) and is
// not empty, and the file was written; otherwise the local file is left as
// it was and the reason is logged. HTTPS checks the server's certificate;
// only http and https are fetched and every address (redirects included)
// must pass the destination guard.
bool DescargarURL(const QString& url, const QString& localFile);
// The same, asking for a fresh copy past caches ("-TODO" logs the call).
bool DescargarFichero(const QString& url, const QString& localFile);
// Why the last download failed (empty after a success).
QString lastDownloadError();

// --- Server choice and decision ------------------------------------------

// Tries the endpoints in order until one serves a valid update.ini; the one
// that answered becomes the chosen server. On failure shows through `ui`
// "NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES" (with "-TODO" first
// the last address tried) and returns false.
bool ConfigurarServidorActualizaciones(UpdatePrompter& ui);
// The same for the settings screen and the machine software dialog (the
// tried address is never shown).
bool ConfigurarServidorActualizacion(UpdatePrompter& ui);

// True when UPDATE, QorvMAQ or MAQ has a newer version on the server than
// in `ownIni`, the rollout allows it and the updater can take its package
// from that server (packageInstallableFrom): an update it would refuse is
// not offered at every start.
bool ProcesarFicheroUpdate(const QString& ownIni, UpdatePrompter& ui);
// The rollout test: always true without "-TODO"; with it, UPDCONF.txt from
// the chosen server decides for the country PAIS.
bool UpdConfAllows(const QString& module);

// Downloads `url` into `target` when it is known to come whole from the
// update server: its SHA-256 (hex) must be `expectedSha256`; with none
// given, only over https, whose certificate the client checks. The file is
// fetched under a temporary name and renamed into place only after those
// checks, so a refused or failed download leaves nothing behind. Empty on
// success, else why not (for the user).
QString downloadVerified(const QString& url, const QString& expectedSha256, const QString& target);
// Whether the package of `module` ("MAQ", or a package name "MAQ_35.upd")
// may be taken from `url`: a package whose content is run (an installer,
// the updater's replacement, the machine software) only over https, as a
// checksum listed by the same server proves nothing; data packages from
// any server, checked as above.
bool packageInstallableFrom(const QString& module, const QString& url);
// The SHA-256 a server's update.ini lists for a file under [SHA256], keyed
// by its name without extension ("MAQ_35=<hex>"); empty when none.
QString listedSha256(const QString& serverIni, const QString& name);

// Downloads the chosen server's file `name` into `folder` (the program
// folder by default) under the rule of downloadVerified, the checksum
// taken from the server's update.ini.
bool DescargarFicheroActualizacion(const QString& name, const QString& folder = QString());
// Chooses a server (ConfigurarServidorActualizacion) and downloads its
// file `name` into `targetPath`.
bool DescargarDelServidor(const QString& name, const QString& targetPath, UpdatePrompter& ui);

// --- Barcode file -------------------------------------------------------

// What the barcode file check needs of the database and the medication
// file loader.
struct BarcodeFileHooks {
    // True when the barcode table of the country (0, 3 or 9) is empty.
    std::function<bool(int country)> barcodeTableEmpty;
    // Loads a downloaded medication file for the country; true on success.
    std::function<bool(int country, const QString& file)> loadMedicationFile;
};

// The barcode file check of a country (index as text). False when no
// database is installed (DBEXITS 0) or the server's list cannot be had.
// The installed version is raised only after the file loaded. The
// question and the server messages go through `ui`.
bool ComprobarBaseDatos(const QString& country, const BarcodeFileHooks& hooks, UpdatePrompter& ui);

} // namespace qorv

#pragma once
// The updater's update source: the three servers and the order in which
// they are tried, the version list update.ini, the rollout flags of
// UPDCONF.txt, where installed versions are recorded, and the test that
// decides whether anything is newer than what is installed.
//
// Every file comes through the download of the start-up's update check
// (app/UpdateCheck.h): 2xx answers only, whole bodies, destinations that
// pass the loopback guard, no wait without a bound.
#include <QList>
#include <QString>
#include <QStringList>

namespace qorv::upd {

// The host INI file of the host mode in the program folder: Qorv.ini in
// mode 1, Qorv_Dosarion.ini in mode 2.
QString hostIniPath();
// The update folder UPDATE in the program folder, created when missing.
QString updateFolder();
QString updateFolderFile(const QString& name);

// Argument 1 is "-DEV" or "-TODO".
bool IsBetaChannel();
// BETA of [VERSION] of the host INI file is 1.
bool IsBetaIni();

struct UpdateAttempt {
    QString baseUrl; // ends with "/"
    QString extension; // ".upd", or ".UPD" for server 3
};
// The three attempts in order: by UPDSERVER (2: 2,1,3; 3: 3,2,1; else
// 1,2,3), each server's host (UPDSERVER1..3) joined with the channel
// folder; a non-empty UPDSERVER_URL replaces the first with ".upd".
QList<UpdateAttempt> updateAttempts(int updServer, const QString& overrideUrl, bool beta, const QStringList& hosts);

// Tries the attempts until one serves a valid version list; the run state
// then holds its base URL and extension. After three failures false, and
// the run state holds the third attempt's.
bool FindUpdateServer();

// The rollout test of host mode 2: outside "-TODO" every module is allowed
// without a download; with it, a line of the run's country in UPDCONF.txt
// must say "SI" in the module's field (QorvMAQ 7, UPDATE 8, MAQ 9).
bool UpdConfAllows(const QString& module);

// Where MED, GTIN and BD are recorded: the host INI file in mode 2; in
// mode 1 Qorv.ini in the folder of the main database when that folder is
// not the program folder, else Qorv.ini in the program folder.
QString LocalVersionIni();
// LocalVersionIni(), or the host INI file when that file does not exist.
QString installedVersionsIni(const QString& hostIni);

// True when the local version of `key` is below the server's (a missing
// key counts as 0; a value that is not a number counts as nothing newer,
// logged), and then the server's value text.
bool ServerVersionIfNewer(const QString& localIni, const QString& serverIni, const QString& section, const QString& key,
                          QString* serverVersion = nullptr);

// Fetches update.ini anew and tells whether a module of the host mode that
// opens the dialog is newer than installed (GTIN and OTROS alone do not).
bool UpdatesAvailable(const QString& hostIni);

// Fetches update.ini into the update folder; false (and nothing left) when
// it cannot be had or is not a version list.
bool fetchServerVersionList(QString* path);

} // namespace qorv::upd

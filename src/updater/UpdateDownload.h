#pragma once
// The updater's downloads: every file it takes from the update server
// (version list, rollout flags, packages, change logs) goes into the update
// folder through DownloadUrlToFile; packages are chosen from the grid rows
// ticked in the module grid dialog, or every newer module for the module
// list dialog; the change log is cut at the installed build.
//
// A package is kept only when it is known to come whole from the server:
// update.ini may list its SHA-256 under [SHA256] (keyed by the package name
// without extension, "MAQ_35=<hex>"), which must match; a server that lists
// none is trusted only over https, whose certificate the client checks. As
// the checksum comes from the same server, a package that runs code (an
// installer, the updater's replacement, the machine software) is taken
// only over https, whatever checksum a plain-http server lists. A package
// is fetched under a temporary name and renamed into place only after
// those checks, so a refused one never reaches the installation.
//
// `refused`, when given, receives one line per package that was due and
// not kept: its name and why.
#include <QString>
#include <QStringList>

namespace qorv {
class MemTable;
}

namespace qorv::upd {

// Downloads `url` into `localPath` (see DescargarURL): false on any failure,
// the local file then left as it was. "-TODO" logs each call.
bool DownloadUrlToFile(const QString& url, const QString& localPath);

// Downloads the package `name` (module, "_", version, extension) from the
// run's server into the update folder, checked as described above. False
// (nothing kept, the reason logged) on any failure.
bool downloadCheckedPackage(const QString& serverIni, const QString& name, QStringList* refused = nullptr);

// The grid rows' dataset of the module grid dialog: Modulo, Disponible,
// Texto, Install, LitDispo.
void createUpdateGridTable(MemTable& table);
// The Install value of the row whose Modulo is `key`; false without one.
bool ModuleSelected(const QString& key, const MemTable& grid);

bool DownloadModulePackage(const QString& localIni, const QString& serverIni, const QString& key, bool selected,
                           QStringList* refused = nullptr);
bool DownloadModuleIfNewer(const QString& localIni, const QString& serverIni, const QString& key,
                           QStringList* refused = nullptr);
// True when at least one package was downloaded.
bool DownloadSelectedModules(const QString& hostIni, const MemTable& grid, QStringList* refused = nullptr);
bool DownloadAllModules(const QString& hostIni, QStringList* refused = nullptr);

// Deletes the files (not folders) of the update folder matching `mask`,
// letter case aside.
void DeleteUpdateFiles(const QString& mask);

// Version_Xolt.log, _PT, _FR or _EN by language index.
QString changeLogFileName(int language);
bool DownloadChangeLog(int language);
// The change-log lines newer than the installed build.
QStringList LoadChangeLog(const QString& installedBuild, const QString& path);
bool VersionReached(const QString& version, const QString& installedBuild);

} // namespace qorv::upd

#pragma once
// Applies the packages waiting in the update folder: each "*.UPD" file
// (letter case aside), named module "_" version extension, goes to the
// action of its module, which records the installed version only when it
// succeeded. The updater's own replacement (UPDATE.UPD) and the machine
// software (Qorv_Version_<version>.tar.gz) are left in the program folder
// for the main program's next start.
#include "updater/UpdaterData.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qorv::upd {

// Runs an installer package. The package has been checked when it was
// downloaded.
class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;
    // The installer's exit code; -1 when it could not be run or did not end
    // in time (with `error`).
    virtual int install(const QString& package, QString* error) = 0;
};

// Copies the package to Setup in the program folder (owner-only,
// executable), runs it with "/VERYSILENT" and waits for it, keeping the
// user interface alive, at most `limitMs`; Setup is deleted afterwards.
class SetupInstaller final : public PackageInstaller {
public:
    explicit SetupInstaller(int limitMs = 30 * 60 * 1000)
        : m_limitMs(limitMs)
    {
    }
    int install(const QString& package, QString* error) override;

private:
    int m_limitMs;
};

// The installer used when none is given (tests set their own).
PackageInstaller& defaultInstaller();

struct ApplyProgress {
    std::function<void(const QString&)> label; // the step's text; empty when done
    std::function<void(bool)> barVisible; // the catalogue import's bar
    ImportProgress bar;
    std::function<void(bool)> busy; // hourglass cursor
};

// Module and version of a package file name ("MAQ_35.upd" -> "MAQ", "35").
void splitPackageName(const QString& fileName, QString* module, QString* version);

// True when the update folder held at least one package and every package
// was applied. A package whose action fails stays in the update folder,
// nothing is recorded for it and the walk ends there; a package of no
// known module is left alone. `dmu` is the updater's data module (mode 1).
// `notApplied`, when given, receives a line for the package that failed and
// each one left waiting after it.
bool ApplyUpdatePackages(const QString& hostIni, TDMU* dmu, const ApplyProgress& progress = {},
                         PackageInstaller* installer = nullptr, QStringList* notApplied = nullptr);

// The actions, for the dispatch and for tests.
bool ApplySetupPackage(const QString& key, const QString& version, const QString& package, const QString& hostIni,
                       PackageInstaller& installer);
bool ApplyUpdaterPackage(const QString& version, const QString& package, const QString& hostIni);
bool ApplyMachinePackage(const QString& version, const QString& package, const QString& hostIni);
bool ApplyFirmwareMarker(const QString& key, const QString& version, const QString& package, const QString& hostIni);

} // namespace qorv::upd

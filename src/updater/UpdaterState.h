#pragma once
// The updater's run state, set at its start-up and read by every routine of
// the updater: the switch it was started with, the language, the country
// code ("0" Spain by default), the host mode (1: the full edition started
// it and its databases may be changed; 2: the console edition, which keeps
// no catalogue), the update server that answered with the package
// extension of that attempt, and the day of the run.
#include <QString>

namespace qorv {

class UpdatePrompter;

struct UpdaterRunState {
    QString switchArg; // argument 1, passed on to the host
    int language = 0;
    QString country = QStringLiteral("0");
    int hostMode = 1;
    QString baseUrl; // the answering server's folder, ending in "/"
    QString extension = QStringLiteral(".upd");
    QString runDate; // yyyymmdd
    // Who shows the updater's messages; null: they are only logged.
    UpdatePrompter* prompter = nullptr;
};

UpdaterRunState& updaterRunState();

// The run's prompter, or one that only logs when none was handed in.
UpdatePrompter& updaterPrompter();

// "MED", "GTIN", ... with the country code appended unless it is "0": the
// key under [VERSION] of the installed-versions INI file.
QString versionKeyForCountry(const QString& module);

// Argument 1 is exactly "-TODO": the module grid, the rollout flags, the
// diagnostic messages and the download log lines.
bool updaterDevelopmentMode();

} // namespace qorv

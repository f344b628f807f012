#pragma once
// The updater's run state that its package actions read: the country code
// ("0" Spain by default) and the host mode (1: the full edition started it
// and its databases may be changed; 2: the console edition, which keeps no
// catalogue). The updater's start-up sets it.
#include <QString>

namespace qorv {

struct UpdaterRunState {
    QString country = QStringLiteral("0");
    int hostMode = 1;
};

UpdaterRunState& updaterRunState();

// "MED", "GTIN", ... with the country code appended unless it is "0": the
// key under [VERSION] of the installed-versions INI file.
QString versionKeyForCountry(const QString& module);

} // namespace qorv

#pragma once
// The machine link's settings, read in one place: the port, the listening,
// discovery and machine addresses of the program's own INI file, and the
// encipherment, key and file-transfer login of the INI file or, when the
// settings live in the database (SAVECARDB 1), of the preferences.
#include "base/IniKey.h"
#include "machine/DispenserConfig.h"

namespace qorv {

class TPreferences;

namespace inikeys {
// own INI, [VERSION]. Where the machine link listens and where it announces
// the program: settings so that a workstation (or a test) can keep the link
// on one interface; the defaults are all interfaces and the local broadcast.
extern const IniKey ListenAddress; // IPBIND empty: all interfaces
extern const IniKey DiscoveryTarget; // IPDISCOVERY kDefaultDiscoveryTarget
// When set, the only address the machine may connect from: any other host
// on the network is refused before it can take a load or a software package.
// Empty (the default) accepts the first machine that connects.
extern const IniKey MachineAddress; // IPMAQUINA empty
} // namespace inikeys

struct MachineLinkSettings {
    DispenserConfig config;
    // SAVECARDB: 1 when the settings live in the database.
    int saveCarDb = 0;
};

// The port (IPPORT; the default for a value outside 1..65535).
quint16 readMachineLinkPort();
// Every setting of the link. `preferences`: the loaded preferences when
// SAVECARDB is 1 (they win for IEncriptComm, Pkey, Qorvftpuser and
// Qorvftppasswd), else null. A machine key that is empty or does not
// decipher leaves the built-in default.
MachineLinkSettings readMachineLinkSettings(const TPreferences* preferences);

} // namespace qorv

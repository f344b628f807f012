/*
 * Gathers the link's settings into one DispenserConfig. INI values are read first, the preferences
 * may then replace four of them, and the port and addresses come from the INI file in either case.
 */
#include "machine/MachineLinkSettings.h"

#include "base/TextCipher.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

namespace qorv {

namespace inikeys {
const IniKey ListenAddress{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("IPBIND"), QString()};
const IniKey DiscoveryTarget{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("IPDISCOVERY"),
                             QString::fromLatin1(kDefaultDiscoveryTarget)};
const IniKey MachineAddress{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("IPMAQUINA"), QString()};
} // namespace inikeys

quint16 readMachineLinkPort()
{
    const int port = inikeys::IpPort.readInt(kDefaultDispenserPort);
    // The range is checked before the cast, which would otherwise wrap: 70000 would become 4464.
    return port > 0 && port <= 65535 ? quint16(port) : kDefaultDispenserPort;
}

MachineLinkSettings readMachineLinkSettings(const TPreferences* preferences)
{
    MachineLinkSettings s;
    s.saveCarDb = inikeys::SaveCarDb.readInt(0);
    bool encipher = inikeys::EncriptComm.readInt(0) == 1;
    QString machineKey = inikeys::MachineKey.readEnciphered();
    QString ftpUser = inikeys::FtpUser.read();
    QString ftpPassword = inikeys::FtpPassword.readEnciphered();
    // The pointer alone decides: saveCarDb is read but not tested here, so the caller must pass
    // preferences when they apply. An empty user or password in them also replaces the INI value.
    if (preferences) {
        encipher = preferences->IEncriptComm == 1;
        machineKey = preferences->Pkey;
        ftpUser = preferences->Qorvftpuser;
        ftpPassword = preferences->Qorvftppasswd;
    }
    DispenserConfig& c = s.config;
    c.port = readMachineLinkPort();
    c.encipher = encipher;
    // Without the second test, the marker for a failed decipherment would itself be used as the
    // key.
    if (!machineKey.isEmpty() && machineKey != cipherFailureValue())
        c.machineKey = machineKey;
    c.ftpUser = ftpUser;
    c.ftpPassword = ftpPassword;
    c.listenAddress = inikeys::ListenAddress.read().trimmed();
    c.discoveryTarget = inikeys::DiscoveryTarget.read().trimmed();
    c.machineAddress = inikeys::MachineAddress.read().trimmed();
    return s;
}

} // namespace qorv

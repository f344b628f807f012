// The machine link's settings, read in one place: the INI file's keys with
// their defaults, an out-of-range port, a key that does not decipher, and
// the preferences winning when the settings live in the database.
#include "machine/MachineLinkSettings.h"

#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// The executable name is pinned to "Qorv" so that it matches the Qorv.ini the tests write,
// whatever the test program is called. The override outlives a test, so TearDown clears it for
// those that follow.
class MachineLinkSettingsTest : public test::ProgramFolderTest {
protected:
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv")); }
    void TearDown() override { setExecutableNameOverride(QString()); }
};

TEST_F(MachineLinkSettingsTest, DefaultsWithoutAnIniFile)
{
    // A null pointer means there are no preferences, so the INI file and the built-in defaults are
    // the only sources.
    const MachineLinkSettings s = readMachineLinkSettings(nullptr);
    EXPECT_EQ(s.saveCarDb, 0);
    EXPECT_EQ(s.config.port, kDefaultDispenserPort);
    EXPECT_TRUE(s.config.listenAddress.isEmpty());
    EXPECT_EQ(s.config.discoveryTarget, QString::fromLatin1(kDefaultDiscoveryTarget));
    EXPECT_TRUE(s.config.machineAddress.isEmpty());
    EXPECT_FALSE(s.config.encipher);
    EXPECT_EQ(s.config.machineKey, QString::fromLatin1(kDefaultMachineKey));
    EXPECT_EQ(s.config.ftpUser, QString::fromLatin1(kDefaultMachineFtpUser));
    EXPECT_EQ(s.config.ftpPassword, QString::fromLatin1(kDefaultMachineFtpPassword));
}

TEST_F(MachineLinkSettingsTest, TheIniFileKeys)
{
    // IPBIND has a blank on each side of the address to show that it is trimmed before use.
    folder.write(QStringLiteral("Qorv.ini"),
                 "[VERSION]\r\nIPPORT=7000\r\nIPBIND= 127.0.0.1 \r\nIPDISCOVERY=127.0.0.255\r\n"
                 "IPMAQUINA=127.0.0.9\r\nIEncriptComm=1\r\nQorvftpuser=maq\r\nSAVECARDB=1\r\n");
    // The key is stored through its own enciphering writer, because the reader deciphers what it
    // finds. Adding it after the plain keys also shows that this write leaves them in place.
    ASSERT_TRUE(inikeys::MachineKey.writeEnciphered(QStringLiteral("Clave-Propia-01")));
    const MachineLinkSettings s = readMachineLinkSettings(nullptr);
    EXPECT_EQ(s.saveCarDb, 1);
    EXPECT_EQ(s.config.port, 7000);
    EXPECT_EQ(s.config.listenAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.config.discoveryTarget, QStringLiteral("127.0.0.255"));
    EXPECT_EQ(s.config.machineAddress, QStringLiteral("127.0.0.9"));
    EXPECT_TRUE(s.config.encipher);
    EXPECT_EQ(s.config.machineKey, QStringLiteral("Clave-Propia-01"));
    EXPECT_EQ(s.config.ftpUser, QStringLiteral("maq"));
}

TEST_F(MachineLinkSettingsTest, PortsOutOfRangeTakeTheDefault)
{
    // 0 and 65536 lie just outside the valid range of 1 to 65535, and "abc" is no number at all.
    // The short port reader and the full settings reader must agree on each.
    for (const char* port : {"0", "-1", "65536", "abc"}) {
        folder.write(QStringLiteral("Qorv.ini"), QByteArray("[VERSION]\r\nIPPORT=") + port + "\r\n");
        EXPECT_EQ(readMachineLinkPort(), kDefaultDispenserPort) << port;
        EXPECT_EQ(readMachineLinkSettings(nullptr).config.port, kDefaultDispenserPort) << port;
    }
}

TEST_F(MachineLinkSettingsTest, ThePreferencesWinForEncipheringKeyAndLogin)
{
    folder.write(QStringLiteral("Qorv.ini"), "[VERSION]\r\nIEncriptComm=0\r\nQorvftpuser=ini\r\nIPPORT=7001\r\n");
    TPreferences prefs(QStringLiteral("no-such-connection"));
    // Each value differs from its INI counterpart, such as 1 against 0 and "bd" against "ini", so
    // the result shows which source was used.
    prefs.IEncriptComm = 1;
    prefs.Pkey = QStringLiteral("Clave-Base-0001");
    prefs.Qorvftpuser = QStringLiteral("bd");
    prefs.Qorvftppasswd = QStringLiteral("bd-pass");
    const MachineLinkSettings s = readMachineLinkSettings(&prefs);
    EXPECT_TRUE(s.config.encipher);
    EXPECT_EQ(s.config.machineKey, QStringLiteral("Clave-Base-0001"));
    EXPECT_EQ(s.config.ftpUser, QStringLiteral("bd"));
    EXPECT_EQ(s.config.ftpPassword, QStringLiteral("bd-pass"));
    EXPECT_EQ(s.config.port, 7001) << "the port is always the INI file's";

    // A key that did not decipher leaves the built-in one.
    prefs.Pkey = cipherFailureValue();
    // Without this fallback the failure marker itself would become the key, and the link would
    // encipher with a text the machine does not know.
    EXPECT_EQ(readMachineLinkSettings(&prefs).config.machineKey, QString::fromLatin1(kDefaultMachineKey));
    // An empty preference counts as no key and falls back in the same way.
    prefs.Pkey.clear();
    EXPECT_EQ(readMachineLinkSettings(&prefs).config.machineKey, QString::fromLatin1(kDefaultMachineKey));
}

} // namespace
} // namespace qorv

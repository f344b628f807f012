#include "machine/MachineSoftwareLogins.h"

namespace qorv {

namespace {

// The machine's maintenance word: the maintenance password, the user of
// its first SSH login and the FTP account's second password. It is the
// same value as the default file-transfer password of the machine link, so
// it is taken from there rather than written out again.
const QString kMaintenanceWord = QString::fromLatin1(kDefaultMachineFtpPassword);
const QString kFtpMaintenanceUser = QString::fromLatin1(kDefaultMachineFtpUser);
const QString kSection = QStringLiteral("MAQUINA");

} // namespace

namespace inikeys {
const IniKey MachineSshUser1{IniScope::Own, kSection, QStringLiteral("SSHUSER1"), kMaintenanceWord};
const IniKey MachineSshPassword1{IniScope::Own, kSection, QStringLiteral("SSHPASSWD1"),
                                 QStringLiteral("Tev42ko@Rm7u3")};
const IniKey MachineSshUser2{IniScope::Own, kSection, QStringLiteral("SSHUSER2"), QString()};
const IniKey MachineSshPassword2{IniScope::Own, kSection, QStringLiteral("SSHPASSWD2"), QString()};
const IniKey MachineFtpUser{IniScope::Own, kSection, QStringLiteral("FTPUSER"), kFtpMaintenanceUser};
const IniKey MachineFtpPasswords{IniScope::Own, kSection, QStringLiteral("FTPPASSWDS"),
                                 kFtpMaintenanceUser + QLatin1Char(';') + kMaintenanceWord};
const IniKey MachineMaintenancePassword{IniScope::Own, kSection, QStringLiteral("MAQPASSWD"), kMaintenanceWord};
} // namespace inikeys

MachineLogins MachineLogins::fromSettings()
{
    MachineLogins l;
    l.ssh1 = {inikeys::MachineSshUser1.read(), inikeys::MachineSshPassword1.readEnciphered()};
    l.ssh2 = {inikeys::MachineSshUser2.read(), inikeys::MachineSshPassword2.readEnciphered()};
    l.ftpUser = inikeys::MachineFtpUser.read();
    l.ftpPasswords = inikeys::MachineFtpPasswords.readEnciphered().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    l.fileTransfer = {inikeys::FtpUser.read(), inikeys::FtpPassword.readEnciphered()};
    l.maintenancePassword = inikeys::MachineMaintenancePassword.readEnciphered();
    return l;
}

MachineLogins MachineLogins::forLink(const QString& ftpUser, const QString& ftpPassword)
{
    MachineLogins l = fromSettings();
    l.fileTransfer = {ftpUser, ftpPassword};
    return l;
}

} // namespace qorv

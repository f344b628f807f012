#pragma once
// The machine's logins for the software upload. They are settings in
// section MAQUINA of the program's own INI file (passwords stored
// enciphered), whose defaults are the values the machine's software
// expects; the file-transfer user and password of the machine link
// (Qorvftpuser, Qorvftppasswd) are the last resort. None of them is ever
// written to the log.
#include "settings/Settings.h"

#include <QString>
#include <QStringList>

namespace qorv {

struct MachineLogin {
    QString user;
    QString password;
    bool usable() const { return !user.isEmpty(); }
};

namespace inikeys {
extern const IniKey MachineSshUser1; // SSHUSER1
extern const IniKey MachineSshPassword1; // SSHPASSWD1 (enciphered)
extern const IniKey MachineSshUser2; // SSHUSER2 (empty: no second login)
extern const IniKey MachineSshPassword2; // SSHPASSWD2 (enciphered)
extern const IniKey MachineFtpUser; // FTPUSER: the FTP maintenance account
extern const IniKey MachineFtpPasswords; // FTPPASSWDS (enciphered): its passwords, ";" between them
extern const IniKey MachineMaintenancePassword; // MAQPASSWD (enciphered)
} // namespace inikeys

struct MachineLogins {
    MachineLogin ssh1;
    MachineLogin ssh2;
    QString ftpUser;
    QStringList ftpPasswords;
    // Qorvftpuser / Qorvftppasswd (or the preferences of the same names).
    MachineLogin fileTransfer;
    QString maintenancePassword;

    // Reads the settings (deciphering the passwords).
    static MachineLogins fromSettings();
    // The same, with the file-transfer login the machine link holds now.
    static MachineLogins forLink(const QString& ftpUser, const QString& ftpPassword);
};

} // namespace qorv

#pragma once
// Settings of the machine link, filled by the start-up from the INI file or
// the preferences. The connection depends on nothing but this struct.
#include "settings/Settings.h" // kDefaultMachineKey and the other built-in values of the link

#include <QString>
#include <QtGlobal>

namespace qorv {

inline constexpr quint16 kDefaultDispenserPort = 6341; // IPPORT
inline constexpr quint16 kDefaultDiscoveryPort = 45454;
// Limited broadcast, where machines on the local network listen.
inline constexpr char kDefaultDiscoveryTarget[] = "255.255.255.255";

struct DispenserConfig {
    // TCP port the program listens on for the machine (IPPORT).
    quint16 port = kDefaultDispenserPort;
    // Address the listener binds to; empty means all interfaces.
    QString listenAddress;
    // When set, only a machine connecting from this address is accepted.
    QString machineAddress;
    // Where the discovery datagram goes, and its port.
    QString discoveryTarget = QString::fromLatin1(kDefaultDiscoveryTarget);
    quint16 discoveryPort = kDefaultDiscoveryPort;
    int discoveryIntervalMs = 1000;
    // IEncriptComm = 1: the link is enciphered.
    bool encipher = false;
    // Pkey: the machine key, plain (the settings decipher it).
    QString machineKey = QString::fromLatin1(kDefaultMachineKey);
    // Qorvftpuser / Qorvftppasswd: the machine's file-transfer login, used
    // by the software upload; plain (the settings decipher the password).
    QString ftpUser = QString::fromLatin1(kDefaultMachineFtpUser);
    QString ftpPassword = QString::fromLatin1(kDefaultMachineFtpPassword);
    // iCarporLote = 1: the charge order names the lot and expiry.
    bool loadByLot = false;

    // Waits of the synchronous exchanges.
    int answerTimeoutMs = 500; // a request that needs the machine's answer
    int exchangeWaitMs = 200; // comm-mode order and keep-alive
    int connectDelayMs = 100; // before the comm-mode order of a new connection
};

} // namespace qorv

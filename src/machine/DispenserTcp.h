#pragma once
// The machine connection: the program listens on a TCP port, the machine
// connects to it, and while no machine is connected the program announces
// its address by UDP once a second. On each connection a fresh connection
// key is made and sent to the machine in the comm-mode order, enciphered
// with the machine key; when encipherment is on, messages then travel
// enciphered with the connection key.
//
// One machine at a time: a new connection replaces the previous one, which is
// closed. When a machine address is set, connections from any other address
// are refused. After a disconnect the connection state is cleared and the
// announcement starts again.
//
// The comm-mode order is the first frame on every connection; nothing else
// is sent before it. On an enciphered link a received frame that is plain,
// or that does not decipher and authenticate under the link's keys, is
// dropped and logged, never parsed.
#include "machine/Dispenser.h"
#include "machine/DispenserConfig.h"
#include "machine/DispenserReceiveBuffer.h"

#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace qorv {

class MachineCipher;

using TOnClientConnect = std::function<void(QObject* Sender)>;
using TOnClientDisConnect = std::function<void(QObject* Sender)>;

class TDispenserTCP : public TDispenser {
    Q_OBJECT
public:
    // Starts listening at once. A socket error (the port taken) leaves the
    // connection without a listener: isListening() is false and
    // listenErrorText() holds the socket's own text for the error dialog.
    explicit TDispenserTCP(const DispenserConfig& config, std::shared_ptr<MachineCipher> cipher = nullptr,
                           QObject* parent = nullptr);
    ~TDispenserTCP() override;

    bool isListening() const;
    QString listenErrorText() const { return m_listenError; }
    // The port actually listened on (the configured one, or the one the
    // system chose when the configured port is 0).
    quint16 serverPort() const;

    // The protocol's transport hook: enciphers when the link is enciphered
    // and writes to the machine; without a machine, or before the new
    // connection's comm-mode order has gone out, nothing is sent.
    void SendMessage(const QString& msg);
    QString Qorv_Encript(const QString& x);
    std::optional<QString> Qorv_DesEncript(const QString& x);

    // Sends the comm-mode order for the current link state and waits a short
    // while for the machine's answer (not examined).
    void SendCommMode();
    // Switches the link of the connected machine; the change takes effect
    // only when the machine confirms it. Returns whether it did.
    bool ChangeComMode(bool Iencript, const QString& vKey, const QString& pkey);
    // Asks the machine for humidity and temperature and waits a short while:
    // true when anything arrived. Without a machine false at once, and
    // IsConnected is left as it is.
    bool IsAlive();
    bool HasClients() const;
    QString DispenserIpAdress() const;

    bool Broadcast() const;
    void SetBroadcast(bool on);
    // The announcement text and one announcement now (what the timer does).
    QString discoveryMessage() const;
    void EnviarDescubrimientoUDP();

    // Test mode: orders are kept in SendStr instead of being sent.
    void setTestMode(bool on) { isTest = on; }
    QString SendStr;

    bool CurrentIEncripComu = false;
    QString CurrentComKey;
    QString CurrentPkey;
    bool ParamEncript = false;
    qint32 CurrentTipo = 0;

    TOnClientConnect OnClientConnect;
    TOnClientDisConnect OnClientDisconnect;

    const DispenserConfig& config() const { return m_config; }
    // The maintenance account stored in the settings: the next software
    // upload logs in with it, without a restart.
    void setMaintenanceLogin(const QString& user, const QString& password);

private:
    void onNewConnection();
    void onReadyRead();
    void onSocketGone(QTcpSocket* socket);
    // Ends the current link `socket`: what it still holds is handled, then
    // the link's state is cleared and the driver told.
    void endLink(QTcpSocket* socket);
    // Splits received bytes into frames waiting to be handled.
    void takeFrames(const QByteArray& bytes);
    // Before Qt meets a send error and closes the socket: what the machine
    // wrote and we have not read yet goes to the frames still to handle.
    void takeLastWords(int fd);
    void finishConnect(quint64 generation);
    void drainFrames();
    void processFrame(const QByteArray& frame);
    void writeWire(const QString& wire);
    // Writes what the kernel takes of `bytes` now, straight to the socket;
    // returns how many (0 on any error, left for Qt to meet and report).
    qsizetype sendDirect(const QByteArray& bytes);
    void resetConnectionState();
    QString localAddressText() const;
    bool sendCommModeOrder(bool encipher, const QString& key, const QString& machineKey);

    DispenserConfig m_config;
    std::shared_ptr<MachineCipher> m_cipher;
    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QTimer* m_discoveryTimer = nullptr;
    QUdpSocket* m_udp = nullptr;
    DispenserReceiveBuffer m_buffer;
    std::deque<QByteArray> m_frames;
    QString m_listenError;
    quint64 m_generation = 0;
    bool isTest = false;
    bool m_discoveryErrorLogged = false;
    // The comm-mode order of the current connection has gone out: only then
    // may other orders follow.
    bool m_linkReady = false;
};

// The program-wide machine connection, created once by the start-up and
// freed when the program ends; null before and after.
TDispenserTCP* DispenserTCP();
TDispenserTCP* CreateDispenserTCP(const DispenserConfig& config);
void DestroyDispenserTCP();

} // namespace qorv

#pragma once
// A blister-filling machine for tests: it connects to the program over
// loopback like the real one (directly, or when it hears the program's
// discovery datagram), answers every request, follows the comm-mode order and
// its encipherment, reports states while it "fills" a blister, sends "close",
// emits barcode events, can cancel, fail, stay silent, delay answers, split a
// message over several writes or send several in one write, and records every
// message it received.
#include "machine/DispenserConfig.h"
#include "machine/DispenserOrders.h"
#include "machine/DispenserReceiveBuffer.h"
#include "machine/MachineCipher.h"
#include "support/WaitFor.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace qorv::test {

// Pumps the event loop until `done` holds or `timeoutMs` passes; by default
// a limit that only a fault reaches (WaitFor.h).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = faultLimitMs());

class SimulatedDispenser : public QObject {
    Q_OBJECT
public:
    explicit SimulatedDispenser(QObject* parent = nullptr);
    ~SimulatedDispenser() override;

    // --- script ------------------------------------------------------------------
    QString machineKey = QString::fromLatin1(kDefaultMachineKey);
    QString version = QStringLiteral("5.1");
    int humidity = 41, temperature = 23;
    QString statusCode = QStringLiteral("0"); // answered to REQUESTSTATUS
    QStringList ipFields{QStringLiteral("192.168.1.50"), QStringLiteral("192.168.1.10"), QStringLiteral("192.168.1.1"),
                         QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1")};
    QStringList configNumbers{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    QStringList infoFields; // fourteen fields
    QStringList diagFields; // twenty fields
    QString blisterType = QStringLiteral("7x4");
    bool answerCommMode = true; // confirm the comm-mode order
    bool silent = false; // answer nothing at all
    int answerDelayMs = 0; // every outgoing message waits this long (order kept)
    int splitPieces = 1; // each message written in this many pieces
    int pieceGapMs = 3; // pause between the pieces of one message
    bool autoFill = true; // INIT starts the filling
    int fillStepMs = 2; // between two status messages while filling
    // Small messages go out at once instead of waiting for the program's
    // acknowledgement of the last one (the program's own side already does
    // so). Benchmarks set it so that a floor of bare machine calls is not
    // held up by the transport where the program's run is not.
    bool lowDelay = false;
    bool mergeFillMessages = false; // the whole filling in one write
    // Filling reported pill by pill, as the real machine does: one status
    // per portion placed (cells in grid order), the counts placed so far.
    bool reportEachPill = false;
    // Called before pill `pill` (0-based) of charge `charge` is placed, when
    // reporting pill by pill: a test scans a pack here, or cancels.
    std::function<void(int charge, int pill)> beforePill;
    // The reader on: before the first pill of each charge the machine scans
    // its pack (a "valbarcodeu" naming the charge's medication and the code
    // `packOf` gives) and waits for the program's answer. The first answer
    // decides, as on the real machine: "1" fills on, "0" cancels the
    // blister. Every answer is kept (scanAnswers()).
    bool scanEachPack = false;
    std::function<QString(const QString& medicationId)> packOf;
    bool connectOnDiscovery = true;
    // A "charged" status (mode 3, the product, its full counts) after each
    // medication, as machines that report every finished medication do.
    bool reportChargedEach = false;
    // The "close" report at the end of the filling; off: the machine never
    // says the blister is closed.
    bool sendClose = true;
    // The link drops at the worst moment, once: the machine closes the
    // blister (it counts among closedBlisters()) and the link goes before
    // its close report is on the wire, as when the cable is pulled then.
    bool dropInsteadOfClose = false;
    // The link drops, once, right after the close report was written.
    bool dropAfterClose = false;
    // What the machine does with our CLOSE order: go back to mode 0 (its
    // status answer), and tell so with a status message of its own.
    bool zeroAfterClose = true;
    bool statusAfterClose = false;
    // After a cancel (ours or the program's), the blister taken out and the
    // machine back at mode 0, with a status message saying so.
    bool zeroAfterCancel = false;
    // Back at mode 0 on its own once the filling ends, with a status
    // message saying so (the unit-dose blisters end this way).
    bool zeroAfterFill = false;
    // Answers the humidity and temperature request.
    bool answerHT = true;
    // Called when the program asks for humidity and temperature (a test
    // stops the program at that moment).
    std::function<void()> onHTRequest;
    // Called when the machine has closed a blister, before its close report
    // goes out (a test stops the program at that moment).
    std::function<void()> onClose;
    // Called with each message's name (upper case) before the machine acts
    // on it.
    std::function<void(const QString& name)> onMessage;
    // While set, nothing goes on the wire: what the machine says meanwhile
    // waits, in order, as on a link that is slow to deliver.
    bool holdOutput = false;
    void releaseOutput();

    // --- connection ------------------------------------------------------------
    void connectTo(quint16 port, const QString& host = QStringLiteral("127.0.0.1"));
    bool waitConnected(int timeoutMs = faultLimitMs());
    bool isConnected() const;
    // Placing pills now: a close report may still come.
    bool filling() const { return m_filling; }
    void disconnectFromProgram();
    // Listens for discovery datagrams on 127.0.0.1; returns the port.
    quint16 listenForDiscovery();
    QStringList discoveries() const { return m_discoveries; }
    // Settings for a program-side connection that talks to this machine on
    // loopback only: listener on 127.0.0.1 (a free port), discovery sent to
    // this machine's datagram port, short waits.
    DispenserConfig loopbackConfig();

    // --- what the machine received (plain messages, each ending with "|") ----
    QStringList received() const { return m_received; }
    QStringList receivedNamed(const QString& name) const;
    QByteArray rawReceived() const { return m_raw; }
    bool waitForMessage(const QString& name, int count = 1, int timeoutMs = faultLimitMs());
    void clearReceived();
    bool enciphered() const { return m_enciphered; }
    QString connectionKey() const { return m_connectionKey; }

    struct Charge {
        QString name;
        QString medicationId;
        std::vector<int> counts;
    };
    std::vector<Charge> charges() const { return m_charges; }
    QString patientId() const { return m_patientId; }
    // The patient as a machine's close names it: a 32-bit whole number, the
    // START's patient when it reads as one, else 0.
    static QString closedPatientOf(const QString& startPatient)
    {
        return QString::number(dispenserPatientNumber(startPatient).value_or(0));
    }
    QString closedPatientField() const { return closedPatientOf(m_patientId); }
    // Each answer to a scan, "verdict;text" (decoded), in order; and how
    // many scans the machine made.
    QStringList scanAnswers() const { return m_scanAnswers; }
    int scansMade() const { return m_scansMade; }
    // Every blister this machine reported closed to a connected program:
    // the patient and the charges it held.
    struct ClosedBlister {
        QString patientId;
        std::vector<Charge> charges;
    };
    std::vector<ClosedBlister> closedBlisters() const { return m_closed; }

    // --- actions ---------------------------------------------------------------------
    // Sends one message (enciphered when the link is), through the queue.
    void sendMessage(const QString& message);
    // Several messages in one write.
    void sendMessages(const QStringList& messages);
    // Bytes exactly as given, now.
    void sendRaw(const QByteArray& bytes);
    // Delays only the next answer by `ms` (later ones wait behind it).
    void delayNextAnswer(int ms) { m_nextExtraDelay = ms; }
    void emitBarcode(const QString& medicationId, const QString& gtin, bool unicode = false);
    void emitGetBarcode(const QString& gtin, bool unicode = false);
    void failFilling();
    // Stops placing pills, saying nothing (the machine still filling, as
    // when the pharmacist looks at a half-filled blister).
    void pauseFilling();
    // Places pills again from where pauseFilling() stopped.
    void resumeFilling();
    void cancelFilling();
    QString statusMessage(const QString& mode, const QString& product, const std::vector<int>& counts) const;

private:
    void onReadyRead();
    void onDatagram();
    void handle(const QString& message);
    void answer(const QString& message);
    void enqueueWire(const QString& wire, int delayMs);
    void pump();
    void writeNow(const QByteArray& bytes);
    QString wireOf(const QString& message) const;
    void startFilling();
    void fillStep();
    bool fillOnePill();
    // Scans the pack of the charge about to be filled; true when the
    // filling now waits for the answer.
    bool scanPackFirst();

    Aes128MachineCipher m_cipher;
    QPointer<QTcpSocket> m_socket;
    QUdpSocket* m_udp = nullptr;
    QTimer* m_pumpTimer = nullptr;
    QTimer* m_fillTimer = nullptr;
    DispenserReceiveBuffer m_buffer;
    struct Outgoing {
        qint64 due;
        QByteArray bytes;
    };
    std::deque<Outgoing> m_out;
    int m_nextExtraDelay = 0;
    bool m_enciphered = false;
    QString m_connectionKey;
    QStringList m_received;
    QByteArray m_raw;
    QStringList m_discoveries;
    std::vector<Charge> m_charges;
    std::vector<ClosedBlister> m_closed;
    QString m_patientId;
    // filling: medication index and step
    int m_fillMed = -1;
    int m_fillStep = 0;
    bool m_filling = false;
    int m_scannedMed = -1; // the charge whose pack was scanned last
    bool m_awaitingScan = false;
    int m_scansMade = 0;
    QStringList m_scanAnswers;
};

} // namespace qorv::test

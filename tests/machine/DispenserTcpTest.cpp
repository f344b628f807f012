// The machine connection over loopback with the simulated dispenser.
#include "machine/DispenserTcp.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "machine/DispenserOrders.h"
#include "machine/MachineCipher.h"
#include "support/TempProgramFolder.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace qorv {
namespace {

// The link's timer of the discovery announcements.
QTimer* announcementTimer(TDispenserTCP& tcp)
{
    // The timer is recognised by its behaviour: it repeats, and its interval is the configured
    // discovery interval. Any other repeating timer of the link with that same interval could be
    // taken for it.
    for (QTimer* t : tcp.findChildren<QTimer*>())
        if (!t->isSingleShot() && t->interval() == tcp.config().discoveryIntervalMs)
            return t;
    return nullptr;
}

// Lets the event loop run until `timer` has fired `ticks` times.
bool waitTicks(QTimer* timer, int ticks)
{
    // Covers a search that found no timer, so the caller's ASSERT fails instead of a null pointer
    // being used.
    if (!timer)
        return false;
    int fired = 0;
    const QMetaObject::Connection c = QObject::connect(timer, &QTimer::timeout, [&fired] { ++fired; });
    const bool done = test::waitFor([&fired, ticks] { return fired >= ticks; });
    // The handler holds a reference to the local counter. Left connected, the timer's next tick
    // would write to a variable that no longer exists.
    QObject::disconnect(c);
    return done;
}

using test::SimulatedDispenser;
using test::waitUntil;

// Seven equal days of four intakes, so cell 2 is the third intake of the first day. The blister
// test relies on that index.
QString counts28(const QString& dayGroup)
{
    QStringList all;
    for (int d = 0; d < 7; ++d)
        all << dayGroup;
    return all.join(QLatin1Char(';'));
}

// Holds both ends of a loopback connection: the link under test and the simulated machine. A test
// first changes the configuration or the simulator, then calls startServer or connectMachine, and
// sets the link's handlers after that, since the link does not exist before.
class DispenserTcpTest : public test::ProgramFolderTest {
protected:
    DispenserTcpTest()
    {
        // The machine does not answer announcements by itself, so a test decides when it connects.
        // The discovery test turns this back on.
        sim.connectOnDiscovery = false;
        config = sim.loopbackConfig();
    }

    void startServer()
    {
        // The options are handed over here, so a change to the fixture's config after this line
        // does not belong to the link's set-up. A failed ASSERT leaves only this helper, not the
        // test that called it.
        tcp = std::make_unique<TDispenserTCP>(config);
        ASSERT_TRUE(tcp->isListening()) << tcp->listenErrorText().toStdString();
    }

    // Server up and the simulated machine connected, comm mode done.
    void connectMachine()
    {
        startServer();
        sim.connectTo(tcp->serverPort());
        // Two waits, because the two ends learn of the set-up separately: the first is the link's
        // own view, the second proves that the machine has the order in hand.
        ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected; }));
        ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
    }

    // Reads both log files afresh at each call, so it can be polled inside waitUntil. A file that
    // cannot be opened adds nothing.
    QString logText() const
    {
        QFile f(LogFilePath());
        QFile m(MLogFilePath());
        QString all;
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
        if (m.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(m.readAll());
        return all;
    }

    DispenserConfig config;
    SimulatedDispenser sim;
    // Declared last and so destroyed first: the link goes away while the simulated machine still
    // exists.
    std::unique_ptr<TDispenserTCP> tcp;
};

TEST_F(DispenserTcpTest, ANewConnectionGetsThePlainCommModeUnderTheMachineKey)
{
    int connects = 0;
    startServer();
    tcp->OnClientConnect = [&](QObject* s) {
        ++connects;
        EXPECT_NE(s, nullptr);
    };
    sim.connectTo(tcp->serverPort());
    ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected; }));
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(tcp->HasClients());
    EXPECT_EQ(tcp->DispenserIpAdress(), QStringLiteral("127.0.0.1"));
    ASSERT_FALSE(sim.received().isEmpty());
    // The mode order is sent even when nothing is to be enciphered: mode 0 with an empty key
    // field. The order itself still travels under the machine key, and plain traffic begins only
    // after it.
    EXPECT_EQ(sim.received().first(), QStringLiteral("REQUESTCOMMODE;0;;|"));
    EXPECT_TRUE(sim.rawReceived().startsWith('$')); // enciphered with the machine key
    EXPECT_FALSE(tcp->CurrentIEncripComu);
    // Orders then travel plain.
    tcp->Close();
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("CLOSE")));
    EXPECT_TRUE(sim.rawReceived().endsWith("CLOSE;|"));
}

// The link makes the connection key and hands it over in the mode order, so both ends must hold
// the same one. The request is then looked for twice: its text must be absent from the raw bytes
// and present in what the machine deciphered.
TEST_F(DispenserTcpTest, AnEncipheredLinkWorksBothWays)
{
    config.encipher = true;
    connectMachine();
    EXPECT_TRUE(tcp->CurrentIEncripComu);
    EXPECT_TRUE(sim.enciphered());
    EXPECT_EQ(sim.connectionKey(), tcp->CurrentComKey);
    EXPECT_EQ(sim.received().first(), QStringLiteral("REQUESTCOMMODE;1;") + tcp->CurrentComKey + QStringLiteral(";|"));
    sim.statusCode = QStringLiteral("3");
    enum_DispenserMode s = dm_none;
    ASSERT_TRUE(tcp->Getstatus(s));
    EXPECT_EQ(s, dm_Charged);
    EXPECT_FALSE(sim.rawReceived().contains("REQUESTSTATUS")); // not plain on the wire
    EXPECT_EQ(sim.received().last(), QStringLiteral("REQUESTSTATUS;|"));
}

TEST_F(DispenserTcpTest, TheCommModeOrderIsTheFirstFrameEvenWhenAKeepAliveFiresAtOnce)
{
    config.encipher = true;
    // Opens a gap between the accepted connection and the finished set-up. In that gap HasClients
    // is already true and IsConnected still false, which is where an early order could slip out.
    config.connectDelayMs = 150;
    startServer();
    // The main window's keep-alive, and any screen's order, from the moment
    // the connection exists.
    QTimer keepAlive;
    keepAlive.setInterval(1);
    // IsAlive runs the event loop while it waits, so this 1 ms timer can fire inside its own
    // handler. The flag stops the calls from nesting.
    bool busy = false; // a keep-alive waits for its answer with the loop running
    QObject::connect(&keepAlive, &QTimer::timeout, [&] {
        if (busy || tcp->IsConnected)
            return;
        busy = true;
        tcp->IsAlive();
        tcp->Close();
        busy = false;
    });
    keepAlive.start();
    sim.connectTo(tcp->serverPort());
    ASSERT_TRUE(waitUntil([&] { return tcp->HasClients(); }));
    // A machine is there, but the link is not set up yet: the keep-alive reports failure, and the
    // version request after it must not appear as plain text on the wire.
    EXPECT_FALSE(tcp->IsAlive());
    tcp->SendMessage(QStringLiteral("REQUESTVERSION;|"));
    ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected; }));
    keepAlive.stop();
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
    // Byte one of the connection is the machine-key marker of the order, and
    // no plain order ever went out.
    ASSERT_FALSE(sim.rawReceived().isEmpty());
    // The marker '$' stands for the machine key; frames under the connection key begin with '*',
    // as the wire test checks.
    EXPECT_EQ(sim.rawReceived().at(0), '$');
    EXPECT_EQ(sim.received().first(), QStringLiteral("REQUESTCOMMODE;1;") + tcp->CurrentComKey + QStringLiteral(";|"));
    // This also covers the mode order, whose name begins with the same letters: it must not be
    // readable on the wire either.
    EXPECT_FALSE(sim.rawReceived().contains("REQUEST"));
    EXPECT_FALSE(sim.rawReceived().contains("CLOSE"));
    // Once set up, the link serves requests, enciphered.
    EXPECT_TRUE(tcp->IsAlive());
    EXPECT_FALSE(sim.rawReceived().contains("REQUESTHT"));
}

TEST_F(DispenserTcpTest, PlainAndForgedFramesOnAnEncipheredLinkAreDropped)
{
    // Logging is a program-wide switch, on for the tests that read the log files and turned off
    // again at their end.
    LogSetEnabled(true);
    config.encipher = true;
    connectMachine();
    QList<int> closes;
    tcp->OnClose = [&](QObject*, int id) { closes << id; };
    Aes128MachineCipher cipher;
    const QString key = sim.connectionKey();
    ASSERT_FALSE(key.isEmpty());
    QString tampered = cipher.encrypt(QStringLiteral("close;3;|"), key);
    // Replaces one character with A, or with B if it was an A already, so the frame differs from
    // the genuine one whatever the cipher produced.
    tampered[12] = tampered[12] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Plain, under another key, tampered with, under the machine key with a
    // wrong one: none of them is the machine's.
    sim.sendRaw("close;1;|");
    sim.sendRaw((cipher.encrypt(QStringLiteral("close;2;|"), cipher.generateKey()) + QLatin1Char('|')).toLatin1());
    sim.sendRaw((tampered + QLatin1Char('|')).toLatin1());
    sim.sendRaw(
        (cipher.encryptMachine(QStringLiteral("close;4;|"), QStringLiteral("not the machine key")) + QLatin1Char('|'))
            .toLatin1());
    // The only genuine frame goes last. One connection keeps its order, so when its close arrives
    // the four before it have been dealt with and no further wait is needed to show that they
    // raised nothing.
    sim.sendRaw((cipher.encrypt(QStringLiteral("close;5;|"), key) + QLatin1Char('|')).toLatin1());
    ASSERT_TRUE(waitUntil([&] { return !closes.isEmpty(); }));
    EXPECT_EQ(closes, QList<int>{5});
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("plain message on an enciphered link dropped")), 1);
    // Three frames fail to decipher: the one under another key, the altered one and the one under
    // a wrong machine key. The plain frame is counted by its own message above, and its content
    // stays out of the log.
    EXPECT_EQ(log.count(QStringLiteral("cannot be deciphered")), 3);
    EXPECT_FALSE(log.contains(QStringLiteral("close;1")));
    LogSetEnabled(false);
}

TEST_F(DispenserTcpTest, MessagesSplitOverSeveralWritesOrMergedInOneArriveWhole)
{
    connectMachine();
    // Each answer now arrives in five writes, so the link has to hold the pieces until the
    // terminator comes.
    sim.splitPieces = 5;
    TDispenser::MachineInfo info;
    ASSERT_TRUE(tcp->GetINFO(info));
    EXPECT_EQ(info.TipoMaq, QStringLiteral("I14"));
    int h = 0, t = 0;
    ASSERT_TRUE(tcp->GetHT(h, t));
    EXPECT_EQ(h, 41);

    sim.splitPieces = 1;
    QStringList events;
    tcp->OnChangeState = [&](QObject*, const TArrayPastillas& c, int, int, enum_DispenserMode, const QString& p) {
        // The product with its first count, so "A1" and "B2" show that neither message took fields
        // from the other.
        events << p + QString::number(c[0]);
    };
    tcp->OnClose = [&](QObject*, int id) { events << QStringLiteral("close %1").arg(id); };
    sim.sendMessages(
        {sim.statusMessage("2", "A", {1}), sim.statusMessage("2", "B", {2}), QStringLiteral("close;77;|")});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (QStringList{"A1", "B2", "close 77"}));
}

// The same two cases under the connection key: a frame can be deciphered only once it is complete,
// and two frames in one write have to be separated first.
TEST_F(DispenserTcpTest, EncipheredMessagesSplitAndMergedToo)
{
    config.encipher = true;
    connectMachine();
    sim.splitPieces = 7;
    QString v;
    ASSERT_TRUE(tcp->Getversion(v));
    EXPECT_EQ(v, QStringLiteral("5.1"));
    sim.splitPieces = 1;
    int closes = 0;
    tcp->OnClose = [&](QObject*, int) { ++closes; };
    sim.sendMessages({QStringLiteral("close;1;|"), QStringLiteral("close;2;|")});
    ASSERT_TRUE(waitUntil([&] { return closes == 2; }));
}

TEST_F(DispenserTcpTest, IsAlive)
{
    // IsConnected is set by hand to show that a call without any machine does not touch it. With a
    // machine that fails to answer, at the end of the test, the same call clears it.
    startServer();
    // No machine: false at once, IsConnected left as it is.
    tcp->IsConnected = true;
    EXPECT_FALSE(tcp->IsAlive());
    EXPECT_TRUE(tcp->IsConnected);
    tcp->IsConnected = false;

    sim.connectTo(tcp->serverPort());
    ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected; }));
    EXPECT_TRUE(tcp->IsAlive());
    // The keep-alive is a humidity request, so a successful call also refreshes the stored
    // reading.
    EXPECT_EQ(tcp->aht_h, 41);

    sim.silent = true;
    EXPECT_FALSE(tcp->IsAlive());
    EXPECT_FALSE(tcp->IsConnected);
}

TEST_F(DispenserTcpTest, StatusAndCloseArrivingDuringKeepAliveOrCommModeAreDelivered)
{
    connectMachine();
    QStringList events;
    tcp->OnChangeState = [&](QObject*, const TArrayPastillas&, int, int, enum_DispenserMode, const QString& p) {
        events << "state " + p;
    };
    tcp->OnClose = [&](QObject*, int id) { events << QStringLiteral("close %1").arg(id); };

    sim.silent = true; // answers nothing, but sends a status on its own
    // A zero timer fires as soon as the event loop runs, which here is inside the wait of IsAlive.
    // The status thus arrives while the request is open.
    QTimer::singleShot(0, &sim, [&] { sim.sendMessage(sim.statusMessage("2", "X", {})); });
    EXPECT_TRUE(tcp->IsAlive()); // something arrived
    EXPECT_EQ(events, QStringList{"state X"});

    sim.silent = false;
    // Holds back the confirmation for 60 ms so that the close arrives first. It is sent plain,
    // which the link still accepts because the new mode does not hold until it is confirmed.
    sim.answerDelayMs = 60;
    QTimer::singleShot(0, &sim, [&] { sim.sendRaw("close;9;|"); });
    EXPECT_TRUE(tcp->ChangeComMode(true, QStringLiteral("NEWKEY0123456789"), config.machineKey));
    EXPECT_EQ(events, (QStringList{"state X", "close 9"}));
    EXPECT_TRUE(tcp->CurrentIEncripComu);
}

// Both ends have to change together: if the link changed alone, neither could read the other. The
// mode and the key are therefore taken over after the answer, and the status request proves that
// the new key works both ways.
TEST_F(DispenserTcpTest, ChangeComModeTakesEffectOnlyWhenTheMachineConfirms)
{
    connectMachine();
    const QString key = QStringLiteral("abcdefghijklmnop");
    ASSERT_TRUE(tcp->ChangeComMode(true, key, config.machineKey));
    EXPECT_TRUE(tcp->CurrentIEncripComu);
    EXPECT_EQ(tcp->CurrentComKey, key);
    EXPECT_EQ(sim.connectionKey(), key);
    enum_DispenserMode s = dm_none;
    sim.statusCode = QStringLiteral("1");
    ASSERT_TRUE(tcp->Getstatus(s));
    EXPECT_EQ(s, dm_started);

    // The machine does not confirm: the link stays as it was.
    sim.answerCommMode = false;
    // Without a confirmation the call fails, and the old mode and key stay in force. This asks for
    // the opposite mode, so a change made too early would show.
    EXPECT_FALSE(tcp->ChangeComMode(false, QString(), config.machineKey));
    EXPECT_TRUE(tcp->CurrentIEncripComu);
    EXPECT_EQ(tcp->CurrentComKey, key);
}

TEST_F(DispenserTcpTest, DiscoveryRunsUntilAMachineConnectsAndAgainAfterItLeaves)
{
    sim.connectOnDiscovery = true;
    startServer();
    int disconnects = 0;
    tcp->OnClientDisconnect = [&](QObject* s) {
        ++disconnects;
        EXPECT_EQ(s, nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected; }));
    ASSERT_FALSE(sim.discoveries().isEmpty());
    EXPECT_EQ(sim.discoveries().first(),
              QStringLiteral("M-SEARCH;Host:127.0.0.1:") + QString::number(tcp->serverPort()) + QLatin1Char(';'));
    // The announcement names the address and the port the machine has to connect to, and the port
    // is the one the link really listens on.
    EXPECT_EQ(tcp->discoveryMessage(), sim.discoveries().first());

    // Connected: no more announcements. Those sent before are in the
    // machine's socket already (loopback); two turns of the link's own
    // announcement timer send none.
    test::flushEvents();
    // Taken after the event loop was flushed, so announcements already delivered are counted now
    // and not mistaken for new ones.
    const qsizetype before = sim.discoveries().size();
    ASSERT_TRUE(waitTicks(announcementTimer(*tcp), 2));
    test::flushEvents();
    EXPECT_EQ(sim.discoveries().size(), before);

    // The machine leaves: state cleared, announcements again, it comes back.
    // (Two announcements may have reached it before its first connection
    // was up: its second connection then replaced the first, which the
    // link tells as a departure too.)
    const int connected = disconnects;
    // Switched off before the machine leaves. Otherwise the next announcement would bring it back,
    // perhaps before the cleared state could be checked.
    sim.connectOnDiscovery = false;
    sim.disconnectFromProgram();
    // Both conditions are needed: a replaced first connection also raises the event, while another
    // machine is still connected.
    ASSERT_TRUE(waitUntil([&] { return disconnects > connected && !tcp->HasClients(); }));
    EXPECT_FALSE(tcp->IsConnected);
    EXPECT_FALSE(tcp->HasClients());
    EXPECT_FALSE(tcp->CurrentIEncripComu);
    EXPECT_TRUE(tcp->CurrentComKey.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sim.discoveries().size() > before; }));
    sim.connectOnDiscovery = true;
    ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected; }));
}

TEST_F(DispenserTcpTest, BroadcastSwitchStopsTheAnnouncements)
{
    startServer();
    ASSERT_TRUE(waitUntil([&] { return !sim.discoveries().isEmpty(); }));
    tcp->SetBroadcast(false);
    EXPECT_FALSE(tcp->Broadcast());
    // A datagram already sent is in the machine's socket (loopback). Two
    // periods of the announcements, timed by a timer of twice that length:
    // had the link gone on, it would have sent one before it fired.
    test::flushEvents();
    const qsizetype n = sim.discoveries().size();
    ASSERT_NO_FATAL_FAILURE(test::timerOfLengthPassed(2 * tcp->config().discoveryIntervalMs));
    EXPECT_EQ(sim.discoveries().size(), n);
    // The switch works in both directions on a running link: announcements resume without a new
    // server.
    tcp->SetBroadcast(true);
    EXPECT_TRUE(waitUntil([&] { return sim.discoveries().size() > n; }));
}

TEST_F(DispenserTcpTest, ARequestWaitingWhenTheMachineLeavesFailsAtOnce)
{
    connectMachine();
    sim.silent = true;
    // Fires inside the wait of Getstatus, so the connection goes while the request is open. The
    // result must be false, with the caller's variable left as it was.
    QTimer::singleShot(0, &sim, [&] { sim.disconnectFromProgram(); });
    enum_DispenserMode s = dm_none;
    EXPECT_FALSE(tcp->Getstatus(s));
    EXPECT_EQ(s, dm_none);
    EXPECT_FALSE(tcp->HasClients());
}

TEST_F(DispenserTcpTest, OrdersToAMachineThatHasGoneAreReportedAndEndTheLink)
{
    LogSetEnabled(true);
    connectMachine();
    int disconnects = 0;
    tcp->OnClientDisconnect = [&](QObject*) { ++disconnects; };
    // The machine closes before the program has heard of it: the first order
    // still finds the socket open, the machine's reset meets the next ones.
    sim.disconnectFromProgram();
    for (int i = 0; i < 3; ++i)
        tcp->SendMessage(QStringLiteral("REQUESTSTATUS;|"));
    // Exactly one event, although three orders were sent to the lost connection.
    ASSERT_TRUE(waitUntil([&] { return disconnects == 1; }));
    EXPECT_FALSE(tcp->HasClients());
    EXPECT_FALSE(tcp->IsConnected);
    EXPECT_TRUE(logText().contains(QStringLiteral("machine connection error")));
    LogSetEnabled(false);
}

// The machine writes its close report and drops the link at once, with our
// orders still unread on its side (so its end of the link resets): the
// report on the wire before the drop is still read, before the drop is
// heard of.
TEST_F(DispenserTcpTest, AReportWrittenJustBeforeTheMachineDropsTheLinkIsStillRead)
{
    connectMachine();
    QStringList events;
    tcp->OnClose = [&](QObject*, int id) { events << QStringLiteral("close %1").arg(id); };
    tcp->OnClientDisconnect = [&](QObject*) { events << QStringLiteral("gone"); };
    tcp->SendMessage(QStringLiteral("REQUESTSTATUS;|"));
    tcp->SendMessage(QStringLiteral("REQUESTVERSION;|"));
    sim.sendRaw("close;7;|");
    sim.disconnectFromProgram();
    tcp->SendMessage(QStringLiteral("REQUESTSTATUS;|"));
    // Waits for the drop and then compares the whole list, so a report that came after it, or not
    // at all, fails the test.
    ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("gone")); }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("close 7"), QStringLiteral("gone")}));
}

TEST_F(DispenserTcpTest, AConnectionFromAnotherAddressIsRefusedWhenTheMachineIsNamed)
{
    LogSetEnabled(true);
    config.machineAddress = QStringLiteral("127.0.0.2");
    startServer();
    sim.connectTo(tcp->serverPort());
    // The log is the only sign of a refusal on the program's side, which is why this test needs
    // logging on. The machine's side is checked next: its connection has to be closed as well.
    ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("connection refused")); }));
    ASSERT_TRUE(waitUntil([&] { return !sim.isConnected(); }));
    EXPECT_FALSE(tcp->HasClients());
    EXPECT_FALSE(tcp->IsConnected);
    LogSetEnabled(false);
}

// The counterpart of the refusal: with the simulator's own address named, the connection is set up
// as usual.
TEST_F(DispenserTcpTest, TheNamedMachineIsAccepted)
{
    config.machineAddress = QStringLiteral("127.0.0.1");
    connectMachine();
    EXPECT_TRUE(tcp->HasClients());
}

TEST_F(DispenserTcpTest, ASecondMachineReplacesTheFirst)
{
    connectMachine();
    // The first link is gone with whatever it still carried: whoever drives
    // the machine hears of it as of any dropped link.
    int disconnects = 0;
    tcp->OnClientDisconnect = [&](QObject* s) {
        ++disconnects;
        EXPECT_EQ(s, nullptr);
    };
    SimulatedDispenser second;
    // Different status codes tell the machines apart: 5 gives dm_error and 1 would give
    // dm_started, so the answer shows which one was asked.
    second.statusCode = QStringLiteral("5");
    sim.statusCode = QStringLiteral("1");
    second.connectTo(tcp->serverPort());
    ASSERT_TRUE(second.waitForMessage(QStringLiteral("REQUESTCOMMODE")));
    // Waits until the first machine has noticed the end of its link, so the request below has a
    // single possible receiver.
    ASSERT_TRUE(waitUntil([&] { return !sim.isConnected(); }));
    enum_DispenserMode s = dm_none;
    ASSERT_TRUE(tcp->Getstatus(s));
    EXPECT_EQ(s, dm_error);
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("REQUESTSTATUS")).isEmpty());
    EXPECT_EQ(disconnects, 1);
}

TEST_F(DispenserTcpTest, KeysNeverReachEitherLog)
{
    LogSetEnabled(true);
    config.encipher = true;
    config.machineKey = QStringLiteral("Zq8!machineKey#1");
    // The machine needs the same key before it connects, because the first order it receives is
    // enciphered with it.
    sim.machineKey = config.machineKey;
    connectMachine();
    const QString firstKey = tcp->CurrentComKey;
    const QString newKey = QStringLiteral("NewConnKey012345");
    ASSERT_TRUE(tcp->ChangeComMode(true, newKey, config.machineKey));
    enum_DispenserMode s = dm_none;
    ASSERT_TRUE(tcp->Getstatus(s));
    // Sent after the key change and the request, so once it shows up in the log, the entries of
    // both are there too and the searches below cover them.
    sim.sendMessage(QStringLiteral("MACLOG;trace;|"));
    ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("MACLOG")); }));
    const QString log = logText();
    // The log holds the readable text of an order that went out enciphered. The keys must
    // therefore be left out on purpose; the cipher does not hide them here.
    EXPECT_TRUE(log.contains(QStringLiteral(": OUTe: REQUESTSTATUS;|")));
    EXPECT_TRUE(log.contains(QStringLiteral(": COM -->: CAMBIO DE MODO DE COMUNICACIONES")));
    EXPECT_FALSE(log.contains(config.machineKey));
    EXPECT_FALSE(log.contains(firstKey));
    EXPECT_FALSE(log.contains(newKey));
    QFile mlog(MLogFilePath());
    ASSERT_TRUE(mlog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mlog.readAll().contains(": INP: MACLOG;trace;|"));
    LogSetEnabled(false);
}

TEST_F(DispenserTcpTest, BadFramesAreLoggedAndTheLinkGoesOn)
{
    LogSetEnabled(true);
    connectMachine();
    int closes = 0;
    tcp->OnClose = [&](QObject*, int) { ++closes; };
    Aes128MachineCipher cipher;
    // An enciphered frame while encipherment is off, garbage, unknown and
    // short messages, a close without a patient.
    sim.sendRaw((cipher.encrypt(QStringLiteral("close;5;|"), cipher.generateKey()) + QLatin1Char('|')).toLatin1());
    sim.sendRaw("$$$|\x01\x02\xff|hello;1;|status;2;X;|close;|\r\n");
    // The status answer comes behind all the bad frames on the same connection. When it is read,
    // they have been handled, so the count of closes can be checked without a further wait.
    sim.statusCode = QStringLiteral("3");
    enum_DispenserMode s = dm_none;
    ASSERT_TRUE(tcp->Getstatus(s));
    EXPECT_EQ(s, dm_Charged);
    EXPECT_EQ(closes, 0);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("cannot be deciphered")));
    EXPECT_TRUE(log.contains(QStringLiteral(": INP: hello;1;|")));
    EXPECT_TRUE(log.contains(QStringLiteral("unknown message ignored")));
    LogSetEnabled(false);
}

TEST_F(DispenserTcpTest, APeerCanNeitherFloodNorForgeTheLog)
{
    LogSetEnabled(true);
    connectMachine();
    // The log may already hold lines from the set-up, so the growth is measured and not the size.
    const qint64 before = QFile(LogFilePath()).size();
    // A frame just under the receive limit, and one with CR LF and a line of
    // the peer's making.
    const QByteArray huge = "answerversion;" + QByteArray(1000 * 1000, 'V') + ";|";
    sim.sendRaw(huge);
    // The text is split after \xf1 because a hexadecimal escape takes every hex digit that
    // follows, and the "a" of the next word would be read as part of it.
    sim.sendRaw("answerht;1\r\n05/03/22 09:14:07 SEGURIDAD: contrase\xf1"
                "a cambiada: admin;2;|");
    ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("SEGURIDAD")); }));
    const QString log = logText();
    // A message of a million characters may add less than 2000 bytes together with the second one,
    // so its log entry has to be cut short.
    EXPECT_LT(QFile(LogFilePath()).size() - before, 2000);
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("VVVV")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("SEGURIDAD")).size(), 1);
    for (const QString& line : lines) {
        EXPECT_LT(line.size(), 500);
        EXPECT_FALSE(line.startsWith(QStringLiteral("05/03/22 09:14:07 SEGURIDAD"))) << line.toStdString();
    }
    // The line end inside the message is written as the visible characters \r\n. The invented
    // entry thus stays within the line of the message that brought it and cannot begin one of its
    // own.
    EXPECT_TRUE(lines.filter(QStringLiteral("SEGURIDAD")).first().contains(QStringLiteral("answerht;1\\r\\n05/03/22")));
    LogSetEnabled(false);
}

TEST_F(DispenserTcpTest, ASilentMachineMakesRequestsFailNotHang)
{
    connectMachine();
    sim.silent = true;
    QString v = QStringLiteral("unchanged");
    EXPECT_FALSE(tcp->Getversion(v));
    EXPECT_EQ(v, QStringLiteral("unchanged"));
    QStringList diag;
    EXPECT_FALSE(tcp->GetDiag(false, diag));
    // The order did reach the machine, so the request failed for want of an answer and not because
    // it was never sent.
    EXPECT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTDIAGNOSTIC")));
}

TEST_F(DispenserTcpTest, TestModeKeepsTheOrderInsteadOfSendingIt)
{
    connectMachine();
    tcp->setTestMode(true);
    tcp->Close();
    // The order is kept in SendStr, where a test can read it, and does not go to the machine.
    EXPECT_EQ(tcp->SendStr, QStringLiteral("CLOSE;|"));
    // An order sent after it arrives after anything it had sent.
    tcp->setTestMode(false);
    tcp->SendMessage(QStringLiteral("REQUESTVERSION;|"));
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("REQUESTVERSION")));
    EXPECT_TRUE(sim.receivedNamed(QStringLiteral("CLOSE")).isEmpty());
}

TEST_F(DispenserTcpTest, ATakenPortLeavesTheLinkWithoutListenerAndSaysWhy)
{
    startServer();
    DispenserConfig same = config;
    // Takes the port that the first link really holds, so the second link cannot listen on it.
    same.port = tcp->serverPort();
    TDispenserTCP second(same);
    EXPECT_FALSE(second.isListening());
    EXPECT_FALSE(second.listenErrorText().isEmpty());
    // A link without a listener can still be called: the keep-alive returns false, and the order
    // after it has nowhere to go.
    EXPECT_FALSE(second.IsAlive());
    second.Close(); // lost silently
}

TEST_F(DispenserTcpTest, TheProgramWideConnectionLivesBetweenCreateAndDestroy)
{
    EXPECT_EQ(DispenserTCP(), nullptr);
    // Create fills the program-wide pointer and Destroy resets it to null. The pointer returned
    // here is the same object, so it must not be used after the destruction.
    TDispenserTCP* d = CreateDispenserTCP(config);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DispenserTCP(), d);
    EXPECT_TRUE(d->isListening());
    DestroyDispenserTCP();
    EXPECT_EQ(DispenserTCP(), nullptr);
}

// --- a whole blister --------------------------------------------------------------

struct BlisterRun {
    QStringList orderNames;
    // Minus one means that no close has arrived, and the test waits for it to change. Zero would
    // not do, since a reference that is not a number is reported as 0.
    int closedPatient = -1;
    std::vector<std::pair<int, int>> finalStates; // total, current per product
    QStringList products;
};

class DispenserBlisterTest : public DispenserTcpTest, public ::testing::WithParamInterface<int> {};

TEST_P(DispenserBlisterTest, OneBlisterFromLabelsToClose)
{
    // 0: plain orders; 1: U orders, enciphered; 2: split writes; 3: merged.
    const int variant = GetParam();
    // Each variant departs from the plain run in one respect, and the checks at the end are the
    // same for the four, apart from the U in the order names.
    config.encipher = variant == 1;
    sim.splitPieces = variant == 2 ? 3 : 1;
    sim.mergeFillMessages = variant == 3;
    connectMachine();
    tcp->setSoftVersion(variant == 1 ? 5.0 : 4.9);

    TDosis a;
    a.ProductName_R = QStringLiteral("IBUPROFENO 600");
    a.IDMedicamento_R = 11;
    ASSERT_TRUE(a.LoadDosisFromString(counts28(QStringLiteral("1;0;1;0")), false));
    TDosis b;
    b.ProductName_R = QStringLiteral("OMEPRAZOL 20");
    b.IDMedicamento_R = 12;
    ASSERT_TRUE(b.LoadDosisFromString(counts28(QStringLiteral("1;0;0;0")), false));

    BlisterRun run;
    tcp->OnChangeState = [&](QObject*, const TArrayPastillas&, int total, int current, enum_DispenserMode m,
                             const QString& p) {
        // Keeps only the reports that show the working dose complete. The many reports on the way
        // would make the result depend on how the machine divides its work.
        if (m == dm_Charging && total == current) {
            run.finalStates.push_back({total, current});
            run.products << p;
        }
    };
    tcp->OnClose = [&](QObject*, int id) { run.closedPatient = id; };

    tcp->Set_Blister_Label(QStringLiteral("LUN DES;LUN COM"));
    tcp->Start(QStringLiteral("1234"), QStringLiteral("García López, Ana"), QStringLiteral("B1"),
               QStringLiteral("Dr. Ruiz"), QStringLiteral("15/12/2026"), QStringLiteral("R-1"), QStringLiteral("0"),
               QStringLiteral("0"));
    ASSERT_TRUE(tcp->InitChargeFromDosis(a));
    ASSERT_TRUE(tcp->InitChargeFromDosis(b));
    // INIT tells the machine how many medications were charged, here 2. It has to come after the
    // charges, because it starts the filling.
    tcp->SendINIT(QString::number(tcp->NumMedicar));
    // The simulator fills the blister by itself after INIT and then closes it with the patient's
    // reference from the start order.
    ASSERT_TRUE(waitUntil([&] { return run.closedPatient != -1; }));
    tcp->Close();
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("CLOSE")));

    EXPECT_EQ(run.closedPatient, 1234);
    EXPECT_TRUE(tcp->ChargeIsClosed());
    EXPECT_FALSE(tcp->EnableDiscount);
    ASSERT_EQ(sim.charges().size(), 2u);
    EXPECT_EQ(sim.charges()[0].counts[2], 1);
    EXPECT_EQ(sim.charges()[1].medicationId, QStringLiteral("12"));
    EXPECT_EQ(sim.patientId(), QStringLiteral("1234"));
    // The working dose follows the machine: the last medication complete.
    ASSERT_EQ(run.finalStates.size(), 1u); // only the last charge is the working dose
    // The second medication has one pill a day, 7 in all. The first has 14 and would show up as a
    // pair of its own.
    EXPECT_EQ(run.finalStates[0], std::make_pair(7, 7));
    EXPECT_EQ(run.products, QStringList{sim.charges()[1].name});

    QStringList names;
    for (const QString& m : sim.received())
        names << m.section(QLatin1Char(';'), 0, 0);
    const bool u = variant == 1;
    // The complete list in its order: mode, labels, start, charges, INIT, close. An additional
    // order anywhere, such as a keep-alive, would fail here.
    EXPECT_EQ(names,
              (QStringList{"REQUESTCOMMODE", u ? "SET_BLISTER_LABELU" : "SET_BLISTER_LABEL", u ? "STARTU" : "START",
                           u ? "CHARGEU" : "CHARGE", u ? "CHARGEU" : "CHARGE", "INIT", "CLOSE"}));
}

INSTANTIATE_TEST_SUITE_P(Variants, DispenserBlisterTest, ::testing::Values(0, 1, 2, 3));

// --- the bytes on the wire ----------------------------------------------------------

class DispenserWireTest : public DispenserTcpTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DispenserWireTest, ALoadReachesTheMachineAsItsOrdersExactly)
{
    const bool enciphered = GetParam();
    config.encipher = enciphered;
    connectMachine();
    tcp->setSoftVersion(enciphered ? 5.0 : 4.9);
    // With filling off the machine sends no reports after INIT, so the test looks at the program's
    // orders alone.
    sim.autoFill = false;
    // Drops the mode order of the set-up, so the recorded bytes begin with the first order of the
    // load.
    sim.clearReceived();
    QStringList orders;
    // The link puts its own sender into this hook. It is kept and called on from the recorder;
    // without that call the orders would be listed but never leave the program.
    const TOnSendMessage send = tcp->OnSendMessage;
    tcp->OnSendMessage = [&](const QString& m) {
        orders << m;
        send(m);
    };

    QStringList labels;
    // Cell c belongs to day c / 4 + 1 and intake c % 4 + 1, so cell 5 reads "DIA 2 TOMA 2".
    for (int c = 0; c < 28; ++c)
        labels << QStringLiteral("DIA %1 TOMA %2").arg(c / 4 + 1).arg(c % 4 + 1);
    tcp->Set_Blister_Label(labels.join(QLatin1Char(';')));
    tcp->Start(QStringLiteral("1234"), QStringLiteral("García López, Ana"), QStringLiteral("B1"),
               QStringLiteral("Dr. Ruiz"), QStringLiteral("15/12/2026"), QStringLiteral("R-1"), QStringLiteral("0"),
               QStringLiteral("0"));
    for (int i = 0; i < 10; ++i) {
        TDosis d;
        // The euro sign exists in Windows-1252 but not in Latin-1, so a conversion through Latin-1
        // would change these bytes.
        d.ProductName_R = QStringLiteral("MEDICAMENTO %1 500 MG Ñ€").arg(i + 1);
        d.IDMedicamento_R = 1000 + i;
        QStringList cells;
        for (int c = 0; c < 28; ++c)
            cells << QString::number((c + i) % 3);
        ASSERT_TRUE(d.LoadDosisFromString(cells.join(QLatin1Char(';')), false));
        ASSERT_TRUE(tcp->InitChargeFromDosis(d));
    }
    tcp->SendINIT(QStringLiteral("10"));
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("INIT")));
    // One label order, one start, ten charges and one INIT.
    ASSERT_EQ(orders.size(), 13);
    EXPECT_EQ(sim.received(), orders);
    const QByteArray raw = sim.rawReceived();
    if (!enciphered) {
        // Plain: the orders' own Windows-1252 bytes, back to back, nothing
        // more, nothing less.
        QByteArray expected;
        for (const QString& o : orders)
            expected += toCp1252(o);
        EXPECT_EQ(raw, expected);
    } else {
        // One marked frame an order, each ended by its own terminator.
        const QList<QByteArray> frames = raw.split('|');
        // Splitting at the terminator leaves one empty piece after the last frame. Any other
        // number would mean a '|' inside a frame or a missing terminator.
        ASSERT_EQ(frames.size(), orders.size() + 1);
        EXPECT_TRUE(frames.last().isEmpty());
        for (qsizetype i = 0; i < orders.size(); ++i)
            EXPECT_TRUE(frames[i].startsWith('*')) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, DispenserWireTest, ::testing::Bool());

TEST_F(DispenserTcpTest, OrdersBehindOneTheSocketCouldNotTakeAtOnceFollowItInOrder)
{
    startServer();
    // A QPointer turns null when the socket is deleted, so the check below would notice a
    // connection that has already gone.
    QPointer<QTcpSocket> socket;
    tcp->OnClientConnect = [&](QObject* s) { socket = qobject_cast<QTcpSocket*>(s); };
    sim.connectTo(tcp->serverPort());
    ASSERT_TRUE(waitUntil([&] { return tcp->IsConnected; }));
    ASSERT_TRUE(socket);
    sim.clearReceived();

    // Far more than a loopback socket takes at once: the rest waits in the
    // link's buffer, and the orders after it queue behind it.
    const QString big = QStringLiteral("SET_BLISTER_LABEL;") + QString(24 << 20, QLatin1Char('x'))
        + QStringLiteral(";|");
    tcp->SendMessage(big);
    // Read directly after the call, before the event loop could drain the buffer. If nothing were
    // waiting here, the next order would have nothing to queue behind and the test would prove
    // nothing.
    EXPECT_GT(socket->bytesToWrite(), 0);
    tcp->SendMessage(QStringLiteral("CLOSE;|"));
    QByteArray expected = toCp1252(big) + "CLOSE;|";
    ASSERT_TRUE(waitUntil([&] { return sim.rawReceived().size() >= expected.size(); }));
    ASSERT_TRUE(waitUntil([&] { return socket->bytesToWrite() == 0; }));
    // Once drained, an order goes out again at once, after all of it.
    tcp->SendMessage(QStringLiteral("INIT;3;|"));
    expected += "INIT;3;|";
    ASSERT_TRUE(sim.waitForMessage(QStringLiteral("INIT")));
    // Compared inside EXPECT_TRUE because a failed EXPECT_EQ would print both texts of 24 MB. The
    // sizes are compared separately and give a readable hint.
    EXPECT_TRUE(sim.rawReceived() == expected);
    EXPECT_EQ(sim.rawReceived().size(), expected.size());
}

} // namespace
} // namespace qorv

// Synchronous requests: each waits for its own answer, within its time-out,
// while other messages go on being delivered.
#include "machine/Dispenser.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace qorv {
namespace {

// A machine behind the transport hook: each order is answered with the next
// scripted reply after the scripted delay (in order, as a socket would).
struct ScriptedMachine {
    struct Reply {
        int delayMs;
        QString text;
    };
    TDispenser d;
    QStringList sent;
    std::deque<Reply> replies;
    // Answers on their way, in the order the orders were sent.
    std::deque<QString> inFlight;
    qint64 lastDue = 0;
    QElapsedTimer clock;

    ScriptedMachine()
    {
        clock.start();
        d.OnSendMessage = [this](const QString& m) {
            sent << m;
            if (replies.empty())
                return;
            const Reply r = replies.front();
            replies.pop_front();
            if (r.text.isEmpty())
                return; // this order gets no answer
            // Keep the replies in order, as one connection delivers them.
            const qint64 due = std::max(lastDue, clock.elapsed() + r.delayMs);
            lastDue = due;
            // Two timers due in the same millisecond may fire in either
            // order: each one delivers the oldest answer still on its way.
            inFlight.push_back(r.text);
            // A reply due already goes at once: a negative interval would
            // start no timer, and the reply would be lost.
            QTimer::singleShot(int(std::max<qint64>(0, due - clock.elapsed())), &d, [this] {
                const QString t = inFlight.front();
                inFlight.pop_front();
                d.GetMessage(t);
            });
        };
    }
};

TEST(DispenserRequests, EachGetterReadsItsAnswer)
{
    ScriptedMachine m;
    m.replies = {{5, "answerstatus;2;|"},
                 {5, "answerversion;5.1;|"},
                 {5, "answerht;40;22;|"},
                 {5, "answerip;1.1.1.1;2.2.2.2;3.3.3.3;255.0.0.0;4.4.4.4;|"},
                 {5, "answerconfig;2;1;0;3;5.5.5.5;6.6.6.6;7.7.7.7;255.255.0.0;8.8.8.8;|"},
                 {5, "answerinfo;M1;D2;C3;P4;U5;B6;K7;R8;S9;S10;S11;S12;N13;;|"},
                 {5, "ANSWERDIAGNOSTIC;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;|"}};
    enum_DispenserMode s = dm_none;
    ASSERT_TRUE(m.d.Getstatus(s));
    EXPECT_EQ(s, dm_Charging);
    QString v;
    ASSERT_TRUE(m.d.Getversion(v));
    EXPECT_EQ(v, QStringLiteral("5.1"));
    int h = 0, t = 0;
    ASSERT_TRUE(m.d.GetHT(h, t));
    EXPECT_EQ(h, 40);
    EXPECT_EQ(t, 22);
    QString a, b, c, dd, e;
    ASSERT_TRUE(m.d.GetIP(a, b, c, dd, e));
    EXPECT_EQ(e, QStringLiteral("4.4.4.4"));
    int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    ASSERT_TRUE(m.d.GetConfig(i1, i2, i3, i4));
    EXPECT_EQ(i1, 2);
    EXPECT_EQ(i4, 3);
    TDispenser::MachineInfo info;
    ASSERT_TRUE(m.d.GetINFO(info));
    EXPECT_EQ(info.idMaq, QStringLiteral("M1"));
    EXPECT_EQ(info.TipoMaq, QStringLiteral("0")); // empty machine type
    QStringList diag;
    ASSERT_TRUE(m.d.GetDiag(true, diag));
    EXPECT_EQ(diag.size(), 20);
    EXPECT_EQ(diag.last(), QStringLiteral("20"));
    EXPECT_EQ(m.sent,
              (QStringList{"REQUESTSTATUS;|", "REQUESTVERSION;|", "REQUESTHT;|", "REQUESTIP;|", "REQUESTCONFIG;|",
                           "REQUESTINFO;|", "DIAGNOSTICSTATUS;|"}));
}

TEST(DispenserRequests, NoAnswerGivesUpAfterItsTimeOutAndLeavesOutArgumentsAlone)
{
    TDispenser d; // no transport at all: nothing can answer
    enum_DispenserMode s = dm_none;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(d.Getstatus(s));
    const qint64 waited = t.elapsed();
    EXPECT_GE(waited, 450);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(s, dm_none);
    int h = -1, tt = -1;
    EXPECT_FALSE(d.GetHT(h, tt));
    EXPECT_EQ(h, -1);
}

TEST(DispenserRequests, ALateAnswerIsNotTakenForTheNextRequest)
{
    ScriptedMachine m;
    // The first status answer comes after the request gave up; the second
    // request's own answer follows it.
    m.replies = {{700, "answerstatus;5;|"}, {20, "answerstatus;3;|"}};
    enum_DispenserMode s = dm_none;
    EXPECT_FALSE(m.d.Getstatus(s));
    ASSERT_TRUE(m.d.Getstatus(s));
    EXPECT_EQ(s, dm_Charged);
}

TEST(DispenserRequests, OneLostAnswerDoesNotFailEveryLaterRequest)
{
    ScriptedMachine m;
    m.d.AnswerTimeoutMs = 300;
    // The machine never answers the first request, then answers every
    // request at once (as the loading screens poll the status). The second
    // request's answer may go to the first, but polling must recover.
    m.replies = {{0, QString()}};
    for (int i = 0; i < 6; ++i)
        m.replies.push_back({5, QStringLiteral("answerstatus;3;|")});
    enum_DispenserMode s = dm_none;
    EXPECT_FALSE(m.d.Getstatus(s));
    m.d.Getstatus(s);
    for (int i = 0; i < 4; ++i) {
        s = dm_none;
        EXPECT_TRUE(m.d.Getstatus(s)) << "request " << i + 3;
        EXPECT_EQ(s, dm_Charged);
    }
}

TEST(DispenserRequests, AnAnswerOfAnotherKindDoesNotCompleteARequest)
{
    ScriptedMachine m;
    // A late configuration answer (with its own network fields) arrives
    // while the network request waits; then the network answer.
    QTimer::singleShot(5, &m.d, [&] {
        m.d.GetMessage(QStringLiteral("answerconfig;2;1;0;3;9.9.9.9;9.9.9.8;9.9.9.7;255.0.0.0;9.9.9.6;|"));
    });
    QTimer::singleShot(
        40, &m.d, [&] { m.d.GetMessage(QStringLiteral("answerip;1.1.1.1;2.2.2.2;3.3.3.3;255.255.255.0;4.4.4.4;|")); });
    QString a, b, c, dd, e;
    ASSERT_TRUE(m.d.GetIP(a, b, c, dd, e));
    EXPECT_EQ(a, QStringLiteral("1.1.1.1"));
    EXPECT_EQ(e, QStringLiteral("4.4.4.4"));
}

TEST(DispenserRequests, MessagesArrivingDuringAWaitAreDelivered)
{
    ScriptedMachine m;
    m.replies = {{30, "answerstatus;1;|"}};
    QStringList events;
    m.d.OnClose = [&](QObject*, int id) { events << QStringLiteral("close %1").arg(id); };
    m.d.OnChangeState = [&](QObject*, const TArrayPastillas&, int, int, enum_DispenserMode, const QString& p) {
        events << "state " + p;
    };
    QTimer::singleShot(5, &m.d, [&] {
        m.d.GetMessage(
            QStringLiteral("status;4;ASPIRINA;0;7x4;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;|"
                           "close;8;|"));
    });
    enum_DispenserMode s = dm_none;
    ASSERT_TRUE(m.d.Getstatus(s));
    EXPECT_EQ(s, dm_started);
    EXPECT_EQ(events, (QStringList{"state ASPIRINA", "close 8"}));
}

TEST(DispenserRequests, ARequestMadeFromAnEventHandlerGetsItsAnswer)
{
    ScriptedMachine m;
    m.replies = {{10, "answerversion;4.0;|"}, {10, "answerht;50;20;|"}};
    int nestedHumidity = 0;
    bool nestedOk = false;
    m.d.OnClose = [&](QObject*, int) {
        int t = 0;
        nestedOk = m.d.GetHT(nestedHumidity, t);
    };
    QTimer::singleShot(2, &m.d, [&] { m.d.GetMessage(QStringLiteral("close;3;|")); });
    QString v;
    ASSERT_TRUE(m.d.Getversion(v));
    EXPECT_EQ(v, QStringLiteral("4.0"));
    EXPECT_TRUE(nestedOk);
    EXPECT_EQ(nestedHumidity, 50);
}

} // namespace
} // namespace qorv

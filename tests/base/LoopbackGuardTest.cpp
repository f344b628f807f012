/*
 * Checks which hosts and URLs pass while QORV_LOOPBACK_ONLY is 1 and while it is 0, and how often
 * a refusal reaches the log. The variable belongs to the whole process, so each test sets it first
 * and leaves it at 1. The last test replaces the clock with a counter in milliseconds, so that
 * time passes without waiting.
 */
#include "base/LoopbackGuard.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "support/TempProgramFolder.h"

#include <gtest/gtest.h>

using namespace qorv;

TEST(LoopbackGuard, RefusesEverythingOutsideLoopback)
{
    qputenv("QORV_LOOPBACK_ONLY", "1");
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true}, {"127.1.2.3", true},        {"localhost", true},
        {"::1", true},       {"255.255.255.255", false}, {"192.168.1.255", false},
        {"10.0.0.1", false}, {"8.8.8.8", false},         {"update.example.com", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(destinationAllowed(QString::fromLatin1(c.host)), c.allowed) << c.host;
    EXPECT_TRUE(urlAllowed("http://127.0.0.1:8080/update.ini"));
    EXPECT_FALSE(urlAllowed("https://updates.example.com/update.ini"));
    EXPECT_FALSE(destinationAllowed(QHostAddress(QHostAddress::Broadcast)));
}

TEST(LoopbackGuard, AllowsAnyDestinationWhenOff)
{
    qputenv("QORV_LOOPBACK_ONLY", "0");
    EXPECT_TRUE(destinationAllowed(QStringLiteral("192.168.1.255")));
    qputenv("QORV_LOOPBACK_ONLY", "1");
}

TEST(LoopbackGuard, ARefusedDestinationIsLoggedOnceAnHourAtMost)
{
    qorv::test::TempProgramFolder folder;
    setExecutableNameOverride(QStringLiteral("Qorv"));
    qputenv("QORV_LOOPBACK_ONLY", "1");
    qint64 now = 0;
    // The clock refers to a local variable, so it has to be taken out again before the test
    // returns.
    setRefusalLogClock([&now] { return now; });
    LogSetEnabled(true);
    auto refusals = [&] {
        return QString::fromUtf8(folder.read(QStringLiteral("Qorv.log"))).count(QStringLiteral("refused"));
    };
    // The announcement asks once a second.
    for (int s = 0; s < 120; ++s, now += 1000)
        EXPECT_FALSE(destinationAllowed(QHostAddress(QHostAddress::Broadcast)));
    EXPECT_EQ(refusals(), 1);
    // Another destination is news of its own.
    EXPECT_FALSE(destinationAllowed(QStringLiteral("10.0.0.1")));
    EXPECT_EQ(refusals(), 2);
    // Exactly one interval after the entry at time 0 is already enough for a new one; the silent
    // refusals in between did not push it back.
    now = kRefusalLogIntervalMs;
    EXPECT_FALSE(destinationAllowed(QHostAddress(QHostAddress::Broadcast)));
    EXPECT_EQ(refusals(), 3);
    // The interval now runs from the second broadcast entry, so one second later nothing is added.
    now += 1000;
    EXPECT_FALSE(destinationAllowed(QHostAddress(QHostAddress::Broadcast)));
    EXPECT_EQ(refusals(), 3);
    LogSetEnabled(false);
    setRefusalLogClock(nullptr);
    setExecutableNameOverride(QString());
}

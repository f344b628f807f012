#include "base/LoopbackGuard.h"

#include <gtest/gtest.h>

using namespace qorv;

TEST(LoopbackGuard, RefusesEverythingOutsideLoopback)
{
    qputenv("QORV_LOOPBACK_ONLY", "1");
    struct Case { const char* host; bool allowed; };
    const Case cases[] = {
        {"127.0.0.1", true}, {"127.1.2.3", true}, {"localhost", true}, {"::1", true},
        {"255.255.255.255", false}, {"192.168.1.255", false}, {"10.0.0.1", false},
        {"8.8.8.8", false}, {"update.example.com", false}, {"", false},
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

// The one HTTP client: answers in memory with their status and type,
// requests with a method, body and headers of their own, and the bounds a
// caller relies on (answer size, stall, total time) ending a request as a
// failure instead of a wait.
#include "base/net/HttpClient.h"

#include "support/LoopbackPort.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::LoopbackHttpServer;

HttpRequest get(const QString& url)
{
    HttpRequest r;
    r.url = url;
    return r;
}

TEST(HttpClient, FetchesTheBodyWithItsStatusAndType)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.serve(QStringLiteral("/list.json"), "[1,2,3]", "application/json");
    server.serve(QStringLiteral("/none"), QByteArray());
    server.serveStatus(QStringLiteral("/gone"), 410);

    const HttpResult ok = HttpClient().fetch(get(server.url(QStringLiteral("/list.json"))));
    EXPECT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, QByteArray("[1,2,3]"));
    EXPECT_EQ(ok.contentType, QByteArray("application/json"));
    EXPECT_TRUE(ok.error.isEmpty());

    // An empty body is an answer unless the caller refuses it.
    HttpRequest empty = get(server.url(QStringLiteral("/none")));
    EXPECT_TRUE(HttpClient().fetch(empty).ok);
    empty.refuseEmpty = true;
    EXPECT_EQ(HttpClient().fetch(empty).error, QStringLiteral("empty answer"));

    const HttpResult gone = HttpClient().fetch(get(server.url(QStringLiteral("/gone"))));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.status, 410);
    EXPECT_EQ(gone.error, QStringLiteral("HTTP status 410"));
    EXPECT_EQ(gone.failure, HttpResult::Failure::Status);
    EXPECT_TRUE(gone.body.isEmpty());
}

TEST(HttpClient, SendsTheMethodBodyAndHeadersOfTheRequest)
{
    LoopbackHttpServer server;
    server.serve(QStringLiteral("/api/orders"), "{\"id\":9}");
    HttpRequest post = get(server.url(QStringLiteral("/api/orders")));
    post.method = "POST";
    post.body = "{\"patient\":12}";
    post.headers = {{"Content-Type", "application/json"}, {"X-Qorv-Token", "t"}};
    const HttpResult r = HttpClient().fetch(post);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, QByteArray("{\"id\":9}"));
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& seen = server.requests().first();
    EXPECT_EQ(seen.method, QByteArray("POST"));
    EXPECT_EQ(seen.headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(seen.headers.value("x-qorv-token"), QByteArray("t"));
    EXPECT_EQ(seen.headers.value("content-length"), QByteArray::number(post.body.size()));
}

TEST(HttpClient, RefusesWhatNoCallerMayFetch)
{
    LoopbackHttpServer server;
    server.serve(QStringLiteral("/big"), QByteArray(4096, 'x'));
    server.serveRedirect(QStringLiteral("/away"), QStringLiteral("http://user:secret@192.0.2.10/big"));

    const HttpResult big = HttpClient().fetch(get(server.url(QStringLiteral("/big"))), 1024);
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(big.error, QStringLiteral("answer larger than 1024 bytes"));
    EXPECT_EQ(big.failure, HttpResult::Failure::Local);
    EXPECT_TRUE(big.body.isEmpty());

    server.clearRequests();
    const HttpResult away = HttpClient().fetch(get(server.url(QStringLiteral("/away"))));
    EXPECT_EQ(away.error, QStringLiteral("redirect refused: http://192.0.2.10/big")) << "no user or password";
    EXPECT_EQ(away.failure, HttpResult::Failure::Refused);
    EXPECT_EQ(server.requestCount(QStringLiteral("/big")), 0);

    const struct {
        const char* url;
        const char* why;
        HttpResult::Failure kind;
    } refused[] = {
        {"ftp://127.0.0.1/file", "not an http or https address", HttpResult::Failure::Address},
        {"file:///etc/hostname", "not an http or https address", HttpResult::Failure::Address},
        {"http://192.0.2.10/x", "destination refused", HttpResult::Failure::Refused},
    };
    for (const auto& c : refused) {
        const HttpResult r = HttpClient().fetch(get(QString::fromLatin1(c.url)));
        EXPECT_EQ(r.error, QString::fromLatin1(c.why)) << c.url;
        EXPECT_EQ(r.failure, c.kind) << c.url;
    }

    const HttpResult closed = HttpClient().fetch(
        get(QStringLiteral("http://127.0.0.1:%1/x").arg(test::closedLoopbackPort())));
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.failure, HttpResult::Failure::Network);
}

TEST(HttpClient, HttpsOnlyWithACertificateItTrusts)
{
    const test::ThrowawayCertificate cert = test::makeThrowawayCertificate();
    ASSERT_FALSE(cert.isNull());
    LoopbackHttpServer server(cert.certificate, cert.key);
    server.serve(QStringLiteral("/x"), "secret");
    const HttpResult untrusted = HttpClient().fetch(get(server.url(QStringLiteral("/x"))));
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(untrusted.failure, HttpResult::Failure::Tls) << untrusted.error.toStdString();
    EXPECT_TRUE(untrusted.body.isEmpty());
    {
        test::TrustedCertificate trust(cert.certificate);
        const HttpResult trusted = HttpClient().fetch(get(server.url(QStringLiteral("/x"))));
        EXPECT_TRUE(trusted.ok) << trusted.error.toStdString();
        EXPECT_EQ(trusted.body, QByteArray("secret"));
    }
    EXPECT_EQ(HttpClient().fetch(get(server.url(QStringLiteral("/x")))).failure, HttpResult::Failure::Tls);
}

// A peer that accepts and then sends only what it is told (maybe nothing).
class SilentPeer {
public:
    explicit SilentPeer(QByteArray first = {})
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this, first] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                sockets.append(s);
                if (!first.isEmpty())
                    s->write(first);
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()); }
    QTcpServer server;
    QList<QTcpSocket*> sockets;
};

TEST(HttpClient, AStalledOrEndlessAnswerEndsAsAFailure)
{
    SilentPeer mute;
    HttpLimits stall;
    stall.stallTimeoutMs = 200;
    stall.totalTimeoutMs = 60000;
    const HttpResult stalled = HttpClient(stall).fetch(get(mute.url()));
    EXPECT_FALSE(stalled.ok);
    EXPECT_FALSE(stalled.error.isEmpty());
    EXPECT_EQ(stalled.failure, HttpResult::Failure::Timeout) << stalled.error.toStdString();

    // Headers come, then the body never does: the total bound ends it.
    SilentPeer trickle("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
    HttpLimits total;
    total.stallTimeoutMs = 60000;
    total.totalTimeoutMs = 300;
    const HttpResult endless = HttpClient(total).fetch(get(trickle.url()));
    EXPECT_FALSE(endless.ok);
    EXPECT_EQ(endless.error, QStringLiteral("time-out"));
    EXPECT_EQ(endless.failure, HttpResult::Failure::Timeout);
}

} // namespace
} // namespace qorv

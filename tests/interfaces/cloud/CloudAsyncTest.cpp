// Screens' cloud calls: the request runs off the calling thread and the
// answer comes back on it; a screen gone by then gets nothing.
#include "interfaces/cloud/CloudAsync.h"
#include "interfaces/cloud/CloudFixture.h"
#include "support/WaitFor.h"

#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace qorv::test {
namespace {

// Checks the hand-over between a calling thread and a cloud call that runs in the background. A
// test sets the fake answer, starts the call with a QObject as its context and then waits, because
// the callback needs the caller's events to be processed. The callback gets the result and an
// error text, and is dropped if the context object has been destroyed. cloudCallsRunning falling
// to 0 tells that the background work is over.
class CloudAsyncTest : public CloudFixture {};

TEST_F(CloudAsyncTest, TheAnswerComesBackOnTheCallingThread)
{
    const int p = addPatient(QStringLiteral("ANA"));
    // Without a load that has an idWEBRecarga the invitation would give 0 and send nothing.
    addLoad(p, {{QStringLiteral("idWEBRecarga"), QStringLiteral("tk")}});
    server->server().answer("POST", QStringLiteral("/nube/user/invite"), 200, QByteArray());
    QObject screen;
    std::optional<int> result;
    QThread* answeredOn = nullptr;
    // The callback writes to locals by reference, so the test must wait for it before they go out
    // of scope.
    InvitarUsuarioWebAsync(&screen, p, QStringLiteral("+34600000001"), [&](int r, const QString& error) {
        EXPECT_TRUE(error.isEmpty());
        result = r;
        answeredOn = QThread::currentThread();
    });
    EXPECT_FALSE(result.has_value()) << "answered before returning: the caller waited";
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 1);
    EXPECT_EQ(answeredOn, QThread::currentThread());
    ASSERT_TRUE(waitFor([] { return cloudCallsRunning() == 0; }));
}

TEST_F(CloudAsyncTest, AnErrorOfTheCallReachesTheCallback)
{
    server->server().answer("POST", QStringLiteral("/nube/sync/auth"), 200, "{\"nothing\":\"here\"}");
    QObject dialog;
    // Starts with a text so that an empty token at the end proves the callback passed one.
    QString token = QStringLiteral("untouched");
    QString error;
    bool answered = false;
    // The direct AutenticarSync throws on a reply without jwtToken; here the same failure arrives
    // as the callback's error text.
    AutenticarSyncAsync(&dialog, QStringLiteral("B1"), QStringLiteral("CODE"), [&](const QString& t, const QString& e) {
        token = t;
        error = e;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(token.isEmpty());
}

TEST_F(CloudAsyncTest, AScreenClosedBeforeTheAnswerGetsNothing)
{
    server->server().answer("GET", QStringLiteral("/nube/user/paciente/3"), 200, "{\"listaSeguimientosPaciente\":[]}");
    bool answered = false;
    {
        // The inner block destroys the screen right after the call starts, before this thread
        // processes events. The flag is declared outside it, so a late callback would still write
        // to a live variable.
        QObject screen;
        LeerSeguimientosPacienteAsync(&screen, 3, QStringLiteral("+34600"), false,
                                      [&](const QList<SeguimientoPaciente>&, const QString&) { answered = true; });
    }
    ASSERT_TRUE(waitFor([] { return cloudCallsRunning() == 0; }));
    // A callback may still be queued when the count reaches 0. Delivering the pending events first
    // is what gives the check below its meaning.
    flushEvents();
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace qorv::test

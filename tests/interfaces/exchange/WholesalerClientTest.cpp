#include "ExchangeFixture.h"

#include "data/MemTable.h"
#include "interfaces/exchange/WholesalerClient.h"
#include "support/LoopbackPort.h"
#include "support/http/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qorv::test {
namespace {

constexpr char kPath[] = "/Restful/webrestful/service/getProductosPaciente";

struct Recorded {
    QStringList errors, plains, pages;
    WholesalerPrompts prompts()
    {
        return {[this](const QString& t) { errors << t; }, [this](const QString& t) { plains << t; },
                [this](const QString& t) { pages << t; }};
    }
};

class WholesalerTest : public ::testing::Test {
protected:
    WholesalerSettings settings()
    {
        WholesalerSettings s;
        s.url = server.url(QString::fromLatin1(kPath));
        s.cooperador = QStringLiteral("4321");
        s.usuario = QStringLiteral("farmacia");
        s.password = QStringLiteral("1234");
        s.timeoutMs = 5000;
        return s;
    }
    LoopbackHttpServer server;
    Recorded seen;
};

TEST_F(WholesalerTest, ReplyRowsBecomeDispensationLines)
{
    server.answer(
        "POST", QString::fromLatin1(kPath), 200,
        R"([{"iUnidades":2,"codArticulo":"8470007001234","nomArticulo":"ENALAPRIL","clote":"","dCaducidad":"0","cfecha":"00000000000000"},
                      {"iUnidades":0,"codArticulo":"7000012","nomArticulo":"NADA"},
                      {"iUnidades":null,"codArticulo":"7000012"},
                      {"iUnidades":"3","codArticulo":"7000012","nomArticulo":"SINTROM","clote":"L1","dCaducidad":"261231","cfecha":"20240304101112"},
                      {"iUnidades":1,"codArticulo":"123456789012","nomArticulo":"RARO","clote":"L2","dCaducidad":"","cfecha":"20240305000000"}])");
    MemTable lines;
    Cofares_GetLineasPaciente(9, QStringLiteral("20240301000000"), QStringLiteral("20240331000000"), lines,
                              QStringLiteral("12345678Z"), settings(), seen.prompts());
    ASSERT_EQ(lines.rowCount(), 3);
    EXPECT_EQ(lines.value(0, QStringLiteral("IdMedicamentoInt")).toString(), QStringLiteral("7001234"));
    EXPECT_EQ(lines.value(0, QStringLiteral("Lote")).toString(), QStringLiteral("*****"));
    EXPECT_EQ(lines.value(0, QStringLiteral("Fcaducidad")).toDate(), QDate(2500, 12, 31));
    EXPECT_TRUE(lines.value(0, QStringLiteral("FVenta")).isNull());
    EXPECT_EQ(lines.value(0, QStringLiteral("iDPaciente")).toInt(), 9);
    EXPECT_EQ(lines.value(1, QStringLiteral("IdMedicamentoInt")).toString(), QStringLiteral("7000012"));
    EXPECT_EQ(lines.value(1, QStringLiteral("iUnidades")).toInt(), 3);
    EXPECT_EQ(lines.value(1, QStringLiteral("FVenta")).toDateTime(), QDateTime(QDate(2024, 3, 4), QTime(10, 11, 12)));
    EXPECT_EQ(lines.value(2, QStringLiteral("IdMedicamentoInt")).toString(), QStringLiteral("-999999"));

    const auto requests = server.recorded();
    ASSERT_EQ(requests.size(), 1);
    // Basic authentication with the digest of the password, never the password.
    EXPECT_EQ(requests[0].headers.value("authorization"),
              "Basic " + (QStringLiteral("farmacia:") + MD5HexLower(QStringLiteral("1234"))).toUtf8().toBase64());
    EXPECT_FALSE(requests[0].body.contains("12345678Z"));
    EXPECT_TRUE(requests[0].body.startsWith(
        QByteArray(
            R"({"cooperador":"4321","fechaDesde":"20240301000000","fechaHasta":"20240331000000","pacientemd5":")")
        + MD5HexLower(QStringLiteral("12345678Z")).toLatin1() + R"(","pagina":"1","numlineas":"1000"})"));
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
}

TEST_F(WholesalerTest, FailuresAreToldAndLeaveTheLinesEmpty)
{
    struct Case {
        int status;
        QByteArray body;
        bool plain; // the unexpected-reply box rather than the error message
    } cases[] = {
        {200, "<html>no</html>", true},
        {200, R"({"iUnidades":1})", true},
        {500, "<html><body>Error</body></html>", false},
        {200, R"([{"iUnidades":1,"codArticulo":"7000012","dCaducidad":"0","cfecha":"2024XX04101112"}])", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.answer("POST", QString::fromLatin1(kPath), c.status, c.body);
        seen = {};
        MemTable lines;
        Cofares_DefLineasFields(lines);
        lines.append({{QStringLiteral("iUnidades"), 1}});
        EXPECT_THROW(
            Cofares_GetLineasPaciente(1, QString(), QString(), lines, QStringLiteral("X"), settings(), seen.prompts()),
            WholesalerError);
        EXPECT_EQ(lines.rowCount(), 0);
        EXPECT_EQ(seen.plains.size(), c.plain ? 1 : 0);
        EXPECT_EQ(seen.errors.size(), c.plain ? 0 : 1);
    }
}

TEST_F(WholesalerTest, ConnectionTestAnswersByStatus)
{
    server.answer("POST", QString::fromLatin1(kPath), 200, "[]");
    EXPECT_EQ(Cofares_TestConexion(settings(), seen.prompts()), 0);
    const QJsonObject sent = QJsonDocument::fromJson(server.recorded().last().body).object();
    EXPECT_EQ(sent.keys().size(), 4);
    EXPECT_EQ(sent.value(QStringLiteral("fechaDesde")).toString(), QStringLiteral("20150501000000"));

    server.answer("POST", QString::fromLatin1(kPath), 400, "{'message':'Cooperador no valido'}");
    EXPECT_EQ(Cofares_TestConexion(settings(), seen.prompts()), 400);
    EXPECT_EQ(seen.errors, QStringList{QStringLiteral("Cooperador no valido")});

    server.answer("POST", QString::fromLatin1(kPath), 401, "");
    EXPECT_EQ(Cofares_TestConexion(settings(), seen.prompts()), 401);
    EXPECT_EQ(seen.errors.size(), 1);
    EXPECT_TRUE(seen.pages.isEmpty());

    server.answer("POST", QString::fromLatin1(kPath), 500, "<html><body>Caido</body></html>", "text/html");
    EXPECT_EQ(Cofares_TestConexion(settings(), seen.prompts()), 500);
    ASSERT_EQ(seen.pages.size(), 1);
    EXPECT_TRUE(seen.pages[0].contains(QStringLiteral("Caido")));

    WholesalerSettings closed = settings();
    closed.url = QStringLiteral("http://127.0.0.1:%1/x").arg(closedLoopbackPort());
    EXPECT_THROW(Cofares_TestConexion(closed, seen.prompts()), WholesalerError);
}

} // namespace
} // namespace qorv::test

// The cloud client: the reply text convention, the endpoint, the login's
// body and headers, the headers of each route, what happens without a tax
// id, refused peers and redirects, masked secrets and one box per run of
// failures.
#include "interfaces/cloud/CloudFixture.h"
#include "interfaces/cloud/CloudLoads.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Checks the cloud client from its text helpers up to the requests on the wire. Replies are handed
// on as plain text, so the first tests fix how such a text is sorted and built. The later ones
// point the settings at local servers, make a call and compare the returned text, the recorded
// requests and the messages shown. A request without a fit address, tax id or table token is not
// sent. Messages are counted per run of failures, and a request that succeeds ends the run.
TEST(CloudReply, LengthDecidesBetweenFailureCodeAndReply)
{
    struct Case {
        QString text;
        CloudReplyKind kind;
    };
    // The limit lies between five and six characters: "12345" is still a failure code and "123456"
    // already a reply, although both are only digits.
    const Case cases[] = {
        {QString(), CloudReplyKind::Empty},
        {QStringLiteral("1"), CloudReplyKind::Failure},
        {QStringLiteral("0"), CloudReplyKind::Failure},
        {QStringLiteral("-1"), CloudReplyKind::Failure},
        {QStringLiteral("404"), CloudReplyKind::Failure},
        {QStringLiteral("12345"), CloudReplyKind::Failure},
        {QStringLiteral("123456"), CloudReplyKind::Reply},
        {QStringLiteral("[{\"a\":1}]"), CloudReplyKind::Reply},
    };
    for (const Case& c : cases)
        EXPECT_EQ(claseRespuesta(c.text), c.kind) << c.text.toStdString();
}

TEST(CloudTexts, TakeTimesAsFourHoursAndMinutes)
{
    struct Case {
        QString horas;
        QStringList items;
    };
    // Entries end at a semicolon and the first four digits of each become the time, so
    // "0730|0|Desayuno" gives "07:30". An empty text gives the four default times, but a text with
    // only two entries gives ":" for the other two.
    const Case cases[] = {
        {QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|"), {"08:00", "12:00", "19:00", "23:00"}},
        {QString(), {"08:00", "12:00", "19:00", "23:00"}},
        // Captions do not shift the times.
        {QStringLiteral("0730|0|Desayuno;1330|1|Comida;2030|2|Cena;2330|3|Noche;"),
         {"07:30", "13:30", "20:30", "23:30"}},
        {QStringLiteral("0900|0|;1400|1|;"), {"09:00", "14:00", ":", ":"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HorasDosisJSON(c.horas), c.items) << c.horas.toStdString();
}

TEST(CloudTexts, StateWordOfALoad)
{
    struct Case {
        const char* entrega;
        const char* retorno;
        const char* estado;
    };
    // The delivery date decides first; a return date changes the word only when there is no
    // delivery date.
    const Case cases[] = {
        {"", "", "Preparado"},
        {"2024-03-11", "", "Entregado"},
        {"", "2024-03-18", "Retornado"},
        {"2024-03-11", "2024-03-18", "Entregado"}, // delivered and returned
    };
    for (const Case& c : cases)
        EXPECT_EQ(EstadoCargaWeb(QString::fromLatin1(c.entrega), QString::fromLatin1(c.retorno)),
                  QString::fromLatin1(c.estado));
}

TEST(CloudTexts, SecretsAreMaskedWhereverTheyStand)
{
    // The activation code holds an escaped quote: a mask that stopped there would leave the rest
    // of the value behind and break the JSON. One token sits inside an array, so the masking must
    // reach nested objects too.
    const QString body = QStringLiteral(
        "{\"activationCode\":\"A-1\\\"x\",\"nif\":\"B1\",\"jwtToken\":\"eyJ.abc\",\"cargas\":[{\"token\":\"tk\"}],"
        "\"blisterToken\":\"bt\"}");
    const QString masked = maskSecrets(body);
    // The two short secrets are looked for with their quotes, so that the same letters inside
    // another word do not count.
    for (const char* secret : {"A-1", "eyJ.abc", "\"tk\"", "\"bt\""})
        EXPECT_FALSE(masked.contains(QLatin1String(secret))) << secret << " in " << masked.toStdString();
    EXPECT_TRUE(masked.contains(QLatin1String("\"nif\":\"B1\"")));
    EXPECT_TRUE(QJsonDocument::fromJson(masked.toUtf8()).isObject()) << masked.toStdString();
}

class CloudClientTest : public CloudFixture {};

TEST_F(CloudClientTest, EndpointFollowsTheTwoSwitches)
{
    // One address is written without the final slash and one with it; UrlBaseNube must give both
    // with exactly one, since routes are appended directly.
    inikeys::CloudProduction.write(QStringLiteral("https://127.0.0.1:9/prod"));
    inikeys::CloudStaging.write(QStringLiteral("https://127.0.0.1:9/staging/"));
    struct Case {
        int web, prod;
        const char* base;
        bool active;
    };
    // WebQorv alone decides whether the web is active. ProdQorv picks the production address even
    // with the web off, as in {0, 1}; with both at 0 the base is empty.
    const Case cases[] = {
        {0, 0, "", false},
        {1, 0, "https://127.0.0.1:9/staging/", true},
        {0, 1, "https://127.0.0.1:9/prod/", false},
        {1, 1, "https://127.0.0.1:9/prod/", true},
    };
    for (const Case& c : cases) {
        inikeys::WebQorv.write(c.web);
        inikeys::ProdQorv.write(c.prod);
        EXPECT_EQ(UrlBaseNube(), QString::fromLatin1(c.base)) << c.web << c.prod;
        EXPECT_EQ(EsWebActiva(), c.active) << c.web << c.prod;
    }
    // Switched off, every operation reports a service that is not configured.
    inikeys::WebQorv.write(0);
    inikeys::ProdQorv.write(0);
    EXPECT_EQ(AutenticarSync(QStringLiteral("B1"), QStringLiteral("C")), QString());
    EXPECT_EQ(SyncCargasPaciente(1, {}, {}, {}), 2);
    EXPECT_TRUE(server->server().recorded().isEmpty());
}

TEST_F(CloudClientTest, LoginSendsCodeAndTaxIdWithoutAuthorizationAndGivesTheQuotedToken)
{
    server->server().answer("POST", QStringLiteral("/nube/sync/auth"), 200,
                            "{\"jwtToken\":\"eyJhbGciOi.secret\",\"other\":1}");
    // The token comes back with its JSON quotes still around it, and callers must expect them.
    EXPECT_EQ(AutenticarSync(QStringLiteral("B87654321"), QStringLiteral("ACT-\"9\"")),
              QStringLiteral("\"eyJhbGciOi.secret\""));
    const auto seen = requestsTo(QStringLiteral("/nube/sync/auth"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "{\"activationCode\":\"ACT-\\\"9\\\"\",\"nif\":\"B87654321\"}");
    // The login is what obtains the token, so it carries neither the authorization nor the
    // pharmacy header; the tax id goes in the body.
    EXPECT_FALSE(seen[0].headers.contains("authorization"));
    EXPECT_FALSE(seen[0].headers.contains("x-pharmacy-id"));
    EXPECT_TRUE(seen[0].headers.value("content-type").startsWith("application/json"));
}

TEST_F(CloudClientTest, LoginFailuresAsCodesAndAReplyWithoutTokenAsAnError)
{
    server->server().answer("POST", QStringLiteral("/nube/sync/auth"), 404, "no");
    EXPECT_EQ(AutenticarSync(QStringLiteral("B1"), QStringLiteral("X")), QStringLiteral("404"));
    // These replies have status 200 but no jwtToken. Even "{}", short enough to pass for a failure
    // code by its length, must throw.
    for (const QByteArray& odd : {QByteArray("{\"token\":\"abc\"}"), QByteArray("{}"), QByteArray("[1,2,3,4]")}) {
        server->server().answer("POST", QStringLiteral("/nube/sync/auth"), 200, odd);
        EXPECT_THROW(AutenticarSync(QStringLiteral("B1"), QStringLiteral("X")), CloudReplyError) << odd.constData();
    }
    pointCloudAt(QStringLiteral("https://127.0.0.1:1/nube/")); // nobody listens
    // No connection means no HTTP status, so the text is "-1" instead of a code such as "404".
    EXPECT_EQ(AutenticarSync(QStringLiteral("B1"), QStringLiteral("X")), QStringLiteral("-1"));
}

TEST_F(CloudClientTest, AnAddressThatIsNotHttpsGetsNothingAndTheMessageNamesItsSetting)
{
    // The token and the pharmacy's tax id never travel in the clear: a plain
    // server gets no request, whichever setting points at it.
    HttpServerThread plain;
    // The plain server would answer 200, so an empty record means that the client held the request
    // back.
    plain->setDefaultStatus(200);
    struct Case {
        const char* setting;
        std::function<QString()> call;
    };
    const QString url = plain->url(QStringLiteral("/nube/"));
    const Case cases[] = {
        {"NUBEPRUEBAS",
         [&] {
             pointCloudAt(url);
             return PostJSON(QStringLiteral("{}"), UrlBaseNube() + QStringLiteral("sync/carga"), true);
         }},
        {"NUBEPRODUCCION",
         [&] {
             // Both addresses are good at first and then only the production one is replaced, so
             // the message has to name that setting.
             pointCloudAt(server->server().url(QStringLiteral("/nube/")), 1, 1);
             inikeys::CloudProduction.write(url);
             return GetJSON(QStringLiteral("1"), UrlBaseNube() + QStringLiteral("user/paciente"), true, true);
         }},
        {"AIRTABLEURL",
         [&] {
             inikeys::TableServiceUrl.write(plain->url(QStringLiteral("/tablas")));
             return PatchJSON(kRutaTablas, QStringLiteral("{}"), TablaPacienteCategoria(), true);
         }},
    };
    for (const Case& c : cases) {
        messages.clear();
        // Nothing comes back but what a request not sent gives.
        const QString text = c.call();
        // Posts and patches that are not sent give "0"; a get may give the empty list instead.
        EXPECT_TRUE(text == QStringLiteral("0") || text == kListaVacia) << c.setting << " " << text.toStdString();
        EXPECT_TRUE(plain->recorded().isEmpty()) << c.setting;
        EXPECT_EQ(shown().filter(QString::fromLatin1(c.setting)).size(), 1) << shown().join('|').toStdString();
        // One box per run of failures: the next case shows its own.
        pointCloudAt(server->server().url(QStringLiteral("/nube/")));
        server->server().setDefaultStatus(200);
        PostJSON(QStringLiteral("{}"), UrlBaseNube() + QStringLiteral("x"), true);
    }
    // The login says why, naming the setting, and sends nothing.
    pointCloudAt(url);
    // The login reports this case by throwing, unlike the calls above, which return a text.
    // Reaching the line after it is a failure of the test.
    try {
        AutenticarSync(QStringLiteral("B1"), QStringLiteral("X"));
        ADD_FAILURE() << "a plain address is refused";
    } catch (const CloudReplyError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("NUBEPRUEBAS"))) << e.what();
    }
    EXPECT_TRUE(plain->recorded().isEmpty());
}

TEST_F(CloudClientTest, HeadersAndAddressOfEachRoute)
{
    inikeys::TableServiceUrl.write(server->server().url(QStringLiteral("/tablas")));
    inikeys::TableServiceBase.write(QStringLiteral("appBASE"));
    // Stored enciphered, as the client expects to read it; the headers below must show the
    // deciphered text.
    inikeys::TableServiceToken.writeEnciphered(QStringLiteral("patTABLETOKEN0001"));
    server->server().setDefaultStatus(200);
    const QString base = UrlBaseNube();
    EXPECT_EQ(PostJSON(QStringLiteral("{}"), base + QStringLiteral("log/activity"), true), QStringLiteral("OK"))
        << "a short body is read as it stands";
    // The first argument becomes the last part of the path: "42" gives /nube/user/paciente/42.
    // With kRutaTablas the address is built from the table service's own settings instead.
    GetJSON(QStringLiteral("42"), base + QStringLiteral("user/paciente"), true, false);
    GetJSON(kRutaTablas, TablaPacienteCategoria() + QStringLiteral("?x=1"), true, false);
    PatchJSON(kRutaTablas, QStringLiteral("{}"), TablaPacienteCategoria(), true);
    // The last argument is false here, and neither the authorization nor the pharmacy header may
    // appear.
    PostJSON(QStringLiteral("{}"), base + QStringLiteral("sync/auth"), false);

    struct Expected {
        const char* method;
        const char* path;
        const char* authorization; // nullptr: none
        bool pharmacy;
    };
    // In the order of the calls above, since the loop matches them by index. The table service
    // gets its own token and never the pharmacy's tax id.
    const Expected expected[] = {
        {"POST", "/nube/log/activity", "Bearer tok-farmacia-77", true},
        {"GET", "/nube/user/paciente/42", "Bearer tok-farmacia-77", true},
        {"GET", "/tablas/v0/appBASE/PacienteCategoria", "Bearer patTABLETOKEN0001", false},
        {"PATCH", "/tablas/v0/appBASE/PacienteCategoria", "Bearer patTABLETOKEN0001", false},
        {"POST", "/nube/sync/auth", nullptr, false},
    };
    const auto seen = server->server().recorded();
    // Must stop the test when the counts differ, or the loop could read past the end of expected.
    ASSERT_EQ(seen.size(), int(std::size(expected)));
    for (int i = 0; i < seen.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(seen[i].method, e.method) << i;
        EXPECT_EQ(seen[i].path, QString::fromLatin1(e.path)) << i;
        // value() gives an empty array for a header that is absent, which is why nullptr is
        // compared with an empty QByteArray.
        EXPECT_EQ(seen[i].headers.value("authorization"), e.authorization ? QByteArray(e.authorization) : QByteArray())
            << i;
        EXPECT_EQ(seen[i].headers.value("x-pharmacy-id"), e.pharmacy ? QByteArray("B12345678") : QByteArray()) << i;
    }
}

TEST_F(CloudClientTest, WithoutTheTaxIdNothingLeavesTheProgram)
{
    // The server would accept anything, so only the absent tax id can explain that nothing is
    // recorded.
    server->server().setDefaultStatus(200);
    setNif(QString());
    const QString base = UrlBaseNube();
    EXPECT_EQ(PostJSON(QStringLiteral("{}"), base + QStringLiteral("sync/carga"), true), QStringLiteral("0"));
    // The table service is held back too, although its requests carry no pharmacy header.
    EXPECT_EQ(PatchJSON(kRutaTablas, QStringLiteral("{}"), TablaPacienteCategoria(), true), QStringLiteral("0"));
    // A get returns a well-formed empty list, so whoever reads it finds no entries instead of a
    // bare code.
    EXPECT_EQ(GetJSON(QStringLiteral("1"), base + QStringLiteral("user/paciente"), true, true),
              QStringLiteral("{\"listaSeguimientosPaciente\":[]}"));
    EXPECT_TRUE(server->server().recorded().isEmpty());
    EXPECT_TRUE(shown().contains(QStringLiteral("Hay que introducir el NIF de la farmacia en Preferencias")));
}

// A new installation: no tax id stored yet. CONECTAR authenticates with the
// one typed (it travels in the body, no pharmacy header); none typed sends
// nothing.
TEST_F(CloudClientTest, TheLoginOfANewInstallationAuthenticatesWithTheTaxIdTyped)
{
    setNif(QString());
    server->server().answer("POST", QStringLiteral("/nube/sync/auth"), 200, "{\"jwtToken\":\"eyJ.nuevo\"}");
    EXPECT_EQ(AutenticarSync(QStringLiteral("B12345678"), QStringLiteral("COD-1")), QStringLiteral("\"eyJ.nuevo\""));
    const auto seen = requestsTo(QStringLiteral("/nube/sync/auth"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].body, "{\"activationCode\":\"COD-1\",\"nif\":\"B12345678\"}");
    EXPECT_FALSE(seen[0].headers.contains("x-pharmacy-id"));

    try {
        // Spaces alone count as no tax id: the call throws before sending, so the count of
        // requests stays at 1.
        AutenticarSync(QStringLiteral("  "), QStringLiteral("COD-1"));
        ADD_FAILURE() << "a login without a tax id was sent";
    } catch (const CloudReplyError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("NIF"))) << e.what();
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/nube/sync/auth")).size(), 1);
}

// A stored table-service token that cannot be deciphered is told and never
// sent as an empty "Bearer".
TEST_F(CloudClientTest, AnUnreadableTableServiceTokenSendsNothing)
{
    inikeys::TableServiceUrl.write(server->server().url(QStringLiteral("/tablas")));
    inikeys::TableServiceBase.write(QStringLiteral("appBASE"));
    // Written without enciphering, so deciphering it yields nothing. The ASSERT below confirms
    // this first, as otherwise the test would prove nothing.
    inikeys::TableServiceToken.write(QStringLiteral("ABC"));
    ASSERT_TRUE(TokenTablas().isEmpty());
    server->server().setDefaultStatus(200);
    GetJSON(kRutaTablas, TablaPacienteCategoria(), true, true);
    PatchJSON(kRutaTablas, QStringLiteral("{}"), TablaPacienteCategoria(), true);
    EXPECT_TRUE(server->server().recorded().isEmpty());
    EXPECT_TRUE(shown().join(u'|').contains(QStringLiteral("token del servicio de tablas")))
        << shown().join(u'|').toStdString();
}

TEST_F(CloudClientTest, FailuresGiveTheStatusOrMinusOne)
{
    const QString base = UrlBaseNube();
    struct Case {
        const char* name;
        std::function<void(LoopbackHttpServer&)> arrange;
        const char* text;
    };
    // An empty raw answer carries no HTTP status and so gives "-1". For the redirect no exact text
    // is asked for: it must only read as a failure, and the target must get no request.
    const Case cases[] = {
        {"500", [](LoopbackHttpServer& s) { s.serveStatus(QStringLiteral("/nube/x"), 500); }, "500"},
        {"dropped", [](LoopbackHttpServer& s) { s.serveRaw(QStringLiteral("/nube/x"), QByteArray()); }, "-1"},
        {"redirect elsewhere",
         [](LoopbackHttpServer& s) { s.serveRedirect(QStringLiteral("/nube/x"), QStringLiteral("/other/x")); }, ""},
    };
    for (const Case& c : cases) {
        // The request count for the redirect target must start from zero in each case.
        server->server().clearRequests();
        c.arrange(server->server());
        const QString text = PostJSON(QStringLiteral("{}"), base + QStringLiteral("x"), true);
        EXPECT_EQ(claseRespuesta(text), CloudReplyKind::Failure) << c.name << " " << text.toStdString();
        if (*c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(server->server().requestCount(QStringLiteral("/other/x")), 0) << c.name;
    }
}

TEST_F(CloudClientTest, AnUntrustedCertificateIsRefusedAndATrustedOneServes)
{
    trusted.reset(); // the fake cloud's certificate names the same host
    const ThrowawayCertificate cert = makeThrowawayCertificate();
    ASSERT_FALSE(cert.isNull());
    HttpServerThread tls(cert.certificate, cert.key);
    tls->setDefaultStatus(200);
    tls->answer("POST", QStringLiteral("/nube/x"), 200, "accepted!");
    pointCloudAt(tls->url(QStringLiteral("/nube/")));
    // The handshake is refused before any HTTP status exists, hence "-1", the same as when nobody
    // listens.
    EXPECT_EQ(PostJSON(QStringLiteral("{}"), UrlBaseNube() + QStringLiteral("x"), true), QStringLiteral("-1"));
    // The only change between the two posts: server, address and body stay the same, so the
    // different result comes from the trust alone.
    TrustedCertificate trust(cert.certificate);
    EXPECT_EQ(PostJSON(QStringLiteral("{}"), UrlBaseNube() + QStringLiteral("x"), true), QStringLiteral("accepted!"));
}

TEST_F(CloudClientTest, ARunOfFailuresShowsEachDistinctMessageOnceUntilARequestSucceeds)
{
    const QString base = UrlBaseNube();
    server->server().serve(QStringLiteral("/nube/ok"), "fine, thanks");
    server->server().serveStatus(QStringLiteral("/nube/bad"), 500);
    const auto post = [&](const char* route) {
        return PostJSON(QStringLiteral("{}"), base + QString::fromLatin1(route), true);
    };
    // Ends any earlier run, so the count taken next is a clean starting point.
    post("ok");
    const int before = int(shown().size());
    // Three equal failures add one message. The success after them starts a new run, so the same
    // failure is shown again and the total is before + 2.
    post("bad");
    post("bad");
    post("bad");
    EXPECT_EQ(shown().size(), before + 1);
    post("ok");
    post("bad");
    EXPECT_EQ(shown().size(), before + 2);
    // A different failure in the same run is shown too, once: the missing
    // tax id after the refused posts is not swallowed.
    const QString sinNif = QStringLiteral("Hay que introducir el NIF de la farmacia en Preferencias");
    setNif(QString());
    // Not sent for want of a tax id, which is a different message in the run still open from the
    // last refused post. It is shown once for the two calls, giving before + 3.
    post("bad");
    post("bad");
    EXPECT_EQ(shown().size(), before + 3);
    EXPECT_EQ(shown().filter(sinNif).size(), 1);
    // No message shown during the test may contain the pharmacy's token.
    for (const QString& m : shown())
        EXPECT_FALSE(m.contains(QLatin1String("tok-farmacia-77")));
}

} // namespace
} // namespace qorv::test

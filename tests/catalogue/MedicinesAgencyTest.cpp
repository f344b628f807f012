// The medicines agency lookup: its JSON replies, the service's instants,
// and the four requests over HTTPS to a loopback server with a throw-away
// certificate (trusted or not, failing in each way a service can).
#include "base/LoopbackGuard.h"
#include "catalogue/MedicinesAgency.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qorv::test {
namespace {

// A full reply in the shape the service sends, used both by the parsing test and as the body
// served over HTTPS. Some details are there for a reason: the second ATC entry has no name, to
// show a missing key, and notas and psum are true while materialesInf is false, which decides the
// further requests a lookup makes.
const QByteArray kMedicamento = R"({
  "nregistro": "65432", "nombre": "IBUPROFENO QORV 600 mg", "pactivos": "IBUPROFENO",
  "labtitular": "Laboratorio Q", "cpresc": "Con receta", "comerc": true, "conduc": false,
  "triangulo": true, "huerfano": false, "biosimilar": false, "ema": false, "psum": true,
  "materialesInf": false, "notas": true,
  "docs": [ {"tipo": 1, "url": "https://cima.example/ft.pdf", "urlHtml": "https://cima.example/ft.html", "secc": true},
            {"tipo": 2, "url": "https://cima.example/p.pdf", "urlHtml": "https://cima.example/p.html"} ],
  "atcs": [ {"codigo": "M01A", "nombre": "ANTIINFLAMATORIOS", "nivel": 3}, {"codigo": "M01AE01"} ],
  "principiosActivos": [ {"id": 1, "codigo": "1234", "nombre": "IBUPROFENO", "cantidad": "600", "unidad": "mg", "orden": 1} ],
  "excipientes": [ {"id": 7, "nombre": "LACTOSA", "cantidad": "12", "unidad": "mg", "orden": 2} ],
  "viasAdministracion": [ {"id": 48, "nombre": "VÍA ORAL"} ],
  "formaFarmaceutica": {"id": 1, "nombre": "COMPRIMIDO RECUBIERTO"},
  "formaFarmaceuticaSimplificada": {"id": 2, "nombre": "COMPRIMIDO"}
})";

// The instant 01/01/2020 00:00 UTC and 01/07/2020 00:00 UTC in milliseconds.
constexpr qint64 kWinterMs = 1577836800000;
constexpr qint64 kSummerMs = 1593561600000;

// Sets the time zone of the whole process to Madrid for each test, so that the local times
// expected below do not depend on the machine, and puts the former setting back afterwards.
class MadridTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // Remembers whether TZ existed at all, since an unset TZ and an empty one mean different
        // things to the C library. The text is copied because the pointer from getenv may no
        // longer be good after setenv.
        m_had = tz != nullptr;
        m_old = tz ? tz : "";
        setenv("TZ", "Europe/Madrid", 1);
        // Makes the C library read the variable again; the same is needed after it is restored.
        tzset();
    }
    void TearDown() override
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Midnight UTC is 01:00 in Madrid in January and 02:00 in July. Using today's offset for both
// dates would get one of them wrong by an hour, depending on the season in which the test runs.
TEST_F(MadridTime, FechaEpocaTakesTheOffsetOfItsOwnDate)
{
    // FechaEpoca takes seconds and the service sends milliseconds, hence the division.
    const QDateTime winter = FechaEpoca(kWinterMs / 1000);
    EXPECT_EQ(winter.date(), QDate(2020, 1, 1));
    EXPECT_EQ(winter.time(), QTime(1, 0));
    const QDateTime summer = FechaEpoca(kSummerMs / 1000);
    EXPECT_EQ(summer.date(), QDate(2020, 7, 1));
    EXPECT_EQ(summer.time(), QTime(2, 0));
}

// The reply comes in two shapes with different rules. A bare list keeps its first note, with the
// date; an object with "Notas" keeps all its notes but leaves their dates invalid, even where one
// is sent.
TEST_F(MadridTime, NotesKeepTheFirstOfAListWithItsDate)
{
    const QByteArray list = "[{\"tipo\":1,\"num\":\"N1\",\"referencia\":\"R1\",\"asunto\":\"Primera [aviso]\",\"url\":"
                            "\"https://x/1\",\"fecha\":"
        + QByteArray::number(kWinterMs)
        + "},"
          "{\"tipo\":2,\"num\":\"N2\"},{\"tipo\":3,\"num\":\"N3\"}]";
    QList<CimaNota> notas;
    ASSERT_TRUE(LeerNotasCima(list, notas, nullptr));
    ASSERT_EQ(notas.size(), 1);
    EXPECT_EQ(notas[0].num, QStringLiteral("N1"));
    EXPECT_EQ(notas[0].asunto, QStringLiteral("Primera [aviso]")) << "brackets inside texts survive";
    EXPECT_EQ(notas[0].fecha, QDateTime(QDate(2020, 1, 1), QTime(1, 0)));

    ASSERT_TRUE(LeerNotasCima(R"({"Notas":[{"tipo":1,"num":"A","fecha":1577836800000},{"tipo":2,"referencia":"B"}]})",
                              notas, nullptr));
    ASSERT_EQ(notas.size(), 2);
    EXPECT_FALSE(notas[0].fecha.isValid()) << "the notes of such a list get no date";
    EXPECT_EQ(notas[1].referencia, QStringLiteral("B"));
    EXPECT_TRUE(notas[1].num.isEmpty());

    // An object that is neither a note list nor a note with a type is read successfully as no
    // notes. The two notes left from the call before are gone, so the reader empties the list it
    // is given.
    ASSERT_TRUE(LeerNotasCima(R"({"num":"no type"})", notas, nullptr));
    EXPECT_TRUE(notas.isEmpty());
    ASSERT_TRUE(LeerNotasCima("[]", notas, nullptr));
    EXPECT_TRUE(notas.isEmpty());
}

TEST_F(MadridTime, SupplyProblemsAndMaterials)
{
    QList<CimaSuministro> s;
    ASSERT_TRUE(LeerSuministroCima("{\"resultados\":[{\"nombre\":\"X\",\"fini\":" + QByteArray::number(kSummerMs)
                                       + ",\"observ\":\"Sin fecha de fin\"}]}",
                                   s, nullptr));
    ASSERT_EQ(s.size(), 1);
    // The instant is 02:00 on 1 July in Madrid, so the day is the same as in UTC. The end date is
    // missing from the reply and gives an invalid QDate, which is how a problem with no known end
    // is recognised.
    EXPECT_EQ(s[0].fini, QDate(2020, 7, 1));
    EXPECT_FALSE(s[0].ffin.isValid());
    EXPECT_EQ(s[0].observ, QStringLiteral("Sin fecha de fin"));
    QList<CimaMaterial> m;
    ASSERT_TRUE(LeerMaterialesCima(R"({"listaDocsPaciente":[{"nombre":"Guia","url":"https://x/g"}]})", m, nullptr));
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].nombre, QStringLiteral("Guia"));
    EXPECT_FALSE(m[0].fecha.isValid());
}

TEST(MedicinesAgency, MedicationReplyFillsEveryField)
{
    CimaMedicamento m;
    ASSERT_TRUE(LeerMedicamentoCima(kMedicamento, m, nullptr));
    EXPECT_EQ(m.nombre, QStringLiteral("IBUPROFENO QORV 600 mg"));
    EXPECT_EQ(m.nregistro, QStringLiteral("65432"));
    EXPECT_TRUE(m.comerc);
    EXPECT_FALSE(m.conduc);
    EXPECT_TRUE(m.triangulo);
    EXPECT_TRUE(m.psum);
    EXPECT_TRUE(m.notas);
    EXPECT_FALSE(m.materialesInf);
    ASSERT_EQ(m.docs.size(), 2);
    // Looks the document up by its type number and returns its HTML address, not the PDF one. A
    // type that is not in the list gives an empty text.
    EXPECT_EQ(DocumentoCima(m.docs, 1), QStringLiteral("https://cima.example/ft.html"));
    EXPECT_EQ(DocumentoCima(m.docs, 2), QStringLiteral("https://cima.example/p.html"));
    EXPECT_TRUE(DocumentoCima(m.docs, 3).isEmpty());
    ASSERT_EQ(m.atcs.size(), 2);
    EXPECT_EQ(m.atcs[0].nivel, 3);
    EXPECT_TRUE(m.atcs[1].nombre.isEmpty()) << "a missing key gives an empty field";
    ASSERT_EQ(m.principiosActivos.size(), 1);
    EXPECT_EQ(m.principiosActivos[0].cantidad, QStringLiteral("600"));
    EXPECT_EQ(m.excipientes[0].nombre, QStringLiteral("LACTOSA"));
    EXPECT_EQ(m.viasAdministracion[0].nombre, QStringLiteral("VÍA ORAL"));
    EXPECT_EQ(m.formaFarmaceutica, QStringLiteral("COMPRIMIDO RECUBIERTO"));
    EXPECT_EQ(m.formaFarmaceuticaSimplificada, QStringLiteral("COMPRIMIDO"));

    // The registration number arrives here as a JSON number and is still read as the text "123".
    // The record is the one filled above, so the empty name also shows that old fields are
    // cleared.
    ASSERT_TRUE(LeerMedicamentoCima(R"({"nregistro": 123})", m, nullptr));
    EXPECT_TRUE(m.nombre.isEmpty());
    EXPECT_EQ(m.nregistro, QStringLiteral("123"));
    EXPECT_TRUE(m.formaFarmaceutica.isEmpty());

    QString error;
    // A page of HTML is not JSON, and "[1,2]" is JSON but not an object. Both are refused, unlike
    // an object with missing keys, which is read with empty fields.
    EXPECT_FALSE(LeerMedicamentoCima("<html>busy</html>", m, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(LeerMedicamentoCima("[1,2]", m, &error));
}

TEST(MedicinesAgency, OnlyHttpsDocumentsAreOpened)
{
    QList<QUrl> opened;
    // Replaces the browser with a list, so nothing is really opened. The real opener is put back
    // before the ASSERT below, which could otherwise leave the test with an opener that refers to
    // a list no longer alive.
    setCimaDocumentOpener([&](const QUrl& u) { opened << u; });
    EXPECT_TRUE(AbrirDocumentoCima(QStringLiteral("https://cima.example/ft.html")));
    EXPECT_FALSE(AbrirDocumentoCima(QStringLiteral("http://cima.example/ft.html")));
    EXPECT_FALSE(AbrirDocumentoCima(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(AbrirDocumentoCima(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(AbrirDocumentoCima(QString()));
    setCimaDocumentOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), QStringLiteral("cima.example"));
}

// Each test gets a new certificate and a new local HTTPS server. The server starts with nothing to
// serve, and the client trusts the certificate while the object returned by trust() is held, so a
// test sets up both before its lookup.
class AgencyOverHttps : public ::testing::Test {
protected:
    void SetUp() override
    {
        cert = makeThrowawayCertificate();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // server pointer without checking it.
        ASSERT_FALSE(cert.isNull());
        server = std::make_unique<LoopbackHttpServer>(cert.certificate, cert.key);
        ASSERT_TRUE(server->listening());
    }
    CimaSettings settings(int timeoutMs = 5000) const
    {
        CimaSettings s;
        s.baseUrl = server->url(QString());
        s.timeoutMs = timeoutMs;
        return s;
    }
    // The client trusts the test's certificate while this lives.
    std::unique_ptr<TrustedCertificate> trust() const { return std::make_unique<TrustedCertificate>(cert.certificate); }
    ThrowawayCertificate cert;
    std::unique_ptr<LoopbackHttpServer> server;
};

// 6543210 loses its last digit and is asked for as 654321. The reply brings the registration
// number, used for the notes, and the marks that ask for notes and supply problems but not for
// materials, which makes three requests.
TEST_F(AgencyOverHttps, ASevenCharacterCodeAsksForItsFirstSix)
{
    server->serve(QStringLiteral("/cima/rest/medicamento?cn=654321"), kMedicamento, "application/json");
    server->serve(QStringLiteral("/cima/rest/notas?nregistro=65432"), R"([{"tipo":1,"num":"N1"}])", "application/json");
    server->serve(QStringLiteral("/cima/rest/psuministro/654321"), R"({"resultados":[{"nombre":"IBU"}]})",
                  "application/json");
    // Must be kept in a variable. Without one the object would be destroyed at the end of the
    // statement and the trust would end before the first request.
    const auto trusted = trust();
    CimaClient client(settings());
    QStringList errors;
    const CimaConsulta c = ConsultarCodigoCima(QStringLiteral("6543210"), client,
                                               [&](const QString& e) { errors << e; });
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(c.cn, QStringLiteral("654321"));
    EXPECT_TRUE(c.medicamentoLeido);
    EXPECT_EQ(c.medicamento.nombre, QStringLiteral("IBUPROFENO QORV 600 mg"));
    EXPECT_TRUE(c.verNotas);
    ASSERT_EQ(c.notas.size(), 1);
    EXPECT_TRUE(c.verSuministro);
    ASSERT_EQ(c.suministro.size(), 1);
    EXPECT_FALSE(c.verMateriales);
    ASSERT_EQ(server->requests().size(), 3);
    EXPECT_EQ(server->requests()[0].query, QStringLiteral("cn=654321"));
    EXPECT_EQ(server->requests()[0].method, QByteArray("GET"));

    // Emptied so that the check below counts just the second lookup: a code of six characters is
    // passed back in cn but sends no request, and consultado stays false.
    server->clearRequests();
    const CimaConsulta six = ConsultarCodigoCima(QStringLiteral("654321"), client);
    EXPECT_FALSE(six.consultado);
    EXPECT_EQ(six.cn, QStringLiteral("654321"));
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(AgencyOverHttps, NotesButNoSupplyProblems)
{
    // Registered without a query, so the path answers whatever code is asked for, while the tests
    // above and below name the query to tell one code from another.
    server->serve(QStringLiteral("/cima/rest/medicamento"),
                  R"({"nombre":"X","nregistro":"1","notas":true,"psum":false})");
    server->serve(QStringLiteral("/cima/rest/notas"), "[]");
    const auto trusted = trust();
    CimaClient client(settings());
    const CimaConsulta c = ConsultarCodigoCima(QStringLiteral("1234567"), client);
    // The flag follows the mark in the medication's reply, not the number of notes: the list
    // served is empty and verNotas is still true.
    EXPECT_TRUE(c.verNotas);
    EXPECT_FALSE(c.verSuministro);
    EXPECT_TRUE(c.errores.isEmpty());
    EXPECT_EQ(server->requestedPaths(),
              (QStringList{QStringLiteral("/cima/rest/medicamento"), QStringLiteral("/cima/rest/notas")}));
}

// Each code leads to a server that fails in its own way. The leading zeros must survive in the
// request, 0004040 being asked for as 000404, so the code has to be handled as text.
TEST_F(AgencyOverHttps, EachFailureGivesItsMessage)
{
    server->serve(QStringLiteral("/cima/rest/medicamento?cn=000404"), "x");
    server->remove(QStringLiteral("/cima/rest/medicamento?cn=000404"));
    server->serveStatus(QStringLiteral("/cima/rest/medicamento?cn=000500"), 500);
    server->serve(QStringLiteral("/cima/rest/medicamento?cn=000999"), "<html>down for maintenance</html>", "text/html");
    server->serveNothing(QStringLiteral("/cima/rest/medicamento?cn=000111"));
    // Answers for paths that are not served, among them the one just registered and removed.
    server->setDefaultStatus(404);

    struct Case {
        const char* code;
        bool trusted;
        const char* contains;
    };
    // The last two rows ask for the same code. With the certificate trusted the HTML page is the
    // fault; without trust the connection is, so the page is not even considered.
    const Case cases[] = {
        {"0004040", true, "404"},
        {"0005000", true, "500"},
        {"0009990", true, "JSON"},
        {"0001110", true, "TIEMPO"},
        {"0009990", false, "CONEXION SEGURA"},
    };
    for (const Case& c : cases) {
        const auto trusted = c.trusted ? trust() : nullptr;
        // The short limit keeps the case that never gets an answer from holding up the test for
        // the usual five seconds.
        CimaClient client(settings(700));
        QStringList shown;
        const CimaConsulta r = ConsultarCodigoCima(QLatin1String(c.code), client,
                                                   [&](const QString& e) { shown << e; });
        EXPECT_FALSE(r.medicamentoLeido) << c.code;
        // Exactly one message is shown, so a failed medication request is not followed by further
        // errors for notes or supply.
        ASSERT_EQ(shown.size(), 1) << c.code;
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Error:"))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QLatin1String(c.contains), Qt::CaseInsensitive)) << shown[0].toStdString();
        EXPECT_TRUE(r.medicamento.nombre.isEmpty());
    }
}

TEST_F(AgencyOverHttps, PlainHttpAndOtherHostsAreRefused)
{
    const auto trusted = trust();
    CimaSettings s = settings();
    // Points at the port of the same local server, so the empty list of requests below shows that
    // the client refused the address before sending anything.
    s.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
    CimaClient plain(s);
    CimaMedicamento m;
    EXPECT_FALSE(plain.ConsultarMedicamento(QStringLiteral("654321"), m));
    EXPECT_TRUE(plain.lastError().contains(QStringLiteral("HTTPS")));
    EXPECT_TRUE(server->requests().isEmpty());
    // The built-in address of the service is never reached from a test.
    if (loopbackOnly()) {
        s.baseUrl = CimaSettings::defaultBaseUrl();
        CimaClient remote(s);
        EXPECT_FALSE(remote.ConsultarMedicamento(QStringLiteral("654321"), m));
        EXPECT_TRUE(remote.lastError().contains(QStringLiteral("DESTINO"))) << remote.lastError().toStdString();
    }
}

// The first request is HTTPS and is answered. The client has to stop at the reply that sends it to
// a plain HTTP address, and report it instead of following it.
TEST_F(AgencyOverHttps, ARedirectToPlainHttpIsNotFollowed)
{
    server->serveRedirect(QStringLiteral("/cima/rest/medicamento"),
                          QStringLiteral("http://127.0.0.1:%1/elsewhere").arg(server->port()));
    const auto trusted = trust();
    CimaClient client(settings());
    CimaMedicamento m;
    EXPECT_FALSE(client.ConsultarMedicamento(QStringLiteral("654321"), m));
    EXPECT_TRUE(client.lastError().contains(QStringLiteral("REDIRECCION"))) << client.lastError().toStdString();
}

TEST_F(AgencyOverHttps, AnEmptyReplyIsNoData)
{
    server->serve(QStringLiteral("/cima/rest/medicamento"), "");
    const auto trusted = trust();
    CimaClient client(settings());
    CimaMedicamento m;
    bool vacia = false;
    // An empty body counts as a successful request without data, reported through vacia, whereas a
    // body that is not JSON is an error. Callers have to look at vacia before using the record,
    // which stays blank.
    EXPECT_TRUE(client.ConsultarMedicamento(QStringLiteral("654321"), m, &vacia));
    EXPECT_TRUE(vacia);
    EXPECT_TRUE(m.nombre.isEmpty());
}

} // namespace
} // namespace qorv::test

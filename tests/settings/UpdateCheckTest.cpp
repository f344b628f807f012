/*
 * Checks how the program finds an update server, downloads from it and decides whether something
 * newer is pending, with loopback servers in place of the real endpoints. A fixture writes three
 * server addresses into the settings; the tested functions try them in order and keep the chosen
 * one for later downloads. That choice, the program arguments and the name override are shared
 * state, so the fixture sets them before each test. A second fixture makes endpoint 1 an https
 * server with a trusted throwaway certificate, because code packages and product codes are taken
 * only over https. Paths nobody serves answer 404.
 */
#include "settings/UpdateCheck.h"

#include "UpdateCheckPrompterFake.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "support/LoopbackPort.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::LoopbackHttpServer;
using qorv::test::RecordingPrompter;

namespace {

// The versions the tests compare against: UPDATE 3, QorvMAQ 7 and MAQ 6 for the modules, and 20
// for the barcode file of country 3. Changing a number here changes which installed versions count
// as older.
const QByteArray kValidIni = "[VERSION]\r\nUPDATE=3\r\nQorvMAQ=7\r\nMAQ=6\r\nGTIN3=20\r\n";

// A port on 127.0.0.1 where nothing listens.
class UpdateCheckTest : public qorv::test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        setProgramArguments({});
        // The chosen server is kept between calls, so a choice made by an earlier test has to be
        // forgotten first.
        resetChosenUpdateServer();
        for (int i = 0; i < 3; ++i)
            servers[i].setDefaultStatus(404);
        pointEndpointsAtServers();
    }
    void TearDown() override
    {
        setExecutableNameOverride(QString());
        setProgramArguments({});
    }

    // Writes the plain-http addresses into the settings. A derived fixture that replaced endpoint
    // 1 can call it again to go back to plain http.
    void pointEndpointsAtServers()
    {
        inikeys::UpdServerHost1.write(servers[0].url(QStringLiteral("/e1/")));
        inikeys::UpdServerHost2.write(servers[1].url(QStringLiteral("/e2/")));
        inikeys::UpdServerHost3.write(servers[2].url(QStringLiteral("/e3/")));
    }
    // Serves the version list on endpoint n (1..3), release folder.
    void serveIni(int n, const QByteArray& body = kValidIni)
    {
        // n counts from 1 like the endpoints, the array from 0. The path is the release folder's,
        // so a beta or translation run does not find this list.
        servers[n - 1].serve(QStringLiteral("/e%1/Qorv/update.ini").arg(n), body);
    }
    int iniRequests(int n) const { return servers[n - 1].requestCount(QStringLiteral("/e%1/Qorv/update.ini").arg(n)); }
    QString ownIni() const { return ownIniPath(); }

    LoopbackHttpServer servers[3];
    RecordingPrompter prompter;
};

// --- Endpoint order ------------------------------------------------------------

struct OrderCase {
    int updServer;
    bool beta;
    const char* overrideUrl;
    QStringList expected;
    const char* extension;
};

// The endpoint named by updServer comes first and the others follow: 2 gives b, a, c and 3 gives
// c, b, a, while 0 and 7 act like 1. An override takes the first place and is used as written,
// without the channel folder, so 2 with an override gives the override, then a and c, and b is not
// tried. Host b has no final slash; one is added.
TEST(UpdateEndpointOrder, FollowsUpdServerAndOverrideReplacesOnlyTheFirstTry)
{
    const QStringList hosts{QStringLiteral("https://a/"), QStringLiteral("https://b"), QStringLiteral("https://c/")};
    const OrderCase cases[] = {
        {1, false, "", {"https://a/Qorv/", "https://b/Qorv/", "https://c/Qorv/"}, ".upd"},
        {2, false, "", {"https://b/Qorv/", "https://a/Qorv/", "https://c/Qorv/"}, ".upd"},
        {3, false, "", {"https://c/Qorv/", "https://b/Qorv/", "https://a/Qorv/"}, ".UPD"},
        {0, false, "", {"https://a/Qorv/", "https://b/Qorv/", "https://c/Qorv/"}, ".upd"},
        {7, true, "", {"https://a/Qorv_BETA/", "https://b/Qorv_BETA/", "https://c/Qorv_BETA/"}, ".upd"},
        {2, true, "http://own/x/", {"http://own/x/", "https://a/Qorv_BETA/", "https://c/Qorv_BETA/"}, ".upd"},
        {3, false, "http://own/", {"http://own/", "https://b/Qorv/", "https://a/Qorv/"}, ".UPD"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.updServer);
        EXPECT_EQ(updateCandidateAddresses(c.updServer, QString::fromLatin1(c.overrideUrl), c.beta, hosts), c.expected);
        // In these rows only endpoint 3 has the upper-case extension, and an override does not
        // change that.
        EXPECT_EQ(updatePackageExtension(c.updServer), QString::fromLatin1(c.extension));
    }
}

TEST_F(UpdateCheckTest, EndpointsAreSettingsWithDefaults)
{
    // Removes the addresses SetUp wrote, so the built-in defaults are read.
    IniFile(sharedIniPath()).eraseSection(QStringLiteral("VERSION"));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(updateEndpointHost(n).startsWith(QLatin1String("https://"))) << n;
        EXPECT_TRUE(updateEndpointHost(n).endsWith(QLatin1Char('/'))) << n;
    }
    EXPECT_NE(updateEndpointHost(1), updateEndpointHost(2));
    EXPECT_NE(updateEndpointHost(2), updateEndpointHost(3));
}

TEST_F(UpdateCheckTest, UnreachableSecondServerFallsBackToFirstThenThird)
{
    // The order is 2, 1, 3: endpoint 2 answers 500, endpoint 1 sends HTML without a VERSION
    // section, and endpoint 3 is the first valid one.
    inikeys::UpdServer.write(2);
    servers[1].serveStatus(QStringLiteral("/e2/Qorv/update.ini"), 500);
    serveIni(1, "<html><body>Not here</body></html>"); // an error page counts as no answer
    serveIni(3);

    ASSERT_TRUE(ConfigurarServidorActualizaciones(prompter));
    EXPECT_EQ(chosenUpdateServer(), servers[2].url(QStringLiteral("/e3/Qorv/")));
    EXPECT_EQ(chosenPackageExtension(), QStringLiteral(".upd"));
    EXPECT_EQ(iniRequests(2), 1);
    EXPECT_EQ(iniRequests(1), 1);
    EXPECT_EQ(iniRequests(3), 1);
    // The list fetched for the check is not left in the work folder.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE/update.ini"))));
    EXPECT_TRUE(prompter.messages.isEmpty());
}

TEST_F(UpdateCheckTest, UnreachableOverrideIsTriedOnceThenTheOtherEndpoints)
{
    inikeys::UpdServer.write(1);
    inikeys::UpdServerUrl.write(QStringLiteral("http://127.0.0.1:%1/x/").arg(test::closedLoopbackPort()));
    serveIni(3);
    ASSERT_TRUE(ConfigurarServidorActualizacion(prompter));
    EXPECT_EQ(chosenUpdateServer(), servers[2].url(QStringLiteral("/e3/Qorv/")));
    EXPECT_EQ(iniRequests(1), 0); // the override took endpoint 1's turn
    EXPECT_EQ(iniRequests(2), 1);
}

TEST_F(UpdateCheckTest, BetaChannelAndUpdServer3PackageExtension)
{
    inikeys::UpdServer.write(3);
    inikeys::Beta.write(1);
    // The list is served only in the beta folder of endpoint 3, so a request to the release folder
    // would get 404 and fail the test.
    servers[2].serve(QStringLiteral("/e3/Qorv_BETA/update.ini"), kValidIni);
    ASSERT_TRUE(ConfigurarServidorActualizaciones(prompter));
    EXPECT_EQ(chosenUpdateServer(), servers[2].url(QStringLiteral("/e3/Qorv_BETA/")));
    EXPECT_EQ(chosenPackageExtension(), QStringLiteral(".UPD"));
}

TEST_F(UpdateCheckTest, NoServerShowsOneMessageAndTwoInTranslationMode)
{
    ASSERT_FALSE(ConfigurarServidorActualizaciones(prompter));
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES")});
    EXPECT_EQ(iniRequests(1) + iniRequests(2) + iniRequests(3), 3);

    prompter.messages.clear();
    setProgramArguments({QStringLiteral("-TODO")});
    ASSERT_FALSE(ConfigurarServidorActualizaciones(prompter));
    ASSERT_EQ(prompter.messages.size(), 2);
    // The address says what it is: a box of its own is left over the main
    // window while the user goes on.
    EXPECT_EQ(prompter.messages.at(0),
              QStringLiteral("ULTIMO SERVIDOR DE ACTUALIZACIONES PROBADO: ")
                  + servers[2].url(QStringLiteral("/e3/Qorv_BETA/")));

    prompter.messages.clear();
    ASSERT_FALSE(ConfigurarServidorActualizacion(prompter)); // the second family never shows the address
    EXPECT_EQ(prompter.messages.size(), 1);
}

// --- update.ini validity and downloads ---------------------------------------------

TEST(UpdateIniValidity, NeedsAVersionSectionLine)
{
    // The section name must stand alone on its line. Case, blanks around it and a UTF-8 byte order
    // mark are accepted; VERSIONS, or a section name after other text, is not.
    const struct {
        QByteArray text;
        bool valid;
    } cases[] = {
        {"[VERSION]\r\nMAQ=6\r\n", true},
        {"; list\n[version]\nMAQ=6", true},
        {"  [Version]  \r\n", true},
        {"\xEF\xBB\xBF[VERSION]\nMAQ=1", true},
        {"<html><title>404 Not Found</title></html>", false},
        {"[VERSIONS]\nMAQ=6", false},
        {"MAQ=6 [VERSION]", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updateIniTextValid(c.text), c.valid) << c.text.constData();
}

TEST_F(UpdateCheckTest, DownloadFailuresAreFailuresAndKeepTheLocalFile)
{
    LoopbackHttpServer& s = servers[0];
    s.serve(QStringLiteral("/ok"), "payload");
    s.serveStatus(QStringLiteral("/missing"), 404);
    s.serveStatus(QStringLiteral("/broken"), 500);
    s.serve(QStringLiteral("/empty"), QByteArray());
    // Announces 100 bytes, sends 10 and closes, so the status alone looks like success.
    s.serveRaw(QStringLiteral("/truncated"),
               "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten b");
    // The target is plain http on another host, and the redirect must not be followed. The one
    // below stays on the same server and is followed.
    s.serveRedirect(QStringLiteral("/away"), QStringLiteral("http://192.0.2.10/ok"));
    s.serveRedirect(QStringLiteral("/here"), s.url(QStringLiteral("/ok")));

    const QString local = folder.file(QStringLiteral("file.bin"));
    // Each failed download must leave these bytes as they are, so a new file may replace the old
    // one only after it arrived complete.
    folder.write(QStringLiteral("file.bin"), "previous");
    for (const char* path : {"/missing", "/broken", "/empty", "/truncated", "/away"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(DescargarURL(s.url(QString::fromLatin1(path)), local));
        EXPECT_FALSE(lastDownloadError().isEmpty());
        EXPECT_EQ(folder.read(QStringLiteral("file.bin")), QByteArray("previous"));
    }
    // The server did get the one request, so the failure comes from the refused redirect and not
    // from a missing page.
    EXPECT_EQ(s.requestCount(QStringLiteral("/away")), 1);
    EXPECT_FALSE(DescargarURL(QStringLiteral("http://127.0.0.1:%1/x").arg(test::closedLoopbackPort()), local));
    EXPECT_FALSE(DescargarURL(QStringLiteral("file:///etc/hostname"), local));
    EXPECT_FALSE(DescargarURL(QStringLiteral("http://192.0.2.10/x"), local)); // refused before any traffic

    EXPECT_TRUE(DescargarFichero(s.url(QStringLiteral("/here")), local));
    EXPECT_EQ(folder.read(QStringLiteral("file.bin")), QByteArray("payload"));
    EXPECT_TRUE(lastDownloadError().isEmpty());
}

TEST_F(UpdateCheckTest, ADeadlineEndsADownloadFromAServerThatNeverAnswers)
{
    // Each accepts every connection, counts it and never says a word: one
    // for the download the deadline ends, one for the download past it.
    struct Silent {
        QTcpServer server;
        int connections = 0;
        Silent()
        {
            // The handler captures this, so a Silent must stay where it was made.
            QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] {
                while (QTcpSocket* s = server.nextPendingConnection()) {
                    s->setParent(&server);
                    ++connections;
                }
            });
        }
        QString url() const
        {
            return QStringLiteral("http://127.0.0.1:%1/e1/Qorv/update.ini").arg(server.serverPort());
        }
    } first, past;
    ASSERT_TRUE(first.server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(past.server.listen(QHostAddress::LocalHost, 0));
    const QString local = folder.file(QStringLiteral("update.ini"));
    {
        // The download limits alone would wait 20 s for this server.
        DownloadDeadline deadline(300);
        // Made after the program's, so it ends no sooner.
        const QDeadlineTimer ours(300);
        EXPECT_FALSE(DescargarURL(first.url(), local));
        EXPECT_EQ(lastDownloadError(), QStringLiteral("time-out"));
        // The server hears of the connection through its event loop.
        EXPECT_TRUE(test::waitFor([&] { return first.connections >= 1; }));
        // Past the deadline nothing more is even tried. The download's own
        // time limits may end it a moment before the deadline does.
        ASSERT_TRUE(test::waitFor([&] { return ours.hasExpired(); }));
        // Uses the second server, whose count is still 0, so a connection made after the deadline
        // would show.
        EXPECT_FALSE(DescargarURL(past.url(), local));
        EXPECT_EQ(lastDownloadError(), QStringLiteral("time-out"));
        // A connection of the test's own after it: once the server has had
        // it, it has had any the download made before.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, past.server.serverPort());
        ASSERT_TRUE(test::waitFor([&] { return past.connections >= 1; }));
        test::flushEvents();
        EXPECT_EQ(past.connections, 1) << "only the test's own connection";
    }
    // Without one the limits hold again.
    servers[0].serve(QStringLiteral("/ok"), "payload");
    // The deadline object went out of scope with the block above, so this download is no longer
    // refused.
    EXPECT_TRUE(DescargarURL(servers[0].url(QStringLiteral("/ok")), local));
}

TEST_F(UpdateCheckTest, HttpsRefusesAnUntrustedCertificate)
{
    const QString opensslTool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (opensslTool.isEmpty())
        GTEST_SKIP() << "openssl tool not installed";
    QTemporaryDir dir;
    QProcess gen;
    gen.start(opensslTool,
              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
               QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
               QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("k.pem")),
               QStringLiteral("-out"), dir.filePath(QStringLiteral("c.pem"))});
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0);
    QFile kf(dir.filePath(QStringLiteral("k.pem"))), cf(dir.filePath(QStringLiteral("c.pem")));
    ASSERT_TRUE(kf.open(QIODevice::ReadOnly) && cf.open(QIODevice::ReadOnly));

    QSslServer tls;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(cf.readAll()));
    conf.setPrivateKey(QSslKey(kf.readAll(), QSsl::Rsa));
    tls.setSslConfiguration(conf);
    int served = 0;
    QObject::connect(&tls, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* socket = tls.nextPendingConnection()) {
            // served goes up only when a client sends request data, so it tells a request from a
            // mere connection.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &served] {
                socket->readAll();
                ++served;
                socket->write(LoopbackHttpServer::response(200, kValidIni));
                socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost, 0));

    const QString local = folder.file(QStringLiteral("tls.ini"));
    // The certificate is self-signed and not among the trusted ones, so the handshake must end the
    // download before a request is sent.
    EXPECT_FALSE(DescargarURL(QStringLiteral("https://127.0.0.1:%1/update.ini").arg(tls.serverPort()), local));
    EXPECT_EQ(served, 0); // nothing was asked of an untrusted server
    EXPECT_FALSE(QFile::exists(local));
}

TEST_F(UpdateCheckTest, FilesFromTheChosenServer)
{
    // A plain-http server: a file is taken only with the checksum its list gives.
    serveIni(1,
             kValidIni + "[SHA256]\r\nlogo=" + QCryptographicHash::hash("PNG", QCryptographicHash::Sha256).toHex()
                 + "\r\nother=" + QByteArray(64, 'f') + "\r\n");
    // The three png files hold the same bytes, so only the list decides: the sum for logo matches,
    // the one for other is 64 times f, and unlisted has none. Sums are listed under the file name
    // without its extension.
    servers[0].serve(QStringLiteral("/e1/Qorv/logo.png"), "PNG");
    servers[0].serve(QStringLiteral("/e1/Qorv/other.png"), "PNG");
    servers[0].serve(QStringLiteral("/e1/Qorv/unlisted.png"), "PNG");
    servers[0].serve(QStringLiteral("/e1/Qorv/Qorv_Version_1833.tar.gz"), "tarball");
    // Must come first: the downloads below go to the server chosen here.
    ASSERT_TRUE(ConfigurarServidorActualizacion(prompter));
    EXPECT_TRUE(DescargarFicheroActualizacion(QStringLiteral("logo.png")));
    EXPECT_EQ(folder.read(QStringLiteral("logo.png")), QByteArray("PNG"));
    // Refused for the folder part of the name; logo.png itself is on the server.
    EXPECT_FALSE(DescargarFicheroActualizacion(QStringLiteral("../logo.png")));
    EXPECT_FALSE(DescargarFicheroActualizacion(QStringLiteral("none.png")));
    EXPECT_FALSE(DescargarFicheroActualizacion(QStringLiteral("other.png"))); // checksum differs
    EXPECT_FALSE(DescargarFicheroActualizacion(QStringLiteral("unlisted.png"))); // no checksum, no https
    // A rejected file leaves neither its final name nor the .part name behind.
    for (const char* left :
         {"none.png", "other.png", "unlisted.png", "none.png.part", "other.png.part", "unlisted.png.part"})
        EXPECT_FALSE(QFile::exists(folder.file(QLatin1String(left)))) << left;

    const QString target = QDir(updateWorkFolder()).filePath(QStringLiteral("Qorv_Version_1833.tar.gz"));
    EXPECT_TRUE(DescargarDelServidor(QStringLiteral("Qorv_Version_1833.tar.gz"), target, prompter));
    EXPECT_EQ(folder.read(QStringLiteral("UPDATE/Qorv_Version_1833.tar.gz")), QByteArray("tarball"));
}

// --- Pending decision and rollout -----------------------------------------------------

TEST(UpdateRollout, CountryLineAndModuleField)
{
    // A line starts with the country; its seventh, eighth and ninth fields are SI or NO for
    // QorvMAQ, UPDATE and MAQ. Country 3 has two lines, and one SI in either is enough. The line
    // for 9 is too short and 5 has none, so both are denied, as is GTIN, which has no field.
    const QByteArray conf = "0;a;b;c;d;XYZ;SI;NO;NO\r\n"
                            "3;a;b;c;d;XYZ;NO;SI;NO\n"
                            "3;a;b;c;d;XYZ;NO;NO;SI\n"
                            "9;a;b\n";
    const struct {
        const char* country;
        const char* module;
        bool allowed;
    } cases[] = {
        {"0", "QorvMAQ", true},  {"0", "UPDATE", false}, {"0", "MAQ", false},
        {"3", "QorvMAQ", false}, {"3", "UPDATE", true},  {"3", "MAQ", true},
        {"9", "MAQ", false},     {"5", "UPDATE", false}, {"0", "GTIN", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rolloutAllows(conf, QString::fromLatin1(c.country), QString::fromLatin1(c.module)), c.allowed)
            << c.country << ' ' << c.module;
}

// Endpoint 1 an https server whose certificate checks, as the real
// servers are.
class SecureUpdateCheckTest : public UpdateCheckTest {
protected:
    void SetUp() override
    {
        // The base runs first: it writes the plain address of endpoint 1, which is then replaced
        // by the https one. Endpoints 2 and 3 stay plain and answer 404.
        UpdateCheckTest::SetUp();
        ASSERT_FALSE(cert.isNull());
        secure = std::make_unique<LoopbackHttpServer>(cert.certificate, cert.key);
        secure->setDefaultStatus(404);
        // Makes the program accept this certificate while the object lives; TearDown drops it so
        // that the trust does not reach later tests.
        trust = std::make_unique<qorv::test::TrustedCertificate>(cert.certificate);
        inikeys::UpdServerHost1.write(secure->url(QStringLiteral("/e1/")));
        secure->serve(QStringLiteral("/e1/Qorv/update.ini"), kValidIni);
    }
    void TearDown() override
    {
        trust.reset();
        UpdateCheckTest::TearDown();
    }
    const qorv::test::ThrowawayCertificate cert = qorv::test::makeThrowawayCertificate();
    std::unique_ptr<LoopbackHttpServer> secure;
    std::unique_ptr<qorv::test::TrustedCertificate> trust;
};

TEST_F(SecureUpdateCheckTest, NewerModuleIsPendingWithoutFetchingTheRolloutFile)
{
    IniFile own(ownIni());
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("UPDATE"), QStringLiteral("3"));
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("QorvMAQ"), QStringLiteral("7"));
    // The only module behind the served list: 5 against 6, while UPDATE and QorvMAQ are equal.
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("MAQ"), QStringLiteral("5"));
    EXPECT_TRUE(ProcesarFicheroUpdate(ownIni(), prompter));
    // Outside translation mode the rollout file is not asked for.
    EXPECT_EQ(secure->requestCount(QStringLiteral("/e1/Qorv/UPDCONF.txt")), 0);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE/update.ini"))));

    // Equal versions, 6 against 6, are not an update.
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("MAQ"), QStringLiteral("6"));
    EXPECT_FALSE(ProcesarFicheroUpdate(ownIni(), prompter));
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("MAQ"), QStringLiteral("9"));
    EXPECT_FALSE(ProcesarFicheroUpdate(ownIni(), prompter)); // installed newer than the server
}

// Every package the start-up's check looks for runs code, which the updater
// takes only over https: from a plain-http server a newer version is not
// offered (the updater would refuse it at every start).
TEST_F(UpdateCheckTest, ANewerModuleOnAPlainHttpServerIsNotOffered)
{
    serveIni(1);
    IniFile own(ownIni());
    // All three are behind the list (1 against 3, 7 and 6), so only the plain-http address can
    // keep them from being offered.
    for (const char* module : {"UPDATE", "QorvMAQ", "MAQ"})
        own.writeString(QStringLiteral("VERSION"), QLatin1String(module), QStringLiteral("1"));
    EXPECT_FALSE(ProcesarFicheroUpdate(ownIni(), prompter));
    EXPECT_GT(iniRequests(1), 0) << "the server was asked";
    EXPECT_TRUE(prompter.questions.isEmpty());
    // Data packages come from any server, checked by their sums; what runs
    // only over https.
    for (const char* m : {"UPDATE", "QorvMAQ", "MAQ", "Qorv", "OTROS", "MAQ_35.upd"}) {
        EXPECT_FALSE(packageInstallableFrom(QLatin1String(m), QStringLiteral("http://127.0.0.1/Qorv/"))) << m;
        EXPECT_TRUE(packageInstallableFrom(QLatin1String(m), QStringLiteral("https://127.0.0.1/Qorv/"))) << m;
    }
    for (const char* m : {"BD", "MED", "GTIN3", "MPIC_2.upd"})
        EXPECT_TRUE(packageInstallableFrom(QLatin1String(m), QStringLiteral("http://127.0.0.1/Qorv/"))) << m;
}

TEST_F(SecureUpdateCheckTest, TranslationModeAsksTheRolloutFileForTheCountry)
{
    setProgramArguments({QStringLiteral("-TODO")});
    secure->serve(QStringLiteral("/e1/Qorv_BETA/update.ini"), kValidIni);
    inikeys::Country.write(QStringLiteral("3"));
    IniFile own(ownIni());
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("UPDATE"), QStringLiteral("3"));
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("QorvMAQ"), QStringLiteral("7"));
    // MAQ is behind, 5 against 6, so the rollout file alone decides in the runs below.
    own.writeString(QStringLiteral("VERSION"), QStringLiteral("MAQ"), QStringLiteral("5"));

    // No rollout file: nothing is offered.
    EXPECT_FALSE(ProcesarFicheroUpdate(ownIni(), prompter));

    // Country 0 has SI for MAQ but country 3 has NO, so a lookup that ignored the country would
    // wrongly offer it.
    secure->serve(QStringLiteral("/e1/Qorv_BETA/UPDCONF.txt"), "0;;;;;X;SI;SI;SI\n3;;;;;X;SI;SI;NO\n");
    EXPECT_FALSE(ProcesarFicheroUpdate(ownIni(), prompter)); // MAQ not rolled out for country 3
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE/UPDCONF.txt"))));

    // Now only MAQ, the last field, has SI, which is the module that is behind.
    secure->serve(QStringLiteral("/e1/Qorv_BETA/UPDCONF.txt"), "3;;;;;X;NO;NO;SI\n");
    EXPECT_TRUE(ProcesarFicheroUpdate(ownIni(), prompter));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("UPDATE/UPDCONF.txt")))); // kept when allowed
}

TEST_F(UpdateCheckTest, VersionThatIsNotANumberIsNotAnUpdate)
{
    // abc does not parse as a version and MAQ equals the installed 1, so no module is newer.
    serveIni(1, "[VERSION]\nUPDATE=abc\nMAQ=1\n");
    IniFile(ownIni()).writeString(QStringLiteral("VERSION"), QStringLiteral("MAQ"), QStringLiteral("1"));
    EXPECT_FALSE(ProcesarFicheroUpdate(ownIni(), prompter));
}

TEST_F(UpdateCheckTest, NoServerMeansNothingPending)
{
    EXPECT_FALSE(ProcesarFicheroUpdate(ownIni(), prompter));
}

// --- Barcode file -----------------------------------------------------------------

// Product codes come only from an https server whose certificate checks:
// endpoint 1 is such a server.
using BarcodeFileTest = SecureUpdateCheckTest;

TEST_F(BarcodeFileTest, BarcodeFileRaisesTheVersionOnlyAfterItLoaded)
{
    // The check needs DbExists at 1; the end of this test sets it to 0 and gets false.
    inikeys::DbExists.write(1);
    secure->serve(QStringLiteral("/e1/Qorv/GTIN3_20.upd"), "codes");
    int loads = 0;
    bool loaderResult = false;
    BarcodeFileHooks hooks;
    hooks.barcodeTableEmpty = [](int) { return true; };
    // Checks while it runs that the download is complete at the given path, and returns what the
    // test chose as the load result.
    hooks.loadMedicationFile = [&](int country, const QString& file) {
        ++loads;
        EXPECT_EQ(country, 3);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("codes"));
        return loaderResult;
    };
    // A failed load still returns true, but the installed version stays 0, so the next call
    // fetches and loads the file again.
    EXPECT_TRUE(ComprobarBaseDatos(QStringLiteral("3"), hooks, prompter));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(inikeys::gtinKey(3).read(), QStringLiteral("0"));

    loaderResult = true;
    EXPECT_TRUE(ComprobarBaseDatos(QStringLiteral("3"), hooks, prompter));
    // Set to the list's 20 only now that the load succeeded; the downloaded file is then deleted.
    EXPECT_EQ(inikeys::gtinKey(3).read(), QStringLiteral("20"));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE/GTIN3_20.upd"))));

    // Version and table are both in order now, so this answer must not be used. The two questions
    // counted below come from the two loads above.
    prompter.answer = false;
    hooks.barcodeTableEmpty = [](int) { return false; };
    EXPECT_TRUE(ComprobarBaseDatos(QStringLiteral("3"), hooks, prompter)); // up to date: no question
    EXPECT_EQ(prompter.questions.size(), 2);

    inikeys::DbExists.write(0);
    EXPECT_FALSE(ComprobarBaseDatos(QStringLiteral("3"), hooks, prompter));
}

TEST_F(UpdateCheckTest, BarcodeFileNameStaysInTheWorkFolder)
{
    // A country setting and a server answer that together would name a file
    // outside the work folder: nothing is fetched or written.
    serveIni(1, "[VERSION]\nGTIN/../../evil=20\n");
    inikeys::DbExists.write(1);
    // With UPDATE/GTIN present, the path UPDATE/GTIN/../../evil_20.upd would resolve to
    // evil_20.upd in the program folder, which the last check looks for. Without the folder a
    // write could fail for that reason alone and hide the mistake.
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("UPDATE/GTIN"))));
    int loads = 0;
    BarcodeFileHooks hooks;
    hooks.barcodeTableEmpty = [](int) { return false; };
    hooks.loadMedicationFile = [&](int, const QString&) { return ++loads > 0; };
    EXPECT_FALSE(ComprobarBaseDatos(QStringLiteral("/../../evil"), hooks, prompter));
    EXPECT_EQ(loads, 0);
    // No request may carry the name either, so the refusal has to come before the download.
    EXPECT_EQ(servers[0].requestedPaths().filter(QStringLiteral("evil")), QStringList());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("evil_20.upd"))));
}

TEST_F(BarcodeFileTest, OverPlainHttpTheProductCodesAreNotFetched)
{
    // Undoes the https address from SetUp, so endpoint 1 is plain http again.
    pointEndpointsAtServers();
    serveIni(1);
    // The file is there to be fetched, so the missing request below is a refusal and not a 404.
    servers[0].serve(QStringLiteral("/e1/Qorv/GTIN3_20.upd"), "forged codes");
    inikeys::DbExists.write(1);
    int loads = 0;
    BarcodeFileHooks hooks;
    hooks.barcodeTableEmpty = [](int) { return true; };
    hooks.loadMedicationFile = [&](int, const QString&) { return ++loads > 0; };
    EXPECT_FALSE(ComprobarBaseDatos(QStringLiteral("3"), hooks, prompter));
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(servers[0].requestCount(QStringLiteral("/e1/Qorv/GTIN3_20.upd")), 0);
    EXPECT_EQ(inikeys::gtinKey(3).read(), QStringLiteral("0")) << "the installed version does not move";
}

TEST_F(BarcodeFileTest, BarcodeFileDownloadFailureIsAFailure)
{
    inikeys::DbExists.write(1);
    BarcodeFileHooks hooks;
    hooks.barcodeTableEmpty = [](int) { return true; };
    // The loader would succeed, so the version staying at 0 is due to the download alone: the
    // server has the list but answers 404 for GTIN3_20.upd.
    hooks.loadMedicationFile = [](int, const QString&) { return true; };
    EXPECT_FALSE(ComprobarBaseDatos(QStringLiteral("3"), hooks, prompter));
    EXPECT_EQ(inikeys::gtinKey(3).read(), QStringLiteral("0"));
}

} // namespace

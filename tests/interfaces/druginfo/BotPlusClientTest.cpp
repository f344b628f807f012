// The drug-information client: the scramble and its key, the significance
// codes, the envelope and SOAPAction of each query, and, against a
// loopback HTTPS peer, refusals, faults, malformed replies and silence with
// the state they leave, the grouping of notices and the retry bound.
#include "base/IniKey.h"
#include "base/TextCipher.h"
#include "data/MemTable.h"
#include "interfaces/druginfo/BotPlusClient.h"
#include "patients/DrugInfoTables.h"
#include "patients/StockPanel.h"
#include "settings/Preferences.h"
#include "support/TempProgramFolder.h"
#include "support/data/DataFixture.h"
#include "support/http/DrugInfoPeer.h"

#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace qorv::test {
namespace {

// Each output character is the alphabet character at (text index + key index) modulo 64, the key
// starting again when it runs out. The expected values fix the ends of the test alphabet: 0 and 1
// are indexes 0 and 1, while a, b, c and d are 63, 62, 61 and 60.
TEST(BotPlusScramble, PositionsMeetTheKeyRepeated)
{
    // Index of each character in the test alphabet, summed modulo 64.
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"", "ab", ""},    {"00000", "12", "12121"}, // key positions 0, 1, 0, 1, 0
        {"1", "1", "2"},   {"a", "1", "0"}, // 63 + 1 wraps to 0
        {"ab", "b", "cd"}, // 63 + 62 = 125 -> 61, 62 + 62 = 124 -> 60
    };
    for (const Case& c : cases) {
        const QString got = BotPlus_Scramble(QString::fromLatin1(c.text), QString::fromLatin1(c.key), kTestAlphabet);
        // One character comes out for each that goes in, so an empty text gives an empty result
        // even with a key.
        EXPECT_EQ(got.size(), qsizetype(strlen(c.text)));
        EXPECT_EQ(got, QString::fromLatin1(c.expected)) << c.text;
        // An index of 0 or more means the character belongs to the alphabet, so the scrambled text
        // could itself be looked up again.
        for (QChar ch : got)
            EXPECT_GE(BotPlus_IndexInAlphabet(ch, kTestAlphabet), 0);
    }
    // The % of C++ would give -3 here. The helper has to bring a negative value into 0 to 63,
    // since its result serves as an index: -3 + 64 = 61.
    EXPECT_EQ(BotPlus_Mod(-3, 64), 61);
    EXPECT_EQ(BotPlus_Mod(130, 64), 2);
}

TEST(BotPlusScramble, TheKeyIsTheBase64FormWithoutItsPadding)
{
    // Two bytes need one padding sign, one byte needs two and three bytes need none. The three
    // inputs B1, B and B12 cover those lengths, B12 being the one where there is nothing to strip.
    EXPECT_EQ(BotPlus_EncodeBase64(QStringLiteral("B1")), QStringLiteral("QjE="));
    EXPECT_EQ(BotPlus_VerifKey(QStringLiteral("B")), QStringLiteral("Qg")); // "Qg==" loses both
    EXPECT_EQ(BotPlus_VerifKey(QStringLiteral("B12")), QStringLiteral("QjEy"));
}

TEST(BotPlusSignificance, CodesAndTheSplit)
{
    // The code comes from the whole text, while the split cuts at the first slash and leaves later
    // ones in the second part: Nueva/a/b gives Nueva and a/b. Without a slash the second part is
    // empty. A text that matches no known one gets 11, a higher number than the known codes, so it
    // ranks as the weakest.
    struct Case {
        const char16_t* text;
        int code;
        const char16_t* signif;
        const char16_t* valor;
    };
    const Case cases[] = {
        {u"Amplia evidencia/Evitar", 1, u"Amplia evidencia", u"Evitar"},
        {u"Riesgo de duplicidad", 2, u"Riesgo de duplicidad", u""},
        {u"Evidencia menor/Precaución", 3, u"Evidencia menor", u"Precaución"},
        {u"Espaciar administración", 5, u"Espaciar administración", u""},
        {u"Medidas dietéticas", 6, u"Medidas dietéticas", u""},
        {u"Casos aislados o Teórica", 10, u"Casos aislados o Teórica", u""},
        {u"amplia evidencia/evitar", 11, u"amplia evidencia", u"evitar"}, // exact comparison only
        {u"Nueva/a/b", 11, u"Nueva", u"a/b"},
    };
    for (const Case& c : cases) {
        const QString t = QString::fromUtf16(c.text);
        // The unsplit text goes in here. A caller that split first and passed the first part alone
        // would be asking about a different text.
        EXPECT_EQ(BotPlus_SignificanceCode(t), c.code) << t.toStdString();
        const auto [s, v] = BotPlus_SplitSignificance(t);
        EXPECT_EQ(s, QString::fromUtf16(c.signif));
        EXPECT_EQ(v, QString::fromUtf16(c.valor));
    }
}

TEST(BotPlusSettings, InstallationValuesComeFromQorvIni)
{
    TempProgramFolder folder;
    IniKey{IniScope::Shared, QStringLiteral("INSTALACION"), QStringLiteral("Bot_alfabeto"), QString()}.write(
        kTestAlphabet);
    IniKey{IniScope::Shared, QStringLiteral("INSTALACION"), QStringLiteral("Bot_namespace"), QString()}.write(
        QStringLiteral("http://example.invalid/ns/"));
    // The values written through IniKey are read back through the settings, so both sides must
    // agree on the section INSTALACION and on the key names.
    const BotPlusSettings s = BotPlusSettings::fromPreferences();
    EXPECT_EQ(s.alphabet, kTestAlphabet);
    EXPECT_EQ(s.serviceNamespace, QStringLiteral("http://example.invalid/ns/"));
    // No retry interval is written in this test, so 5 minutes is what the settings give when
    // nothing was stored for it.
    EXPECT_EQ(s.retryMinutes, 5);
}

// A key an older version stored in clear is read as typed, whatever the
// cipher would make of its characters, and held enciphered from then on;
// an enciphered key is read as it was.
TEST(BotPlusSettings, AKeyLeftInClearIsReadOnceAndHeldEnciphered)
{
    TempProgramFolder folder;
    TPreferences prefs{TPreferences::DefaultsOnly{}};
    TPreferences* const before = Preferences;
    // Preferences is a program-wide pointer, here aimed at a local object. The guard puts the old
    // pointer back on every way out of the test and, being declared after prefs, runs before prefs
    // is destroyed, so the pointer does not dangle.
    Preferences = &prefs;
    const auto restore = qScopeGuard([before] { Preferences = before; });
    // No cipher character, cipher characters only, a mixture, one pair.
    for (const char* typed : {"----", "k4mw", "A1B2-C3D4-E5F6", "Farmacia_2024", "k3y"}) {
        const QString clear = QString::fromLatin1(typed);
        SCOPED_TRACE(typed);
        prefs.Bot_key = clear;
        // Reading has a side effect: the call returns the key as typed and also replaces
        // prefs.Bot_key with its enciphered form. The two checks that follow look at that
        // replacement, so they must come after this read.
        EXPECT_EQ(BotPlusSettings::fromPreferences().key, clear);
        EXPECT_NE(prefs.Bot_key, clear);
        EXPECT_EQ(DescifrarTexto(prefs.Bot_key), clear);
        // The second read starts from the enciphered value the first one left, so it takes the
        // other path and must still end at the same text.
        EXPECT_EQ(BotPlusSettings::fromPreferences().key, clear);
    }
    // The noise differs at every enciphering: none is taken for clear.
    for (int i = 0; i < 40; ++i) {
        // Forty different keys are enciphered beforehand. If one were mistaken for clear text, the
        // settings would return the cipher text as the key and encipher it a second time.
        const QString stored = CifrarTexto(QStringLiteral("k3y-SECRET_%1").arg(i));
        prefs.Bot_key = stored;
        EXPECT_EQ(BotPlusSettings::fromPreferences().key, QStringLiteral("k3y-SECRET_%1").arg(i));
        // The stored text must stay the same character for character. Because enciphering adds
        // noise, even a harmless-looking rewrite of the same key would show here.
        EXPECT_EQ(prefs.Bot_key, stored);
    }
}

TEST(BotPlusEnvelope, GoldenBodyOfEachQuery)
{
    const BotPlusSettings s = testSettings(QStringLiteral("https://127.0.0.1/x"));
    // QjEy is the unpadded Base64 form of B12, as the key test above shows. It travels as it is in
    // idVerifUser and is also the key that scrambles the user, the password key and the service
    // name.
    const QString verif = QStringLiteral("QjEy");
    const QString user = BotPlus_Scramble(QStringLiteral("FARMA"), verif, kTestAlphabet);
    const QString key = BotPlus_Scramble(QStringLiteral("k3y"), verif, kTestAlphabet);
    struct Case {
        QString service;
        QStringList params;
        QString paramsXml;
    };
    // The parameters stay readable in the envelope, one string element each in the order given.
    // Just the user, the key and the service name are scrambled.
    const Case cases[] = {
        {QStringLiteral("INTERACCIONES"),
         {QStringLiteral("654321"), QStringLiteral("700001")},
         QStringLiteral("<parametros><string>654321</string><string>700001</string></parametros>")},
        {QStringLiteral("INTERACCIONESINFO"),
         {QStringLiteral("PA1")},
         QStringLiteral("<parametros><string>PA1</string></parametros>")},
        {QStringLiteral("MENSAJES"),
         {QStringLiteral("700001")},
         QStringLiteral("<parametros><string>700001</string></parametros>")},
    };
    for (const Case& c : cases) {
        // The body is compared whole, so the order of the elements, the lack of white space
        // between them and the final newline are all part of what is held fixed.
        const QString expected = QStringLiteral(
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
                                     "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                                     "<BotPlus2Key xmlns=\"http://ns.test/\"><idVerifUser>QjEy</idVerifUser><key>")
            + key + QStringLiteral("</key><username>") + user + QStringLiteral("</username><idservice>")
            + BotPlus_Scramble(c.service, verif, kTestAlphabet) + QStringLiteral("</idservice>") + c.paramsXml
            + QStringLiteral("</BotPlus2Key></soap:Body></soap:Envelope>\n");
        EXPECT_EQ(BotPlus_Envelope(s, c.service, c.params).toStdString(), expected.toStdString())
            << c.service.toStdString();
    }
    // The action is the service namespace followed directly by the method name, so the namespace
    // has to end in its slash. There are no quotes at this stage; they appear in the header that
    // is sent.
    EXPECT_EQ(BotPlus_SoapAction(s), QByteArray("http://ns.test/BotPlus2Key"));
}

QByteArray rawStatus(int status, const QByteArray& body)
{
    // Content-Length is counted from the body in bytes, and the blank line ends the headers. The
    // reason phrase X is a filler. With this helper a test can give a status of its own choosing,
    // such as 500 or 503.
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class BotPlusPeerTest : public ::testing::Test, protected BotPlusPeer {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing certificate is
        // reported here and not as a string of failed calls.
        ASSERT_FALSE(cert.isNull());
        // Refusals are collected in a list where a test can count them and read their text.
        client->onRefusal = [this](const QString& m) { refusals << m; };
    }
    void answer(const QList<QByteArray>& replies)
    {
        // The replies are handed out in the order given, one for each POST to the service's path.
        peer->server().answerSequence("POST", QStringLiteral("/WebServiceBDM.asmx"), replies);
    }
    QStringList refusals;
};

TEST_F(BotPlusPeerTest, InteractionsArriveWithTheirActionAndCodes)
{
    // The first record carries every element the checks read. The second has just its
    // significance, which is not a known text, and so covers both missing elements and code 11.
    answer({soapReply(
        QStringLiteral("<Registro><SignificacionClinica>Amplia "
                       "evidencia/Evitar</SignificacionClinica><CodigoMedicamento1>654321</CodigoMedicamento1>"
                       "<Medicamento1>A</Medicamento1><CodigoPrincipioActivo1>P1</"
                       "CodigoPrincipioActivo1><PrincipioActivo1>pa1</PrincipioActivo1>"
                       "<CodigoMedicamento2>700001</CodigoMedicamento2><Medicamento2>B</"
                       "Medicamento2><CodigoPrincipioActivo2>P2</CodigoPrincipioActivo2>"
                       "<PrincipioActivo2>pa2</PrincipioActivo2></Registro>"
                       "<Registro><SignificacionClinica>Inventada</SignificacionClinica></Registro>"))});
    const QList<Interaccion> got = client->interacciones({QStringLiteral("654321"), QStringLiteral("700001")});
    // The checks below index both records, so a wrong count has to stop the test at this point.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].signif, QStringLiteral("Amplia evidencia"));
    EXPECT_EQ(got[0].valorSignif, QStringLiteral("Evitar"));
    EXPECT_EQ(got[0].codPriAct2, QStringLiteral("P2"));
    EXPECT_EQ(got[0].semaforo, 1);
    // A record missing elements leaves them empty; an unknown significance
    // is weaker than all six.
    EXPECT_TRUE(got[1].codMedi1.isEmpty());
    EXPECT_EQ(got[1].semaforo, 11);
    EXPECT_TRUE(state.lastKnown());
    const auto reqs = peer->server().requests();
    ASSERT_EQ(reqs.size(), 1);
    // The header name is looked up in lower case, and its value is sent in double quotes, unlike
    // the bare text BotPlus_SoapAction returns.
    EXPECT_EQ(reqs[0].headers.value("soapaction"), QByteArray("\"http://ns.test/BotPlus2Key\""));
    // The body received must equal what BotPlus_Envelope builds, which ties the envelope checked
    // on its own above to what is really sent.
    EXPECT_EQ(reqs[0].body,
              BotPlus_Envelope(settings, QStringLiteral("INTERACCIONES"),
                               {QStringLiteral("654321"), QStringLiteral("700001")}));
}

TEST_F(BotPlusPeerTest, RefusalsFaultsAndSilence)
{
    // The outcomes are independent of each other. A refusal calls onRefusal and marks the service
    // down; a fault or a dropped connection marks it down without a message; malformed XML throws
    // but leaves it up, because the service did answer.
    struct Case {
        const char* name;
        QByteArray reply;
        bool throws;
        bool refused;
        bool stateAfter;
    };
    const Case cases[] = {
        {"lower-case refusal", soapReply(QStringLiteral("servicio inexistente")), false, true, false},
        {"no permission", soapReply(QStringLiteral("No tiene permisos para ese servicio")), false, true, false},
        {"with a full stop it is a reply", soapReply(QStringLiteral("Servicio inexistente.")), false, false, true},
        {"empty reply", soapReply(QString()), false, false, true},
        {"malformed", soapReply(QStringLiteral("<Registro><MENSAJE>x</Registro>")), true, false, true},
        {"fault",
         rawStatus(500,
                   "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                   "<soap:Fault><faultstring>x</faultstring></soap:Fault></soap:Body></soap:Envelope>"),
         false, false, false},
        {"fault with 200",
         rawStatus(200,
                   "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                   "<soap:Fault><faultstring>x</faultstring></soap:Fault></soap:Body></soap:Envelope>"),
         false, false, false},
        {"dropped connection", QByteArray(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is put back up before each case. After a failure the client would hold back
        // its next question until the retry bound, and the case would never reach the peer.
        state.reset(true);
        refusals.clear();
        answer({c.reply});
        if (c.throws) {
            // Just BotPlusXmlError is caught. Another exception type would leave the test body and
            // be reported as a failure, and a call that returns normally reaches ADD_FAILURE.
            try {
                client->mensajes(QStringLiteral("700001"));
                ADD_FAILURE() << "no exception";
            } catch (const BotPlusXmlError& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("XML Load error:")));
            }
        } else {
            EXPECT_TRUE(client->mensajes(QStringLiteral("700001")).isEmpty());
        }
        EXPECT_EQ(refusals.size(), c.refused ? 1 : 0);
        if (c.refused)
            EXPECT_TRUE(refusals.front().startsWith(QStringLiteral("BotPlus error : \n\n")));
        EXPECT_EQ(state.lastKnown(), c.stateAfter);
    }
    // Silence: the call ends at its bound and the state goes down.
    state.reset(true);
    peer->server().serveNothing(QStringLiteral("/silent"));
    // The address is changed in the settings the client already works with, without building a new
    // client, so the next call has to pick up the new value.
    settings.url = peer->server().url(QStringLiteral("/silent"));
    EXPECT_TRUE(client->interacciones({QStringLiteral("1")}).isEmpty());
    EXPECT_FALSE(state.lastKnown());
}

TEST_F(BotPlusPeerTest, AFailedServiceIsAskedAgainAfterTheBound)
{
    QDateTime clock(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    // The state takes its time from this variable by reference, so moving clock forward makes
    // minutes pass without waiting. UTC keeps daylight saving out of the sums.
    state.clock = [&clock] { return clock; };
    settings.retryMinutes = 5;
    // The failure is at 12:00 with a bound of 5 minutes. At 12:04 the client must stay quiet, and
    // at 12:05 it must ask again and receive the second reply.
    answer({rawStatus(503, "busy"),
            soapReply(QStringLiteral("<Registro><CODTIPOMENSAJE>143</CODTIPOMENSAJE></Registro>"))});
    EXPECT_TRUE(client->mensajes(QStringLiteral("700001")).isEmpty());
    EXPECT_FALSE(state.isActive(5));
    clock = clock.addSecs(4 * 60);
    EXPECT_TRUE(client->mensajes(QStringLiteral("700001")).isEmpty()); // not asked
    // An empty list alone would not tell a held-back call from a failed one. The count still being
    // 1 shows that the second call sent nothing.
    EXPECT_EQ(peer->server().requests().size(), 1);
    // Exactly five minutes have now passed since the failure, so the bound itself already counts
    // as expired.
    clock = clock.addSecs(60);
    EXPECT_EQ(client->mensajes(QStringLiteral("700001")).size(), 1);
    EXPECT_TRUE(state.lastKnown());
}

TEST_F(BotPlusPeerTest, StoringTheSettingsAsksAtOnceInsteadOfWaitingForTheBound)
{
    QDateTime clock(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    state.clock = [&clock] { return clock; };
    settings.retryMinutes = 5;
    answer({rawStatus(503, "wrong address"),
            soapReply(QStringLiteral("<Registro><CODTIPOMENSAJE>143</CODTIPOMENSAJE></Registro>"))});
    EXPECT_TRUE(client->mensajes(QStringLiteral("700001")).isEmpty());
    EXPECT_FALSE(client->disponible());
    // The pharmacist corrects the setting a minute later and stores it.
    clock = clock.addSecs(60);
    client->ajustesGuardados();
    // The service counts as available again before it has been asked. The total of two requests at
    // the end shows that neither storing the settings nor this question sends one.
    EXPECT_TRUE(client->disponible());
    EXPECT_EQ(client->mensajes(QStringLiteral("700001")).size(), 1);
    // Settings stored without a key: nothing is asked until they are complete.
    settings.key.clear();
    client->ajustesGuardados();
    EXPECT_FALSE(client->disponible());
    EXPECT_TRUE(client->mensajes(QStringLiteral("700001")).isEmpty());
    // The two requests are the one answered with 503 and the one after the settings were stored.
    // The call without a key added none.
    EXPECT_EQ(peer->server().requests().size(), 2);
}

TEST_F(BotPlusPeerTest, ASevenDigitIdIsAskedByItsSixDigitCodeAndPlainHttpIsNeverUsed)
{
    answer({soapReply(QString())});
    client->mensajes(QStringLiteral("7000013"));
    ASSERT_EQ(peer->server().requests().size(), 1);
    // The seventh digit is dropped, so 7000013 is asked as 700001.
    EXPECT_TRUE(peer->server().requests()[0].body.contains("<string>700001</string>"));
    // The credentials would travel readable: nothing is sent.
    HttpServerThread plain;
    // The plain server would give a valid reply, so an empty result cannot be blamed on the peer.
    // Its empty request list shows that the address was turned down before sending, and the state
    // goes down as after a failure.
    plain->serve(QStringLiteral("/x"), soapReply(QString()));
    settings.url = plain->url(QStringLiteral("/x"));
    EXPECT_TRUE(client->mensajes(QStringLiteral("700001")).isEmpty());
    EXPECT_TRUE(plain->requests().isEmpty());
    EXPECT_FALSE(state.lastKnown());
}

TEST_F(BotPlusPeerTest, OneNoticeOfThreeMedicinesGivesOneRowAndThreeDetails)
{
    // Each medicine gets the same two records. The one of type 117 is the notice to be grouped;
    // the one of type 143 must appear in neither table, so six records received leave one row and
    // three details.
    const QByteArray excipient = soapReply(
        QStringLiteral("<Registro><CODTIPOMENSAJE>117</CODTIPOMENSAJE><TIPOMENSAJE>Excipientes</"
                       "TIPOMENSAJE><CODMENSAJE>55</CODMENSAJE>"
                       "<MENSAJE>Lactosa</MENSAJE></Registro><Registro><CODTIPOMENSAJE>143</"
                       "CODTIPOMENSAJE><CODMENSAJE>2354</CODMENSAJE>"
                       "</Registro>"));
    answer({excipient, excipient, excipient});
    MemTable meds, det;
    // Both tables need their fields defined before they can be filled.
    BotPlus_DefMedicamentosFields(meds);
    BotPlus_DefMedMensajesFields(det);
    BotPlus_MensajesPorMedicamento(
        *client, {QStringLiteral("700001"), QStringLiteral("654321"), QStringLiteral("123456")}, meds, det);
    ASSERT_EQ(meds.rowCount(), 1);
    // In this table IDMedicamento holds the code of the notice and NombreMed its text, whatever
    // the field names suggest. The medicines themselves are in the detail table.
    EXPECT_EQ(meds.value(0, QStringLiteral("IDMedicamento")).toInt(), 55);
    EXPECT_EQ(meds.value(0, QStringLiteral("NombreMed")).toString(), QStringLiteral("Lactosa"));
    ASSERT_EQ(det.rowCount(), 3);
    // The medicines were passed with six digits and are stored with seven, the first six
    // unchanged, so the details can be matched with 7-digit ids.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(det.value(i, QStringLiteral("IDMedicamento")).toString().size(), 7);
    EXPECT_EQ(det.value(0, QStringLiteral("IDMedicamento")).toString().left(6), QStringLiteral("700001"));
    // Switched off: nothing asked.
    settings.activo = 0;
    BotPlus_MensajesPorMedicamento(*client, {QStringLiteral("700001")}, meds, det);
    // The three requests are those of the first call, one for each medicine.
    EXPECT_EQ(peer->server().requests().size(), 3);
}

TEST_F(BotPlusPeerTest, NoCredentialReachesTheWireInTheClear)
{
    answer({soapReply(QString())});
    client->interaccionInfo({QStringLiteral("P1"), QString()});
    // If no request had arrived, value(0) would give an empty body and the two checks for absent
    // text would pass. The last check, which needs the parameter to be there, rules that out.
    const QByteArray body = peer->server().requests().value(0).body;
    EXPECT_FALSE(body.contains("k3y"));
    EXPECT_FALSE(body.contains("FARMA"));
    EXPECT_TRUE(body.contains("<parametros><string>P1</string></parametros>")); // the empty code left out
}

} // namespace
} // namespace qorv::test

namespace qorv::test {
namespace {

// The stock panel asking the real client against the loopback peer: the
// dispensed medication's 7-digit id asked by its six digits, and the row
// marked when the service says it must not be blistered.
class BotPlusStockTest : public DataModuleTest, protected BotPlusPeer {};

TEST_F(BotPlusStockTest, AStockRowIsMarkedNotToBlister)
{
    addMedication(7000013, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), 1}});
    addMedication(6543214, QStringLiteral("ENALAPRIL EFG"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), 1}});
    const int ana = addPatient(QStringLiteral("ANA"));
    // The start date is counted back from today, so the treatment has already begun whenever the
    // test is run.
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 7000013},
            {QStringLiteral("Inicio"), QDate::currentDate().addDays(-5)},
            {QStringLiteral("IactTrat"), 1},
            {QStringLiteral("SPDP"), 1}});
    // The stock row names two medicines: 7000013 as the treatment's and 6543214 as the one really
    // dispensed. The second is the one to be asked about.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 7000013},
            {QStringLiteral("IdMedicamentoReal"), 6543214},
            {QStringLiteral("CantidadRestante"), 28}});
    peer->server().answerWith("POST", QStringLiteral("/WebServiceBDM.asmx"), [](const LoopbackHttpServer::Request& r) {
        // The reply depends on the six-digit code found in the request: 654321 gets notice 2355
        // and anything else 2354, so the two medicines can be told apart.
        const bool generic = r.body.contains("<string>654321</string>");
        return soapReply(
            QStringLiteral("<Registro><CODTIPOMENSAJE>143</CODTIPOMENSAJE><CODMENSAJE>%1</CODMENSAJE></Registro>")
                .arg(generic ? QStringLiteral("2355") : QStringLiteral("2354")));
    });
    StockPanel panel(*dm, ana);
    // The panel is given a bare pointer and does not own the client. The fixture keeps the client
    // alive for longer than this local panel.
    panel.service = client.get();
    EXPECT_TRUE(panel.CargarInventario(true, true));
    ASSERT_EQ(panel.rows().size(), 1u);
    EXPECT_FALSE(panel.rows().front().spdCorrect);
}

} // namespace
} // namespace qorv::test

// The access log to the cloud in batches of 50 with its watermark, and the
// patient app's invitations and subscriptions, against a fake cloud.
#include "interfaces/cloud/CloudActivity.h"
#include "interfaces/cloud/CloudFixture.h"
#include "interfaces/cloud/CloudPosting.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace qorv::test {
namespace {

// Drives the audit log upload and the patient app calls against a fake server, then checks both
// what went out and what stayed in the database. Rows go in through auditRow, a sync call posts
// them to kActivity, and the recorded requests are compared with the count from waiting(). A row
// leaves that count only once the service has accepted its batch. The fake answer for a route is
// set before the call that uses it, and a later answer for the same route replaces it.
const QString kActivity = QStringLiteral("/nube/log/activity");

// The local time zone of the test, restored afterwards.
class LocalZone {
public:
    // The old value is read in the initialiser list, before the body overwrites TZ.
    explicit LocalZone(const char* tz)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        // qputenv changes only the environment; tzset makes the C library read TZ again, so that
        // local times follow the new zone.
        tzset();
    }
    ~LocalZone()
    {
        // qgetenv gives an empty array for an unset variable too, so m_old alone could not tell
        // "unset" from "empty". Putting back an empty TZ would leave the variable set for the
        // tests that follow.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

class CloudActivityTest : public CloudFixture {
protected:
    // Leaves Sincronizado out of the insert, so a new row counts as waiting. Returns the row's id,
    // which the tests compare with the idAudit values sent.
    qint64 auditRow(const QDateTime& when, const QString& accion = QStringLiteral("CONSULTA"))
    {
        return insert(QStringLiteral("LOPD_Auditoria"),
                      {{QStringLiteral("FAudit"), when},
                       {QStringLiteral("Username"), QStringLiteral("ana")},
                       {QStringLiteral("UserOS"), QStringLiteral("ana-os")},
                       {QStringLiteral("Maquina"), QStringLiteral("PC1")},
                       {QStringLiteral("Accion"), accion},
                       {QStringLiteral("Resultado"), QStringLiteral("Aceptado")},
                       {QStringLiteral("Operacion"), QStringLiteral("Consulta")},
                       {QStringLiteral("refPaciente"), QStringLiteral("R-7")}});
    }

    // COALESCE counts a null mark as not sent, the same as 0. The date is not looked at, so rows
    // too old to be sent are counted as well.
    int waiting()
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE COALESCE(Sincronizado, 0) = 0")).toInt();
    }

    // The ids travel as JSON strings, hence toString before toLongLong; an id sent as a number
    // would read as 0 here. The order of the body is kept, so comparing lists also checks the
    // order of sending.
    static QList<qint64> idsIn(const QByteArray& body)
    {
        QList<qint64> ids;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(body).object().value(QStringLiteral("activityList")).toArray())
            ids << v.toObject().value(QStringLiteral("idAudit")).toString().toLongLong();
        return ids;
    }
};

TEST_F(CloudActivityTest, ABatchBodyWithTheTimesInUtc)
{
    // Central European time: UTC+1, and UTC+2 in summer. The row of 1 July at 10:15:30 must
    // therefore go out as 08:15:30Z.
    LocalZone madrid("CET-1CEST,M3.5.0,M10.5.0/3");
    const qint64 id = auditRow(QDateTime(QDate(2024, 7, 1), QTime(10, 15, 30)), QStringLiteral("VER \"FICHA\""));
    server->server().answer("POST", kActivity, 200, QByteArray());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The result says whether a full batch went, not whether the post worked: it is false here
    // although the request is recorded and the row ends up marked.
    EXPECT_FALSE(SyncLogActividad()) << "one row is not a full batch";
    const auto seen = requestsTo(kActivity);
    ASSERT_EQ(seen.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(seen[0].body).object();
    const QString stamp = body.value(QStringLiteral("timestamp")).toString();
    // Without its Z the text parses as a local time, so its date and time are rebuilt as UTC
    // before comparing. A local time sent by mistake would be 3600 or 7200 seconds off, far over
    // the 120 allowed.
    const QDateTime sentAt = QDateTime::fromString(stamp.chopped(1), Qt::ISODate);
    EXPECT_TRUE(stamp.endsWith(u'Z'));
    EXPECT_LE(std::abs(QDateTime(sentAt.date(), sentAt.time(), Qt::UTC).secsTo(before)), 120)
        << "the batch time is UTC: " << stamp.toStdString();
    // Compared as text, which fixes the field order, the id as a string and the escaped quotes.
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign in the version is not
    // taken for a place marker; the id then fills %3.
    const QString expected = QStringLiteral(
                                 "{\"qorvId\":\"B12345678\",\"version\":\"%1\",\"timestamp\":\"%2\",\"activityList\":["
                                 "{\"idAudit\":\"%3\",\"timestamp\":\"2024-07-01T08:15:30Z\",\"username\":\"ana\","
                                 "\"userOS\":\"ana-os\",\"maquina\":\"PC1\",\"accion\":\"VER \\\"FICHA\\\"\","
                                 "\"resultado\":\"Aceptado\",\"operacion\":\"Consulta\",\"refPaciente\":\"R-7\"}]}")
                                 .arg(VersionPrograma(), stamp)
                                 .arg(id);
    EXPECT_EQ(QString::fromUtf8(seen[0].body), expected);
    EXPECT_EQ(waiting(), 0);
}

TEST_F(CloudActivityTest, OneHundredTwentyRowsGoAsFiftyFiftyTwentyAllMarked)
{
    const QDateTime t0(QDate(2024, 1, 1), QTime(9, 0));
    // Goes in first and is left out of ids, so if the date limit failed it would upset the
    // comparison of the batches.
    auditRow(QDateTime(QDate(2021, 12, 31), QTime(23, 0))); // before 2022: never sent
    QList<qint64> ids;
    for (int i = 0; i < 120; ++i)
        ids << auditRow(t0.addSecs(i));
    server->server().answer("POST", kActivity, 200, QByteArray());

    // Of the 120 rows that may go, two calls take 50 each and return true; the third takes the
    // last 20 and returns false.
    EXPECT_TRUE(SyncLogActividad());
    EXPECT_TRUE(SyncLogActividad());
    EXPECT_FALSE(SyncLogActividad());
    const auto seen = requestsTo(kActivity);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(idsIn(seen[0].body), ids.mid(0, 50));
    EXPECT_EQ(idsIn(seen[1].body), ids.mid(50, 50));
    EXPECT_EQ(idsIn(seen[2].body), ids.mid(100, 20));
    EXPECT_EQ(waiting(), 1) << "only the row of 2021 waits";
    // Only the row of 2021 is left and it may not go, so there is no fourth request: an empty
    // batch is not posted.
    EXPECT_FALSE(SyncLogActividad());
    EXPECT_EQ(requestsTo(kActivity).size(), 3);
}

TEST_F(CloudActivityTest, TheWorkerJobPostsFullBatchesUntilTheRestGoes)
{
    for (int i = 0; i < 120; ++i)
        auditRow(QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(i));
    server->server().answer("POST", kActivity, 200, QByteArray());
    // One call of the job does the work of three SyncLogActividad calls, 50, 50 and 20 rows, and
    // reports Posted once for all of them.
    EXPECT_EQ(postarAuditoria(), SyncOutcome::Posted);
    EXPECT_EQ(requestsTo(kActivity).size(), 3);
    EXPECT_EQ(waiting(), 0);
    // Not connected: nothing goes.
    identity.oFarmaciaWeb = QStringLiteral("0");
    auditRow(QDateTime(QDate(2024, 2, 1), QTime(9, 0)));
    // The new row is recent enough to go, so only the connection setting holds it back; the count
    // stays at the three earlier requests.
    EXPECT_EQ(postarAuditoria(), SyncOutcome::Nothing);
    EXPECT_EQ(requestsTo(kActivity).size(), 3);
}

TEST_F(CloudActivityTest, AReplyListMarksWhatTheServiceTook)
{
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids << auditRow(QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(i));
    // The reply names the accepted rows, with the ids as strings as in the request. An empty 200,
    // used by the other tests, also counts as acceptance of the batch.
    server->server().answer(
        "POST", kActivity, 200,
        QStringLiteral("{\"activityList\":[{\"idAudit\":\"%1\"},{\"idAudit\":\"%2\"},{\"idAudit\":\"%3\"}]}")
            .arg(ids[0])
            .arg(ids[1])
            .arg(ids[2])
            .toUtf8());
    EXPECT_FALSE(SyncLogActividad());
    EXPECT_EQ(waiting(), 0) << "every row of the batch, not only the last";
}

TEST_F(CloudActivityTest, AFailedOrOddReplyMarksNothingAndTheSameBatchGoesAgain)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
    };
    // Status 200 is not enough: a body that is not empty must hold an activityList whose entries
    // carry idAudit, or the batch stays unmarked.
    const Case cases[] = {
        {"500", 500, "error"},
        {"no list", 200, "{\"received\":true}"},
        {"no idAudit", 200, "{\"activityList\":[{\"id\":\"1\"}]}"},
    };
    // The three rows are inserted once and shared by the cases, so each case has to leave them
    // waiting for the next.
    for (int i = 0; i < 3; ++i)
        auditRow(QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(i));
    for (const Case& c : cases) {
        // Leaves exactly two requests to look at in each case: seen[0] is the refused one and
        // seen[1] its repeat.
        server->server().clearRequests();
        server->server().answer("POST", kActivity, c.status, c.body);
        // Three rows give false even when accepted, so the result cannot show the failure; the
        // waiting count of 3 does.
        EXPECT_FALSE(SyncLogActividad()) << c.name;
        EXPECT_EQ(waiting(), 3) << c.name;
        server->server().answer("POST", kActivity, 200, QByteArray());
        SyncLogActividad();
        const auto seen = requestsTo(kActivity);
        ASSERT_EQ(seen.size(), 2) << c.name;
        EXPECT_EQ(idsIn(seen[0].body), idsIn(seen[1].body)) << c.name;
        EXPECT_EQ(waiting(), 0) << c.name;
        // Puts the rows back to waiting, since the successful repeat has just marked them.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE LOPD_Auditoria SET Sincronizado = 0"));
    }
}

TEST_F(CloudActivityTest, InvitationNeedsALoadKnownToTheCloud)
{
    const int p = addPatient(QStringLiteral("ANA"), {{QStringLiteral("PacienteWEB"), true}});
    server->server().answer("POST", QStringLiteral("/nube/user/invite"), 200, QByteArray());
    // The patient has no load yet, so there is no token to send: the result is 0 and no request is
    // made.
    EXPECT_EQ(InvitarUsuarioWeb(p, QStringLiteral("+34600000001")), 0);
    EXPECT_TRUE(server->server().recorded().isEmpty());

    addLoad(
        p,
        {{QStringLiteral("FechaInicio"), QDate(2024, 3, 4)}, {QStringLiteral("idWEBRecarga"), QStringLiteral("old")}});
    addLoad(
        p,
        {{QStringLiteral("FechaInicio"), QDate(2024, 3, 11)}, {QStringLiteral("idWEBRecarga"), QStringLiteral("new")}});
    // The newest load has no idWEBRecarga and is passed over. Of the two that have one, 11 March
    // wins over 4 March, so the invitation carries "new".
    addLoad(p, {{QStringLiteral("FechaInicio"), QDate(2024, 3, 18)}}); // not uploaded yet
    EXPECT_EQ(InvitarUsuarioWeb(p, QStringLiteral("+34600000001")), 1);
    const auto seen = requestsTo(QStringLiteral("/nube/user/invite"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].body, "{\"phoneNumber\":\"+34600000001\",\"blisterToken\":\"new\"}");

    server->server().answer("POST", QStringLiteral("/nube/user/invite"), 500, "x");
    // The three results are now covered: 0 for nothing to invite with, 1 for sent and 2 for a
    // refusal by the service.
    EXPECT_EQ(InvitarUsuarioWeb(p, QStringLiteral("+34600000001")), 2);
}

TEST_F(CloudActivityTest, TwoPhonesOneKnownToTheCloud)
{
    server->server().answer("GET", QStringLiteral("/nube/user/paciente/7"), 200,
                            "{\"listaSeguimientosPaciente\":[{\"numeroTelefono\":\"+34611111111\",\"alias\":\"hija\","
                            "\"esPaciente\":false,\"seguimientoInforme\":true,\"seguimientoToma\":true,"
                            "\"activo\":true}]}");
    // The numbers are split at the semicolon and each gives one entry in the same order. The first
    // is found in the reply and takes its alias and flags; the second is not, and stays in the
    // list without alias and inactive.
    const QList<SeguimientoPaciente> list = LeerSeguimientosPaciente(7, QStringLiteral("+34611111111;+34622222222"),
                                                                     false);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].numeroTelefono, QStringLiteral("+34611111111"));
    EXPECT_EQ(list[0].alias, QStringLiteral("hija"));
    EXPECT_TRUE(list[0].activo);
    EXPECT_TRUE(list[0].seguimientoInforme);
    EXPECT_FALSE(list[0].esPaciente);
    EXPECT_EQ(list[1].numeroTelefono, QStringLiteral("+34622222222"));
    EXPECT_TRUE(list[1].alias.isEmpty());
    EXPECT_FALSE(list[1].activo);

    // A failed lookup leaves the patient's own numbers.
    server->server().answer("GET", QStringLiteral("/nube/user/paciente/7"), 500, "x");
    // With status 500 the list is built from the text of numbers alone, so one number gives one
    // entry instead of an empty list.
    const QList<SeguimientoPaciente> local = LeerSeguimientosPaciente(7, QStringLiteral("+34611111111"), false);
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local[0].numeroTelefono, QStringLiteral("+34611111111"));
}

} // namespace
} // namespace qorv::test

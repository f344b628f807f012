// Loads to the cloud against a fake cloud, on a database of the real schema:
// the body, what the reply stores, what a failed or odd reply leaves, and a
// worker posting while the user-interface thread saves.
#include "base/Log.h"
#include "data/CloudOutbox.h"
#include "interfaces/cloud/CloudFixture.h"
#include "interfaces/cloud/CloudLoads.h"

#include <QFile>

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace qorv::test {
namespace {

// Exercises the upload of loads from the database to the reply and back. A typical test adds
// patients and loads, queues rows in RecargaSync, tells the loopback server how to answer and runs
// SyncTodasCargasPendientes. It then looks in three places: the requests the server recorded, the
// token and adherence in Recarga, and the Sincronizado flag in RecargaSync. The answer has to be
// set before the run, because the call returns only with the outcome of the exchange. The
// per-patient upload and the storing of a reply are also called directly, for cases a full run
// cannot hold still.
const QString kCarga = QStringLiteral("/nube/sync/carga");

// Supplies builders for the rows the upload reads and readers for the columns it writes. The
// builders accept overrides, so a test names just the columns it is about.
class CloudLoadsTest : public CloudFixture {
protected:
    // PacienteWEB is what lets the upload take a patient; without it his rows stay pending. The
    // entries of more go in last and replace a default of the same name.
    int webPatient(const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("PacienteWEB"), true}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return addPatient(QStringLiteral("PACIENTE WEB"), v);
    }

    // Queues a load by writing the RecargaSync row directly, without RecargaSyncSave. Sincronizado
    // stays unset, which counts as pending. The result is the snapshot's id, not the load's.
    int snapshot(int load, int patient, const QVariantMap& more = {})
    {
        // In this table idRecarga is the snapshot's own key and idRecargaRel points at the load,
        // while in Recarga idRecarga is the load itself. Mixing the two up marks or reads the
        // wrong row.
        QVariantMap v{{QStringLiteral("idRecargaRel"), load},
                      {QStringLiteral("idPaciente"), patient},
                      {QStringLiteral("FechaInicio"), QDate(2024, 3, 4)},
                      {QStringLiteral("FechaFin"), QDate(2024, 3, 10)},
                      {QStringLiteral("UsoAlveolo"), QStringLiteral("1;1;0;0;")}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("RecargaSync"), v));
    }

    // COALESCE is needed because a flag never set is NULL, and NULL = 0 would leave the row out of
    // the count. The whole table is counted, patients outside the cloud included.
    int pendingRows()
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM RecargaSync WHERE COALESCE(Sincronizado, 0) = 0")).toInt();
    }

    // Gives an empty string when the log cannot be opened, so a search for a message then fails as
    // an ordinary expectation.
    static QString logText()
    {
        QFile f(LogFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Stays a QVariant so that a test can tell a NULL column, where no token was stored, from a
    // text.
    QVariant tokenOf(int load)
    {
        return value(QStringLiteral("SELECT idWEBRecarga FROM Recarga WHERE idRecarga = :r"),
                     {{QStringLiteral("r"), load}});
    }
};

TEST_F(CloudLoadsTest, PendingLoadsOfTwoPatientsInOneBody)
{
    // HORASDOSIS packs the take times as digits with an index, and the body carries them as clock
    // times: 0730|0| goes out as 07:30 and 2330|3| as 23:30.
    const int p1 = webPatient({{QStringLiteral("DeviceSerial"), QStringLiteral("SER-1")},
                               {QStringLiteral("TAlarma"), 15},
                               {QStringLiteral("HORASDOSIS"), QStringLiteral("0730|0|;1330|1|;2030|2|;2330|3|")}});
    const int p2 = webPatient(); // no take times, delay or serial
    const int other = addPatient(QStringLiteral("NO WEB")); // not followed through the cloud
    const int l1 = addLoad(p1, {{QStringLiteral("idWEBRecarga"), QStringLiteral("tk-1")}});
    const int l2 = addLoad(p2, {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)}});
    const int l3 = addLoad(other);
    // l2 is queued ahead of l1, yet the expected body lists p1 first, so the body does not follow
    // the order of queueing. With a delivery date its estado is Entregado, even though a return
    // date is set too; l1 has neither and goes out as Preparado.
    snapshot(
        l2, p2,
        {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)}, {QStringLiteral("FechaRetornado"), QDate(2024, 3, 18)}});
    snapshot(l1, p1, {{QStringLiteral("idWEBRecarga"), QStringLiteral("tk-1")}});
    snapshot(l3, other);
    server->server().answerWith("POST", kCarga, acceptEveryLoad);

    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted);

    const auto seen = requestsTo(kCarga);
    ASSERT_EQ(seen.size(), 1);
    // Compared as text, so key order and left-out keys count. p2 has no serial and l2 no token:
    // shcDeviceId and token are absent, not null or empty. The missing take times and delay become
    // 08:00, 12:00, 19:00, 23:00 and 20.
    const QString expected =
        QStringLiteral("[{\"cargas\":[{\"cargaId\":\"%1\",\"fechaFin\":\"2024-03-10\",\"fechaInicio\":\"2024-03-04\","
                       "\"estado\":\"Preparado\",\"token\":\"tk-1\",\"usoAlveolo\":\"1;1;0;0;\"}],"
                       "\"horasDosis\":[\"07:30\",\"13:30\",\"20:30\",\"23:30\"],\"maxDelay\":15,"
                       "\"shcDeviceId\":\"SER-1\",\"idPaciente\":\"%2\"},"
                       "{\"cargas\":[{\"cargaId\":\"%3\",\"fechaFin\":\"2024-03-10\",\"fechaInicio\":\"2024-03-04\","
                       "\"estado\":\"Entregado\",\"usoAlveolo\":\"1;1;0;0;\"}],"
                       "\"horasDosis\":[\"08:00\",\"12:00\",\"19:00\",\"23:00\"],\"maxDelay\":20,"
                       "\"idPaciente\":\"%4\"}]")
            .arg(l1)
            .arg(p1)
            .arg(l2)
            .arg(p2);
    EXPECT_EQ(QString::fromUtf8(seen[0].body), expected);
    EXPECT_EQ(seen[0].headers.value("authorization"), "Bearer tok-farmacia-77");
    EXPECT_EQ(seen[0].headers.value("x-pharmacy-id"), "B12345678");
    // l1 was sent with tk-1 and the reply names T<id>, so a token already stored is replaced by
    // the new one.
    EXPECT_EQ(tokenOf(l1).toString(), QStringLiteral("T%1").arg(l1));
    EXPECT_EQ(tokenOf(l2).toString(), QStringLiteral("T%1").arg(l2));
    EXPECT_TRUE(tokenOf(l3).isNull());
    EXPECT_EQ(pendingRows(), 1) << "the patient who is not a web patient keeps his row";
}

// RecargaSyncSave adds a row at each call, so one load can have several pending rows. The upload
// folds them into a single carga, and success has to settle all of them, or the load would go out
// again at the next run.
TEST_F(CloudLoadsTest, ALoadSavedThreeTimesIsSentOnceFromItsNewestSnapshot)
{
    const int p = webPatient();
    const int l = addLoad(p);
    for (int i = 0; i < 3; ++i)
        RecargaSyncSave(*dm, nullptr, QDate::currentDate(), QDate::currentDate(), l, [] {});
    ASSERT_EQ(count(QStringLiteral("RecargaSync")), 3);
    server->server().answerWith("POST", kCarga, acceptEveryLoad);

    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted);
    const auto seen = requestsTo(kCarga);
    ASSERT_EQ(seen.size(), 1);
    const QJsonArray cargas =
        QJsonDocument::fromJson(seen[0].body).array().at(0).toObject().value(QStringLiteral("cargas")).toArray();
    ASSERT_EQ(cargas.size(), 1);
    EXPECT_EQ(cargas.at(0).toObject().value(QStringLiteral("cargaId")).toString(), QString::number(l));
    EXPECT_EQ(pendingRows(), 0);
    // The token is written to the older snapshots as well as to the one the body was built from.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RecargaSync WHERE idWEBRecarga = :t"),
                    {{QStringLiteral("t"), QStringLiteral("T%1").arg(l)}})
                  .toInt(),
              3);
    // Nothing left: the next run sends nothing.
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Nothing);
    EXPECT_EQ(requestsTo(kCarga).size(), 1);
}

// The key tomas has three meanings. An explicit null erases Adherencia_d and dates the load today;
// an absent key leaves both columns as they were; a text is stored and dated today. The token is
// stored in all three cases.
TEST_F(CloudLoadsTest, AdherenceNullClearsAndAbsentKeepsOnlyTheToken)
{
    const int p = webPatient();
    const int withNull = addLoad(p, {{QStringLiteral("Adherencia_d"), QStringLiteral("old")}});
    const int absent = addLoad(p, {{QStringLiteral("Adherencia_d"), QStringLiteral("kept")}});
    const int given = addLoad(p);
    for (int l : {withNull, absent, given})
        snapshot(l, p);
    server->server().answer("POST", kCarga, 200,
                            QStringLiteral("[{\"cargaId\":\"%1\",\"token\":\"tn\",\"tomas\":null},"
                                           "{\"cargaId\":\"%2\",\"token\":\"ta\"},"
                                           "{\"cargaId\":\"%3\",\"token\":\"tg\",\"tomas\":\"1;0;1;\"}]")
                                .arg(withNull)
                                .arg(absent)
                                .arg(given)
                                .toUtf8());
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted);

    struct Expected {
        int load;
        const char* token;
        QVariant adherencia;
        // Whether FechaRetornado_D must hold today's date; when false it must hold none.
        bool dated;
    };
    const Expected expected[] = {
        {withNull, "tn", QVariant(), true},
        {absent, "ta", QStringLiteral("kept"), false},
        {given, "tg", QStringLiteral("1;0;1;"), true},
    };
    for (const Expected& e : expected) {
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT idWEBRecarga, Adherencia_d, FechaRetornado_D FROM Recarga "
                                              "WHERE idRecarga = :r"),
                               {{QStringLiteral("r"), e.load}});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QString::fromLatin1(e.token));
        // NULL is compared first because toString() turns it into an empty string, which would
        // hide the difference between a cleared column and an empty text.
        EXPECT_EQ(q.value(1).isNull(), e.adherencia.isNull()) << e.load;
        if (!e.adherencia.isNull())
            EXPECT_EQ(q.value(1).toString(), e.adherencia.toString());
        EXPECT_EQ(dbToDate(q.value(2)), e.dated ? QDate::currentDate() : QDate()) << e.load;
    }
    EXPECT_EQ(pendingRows(), 0);
}

// All cases share one load and go through the same round: fail, find nothing changed, recover, see
// the same bytes sent again, then put the row back to pending.
TEST_F(CloudLoadsTest, FailedOrOddRepliesLeaveEverythingPendingAndTheNextRunSendsItAgain)
{
    struct Case {
        const char* name;
        // Sets up the failure on the case's new server; the time-out case also shortens the
        // client's own limit.
        std::function<void(LoopbackHttpServer&)> arrange;
    };
    const Case cases[] = {
        {"500", [](LoopbackHttpServer& s) { s.answer("POST", kCarga, 500, "boom"); }},
        {"dropped connection", [](LoopbackHttpServer& s) { s.answerSequence("POST", kCarga, {QByteArray()}); }},
        {"not an array", [](LoopbackHttpServer& s) { s.answer("POST", kCarga, 200, "{\"ok\":true}"); }},
        {"no cargaId",
         [](LoopbackHttpServer& s) { s.answer("POST", kCarga, 200, "[{\"token\":\"tk\",\"tomas\":null}]"); }},
        {"redirect",
         [](LoopbackHttpServer& s) {
             // The target would answer 200, so a client that followed the redirect would show up
             // in the request count for that path, which must stay 0.
             s.serveRedirect(kCarga, QStringLiteral("/elsewhere/sync/carga"));
             s.answer("POST", QStringLiteral("/elsewhere/sync/carga"), 200, "[]");
         }},
        {"time-out",
         [](LoopbackHttpServer& s) {
             // Overrides the 10000 the loop sets just before calling arrange. The loop restores it
             // ahead of the retry, which would otherwise run under the short limit.
             setCloudRequestTimeout(300);
             s.serveNothing(kCarga);
         }},
    };
    const int p = webPatient();
    const int l = addLoad(p);
    snapshot(l, p);
    for (const Case& c : cases) {
        // A server of its own gives the case an empty request list and no answers left from the
        // one before. The cloud setting has to follow it, as the assignment destroys the old
        // server.
        server = newServer();
        pointCloudAt(server->server().url(QStringLiteral("/nube/")));
        setCloudRequestTimeout(10000);
        c.arrange(server->server());
        EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Failed) << c.name;
        EXPECT_EQ(pendingRows(), 1) << c.name;
        EXPECT_TRUE(tokenOf(l).isNull()) << c.name;
        EXPECT_EQ(server->server().requestCount(QStringLiteral("/elsewhere/sync/carga")), 0) << c.name;
        // value(0) yields an empty request when none was recorded, so the assertion below reports
        // it where an index would run out of range. The body is kept to compare with the retry.
        const QByteArray first = requestsTo(kCarga).value(0).body;
        ASSERT_FALSE(first.isEmpty()) << c.name;

        // The failing arrangement has to be gone before the accepting answer goes in, or the retry
        // would meet the same failure.
        server->server().remove(kCarga);
        server->server().answerSequence("POST", kCarga, {});
        server->server().answerWith("POST", kCarga, acceptEveryLoad);
        setCloudRequestTimeout(10000);
        EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted) << c.name;
        // Equal bytes show that the failed run changed nothing that is sent.
        EXPECT_EQ(requestsTo(kCarga).constLast().body, first) << c.name;
        EXPECT_EQ(pendingRows(), 0) << c.name;
        // Back to pending for the next case.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE RecargaSync SET Sincronizado = 0, idWEBRecarga = NULL"));
        // The retry stored T<id> in the load as well; left there, the next case's check for a NULL
        // token would fail.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET idWEBRecarga = NULL"));
    }
}

// The same server, load and queued row are used for two runs, and trust in the certificate is the
// one thing that changes between them.
TEST_F(CloudLoadsTest, AnUntrustedCloudGetsNothingAndTheRowsWait)
{
    trusted.reset(); // the fake cloud's certificate names the same host
    // Hides the fixture's member of the same name: this is a second certificate, not yet trusted
    // when the first run starts.
    const ThrowawayCertificate cert = makeThrowawayCertificate();
    ASSERT_FALSE(cert.isNull());
    HttpServerThread tls(cert.certificate, cert.key);
    tls->answerWith("POST", kCarga, acceptEveryLoad);
    pointCloudAt(tls->url(QStringLiteral("/nube/")));
    const int p = webPatient();
    const int l = addLoad(p);
    snapshot(l, p);
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Failed);
    EXPECT_EQ(pendingRows(), 1);
    EXPECT_TRUE(tls->recorded().isEmpty()) << "nothing is sent before the peer is trusted";
    // Trust is held by this object, so it must live through the run below.
    TrustedCertificate trust(cert.certificate);
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted);
    EXPECT_EQ(pendingRows(), 0);
}

// An id missing from Recarga does not fail the run: the element is passed over and the outcome
// stays Posted. A missing token for a load that was sent is treated differently and gives Failed.
TEST_F(CloudLoadsTest, ALoadIdNamingNoLoadIsSkippedAndTheOthersAreStored)
{
    const int p = webPatient();
    const int l = addLoad(p);
    snapshot(l, p);
    server->server().answer(
        "POST", kCarga, 200,
        QStringLiteral(
            "[{\"cargaId\":\"999999\",\"token\":\"tx\"},{\"cargaId\":\"%1\",\"token\":\"ok\",\"tomas\":null}]")
            .arg(l)
            .toUtf8());
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted);
    EXPECT_EQ(tokenOf(l).toString(), QStringLiteral("ok"));
    EXPECT_EQ(pendingRows(), 0);
}

// One reply has two results: the complete element is stored and its row marked, the other load
// stays pending, and the run as a whole reports Failed.
TEST_F(CloudLoadsTest, AnElementWithoutATokenKeepsOnlyItsOwnLoadPending)
{
    // The test reads the message back from the log file, so logging has to be on before the run.
    LogSetEnabled(true);
    // Serves as a scope guard. A unique_ptr calls its deleter only for a non-null pointer, so the
    // 1 is a dummy that is never dereferenced. Logging is turned off again even when an ASSERT
    // leaves the test early.
    const std::unique_ptr<void, void (*)(void*)> logOff(reinterpret_cast<void*>(1),
                                                        [](void*) { LogSetEnabled(false); });
    const int p1 = webPatient();
    const int p2 = webPatient();
    const int good = addLoad(p1);
    const int bad = addLoad(p2);
    snapshot(good, p1);
    snapshot(bad, p2);
    server->server().answer("POST", kCarga, 200,
                            QStringLiteral("[{\"cargaId\":\"%1\",\"token\":\"ok\",\"tomas\":null},"
                                           "{\"cargaId\":\"%2\",\"token\":null}]")
                                .arg(good)
                                .arg(bad)
                                .toUtf8());
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Failed) << "tried again at the next run";
    EXPECT_EQ(tokenOf(good).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(tokenOf(bad).isNull());
    EXPECT_EQ(pendingRows(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("carga %1: sin \"token\"").arg(bad))) << logText().toStdString();
    // The next run sends the pending one alone.
    server->server().answerWith("POST", kCarga, acceptEveryLoad);
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted);
    // The outer array has an element per patient. The two loads belong to different patients, so a
    // size of 1 means the stored one was not sent again.
    EXPECT_EQ(QJsonDocument::fromJson(requestsTo(kCarga).constLast().body).array().size(), 1);
    EXPECT_EQ(pendingRows(), 0);
}

// Replies are matched against the loads that were sent, not against those that exist. Both extra
// ids name real loads, and still neither their token nor their adherence is touched; the run
// counts as Posted.
TEST_F(CloudLoadsTest, AReplyNamingLoadsThatWereNotSentStoresNothingForThem)
{
    const int p = webPatient();
    const int sent = addLoad(p);
    const int notSent = addLoad(p); // no snapshot: not pending, never sent
    const int other = addLoad(webPatient());
    snapshot(sent, p);
    const int otherSnapshot = snapshot(other, p);
    // Marks the snapshot as already sent, which keeps this load out of the body. The parameter is
    // the snapshot's key, not the load's.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE RecargaSync SET Sincronizado = 1 WHERE idRecarga = :r"),
             {{QStringLiteral("r"), otherSnapshot}});
    // The third cargaId is a bare number where the others are strings, so an id in either form
    // must be held back if its load was not sent.
    server->server().answer("POST", kCarga, 200,
                            QStringLiteral("[{\"cargaId\":\"%1\",\"token\":\"t1\",\"tomas\":\"1;1;1\"},"
                                           "{\"cargaId\":\"%2\",\"token\":\"t2\",\"tomas\":\"0;0;0\"},"
                                           "{\"cargaId\":%3,\"token\":\"t3\",\"tomas\":\"0;0;0\"}]")
                                .arg(sent)
                                .arg(notSent)
                                .arg(other)
                                .toUtf8());
    EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Posted);
    EXPECT_EQ(tokenOf(sent).toString(), QStringLiteral("t1"));
    for (int load : {notSent, other}) {
        EXPECT_TRUE(tokenOf(load).isNull()) << load;
        EXPECT_TRUE(value(QStringLiteral("SELECT Adherencia_d FROM Recarga WHERE idRecarga = :r"),
                          {{QStringLiteral("r"), load}})
                        .isNull())
            << load;
    }
}

// The status is 200 each time, so it is the body alone that has to be refused, and refused whole:
// no token stored, no row marked.
TEST_F(CloudLoadsTest, AReplyThatIsNotJsonHugeOrDeeplyNestedStoresNothing)
{
    const int p = webPatient();
    const int l = addLoad(p);
    snapshot(l, p);
    // Would be stored if it came alone. It opens the two oversized bodies, so a reader that stored
    // elements as it went, before rejecting the rest, would leave a token behind.
    const QByteArray element = QStringLiteral("{\"cargaId\":\"%1\",\"token\":\"tk\",\"tomas\":null}").arg(l).toUtf8();
    const struct {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"not JSON", "<html><body>502 Bad Gateway</body></html>"},
        {"over the size bound", "[" + element + "," + QByteArray(5 * 1024 * 1024, ' ') + "]"},
        {"nested too deep", "[" + element + "," + QByteArray(5000, '[') + QByteArray(5000, ']') + "]"},
    };
    // No reset is needed between cases, since each must leave the load pending for the next.
    for (const auto& c : cases) {
        server->server().answer("POST", kCarga, 200, c.body);
        EXPECT_EQ(SyncTodasCargasPendientes(), SyncOutcome::Failed) << c.what;
        EXPECT_TRUE(tokenOf(l).isNull()) << c.what;
        EXPECT_EQ(pendingRows(), 1) << c.what;
    }
}

// Calls GuardarRespuestaCargas directly to fix the moment when a newer snapshot appears after the
// body was built. The pair holds the load and the snapshot that was sent. Together with the load
// saved three times, this gives the rule: older snapshots are marked with the sent one, newer ones
// wait for the next run.
TEST_F(CloudLoadsTest, OnlyTheSnapshotsThatWereSentAreMarked)
{
    const int p = webPatient();
    const int l = addLoad(p);
    const int sent = snapshot(l, p);
    const int later = snapshot(l, p); // written while the post was on its way
    ASSERT_TRUE(GuardarRespuestaCargas(QStringLiteral("[{\"cargaId\":\"%1\",\"token\":\"tk\",\"tomas\":null}]").arg(l),
                                       {{l, sent}}));
    EXPECT_EQ(value(QStringLiteral("SELECT Sincronizado FROM RecargaSync WHERE idRecarga = :r"),
                    {{QStringLiteral("r"), sent}})
                  .toInt(),
              1);
    EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(Sincronizado, 0) FROM RecargaSync WHERE idRecarga = :r"),
                    {{QStringLiteral("r"), later}})
                  .toInt(),
              0);
}

// Two threads use the database at once, the worker reading and marking rows while this one adds
// them. A save must not fail, and a snapshot written during a post must not be marked as sent.
TEST_F(CloudLoadsTest, AWorkerPostingWhileTheInterfaceSavesLosesNothing)
{
    const int p = webPatient();
    std::vector<int> loads;
    for (int i = 0; i < 3; ++i)
        loads.push_back(addLoad(p));
    server->server().answerWith("POST", kCarga, acceptEveryLoad);

    // Shared between both threads, hence atomic: this thread sets stop, the worker counts its
    // finished runs.
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        while (!stop.load()) {
            SyncTodasCargasPendientes();
            ++runs;
        }
        // Qt allows a database connection to be used only from the thread that opened it, so the
        // worker closes its own before it ends.
        closeThreadDatabases();
    }));
    worker->start();
    // The worker stops however the test body ends.
    const std::unique_ptr<void, std::function<void(void*)>> stopWorker(reinterpret_cast<void*>(1), [&](void*) {
        // The guard is declared after worker and so destroyed before it, which matters because a
        // QThread must not be deleted while running. On the normal path this comes after the
        // explicit stop, and waiting for a finished thread returns at once.
        stop = true;
        worker->wait();
    });
    // Each save changes the load's end date, which the cloud is sent.
    for (int i = 1; i <= 30; ++i) {
        // With i from 1 to 30 and three loads, each is saved ten times. The dates run from 2 April
        // to 1 May 2024 without repeating, so a stale one can be recognised: loads[0] ends on 1
        // May (i = 30), loads[1] on 29 April (i = 28).
        const int l = loads[i % loads.size()];
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaFin = :f WHERE idRecarga = :r"),
                 {{QStringLiteral("f"), QDate(2024, 4, 1).addDays(i)}, {QStringLiteral("r"), l}});
        RecargaSyncSave(*dm, nullptr, QDate(), QDate(), l, [] {});
        // Spreads the saves over the worker's runs; nothing waits on it.
        QThread::msleep(3);
    }
    // A run that began after some of the saves, whatever the machine's pace.
    ASSERT_TRUE(test::waitFor([&] { return runs.load() >= 2; }));
    stop = true;
    // Joined before the counts, so no row changes while they are read.
    worker->wait();
    ASSERT_EQ(count(QStringLiteral("RecargaSync")), 30) << "a save failed while the worker posted";
    SyncTodasCargasPendientes(); // what the last worker run did not take
    EXPECT_EQ(pendingRows(), 0);

    // What the cloud was last told of each load is its final end date.
    QHash<QString, QString> lastSeen;
    // Later requests overwrite earlier ones, leaving the last date sent for each load. A newest
    // snapshot marked without having been sent would leave an older date here.
    for (const auto& r : requestsTo(kCarga))
        for (const QJsonValue& patient : QJsonDocument::fromJson(r.body).array())
            for (const QJsonValue& c : patient.toObject().value(QStringLiteral("cargas")).toArray())
                lastSeen[c.toObject().value(QStringLiteral("cargaId")).toString()] =
                    c.toObject().value(QStringLiteral("fechaFin")).toString();
    for (int l : loads) {
        const QDate fin = dbToDate(
            value(QStringLiteral("SELECT FechaFin FROM Recarga WHERE idRecarga = :r"), {{QStringLiteral("r"), l}}));
        EXPECT_EQ(lastSeen.value(QString::number(l)), fin.toString(QStringLiteral("yyyy-MM-dd"))) << l;
    }
}

// Covers the upload started for one patient, which needs no queued snapshot. Its results here are
// 0 with nothing to send, 2 after a failed post and 1 once the cloud accepted. IDWEBPaci is
// written only in the last case, so a failed first upload can be repeated.
TEST_F(CloudLoadsTest, PerPatientUploadMarksThePatientOnlyAfterTheCloudTookIt)
{
    const int p = webPatient();
    // Sits on the boundary: an end date of today is too early for SyncCargasPaciente, while
    // SyncCargaRecarga does send the load.
    const int endsToday = addLoad(p,
                                  {{QStringLiteral("FechaInicio"), QDate::currentDate().addDays(-6)},
                                   {QStringLiteral("FechaFin"), QDate::currentDate()}});
    const auto idWebPaci = [&] {
        return value(QStringLiteral("SELECT IDWEBPaci FROM Paciente WHERE idPaciente = :p"),
                     {{QStringLiteral("p"), p}});
    };
    // Only loads ending after today count for the first upload.
    EXPECT_EQ(SyncCargasPaciente(p, QString(), QString(), QString()), 0);
    EXPECT_TRUE(server->server().recorded().isEmpty());

    server->server().answer("POST", kCarga, 500, "down");
    EXPECT_EQ(SyncCargaRecarga(p, QString(), QStringLiteral("10"), QString()), 2);
    EXPECT_TRUE(idWebPaci().isNull()) << "marked before the cloud had it";
    EXPECT_TRUE(shown().contains(QStringLiteral("Ha habido un error al sincronizar las cargas")));

    server->server().answerWith("POST", kCarga, acceptEveryLoad);
    EXPECT_EQ(SyncCargaRecarga(p, QString(), QStringLiteral("10"), QString()), 1);
    // The mark is the patient's own id, stored once the post succeeded.
    EXPECT_EQ(idWebPaci().toString(), QString::number(p));
    EXPECT_EQ(tokenOf(endsToday).toString(), QStringLiteral("T%1").arg(endsToday));
    const QJsonObject patient = QJsonDocument::fromJson(requestsTo(kCarga).constLast().body).array().at(0).toObject();
    // The "10" passed in takes the place of the default delay of 20, while the arguments left
    // empty fall back to defaults, with 08:00 as the first take time.
    EXPECT_EQ(patient.value(QStringLiteral("maxDelay")).toInt(), 10);
    EXPECT_EQ(patient.value(QStringLiteral("horasDosis")).toArray().at(0).toString(), QStringLiteral("08:00"));
}

// Each call gives an empty string. The fake cloud is up and configured, so a request would have
// been recorded.
TEST_F(CloudLoadsTest, TheHooksSendNothing)
{
    EXPECT_EQ(LeerVacio1(1), QString());
    EXPECT_EQ(LeerVacio2(QStringLiteral("tk")), QString());
    EXPECT_EQ(LeerVacio3(QStringLiteral("1")), QString());
    EXPECT_EQ(BorrarCargaWeb(QStringLiteral("tk")), QString());
    EXPECT_TRUE(server->server().recorded().isEmpty());
}

} // namespace
} // namespace qorv::test

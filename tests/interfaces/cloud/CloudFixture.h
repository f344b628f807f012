#pragma once
// A connected pharmacy against a fake cloud on 127.0.0.1: a program folder
// with the databases of the real schema, Qorv.ini pointing the cloud's
// staging endpoint at a loopback HTTPS server on its own thread (its
// certificate made for the test and trusted while it runs), the pharmacy's
// identity, and the messages the client would show, recorded.
#include "base/db/Database.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudSettings.h"
#include "settings/Settings.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <mutex>

namespace qorv::test {

class CloudFixture : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        identity = CloudIdentity{QStringLiteral("1"), QStringLiteral("B12345678"), QStringLiteral("tok-farmacia-77")};
        setCloudIdentitySource([this] {
            std::lock_guard lock(m_mutex);
            return identity;
        });
        setCloudMessageSink([this](const QString& text) {
            std::lock_guard lock(m_mutex);
            messages << text;
        });
        setCloudRequestTimeout(10000);
        cert = makeThrowawayCertificate();
        ASSERT_FALSE(cert.isNull());
        trusted = std::make_unique<TrustedCertificate>(cert.certificate);
        server = newServer();
        pointCloudAt(server->server().url(QStringLiteral("/nube/")));
    }

    void TearDown() override
    {
        setCloudIdentitySource({});
        setCloudMessageSink({});
        setCloudRequestTimeout(50000);
        server.reset();
        trusted.reset();
        DataModuleTest::TearDown();
    }

    // Another fake cloud with the test's trusted certificate.
    std::unique_ptr<HttpServerThread> newServer() const
    {
        return std::make_unique<HttpServerThread>(cert.certificate, cert.key);
    }

    void pointCloudAt(const QString& base, int web = 1, int prod = 0)
    {
        inikeys::WebQorv.write(web);
        inikeys::ProdQorv.write(prod);
        inikeys::CloudStaging.write(base);
    }

    void setNif(const QString& nif)
    {
        std::lock_guard lock(m_mutex);
        identity.oNIF = nif;
    }

    QStringList shown()
    {
        flushEvents();
        std::lock_guard lock(m_mutex);
        return messages;
    }

    QList<LoopbackHttpServer::Request> requestsTo(const QString& path)
    {
        QList<LoopbackHttpServer::Request> out;
        for (const auto& r : server->server().recorded())
            if (r.path == path)
                out << r;
        return out;
    }

    QVariant value(const QString& sql, const QVariantMap& params = {}) { return readValue(dm->mainDb(), sql, params); }

    // A cloud that takes every load it is sent: its token "T<id>", no
    // adherence yet.
    static QByteArray acceptEveryLoad(const LoopbackHttpServer::Request& r)
    {
        QJsonArray reply;
        for (const QJsonValue& patient : QJsonDocument::fromJson(r.body).array())
            for (const QJsonValue& load : patient.toObject().value(QStringLiteral("cargas")).toArray()) {
                const QString id = load.toObject().value(QStringLiteral("cargaId")).toString();
                reply.append(QJsonObject{{QStringLiteral("cargaId"), id},
                                         {QStringLiteral("token"), QStringLiteral("T") + id},
                                         {QStringLiteral("tomas"), QJsonValue::Null}});
            }
        return LoopbackHttpServer::response(200, QJsonDocument(reply).toJson(QJsonDocument::Compact),
                                            "application/json");
    }

    CloudIdentity identity;
    QStringList messages;
    ThrowawayCertificate cert;
    std::unique_ptr<TrustedCertificate> trusted;
    std::unique_ptr<HttpServerThread> server;

private:
    std::mutex m_mutex;
};

} // namespace qorv::test

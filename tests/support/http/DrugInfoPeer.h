#pragma once
// The drug-information service as tests meet it: a loopback HTTPS peer
// with a certificate trusted while it lives, a client of the program
// pointed at it, and the SOAP answer the service wraps its records in.
// Header only: a test program that includes it links the drug-information
// client (qorv_interfaces_druginfo) besides qorv_testsupport_http.
#include "interfaces/druginfo/BotPlusClient.h"
#include "support/http/LoopbackHttpServer.h"
#include "support/http/ThrowawayCertificate.h"

#include <QString>

#include <memory>

namespace qorv::test {

// An alphabet of the scramble for tests (the installation's is a setting).
inline const QString kTestAlphabet = QStringLiteral("0123456789-_ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkjihgfedcba");

// The raw HTTP answer that carries `result` as the service's reply text.
inline QByteArray soapReply(const QString& result)
{
    const QString escaped = result.toHtmlEscaped();
    const QByteArray body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                                           "<BotPlus2KeyResponse xmlns=\"http://ns.test/\"><BotPlus2KeyResult>%1"
                                           "</BotPlus2KeyResult></BotPlus2KeyResponse></soap:Body></soap:Envelope>")
                                .arg(escaped)
                                .toUtf8();
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Settings of a switched-on service at `url`, with a short call bound.
inline BotPlusSettings testSettings(const QString& url)
{
    BotPlusSettings s;
    s.activo = 1;
    s.url = url;
    s.user = QStringLiteral("FARMA");
    s.key = QStringLiteral("k3y");
    s.idVerifUser = QStringLiteral("B12");
    s.serviceNamespace = QStringLiteral("http://ns.test/");
    s.alphabet = kTestAlphabet;
    s.timeoutMs = 400;
    return s;
}

// A loopback HTTPS service with a certificate trusted while it lives, and
// the client under test pointed at it.
struct BotPlusPeer {
    BotPlusPeer()
        : cert(makeThrowawayCertificate())
        , trusted(std::make_unique<TrustedCertificate>(cert.certificate))
        , peer(std::make_unique<HttpServerThread>(cert.certificate, cert.key))
        , settings(testSettings(peer->server().url(QStringLiteral("/WebServiceBDM.asmx"))))
        , client(std::make_unique<BotPlusClient>([this] { return settings; }, &state))
    {
    }
    ThrowawayCertificate cert;
    std::unique_ptr<TrustedCertificate> trusted;
    std::unique_ptr<HttpServerThread> peer;
    BotPlusState state;
    BotPlusSettings settings;
    std::unique_ptr<BotPlusClient> client;
};

} // namespace qorv::test

#pragma once
// A self-signed certificate and key made afresh for a test, naming
// 127.0.0.1 (and localhost) as its host: a loopback HTTPS server presents
// it, and the client under test trusts it, or does not, to test a refused
// peer.
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace qorv::test {

struct ThrowawayCertificate {
    QSslCertificate certificate;
    QSslKey key;
    bool isNull() const { return certificate.isNull() || key.isNull(); }
};

// Valid from an hour ago for a day. Null when OpenSSL could not make one.
ThrowawayCertificate makeThrowawayCertificate();

// While it lives, the process's default TLS configuration (which every
// HTTPS client of the program starts from) also trusts `certificate`.
class TrustedCertificate {
public:
    explicit TrustedCertificate(const QSslCertificate& certificate);
    ~TrustedCertificate();
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;

private:
    QSslConfiguration m_previous;
};

} // namespace qorv::test

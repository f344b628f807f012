#pragma once
// A self-signed certificate and key made afresh for a test, naming
// 127.0.0.1 (and localhost) as its host: a loopback HTTPS server presents
// it, and the client under test trusts it, or does not, to test a refused
// peer.
#include <QSslCertificate>
#include <QSslKey>

namespace qorv::test {

struct ThrowawayCertificate {
    QSslCertificate certificate;
    QSslKey key;
    bool isNull() const { return certificate.isNull() || key.isNull(); }
};

// Valid from an hour ago for a day. Null when OpenSSL could not make one.
ThrowawayCertificate makeThrowawayCertificate();

} // namespace qorv::test

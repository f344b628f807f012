/*
 * Makes an EC key and a self-signed certificate in memory with OpenSSL and hands both to Qt as PEM
 * text. A checked step that fails returns the result still null, since its two members are filled
 * only at the end. TrustedCertificate adds a certificate to Qt's default SSL configuration for as
 * long as it lives, so a client that starts from that configuration accepts a server presenting
 * it.
 */
#include "support/http/ThrowawayCertificate.h"

#include <QDateTime>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qorv::test {

namespace {

template <class T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
void freeBio(BIO* b)
{
    BIO_free(b);
}
using Bio = std::unique_ptr<BIO, Deleter<BIO, freeBio>>;

QByteArray drain(BIO* bio)
{
    // The pointer leads into the BIO's own memory; the QByteArray copies the bytes, so they
    // outlive the BIO.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject. The "hash" key identifier is computed
    // from its public key, which must therefore be set before this runs.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here on success and failure alike.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace

ThrowawayCertificate makeThrowawayCertificate()
{
    ThrowawayCertificate out;
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        return out;
    Cert cert(X509_new());
    if (!cert)
        return out;
    // The value 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), long(QDateTime::currentSecsSinceEpoch() & 0x7FFFFFFF));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Qorv tests"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash"))
        return out;
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return out;

    Bio certBio(BIO_new(BIO_s_mem()));
    Bio keyBio(BIO_new(BIO_s_mem()));
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1
        || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return out;
    out.certificate = QSslCertificate(drain(certBio.get()), QSsl::Pem);
    out.key = QSslKey(drain(keyBio.get()), QSsl::Ec, QSsl::Pem);
    return out;
}

TrustedCertificate::TrustedCertificate(const QSslCertificate& certificate)
    : m_previous(QSslConfiguration::defaultConfiguration())
{
    // Changes a copy: m_previous must stay as it was for the destructor. Nested objects therefore
    // have to be destroyed in reverse order.
    QSslConfiguration c = m_previous;
    QList<QSslCertificate> cas = c.caCertificates();
    cas.append(certificate);
    c.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(c);
}

TrustedCertificate::~TrustedCertificate()
{
    QSslConfiguration::setDefaultConfiguration(m_previous);
}

} // namespace qorv::test

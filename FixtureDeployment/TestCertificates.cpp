/*
 * Builds X.509 certificates with fresh keys in memory and packs them into the chain a TLS server
 * presents. Both selfSigned() and issue() go through build(), which differs by whether an issuer's
 * material is passed in. The result is kept as immutable material shared between copies of a
 * TestCertificate, and the PEM, DER and fingerprint accessors derive their output from it on
 * request. A failed check throws std::runtime_error.
 */
#include "FixtureDeployment/TestCertificates.h"

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace NBFixture {

// Owns both OpenSSL objects and frees them with their own functions. The key stays beside the
// certificate because issue() signs with it later.
struct TestCertificate::Material {
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
};

namespace {

void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// The caller owns the returned name and must free it; setting it on a certificate stores a copy.
X509_NAME* nameOf(const QString& commonName)
{
    X509_NAME* name = X509_NAME_new();
    const QByteArray text = commonName.toUtf8();
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()), -1, 0)
                == 1,
            "name");
    return name;
}

void addExtension(X509* certificate, X509V3_CTX* context, int nid, const QByteArray& value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.constData());
    require(extension != nullptr, "extension");
    // X509_add_ext appends a copy (-1 means at the end), so the extension is freed here
    // afterwards.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Builds and signs one certificate; a null issuer means self-signed.
std::shared_ptr<const TestCertificate::Material> build(const TestCertificate::Options& options,
                                                       const TestCertificate::Material* issuer)
{
    auto material = std::make_shared<TestCertificate::Material>();
    material->key.reset(EVP_EC_gen("P-256"));
    require(material->key != nullptr, "key");
    material->certificate.reset(X509_new());
    X509* certificate = material->certificate.get();

    // The field counts from zero, so 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the number positive in DER without an extra leading zero byte: a
    // first byte of 0xA5 becomes 0x25.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);

    // Both offsets are seconds from now; the defaults give -3600 and 86400, so a clock slightly
    // behind still accepts the certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate), long(options.notBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate), long(options.notAfter.count()));
    X509_set_pubkey(certificate, material->key.get());

    X509_NAME* subject = nameOf(options.commonName);
    X509_set_subject_name(certificate, subject);
    X509_NAME_free(subject);
    if (issuer) {
        // Copying the issuer's subject exactly is what lets a verifier find the parent by name.
        X509_set_issuer_name(certificate, X509_get_subject_name(issuer->certificate.get()));
    } else {
        // A differing name here changes only the text: the certificate is still signed with its
        // own key, though it no longer looks self-issued.
        X509_NAME* issuerName = nameOf(options.selfSignedIssuerName.isEmpty() ? options.commonName
                                                                              : options.selfSignedIssuerName);
        X509_set_issuer_name(certificate, issuerName);
        X509_NAME_free(issuerName);
    }

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The key identifiers are computed from the certificates in this context, so the public key
    // must already be set on the new one. A self-signed certificate stands in as its own issuer.
    X509V3_set_ctx(&context, issuer ? issuer->certificate.get() : certificate, certificate, nullptr, nullptr, 0);
    if (options.certificateAuthority) {
        addExtension(certificate, &context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, &context, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    } else {
        addExtension(certificate, &context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, &context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(certificate, &context, NID_ext_key_usage, "serverAuth");
    }
    addExtension(certificate, &context, NID_subject_key_identifier, "hash");
    // "keyid:always" copies the issuer's subject key identifier and fails if there is none;
    // issuers made by this function have it from the line above.
    if (issuer)
        addExtension(certificate, &context, NID_authority_key_identifier, "keyid:always");
    if (!options.ipAddresses.isEmpty()) {
        QByteArrayList entries;
        for (const QByteArray& address : options.ipAddresses)
            entries.append("IP:" + address);
        addExtension(certificate, &context, NID_subject_alt_name, entries.join(','));
    }

    // Signing comes last because the signature covers all the fields and extensions above; a later
    // change would invalidate it.
    EVP_PKEY* signingKey = issuer ? issuer->key.get() : material->key.get();
    require(X509_sign(certificate, signingKey, EVP_sha256()) > 0, "signature");
    return material;
}

QByteArray drain(BIO* bio)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied before the BIO is
    // freed. The function takes over the BIO from its caller.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, qsizetype(size));
    BIO_free(bio);
    return bytes;
}

} // namespace

TestCertificate TestCertificate::selfSigned(const Options& options)
{
    return TestCertificate(build(options, nullptr));
}

TestCertificate TestCertificate::issue(const Options& options) const
{
    return TestCertificate(build(options, m_material.get()));
}

QByteArray TestCertificate::certificatePEM() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_material->certificate.get());
    return drain(bio);
}

QByteArray TestCertificate::certificateDER() const
{
    unsigned char* data = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is released with
    // OPENSSL_free.
    const int size = i2d_X509(m_material->certificate.get(), &data);
    require(size > 0, "encoding");
    QByteArray bytes(reinterpret_cast<const char*>(data), size);
    OPENSSL_free(data);
    return bytes;
}

QByteArray TestCertificate::privateKeyPEM() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_material->key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
}

QString TestCertificate::fingerprint() const
{
    return QString::fromLatin1(QCryptographicHash::hash(certificateDER(), QCryptographicHash::Sha256).toHex().toUpper());
}

// Copies share the same material, so they have the same key and fingerprint.
TestCertificate::TestCertificate(const TestCertificate&) = default;
TestCertificate& TestCertificate::operator=(const TestCertificate&) = default;
TestCertificate::~TestCertificate() = default;

TestCertificate TestCertificate::localRoot(QString name)
{
    Options options;
    options.commonName = std::move(name);
    options.certificateAuthority = true;
    return selfSigned(options);
}

TLSIdentity TLSIdentity::servedBy(const TestCertificate& root, QByteArray ip)
{
    TestCertificate::Options options;
    options.commonName = QStringLiteral("deployment");
    options.ipAddresses = {std::move(ip)};
    // Presents two certificates, the new leaf and then the root that signed it.
    return of(root.issue(options), {root});
}

TLSIdentity TLSIdentity::of(const TestCertificate& leaf, const QList<TestCertificate>& above)
{
    // The chain starts with the leaf, as TLS requires, and `above` follows in the caller's order,
    // which is not checked against who signed whom.
    TLSIdentity identity{{leaf.certificatePEM()}, leaf.privateKeyPEM()};
    for (const TestCertificate& certificate : above)
        identity.chainPEM.append(certificate.certificatePEM());
    return identity;
}

} // namespace NBFixture

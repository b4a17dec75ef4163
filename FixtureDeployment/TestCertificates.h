#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace NBFixture {

// A certificate with its private key, generated in memory for one test run. Nothing here is secret:
// the keys exist only in the process that made them.
class TestCertificate {
public:
    struct Options {
        QString commonName;
        // IP addresses written into the subjectAltName extension (a leaf's bound addresses).
        QList<QByteArray> ipAddresses;
        bool certificateAuthority = false;
        // Validity window relative to now.
        std::chrono::seconds notBefore = std::chrono::hours(-1);
        std::chrono::seconds notAfter = std::chrono::hours(24);
        // The issuer name written into a self-signed certificate; empty means the subject itself.
        QString selfSignedIssuerName;
    };

    // A self-signed certificate (a root, or a lone leaf when certificateAuthority is false).
    static TestCertificate selfSigned(const Options& options);
    // A certificate signed by this one.
    TestCertificate issue(const Options& options) const;
    // The private root certificate of a deployment on the local network.
    static TestCertificate localRoot(QString name = QStringLiteral("Nembra Local Root CA"));

    QByteArray certificatePEM() const;
    QByteArray certificateDER() const;
    QByteArray privateKeyPEM() const;
    // The SHA-256 of the DER encoding as 64 upper-case hexadecimal digits.
    QString fingerprint() const;

    TestCertificate(const TestCertificate&);
    TestCertificate& operator=(const TestCertificate&);
    ~TestCertificate();

    struct Material;

private:
    explicit TestCertificate(std::shared_ptr<const Material> material) : m_material(std::move(material)) {}
    std::shared_ptr<const Material> m_material;
};

// What an HTTPS fixture server presents: its chain, leaf first, and the leaf's key.
struct TLSIdentity {
    QList<QByteArray> chainPEM;
    QByteArray privateKeyPEM;

    // The leaf followed by the certificates it presents above it (intermediates, the root).
    static TLSIdentity of(const TestCertificate& leaf, const QList<TestCertificate>& above = {});
    // A leaf "deployment" for the address, issued by the root and presented with it.
    static TLSIdentity servedBy(const TestCertificate& root, QByteArray ip = "127.0.0.1");
};

} // namespace NBFixture

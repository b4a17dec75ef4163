#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace NBFixture {

// The controller's side of secure input: an RSA key made at run time whose public half a ticket
// carries, and the opening of the envelopes sealed for it.
class SealingKey {
public:
    // A fresh key of that many bits and that public exponent (any, so that tests can offer the wrong
    // ones, and keys whose encoding needs base64 padding).
    explicit SealingKey(int bits = 2048, unsigned exponent = 65537);

    // Base64 of the DER SubjectPublicKeyInfo, as a ticket's "publicKey".
    QString publicKey() const;
    // The DER PKCS #1 RSAPublicKey inside it.
    QByteArray rsaPublicKey() const;

    // The credential of an envelope sealed for `id`; nothing when any part fails to open.
    std::optional<QByteArray> open(const QString& id, const QString& iv, const QString& ciphertext,
                                   const QString& wrappedKey) const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace NBFixture

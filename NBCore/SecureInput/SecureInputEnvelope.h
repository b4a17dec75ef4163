#pragma once

#include "NBCore/Errors/NBError.h"

#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace NBCore {

// The platform's cryptography failed while sealing (its random source or AES-GCM): nothing was sent.
class SealingError : public NBError {
public:
    // `detail` is the crypto library's own reason, for the log.
    explicit SealingError(QString detail)
        : NBError(QStringLiteral("本机加密组件无法加密凭证，凭证未发送。")), m_detail(std::move(detail)) {}
    const QString& detail() const noexcept { return m_detail; }

private:
    QString m_detail;
};

// A credential sealed for the controller: AES-256-GCM under a fresh key, that key wrapped with the
// ticket's RSA key (OAEP, SHA-256). Each field is base64 text, sent unchanged.
struct SecureInputEnvelope {
    // An imported public key that passed every rule; shared so that a card may keep it beside its ticket.
    using PublicKey = std::shared_ptr<EVP_PKEY>;

    QString iv;
    QString ciphertext;
    QString wrappedKey;

    // 1 to 4096 UTF-8 bytes; printable ASCII without the space, or for a password any text without a
    // control character.
    static bool valid(const QString& credential, bool password = false);

    // The ticket's key: canonical base64 of a DER SubjectPublicKeyInfo holding a 2048-bit RSA key that
    // can encrypt with OAEP SHA-256, and nothing else. Throws APIError::invalidResponse otherwise.
    static PublicKey rsaKey(const QString& publicKey);

    // Throws APIError 400 for a credential outside its rule or an id that is not 32 lower-case hex
    // digits, APIError::invalidResponse for an unusable key or a failed key wrap, SealingError when the
    // random source or AES-GCM fails.
    static SecureInputEnvelope seal(const QString& credential, const QString& id, const QString& publicKey,
                                    bool password = false);

    bool operator==(const SecureInputEnvelope&) const = default;
};

} // namespace NBCore

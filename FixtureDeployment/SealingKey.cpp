/*
 * Makes an RSA key, hands out its public half in two encodings and opens envelopes sealed to it.
 * The constructor either leaves a usable key in m_key or throws, so the const methods use it
 * unchecked. Opening has two stages: RSA-OAEP unwraps an AES key, then AES-256-GCM decrypts and
 * authenticates the content with it. An envelope that does not open gives an empty optional, while
 * failed key generation or encoding throws.
 */
#include "FixtureDeployment/SealingKey.h"

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace NBFixture {

namespace {

QByteArray encoded(EVP_PKEY* key, const char* structure)
{
    // `structure` picks the DER layout: "SubjectPublicKeyInfo" names the algorithm around the key,
    // "type-specific" gives the bare RSA form.
    OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "DER", structure, nullptr);
    unsigned char* data = nullptr;
    size_t length = 0;
    const bool done = encoder && OSSL_ENCODER_to_data(encoder, &data, &length) == 1;
    OSSL_ENCODER_CTX_free(encoder);
    if (!done)
        throw std::runtime_error("encoding the public key failed");
    // The encoder allocated this buffer, so the bytes are copied out before OPENSSL_free releases
    // it.
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(length));
    OPENSSL_free(data);
    return bytes;
}

} // namespace

SealingKey::SealingKey(int bits, unsigned exponent)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    EVP_PKEY* key = nullptr;
    // The chain stops at the first failing step. The set1 call copies the exponent, so `e` is
    // still ours to free on either outcome.
    const bool made = context && e && BN_set_word(e, exponent) == 1 && EVP_PKEY_keygen_init(context) > 0
        && EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) > 0 && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, e) > 0
        && EVP_PKEY_generate(context, &key) > 0;
    BN_free(e);
    EVP_PKEY_CTX_free(context);
    if (!made)
        throw std::runtime_error("RSA key generation failed");
    m_key.reset(key, EVP_PKEY_free);
}

QString SealingKey::publicKey() const
{
    return QString::fromLatin1(encoded(m_key.get(), "SubjectPublicKeyInfo").toBase64());
}

QByteArray SealingKey::rsaPublicKey() const
{
    return encoded(m_key.get(), "type-specific");
}

std::optional<QByteArray> SealingKey::open(const QString& id, const QString& iv, const QString& ciphertext,
                                           const QString& wrappedKey) const
{
    const QByteArray nonce = QByteArray::fromBase64(iv.toLatin1());
    const QByteArray sealed = QByteArray::fromBase64(ciphertext.toLatin1());
    const QByteArray wrapped = QByteArray::fromBase64(wrappedKey.toLatin1());
    // The last 16 bytes of `sealed` are the GCM tag: 48 bytes mean 32 of ciphertext plus the tag,
    // and exactly 16 mean an empty credential.
    if (nonce.size() != 12 || sealed.size() < 16)
        return std::nullopt;

    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr);
    // 512 bytes is the modulus size of a 4096-bit key. keyLength goes in as the capacity and comes
    // back as the unwrapped length, which must be 32 for AES-256.
    QByteArray aesKey(512, Qt::Uninitialized);
    size_t keyLength = size_t(aesKey.size());
    const bool unwrapped = context && EVP_PKEY_decrypt_init(context) > 0
        && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0
        && EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256()) > 0
        && EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) > 0
        && EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(aesKey.data()), &keyLength,
                            reinterpret_cast<const unsigned char*>(wrapped.constData()), size_t(wrapped.size())) == 1
        && keyLength == 32;
    EVP_PKEY_CTX_free(context);
    if (!unwrapped)
        return std::nullopt;

    const QByteArray aad = id.toUtf8();
    const qsizetype length = sealed.size() - 16;
    QByteArray plain(length, Qt::Uninitialized);
    QByteArray tag = sealed.right(16);
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    int written = 0, finalWritten = 0, ignored = 0;
    // The order matters: the id goes in as associated data before the ciphertext, and the tag
    // before the final call, which verifies it. Until then `plain` holds unauthenticated bytes, so
    // a failure discards them. An envelope sealed for another id fails here too.
    const bool opened = cipher
        && EVP_DecryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(aesKey.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_DecryptUpdate(cipher, nullptr, &ignored, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size())) == 1
        && EVP_DecryptUpdate(cipher, reinterpret_cast<unsigned char*>(plain.data()), &written,
                             reinterpret_cast<const unsigned char*>(sealed.constData()), int(length)) == 1
        && EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
        && EVP_DecryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(plain.data()) + written, &finalWritten) == 1;
    EVP_CIPHER_CTX_free(cipher);
    if (!opened)
        return std::nullopt;
    plain.truncate(written + finalWritten);
    return plain;
}

} // namespace NBFixture

/*
 * Seals a credential so that only the holder of the ticket's private RSA key can open it. The
 * credential and id are checked first, then the public key is parsed and imported, then fresh
 * random bytes encrypt the credential and are themselves wrapped with the RSA key. The key passes
 * three layers: canonical base64, a strict walk over the DER structure, and an import that must
 * encode back to the same bytes. No state is kept between calls.
 */
#include "NBCore/SecureInput/SecureInputEnvelope.h"

#include "NBCore/APIClient/APIError.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"

#include <QByteArray>
#include <QList>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace NBCore {

namespace {

// Reads the few DER elements of a SubjectPublicKeyInfo, refusing every form DER does not allow:
// indefinite or over-long lengths, leading zero length bytes, and content past the end.
class DER {
public:
    // Only a view is kept: the bytes must outlive the reader and each view that read() returns.
    explicit DER(QByteArrayView bytes) : m_bytes(bytes) {}

    // Returns the content of the next element, which must carry `tag`, and moves past it. For 30
    // 82 01 22 the length byte 82 announces two more, giving (1 << 8) | 0x22 = 290 content bytes.
    QByteArrayView read(quint8 tag)
    {
        if (m_bytes.size() - m_offset < 2 || quint8(m_bytes[m_offset]) != tag)
            throw APIError::invalidResponse();
        const quint8 first = quint8(m_bytes[m_offset + 1]);
        m_offset += 2;
        qsizetype length = first;
        if (first > 0x7F) {
            const int count = first - 0x80;
            // A count of 0 would be the indefinite form; two bytes allow lengths up to 65535.
            if ((count != 1 && count != 2) || m_bytes.size() - m_offset < count || quint8(m_bytes[m_offset]) == 0)
                throw APIError::invalidResponse();
            length = 0;
            for (int i = 0; i < count; ++i)
                length = (length << 8) | quint8(m_bytes[m_offset + i]);
            m_offset += count;
            // Lengths below 128 must use the single-byte form, so 81 7F is refused.
            if (length < 128)
                throw APIError::invalidResponse();
        }
        // sliced() requires a range inside the view, so the announced length is tested first.
        if (m_bytes.size() - m_offset < length)
            throw APIError::invalidResponse();
        const QByteArrayView content = m_bytes.sliced(m_offset, length);
        m_offset += length;
        return content;
    }

    bool done() const { return m_offset == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_offset = 0;
};

struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextFree>;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Wipes secret bytes when they go out of scope, whatever path leaves it.
struct Wiped {
    QByteArray bytes;
    ~Wiped()
    {
        // A plain memset just before the memory is released could be optimised away. The array
        // must not be shared with another QByteArray, or data() would detach and wipe the new copy
        // instead.
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

// Returns null on failure rather than throwing. rsaKey uses that as a test of the key, and seal
// uses the context for the wrap itself.
KeyContext oaepContext(EVP_PKEY* key)
{
    KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0
        || EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) <= 0)
        return nullptr;
    return context;
}

// PKCS #1 RSAPublicKey bytes to a key, which must encode back to the very same bytes.
SecureInputEnvelope::PublicKey importRSA(QByteArrayView pkcs1)
{
    EVP_PKEY* raw = nullptr;
    OSSL_DECODER_CTX* decoder = OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA",
                                                              EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    if (!decoder)
        throw APIError::invalidResponse();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(pkcs1.data());
    size_t length = size_t(pkcs1.size());
    // The decoder lowers `length` by what it consumed, so anything but zero means trailing bytes.
    const bool decoded = OSSL_DECODER_from_data(decoder, &data, &length) == 1 && length == 0;
    OSSL_DECODER_CTX_free(decoder);
    // Takes ownership before the checks, so a key that is then refused is still freed.
    SecureInputEnvelope::PublicKey key(raw, EVP_PKEY_free);
    if (!decoded || !key || !EVP_PKEY_is_a(key.get(), "RSA"))
        throw APIError::invalidResponse();

    OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_PUBLIC_KEY, "DER", "type-specific", nullptr);
    unsigned char* encoded = nullptr;
    size_t encodedLength = 0;
    const bool reencoded = encoder && OSSL_ENCODER_to_data(encoder, &encoded, &encodedLength) == 1;
    OSSL_ENCODER_CTX_free(encoder);
    // The view does not own the encoded bytes, so the comparison must come before they are freed.
    const bool same = reencoded && QByteArrayView(encoded, qsizetype(encodedLength)) == pkcs1;
    OPENSSL_free(encoded);
    if (!same)
        throw APIError::invalidResponse();
    return key;
}

// Encoding the result again catches texts that decode but are not canonical: QR== decodes to the
// letter A, whose only accepted form is QQ==. An empty text passes here and fails at the first DER
// read.
QByteArray strictBase64(const QString& text)
{
    const QByteArray ascii = text.toUtf8();
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != ascii)
        throw APIError::invalidResponse();
    return decoded.decoded;
}

SealingError sealingFailed()
{
    // Takes the oldest entry off this thread's OpenSSL error queue; zero means that the queue is
    // empty.
    const unsigned long code = ERR_get_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return SealingError(reason ? QString::fromUtf8(reason) : QStringLiteral("unknown"));
}

APIError credentialRefused()
{
    return APIError::http(400, QStringLiteral("凭证须为 1–4096 字节的非空格可打印 ASCII"));
}

} // namespace

bool SecureInputEnvelope::valid(const QString& credential, bool password)
{
    // The limit counts UTF-8 bytes, not characters: 1365 Chinese characters of three bytes each
    // make 4095 and fit, one more does not.
    Wiped bytes{credential.toUtf8()};
    if (bytes.bytes.isEmpty() || bytes.bytes.size() > 4096)
        return false;
    if (!password) {
        // Multi-byte characters fail here too, as their UTF-8 bytes all lie above 0x7E.
        for (char c : bytes.bytes)
            if (quint8(c) < 0x21 || quint8(c) > 0x7E)
                return false;
        return true;
    }
    // Read in place: a decoded copy of the credential would stay in memory unwiped.
    for (qsizetype i = 0; i < credential.size(); ++i) {
        char32_t scalar = credential.at(i).unicode();
        // A surrogate pair is classified as one code point, and the extra step keeps its low half
        // from being looked at again.
        if (QChar::isHighSurrogate(scalar) && i + 1 < credential.size() && credential.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(credential.at(i), credential.at(i + 1));
            ++i;
        }
        if (QChar::category(scalar) == QChar::Other_Control)
            return false;
    }
    return true;
}

SecureInputEnvelope::PublicKey SecureInputEnvelope::rsaKey(const QString& publicKey)
{
    // Bounds the input before any decoding work is spent on it.
    if (publicKey.toUtf8().size() > 1024)
        throw APIError::invalidResponse();
    // Must stay alive until the import: info and bits below are views into it.
    const QByteArray bytes = strictBase64(publicKey);

    DER outer(bytes);
    const QByteArrayView info = outer.read(0x30);
    if (!outer.done())
        throw APIError::invalidResponse();
    DER inner(info);
    static const QByteArray rsaEncryption = QByteArray::fromHex("06092a864886f70d0101010500");
    // Compares the entire content of the algorithm identifier, parameters included, so a different
    // algorithm or encoding of it is refused.
    if (inner.read(0x30) != rsaEncryption)
        throw APIError::invalidResponse();
    const QByteArrayView bits = inner.read(0x03);
    // The first byte of a BIT STRING counts its unused trailing bits; a whole number of key bytes
    // needs 0, and sliced(1) then drops it.
    if (!inner.done() || bits.isEmpty() || bits[0] != 0)
        throw APIError::invalidResponse();

    PublicKey key = importRSA(bits.sliced(1));
    if (EVP_PKEY_get_bits(key.get()) != 2048 || !oaepContext(key.get()))
        throw APIError::invalidResponse();
    return key;
}

SecureInputEnvelope SecureInputEnvelope::seal(const QString& credential, const QString& id, const QString& publicKey,
                                              bool password)
{
    if (!valid(credential, password) || !SquadCatalog::matches(id, QStringLiteral("[a-f0-9]{32}")))
        throw credentialRefused();
    const PublicKey key = rsaKey(publicKey);

    // A new key and nonce for each call, since GCM breaks down when a pair is used twice. The
    // nonce travels in the clear and needs no wiping.
    Wiped aesKey{QByteArray(32, Qt::Uninitialized)};
    QByteArray nonce(12, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(aesKey.bytes.data()), 32) != 1
        || RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), 12) != 1)
        throw sealingFailed();

    Wiped plain{credential.toUtf8()};
    // The id is authenticated but not encrypted, so the ciphertext opens only together with the
    // same id.
    const QByteArray aad = id.toUtf8();
    // The 16-byte tag follows the ciphertext: a credential of 3 bytes gives 19.
    QByteArray sealed(plain.bytes.size() + 16, Qt::Uninitialized);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> cipher(EVP_CIPHER_CTX_new());
    int written = 0, finalWritten = 0, ignored = 0;
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // The order is fixed by GCM: key and nonce, associated data with a null output, plaintext,
    // final, and only then the tag. The first failure skips the rest. The casts to int fit because
    // valid() capped the credential at 4096 bytes.
    const bool encrypted = cipher
        && EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(aesKey.bytes.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_EncryptUpdate(cipher.get(), nullptr, &ignored, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size())) == 1
        && EVP_EncryptUpdate(cipher.get(), out, &written, reinterpret_cast<const unsigned char*>(plain.bytes.constData()),
                             int(plain.bytes.size())) == 1
        && EVP_EncryptFinal_ex(cipher.get(), out + written, &finalWritten) == 1
        && written + finalWritten == plain.bytes.size()
        && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, 16, out + plain.bytes.size()) == 1;
    if (!encrypted)
        throw sealingFailed();

    const KeyContext wrap = oaepContext(key.get());
    size_t wrappedLength = 0;
    // With a null output the call only reports the space needed; the second call writes and sets
    // the actual length.
    if (!wrap || EVP_PKEY_encrypt(wrap.get(), nullptr, &wrappedLength, reinterpret_cast<const unsigned char*>(aesKey.bytes.constData()), 32) != 1)
        throw APIError::invalidResponse();
    QByteArray wrapped(qsizetype(wrappedLength), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(wrap.get(), reinterpret_cast<unsigned char*>(wrapped.data()), &wrappedLength,
                         reinterpret_cast<const unsigned char*>(aesKey.bytes.constData()), 32) != 1
        || wrappedLength == 0)
        throw APIError::invalidResponse();
    wrapped.truncate(qsizetype(wrappedLength));

    return SecureInputEnvelope{QString::fromLatin1(nonce.toBase64()), QString::fromLatin1(sealed.toBase64()),
                               QString::fromLatin1(wrapped.toBase64())};
}

} // namespace NBCore

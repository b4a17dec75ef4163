#include "FixtureDeployment/SealingKey.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/SecureInput/SecureInputEnvelope.h"
#include "NBCore/SecureInput/SecureInputTicket.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <functional>

using namespace NBCore;

namespace {

const QString ticketID = QStringLiteral("0123456789abcdef0123456789abcdef");

// One key per size for the whole suite: generating RSA keys is slow.
const NBFixture::SealingKey& key(int bits = 2048)
{
    static const NBFixture::SealingKey k1024(1024), k2048(2048), k3072(3072);
    return bits == 1024 ? k1024 : bits == 3072 ? k3072 : k2048;
}

QByteArray derLength(qsizetype length)
{
    if (length < 0x80)
        return QByteArray(1, char(length));
    if (length < 0x100)
        return QByteArray::fromHex("81") + QByteArray(1, char(length));
    return QByteArray::fromHex("82") + QByteArray(1, char(length >> 8)) + QByteArray(1, char(length & 0xFF));
}

QByteArray element(char tag, const QByteArray& content)
{
    return QByteArray(1, tag) + derLength(content.size()) + content;
}

const QByteArray rsaAlgorithm = QByteArray::fromHex("300d06092a864886f70d0101010500");

QByteArray spki(const QByteArray& pkcs1, const QByteArray& algorithm = rsaAlgorithm, char unusedBits = 0)
{
    return element(0x30, algorithm + element(0x03, QByteArray(1, unusedBits) + pkcs1));
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

bool imports(const QString& text)
{
    try {
        SecureInputEnvelope::rsaKey(text);
        return true;
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::InvalidResponse);
        return false;
    }
}

QString ecKey()
{
    EVP_PKEY* raw = EVP_EC_gen("P-256");
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(raw, &der);
    const QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    EVP_PKEY_free(raw);
    return base64(bytes);
}

} // namespace

TEST(SecureInputEnvelope, CredentialRules)
{
    const struct {
        const char* name;
        QString credential;
        bool password;
        bool valid;
    } cases[] = {
        {"empty", QString(), false, false},
        {"4096 ASCII", QString(4096, u'a'), false, true},
        {"4097 ASCII", QString(4097, u'a'), false, false},
        {"space", QStringLiteral("sk abc"), false, false},
        {"tab", QStringLiteral("sk\tabc"), false, false},
        {"non-ASCII", QStringLiteral("sk-密钥"), false, false},
        {"printable ASCII edges", QStringLiteral("!~"), false, true},
        {"password of 4095 bytes", QString(1365, u'密'), true, true},
        {"password of 4098 bytes", QString(1366, u'密'), true, false},
        {"password with spaces and Chinese", QStringLiteral("我的 密码 1"), true, true},
        {"password with a tab", QStringLiteral("a\tb"), true, false},
        {"password with a newline", QStringLiteral("a\nb"), true, false},
        {"password with a zero-width joiner", QStringLiteral("a\u200Db"), true, true},
        {"empty password", QString(), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecureInputEnvelope::valid(c.credential, c.password), c.valid) << c.name;
}

TEST(SecureInputEnvelope, KeyImportAcceptsOnlyCanonicalRSA2048)
{
    const QByteArray pkcs1 = key().rsaPublicKey();
    const QByteArray good = spki(pkcs1);
    ASSERT_EQ(base64(good), key().publicKey()) << "the test's DER writer must agree with OpenSSL's";
    // The usual encoding of a 2048-bit key with exponent 65537.
    ASSERT_TRUE(good.startsWith(QByteArray::fromHex("30820122")));
    ASSERT_EQ(good.mid(19, 4), QByteArray::fromHex("0382010f"));

    // A key whose encoding is not a multiple of three bytes long, so that its base64 text ends in "==".
    static const NBFixture::SealingKey smallExponent(2048, 3);
    const QString padded = smallExponent.publicKey();
    ASSERT_TRUE(padded.endsWith(QLatin1String("==")));
    // The last character before "==" carries four spare bits; setting one changes no decoded byte.
    const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    const QChar spareBitsSet = QChar(alphabet.at(alphabet.indexOf(padded.at(padded.size() - 3).toLatin1()) | 1));

    // The outer SEQUENCE and the AlgorithmIdentifier with their lengths written in forbidden ways.
    const QByteArray body = good.mid(4);
    const auto withAlgorithmLength = [&](const char* length) {
        return base64(element(0x30, QByteArray::fromHex("30") + QByteArray::fromHex(length) + rsaAlgorithm.mid(2)
                                        + element(0x03, QByteArray(1, 0) + pkcs1)));
    };

    const struct {
        const char* name;
        QString text;
        bool imports;
    } cases[] = {
        {"SubjectPublicKeyInfo", base64(good), true},
        {"one byte after it", base64(good + QByteArray(1, '\0')), false},
        {"a line break", base64(good).insert(64, u'\n'), false},
        {"a trailing newline", base64(good) + u'\n', false},
        {"URL-safe alphabet", QString::fromLatin1(good.toBase64(QByteArray::Base64UrlEncoding)), false},
        {"exponent 3, padded", padded, true},
        {"missing padding", QString(padded).remove(u'='), false},
        {"non-zero spare bits", QString(padded).replace(padded.size() - 3, 1, spareBitsSet), false},
        {"over 1024 characters", base64(good) + QString(1024, u'A'), false},
        {"no NULL parameter", base64(spki(pkcs1, QByteArray::fromHex("300b06092a864886f70d010101"))), false},
        {"an elliptic-curve key", ecKey(), false},
        {"1024 bits", key(1024).publicKey(), false},
        {"3072 bits", key(3072).publicKey(), false},
        {"unused bits in the BIT STRING", base64(spki(pkcs1, rsaAlgorithm, 1)), false},
        {"short-form length of the writer", withAlgorithmLength("0d"), true},
        {"long form below 128", withAlgorithmLength("810d"), false},
        {"a leading zero length byte", withAlgorithmLength("82000d"), false},
        {"three length bytes", base64(QByteArray::fromHex("3083000122") + body), false},
        {"indefinite length", base64(QByteArray::fromHex("3080") + body + QByteArray::fromHex("0000")), false},
        {"length past the end", base64(QByteArray::fromHex("30820123") + body), false},
        {"PKCS #1 alone", base64(pkcs1), false},
        {"empty", QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imports(c.text), c.imports) << c.name;
}

TEST(SecureInputEnvelope, SealsForTheControllerOnly)
{
    const QString credential = QStringLiteral("sk-test-0123456789");
    const SecureInputEnvelope first = SecureInputEnvelope::seal(credential, ticketID, key().publicKey());
    const SecureInputEnvelope second = SecureInputEnvelope::seal(credential, ticketID, key().publicKey());

    EXPECT_EQ(QByteArray::fromBase64(first.iv.toLatin1()).size(), 12);
    EXPECT_EQ(QByteArray::fromBase64(first.wrappedKey.toLatin1()).size(), 256);
    EXPECT_EQ(first.wrappedKey.size(), 344);
    EXPECT_EQ(QByteArray::fromBase64(first.ciphertext.toLatin1()).size(), credential.toUtf8().size() + 16);
    EXPECT_NE(first.iv, second.iv);
    EXPECT_NE(first.ciphertext, second.ciphertext);
    EXPECT_NE(first.wrappedKey, second.wrappedKey);

    EXPECT_EQ(key().open(ticketID, first.iv, first.ciphertext, first.wrappedKey), credential.toUtf8());
    EXPECT_EQ(key().open(ticketID, second.iv, second.ciphertext, second.wrappedKey), credential.toUtf8());
    // The id is authenticated: the envelope opens for no other request.
    EXPECT_FALSE(key().open(QStringLiteral("ffffffffffffffffffffffffffffffff"), first.iv, first.ciphertext, first.wrappedKey));

    const QString password = QStringLiteral("我的 密码");
    const SecureInputEnvelope sealedPassword = SecureInputEnvelope::seal(password, ticketID, key().publicKey(), true);
    EXPECT_EQ(key().open(ticketID, sealedPassword.iv, sealedPassword.ciphertext, sealedPassword.wrappedKey), password.toUtf8());
}

TEST(SecureInputEnvelope, SealingRefusals)
{
    const auto status = [](const std::function<void()>& seal) -> std::pair<APIError::Kind, int> {
        try {
            seal();
        } catch (const APIError& error) {
            return {error.kind(), error.status()};
        }
        return {APIError::Kind::Http, 200};
    };
    const std::pair refused{APIError::Kind::Http, 400};
    EXPECT_EQ(status([] { SecureInputEnvelope::seal(QStringLiteral("has space"), ticketID, key().publicKey()); }), refused);
    EXPECT_EQ(status([] { SecureInputEnvelope::seal(QStringLiteral("ok"), ticketID.toUpper(), key().publicKey()); }), refused);
    EXPECT_EQ(status([] { SecureInputEnvelope::seal(QStringLiteral("ok"), ticketID.left(31), key().publicKey()); }), refused);
    EXPECT_EQ(status([] { SecureInputEnvelope::seal(QStringLiteral("ok"), ticketID, key(1024).publicKey()); }),
              std::pair(APIError::Kind::InvalidResponse, 0));
    try {
        SecureInputEnvelope::seal(QStringLiteral("a b"), ticketID, key().publicKey());
    } catch (const APIError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("凭证须为 1–4096 字节的非空格可打印 ASCII"));
    }
}

TEST(SecureInputEnvelope, TicketSealsOnlyWhilePendingAndUnexpired)
{
    SecureInputTicket ticket;
    ticket.id = ticketID;
    ticket.provider = QStringLiteral("openai");
    ticket.expiresAt = QStringLiteral("2030-01-01T00:00:00Z");
    ticket.publicKey = key().publicKey();
    const QDateTime before = QDateTime(QDate(2029, 12, 31), QTime(23, 59, 59), Qt::UTC);
    const QDateTime after = QDateTime(QDate(2030, 1, 1), QTime(0, 0, 1), Qt::UTC);

    const auto gone = [&](const SecureInputTicket& t, const QDateTime& now) {
        try {
            // An invalid credential: only the 410 may come back, the credential is not looked at first.
            t.seal(QStringLiteral("not valid"), now);
        } catch (const APIError& error) {
            return error.status() == 410 && error.message() == QStringLiteral("安全输入已失效");
        }
        return false;
    };
    SecureInputTicket processing = ticket;
    processing.status = SecureInputTicket::Status::Processing;
    SecureInputTicket keyless = ticket;
    keyless.publicKey.reset();
    SecureInputTicket unparsable = ticket;
    unparsable.expiresAt = QStringLiteral("2030-01-01");
    EXPECT_TRUE(gone(processing, before));
    EXPECT_TRUE(gone(ticket, after));
    EXPECT_TRUE(gone(keyless, before));
    EXPECT_TRUE(gone(unparsable, before));
    EXPECT_FALSE(gone(ticket, before));

    const SecureInputEnvelope envelope = ticket.seal(QStringLiteral("sk-1"), before);
    EXPECT_EQ(key().open(ticketID, envelope.iv, envelope.ciphertext, envelope.wrappedKey), QByteArray("sk-1"));

    EXPECT_TRUE(ticket.canEnter(before));
    EXPECT_FALSE(ticket.canEnter(after));
    EXPECT_FALSE(processing.canEnter(before));
    SecureInputTicket weakKey = ticket;
    weakKey.publicKey = key(1024).publicKey();
    EXPECT_FALSE(weakKey.canEnter(before));
}

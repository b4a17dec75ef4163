#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Models/ServerAddress.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;

TEST(ServerAddress, Validation)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:18080", true},
        {"  https://example.org/prefix/ \n", true},
        {"HTTPS://Example.org", true},
        {"hTtP://host", true},
        {"http://host:1", true},
        {"http://host:65535", true},
        {"http://[::1]:8448", true},
        {"ftp://host", false},
        {"host:8080", false},
        {"//host", false},
        {"http://user:pass@host", false},
        {"http://user@host", false},
        {"http://:pass@host", false},
        {"http://@host", false},
        {"http://host/a\tb", false},
        {"http://host/%zz", false},
        {"http://host?", false},
        {"http://host?a=1", false},
        {"http://host#", false},
        {"http://host#x", false},
        {"http://host:", false},
        {"http://host:0", false},
        {"http://host:65536", false},
        {"http://host:99999", false},
        {"http://host:-1", false},
        {"http://ho st", false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(ServerAddress(QString::fromUtf8(c.text))) << c.text;
        } else {
            try {
                ServerAddress(QString::fromUtf8(c.text));
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const APIError& error) {
                EXPECT_EQ(error.kind(), APIError::Kind::InvalidAddress);
                EXPECT_EQ(error.errorDescription(),
                          QStringLiteral("请输入完整的 http:// 或 https:// 服务地址，不要包含账号、密码或查询参数。"));
            }
        }
    }
    EXPECT_EQ(ServerAddress(" \thttp://Host:80/a/ \n").base(), QStringLiteral("http://Host:80/a/"));
    EXPECT_EQ(ServerAddress(QString::fromUtf8("\u3000https://h\u00A0\r\n")).base(), QStringLiteral("https://h"));
    EXPECT_FALSE(ServerAddress("HTTPS://host").usesUnencryptedHTTP());
    EXPECT_TRUE(ServerAddress("HtTp://host").usesUnencryptedHTTP());
    EXPECT_NE(ServerAddress("http://host/"), ServerAddress("http://host"));
}

TEST(ServerAddress, RequestURLBytes)
{
    const ServerAddress plain("http://host:8008");
    EXPECT_EQ(plain.urlText({}), QByteArray("http://host:8008/"));
    EXPECT_EQ(plain.urlText({"rooms", "!r:host", "messages"}, {{"limit", "50"}, {"dir", "b"}}),
              QByteArray("http://host:8008/rooms/%21r%3Ahost/messages?dir=b&limit=50"));
    EXPECT_EQ(plain.urlText({"a/b", "c d", "x+y", ""}, {{"q", "a+b c"}, {"k&=", "v&="}}),
              QByteArray("http://host:8008/a%2Fb/c%20d/x%2By/?k%26%3D=v%26%3D&q=a%2Bb%20c"));
    EXPECT_EQ(ServerAddress("https://h/prefix/").urlText({"api", "v1", "me"}), QByteArray("https://h/prefix/api/v1/me"));
    EXPECT_EQ(ServerAddress("https://h/a%20b//").urlText({"x"}), QByteArray("https://h/a%20b/x"));
    // Query keys sort by code point: U+FF61 comes before U+1F600, although its UTF-16 unit is larger.
    EXPECT_EQ(plain.urlText({"中"}, {{QString::fromUtf8("\U0001F600"), "1"}, {QString::fromUtf8("\uFF61"), "2"}}),
              QByteArray("http://host:8008/%E4%B8%AD?%EF%BD%A1=2&%F0%9F%98%80=1"));
    EXPECT_EQ(plain.urlText({"", ""}), QByteArray("http://host:8008//"));
    // QUrl must keep the encoding exactly.
    EXPECT_EQ(plain.url({"rooms", "!r:host"}, {{"q", "+"}}).toEncoded(),
              QByteArray("http://host:8008/rooms/%21r%3Ahost?q=%2B"));
}

TEST(ServerAddress, StoredForm)
{
    const ServerAddress stored = Decoding::decode<ServerAddress>(NBTest::json(R"({"base": "http://h/p?x=1"})"));
    EXPECT_EQ(stored.urlText({"a"}), QByteArray("http://h/p/a?x=1"));
    EXPECT_EQ(stored.urlText({"a"}, {{"y", "2"}}), QByteArray("http://h/p/a?y=2"));
    EXPECT_EQ(JSONValue(stored.toJSON()).serialize(), QByteArray(R"({"base":"http://h/p?x=1"})"));
    EXPECT_THROW(Decoding::decode<ServerAddress>(NBTest::json(R"({})")), DecodeError);
    EXPECT_THROW(Decoding::decode<ServerAddress>(NBTest::json(R"({"base": 1})")), DecodeError);
}

TEST(ServerAddress, PairingEntries)
{
    const QString digits = QStringLiteral("ab").repeated(32);
    using Entry = ServerAddress::PairingEntry;
    EXPECT_EQ(ServerAddress::scannedEntry("https://192.168.1.5:8443"), Entry({"https://192.168.1.5:8443", std::nullopt}));
    EXPECT_EQ(ServerAddress::scannedEntry("https://[fd00::1]:8443#nb-ca-sha256=" + digits),
              Entry({"https://[fd00::1]:8443", digits.toUpper()}));
    // The host is compared as written, so an upper-case or uncompressed IPv6 literal is its own canonical form.
    EXPECT_EQ(ServerAddress::scannedEntry("https://[FD00::1]"), Entry({"https://[FD00::1]", std::nullopt}));
    EXPECT_EQ(ServerAddress::scannedEntry("https://[fd00:0:0::1]:1#nb-ca-sha256=" + digits.toUpper()),
              Entry({"https://[fd00:0:0::1]:1", digits.toUpper()}));
    const QString rejected[] = {
        "http://192.168.1.5", "https://host.local", "https://192.168.1.5/", "https://192.168.1.5#",
        "https://192.168.1.5#nb-ca-sha256=" + digits.left(63), "https://192.168.1.5#nb-ca-sha256=" + digits + "a",
        "https://192.168.1.5#NB-CA-SHA256=" + digits, "https://192.168.1.5#nb-ca-sha256=" + digits.left(63) + "g",
        "https://127.1", "https://192.168.1.5:0443", "https://[1.2.3.4]", " https://192.168.1.5",
        "HTTPS://192.168.1.5", "https://192.168.1.5#nb-ca-sha256=", "https://192.168.1.5#x#nb-ca-sha256=" + digits,
    };
    for (const QString& text : rejected)
        EXPECT_FALSE(ServerAddress::scannedEntry(text)) << text.toStdString();
}

/*
 * Saves, loads and clears login sessions through a SessionVault whose keychain lives in memory.
 * Fixture and vault share that keychain, so a test can read the stored bytes, plant an item of its
 * own or preset the status of reads, writes and removals. The vault's operations are asynchronous,
 * and waitFor turns each into a plain result or a thrown exception. The tests cover the stored
 * payload, a bare account without wrapper, undecodable items and the error texts for keychain
 * failures.
 */
#include "Nembra/Workspace/SessionVault.h"
#include "tests/Nembra/Workspace/MemoryKeychain.h"
#include "tests/Support/TestSupport.h"
#include "NBCore/JSON/Decoding.h"

#include <gtest/gtest.h>

using namespace Nembra;

namespace {

// The account is the same on each call, so two sample sessions differ in nothing but the cookie.
LoginSession sampleSession(std::optional<QString> cookie)
{
    NBCore::AccountSession account(NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:18080")),
                                   NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:18081")),
                                   QStringLiteral("syt_token"), QStringLiteral("@alice:nembra.test"));
    return LoginSession{account, std::move(cookie)};
}

// Comparing the serialized form covers account and cookie in one check.
QByteArray json(const LoginSession& session)
{
    return NBCore::JSONValue(session.toJSON()).serialize();
}

class SessionVaultTest : public ::testing::Test {
protected:
    // Must stay above vault: members are initialized in declaration order, and the vault is built
    // from this pointer.
    std::shared_ptr<NBTest::MemoryKeychain> keychain = std::make_shared<NBTest::MemoryKeychain>();
    SessionVault vault{keychain};

    // A failure inside the vault is thrown from here, which the tests with try blocks rely on.
    std::optional<LoginSession> load() { return NBTest::waitFor(vault.load()); }
};

// Clearing has to succeed when nothing is stored, so callers need not look first.
TEST_F(SessionVaultTest, EmptyVaultLoadsNothingAndClearsTwice)
{
    EXPECT_FALSE(load().has_value());
    NBTest::waitFor(vault.clear());
    NBTest::waitFor(vault.clear());
    EXPECT_FALSE(keychain->item.has_value());
}

TEST_F(SessionVaultTest, PayloadHoldsAccountAndCookieOnlyWhenThereIsOne)
{
    const LoginSession withCookie = sampleSession(QStringLiteral("nb_dash_sess=abc"));
    NBTest::waitFor(vault.save(withCookie));
    NBCore::JSONObject stored = NBTest::jsonObject(keychain->item->constData());
    // The key list is compared exactly: without a cookie the key is left out, not stored as null.
    EXPECT_EQ(stored.keys(), (QStringList{QStringLiteral("account"), QStringLiteral("cookie")}));
    EXPECT_EQ(stored.string(u"cookie"), QStringLiteral("nb_dash_sess=abc"));
    EXPECT_EQ(stored.object(u"account"), withCookie.account.toJSON());
    EXPECT_EQ(json(*load()), json(withCookie));

    // A second save replaces the first.
    const LoginSession withoutCookie = sampleSession(std::nullopt);
    NBTest::waitFor(vault.save(withoutCookie));
    stored = NBTest::jsonObject(keychain->item->constData());
    // The cookie of the first save is gone, so saving replaces the item and does not merge into
    // it.
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("account")});
    const std::optional<LoginSession> loaded = load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->cookie.has_value());
    EXPECT_EQ(loaded->account.id(), withoutCookie.account.id());

    NBTest::waitFor(vault.clear());
    EXPECT_FALSE(load().has_value());
}

TEST_F(SessionVaultTest, BareStoredAccountLoadsWithoutCookie)
{
    const LoginSession session = sampleSession(std::nullopt);
    // Plants the account object itself, without the "account" wrapper that save writes; it must
    // load as a session without cookie.
    keychain->item = NBCore::JSONValue(session.account.toJSON()).serialize();
    const std::optional<LoginSession> loaded = load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->account.toJSON(), session.account.toJSON());
    EXPECT_FALSE(loaded->cookie.has_value());
}

TEST_F(SessionVaultTest, UnreadableItemFailsWithTheAccountDecodingError)
{
    // These are a wrapped account of the wrong type, an object that is no account, text that is
    // not JSON, and an array.
    for (const char* item : {R"({"account": 3})", R"({"name": "x"})", "not json", "[]"}) {
        SCOPED_TRACE(item);
        keychain->item = QByteArray(item);
        // Decoding the same bytes as a bare account yields the expected text. If that decoding did
        // not throw, this would stay empty and the comparison below would fail.
        std::optional<QString> accountError;
        try {
            NBCore::Decoding::parse<NBCore::AccountSession>(QByteArray(item));
        } catch (const NBCore::DecodeError& error) {
            accountError = error.errorDescription();
        }
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const NBCore::DecodeError& error) {
            EXPECT_EQ(error.errorDescription(), accountError);
        }
        // A failed load leaves the stored bytes as they were.
        EXPECT_EQ(keychain->item, QByteArray(item));
    }
}

TEST_F(SessionVaultTest, KeychainFailuresCarryTheirStatus)
{
    struct Case {
        int status;
        const char* message;
    };
    // Each known one names what happened; any other carries the keychain's code.
    for (const Case& c : {Case{KeychainStore::cancelled, "系统钥匙串的解锁已取消，请解锁钥匙串后重试。"},
                          Case{KeychainStore::denied, "系统钥匙串拒绝了访问，请解锁设备后重试。"},
                          Case{KeychainStore::locked, "系统钥匙串已锁定，请解锁设备后重试。"},
                          Case{KeychainStore::noService, "没有可用的系统钥匙串服务，请启动钥匙串服务后重试。"},
                          Case{7, "无法访问系统钥匙串（7），请解锁设备后重试。"},
                          Case{-25299, "无法访问系统钥匙串（-25299），请解锁设备后重试。"}}) {
        // Read, write and removal get the same status, so load, save and clear each meet the
        // failure.
        keychain->readStatus = c.status;
        keychain->writeStatus = c.status;
        keychain->removeStatus = c.status;
        for (const auto& operation : std::initializer_list<std::function<void()>>{
                 [&] { load(); },
                 [&] { NBTest::waitFor(vault.save(sampleSession(std::nullopt))); },
                 [&] { NBTest::waitFor(vault.clear()); },
             }) {
            try {
                operation();
                // ADD_FAILURE records the problem without leaving the loop, so the remaining
                // operations still run.
                ADD_FAILURE() << "no failure for status " << c.status;
            } catch (const VaultError& error) {
                EXPECT_EQ(error.status(), c.status);
                EXPECT_EQ(error.errorDescription(), QString::fromUtf8(c.message));
            }
        }
    }
    // The failed saves must not have stored anything.
    EXPECT_FALSE(keychain->item.has_value());
}

TEST_F(SessionVaultTest, ItemWithoutDataIsAFailureWithStatusZero)
{
    // An item that exists with no bytes is not the same as no item: the latter loads as nothing,
    // this one throws.
    keychain->item = QByteArray();
    try {
        load();
        ADD_FAILURE() << "loaded";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("系统钥匙串中的登录信息是空的，请重新登录。"));
    }
}

} // namespace

/*
 * Follows a secure input card against a fixture server through fetching its ticket, sealing and
 * submitting a credential, cancelling and expiring. ticket() writes the server's side of the
 * request and Card builds the client's side, both around the same id and user. Replies have to be
 * set before a Card is built, because an active card fetches its ticket unasked; the tests then
 * wait for a state such as canEnter() before they act. Polls and expiry follow the fake clock,
 * while network answers take real time, so tests move the one and wait for the other.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SealingKey.h"
#include "Nembra/ManagerInputs/SecureInputCard.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::waitUntil;
using NBFixture::RecordedRequest;
using NBFixture::Reply;

namespace {

const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
// Repeats the id above, and the two must change together, or the card would ask for a path without
// a reply.
const QByteArray ticketPath = "/api/v1/secure-inputs/0123456789abcdef0123456789abcdef";
const QString user = QStringLiteral("@alice:hs");
const QString manager = QStringLiteral("@manager:hs");

const NBFixture::SealingKey& controllerKey()
{
    // Made at the first call and then kept, so the public key in a ticket and the private half
    // that opens the envelope belong to the same pair.
    static const NBFixture::SealingKey key;
    return key;
}

// A ticket of the fixture clock's day: it expires at 09:10 UTC.
QByteArray ticket(const char* status, const char* provider = "openai")
{
    QJsonObject object{{"id", id}, {"recipient", user}, {"provider", provider}, {"name", "openai-main"},
                       {"target", "模型连接"}, {"expiresAt", "2026-01-01T09:10:00Z"}, {"status", status},
                       {"publicKey", controllerKey().publicKey()}};
    // An openai ticket names a model, another provider's a credential type. The choice also
    // decides what may be typed: "sk live" is refused for the first, while the basic credential
    // may hold spaces.
    if (QLatin1String(provider) == QLatin1String("openai")) {
        object["endpoint"] = "https://api.openai.com/v1";
        object["model"] = "gpt-4.1";
    } else {
        object["endpoint"] = "https://mcp.example.org/sse";
        object["credentialType"] = "basic";
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The application exists before the card's client.
struct Application {
    // As a base of Card it is constructed before the client member.
    Application() { NBTest::ensureCoreApplication(); }
};

struct Card : Application {
    // Without a controller both addresses are the fixture's. A given one replaces only the second,
    // which lets a test refuse the controller while the first address stays good.
    explicit Card(NBFixture::FixtureServer& server, QString controller = {})
        : session(NBCore::ServerAddress(server.origin()),
                  NBCore::ServerAddress(controller.isEmpty() ? server.origin() : controller), QStringLiteral("tok"), user)
    {
        card = std::make_unique<SecureInputCard>(
            ManagerChatContext{session, QStringLiteral("!dm:hs"), manager, &api, nullptr},
            NBCore::SecureInputMarker{id, QString(), std::nullopt}, clock, SecureInputCard::Phase::Active);
    }

    NBCore::APIClient api;
    NBCore::AccountSession session;
    // Shared with the card, so a test that moves this clock moves the card's time.
    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
    // Declared last and so destroyed first, while the client it sends through still exists.
    std::unique_ptr<SecureInputCard> card;
};

// Compares whole paths and not methods. Fetches of the ticket are counted without its submit and
// cancel calls, which have longer paths.
qsizetype requestsTo(const NBFixture::FixtureServer& server, QByteArrayView path)
{
    qsizetype count = 0;
    for (const RecordedRequest& request : server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

} // namespace

TEST(SecureInputCard, RefusesAControllerWithoutHTTPS)
{
    NBFixture::FixtureServer server;
    Card card(server, QStringLiteral("http://192.168.1.10:9000"));
    EXPECT_EQ(card.card->error(), QStringLiteral("安全输入需要 HTTPS Controller。"));
    EXPECT_FALSE(card.card->offersQuery());
    // Lets time pass and events run, so that a fetch or poll started in spite of the refusal would
    // reach the log.
    card.clock->advance(10'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(SecureInputCard, FailedFetchesAndTheirRecovery)
{
    NBFixture::FixtureServer server;
    // The first fetch fails and the second would succeed, so the card can only recover if
    // something makes it ask again.
    server.replies("GET", ticketPath, {Reply::json(404, R"({"errcode":"M_NOT_FOUND"})"), Reply::json(200, ticket("pending"))});
    Card card(server);
    ASSERT_TRUE(waitUntil([&] { return !card.card->error().isEmpty(); }));
    EXPECT_EQ(card.card->error(), QStringLiteral("暂时无法确认请求状态。"));
    EXPECT_FALSE(card.card->hasTicket());
    EXPECT_TRUE(card.card->offersQuery());
    // Twice the 5 seconds that bring the next poll of a healthy card in a later test.
    card.clock->advance(10'000);
    EXPECT_FALSE(waitUntil([&] { return requestsTo(server, ticketPath) > 1; }, std::chrono::milliseconds(300)))
        << "a failed fetch stops the polling";
    card.card->query();
    ASSERT_TRUE(waitUntil([&] { return card.card->canEnter(); }));
    EXPECT_TRUE(card.card->error().isEmpty()) << "a successful fetch clears the error";

    // Unlike the 404 above, a 410 is final: the card counts as expired and offers no further
    // query.
    NBFixture::FixtureServer gone;
    gone.reply("GET", ticketPath, Reply::json(410, R"({"error":"expired"})"));
    Card expired(gone);
    ASSERT_TRUE(waitUntil([&] { return expired.card->expired(); }));
    EXPECT_EQ(expired.card->error(), QStringLiteral("请求已过期，请让 Manager 重新发起。"));
    EXPECT_FALSE(expired.card->offersQuery());
}

TEST(SecureInputCard, SubmitsASealedCredentialAndPostsTheReceipt)
{
    NBFixture::FixtureServer server;
    server.reply("GET", ticketPath, Reply::json(200, ticket("pending")));
    server.reply("POST", ticketPath + "/submit", Reply::json(200, ticket("saved")));
    server.reply("PUT", "/_matrix/client/v3/rooms/!dm:hs/send/m.room.message/*", Reply::json(200, R"({"event_id":"$r"})"));
    Card card(server);
    ASSERT_TRUE(waitUntil([&] { return card.card->canEnter(); }));
    EXPECT_FALSE(card.card->submitEnabled()) << "an empty field cannot be submitted";
    EXPECT_TRUE(card.card->hint().isEmpty()) << "and shows no hint";
    // The space is what breaks the rule; the hint appears only once something has been typed.
    card.card->setCredential(QStringLiteral("sk live"));
    EXPECT_EQ(card.card->hint(), QStringLiteral("请输入 1–4096 个无空格的可打印 ASCII 字符。"));
    EXPECT_FALSE(card.card->submitEnabled());

    // The signal comes from within submit(), so the spy has to be in place before it and the count
    // can be read without waiting.
    QSignalSpy cleared(card.card.get(), &SecureInputCard::credentialCleared);
    card.card->setCredential(QStringLiteral("sk-live-0123"));
    ASSERT_TRUE(card.card->submitEnabled());
    card.card->submit();
    card.card->submit();
    EXPECT_EQ(cleared.count(), 1) << "the field is emptied as the submission starts";
    EXPECT_TRUE(card.card->busy());
    ASSERT_TRUE(waitUntil([&] { return !card.card->busy(); }));
    EXPECT_EQ(requestsTo(server, ticketPath + "/submit"), 1) << "a second press while one runs starts nothing";

    const RecordedRequest submit = [&] {
        for (const RecordedRequest& r : server.requests())
            if (r.path == ticketPath + "/submit")
                return r;
        // An empty request if none was found, so the checks below fail on their values instead of
        // reading past the list.
        return RecordedRequest{};
    }();
    const QJsonObject envelope = QJsonDocument::fromJson(submit.body).object();
    EXPECT_EQ(envelope.keys(), (QStringList{"ciphertext", "iv", "wrappedKey"}));
    // Opening the envelope with the fixture's private half shows that the card sealed for the key
    // in the ticket.
    EXPECT_EQ(controllerKey().open(id, envelope["iv"].toString(), envelope["ciphertext"].toString(), envelope["wrappedKey"].toString()),
              QByteArray("sk-live-0123"));
    EXPECT_FALSE(submit.body.contains("sk-live")) << "the credential travels sealed only";

    EXPECT_TRUE(card.card->saved());
    EXPECT_TRUE(card.card->showsStatus());
    EXPECT_EQ(card.card->statusText(), QStringLiteral("已保存，待验证"));
    // Taking the last request relies on busy() staying true until the receipt has gone out as
    // well.
    const RecordedRequest receipt = server.requests().last();
    EXPECT_EQ(receipt.method, "PUT");
    // The transaction id is made from the request id alone, so posting the receipt again would be
    // the same Matrix event and not a second message.
    EXPECT_TRUE(receipt.path.endsWith("/send/m.room.message/secure-input-" + id.toUtf8() + "-receipt"));
    const QJsonObject content = QJsonDocument::fromJson(receipt.body).object();
    EXPECT_EQ(content["body"].toString(), QStringLiteral("安全输入 · openai-main · 已保存，请验证连接。"));
    EXPECT_EQ(content["m.mentions"].toObject()["user_ids"].toArray().first().toString(), manager);
    EXPECT_FALSE(receipt.body.contains("sk-live"));
    card.clock->advance(10'000);
    EXPECT_FALSE(waitUntil([&] { return requestsTo(server, ticketPath) > 1; }, std::chrono::milliseconds(300)))
        << "a settled ticket is not polled";
}

TEST(SecureInputCard, SubmissionFailures)
{
    const struct {
        const char* name;
        Reply reply;
        const char* error;
        // Says whether the card still holds its ticket afterwards. A 400 leaves it for another
        // try, while 403 and 410 end the request for this user.
        bool keepsTicket;
    } cases[] = {
        {"400", Reply::json(400, R"({"error":"bad"})"), "凭证校验失败，请检查输入。", true},
        {"403", Reply::json(403, R"({"error":"no"})"), "当前账号无权处理此请求。", false},
        {"410", Reply::json(410, R"({"error":"gone"})"), "请求已过期，请让 Manager 重新发起。", false},
        {"500, then still pending", Reply::json(500, R"({"error":"x"})"), "已查询状态，结果仍未确认。请核对后再操作。", true},
    };
    for (const auto& c : cases) {
        NBFixture::FixtureServer server;
        // Answers each fetch alike, so the status query that follows the 500 finds the ticket
        // still pending and the outcome stays open.
        server.reply("GET", ticketPath, Reply::json(200, ticket("pending")));
        server.reply("POST", ticketPath + "/submit", c.reply);
        Card card(server);
        ASSERT_TRUE(waitUntil([&] { return card.card->canEnter(); })) << c.name;
        card.card->setCredential(QStringLiteral("sk-1"));
        card.card->submit();
        ASSERT_TRUE(waitUntil([&] { return !card.card->busy(); })) << c.name;
        EXPECT_EQ(card.card->error(), QString::fromUtf8(c.error)) << c.name;
        EXPECT_EQ(card.card->hasTicket(), c.keepsTicket) << c.name;
        // A receipt tells the manager about an outcome, so a failed submission must not post one.
        EXPECT_EQ(requestsTo(server, "/_matrix/client/v3/rooms/!dm:hs/send/m.room.message/secure-input-" + id.toUtf8() + "-receipt"), 0);
    }

    // A poll sent before the submission and answered after it is dropped.
    NBFixture::FixtureServer server;
    Reply late = Reply::json(200, ticket("pending"));
    // Only the second reply is held. The lambda marks late and returns a copy, so the poll gets no
    // answer until releaseHeld().
    server.replies("GET", ticketPath, {Reply::json(200, ticket("pending")), [&] { late.held = true; return late; }()});
    server.reply("POST", ticketPath + "/submit", Reply::json(200, ticket("processing")));
    Card card(server);
    ASSERT_TRUE(waitUntil([&] { return card.card->canEnter(); }));
    card.clock->advance(5'000);
    // The poll must have reached the server before the submission starts, or it would not be the
    // older of the two.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(server, ticketPath) == 2; }));
    card.card->setCredential(QStringLiteral("sk-1"));
    card.card->submit();
    ASSERT_TRUE(waitUntil([&] { return !card.card->busy(); }));
    EXPECT_EQ(card.card->statusText(), QStringLiteral("正在保存…"));
    server.releaseHeld();
    // A condition that is never true makes this a plain wait of 200 ms, in which the released
    // answer can arrive.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(card.card->statusText(), QStringLiteral("正在保存…")) << "the older poll's pending ticket does not come back";
}

TEST(SecureInputCard, CancelExpiryAndLeavingTheWindow)
{
    NBFixture::FixtureServer server;
    server.reply("GET", ticketPath, Reply::json(200, ticket("pending", "mcp")));
    server.reply("POST", ticketPath + "/cancel", Reply::json(200, ticket("cancelled", "mcp")));
    server.reply("PUT", "/_matrix/client/v3/rooms/!dm:hs/send/m.room.message/*", Reply::json(200, R"({"event_id":"$r"})"));
    Card card(server);
    ASSERT_TRUE(waitUntil([&] { return card.card->canEnter(); }));
    EXPECT_EQ(card.card->mcpEndpoint(), QStringLiteral("https://mcp.example.org/sse"));
    card.card->setCredential(QStringLiteral("我的 密码"));
    EXPECT_TRUE(card.card->submitEnabled()) << "a password may hold spaces and Chinese";

    QSignalSpy cleared(card.card.get(), &SecureInputCard::credentialCleared);
    // The second press of the fields is not needed: the wipe happens within the call, and
    // submitEnabled() turns false because the credential is gone.
    card.card->setPhase(SecureInputCard::Phase::Inactive);
    EXPECT_EQ(cleared.count(), 1) << "leaving the window wipes the credential";
    EXPECT_FALSE(card.card->submitEnabled());
    card.card->setPhase(SecureInputCard::Phase::Active);
    // The first fetch came with the card, the second with the return; the clock has not moved, so
    // it cannot be a regular poll.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(server, ticketPath) == 2; })) << "coming back fetches at once";

    card.card->cancelRequest();
    ASSERT_TRUE(waitUntil([&] { return !card.card->busy(); }));
    EXPECT_EQ(card.card->statusText(), QStringLiteral("已取消"));
    // As with a submission, the receipt is the last request once the card is no longer busy.
    const QJsonObject receipt = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(receipt["body"].toString(), QStringLiteral("安全输入 · openai-main · 已取消。"));

    NBFixture::FixtureServer expiring;
    expiring.reply("GET", ticketPath, Reply::json(200, ticket("pending")));
    Card waiting(expiring);
    ASSERT_TRUE(waitUntil([&] { return waiting.card->canEnter(); }));
    waiting.card->setCredential(QStringLiteral("sk-1"));
    QSignalSpy wiped(waiting.card.get(), &SecureInputCard::credentialCleared);
    // Exactly the expiresAt of the ticket, so the moment itself already counts as expired. The
    // checks below do not wait, because the card reacts while the clock is being set.
    waiting.clock->set(QDateTime(QDate(2026, 1, 1), QTime(9, 10), Qt::UTC));
    EXPECT_TRUE(waiting.card->expired());
    EXPECT_EQ(wiped.count(), 1);
    EXPECT_EQ(waiting.card->error(), QStringLiteral("请求已过期，请让 Manager 重新发起。"));
    EXPECT_FALSE(waiting.card->canEnter());
    // Expiry by the clock ends in the same state as a 410 from the server: no entry and nothing
    // left to query.
    EXPECT_FALSE(waiting.card->offersQuery());
}

/*
 * Checks how long a workspace's sync connection waits between requests. The first two tests swap
 * its pause for one that notes the length and ends at once, so waits that add up to minutes take
 * moments; the third keeps the real pauses and counts requests over ten seconds. Replies are
 * queued and the pause is replaced before the connection starts, because it polls right away. Once
 * the queued replies are used up the next poll stays open, which lets a test wait for an exact
 * number of requests.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include <algorithm>
#include <iostream>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;
using std::chrono::milliseconds;

namespace {

using Waits = std::shared_ptr<QList<milliseconds>>;

// The parameters are taken by value so that the coroutine's own frame keeps the list and the token
// alive for as long as it runs.
QCoro::Task<bool> recordedPause(Waits waits, Workspace::Token token, milliseconds duration)
{
    waits->append(duration);
    // The result says whether to go on: a connection cancelled by now gets false, just as if it
    // had been cancelled during a real wait.
    co_return !token->cancelled();
}

// The sync loop's pauses, recorded and ended at once instead of waited out.
Waits recordPauses(Workspace& workspace)
{
    Waits waits = std::make_shared<QList<milliseconds>>();
    // A plain lambda that hands its capture to a coroutine, not a coroutine itself: captures live
    // in the lambda object, which a suspended coroutine would not keep alive.
    workspace.setPause([waits](Workspace::Token token, milliseconds duration) {
        return recordedPause(waits, std::move(token), duration);
    });
    return waits;
}

class SyncBackoffTest : public ::testing::Test, protected NBTest::SyncFixture {};

const char* oneRoom = R"({"next_batch":"s1","rooms":{"join":{"!a:t":{"timeline":{"events":[
    {"event_id":"$1","type":"m.room.message","sender":"@bob:t","origin_server_ts":1,"content":{"body":"hi","msgtype":"m.text"}}]}}}}})";

// A reply that only moves the token on: `empty(3)` is `{"next_batch":"s3"}`.
QByteArray empty(int batch)
{
    return R"({"next_batch":"s)" + QByteArray::number(batch) + R"("})";
}

// One message in `!a:t`, with the batch in both the token and the event id: `withMessage(8)` gives
// `s8` and `$m8`, so two batches never repeat an event.
QByteArray withMessage(int batch)
{
    return R"({"next_batch":"s)" + QByteArray::number(batch) + R"(","rooms":{"join":{"!a:t":{"timeline":{"events":[
        {"event_id":"$m)" + QByteArray::number(batch)
        + R"(","type":"m.room.message","sender":"@bob:t","origin_server_ts":2,"content":{"body":"x","msgtype":"m.text"}}]}}}}})";
}

TEST_F(SyncBackoffTest, EmptyRepliesThatComeAtOncePauseLongerEachTimeUntilOneBringsSomething)
{
    auto workspace = signedIn(account());
    const Waits waits = recordPauses(*workspace);
    // The first sync asks for an answer at once: an empty one is no reason to wait.
    sync.push(QByteArray(R"({"next_batch":"s0"})"));
    for (int batch = 1; batch <= 7; ++batch)
        sync.push(empty(batch));
    sync.push(withMessage(8));
    // The second message in a row shows that neither adds a wait; the pause after `s10` is then
    // back at one second.
    sync.push(withMessage(9));
    sync.push(empty(10));
    // Rooms that are listed with nothing in them bring nothing either.
    sync.push(QByteArray(R"({"next_batch":"s11","rooms":{"join":{"!a:t":{"timeline":{"events":[]}}}}})"));
    start(*workspace);
    // Twelve replies are queued, `s0` to `s11`, so the thirteenth request is the poll left open,
    // and the pause after `s11` has been recorded by then.
    ASSERT_TRUE(waitUntil([&] { return sync.requests().size() == 13; }));
    // Batches 1 to 7 double from 1 s and stop at 30 s, where 32 s would come next; batches 10 and
    // 11 start over with 1 s and 2 s.
    const QList<milliseconds> expected{milliseconds(1000),  milliseconds(2000),  milliseconds(4000),
                                       milliseconds(8000),  milliseconds(16000), milliseconds(30000),
                                       milliseconds(30000), milliseconds(1000),  milliseconds(2000)};
    EXPECT_EQ(*waits, expected);
    EXPECT_EQ(workspace->matrix().nextBatch, QStringLiteral("s11"));
    stop();
}

TEST_F(SyncBackoffTest, ARateLimitWaitsWhatTheServerAsksAndShowsTheRateLimitText)
{
    struct Case {
        const char* name;
        Reply reply;
        milliseconds wait;
        QString text;
    };
    // The wait is rounded up to whole seconds, and the text names the same figure: 7500 ms becomes
    // 8 s. A day, 86400000 ms, is cut to 300 s. A failure that is no rate limit gets the fixed 3
    // s.
    const QList<Case> cases{
        {"milliseconds before the header",
         Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":120000})").withHeader("Retry-After", "120"),
         milliseconds(120'000), QStringLiteral("重连中 · 请求过于频繁，请在 120 秒后重试。")},
        {"the header alone", Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED"})").withHeader("Retry-After", "45"),
         milliseconds(45'000), QStringLiteral("重连中 · 请求过于频繁，请在 45 秒后重试。")},
        {"capped at five minutes",
         Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":86400000})"), milliseconds(300'000),
         QStringLiteral("重连中 · 请求过于频繁，请在 300 秒后重试。")},
        {"the error code without the status", Reply::json(400, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":7500})"),
         milliseconds(8'000), QStringLiteral("重连中 · 请求过于频繁，请在 8 秒后重试。")},
        {"any other failure", Reply::json(502, R"({"error":"gateway"})"), milliseconds(3'000),
         QStringLiteral("重连中 · 请求失败（502）：gateway")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto workspace = signedIn(account());
        const Waits waits = recordPauses(*workspace);
        sync.push(test.reply);
        sync.push(QByteArray(oneRoom));
        QList<std::optional<QString>> texts;
        QObject::connect(workspace.get(), &Workspace::syncErrorChanged, [&] { texts.append(workspace->syncError()); });
        // The fixture's sync routes serve all the cases and keep their request list, so each case
        // counts from here.
        const qsizetype before = sync.requests().size();
        start(*workspace);
        ASSERT_TRUE(waitUntil([&] { return sync.requests().size() - before == 3; }));
        EXPECT_EQ(*waits, QList<milliseconds>{test.wait});
        // Two changes exactly: the text appears with the failure and is cleared once the retry
        // succeeds.
        EXPECT_EQ(texts, (QList<std::optional<QString>>{test.text, std::nullopt}));
        EXPECT_EQ(sync.requests().size() - before, 3) << "the failed request, its retry and the long poll";
        stop();
    }
}

TEST_F(SyncBackoffTest, AServerThatAnswersEveryLongPollAtOnceGetsFewerRequestsEverySecond)
{
    // Real seconds: the rate a user's machine would see. The server answers every poll at once, empty.
    NBFixture::FixtureServer instant;
    NBFixture::installEmptyController(instant);
    instant.reply("GET", "/_matrix/client/v3/sync", Reply::json(200, R"({"next_batch":"s1"})"));
    const NBCore::ServerAddress address(instant.origin());
    auto workspace = signedIn(NBCore::AccountSession(address, address, QStringLiteral("token-1"),
                                                     QStringLiteral("@alice:nembra.test")));
    const auto syncRequests = [&] {
        const QList<NBFixture::RecordedRequest> requests = instant.requests();
        return std::count_if(requests.cbegin(), requests.cend(), [](const NBFixture::RecordedRequest& request) {
            return request.path == "/_matrix/client/v3/sync";
        });
    };
    token = std::make_shared<ConnectionToken>(*workspace->connectionKey());
    QElapsedTimer clock;
    clock.start();
    running.emplace(workspace->connect(*workspace->session(), token));
    // When each request was seen, sampled as the event loop runs.
    QList<qint64> times;
    // The condition never holds, so this simply runs the event loop for the full ten seconds.
    waitUntil(
        [&] {
            while (times.size() < syncRequests())
                times.append(clock.elapsed());
            return false;
        },
        std::chrono::seconds(10));
    token->cancel();
    // The task belongs to the fixture and outlives this test's workspace and server, so it has to
    // finish and be dropped before they go.
    ASSERT_TRUE(waitUntil([&] { return running->isReady(); }));
    running.reset();

    // The first answer, the first empty poll, then one poll after each pause of 1, 2 and 4 s.
    QList<int> perSecond(10, 0);
    for (const qint64 time : times) {
        const qint64 second = time / 1000;
        if (second < perSecond.size())
            ++perSecond[int(second)];
    }
    std::cout << "sync requests in each second:";
    for (const int count : perSecond)
        std::cout << ' ' << count;
    std::cout << '\n';
    // Requests are due at about 0, 0, 1, 3 and 7 s, and the next, after 8 s more, at 15 s. That
    // makes five, with one either way for a slow machine.
    EXPECT_GE(times.size(), 4);
    EXPECT_LE(times.size(), 6);
    EXPECT_LE(perSecond.first(), 3);
}

} // namespace

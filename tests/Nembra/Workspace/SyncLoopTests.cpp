/*
 * Drives a workspace's sync connection through scripted server replies and checks what it asks,
 * applies, shows and drops. A test queues replies, starts the connection, then waits for a request
 * count, a held pause or a change of the workspace before it looks at the outcome. Pauses stay
 * open until the test ends them, so the state in between can be checked without a race. Tests that
 * leave the connection running stop it; in the others it must end by itself. The last two tests
 * decode replies directly, with no connection.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workspace/MacSync.h"

#include <QFile>
#include <QTest>
#include <QThreadPool>

#include <malloc.h>
#include <unistd.h>


using namespace Nembra;
using NBFixture::Reply;
using NBTest::queryOf;
using NBTest::waitUntil;

namespace {

// The wait after a failed poll. Held pauses are looked up by their length, so this value tells a
// retry from the back-off after an empty answer, which starts at one second.
constexpr std::chrono::seconds reconnectPause{3};

class SyncLoopTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    // A signed-in workspace whose connection pauses until the test ends each pause.
    std::unique_ptr<Workspace> signedIn(const NBCore::AccountSession& session)
    {
        // The qualified name is needed: this method hides the fixture's, and a plain call would
        // recurse.
        std::unique_ptr<Workspace> workspace = SyncFixture::signedIn(session);
        // Set before any test calls `start`, so that even the connection's first pause is held.
        workspace->setPause(pauses.function());
        return workspace;
    }

    // In the order the requests came, so index 0 is the first sync and index 1 the poll after it.
    // The list covers the whole test, not just the latest connection.
    QList<QMap<QString, QString>> syncQueries() const
    {
        QList<QMap<QString, QString>> queries;
        for (const NBFixture::RecordedRequest& request : sync.requests())
            queries.append(queryOf(request.target));
        return queries;
    }
};

const char* oneRoom = R"({"next_batch":"s1","rooms":{"join":{"!a:t":{"timeline":{"events":[
    {"event_id":"$1","type":"m.room.message","sender":"@bob:t","origin_server_ts":1,"content":{"body":"hi","msgtype":"m.text"}}]}}}}})";

TEST_F(SyncLoopTest, FirstSyncAsksAtOnceThenLongPollsWithTheTokenAndTheExactFilter)
{
    auto workspace = signedIn(account());
    QList<int> connected;
    QObject::connect(workspace.get(), &Workspace::matrixConnected, [&](int rooms) { connected.append(rooms); });
    sync.push(QByteArray(oneRoom));
    start(*workspace);
    // The second request goes out only after the first reply was taken in, so the room and the
    // signal can be checked below without another wait.
    ASSERT_TRUE(waitUntil([&] { return sync.requests().size() >= 2; }));

    const QList<QMap<QString, QString>> queries = syncQueries();
    EXPECT_EQ(queries[0].value(QStringLiteral("timeout")), QStringLiteral("0"));
    EXPECT_FALSE(queries[0].contains(QStringLiteral("since")));
    EXPECT_EQ(queries[1].value(QStringLiteral("timeout")), QStringLiteral("30000"));
    EXPECT_EQ(queries[1].value(QStringLiteral("since")), QStringLiteral("s1"));
    for (const QMap<QString, QString>& query : queries) {
        EXPECT_EQ(query.value(QStringLiteral("filter")),
                  QStringLiteral(R"({"room":{"timeline":{"limit":50},"state":{"lazy_load_members":true},)"
                                 R"("ephemeral":{"types":["m.receipt"]}},"presence":{"types":[]}})"));
        // `timeout` and `filter`, plus `since` once there is a token: the count makes sure that no
        // other parameter is sent.
        EXPECT_EQ(query.keys().size(), query.contains(QStringLiteral("since")) ? 3 : 2);
    }
    EXPECT_TRUE(workspace->matrix().rooms.contains(QStringLiteral("!a:t")));
    EXPECT_EQ(connected, QList<int>{1});

    // The long poll is held: no second request goes out while it waits.
    QEventLoop settle;
    // Runs the event loop for 300 ms, long enough for a wrongly sent extra request to show up.
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(sync.requests().size(), 2);
    // Its empty answer backs off a second before the next poll.
    sync.release();
    ASSERT_TRUE(waitUntil([&] { return pauses.waiting(std::chrono::seconds(1)) == 1; }));
    EXPECT_EQ(sync.requests().size(), 2);
    ASSERT_TRUE(pauses.end(std::chrono::seconds(1)));
    ASSERT_TRUE(waitUntil([&] { return sync.requests().size() >= 3; }));
    // No two polls were ever open together, over all three requests.
    EXPECT_EQ(sync.overlapping(), 0);
    stop();
}

// An event holding a number beyond a double, which only the general reader meets, and one nested too deep
// for the values: both are dropped alone, the rest applies and the next poll carries the new token, with
// no reconnect text and no retry.
TEST_F(SyncLoopTest, AReplyWithEventsThatCannotBeReadAppliesTheRestAndMovesOn)
{
    auto workspace = signedIn(account());
    // 1030 objects inside one another around the value 1, each brace closed, so that the depth is
    // the only thing wrong with the event.
    const QByteArray deep = QByteArray(R"({"a":)").repeated(1'030) + '1' + QByteArray(1'030, '}');
    sync.push(R"({"next_batch":"s1","rooms":{"join":{"!a:t":{"timeline":{"events":[
        {"event_id":"$1","type":"m.room.message","sender":"@bob:t","origin_server_ts":1,"content":{"body":"hi","msgtype":"m.text"}},
        {"event_id":"$huge","type":"m.room.message","sender":"@bob:t","origin_server_ts":2,"content":{"body":"x","n":1e400}},
        {"event_id":"$deep","type":"m.room.message","sender":"@bob:t","origin_server_ts":3,"content":)" + deep + R"(},
        {"event_id":"$2","type":"m.room.message","sender":"@bob:t","origin_server_ts":4,"content":{"body":"there","msgtype":"m.text"}}]}}}}})");
    start(*workspace);
    // The next poll follows directly only if the reply was accepted; a rejected one would sit in a
    // reconnect pause that nobody ends here, and the wait would fail.
    ASSERT_TRUE(waitUntil([&] { return sync.requests().size() >= 2; }));
    EXPECT_EQ(syncQueries().at(1).value(QStringLiteral("since")), QStringLiteral("s1"));
    EXPECT_FALSE(workspace->syncError());
    EXPECT_EQ(pauses.waiting(reconnectPause), 0);
    // Sorted because the order of the keys is not what is tested. `$1` and `$2` stand before and
    // after the two bad events, so reading must carry on past both.
    QStringList ids = workspace->matrix().rooms.value(QStringLiteral("!a:t")).events().keys();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("$1"), QStringLiteral("$2")}));
    stop();
}

// The process's resident set, after the allocator has handed back what it keeps of freed memory: what the
// client holds, not what malloc caches for later.
qint64 residentBytes()
{
    // Without this, freed blocks still kept by the allocator would count as resident and hide the
    // difference being measured.
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of `statm` is the resident size in pages, hence the factor. A missing field
    // reads as 0, an unopened file gives -1, and the caller's check for a positive baseline
    // rejects both.
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A reply whose headers announce a large body that never comes, a size of first sync the client readies
// a parser for and one near the cap, for which the header alone readies nothing: the connection ends
// meanwhile (as a sign-out or a retry ends it) and the next connection's small poll applies. Nothing
// readied for the body is left resident.
TEST_F(SyncLoopTest, NothingReadiedForABodyThatNeverCameStaysResident)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the resident set says nothing here";
#endif
    // One full connection runs and ends before the baseline is taken, so that what the first use
    // sets up for good is not mistaken for a leak.
    auto workspace = signedIn(account());
    sync.push(QByteArray(oneRoom));
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return server.waiting("/_matrix/client/v3/sync") == 1; }));
    stop();
    // Work still running on the pool's threads could hold memory of its own, so it is finished
    // before each of the measurements that compare a connection's end with the baseline.
    QThreadPool::globalInstance()->waitForDone();
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    int batch = 2;
    const struct {
        // 30 MiB and 200 MiB, the shift by 20 turning MiB into bytes.
        qint64 announced;
        bool readiedAhead;
    } cases[] = {{qint64(30) << 20, true}, {qint64(200) << 20, false}};
    for (const auto& [announced, readiedAhead] : cases) {
        SCOPED_TRACE(announced);
        NBFixture::Reply stalled = NBFixture::Reply::json(200, R"({"next_batch":"never","rooms":{"join":{)");
        stalled.fault = NBFixture::Reply::Fault::Stalled;
        stalled.repeatedLength = announced;
        sync.push(stalled);
        start(*workspace);
        ASSERT_TRUE(waitUntil([&] { return server.waiting("/_matrix/client/v3/sync") == 0; }));
        // Time for the headers to arrive and the parser to be readied, which the old client kept.
        QTest::qWait(500);
        // Only the 200 MiB case is held to the limit here. For 30 MiB the parser may already be
        // set up, so memory may be higher until the connection ends.
        if (!readiedAhead) {
            EXPECT_LT(residentBytes() - before, qint64(8) << 20) << "while the body is awaited";
        }
        stop();

        // `s2` in the first round and `s3` in the second: a fresh token each time, so the wait
        // below cannot be met by an earlier reply.
        const QString token = QStringLiteral("s%1").arg(batch++);
        sync.push(QStringLiteral(R"({"next_batch":"%1"})").arg(token).toUtf8());
        start(*workspace);
        ASSERT_TRUE(waitUntil([&] { return workspace->matrix().nextBatch == token; }));
        stop();
        QThreadPool::globalInstance()->waitForDone();
        // The margin of 8 MiB covers ordinary noise, yet is well below the 30 MiB that the smaller
        // case announces.
        EXPECT_LT(residentBytes() - before, qint64(8) << 20);
    }
}

TEST_F(SyncLoopTest, FailuresShowTheReconnectTextAndRetryAfterAPauseOfThreeSeconds)
{
    auto workspace = signedIn(account());
    sync.push(Reply::json(500, R"({"error":"boom"})"));
    sync.push(Reply::json(500, R"({"error":"again"})"));
    sync.push(QByteArray(oneRoom));
    QList<std::optional<QString>> texts;
    QObject::connect(workspace.get(), &Workspace::syncErrorChanged, [&] { texts.append(workspace->syncError()); });
    start(*workspace);
    // Both rounds see the same steps: a failure, one text, a held pause, and a new request only
    // once the pause is ended. The requests and the texts therefore both equal the attempt number
    // while the pause is open.
    for (qsizetype attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(waitUntil([&] { return pauses.waiting(reconnectPause) == 1; }));
        // Nothing is asked again before the pause has passed.
        EXPECT_EQ(sync.requests().size(), attempt);
        EXPECT_EQ(texts.size(), attempt);
        ASSERT_TRUE(pauses.end(reconnectPause));
        ASSERT_TRUE(waitUntil([&] { return sync.requests().size() > attempt; }));
    }
    ASSERT_TRUE(waitUntil([&] { return workspace->matrix().nextBatch && !workspace->syncError(); }));
    // Counts every reconnect pause asked for, ended ones included: one for each 500 and none after
    // the success.
    EXPECT_EQ(pauses.asked().count(reconnectPause), 2);

    const QList<std::optional<QString>> expected{QStringLiteral("重连中 · 请求失败（500）：boom"),
                                                 QStringLiteral("重连中 · 请求失败（500）：again"), std::nullopt};
    // The second failure replaces the first text directly. The empty value comes last, when a
    // reply has been applied, and not when the retry is merely sent.
    EXPECT_EQ(texts, expected);
    stop();
}

// A 401 is final, unlike the 500s above: the connection ends the session and returns by itself,
// with no pause and no second request.
TEST_F(SyncLoopTest, UnauthorisedSignsOutAsExpiredAndStopsSyncing)
{
    auto workspace = signedIn(account());
    sync.push(Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})"));
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return !workspace->signedSession().has_value(); }));
    EXPECT_EQ(workspace->error(), QStringLiteral("登录已失效，请重新登录。"));
    // Nothing cancels the token here, so the run can only become ready by its own decision.
    EXPECT_TRUE(waitUntil([&] { return running->isReady(); }));
    EXPECT_EQ(sync.requests().size(), 1);
    // The expiry is reported through `error()`; the reconnect text would promise a retry that is
    // not coming.
    EXPECT_FALSE(workspace->syncError().has_value());
}

TEST_F(SyncLoopTest, ALongPollTheServerDropsIsRetried)
{
    auto workspace = signedIn(account());
    sync.push(QByteArray(oneRoom));
    Reply dropped = Reply::json(200, R"({"next_batch":"s2"})");
    // The status is 200 but the body breaks off, so the failure shows only while reading. It must
    // count as a failed poll and take the usual reconnect pause.
    dropped.fault = Reply::Fault::TruncatedBody;
    sync.push(dropped);
    sync.push(QByteArray(R"({"next_batch":"s3"})"));
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return pauses.waiting(reconnectPause) == 1; }));
    ASSERT_TRUE(pauses.end(reconnectPause));
    ASSERT_TRUE(waitUntil([&] { return workspace->matrix().nextBatch == QStringLiteral("s3"); }));
    const QList<QMap<QString, QString>> queries = syncQueries();
    // The dropped poll is asked again with the same token.
    EXPECT_EQ(queries[1].value(QStringLiteral("since")), QStringLiteral("s1"));
    // Had `s2` been taken from the broken reply, this would ask from there and skip whatever the
    // reply should have brought.
    EXPECT_EQ(queries[2].value(QStringLiteral("since")), QStringLiteral("s1"));
    EXPECT_FALSE(workspace->syncError().has_value());
    stop();
}

// Works on its own copy, so the replies shared by several cases stay as they were. The answer goes
// out only at `sync.release()`, which lets a test change the account while the request is open.
Reply held(Reply reply)
{
    reply.held = true;
    return reply;
}

// A sign-out also starts a new cache generation, which drops a reply with rooms by itself; another
// account signed in meanwhile leaves only the connection's own check.
TEST_F(SyncLoopTest, SigningOutWhileAPollWaitsDropsItsReplyAndEndsTheRun)
{
    struct Case {
        const char* name;
        Reply reply;
        bool signOut;
    };
    const Reply room = Reply::json(200, oneRoom);
    const Reply serverError = Reply::json(500, R"({"error":"boom"})");
    const Reply expired = Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})");
    const QList<Case> cases{
        {"a room, then a sign-out", room, true},
        {"a room, then another account", room, false},
        {"a server error, then a sign-out", serverError, true},
        {"a server error, then another account", serverError, false},
        {"an expired login, then another account", expired, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto workspace = signedIn(account());
        sync.push(held(c.reply));
        const qsizetype before = sync.requests().size();
        start(*workspace);
        ASSERT_TRUE(waitUntil([&] { return sync.requests().size() == before + 1; }));
        if (c.signOut)
            NBTest::waitFor(workspace->logout());
        else
            switchAccount(*workspace);
        // Connected only after the account has changed, so that any text recorded comes from the
        // late reply and not from the sign-out itself.
        QList<std::optional<QString>> texts;
        QObject::connect(workspace.get(), &Workspace::syncErrorChanged, [&] { texts.append(workspace->syncError()); });
        sync.release();
        EXPECT_TRUE(waitUntil([&] { return running->isReady(); }));
        EXPECT_TRUE(workspace->matrix().rooms.isEmpty());
        EXPECT_TRUE(texts.isEmpty());
        EXPECT_FALSE(workspace->syncError().has_value());
        EXPECT_FALSE(workspace->error().has_value());
        // An expired login of the old account does not sign out the new one.
        EXPECT_EQ(workspace->session().has_value(), !c.signOut);
        // The workspace lives for one round while the task belongs to the fixture, so the task is
        // dropped first.
        running.reset();
    }
}

// Here the account stays the same, so only the cache generation can tell that the reply is out of
// date. The run ends by itself, and even the token is left unset: keeping it would make a later
// sync start after events that were never stored.
TEST_F(SyncLoopTest, AReplyToARequestOfAnOlderCacheEpochIsNeverApplied)
{
    auto workspace = signedIn(account());
    sync.push(held(Reply::json(200, oneRoom)));
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return sync.requests().size() == 1; }));
    // The message cache is cleared while the first poll waits: a new generation begins.
    NBTest::waitFor(workspace->clearMessageCache());
    sync.release();
    EXPECT_TRUE(waitUntil([&] { return running->isReady(); }));
    EXPECT_FALSE(workspace->matrix().nextBatch.has_value());
    EXPECT_TRUE(workspace->matrix().rooms.isEmpty());
}

TEST_F(SyncLoopTest, EndingTheConnectionClosesItsHeldPollAtOnce)
{
    struct Case {
        const char* name;
        // Hands back the task of an ending that takes time, or nothing if it is done at once. The
        // caller can so time the connection's end without first waiting for the sign-out or the
        // clearing to finish.
        std::function<std::optional<QCoro::Task<>>(Workspace&)> end;
        bool signsOut;
    };
    const QList<Case> cases{
        {"sign-out", [](Workspace& workspace) { return std::optional(workspace.logout()); }, true},
        {"cache clear", [](Workspace& workspace) { return std::optional(workspace.clearMessageCache()); }, false},
        {"retry", [](Workspace& workspace) {
             workspace.setSyncRetry(QUuid::createUuid());
             return std::optional<QCoro::Task<>>();
         }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto workspace = signedIn(account());
        sync.push(QByteArray(oneRoom));
        // The server's lists go on growing over the cases, so both counts are taken anew in each
        // one.
        const qsizetype abandoned = server.abandoned().size();
        const qsizetype polls = sync.requests().size();
        start(*workspace);
        // The first reply is applied and the next poll is held by the server.
        ASSERT_TRUE(waitUntil([&] {
            return workspace->matrix().nextBatch && server.waiting("/_matrix/client/v3/sync") == 1;
        }));

        QElapsedTimer clock;
        clock.start();
        std::optional<QCoro::Task<>> ending = test.end(*workspace);
        ASSERT_TRUE(waitUntil([&] { return running->isReady(); }, std::chrono::seconds(5)));
        // The poll asks the server to wait up to 30 s, so an end within 100 ms means that the
        // client did not sit it out.
        EXPECT_LT(clock.elapsed(), 100);
        EXPECT_EQ(workspace->signedSession().has_value(), !test.signsOut);
        // The server saw the client close the held poll's connection; it was never answered.
        ASSERT_TRUE(server.waitForAbandoned(abandoned + 1, std::chrono::seconds(1)));
        const NBFixture::RecordedRequest closed = server.abandoned().last();
        EXPECT_EQ(closed.path, QByteArray("/_matrix/client/v3/sync"));
        EXPECT_EQ(queryOf(closed.target).value(QStringLiteral("since")), QStringLiteral("s1"));
        // The first sync and the held poll: the ended connection sent nothing more.
        EXPECT_EQ(sync.requests().size(), polls + 2);
        EXPECT_FALSE(workspace->syncError().has_value());
        // Finished while the workspace still exists, since a sign-out or a clearing works on it.
        if (ending)
            NBTest::waitFor(std::move(*ending));
        running.reset();
    }
}

TEST(MacSyncDecoding, ReceiptsAndMarkersOfJoinedRooms)
{
    const MacSync reply = MacSync::fromJSON(NBTest::jsonObject(R"({"next_batch":"n","rooms":{"join":{"!r":{
        "account_data":{"events":[{"type":"m.fully_read","content":{"event_id":"$old"}},
                                  {"type":"m.fully_read","content":{}},
                                  {"type":"m.fully_read","content":{"event_id":"$new"}}]},
        "ephemeral":{"events":[
            {"type":"m.receipt","content":{
                "$a":{"m.read":{"@u":{"ts":5},"@v":"no object","@w":{"ts":"7"},"@x":{"ts":3,"thread_id":"t1"},
                                "@y":{"ts":4,"thread_id":7}},
                      "m.read.private":{"@z":{"ts":9}}},
                "$b":{"m.read":{"@u":{"ts":2}}},
                "$c":"not an object"}},
            {"type":"m.typing","content":{"user_ids":["@u"]}},
            {"content":{"broken":true}}]}},
        "!quiet":{}}}})"));
    // The last usable marker wins: `$new` replaces `$old`, and the event without an id between
    // them is skipped rather than clearing the entry.
    EXPECT_EQ(reply.markers, (QHash<QString, QString>{{QStringLiteral("!r"), QStringLiteral("$new")}}));
    const ReadPositions positions = reply.receipts.value(QStringLiteral("!r"));
    // `@u` has receipts at 5 and at 2 and keeps the newer, `$a`. A time that is missing or not a
    // number counts as 0, and a thread id that is not a string as no thread, so `@v`, `@w` and
    // `@y` are kept. The private receipt of `@z`, the malformed `$c` and the events of other or no
    // type add nothing.
    const ReadPositions expected{
        {ReaderKey{QStringLiteral("@u"), std::nullopt}, ReadPosition{QStringLiteral("$a"), 5}},
        {ReaderKey{QStringLiteral("@v"), std::nullopt}, ReadPosition{QStringLiteral("$a"), 0}},
        {ReaderKey{QStringLiteral("@w"), std::nullopt}, ReadPosition{QStringLiteral("$a"), 0}},
        {ReaderKey{QStringLiteral("@x"), QStringLiteral("t1")}, ReadPosition{QStringLiteral("$a"), 3}},
        {ReaderKey{QStringLiteral("@y"), std::nullopt}, ReadPosition{QStringLiteral("$a"), 4}},
    };
    EXPECT_EQ(positions, expected);
    // A room without receipts gets no entry at all, not an empty one.
    EXPECT_FALSE(reply.receipts.contains(QStringLiteral("!quiet")));

    const MacSync bare = MacSync::fromJSON(NBTest::jsonObject(R"({"next_batch":"n"})"));
    EXPECT_TRUE(bare.receipts.isEmpty());
    EXPECT_TRUE(bare.markers.isEmpty());
    // The token is the one field a reply cannot do without, since the next poll starts from it.
    EXPECT_THROW(MacSync::fromJSON(NBTest::jsonObject(R"({"rooms":{}})")), NBCore::DecodeError);
}

TEST(MacSyncDecoding, TheRealInitialSyncDecodes)
{
    const QByteArray body = NBTest::readFile(NBTest::sharedFixturePath(QStringLiteral("matrix/real-initial-sync.json")));
    const MacSync reply = NBCore::Decoding::parse<MacSync>(body);
    EXPECT_FALSE(reply.sync.next_batch.isEmpty());
    // An assertion that ends the test, because the next line dereferences both optionals.
    ASSERT_TRUE(reply.sync.rooms && reply.sync.rooms->join);
    EXPECT_FALSE(reply.sync.rooms->join->isEmpty());

    // Read where it lies, its rooms' read state read side by side, the reply gives the same markers and
    // receipts as its JSON tree.
    QByteArray held = body;
    // Adds spare capacity behind the text without changing its size. It also gives `held` a buffer
    // of its own, so that reading it in place leaves `body` as it was for the comparison.
    held.reserve(body.size() + NBCore::replyBodyPadding);
    const MacSync read = MacSync::parseBody(held);
    const MacSync tree = MacSync::fromJSON(NBTest::jsonObject(body));
    // Without this, two readers that both found nothing would pass the comparison of receipts.
    EXPECT_FALSE(tree.receipts.isEmpty());
    EXPECT_EQ(read.markers, tree.markers);
    EXPECT_EQ(read.receipts, tree.receipts);
}

} // namespace
